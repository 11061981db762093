// The paged list engine against a scripted source: paging and its end, records
// added at the head while paging, stale replies, reloads during loads, polls,
// failures.

#include "controls/list/PagedList.h"
#include "service/Completion.h"
#include "service/Utf8.h"

#include <QSignalSpy>
#include <QTest>

namespace {

Map record(qint64 id, const QString &name = {})
{
    Map row;
    row.insert(str("id"), id);
    row.insert(str("name"), name.isEmpty() ? QStringLiteral("r%1").arg(id) : name);
    return row;
}

// A service's list: records newest first, pages of `limit`, optionally held
// until released so that tests can interleave replies.
class ScriptedPages
{
public:
    QList<Map> data;
    int limit = 20;
    qint64 statedTotal = -1; // -1: the real count
    bool hold = false;
    QString failNext;        // the next reply fails with this message
    QList<int> asked;        // pages asked, in order
    QList<QList<qint64>> askedIds;

    // Adds `count` records at the head with ids from `firstId` on.
    void insertAtHead(int count, qint64 firstId)
    {
        for (int i = 0; i < count; ++i)
            data.prepend(record(firstId + i));
    }

    Map pageReply(int page) const
    {
        Map reply;
        reply.insert(str("code"), qint64(0));
        QVariantList list;
        for (int i = (page - 1) * limit; i < std::min<qsizetype>(page * limit, data.size()); ++i)
            list.append(QVariant::fromValue(data.at(i)));
        reply.insert(str("total"), statedTotal >= 0 ? statedTotal : qint64(data.size()));
        reply.insert(str("list"), list);
        return reply;
    }

    QCoro::Task<Map> fetch(int page)
    {
        asked.append(page);
        co_return co_await deliver(pageReply(page));
    }

    QCoro::Task<Map> fetchIds(QList<qint64> ids)
    {
        askedIds.append(ids);
        Map reply;
        reply.insert(str("code"), qint64(0));
        QVariantList list;
        for (const Map &row : std::as_const(data)) {
            if (ids.contains(row.integer(str("id"))))
                list.append(QVariant::fromValue(row));
        }
        reply.insert(str("list"), list);
        co_return co_await deliver(reply);
    }

    // Lets every held reply go, in the order asked.
    void release()
    {
        const QList<Completion<Map>> held = std::exchange(m_held, {});
        const QList<Map> replies = std::exchange(m_replies, {});
        for (int i = 0; i < held.size(); ++i)
            Completion<Map>(held.at(i)).set(replies.at(i));
    }
    int heldCount() const { return int(m_held.size()); }

private:
    QCoro::Task<Map> deliver(Map reply)
    {
        if (!failNext.isEmpty()) {
            reply = Map();
            reply.insert(str("code"), qint64(-1));
            reply.insert(str("msg"), std::exchange(failNext, {}));
        }
        Completion<Map> done;
        if (hold) {
            m_held.append(done);
            m_replies.append(reply);
        } else {
            done.set(reply);
        }
        co_return co_await done;
    }

    QList<Completion<Map>> m_held;
    QList<Map> m_replies;
};

QList<qint64> idsOf(const QList<Map> &rows)
{
    QList<qint64> ids;
    for (const Map &row : rows)
        ids.append(row.integer(str("id")));
    return ids;
}

template<typename T>
T await(QCoro::Task<T> task)
{
    return QCoro::waitFor(std::move(task));
}

// Starts a task without waiting for it; the test releases its reply later.
template<typename T>
void start(QCoro::Task<T> &&task, std::optional<T> *result)
{
    auto run = [](QCoro::Task<T> task, std::optional<T> *out) -> QCoro::Task<void> {
        *out = co_await std::move(task);
    };
    QCoro::Task<void> running = run(std::move(task), result);
    Q_UNUSED(running);
}

} // namespace

class PagedListTest : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<PagedList> makeList(ScriptedPages &source, QStringList *reports = nullptr)
    {
        auto list = std::make_unique<PagedList>(str("list"), source.limit);
        list->setFetch([&source](int page) { return source.fetch(page); });
        list->setFailureReport([reports](const QString &message) {
            if (reports)
                reports->append(message);
        });
        return list;
    }

    void pageToEnd(PagedList &list)
    {
        for (int round = 0; round < 100; ++round) {
            if (await(list.loadMore()) == PagedList::Outcome::Skipped)
                return;
        }
        QFAIL("paging never ended");
    }

private slots:
    void pagingEndsWhereTheListEnds_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<qint64>("statedTotal");
        QTest::addColumn<QList<int>>("pagesAsked");
        QTest::addColumn<int>("rowsShown");

        QTest::newRow("last page short") << 45 << qint64(-1) << QList<int>{1, 2, 3} << 45;
        QTest::newRow("rows reach the total") << 40 << qint64(-1) << QList<int>{1, 2} << 40;
        QTest::newRow("overstated total, empty page") << 40 << qint64(60) << QList<int>{1, 2, 3} << 40;
        QTest::newRow("overstated total, short page") << 30 << qint64(100) << QList<int>{1, 2} << 30;
        QTest::newRow("understated total") << 50 << qint64(30) << QList<int>{1, 2} << 40;
        QTest::newRow("empty list") << 0 << qint64(-1) << QList<int>{1} << 0;
    }

    void pagingEndsWhereTheListEnds()
    {
        QFETCH(int, count);
        QFETCH(qint64, statedTotal);
        QFETCH(QList<int>, pagesAsked);
        QFETCH(int, rowsShown);

        ScriptedPages source;
        for (int i = 0; i < count; ++i)
            source.data.append(record(i + 1));
        source.statedTotal = statedTotal;
        auto list = makeList(source);

        QCOMPARE(await(list->reload()), PagedList::Outcome::Done);
        pageToEnd(*list);
        QCOMPARE(source.asked, pagesAsked);
        QCOMPARE(list->size(), rowsShown);
        QVERIFY(!list->hasMore());
        QCOMPARE(await(list->loadMore()), PagedList::Outcome::Skipped);
        QCOMPARE(source.asked, pagesAsked);
        for (int row = 0; row < list->size(); ++row)
            QCOMPARE(list->indexOf(list->idAt(row)), row);
    }

    // Records that arrive at the head while the list is open: the poll puts
    // them on top (all of them, though more than a page came; each new one in
    // turn, shown ones untouched), the pages that
    // follow repeat what is shown and are passed over, and paging to the end
    // shows every record once, in the service's order.
    void everyRecordReachableWhenTheHeadGrows()
    {
        ScriptedPages source;
        for (int i = 0; i < 60; ++i)
            source.data.append(record(i + 1));
        auto list = makeList(source);
        QSignalSpy cleared(list.get(), &PagedList::cleared);

        await(list->reload());
        await(list->loadMore());
        QCOMPARE(list->size(), 40);

        source.insertAtHead(25, 1000);
        QCOMPARE(await(list->pollFirstPage(PagedList::Merge::OnTop)), PagedList::Outcome::Done);
        QCOMPARE(list->size(), 65);
        QCOMPARE(list->total(), 85);
        QCOMPARE(list->nextPage(), 3); // the poll leaves paging alone

        pageToEnd(*list);
        // The new records on top, the last of the service's order first.
        QList<qint64> expected = idsOf(source.data);
        std::reverse(expected.begin(), expected.begin() + 25);
        QCOMPARE(idsOf(list->rows()), expected);
        QCOMPARE(cleared.count(), 1);
    }

    // The same without a poll: the pages shift under the counter; paging still
    // reaches the end and never lists a record twice.
    void shiftedPagesAreNotRepeated()
    {
        ScriptedPages source;
        for (int i = 0; i < 60; ++i)
            source.data.append(record(i + 1));
        auto list = makeList(source);
        await(list->reload());
        await(list->loadMore());
        source.insertAtHead(30, 1000);
        pageToEnd(*list);
        const QList<qint64> shown = idsOf(list->rows());
        QCOMPARE(QSet<qint64>(shown.cbegin(), shown.cend()).size(), shown.size());
        for (qint64 id = 1; id <= 60; ++id)
            QVERIFY2(shown.contains(id), qPrintable(QString::number(id)));
    }

    // A page that lists a record twice, and a poll whose new records repeat.
    void aRecordTwiceIsListedOnce()
    {
        ScriptedPages source;
        source.data = {record(1), record(2), record(1), record(3)};
        auto list = makeList(source);
        await(list->reload());
        QCOMPARE(idsOf(list->rows()), (QList<qint64>{1, 2, 3}));
        source.data = {record(9), record(9), record(1)};
        await(list->pollFirstPage(PagedList::Merge::OnTop));
        QCOMPARE(idsOf(list->rows()), (QList<qint64>{9, 1, 2, 3}));
        QCOMPARE(list->indexOf(3), 3);
    }

    // A list that keeps its rows through a reload until page 1 arrives: a
    // failed reload leaves it as it was.
    void reloadKeepingRows()
    {
        ScriptedPages source;
        source.data = {record(1), record(2)};
        QStringList reports;
        auto list = makeList(source, &reports);
        list->setClearOnReload(false);
        await(list->reload());
        source.failNext = str("失败");
        QCOMPARE(await(list->reload()), PagedList::Outcome::Failed);
        QCOMPARE(idsOf(list->rows()), (QList<qint64>{1, 2}));
        source.data = {record(5)};
        QCOMPARE(await(list->reload()), PagedList::Outcome::Done);
        QCOMPARE(idsOf(list->rows()), QList<qint64>{5});
    }

    // A poll that was asked under one tab and answers after the tab changed is
    // dropped; so is a watched re-read.
    void staleRepliesAreDropped()
    {
        ScriptedPages source;
        for (int i = 0; i < 5; ++i)
            source.data.append(record(i + 1, str("installed")));
        auto list = makeList(source);
        list->setWatchRule([](const Map &row) { return row.text(str("name")) == str("installed"); });
        await(list->reload());
        QCOMPARE(list->watched().size(), 5);

        source.hold = true;
        std::optional<PagedList::Outcome> poll;
        start(list->pollFirstPage(PagedList::Merge::OnTop), &poll);
        QTRY_COMPARE(source.heldCount(), 1);

        // Another tab: other records.
        source.data.clear();
        source.data.append(record(100, str("tip")));
        source.hold = false;
        QCOMPARE(await(list->reload()), PagedList::Outcome::Done);
        QCOMPARE(idsOf(list->rows()), (QList<qint64>{100}));
        QVERIFY(list->watched().isEmpty());

        source.release();
        QTRY_VERIFY(poll.has_value());
        QCOMPARE(*poll, PagedList::Outcome::Dropped);
        QCOMPARE(idsOf(list->rows()), (QList<qint64>{100}));
        QCOMPARE(list->total(), 1);

        // A watched re-read under the old generation.
        list->watch(100);
        source.hold = true;
        std::optional<PagedList::Outcome> reread;
        auto fetchIds = [&source](const QList<qint64> &ids) { return source.fetchIds(ids); };
        start(list->pollWatched(fetchIds, 100), &reread);
        QTRY_COMPARE(source.heldCount(), 1);
        list->invalidate();
        source.data[0].insert(str("name"), str("changed"));
        source.release();
        QTRY_VERIFY(reread.has_value());
        QCOMPARE(*reread, PagedList::Outcome::Dropped);
        QCOMPARE(list->at(0).text(str("name")), str("tip"));
    }

    // A search while a page loads: the running load's reply is dropped, and
    // page 1 of the search is asked once it has ended.
    void reloadDuringALoadWaitsAndReloads()
    {
        ScriptedPages source;
        for (int i = 0; i < 50; ++i)
            source.data.append(record(i + 1));
        auto list = makeList(source);
        // A view that asks for more whenever the list changes asks in vain
        // while a reload runs.
        QList<PagedList::Outcome> asked;
        connect(list.get(), &PagedList::cleared, this, [&list, &asked] {
            std::optional<PagedList::Outcome> outcome;
            start(list->loadMore(), &outcome);
            asked.append(outcome.value_or(PagedList::Outcome::Done));
        });
        await(list->reload());
        QCOMPARE(asked, QList<PagedList::Outcome>{PagedList::Outcome::Skipped});
        QCOMPARE(source.asked, QList<int>{1});

        source.hold = true;
        std::optional<PagedList::Outcome> more;
        start(list->loadMore(), &more);
        QTRY_COMPARE(source.heldCount(), 1);
        QVERIFY(list->isLoading());

        std::optional<PagedList::Outcome> search;
        start(list->reload(), &search);
        std::optional<PagedList::Outcome> second;
        start(list->reload(), &second);
        // Nothing is asked while the page load runs, and no further page either.
        QCOMPARE(await(list->loadMore()), PagedList::Outcome::Skipped);
        QCOMPARE(source.asked, (QList<int>{1, 2}));

        source.data = {record(500), record(501)};
        source.release();
        QTRY_VERIFY(more.has_value());
        QCOMPARE(*more, PagedList::Outcome::Dropped);
        QTRY_COMPARE(source.heldCount(), 1);
        QCOMPARE(source.asked, (QList<int>{1, 2, 1})); // the later reload only
        source.release();
        QTRY_VERIFY(search.has_value() && second.has_value());
        QCOMPARE(*search, PagedList::Outcome::Dropped);
        QCOMPARE(*second, PagedList::Outcome::Done);
        QCOMPARE(idsOf(list->rows()), (QList<qint64>{500, 501}));
        QVERIFY(!list->hasMore());
    }

    // A failed page is reported, changes nothing, and the next call asks for
    // the same page again.
    void failedPageIsAskedAgain()
    {
        ScriptedPages source;
        for (int i = 0; i < 30; ++i)
            source.data.append(record(i + 1));
        QStringList reports;
        auto list = makeList(source, &reports);
        await(list->reload());

        source.failNext = str("服务内部错误");
        QCOMPARE(await(list->loadMore()), PagedList::Outcome::Failed);
        QCOMPARE(reports, QStringList{str("服务内部错误")});
        QCOMPARE(list->size(), 20);
        QCOMPARE(list->nextPage(), 2);
        QVERIFY(list->hasMore());

        QCOMPARE(await(list->loadMore()), PagedList::Outcome::Done);
        QCOMPARE(source.asked, (QList<int>{1, 2, 2}));
        QCOMPARE(list->size(), 30);

        // A failed first page leaves an empty list with its report.
        source.failNext = str("请先登录");
        QCOMPARE(await(list->reload()), PagedList::Outcome::Failed);
        QCOMPARE(reports.last(), str("请先登录"));
        QVERIFY(list->isEmpty());
        // A failed poll is not reported unless asked for.
        source.failNext = str("x");
        QCOMPARE(await(list->pollFirstPage(PagedList::Merge::OnTop)), PagedList::Outcome::Failed);
        QCOMPARE(reports.size(), 2);
    }

    // A full page of records shown already moves on to the next page; a
    // broken service that repeats itself forever is asked no further than
    // the pages its total allows, and a call that changed nothing tells
    // nobody (a view that asks again on every change would loop).
    void repeatedPagesMoveOnWithinTheTotal_data()
    {
        QTest::addColumn<qint64>("statedTotal");
        QTest::addColumn<int>("pagesAsked");
        QTest::newRow("total of 5 pages") << qint64(100) << 5;
        QTest::newRow("huge total") << qint64(1000000) << 51;
    }

    void repeatedPagesMoveOnWithinTheTotal()
    {
        QFETCH(qint64, statedTotal);
        QFETCH(int, pagesAsked);
        ScriptedPages source;
        for (int i = 0; i < 20; ++i)
            source.data.append(record(i + 1));
        source.statedTotal = statedTotal;
        auto list = std::make_unique<PagedList>(str("list"), 20);
        list->setFetch([&source](int) { return source.fetch(1); });
        await(list->reload());
        QSignalSpy changed(list.get(), &PagedList::changed);
        await(list->loadMore());
        QCOMPARE(source.asked.size(), pagesAsked);
        QCOMPARE(list->size(), 20);
        QCOMPARE(changed.count(), list->hasMore() ? 0 : 1);
    }

    // The task tab's poll: its first page replaces the rows as they come (each
    // id once), and paging goes on from page 2; a tick while one runs is skipped.
    void replacingPollAndItsGuard()
    {
        ScriptedPages source;
        for (int i = 0; i < 30; ++i)
            source.data.append(record(i + 1));
        auto list = makeList(source);
        await(list->reload());
        await(list->loadMore());
        QCOMPARE(list->size(), 30);

        source.data = {record(7), record(7), record(8)};
        source.hold = true;
        std::optional<PagedList::Outcome> tick;
        start(list->pollFirstPage(PagedList::Merge::Replace), &tick);
        QTRY_COMPARE(source.heldCount(), 1);
        QCOMPARE(await(list->pollFirstPage(PagedList::Merge::Replace)), PagedList::Outcome::Skipped);
        QCOMPARE(source.heldCount(), 1);
        source.release();
        QTRY_VERIFY(tick.has_value());
        QCOMPARE(idsOf(list->rows()), (QList<qint64>{7, 8}));
        QCOMPARE(list->indexOf(8), 1);
        QCOMPARE(list->nextPage(), 2);
    }

    // Watched records are re-read by id, in the order they were watched, at
    // most `most` of them; each fresh record replaces its row.
    void watchedRecordsAreReread()
    {
        ScriptedPages source;
        for (int i = 0; i < 10; ++i)
            source.data.append(record(i + 1, i % 2 ? str("busy") : str("idle")));
        auto list = makeList(source);
        list->setWatchRule([](const Map &row) { return row.text(str("name")) == str("busy"); });
        await(list->reload());
        QCOMPARE(list->watched(), (QList<qint64>{2, 4, 6, 8, 10}));

        source.data[1].insert(str("name"), str("done"));
        auto fetchIds = [&source](const QList<qint64> &ids) { return source.fetchIds(ids); };
        QCOMPARE(await(list->pollWatched(fetchIds, 3)), PagedList::Outcome::Done);
        QCOMPARE(source.askedIds, (QList<QList<qint64>>{{2, 4, 6}}));
        QCOMPARE(list->find(2)->text(str("name")), str("done"));

        // Local changes by id; an unknown id changes nothing.
        QVERIFY(!list->update(99, record(99)));
        QVERIFY(list->remove(4));
        QCOMPARE(list->indexOf(6), 4);
        QVERIFY(!list->watched().contains(4));
        QVERIFY(list->move(10, 0));
        QCOMPARE(list->indexOf(10), 0);
        QCOMPARE(list->indexOf(1), 1);
        QVERIFY(list->insert(0, record(42)));
        QVERIFY(!list->insert(3, record(42)));
        QCOMPARE(list->indexOf(42), 0);
        QCOMPARE(list->indexOf(1), 2);
    }
};

QTEST_GUILESS_MAIN(PagedListTest)
#include "tst_paged_list.moc"
