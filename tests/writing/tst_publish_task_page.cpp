// The publish task page against the scripted service: the message key, the
// status line, the opening loads, the poll (a slow tick, messages for some
// tasks only), the actions of a failed task, the batch actions, the tabs, the
// search text later pages use, and a fresh load during a lazy one.

#include "support/ScriptedService.h"
#include "support/UiHelpers.h"

#include "controls/list/ListPageBody.h"
#include "controls/Dialogs.h"
#include "controls/ElidedLabel.h"
#include "controls/FormControls.h"
#include "controls/TextHelpers.h"
#include "service/AppSettings.h"
#include "service/Json.h"
#include "service/ServiceConfig.h"
#include "service/Session.h"
#include "shell/PageFrame.h"
#include "sites/LazyTileGrid.h"
#include "writing/tasks/PublishTaskCard.h"
#include "writing/tasks/PublishTaskPage.h"
#include "writing/tasks/PublishTaskStatus.h"

#include <QCheckBox>
#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QToolButton>
#include <QtTest>

using Kind = OverlayState::Kind;
using LineIcon = TaskStatusLine::Icon;
using Fields = QList<std::pair<QString, QString>>;

// The statusLine table keeps icons in QVariant cells and reads them back with QFETCH, so the enum
// is declared as a metatype. The macro has to stand at global scope, outside the anonymous
// namespace below.
Q_DECLARE_METATYPE(TaskStatusLine::Icon)

namespace {

// The two dates use different separators, a space here and a "T" in Future, so both spellings of a
// send time pass through the page. They lie far enough from today that the tests can use the real
// clock.
const char *const Past = "2020-01-01 10:00:00";
const char *const Future = "2099-01-01T10:00:00";

// Builds one task as the service lists it, with related fields worked out from the id. The batch
// is id / 100 in whole numbers: 305 gives gid 3, title 任务_3, article 1305 and domain
// s305.example.com, while ids below 100 share gid 0. By default a task waits, has no message and
// is not yet due, so its line shows option tags instead of text.
Map task(qint64 id, qint64 status = 0, const QString &msg = {}, const QString &sendTime = QString::fromLatin1(Future))
{
    return Map{{"id", id},
               {"title", QStringLiteral("任务_%1").arg(id / 100)},
               {"gid", qint64(id / 100)},
               {"article_id", id + 1000},
               {"article_title", QStringLiteral("文章%1").arg(id)},
               {"web_domain", QStringLiteral("s%1.example.com").arg(id)},
               {"send_time", sendTime},
               {"status", status},
               {"msg", msg},
               {"trans_name", ""},
               {"img_every", qint64(0)},
               {"img_replace", false},
               {"code_every", qint64(0)}};
}

// Both ends are included: tasks(1, 45) gives 45 tasks, and a start above the end gives an empty
// list.
QList<Map> tasks(qint64 from, qint64 to, qint64 status = 0)
{
    QList<Map> out;
    for (qint64 id = from; id <= to; ++id)
        out.append(task(id, status));
    return out;
}

// The total is passed apart from the list because one page of results has to announce how many
// tasks exist beyond it.
QString listReply(const QList<Map> &list, qint64 total)
{
    QVariantList items;
    for (const Map &t : list)
        items.append(QVariant::fromValue(t));
    return Json::stringify(Map{{"code", 0}, {"msg", ""}, {"publish_list", items}, {"total", total}});
}

// The log is an object from message key to text, not a list of tasks. An empty map means the
// service has nothing to say about any task, which leaves their own messages in place.
QString logReply(const Map &messages)
{
    return Json::stringify(Map{{"code", 0}, {"msg", ""}, {"cron_msg", QVariant::fromValue(messages)}});
}

QString failure(const QString &message)
{
    return Json::stringify(Map{{"code", -1}, {"msg", message}});
}

// Answers "article.publish.search" by page and status ("1": published).
struct TaskStore
{
    // Served for every status filter other than exactly "1". The gid and the keywords of a request
    // are ignored here, so tests of those fields look at the recorded request and not at the rows
    // that come back.
    QList<Map> waiting;
    QList<Map> published;
    qint64 total = -1; // -1: the size of the list

    // Pages count from 1. With 45 waiting tasks and a limit of 20, page 2 is mid(20, 20), the ids
    // 21 to 40, and page 3 holds the last five. A page past the end is an empty list with the same
    // total.
    ScriptedReply answer(const RecordedRequest &request) const
    {
        // The waiting tab sends status twice, "-1" and "0", so the whole list of values is
        // compared. Reading a single status field would not tell the two filters apart as clearly.
        const QList<Map> &all = request.fields("status") == QStringList{"1"} ? published : waiting;
        const int page = request.field("page", "1").toInt();
        const int limit = request.field("limit", "20").toInt();
        return ScriptedReply::json(listReply(all.mid((page - 1) * limit, limit), total < 0 ? all.size() : total));
    }
};

// Only the publish route gets the real page. A test that leaves it lands on a bare page, where it
// checks the route and its argument without needing an editor.
Page *buildRoute(const QString &route, const std::optional<Map> &argument)
{
    if (route == QLatin1String("/article/publish"))
        return new PublishTaskPage(argument);
    // The editor and anything else: a plain page that keeps its argument.
    auto *page = new Page;
    // The route becomes the object name, which is how cardOpensEditorAndTitleOpensBatch recognises
    // where the click led.
    page->setObjectName(route);
    page->setRouteArgument(argument);
    return page;
}

} // namespace

class TestPublishTaskPage final : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<ScriptedService> m_service;
    std::unique_ptr<Ui::TestApp> m_app;
    // Shared with the reply handler installed in init(), so a test can fill the lists afterwards
    // and the next search sees them.
    std::shared_ptr<TaskStore> m_store;

    // Looks at the top page anew on each call and gives null when that page is of another type.
    // After a batch page opens, it returns the batch page and no longer the first one.
    PublishTaskPage *page() const { return qobject_cast<PublishTaskPage *>(m_app->topPage()); }

    // Opens the page over the store; the poll timer is stopped so that a test
    // runs its ticks itself.
    QPointer<PublishTaskPage> openWith(const QList<Map> &waiting, std::optional<Map> argument = std::nullopt)
    {
        // The list goes in before the page opens because the opening search reads it at once. A
        // null result from any step below means that step timed out, so callers check the pointer
        // before using it.
        m_store->waiting = waiting;
        m_app->open(QStringLiteral("/article/publish"), argument);
        QPointer<PublishTaskPage> p = page();
        if (!p || !m_service->waitForRequest("article.publish.search") || !Ui::waitForOverlayGone())
            return nullptr;
        // Waits for the timer to run before stopping it. Stopping it too early would have no
        // effect, as the page would start it later and its own ticks would disturb the request
        // counts.
        if (!QTest::qWaitFor([&] { return p->pollTimer()->isActive(); }))
            return nullptr;
        p->pollTimer()->stop();
        // Cards are built after the rows arrive, and tests reach for card(id) straight after this
        // call. An empty list has no cards to wait for, so the wait is skipped.
        if (!waiting.isEmpty() && !QTest::qWaitFor([&] { return !p->grid()->isBuilding(); }))
            return nullptr;
        return p;
    }

    // Keeps the order of the rows, so comparing the result checks the order on the page as well as
    // which tasks are there.
    static QList<qint64> rowIds(PublishTaskPage *p)
    {
        QList<qint64> ids;
        for (const Map &row : p->rows())
            ids.append(row.integer("id"));
        return ids;
    }

    // Runs one poll by hand and waits until it has ended. A refused poll ends too, so true says
    // that the tick is over, not that it brought messages.
    bool tick(PublishTaskPage *p)
    {
        p->pollPublishLog();
        return QTest::qWaitFor([p] { return !p->isPolling(); });
    }

    // Drops the access token so that expected lists need not contain it. The other fields keep
    // their sending order and their repeats, so a comparison also covers two status fields in a
    // row.
    static Fields fieldsOf(const RecordedRequest &request)
    {
        Fields fields = request.textFields();
        fields.removeIf([](const auto &f) { return f.first == QLatin1String("access_token"); });
        return fields;
    }

private Q_SLOTS:
    void init()
    {
        // The service has to exist before its address can be stored, and both come before the app,
        // whose pages send requests as soon as they open.
        m_service = std::make_unique<ScriptedService>();
        AppSettings::setServiceBaseUrl(m_service->baseUrl());
        // Session, service configuration and admin are set through free functions and are not
        // owned by this fixture. They are set again for each test so that nothing carries over
        // from the one before.
        resetSession();
        setServiceConfig(Map{{"ready", true}, {"open_article", true}});
        setCurrentAdmin(Map{{"id", qint64(1)}, {"username", "ops"}});
        m_store = std::make_shared<TaskStore>();
        // A lambda cannot capture a member by value, so a local copy is taken. The handler then
        // shares ownership of the store and does not depend on this object.
        const std::shared_ptr<TaskStore> store = m_store;
        m_service->replyWith("article.publish.search", [store](const RecordedRequest &r) { return store->answer(r); });
        // The usual log has no messages. A test that wants some at opening replaces this reply
        // before it calls openWith(), since the log is fetched while the page opens.
        m_service->reply("article.publish.log", logReply(Map{}));
        m_app = std::make_unique<Ui::TestApp>(buildRoute);
    }

    void cleanup()
    {
        // The app goes first, so its pages are gone before the service they talk to. Deferred
        // deletions are flushed last, which keeps widgets of one test out of the next.
        m_app.reset();
        m_service.reset();
        Ui::flushDeletes();
    }

    // Pins the key to a fixed value. The other tests build their log replies with taskMessageKey()
    // itself, so they would still pass if the way the key is worked out changed, while messages
    // filed under the service's keys would no longer find their tasks.
    void messageKey()
    {
        const Map t{{"id", qint64(12)}, {"title", "任务_1234"}, {"article_id", qint64(7)}};
        QCOMPARE(taskMessageKey(t), QStringLiteral("86e4b3ee3c6ee304"));
    }

    // Each row gives a task, the log's message for it, and the line expected from both. The icon
    // and the failure flag are separate columns because an error icon does not imply a failure
    // that offers buttons.
    void statusLine_data()
    {
        QTest::addColumn<Map>("task");
        QTest::addColumn<QString>("message"); // "" = no entry under the task's key
        QTest::addColumn<QString>("text");
        QTest::addColumn<LineIcon>("icon");
        QTest::addColumn<QStringList>("tags");
        QTest::addColumn<bool>("failure");

        const QString ready = QStringLiteral("准备发布文章到网站");
        // A due task without any message gets the ready text and the busy icon. The next row
        // repeats this with the "T" spelling of the date.
        QTest::newRow("waiting, past") << task(1, 0, {}, Past) << "" << ready << LineIcon::Busy << QStringList() << false;
        QTest::newRow("waiting, ISO past") << task(1, 0, {}, "2020-01-01T10:00:00") << "" << ready << LineIcon::Busy
                                           << QStringList() << false;
        // Not due and without a message, so the text stays empty and the tags show. Each tag has
        // its own source: a translator name, an image interval above zero, which may be a fraction
        // such as 2.5, and a code interval.
        Map options = task(1);
        options.insert("trans_name", "百度翻译");
        options.insert("img_every", 2.5);
        options.insert("code_every", qint64(1));
        QTest::newRow("waiting, ahead: tags") << options << "" << "" << LineIcon::None
                                              << QStringList{"翻译", "插入图片", "插入代码"} << false;
        // The image tag also appears when images are replaced, even with an interval of 0. The
        // empty send time must not be read as a date long gone, or the line would turn into the
        // ready text.
        Map replace = task(1, 0, {}, "");
        replace.insert("img_replace", true);
        QTest::newRow("no send time is not past") << replace << "" << "" << LineIcon::None << QStringList{"插入图片"}
                                                  << false;
        QTest::newRow("unreadable send time is not past") << task(1, 0, {}, "明天") << "" << "" << LineIcon::None
                                                          << QStringList() << false;
        // The log is newer than the message stored with the task, so its text wins when both
        // exist.
        QTest::newRow("message replaces msg") << task(1, 0, "旧消息", Past) << "正在上传图片" << "正在上传图片"
                                              << LineIcon::Busy << QStringList() << false;
        // Status 1 settles the line by itself: neither the task's message nor the log's text is
        // shown.
        QTest::newRow("published, whatever the message") << task(1, 1, "上传中") << "还在上传" << "发布完成"
                                                         << LineIcon::Done << QStringList() << false;
        // The done text is enough for the done icon although the status still says waiting, so a
        // finished task can show as done before its status changes.
        QTest::newRow("waiting with the done text") << task(1, 0, "发布完成") << "" << "发布完成" << LineIcon::Done
                                                    << QStringList() << false;
        QTest::newRow("running, the log says done") << task(1, 0, "正在发布文章到网站", Past) << "发布完成" << "发布完成"
                                                    << LineIcon::Done << QStringList() << false;
        // A message that contains "error" marks a failure even while the status is 0. The page
        // therefore offers the failure buttons as soon as the log reports it.
        QTest::newRow("running, the log says failed") << task(1, 0, "正在发布文章到网站", Past)
                                                      << "error: 文章内容为空，无法发布" << "error: 文章内容为空，无法发布"
                                                      << LineIcon::Error << QStringList() << true;
        QTest::newRow("error in a waiting task") << task(1, 0, "curl error: 28") << "" << "curl error: 28"
                                                 << LineIcon::Error << QStringList() << true;
        // The search for "error" respects case: "Error 500" stays an ordinary message with the
        // busy icon.
        QTest::newRow("Error is not error") << task(1, 0, "Error 500") << "" << "Error 500" << LineIcon::Busy
                                            << QStringList() << false;
        // Status -1 gives the error icon, but without "error" in the text the failure flag stays
        // false. The cards rely on this split: such a task shows an icon and no retry button.
        QTest::newRow("failed without error") << task(1, -1, "网站无法访问") << "" << "网站无法访问" << LineIcon::Error
                                              << QStringList() << false;
        QTest::newRow("failed, error from the log") << task(1, -1, "x") << "login error" << "login error"
                                                    << LineIcon::Error << QStringList() << true;
        // Even a failed task falls back to the tags line when it has no text and is not due. The
        // status alone does not bring up the error icon.
        QTest::newRow("failed, empty, ahead") << task(1, -1) << "" << "" << LineIcon::None << QStringList() << false;
    }

    void statusLine()
    {
        // This local copy hides the task() builder of the same name. It is not const because
        // workOutStatusLine() writes to it, as the last check shows.
        QFETCH(Map, task);
        QFETCH(QString, message);
        QFETCH(QString, text);
        QFETCH(LineIcon, icon);
        QFETCH(QStringList, tags);
        QFETCH(bool, failure);
        // An entry under a foreign key is present in every row of the table. A lookup that took
        // any message, and not the one under the task's key, would show this text.
        QHash<QString, QString> messages{{QStringLiteral("ffffffffffffffff"), QStringLiteral("别的任务")}};
        if (!message.isEmpty())
            messages.insert(taskMessageKey(task), message);
        const TaskStatusLine line = workOutStatusLine(task, messages, QDateTime::currentDateTime());
        QCOMPARE(line.text, text);
        QCOMPARE(line.icon, icon);
        QCOMPARE(line.tags, tags);
        QCOMPARE(line.failure, failure);
        // The text that was worked out is stored back as the task's msg. For the published row
        // "上传中" becomes "发布完成", so a later pass starts from what is shown.
        QCOMPARE(task.text("msg"), text);
    }

    void opensWithTheTasksAndTheLog()
    {
        // The key comes from a separately built task(2). It matches the one in the list because
        // equal ids give equal fields.
        Map messages{{taskMessageKey(task(2)), "正在写入网站"}};
        m_service->reply("article.publish.log", logReply(messages));
        QPointer<PublishTaskPage> p = openWith(tasks(1, 3));
        QVERIFY(p);
        // Pins the names, values and order of the opening search. Gid 0 stands for no particular
        // batch, and the waiting tab asks for failed and waiting tasks together through two status
        // fields.
        QCOMPARE(fieldsOf(m_service->last("article.publish.search")),
                 (Fields{{"method", "article.publish.search"}, {"limit", "20"}, {"page", "1"}, {"gid", "0"},
                         {"status", "-1"}, {"status", "0"}, {"keywords", ""}}));
        QCOMPARE(m_service->count("article.publish.log"), 1);
        QCOMPARE(p->frame()->title(), QStringLiteral("发布任务"));
        QCOMPARE(p->countLabel()->text(), QStringLiteral("共发现 3/3 个任务"));
        QCOMPARE(p->cards().size(), 3);
        QCOMPARE(p->card(2)->statusText()->text(), QStringLiteral("正在写入网站"));
        // A message that is neither the done text nor an error means work in progress, so the card
        // shows the moving indicator. Task 1 has no message and is not due, so it shows its tags
        // instead.
        QVERIFY(p->card(2)->busyIndicator()->isVisible());
        QVERIFY(p->card(1)->tagsLabel()->isVisible());
        QCOMPARE(p->card(1)->domainLabel()->text(), QStringLiteral("发布至：s1.example.com"));
        QVERIFY(p->bottomLink("全部重试"));
        QCOMPARE(p->bottomLink("全部重试")->toolTip(), QStringLiteral("一键重试所有失败任务"));
        QVERIFY(p->bottomLink("删除任务"));
        QVERIFY(p->bottomLink("放回草稿"));
    }

    void statusLinesKeepTheirPartsTogether()
    {
        // One task for each kind of line: the options, a due task, a message
        // from the log, a failure with buttons, one without, and a published one.
        Map tagged = task(1);
        // With all three options set, the line holds as many tags as it can. The send time stays
        // in the future, as a due task would show the ready text in their place.
        tagged.insert("trans_name", "百度翻译");
        tagged.insert("img_every", qint64(300));
        tagged.insert("code_every", qint64(2));
        const Map due = task(2, 0, QString(), QString::fromLatin1(Past));
        const Map logged = task(3);
        // This text contains "error" and the next one does not, though both tasks have status -1.
        // That difference alone decides which of the two cards carries buttons.
        const Map failed = task(4, -1, QStringLiteral("error: 网站不存在或已被删除"));
        const Map refused = task(5, -1, QStringLiteral("网站拒绝了请求"));
        const Map done = task(6, 1, QStringLiteral("写入网站"));
        m_service->reply("article.publish.log", logReply(Map{{taskMessageKey(logged), "正在发布文章到网站"}}));
        QPointer<PublishTaskPage> p = openWith({tagged, due, logged, failed, refused, done});
        QVERIFY(p);
        QTRY_COMPARE(p->cards().size(), 6);
        QCOMPARE(p->card(1)->statusLine().tags, (QStringList{"翻译", "插入图片", "插入代码"}));
        QCOMPARE(p->card(2)->statusLine().text, QStringLiteral("准备发布文章到网站"));
        QCOMPARE(p->card(3)->statusLine().text, QStringLiteral("正在发布文章到网站"));
        QCOMPARE(p->card(6)->statusLine().text, QStringLiteral("发布完成"));
        QVERIFY(!p->card(5)->actionButton(QStringLiteral("重试")));

        // Left to right with small gaps: the icon, the text, the buttons.
        const auto left = [](QWidget *w) { return w->mapTo(w->window(), QPoint(0, 0)).x(); };
        // Measures from the right edge of the first widget to the left edge of the second, in
        // window coordinates, since the two may have different parents. With a at 40 and 16 wide
        // and b at 62, the gap is 62 - 56 = 6.
        const auto gap = [&left](QWidget *a, QWidget *b) { return left(b) - (left(a) + a->width()); };
        // Positions are right only once the layout has run, so the first measurement is retried.
        // The later ones follow without waiting.
        QTRY_VERIFY(gap(p->card(4)->statusIcon(), p->card(4)->statusText()) <= 12);
        QVERIFY(gap(p->card(4)->statusText(), p->card(4)->actionButton(QStringLiteral("重试"))) <= 12);
        // Running tasks are measured from the busy indicator, while finished and refused ones in
        // the next loop are measured from the status icon.
        for (const qint64 id : {2, 3})
            QVERIFY(gap(p->card(id)->busyIndicator(), p->card(id)->statusText()) <= 12);
        for (const qint64 id : {5, 6})
            QVERIFY(gap(p->card(id)->statusIcon(), p->card(id)->statusText()) <= 12);
        // The tags start where the text starts.
        QCOMPARE(left(p->card(1)->tagsLabel()), left(p->card(1)->domainLabel()));
        Ui::saveShot(m_app->window(), QStringLiteral("publish-task-status-lines"));
    }

    void openingFailures_data()
    {
        QTest::addColumn<bool>("searchFails");
        QTest::addColumn<bool>("logFails");
        QTest::newRow("search fails: its toast stays") << true << false;
        QTest::newRow("log fails: silent") << false << true;
    }

    // Either opening request may fail without stopping the page. A failed search is reported and
    // leaves the empty view; a failed log is passed over, because the tasks are usable without
    // their messages.
    void openingFailures()
    {
        QFETCH(bool, searchFails);
        QFETCH(bool, logFails);
        if (searchFails)
            m_service->replyOnce("article.publish.search", failure("数据库忙"));
        if (logFails)
            m_service->replyOnce("article.publish.log", failure("日志不可用"));
        // The page is opened here by hand. openWith() waits for the overlay to go, which would
        // time out in the row where the error toast is meant to stay.
        m_store->waiting = tasks(1, 2);
        m_app->open(QStringLiteral("/article/publish"));
        QPointer<PublishTaskPage> p = page();
        QVERIFY(p);
        // The poll starts even after a failed load, so the running timer marks the end of the
        // opening in both rows.
        QTRY_VERIFY(p->pollTimer()->isActive());
        if (searchFails) {
            QCOMPARE(Ui::overlay().kind, Kind::Error);
            QCOMPARE(Ui::overlay().text, QStringLiteral("数据库忙"));
            QVERIFY(p->emptyView()->isVisible());
        } else {
            QVERIFY(Ui::waitForOverlayGone());
            QCOMPARE(p->rows().size(), 2);
        }
    }

    void pollSkipsWhileItsRequestRuns()
    {
        QPointer<PublishTaskPage> p = openWith(tasks(1, 2));
        QVERIFY(p);
        // The pointer and the fill count are kept to show later that the poll updates this very
        // card and does not build a new one.
        PublishTaskCard *card = p->card(1);
        const int fills = card->fillCount();
        m_service->clearRequests();
        // The reply has a message for task 1, none for task 2 and one under a key that no task
        // has. The last must be ignored without harm.
        m_service->reply("article.publish.log",
                         ScriptedReply::json(logReply(Map{{taskMessageKey(task(1)), "正在上传图片"},
                                                          {"0123456789abcdef", "无主消息"}})));
        // Holding the reply makes the first tick slow, so the next two calls come while its
        // request is still open.
        m_service->hold("article.publish.log");
        p->pollPublishLog();
        QVERIFY(m_service->waitForRequest("article.publish.log"));
        p->pollPublishLog();
        p->pollPublishLog();
        // An extra request would need a moment to reach the service. Without this pause the count
        // could be read before a wrong second one arrived.
        QTest::qWait(50);
        QCOMPARE(m_service->count("article.publish.log"), 1);
        m_service->release("article.publish.log");
        QTRY_VERIFY(!p->isPolling());
        // Filled in place; the task without a message keeps its own.
        QCOMPARE(p->card(1), card);
        // One answer gives exactly one fill; the skipped calls cause none.
        QCOMPARE(card->fillCount(), fills + 1);
        QCOMPARE(card->statusText()->text(), QStringLiteral("正在上传图片"));
        QCOMPARE(p->row(2)->text("msg"), QString());
        QVERIFY(p->card(2)->tagsLabel()->isVisible());
        // A failing tick changes nothing and shows nothing.
        m_service->reply("article.publish.log", failure("忙"));
        QVERIFY(tick(p));
        QCOMPARE(card->statusText()->text(), QStringLiteral("正在上传图片"));
        QCOMPARE(Ui::overlay().kind, Kind::None);
        // A tick starts again once the slow one has answered.
        QVERIFY(tick(p));
        // Counted since clearRequests(): the held tick, the refused one and this last one. The two
        // calls made while the first was open add nothing.
        QCOMPARE(m_service->count("article.publish.log"), 3);
    }

    // One long run in which each step starts from the rows the last one left, so the order of the
    // steps matters. It copies, retries, puts back, is refused a deletion and then deletes.
    void failedTaskActions()
    {
        // Tasks 1 and 2 both failed, but only the first has "error" in its text. Task 3 is waiting
        // and gets its failure later, from the log.
        QList<Map> list{task(1, -1, "publish error: 403", Past), task(2, -1, "网站无法访问", Past), task(3)};
        QPointer<PublishTaskPage> p = openWith(list);
        QVERIFY(p);
        PublishTaskCard *failed = p->card(1);
        QVERIFY(failed->actionButton("重试"));
        QVERIFY(failed->actionButton("放回草稿"));
        QVERIFY(failed->actionButton("删除任务"));
        QCOMPARE(failed->statusTap()->toolTip(), QStringLiteral("点击复制错误信息"));
        QVERIFY(!p->card(2)->actionButton("重试"));
        QVERIFY(p->card(2)->statusIcon());
        QCOMPARE(p->card(2)->statusIcon()->code(), uint(0xE238));

        // Copying the failure.
        QVERIFY(Ui::click(failed->statusTap()));
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("publish error: 403"));
        QVERIFY(Ui::waitForOverlay(Kind::Success, QStringLiteral("已复制到粘贴板")));
        // Each step waits for the overlay to go, so that the next check cannot be satisfied by the
        // toast of the step before.
        QVERIFY(Ui::waitForOverlayGone());

        // Retry: the task waits again, its message forgotten.
        QVERIFY(Ui::click(failed->actionButton("重试")));
        QVERIFY(m_service->waitForRequest("article.publish.retry"));
        QCOMPARE(m_service->last("article.publish.retry").field("publish_id"), QStringLiteral("1"));
        QTRY_COMPARE(p->row(1)->integer("status"), qint64(0));
        QVERIFY(Ui::waitForOverlayGone());
        // The send time lies in the past, so once the retry clears the old error the line falls
        // back to the ready text and the buttons disappear.
        QCOMPARE(p->card(1)->statusText()->text(), QStringLiteral("准备发布文章到网站"));
        QVERIFY(!p->card(1)->actionButton("重试"));

        // Put back a failed one: it leaves, the total drops.
        m_service->reply("article.publish.log", logReply(Map{{taskMessageKey(task(3)), "send error"}}));
        // Task 3 still has status 0. The word "error" in the log's message is what gives its card
        // the buttons used next.
        QVERIFY(tick(p));
        QVERIFY(Ui::click(p->card(3)->actionButton("放回草稿")));
        QVERIFY(m_service->waitForRequest("article.publish.delete"));
        // A button on one card sends the same kind of request as a batch: check_all is false and
        // the single id is in check_ids. The filter of the open tab goes along in either case.
        QCOMPARE(fieldsOf(m_service->last("article.publish.delete")),
                 (Fields{{"method", "article.publish.delete"}, {"check_all", "false"}, {"check_ids", "3"},
                         {"gid", "0"}, {"keywords", ""}, {"status", "-1"}, {"status", "0"}, {"draft", "true"}}));
        // The store still holds all three tasks, so a new search would bring task 3 back. Two rows
        // therefore mean that the page took the row out by itself, and the total falls from 3 to 2
        // with it.
        QTRY_COMPARE(rowIds(p), (QList<qint64>{1, 2}));
        QCOMPARE(p->total(), qint64(2));
        QVERIFY(Ui::waitForOverlayGone());

        // Delete: the overlay names it; a refusal keeps the row and shows the message.
        m_service->reply("article.publish.log", logReply(Map{{taskMessageKey(task(1)), "error again"}}));
        QVERIFY(tick(p));
        // The refusal is delayed by 100 ms, which leaves time to see the loading overlay before
        // the error replaces it.
        m_service->replyOnce("article.publish.delete", ScriptedReply::json(failure("任务正在执行")).delayed(100));
        QVERIFY(Ui::click(p->card(1)->actionButton("删除任务")));
        QVERIFY(Ui::waitForOverlay(Kind::Loading, QStringLiteral("删除任务")));
        QVERIFY(Ui::waitForOverlay(Kind::Error, QStringLiteral("任务正在执行")));
        QCOMPARE(rowIds(p), (QList<qint64>{1, 2}));
        Ui::tapOverlay();
        QVERIFY(Ui::waitForOverlayGone());
        // The refusal was scripted for one request, so the same click now succeeds.
        QVERIFY(Ui::click(p->card(1)->actionButton("删除任务")));
        QTRY_COMPARE(rowIds(p), (QList<qint64>{2}));
        // The draft field is what separates deleting from putting back; both use the same method.
        QCOMPARE(m_service->last("article.publish.delete").field("draft"), QStringLiteral("false"));
        QCOMPARE(p->countLabel()->text(), QStringLiteral("共发现 1/1 个任务"));
    }

    void batchDeleteOfSelectAllWithExceptions()
    {
        QPointer<PublishTaskPage> p = openWith(tasks(1, 5));
        QVERIFY(p);
        // Nothing ticked: asked to choose.
        QVERIFY(Ui::click(p->bottomLink("删除任务")));
        QVERIFY(Ui::waitForOverlay(Kind::Info, QStringLiteral("请选择任务")));
        Ui::tapOverlay();
        QVERIFY(Ui::waitForOverlayGone());

        // With everything selected the page stores a flag and a list of exceptions instead of the
        // ids themselves, so tasks that have not been loaded are covered too.
        p->selectAllBox()->toggle();
        QTRY_VERIFY(p->checkAll());
        QVERIFY(Ui::findByText(QStringLiteral("取消全选"), p));
        p->card(2)->checkbox()->toggle();
        // The cards are filled again after a tick: the strip is reachable once that has settled.
        QVERIFY(QTest::qWaitFor([&] { return Ui::click(p->card(4)->tickStrip()); }));
        // Exceptions are kept in the order in which they were unticked. Both ways of unticking,
        // the checkbox and the strip beside it, end up in the same list.
        QCOMPARE(p->uncheckIds(), (QList<qint64>{2, 4}));
        QVERIFY(!p->isTicked(4));
        // One exception is enough for the link to offer selecting all again, although check_all
        // itself stays on.
        QVERIFY(Ui::findByText(QStringLiteral("全选"), p));
        QVERIFY(Ui::click(p->bottomLink("删除任务")));
        QTRY_VERIFY(currentAlert());
        QCOMPARE(currentAlert()->title(), QStringLiteral("删除任务"));
        QCOMPARE(currentAlert()->description(), QStringLiteral("此操作无法撤销，是否确认删除选中任务？"));
        QVERIFY(answerAlert(currentAlert(), AlertAnswer::Confirm));
        QVERIFY(m_service->waitForRequest("article.publish.delete"));
        // In this mode no check_ids are sent. The service gets the filter and the exceptions, and
        // uncheck_ids is repeated once for each of them.
        QCOMPARE(fieldsOf(m_service->last("article.publish.delete")),
                 (Fields{{"method", "article.publish.delete"}, {"check_all", "true"}, {"uncheck_ids", "2"},
                         {"uncheck_ids", "4"}, {"gid", "0"}, {"keywords", ""}, {"status", "-1"}, {"status", "0"},
                         {"draft", "false"}}));
        // Everything but the exceptions leaves the page: five rows minus 1, 3 and 5 gives two, and
        // the total follows.
        QTRY_COMPARE(rowIds(p), (QList<qint64>{2, 4}));
        QCOMPARE(p->total(), qint64(2));
        QVERIFY(Ui::waitForOverlayGone());
    }

    void putBackTicked()
    {
        // The argument limits the page to one batch: its title replaces the usual one, and its gid
        // goes into the search and later into the batch request.
        QPointer<PublishTaskPage> p = openWith(tasks(1, 3), Map{{"gid", qint64(7)}, {"title", "批次七"}});
        QVERIFY(p);
        QCOMPARE(p->frame()->title(), QStringLiteral("批次七"));
        QCOMPARE(m_service->last("article.publish.search").field("gid"), QStringLiteral("7"));
        // Ticked in reverse on purpose. The request below carries the ids as 3, 1, in the order of
        // ticking and not in that of the list.
        p->card(3)->checkbox()->toggle();
        p->card(1)->checkbox()->toggle();
        QVERIFY(Ui::click(p->bottomLink("放回草稿")));
        QTRY_VERIFY(currentAlert());
        QCOMPARE(currentAlert()->title(), QStringLiteral("放回草稿"));
        QCOMPARE(currentAlert()->description(), QStringLiteral("删除发布任务并将文章放回草稿"));
        QVERIFY(answerAlert(currentAlert(), AlertAnswer::Confirm));
        QVERIFY(m_service->waitForRequest("article.publish.delete"));
        const RecordedRequest sent = m_service->last("article.publish.delete");
        QCOMPARE(sent.fields("check_ids"), (QStringList{"3", "1"}));
        QCOMPARE(sent.field("gid"), QStringLiteral("7"));
        QCOMPARE(sent.field("draft"), QStringLiteral("true"));
        QTRY_COMPARE(rowIds(p), (QList<qint64>{2}));
        // The selection stays as it was.
        QCOMPARE(p->checkIds(), (QList<qint64>{3, 1}));
    }

    void publishedTab()
    {
        // The published ids differ from the waiting ones, so the rows alone tell which list the
        // page shows.
        m_store->published = tasks(11, 12, 1);
        QPointer<PublishTaskPage> p = openWith(tasks(1, 2));
        QVERIFY(p);
        QVERIFY(Ui::click(p->tabButton(1)));
        QTRY_COMPARE(rowIds(p), (QList<qint64>{11, 12}));
        QVERIFY(Ui::waitForOverlayGone());
        // The published tab sends a single status, unlike the pair of the waiting tab.
        QCOMPARE(m_service->last("article.publish.search").fields("status"), QStringList{"1"});
        // The links at the bottom follow the tab: published entries cannot be retried, and
        // deleting them is called deleting the log.
        QVERIFY(!p->bottomLink("全部重试"));
        QVERIFY(p->bottomLink("删除日志"));
        QVERIFY(!p->bottomLink("删除任务"));
        QTRY_COMPARE(p->cards().size(), 2);
        QCOMPARE(p->card(11)->statusText()->text(), QStringLiteral("发布完成"));
        QCOMPARE(p->card(11)->statusIcon()->code(), uint(0xE1F6));
        p->selectAllBox()->toggle();
        QVERIFY(Ui::click(p->bottomLink("删除日志")));
        QTRY_VERIFY(currentAlert());
        QCOMPARE(currentAlert()->title(), QStringLiteral("删除日志"));
        QCOMPARE(currentAlert()->description(), QStringLiteral("此操作无法撤销，是否确认删除选中日志？"));
        QVERIFY(answerAlert(currentAlert(), AlertAnswer::Cancel));
        // Waits for the dialog to close before counting, so a request sent on closing would be
        // seen.
        QTRY_VERIFY(!currentAlert());
        QCOMPARE(m_service->count("article.publish.delete"), 0);

        // A failed tab load keeps its toast.
        m_service->replyOnce("article.publish.search", failure("查询失败"));
        QVERIFY(Ui::click(p->tabButton(0)));
        QVERIFY(Ui::waitForOverlay(Kind::Error, QStringLiteral("查询失败")));
        // Gives the end of the load a chance to hide the overlay. The toast must still be there
        // afterwards, as it is the only sign of the failure.
        QTest::qWait(50);
        QCOMPARE(Ui::overlay().kind, Kind::Error);
    }

    void retryAllReloadsAndForgetsMessages()
    {
        m_service->reply("article.publish.log", logReply(Map{{taskMessageKey(task(1)), "error x"}}));
        QPointer<PublishTaskPage> p = openWith(tasks(1, 2));
        QVERIFY(p);
        // The poll timer is stopped and the log reply stays the same, so this message can vanish
        // later only because the page drops it.
        QCOMPARE(p->messages().size(), 1);
        m_service->clearRequests();
        QVERIFY(Ui::click(p->bottomLink("全部重试")));
        QVERIFY(m_service->waitForRequest("article.publish.search"));
        // The retry has to come before the search; a list fetched first would still show the old
        // failures.
        QCOMPARE(m_service->methods().first(), QStringLiteral("article.publish.retry"));
        // An id of 0 asks for every failed task to be retried, where a card's own button sends
        // that task's id.
        QCOMPARE(m_service->last("article.publish.retry").field("publish_id"), QStringLiteral("0"));
        QVERIFY(Ui::waitForOverlayGone());
        QVERIFY(p->messages().isEmpty());
        // The reloaded task shows what the service says now, not the old message.
        QTRY_VERIFY(p->card(1));
        // The service now gives an empty message and a send time in the future, so the line has no
        // text. The log would still answer with the old error, which shows that it is not asked
        // again here.
        QCOMPARE(p->card(1)->statusLine().text, QString());
        QVERIFY(p->card(1)->tagsLabel()->isVisible());

        // The reload fails: its toast stays.
        m_service->replyOnce("article.publish.search", failure("重载失败"));
        // The retry itself succeeds and only the search after it is refused, so the toast belongs
        // to the reload.
        QVERIFY(Ui::click(p->bottomLink("全部重试")));
        QVERIFY(Ui::waitForOverlay(Kind::Error, QStringLiteral("重载失败")));
        QTest::qWait(50);
        QCOMPARE(Ui::overlay().kind, Kind::Error);
    }

    void laterPagesUseTheLastSearchText()
    {
        QPointer<PublishTaskPage> p = openWith(tasks(1, 45));
        QVERIFY(p);
        QVERIFY(Ui::typeText(p->searchBox()->field(), QStringLiteral("域名 甲")));
        QVERIFY(Ui::click(p->searchBox()->searchButton()));
        // The searched text is cut at the space and sent as one keywords field for each word.
        QTRY_COMPARE(m_service->last("article.publish.search").fields("keywords"), (QStringList{"域名", "甲"}));
        QVERIFY(Ui::waitForOverlayGone());
        // Typed without pressing search. The requests that follow must go by the last search, or
        // page 2 would belong to another result than page 1.
        QVERIFY(Ui::typeText(p->searchBox()->field(), QStringLiteral("typed later")));
        // Scroll to the end: the extra cell asks for page 2 with the searched text.
        m_service->clearRequests();
        p->scrollArea()->verticalScrollBar()->setValue(p->scrollArea()->verticalScrollBar()->maximum());
        QVERIFY(m_service->waitForRequest("article.publish.search"));
        const RecordedRequest more = m_service->last("article.publish.search");
        QCOMPARE(more.field("page"), QStringLiteral("2"));
        QCOMPARE(more.fields("keywords"), (QStringList{"域名", "甲"}));
        // Two full pages of 20 out of 45, so more remain unloaded when everything is selected
        // below.
        QTRY_COMPARE(p->rows().size(), qsizetype(40));
        QCOMPARE(p->keyword(), QStringLiteral("域名 甲"));
        // Selecting all leaves it to the service to pick the tasks by filter. If the delete
        // request took the text now in the box, it would remove other tasks than the ones listed.
        p->setSelectAll(true);
        QVERIFY(Ui::click(p->bottomLink("删除任务")));
        QTRY_VERIFY(currentAlert());
        QVERIFY(answerAlert(currentAlert(), AlertAnswer::Confirm));
        QVERIFY(m_service->waitForRequest("article.publish.delete"));
        QCOMPARE(m_service->last("article.publish.delete").fields("keywords"), (QStringList{"域名", "甲"}));
    }

    void freshLoadDuringALazyOne()
    {
        m_store->published = tasks(101, 102, 1);
        QPointer<PublishTaskPage> p = openWith(tasks(1, 45));
        QVERIFY(p);
        // Page 2 is under way when the tab changes.
        m_service->hold("article.publish.search");
        p->scrollArea()->verticalScrollBar()->setValue(p->scrollArea()->verticalScrollBar()->maximum());
        // The scroll has asked for page 2 and its answer is held back, so the tab change below
        // meets a load that is still running.
        QTRY_COMPARE(m_service->heldCount("article.publish.search"), 1);
        QVERIFY(p->isLoading());
        p->showTab(1);
        QTest::qWait(50);
        QCOMPARE(m_service->count("article.publish.search"), 2); // the fresh load waits
        // Lets page 2 of the old tab arrive. Only then does the waiting load go out, as the third
        // search.
        m_service->release("article.publish.search");
        QVERIFY(m_service->waitForRequest("article.publish.search", 3));
        QCOMPARE(m_service->last("article.publish.search").fields("status"), QStringList{"1"});
        // The late rows of the waiting tab must not be mixed into the published list, and the
        // total has to be the new tab's 2, not 45.
        QTRY_COMPARE(rowIds(p), (QList<qint64>{101, 102}));
        QVERIFY(Ui::waitForOverlayGone());
        QCOMPARE(p->total(), qint64(2));
    }

    void shownRecordsAreNotAddedAgain()
    {
        QPointer<PublishTaskPage> p = openWith(tasks(1, 20));
        QVERIFY(p);
        // The list moved: page 2 repeats two of page 1.
        QList<Map> second = tasks(19, 30);
        // Answers the next search in place of the store, whichever page it asks for. It brings the
        // ids 19 to 30, of which 19 and 20 are already shown: 20 + 12 - 2 = 30 rows.
        m_service->replyOnce("article.publish.search", listReply(second, 30));
        m_service->clearRequests();
        p->loadPublishTasks();
        QVERIFY(m_service->waitForRequest("article.publish.search"));
        QTRY_COMPARE(p->rows().size(), qsizetype(30));
        const QList<qint64> ids = rowIds(p);
        // A set drops repeats, so its size equals the number of rows only if no id occurs twice.
        QCOMPARE(QSet<qint64>(ids.cbegin(), ids.cend()).size(), 30);
    }

    void cardOpensEditorAndTitleOpensBatch()
    {
        // Id 305 gives a batch other than 0: gid 3 with the title 任务_3, both checked after the
        // click.
        QPointer<PublishTaskPage> p = openWith(QList<Map>{task(305)});
        QVERIFY(p);
        QVERIFY(Ui::click(p->card(305)->batchLink()));
        QTRY_VERIFY(page() != p);
        auto *batch = page();
        QVERIFY(batch);
        QCOMPARE(batch->routeArgument()->integer("gid"), qint64(3));
        QCOMPARE(batch->frame()->title(), QStringLiteral("任务_3"));
        // The second search of this test; the first came from the page underneath.
        QVERIFY(m_service->waitForRequest("article.publish.search", 2));
        QCOMPARE(m_service->last("article.publish.search").field("gid"), QStringLiteral("3"));
        QVERIFY(Ui::waitForOverlayGone());
        batch->close();
        QTRY_COMPARE(m_app->topPage(), static_cast<Page *>(p.data()));

        // The first page is on top again and still usable. A click on the card's domain text opens
        // the article, whose id is 305 + 1000.
        QVERIFY(Ui::click(p->card(305)->domainLabel()));
        QTRY_COMPARE(m_app->topPage()->objectName(), QStringLiteral("/article/edit"));
        QCOMPARE(m_app->topPage()->routeArgument()->integer("article_id"), qint64(1305));
    }
};

QTEST_MAIN(TestPublishTaskPage)
#include "tst_publish_task_page.moc"
