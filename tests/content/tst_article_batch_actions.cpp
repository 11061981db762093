// The bottom-bar actions of the article list against the scripted service:
// what each sends (method, fields and their order, the selection and the
// search words), the dialogs they ask through, what they do to the rows, the
// poll list and the selection afterwards, their refusals and failures, and
// the two actions without an overlay that ignore a second start.

#include "support/ScriptedService.h"
#include "support/UiHelpers.h"

#include "controls/list/ListPageBody.h"
#include "content/articles/ArticleBatchActions.h"
#include "content/articles/ArticleListPage.h"
#include "content/articles/ArticleRowTile.h"
#include "content/articles/dialogs/ArticleDialogs.h"
#include "controls/Dialogs.h"
#include "controls/ElidedLabel.h"
#include "controls/FormControls.h"
#include "service/AppSettings.h"
#include "service/Json.h"
#include "service/Preferences.h"
#include "service/ServiceConfig.h"
#include "service/Session.h"
#include "sites/LazyTileGrid.h"
#include "writing/insertion/CodeInsertDialog.h"
#include "writing/insertion/ImageInsertDialog.h"
#include "writing/instructions/GptInstructionDialog.h"
#include "writing/publish/PublishSetupDialog.h"
#include "writing/publish/PublishSiteList.h"

#include <QCheckBox>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include <QtTest>

using Kind = OverlayState::Kind;
using Ids = QList<qint64>;

namespace {

// The labels double as keys: press() finds the button by them, methodOf() maps them to a method
// and answer() picks the dialog by them. "停止任务" is left out because the tests that loop over this
// list run on tab 0, while the stop action is tested on the task list, tab 2.
const QStringList ArticleActions{"删除", "发布到网站", "导出", "分类", "人性化", "改写", "配图", "代码"};

// A null title, the default, yields a generated one such as "文章7" for id 7. A title that is blank
// but not null is kept, which rowsLeavingByTab() needs for its row without a real title. Status 1
// and the empty "msg" are the baseline that the tests compare untouched rows against.
Map article(qint64 id, const QString &title = {})
{
    return Map{{"id", id},
               {"title", title.isNull() ? QStringLiteral("文章%1").arg(id) : title},
               {"description", QStringLiteral("描述%1").arg(id)},
               {"status", 1},
               {"msg", ""}};
}

// Both ends are included, so articles(1, 3) gives three rows. A range that ends before it starts
// gives an empty list: refusals() gets its empty task list from articles(1, 0).
QList<Map> articles(qint64 from, qint64 to)
{
    QList<Map> out;
    for (qint64 id = from; id <= to; ++id)
        out.append(article(id));
    return out;
}

// Builds a successful reply (code 0) with the list under the given key. Without a total the field
// is left out altogether rather than sent as 0.
QString listReply(const QString &key, const QList<Map> &list, std::optional<qint64> total = std::nullopt)
{
    QVariantList items;
    for (const Map &a : list)
        items.append(QVariant::fromValue(a));
    Map reply{{"code", 0}, {"msg", ""}, {key, items}};
    if (total)
        reply.insert("total", *total);
    return Json::stringify(reply);
}

// The counterpart of listReply(): code 1 marks the refusal, and the message is the text that
// failures() and stopTasks() then expect in the toast.
QString failure(const QString &message)
{
    return Json::stringify(Map{{"code", 1}, {"msg", message}});
}

// Keeps the order of the rows, so a comparison with the result checks their order as well as which
// rows are there.
Ids idsOf(const QList<Map> &rows)
{
    Ids ids;
    for (const Map &row : rows)
        ids.append(row.integer("id"));
    return ids;
}

// Returns a copy of the row as it is now, so call it again after an action to see the change. An
// id that is not on the page gives an empty Map.
Map rowOf(const ArticleListPage *page, qint64 id)
{
    for (const Map &row : page->rows()) {
        if (row.integer("id") == id)
            return row;
    }
    return {};
}

// The text fields of a request without the session's token; the JSON text of
// "publish" and "arg" stands as "{json}" when it is an object.
QStringList sentLines(const RecordedRequest &request)
{
    // Lines keep the order of the request, and a repeated field gives one line per value: two
    // search words become "keywords=绿茶" and "keywords=红茶".
    QStringList lines;
    for (const auto &[name, value] : request.textFields()) {
        if (name == QStringLiteral("access_token"))
            continue;
        // Only text that parses as an object is replaced. The empty "arg" of "人性化" therefore stays
        // visible as "arg=", and broken JSON would appear in full and fail the comparison.
        const bool json = (name == QStringLiteral("publish") || name == QStringLiteral("arg")) && Json::parseObject(value);
        lines.append(name + QLatin1Char('=') + (json ? QStringLiteral("{json}") : value));
    }
    return lines;
}

// The method an action sends.
QString methodOf(const QString &label)
{
    // Three labels share "article.task.add", so counting, holding or scripting that method does
    // not tell them apart; the "name" field of the request does. "导出" maps to the txt export,
    // which is what its dialog submits when nothing in it is changed. An unknown label gives an
    // empty string.
    static const QHash<QString, QString> methods{{"删除", "article.delete"},
                                                 {"发布到网站", "article.publish.add"},
                                                 {"导出", "article.export.txt"},
                                                 {"分类", "article.cate.set"},
                                                 {"人性化", "article.task.add"},
                                                 {"改写", "article.task.add"},
                                                 {"配图", "article.task.add"},
                                                 {"代码", "article.code.insert.all"},
                                                 {"停止任务", "article.task.stop"}};
    return methods.value(label);
}

// Returns the first open dialog of type T in the navigator's order, or nullptr when there is none.
// It does not wait; waitForDialog() polls it.
template<typename T>
T *openDialog(Navigator *navigator)
{
    for (Page *d : navigator->dialogs()) {
        if (auto *found = qobject_cast<T *>(d))
            return found;
    }
    return nullptr;
}

} // namespace

// A typical test opens a list with openList(), selects rows with tick() or selectAll(), lets run()
// press the action and answer its dialog, then compares the recorded request and the page. Where
// the state during a request matters, the method is held before the click and released after the
// checks. Qt Test uses one object for all tests and data rows, so init() and cleanup() have to
// renew what they share.
class TestArticleBatchActions final : public QObject
{
    Q_OBJECT

private:
    // Declared before m_app, so it is also destroyed after it: the application never outlives the
    // service it talks to. cleanup() keeps the same order by hand.
    std::unique_ptr<ScriptedService> m_service;
    std::unique_ptr<Ui::TestApp> m_app;
    // What "article.search" serves: page 1 of the list (later pages are empty),
    // and for "ids" those rows in their fetched form (m_fetched) when given.
    QList<Map> m_rows;
    // The total the service claims, which may exceed the rows it serves:
    // deleteSelectAllKeepsUnticked() serves 5 rows of 40. openList() sets it before the route is
    // opened.
    qint64 m_total = 0;
    // Keyed by article id. A row without an entry comes back from an "ids" search as it stands in
    // m_rows.
    QHash<qint64, Map> m_fetched;
    // Fails only searches that carry "ids"; loading a page of the list still succeeds.
    bool m_fetchFails = false;

    // Answers both uses of "article.search". A request with "ids" is a fetch of particular rows,
    // and one without is a page of the list.
    ScriptedReply searchReply(const RecordedRequest &request) const
    {
        const QStringList ids = request.fields("ids");
        if (!ids.isEmpty()) {
            if (m_fetchFails)
                return ScriptedReply::json(failure("查询失败"));
            QList<Map> found;
            // Walking m_rows instead of the requested ids returns the rows in list order and drops
            // ids the list does not hold.
            for (const Map &row : m_rows) {
                const qint64 id = row.integer("id");
                if (ids.contains(QString::number(id)))
                    found.append(m_fetched.value(id, row));
            }
            // The total here is the number of rows found, not m_total. codeRefresh() relies on the
            // difference: it fetches 100 rows and checks that the page still shows 500.
            return ScriptedReply::json(listReply("article_list", found, found.size()));
        }
        // A request without "page" counts as page 1. Later pages are empty but repeat the same
        // total, so loading further adds no duplicate rows when the total is larger than the list.
        const bool first = request.field("page", "1") == QStringLiteral("1");
        return ScriptedReply::json(listReply("article_list", first ? m_rows : QList<Map>{}, m_total));
    }

    // Looks at the top page on each call, so after a list has been replaced it returns the new
    // one. It is null when the top page is not an article list.
    ArticleListPage *page() const { return qobject_cast<ArticleListPage *>(m_app->topPage()); }

    // Opens "/article" over the rows (tab 2: the task list) and waits for its
    // first load; the poll is slowed down so that it stays out of the way.
    QPointer<ArticleListPage> openList(const QList<Map> &rows, int tab = 0, Map argument = Map{},
                                       std::optional<qint64> total = std::nullopt)
    {
        // For the task list the rows belong to "article.task.search" alone, so the article list
        // that opens first stays empty.
        m_rows = tab == 2 ? QList<Map>{} : rows;
        m_total = total.value_or(rows.size());
        // The lambda reads the members when a request arrives, not now. A test can therefore
        // change m_fetched or m_fetchFails after openList() and still affect the next fetch. The
        // task list below gets a fixed reply built here.
        m_service->replyWith("article.search", [this](const RecordedRequest &r) { return searchReply(r); });
        m_service->reply("article.task.search", listReply("article_list", rows, total.value_or(rows.size())));
        // The route opens tab 1 directly through "status". Tab 2 is reached by showTab() further
        // down. In requests the tab is numbered one higher: tab 0 sends status=1 and tab 1 sends
        // status=2.
        if (tab == 1)
            argument.insert("status", 1);
        m_app->open(QStringLiteral("/article"), argument);
        // A guarded pointer, because the waits below and in the tests run the event loop, in which
        // the page may be deleted; "代码" on a long list replaces it.
        QPointer<ArticleListPage> p = page();
        if (!p)
            return nullptr;
        // 3600 * 1000 is 3,600,000 ms, one hour. A started timer stays active without firing
        // during a test, so stopTasks() can read its state.
        p->setPollInterval(3600 * 1000);
        if (!m_service->waitForRequest("article.search") || !Ui::waitForOverlayGone())
            return nullptr;
        // The page is tested again on every pass because it could go away while events are
        // processed.
        if (!QTest::qWaitFor([&] { return p && p->pollTimer() && !p->isLoading(); }))
            return nullptr;
        // The switch comes after the first load has ended, so that load cannot mix with the task
        // list. The row count is part of the wait because a finished request does not yet mean
        // that the page has taken its rows over.
        if (tab == 2) {
            p->showTab(2);
            if (!m_service->waitForRequest("article.task.search") || !Ui::waitForOverlayGone()
                || !QTest::qWaitFor([&] { return p && p->tab() == 2 && p->rows().size() == rows.size(); }))
                return nullptr;
        }
        // Forgets the loads made so far, so that later counts concern the action only. Without
        // this the wait for "article.search" in codeRefresh() would be met by the opening load.
        m_service->clearRequests();
        return p;
    }

    // Searches for the text as the operator does (a page-1 load).
    bool search(ArticleListPage *p, const QString &text)
    {
        // Counted before the click, so that an earlier search cannot satisfy the wait for this
        // one.
        const int before = m_service->count("article.search");
        return Ui::typeText(p->searchBox()->field(), text) && Ui::click(p->searchBox()->searchButton())
               && m_service->waitForRequest("article.search", before + 1) && Ui::waitForOverlayGone()
               && QTest::qWaitFor([p] { return !p->isLoading(); });
    }

    // Clicks the box of a row once its tile is built and laid out.
    static bool clickRowBox(ArticleListPage *p, qint64 id)
    {
        // The grid builds its tiles lazily, so tile(id) can be null at first and is tested before
        // its checkbox is used. A click toggles the box: it ticks a row normally and unticks it
        // under select-all.
        return QTest::qWaitFor([&] {
                   return !p->grid()->isBuilding() && p->tile(id) && Ui::isReachable(p->tile(id)->checkbox()->box());
               })
               && Ui::click(p->tile(id)->checkbox()->box());
    }

    // Expects an empty selection to start from, since it waits until checkIds() equals exactly
    // these ids. The comparison is ordered: after tick(p, {4, 2}) the page must hold the ids in
    // click order.
    static bool tick(ArticleListPage *p, const Ids &ids)
    {
        for (const qint64 id : ids) {
            if (!clickRowBox(p, id))
                return false;
        }
        return QTest::qWaitFor([&] { return p->checkIds() == ids; });
    }

    // Select-all goes first, because only then does a click on a row record it as an exception in
    // uncheckIds(). The exceptions must come out in the order given.
    static bool selectAll(ArticleListPage *p, const Ids &unticked = {})
    {
        if (!Ui::click(p->selectAllBox()->box()) || !QTest::qWaitFor([p] { return p->checkAll(); }))
            return false;
        for (const qint64 id : unticked) {
            if (!clickRowBox(p, id))
                return false;
        }
        return QTest::qWaitFor([&] { return p->uncheckIds() == unticked; });
    }

    // Gives false when the bar has no such action, so the calling QVERIFY fails instead of a null
    // button being clicked. It does not wait for what the click starts.
    static bool press(ArticleListPage *p, const QString &label)
    {
        return p->bottomAction(label) && Ui::click(p->bottomAction(label));
    }

    // The alert on top once its buttons can be pressed.
    static Alert *waitForAlert()
    {
        // The current alert is read anew on each pass, as it may appear or change while events
        // run. value(0) yields a null entry for an alert without buttons where at(0) would be out
        // of range.
        Alert *alert = nullptr;
        const bool shown = QTest::qWaitFor([&] {
            alert = currentAlert();
            return alert && Ui::isReachable(alert->buttons().value(0));
        });
        return shown ? alert : nullptr;
    }

    // Finding the dialog is not enough: it may still be loading what it offers, so the wait goes
    // on while a Loading overlay is up. Other kinds of overlay do not hold it back.
    template<typename T>
    T *waitForDialog()
    {
        T *dialog = nullptr;
        const bool shown = QTest::qWaitFor([&] {
            dialog = openDialog<T>(m_app->navigator());
            return dialog && Ui::overlay().kind != Kind::Loading;
        });
        return shown ? dialog : nullptr;
    }

    // What each dialog the actions open needs from the service.
    void scriptDialogs()
    {
        // Site 9 is the single card in the publishing dialog, so it is the id requestFields()
        // looks for inside the "publish" JSON.
        m_service->reply("web.search", listReply("web_list", {Map{{"id", 9}, {"title", "站点9"}, {"domain", QVariantList{"s9.example.com"}}, {"article_remain", 0}}}, 1));
        m_service->reply("web.group.search", listReply("group_list", {}));
        const Map account{{"id", 5}, {"name", "DeepSeek"}, {"type", "text"}, {"alias", "主力"}, {"status", 1},
                          {"api", QVariant::fromValue(Map{{"API_KEY", "sk-0"}, {"MODEL", "deepseek-chat"}})}};
        m_service->reply("api.account.search", listReply("account_list", {account}));
        m_service->reply("lan.search", listReply("lan_list", {Map{{"id", 1}, {"name", "中文"}}}));
        m_service->reply("article.cate.search", listReply("cate_list", {}));
        m_service->reply("image.album.search", listReply("album_list", {Map{{"id", 1}, {"name", "风景"}}}));
        // Group 4 is the one answer() waits for in the code dialog; the two ids have to change
        // together.
        m_service->reply("code.group.search", listReply("group_list", {Map{{"id", 4}, {"name", "页脚"}}}));
        // The stored choice names account 5, the same id as in the account reply above, so that
        // the instruction dialog opens with an account selected and can be submitted as it is.
        appPreferences().setText("text_select_gpt", R"({"id":5,"name":"DeepSeek","alias":"主力","status":1})");
    }

    // Answers what the action asks (its confirmation or its dialog) with its
    // confirm or submit button; true once pressed.
    bool answer(const QString &label)
    {
        // These three ask through a plain alert. The confirming button is the last one, after
        // "取消".
        if (label == QStringLiteral("删除") || label == QStringLiteral("人性化") || label == QStringLiteral("停止任务")) {
            Alert *alert = waitForAlert();
            return alert && Ui::click(alert->buttons().last());
        }
        // The only action with two steps: a site has to be picked and submitted, then an alert
        // confirmed. The cards come from "web.search", so the list is waited for before its first
        // card is clicked.
        if (label == QStringLiteral("发布到网站")) {
            auto *d = waitForDialog<PublishSetupDialog>();
            if (!d || !QTest::qWaitFor([d] { return !d->siteList()->cards().isEmpty(); })
                || !Ui::click(d->siteList()->cards().first()->titleLabel()) || !Ui::click(d->submitButton()))
                return false;
            Alert *confirm = waitForAlert();
            return confirm && Ui::click(confirm->buttons().last());
        }
        if (label == QStringLiteral("导出")) {
            auto *d = waitForDialog<ArticleExportDialog>();
            return d && Ui::click(d->submitButton());
        }
        if (label == QStringLiteral("分类")) {
            auto *d = waitForDialog<ArticleCategoryDialog>();
            return d && Ui::click(d->submitButton());
        }
        if (label == QStringLiteral("改写")) {
            auto *d = waitForDialog<GptInstructionDialog>();
            return d && Ui::click(d->submitButton());
        }
        // The dialog can be found before its button can be pressed, so the button gets a wait of
        // its own.
        if (label == QStringLiteral("配图")) {
            auto *d = waitForDialog<ImageInsertDialog>();
            return d && QTest::qWaitFor([d] { return Ui::isReachable(d->insertButton()); }) && Ui::click(d->insertButton());
        }
        // The tile of group 4 shows that the reply to "code.group.search" has arrived; inserting
        // before that would submit without the group.
        if (label == QStringLiteral("代码")) {
            auto *d = waitForDialog<CodeInsertDialog>();
            return d && QTest::qWaitFor([d] { return d->groupTile(4) != nullptr; }) && Ui::click(d->insertButton());
        }
        // A label without a branch fails at once, so run() does not go on to wait for a request
        // that nobody will send.
        return false;
    }

    // Presses the action, answers its dialog and waits for its request.
    bool run(ArticleListPage *p, const QString &label)
    {
        // Returns when the request has reached the service, not when the page has dealt with the
        // reply. Tests that hold the method can look at the state in between, and the others have
        // to wait for the effects.
        const QString method = methodOf(label);
        // Taken before the press, so a second run of the same action in one test waits for its own
        // request.
        const int before = m_service->count(method);
        return press(p, label) && answer(label) && m_service->waitForRequest(method, before + 1);
    }

    // Lists methods rather than labels, so the shared "article.task.add" is counted once. The
    // Excel export is included although no test here sends it: a refused action must not use that
    // either.
    static QStringList batchMethods() { return {"article.delete", "article.publish.add", "article.export.txt",
                                                "article.export.excel", "article.cate.set", "article.task.add",
                                                "article.code.insert.all", "article.task.stop"}; }

    int batchRequestCount() const
    {
        int n = 0;
        for (const QString &method : batchMethods())
            n += m_service->count(method);
        return n;
    }

private Q_SLOTS:
    void init()
    {
        // The service has to exist before its address can go into the settings, and the settings
        // have to be in place before the application is built and starts asking.
        m_service = std::make_unique<ScriptedService>();
        AppSettings::setServiceBaseUrl(m_service->baseUrl());
        resetSession();
        setServiceConfig(Map{{"ready", true}, {"open_article", true}});
        setCurrentAdmin(Map{{"id", qint64(1)}, {"username", "ops"}});
        // These survive from the previous test or data row because the test object does, so a
        // failing fetch or a changed row would otherwise leak into the next one.
        m_rows.clear();
        m_fetched.clear();
        m_fetchFails = false;
        m_app = std::make_unique<Ui::TestApp>();
        scriptDialogs();
    }

    void cleanup()
    {
        // Runs after each data row, also when a check failed and left a method held. The
        // application goes before the service it uses, and the deletions still queued are carried
        // out last, so nothing reaches into the next test.
        m_app.reset();
        m_service.reset();
        Ui::flushDeletes();
    }

    // Method and fields of each action in order: the selection first, the
    // route's filter, the search words of the last search ([""] for none,
    // but no words at all for the code insertion), then its own fields.
    void requestFields_data()
    {
        // The "lines" column holds the complete request in order, so a missing, extra or moved
        // field fails the row.
        QTest::addColumn<QString>("label");
        QTest::addColumn<int>("tab");
        QTest::addColumn<Map>("argument");
        QTest::addColumn<QString>("searched");
        QTest::addColumn<QStringList>("lines");

        // The route's filter: category 7 and keyword 3 must turn up in the requests of the actions
        // that send a filter.
        const Map routed{{"title", "分类：新闻"}, {"cate_id", 7}, {"keyword_id", 3}};
        const QStringList selection{"check_all=false", "check_ids=2"};
        // The shape shared by several actions on tab 0 without a route or a search: the filter ids
        // are 0 and "keywords" is present but empty.
        const QStringList plain = selection + QStringList{"status=1", "cate_id=0", "keyword_id=0", "keywords="};
        // The deletion puts "status" ahead of the selection, so its lines are written out instead
        // of built from the shared parts.
        QTest::newRow("删除") << "删除" << 0 << Map{} << QString()
                            << QStringList{"method=article.delete", "status=1", "check_all=false", "check_ids=2",
                                           "cate_id=0", "keyword_id=0", "keywords="};
        // Tab 1 is sent as status=2, and the search text is split at the space into two "keywords"
        // fields.
        QTest::newRow("删除 routed, searched") << "删除" << 1 << routed << "绿茶 红茶"
                                             << QStringList{"method=article.delete", "status=2", "check_all=false",
                                                            "check_ids=2", "cate_id=7", "keyword_id=3",
                                                            "keywords=绿茶", "keywords=红茶"};
        // Publishing sends an empty "cate_id" where the other actions send 0. The next row checks
        // that a category given as null counts as none as well.
        QTest::newRow("发布到网站 without a category") << "发布到网站" << 0 << Map{} << QString()
                                                 << QStringList{"method=article.publish.add"} + selection
                                                        + QStringList{"status=1", "cate_id=", "keyword_id=0",
                                                                      "keywords=", "publish={json}"};
        QTest::newRow("发布到网站 with a null category")
            << "发布到网站" << 0 << Map{{"cate_id", jsonNull()}} << QString()
            << QStringList{"method=article.publish.add"} + selection
                   + QStringList{"status=1", "cate_id=", "keyword_id=0", "keywords=", "publish={json}"};
        QTest::newRow("发布到网站 routed") << "发布到网站" << 0 << routed << QString()
                                       << QStringList{"method=article.publish.add"} + selection
                                              + QStringList{"status=1", "cate_id=7", "keyword_id=3", "keywords=",
                                                            "publish={json}"};
        // The last six lines are what the export dialog submits when nothing in it is changed:
        // four columns, HTML kept and the prefix on.
        QTest::newRow("导出") << "导出" << 1 << Map{} << "茶"
                            << QStringList{"method=article.export.txt"} + selection
                                   + QStringList{"status=2", "cate_id=0", "keyword_id=0", "keywords=茶", "field=title",
                                                 "field=keywords", "field=description", "field=content",
                                                 "clear_html=false", "prefix=true"};
        QTest::newRow("分类") << "分类" << 0 << Map{} << QString()
                            << QStringList{"method=article.cate.set"} + plain + QStringList{"reset=true"};
        QTest::newRow("人性化") << "人性化" << 0 << Map{} << QString()
                             << QStringList{"method=article.task.add"} + plain + QStringList{"name=人性化", "arg="};
        QTest::newRow("改写") << "改写" << 0 << Map{} << QString()
                            << QStringList{"method=article.task.add"} + plain + QStringList{"name=改写", "arg={json}"};
        QTest::newRow("配图") << "配图" << 0 << Map{} << QString()
                            << QStringList{"method=article.task.add"} + plain + QStringList{"name=配图", "arg={json}"};
        // Without a search this action leaves "keywords" out entirely, unlike the rows above that
        // send it empty.
        QTest::newRow("代码 without a search") << "代码" << 0 << Map{} << QString()
                                           << QStringList{"method=article.code.insert.all"} + selection
                                                  + QStringList{"status=1", "cate_id=0", "keyword_id=0", "every=100",
                                                                "max=1"};
        QTest::newRow("代码 searched") << "代码" << 0 << routed << "绿茶 红茶"
                                     << QStringList{"method=article.code.insert.all"} + selection
                                            + QStringList{"status=1", "cate_id=7", "keyword_id=3", "keywords=绿茶",
                                                          "keywords=红茶", "every=100", "max=1"};
        // Stopping sends the selection alone. The route carries a category and a keyword here to
        // show that neither gets into the request.
        QTest::newRow("停止任务") << "停止任务" << 2 << routed << QString()
                              << QStringList{"method=article.task.stop"} + selection;
    }
    void requestFields()
    {
        QFETCH(QString, label);
        QFETCH(int, tab);
        QFETCH(Map, argument);
        QFETCH(QString, searched);
        QFETCH(QStringList, lines);

        QPointer<ArticleListPage> p = openList(articles(1, 3), tab, argument);
        QVERIFY(p);
        // The search reloads page 1, so it comes before the row is ticked.
        if (!searched.isEmpty())
            QVERIFY(search(p, searched));
        // Typed but not searched for: the actions keep the words of the last search.
        QVERIFY(Ui::typeText(p->searchBox()->field(), QStringLiteral("未搜索")));
        QVERIFY(tick(p, {2}));
        QVERIFY(run(p, label));
        const RecordedRequest request = m_service->last(methodOf(label));
        QCOMPARE(sentLines(request), lines);
        QCOMPARE(m_service->requests(methodOf(label)).size(), 1);
        // sentLines() hides the JSON behind "{json}", so the chosen site is checked separately.
        if (label == QStringLiteral("发布到网站"))
            QCOMPARE(Json::parseObject(request.field("publish"))->map("web").list("check_ids"), QVariantList{qint64(9)});

        // Afterwards the selection is cleared, except after "分类".
        QVERIFY(m_service->waitForIdle());
        // Retried because the page may still be working on the reply when the service is already
        // idle.
        QTRY_COMPARE(p->isSelectionEmpty(), label != QStringLiteral("分类"));
        if (label == QStringLiteral("分类"))
            QCOMPARE(p->checkIds(), Ids{2});
    }

    // Nothing selected: every action but "停止任务" refuses first; "停止任务"
    // refuses an empty task list before it looks at the selection.
    void refusals_data()
    {
        QTest::addColumn<QString>("label");
        QTest::addColumn<int>("tab");
        QTest::addColumn<int>("rows");
        QTest::addColumn<bool>("all");
        QTest::addColumn<QString>("toast");
        for (const QString &label : ArticleActions)
            QTest::newRow(qPrintable(label)) << label << 0 << 3 << false << "请选择文章";
        QTest::newRow("停止任务 nothing ticked") << "停止任务" << 2 << 3 << false << "请选择文章";
        // Select-all counts as a selection even over no rows, so the refusal can only come from
        // the empty task list.
        QTest::newRow("停止任务 no tasks, select-all") << "停止任务" << 2 << 0 << true << "暂无任务 不需要停止";
    }
    void refusals()
    {
        QFETCH(QString, label);
        QFETCH(int, tab);
        QFETCH(int, rows);
        QFETCH(bool, all);
        QFETCH(QString, toast);
        QPointer<ArticleListPage> p = openList(articles(1, rows), tab);
        QVERIFY(p);
        if (all)
            QVERIFY(selectAll(p));
        QVERIFY(press(p, label));
        QVERIFY(Ui::waitForOverlay(Kind::Info, toast));
        // A refusal comes before any question is asked: no alert, no dialog and no request under
        // any batch method.
        QVERIFY(!currentAlert());
        QVERIFY(m_app->navigator()->dialogs().isEmpty());
        QCOMPARE(batchRequestCount(), 0);
    }

    // Select-all with two rows unticked: the deletion sends the unticked ids
    // and leaves exactly those two rows, drawn unticked, with nothing selected.
    void deleteSelectAllKeepsUnticked()
    {
        // Five rows are loaded out of a claimed 40, so the test can tell the loaded rows from the
        // total.
        QPointer<ArticleListPage> p = openList(articles(1, 5), 0, Map{}, 40);
        QVERIFY(p);
        QVERIFY(selectAll(p, {2, 4}));
        QVERIFY(press(p, "删除"));
        Alert *alert = waitForAlert();
        QVERIFY(alert);
        QCOMPARE(alert->title(), QStringLiteral("删除文章"));
        QCOMPARE(alert->description(), QStringLiteral("此操作无法撤销，是否确认删除选中文章？"));
        QCOMPARE(alert->buttonLabels(), (QStringList{"取消", "确定"}));
        Ui::saveShot(m_app->window(), QStringLiteral("article-batch-delete"));
        // Held before the click, as the loading overlay could otherwise be gone before it is
        // looked at.
        m_service->hold("article.delete");
        QVERIFY(Ui::click(alert->buttons().last()));
        QVERIFY(m_service->waitForRequest("article.delete"));
        QVERIFY(Ui::waitForOverlay(Kind::Loading));
        QCOMPARE(Ui::overlay().text, QString());
        QVERIFY(!currentAlert());
        const RecordedRequest request = m_service->last("article.delete");
        QCOMPARE(request.field("check_all"), QStringLiteral("true"));
        // Under select-all the ticked ids are not sent; the service gets the exceptions instead,
        // one "uncheck_ids" field for each.
        QVERIFY(!request.hasField("check_ids"));
        QCOMPARE(request.fields("uncheck_ids"), (QStringList{"2", "4"}));
        m_service->release("article.delete");

        QVERIFY(Ui::waitForOverlayGone());
        QCOMPARE(idsOf(p->rows()), (Ids{2, 4}));
        // Three loaded rows left the page, so 40 - 3 = 37. The rows never loaded still count,
        // although select-all covered them.
        QCOMPARE(p->total(), qint64(37));
        QVERIFY(p->isSelectionEmpty());
        QVERIFY(!p->isTicked(2) && !p->isTicked(4));
        // The page's own record of the ticks was checked above; this looks at what the tiles show,
        // which can lag behind while the grid is rebuilt.
        QTRY_VERIFY(p->tile(2) && !p->tile(2)->checkbox()->isChecked());
        QVERIFY(p->tile(4) && !p->tile(4)->checkbox()->isChecked());
        QVERIFY(!p->selectAllBox()->isChecked());
    }

    // Which rows leave after a successful export or publication, by tab: on
    // "草稿" the selected ones (an export keeps a ticked row without a title),
    // on "已发布" none. The toast each leaves.
    void rowsLeavingByTab_data()
    {
        QTest::addColumn<QString>("label");
        QTest::addColumn<int>("tab");
        QTest::addColumn<Ids>("left");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("toast");
        const QString exported = QStringLiteral("导出完成，文件保存在 D:/导出/文章.txt");
        // Rows 1, 2 and 3 are ticked and row 2 has a blank title. The export takes 1 and 3 away,
        // so 2 stays beside the unticked 4. Publishing, two rows below, also removes 2 and leaves
        // 4 alone.
        QTest::newRow("导出 草稿") << "导出" << 0 << Ids{2, 4} << int(Kind::Info) << exported;
        QTest::newRow("导出 已发布") << "导出" << 1 << Ids{1, 2, 3, 4} << int(Kind::Info) << exported;
        QTest::newRow("发布到网站 草稿") << "发布到网站" << 0 << Ids{4} << int(Kind::Success) << "成功添加发布任务";
        QTest::newRow("发布到网站 已发布") << "发布到网站" << 1 << Ids{1, 2, 3, 4} << int(Kind::Success)
                                      << "成功添加发布任务";
    }
    void rowsLeavingByTab()
    {
        QFETCH(QString, label);
        QFETCH(int, tab);
        QFETCH(Ids, left);
        QFETCH(int, kind);
        QFETCH(QString, toast);
        m_service->reply("article.export.txt",
                         Json::stringify(Map{{"code", 0}, {"msg", ""}, {"export_path", "D:/导出/文章.txt"}}));
        QList<Map> rows = articles(1, 4);
        // Only spaces and a tab: not empty as a string, yet it has to count as no title.
        rows[1] = article(2, QStringLiteral(" \t "));
        QPointer<ArticleListPage> p = openList(rows, tab, Map{}, 30);
        QVERIFY(p);
        QVERIFY(tick(p, {1, 2, 3}));
        m_service->hold(methodOf(label));
        QVERIFY(run(p, label));
        QVERIFY(Ui::waitForOverlay(Kind::Loading, label == QStringLiteral("导出") ? "导出并保存txt" : "正在加入发布任务"));
        m_service->release(methodOf(label));

        QVERIFY(Ui::waitForOverlay(Kind(kind), toast));
        QTRY_VERIFY(p->isSelectionEmpty());
        QCOMPARE(idsOf(p->rows()), left);
        // The total falls by the rows that left: 30 - (4 - 2) = 28 for the draft export, 30 - (4 -
        // 1) = 27 for the draft publication, and 30 where all four stay.
        QCOMPARE(p->total(), qint64(30 - (4 - left.size())));
    }

    // "人性化", "改写" and "配图" mark exactly the ticked rows as queued and
    // put them on the poll list; the others stay as they were.
    void tasksMarkTickedRows_data()
    {
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("message");
        QTest::addColumn<bool>("overlay");
        QTest::newRow("配图") << "配图" << "准备配图" << true;
        QTest::newRow("改写") << "改写" << "准备改写" << true;
        QTest::newRow("人性化") << "人性化" << "准备人性化" << false;
    }
    void tasksMarkTickedRows()
    {
        QFETCH(QString, label);
        QFETCH(QString, message);
        QFETCH(bool, overlay);
        QPointer<ArticleListPage> p = openList(articles(1, 4));
        QVERIFY(p);
        // Ticked in reverse on purpose: the poll list is expected as {2, 4} at the end, in row
        // order and not in click order.
        QVERIFY(tick(p, {4, 2}));
        // The alert's texts have to be read before it is answered, so the action is pressed here.
        // That is why the wait below uses answer() for this label, as run() would press it a
        // second time.
        if (label == QStringLiteral("人性化")) {
            QVERIFY(press(p, label));
            Alert *alert = waitForAlert();
            QVERIFY(alert);
            QCOMPARE(alert->title(), QStringLiteral("文章人性化"));
            QCOMPARE(alert->description(), QStringLiteral("人性化所选文章防止AI检测，提升收录。"));
        }
        m_service->hold("article.task.add");
        QVERIFY(label == QStringLiteral("人性化") ? answer(label) && m_service->waitForRequest("article.task.add")
                                                 : run(p, label));
        // Read while the reply is held: "配图" and "改写" cover the page, while "人性化" leaves it
        // usable.
        QCOMPARE(Ui::overlay().kind, overlay ? Kind::Loading : Kind::None);
        m_service->release("article.task.add");

        QTRY_VERIFY(p->isSelectionEmpty());
        QVERIFY(Ui::waitForOverlayGone());
        for (const qint64 id : Ids{1, 2, 3, 4}) {
            const Map row = rowOf(p, id);
            const bool queued = id == 2 || id == 4;
            // -1 is the status the page itself gives a row once its task is accepted; the service
            // has sent no new row for it.
            QCOMPARE(row.integer("status"), qint64(queued ? -1 : 1));
            QCOMPARE(row.text("msg"), queued ? message : QString());
        }
        QCOMPARE(p->pollList(), (Ids{2, 4}));
        // The row data was checked above. The badge shows that the tile was redrawn from it, which
        // may take another turn of the event loop.
        QTRY_COMPARE(p->tile(2)->badgeText()->text(), message);
    }

    // "代码" fetches the changed rows again when there are at most 100 of
    // them; with more it opens the list afresh on the same tab. A failed
    // fetch changes nothing.
    void codeRefresh_data()
    {
        QTest::addColumn<int>("loaded");
        QTest::addColumn<int>("tab");
        QTest::addColumn<bool>("fetchFails");
        // 100 and 101 loaded rows lie on the two sides of the limit. The claimed total is 500 in
        // all cases, so the number of loaded rows decides and not the total.
        QTest::newRow("100 rows") << 100 << 1 << false;
        QTest::newRow("100 rows, fetch fails") << 100 << 0 << true;
        QTest::newRow("101 rows") << 101 << 1 << false;
    }
    void codeRefresh()
    {
        QFETCH(int, loaded);
        QFETCH(int, tab);
        QFETCH(bool, fetchFails);
        const Map argument{{"title", "全部文章"}, {"keyword_id", 3}};
        QPointer<ArticleListPage> p = openList(articles(1, loaded), tab, argument, 500);
        QVERIFY(p);
        m_fetchFails = fetchFails;
        // Row 7 alone differs in its fetched form, so its title tells whether the fetched rows
        // were taken over.
        m_fetched.insert(7, article(7, "已插入代码"));
        QVERIFY(selectAll(p));
        QVERIFY(run(p, "代码"));
        QCOMPARE(m_service->last("article.code.insert.all").fields("check_all"), QStringList{"true"});
        QVERIFY(m_service->waitForRequest("article.search"));
        // The requests were cleared after opening, so this is the load that the action itself
        // caused.
        const RecordedRequest fetch = m_service->last("article.search");

        if (loaded > 100) {
            // A fresh list over the same map on the same tab, loading its page 1.
            QTRY_VERIFY(page() && page() != p.data());
            // Wait for a different page object, not just for any list. The old page may be deleted
            // by now; p then reads as null and the comparison still holds.
            ArticleListPage *fresh = page();
            QCOMPARE(fresh->argument().integer("status"), qint64(tab));
            QCOMPARE(fresh->argument().integer("keyword_id"), qint64(3));
            QCOMPARE(fresh->tab(), tab);
            QVERIFY(!fetch.hasField("ids"));
            // Tab 1 again travels as status=2, while the route argument above holds the tab number
            // itself.
            QCOMPARE(fetch.fields("status"), QStringList{"2"});
            QCOMPARE(fetch.field("page"), QStringLiteral("1"));
            QTRY_COMPARE(fresh->rows().size(), loaded);
            return;
        }
        QStringList ids;
        for (int id = 1; id <= 100; ++id)
            ids.append(QString::number(id));
        QCOMPARE(fetch.fields("ids"), ids);
        QCOMPARE(fetch.field("limit"), QStringLiteral("100"));
        QCOMPARE(fetch.field("page"), QStringLiteral("1"));
        // The list was opened with keyword 3, but the fetch by ids drops the route's filter and
        // the search words: the ids alone name the rows.
        QCOMPARE(fetch.field("keyword_id"), QStringLiteral("0"));
        QVERIFY(!fetch.hasField("keywords"));
        QVERIFY(m_service->waitForIdle());
        QCOMPARE(page(), p.data());
        QCOMPARE(m_service->count("article.search"), 1);
        if (fetchFails) {
            // Nothing shown, nothing changed, the selection kept.
            QVERIFY(QTest::qWaitFor([&] { return !p->isSelectionEmpty() && Ui::overlay().kind == Kind::None; }));
            QVERIFY(p->checkAll());
            QCOMPARE(rowOf(p, 7).text("title"), QStringLiteral("文章7"));
        } else {
            QTRY_VERIFY(p->isSelectionEmpty());
            QCOMPARE(rowOf(p, 7).text("title"), QStringLiteral("已插入代码"));
            QCOMPARE(p->rows().size(), 100);
        }
        // The reply to the fetch says 100, the number of rows found. The page must keep 500, as a
        // refresh of rows does not change the size of the list.
        QCOMPARE(p->total(), qint64(500));
    }

    // "停止任务": the poll stops before the request; success removes the
    // ticked tasks and starts a new poll, failure keeps rows and selection
    // and leaves the poll stopped.
    void stopTasks_data()
    {
        QTest::addColumn<bool>("fails");
        QTest::newRow("stopped") << false;
        QTest::newRow("refused") << true;
    }
    void stopTasks()
    {
        QFETCH(bool, fails);
        QPointer<ArticleListPage> p = openList(articles(1, 3), 2);
        QVERIFY(p);
        QVERIFY(tick(p, {1, 3}));
        // Started by hand so that the timer is active before the press; otherwise finding it
        // stopped later would prove nothing.
        p->startPoll();
        QVERIFY(press(p, "停止任务"));
        Alert *alert = waitForAlert();
        QVERIFY(alert);
        QCOMPARE(alert->title(), QStringLiteral("停止任务"));
        QCOMPARE(alert->description(), QStringLiteral("是否停止所选任务？"));
        QCOMPARE(alert->buttonLabels(), (QStringList{"取消", "停止任务"}));
        m_service->hold("article.task.stop");
        if (fails)
            m_service->reply("article.task.stop", failure("任务已结束"));
        QVERIFY(Ui::click(alert->buttons().last()));
        QVERIFY(m_service->waitForRequest("article.task.stop"));
        QVERIFY(Ui::waitForOverlay(Kind::Loading, "正在停止任务"));
        Ui::saveShot(m_app->window(), QStringLiteral("article-batch-stopping"));
        // Checked while the request is still held, which shows that the poll stops before the
        // service has answered.
        QVERIFY(!p->pollTimer()->isActive());
        m_service->release("article.task.stop");

        if (fails) {
            QVERIFY(Ui::waitForOverlay(Kind::Info, "任务已结束"));
            QCOMPARE(idsOf(p->rows()), (Ids{1, 2, 3}));
            QCOMPARE(p->checkIds(), (Ids{1, 3}));
            QVERIFY(!p->pollTimer()->isActive());
        } else {
            QVERIFY(Ui::waitForOverlayGone());
            QCOMPARE(idsOf(p->rows()), Ids{2});
            QVERIFY(p->isSelectionEmpty());
            // The active timer after success is a new poll, since the old one was found stopped
            // above.
            QVERIFY(p->pollTimer()->isActive());
        }
    }

    // A refused action shows "msg" in its kind of toast, which stays in
    // place of the overlay; rows and selection stay as they were.
    void failures_data()
    {
        QTest::addColumn<QString>("label");
        QTest::addColumn<int>("kind");
        for (const QString &label : ArticleActions) {
            // Deletion and publication report a refusal as an error, the other actions as
            // information.
            const bool error = label == QStringLiteral("删除") || label == QStringLiteral("发布到网站");
            QTest::newRow(qPrintable(label)) << label << int(error ? Kind::Error : Kind::Info);
        }
    }
    void failures()
    {
        QFETCH(QString, label);
        QFETCH(int, kind);
        QPointer<ArticleListPage> p = openList(articles(1, 3));
        QVERIFY(p);
        // The label is part of the message, so the toast found below must be the one for this
        // action.
        m_service->reply(methodOf(label), failure(QStringLiteral("服务拒绝了") + label));
        QVERIFY(tick(p, {1, 3}));
        QVERIFY(run(p, label));
        // The toast is the action's last step: nothing dismisses it afterwards.
        QVERIFY(Ui::waitForOverlay(Kind(kind), QStringLiteral("服务拒绝了") + label));
        QCOMPARE(idsOf(p->rows()), (Ids{1, 2, 3}));
        QCOMPARE(p->checkIds(), (Ids{1, 3}));
        // A refused task must not look queued: nothing to poll, and row 1 still at its baseline
        // status.
        QVERIFY(p->pollList().isEmpty());
        QCOMPARE(rowOf(p, 1).integer("status"), qint64(1));
        // Matters for "代码", which fetches rows after a success and must not do so after a refusal.
        QCOMPARE(m_service->count("article.search"), 0);
    }

    // "人性化" and "代码" run without an overlay: a second press while the
    // request runs starts nothing, and the end of the first leaves an overlay
    // that something else showed meanwhile alone.
    void secondStartIgnored_data()
    {
        QTest::addColumn<QString>("label");
        QTest::newRow("人性化") << "人性化";
        QTest::newRow("代码") << "代码";
    }
    void secondStartIgnored()
    {
        QFETCH(QString, label);
        const QString method = methodOf(label);
        QPointer<ArticleListPage> p = openList(articles(1, 3));
        QVERIFY(p);
        QVERIFY(tick(p, {2}));
        m_service->hold(method);
        QVERIFY(run(p, label));
        // The first request is held and no overlay covers the page, so the button can be pressed
        // again.
        QCOMPARE(Ui::overlay().kind, Kind::None);
        // The dialog of "代码" may take a moment to close; it has to be gone before the check that
        // the second press opens none.
        QTRY_VERIFY(m_app->navigator()->dialogs().isEmpty());

        // A start opens its alert or dialog (and its load) at once: the ignored one opens nothing.
        QVERIFY(press(p, label));
        QVERIFY(!currentAlert());
        QVERIFY(m_app->navigator()->dialogs().isEmpty());
        QCOMPARE(Ui::overlay().kind, Kind::None);
        QCOMPARE(m_service->heldCount(method), 1);

        // Stands in for a load started elsewhere. If the action dismissed the overlay blindly when
        // it ended, this one would vanish with it.
        showLoadingToast(QStringLiteral("别处的加载"));
        m_service->release(method);
        QVERIFY(m_service->waitForIdle());
        QTRY_VERIFY(p->isSelectionEmpty());
        QCOMPARE(Ui::overlay().kind, Kind::Loading);
        QCOMPARE(Ui::overlay().text, QStringLiteral("别处的加载"));
        QCOMPARE(m_service->count(method), 1);
        // The test must take its own overlay down again: waitForDialog() in the next run does not
        // return while a Loading overlay is up.
        dismissLoadingToast();
        QVERIFY(Ui::waitForOverlayGone());

        // Once it has ended the action starts again.
        QVERIFY(tick(p, {3}));
        QVERIFY(run(p, label));
        // The second request shows that the block against a second start is lifted when the first
        // one ends.
        QCOMPARE(m_service->count(method), 2);
    }

    // "人性化" runs without an overlay: rows ticked while its request runs are
    // not among the queued ones.
    void humanizeMarksTheRowsItSent()
    {
        QPointer<ArticleListPage> p = openList(articles(1, 3));
        QVERIFY(p);
        QVERIFY(tick(p, {2}));
        m_service->hold(QStringLiteral("article.task.add"));
        QVERIFY(run(p, QStringLiteral("人性化")));
        // Uses clickRowBox() because tick() would wait for a selection of just {3}, while row 2 is
        // still ticked.
        QVERIFY(clickRowBox(p, 3));
        QTRY_COMPARE(p->checkIds(), (QList<qint64>{2, 3}));
        m_service->release(QStringLiteral("article.task.add"));
        QVERIFY(m_service->waitForIdle());
        // The selection is cleared as a whole, including row 3, which was ticked after the request
        // had gone out.
        QTRY_VERIFY(p->isSelectionEmpty());
        // The page has to remember the ids it sent. If it read the selection when the reply came,
        // row 3 would be marked as queued without having a task.
        QCOMPARE(m_service->last("article.task.add").fields("check_ids"), QStringList{"2"});
        QCOMPARE(p->pollList(), QList<qint64>{2});
        for (const Map &row : p->rows()) {
            const bool queued = row.integer(QStringLiteral("id")) == 2;
            QCOMPARE(row.integer(QStringLiteral("status")), queued ? qint64(-1) : qint64(1));
            QCOMPARE(row.text(QStringLiteral("msg")), queued ? QStringLiteral("准备人性化") : QString());
        }
    }
};

// Supplies main() with an application object and runs the slots. The class with Q_OBJECT is
// defined in this .cpp, so its moc output has to be included after it.
QTEST_MAIN(TestArticleBatchActions)
#include "tst_article_batch_actions.moc"
