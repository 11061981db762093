// The site code list and editor against the scripted service: the list, its
// search and what the editor hands back; the editor's types, ad rows,
// picture drops, save checks and save paths (new code goes on under its new
// id; a carried code asks and then opens the site list), deleting, and the
// panel of carrying sites (paging, search, removing) with the count of
// carrying sites that decides whether saving and deleting ask.

#include "support/ScriptedService.h"
#include "support/UiHelpers.h"

#include "controls/list/ListPageBody.h"
#include "code/sites/AdScript.h"
#include "code/sites/SiteCodeApi.h"
#include "code/sites/SiteCodeDetailPage.h"
#include "code/sites/SiteCodePage.h"
#include "controls/Dialogs.h"
#include "controls/ElidedLabel.h"
#include "controls/FormControls.h"
#include "controls/PictureBox.h"
#include "controls/TextHelpers.h"
#include "service/AppSettings.h"
#include "service/Json.h"
#include "service/Session.h"
#include "shell/PageFrame.h"
#include "shell/RouteTable.h"
#include "shell/SideNavigation.h"
#include "sites/LazyTileGrid.h"

#include <QLineEdit>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QToolButton>
#include <QtTest>

using Kind = OverlayState::Kind;

namespace {

// Wraps each record in a QVariant, since a reply field can hold a QVariantList but not a QList of
// Map. The order is kept, and an empty list of records gives an empty list.
QVariantList listOf(const QList<Map> &records)
{
    QVariantList list;
    for (const Map &record : records)
        list.append(QVariant::fromValue(record));
    return list;
}

// The payload fields go beside code and msg, not under a key of their own: ok with {"url", u}
// gives code 0, an empty msg and url. Without a payload it is a bare success, which is what the
// delete test answers with.
QString ok(const Map &payload = {})
{
    Map reply{{"code", 0}, {"msg", ""}};
    for (const auto &[key, value] : payload)
        reply.insert(key, value);
    return Json::stringify(reply);
}

// Code 1 marks the reply as refused. The tests then expect the message word for word in a toast,
// so a distinct text per call shows which request failed.
QString failure(const QString &message)
{
    return Json::stringify(Map{{"code", 1}, {"msg", message}});
}

// A code record as the service would send it. Setup is a QVariant because the editor has to read
// it both as JSON text and as a map; left out, it becomes the text "{}". The default script is not
// blank, so a record built with the defaults passes the check on the script.
Map code(qint64 id, const QString &name, const QString &base = QStringLiteral("自定义"),
         const QVariant &setup = QVariant(), const QString &script = QStringLiteral("console.log(1)"))
{
    Map record{{"id", id}, {"name", name}, {"base", base}};
    record.insert("setup", setup.isValid() ? setup : QVariant(QStringLiteral("{}")));
    record.insert("script", script);
    return record;
}

Map site(qint64 id)
{
    return Map{{"id", id}, {"title", QStringLiteral("站点%1").arg(id)},
               {"domain", QVariantList{QStringLiteral("a%1.com").arg(id), QStringLiteral("www.a%1.com").arg(id)}}};
}

// Both ends are included, so sites(4, 5) gives two sites. With an end below the start the loop
// never runs: sites(1, 0) is the empty list that the delete test uses for a code on no site.
QList<Map> sites(qint64 from, qint64 to)
{
    QList<Map> list;
    for (qint64 id = from; id <= to; ++id)
        list.append(site(id));
    return list;
}

// The total is passed apart from the list because a page may hold fewer sites than the code has,
// as with 20 sites out of 30.
QString relationReply(const QList<Map> &list, qint64 total)
{
    return ok(Map{{"total", total}, {"web_list", listOf(list)}});
}

// The script with its random box numbers taken out.
QString withoutIds(QString script)
{
    // Two builds of the same record differ in these numbers and could not be compared otherwise.
    // The side is captured and put back, so left-ad-52 becomes left-ad-N and a left box mistaken
    // for a right one still shows up.
    static const QRegularExpression ids(QStringLiteral("(left|right)-ad-\\d+"));
    return script.replace(ids, QStringLiteral("\\1-ad-N"));
}

// Plain pages stand in for the neighbours; they keep their argument.
Page *buildRoute(const QString &route, const std::optional<Map> &argument)
{
    // The prefix covers both the list (/code/web) and the editor (/code/web_detail), which are the
    // real pages under test. For other routes the object name is the route itself, so a test can
    // tell where the navigation ended.
    if (route.startsWith(QLatin1String("/code/web")))
        return generateRoute(route, argument);
    Page *page = new Page;
    page->setObjectName(route);
    page->setRouteArgument(argument);
    return page;
}

// Drags files over a widget and drops them, as the desktop would.
void dragAndDrop(QWidget *target, const QStringList &paths, bool *hoveredMeanwhile = nullptr,
                 const std::function<bool()> &hovering = {})
{
    QList<QUrl> urls;
    for (const QString &path : paths)
        urls.append(QUrl::fromLocalFile(path));
    // Both events keep a pointer to this object, not a copy. It may live on the stack because
    // sendEvent delivers each event before it returns.
    QMimeData mime;
    mime.setUrls(urls);
    const QPoint at = target->rect().center();
    QDragEnterEvent enter(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &enter);
    // The hover state has to be read between the two events: the enter event raises it and the
    // drop ends it again. Both the flag and the callback are needed, otherwise the reading is
    // skipped.
    if (hoveredMeanwhile && hovering)
        *hoveredMeanwhile = hovering();
    QDropEvent drop(QPointF(at), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &drop);
}

} // namespace

// Each test scripts the replies first, then opens a page and acts on it through its widgets, and
// last compares the recorded requests, the page's own data and the overlay. Replies have to be in
// place before the page opens, since it sends its requests on its own. Waiting for idle before
// counting requests gives an unwanted one the time to appear.
class TestSiteCodePages final : public QObject
{
    Q_OBJECT

private:
    // Declared ahead of the app so that the app, whose pages talk to the service, is destroyed
    // first even without cleanup(): members go in reverse order of declaration.
    std::unique_ptr<ScriptedService> m_service;
    std::unique_ptr<Ui::TestApp> m_app;
    QTemporaryDir m_dir;

    // The casts give null while a page of another type is on top, so listPage() and editor() also
    // serve as conditions to wait for after a click that navigates.
    SiteCodePage *listPage() const { return qobject_cast<SiteCodePage *>(m_app->topPage()); }
    SiteCodeDetailPage *editor() const { return qobject_cast<SiteCodeDetailPage *>(m_app->topPage()); }

    // Opens the list with the given codes and returns null when a step fails or times out, so
    // callers verify the pointer before using it. The QPointer turns null by itself once the page
    // is deleted, which the test for adding a code relies on.
    QPointer<SiteCodePage> openList(const QList<Map> &codes)
    {
        m_service->reply("code.web.search", ok(Map{{"code_list", listOf(codes)}}));
        // A plain page goes underneath so that going back from the page under test has somewhere
        // to land. It also counts in the number of pages that some tests compare.
        m_app->open(QStringLiteral("/below"));
        m_app->navigator()->push(QStringLiteral("/code/web"));
        if (!listPage() || !m_service->waitForRequest("code.web.search") || !Ui::waitForOverlayGone())
            return nullptr;
        SiteCodePage *p = listPage();
        // The grid makes its tiles bit by bit after the records have arrived, so the end of the
        // loading overlay does not yet mean that the tiles exist.
        if (!QTest::qWaitFor([p] { return !p->grid()->isBuilding(); }))
            return nullptr;
        return p;
    }

    // Opens the editor of a code whose record and first relation page are scripted.
    QPointer<SiteCodeDetailPage> openEditor(const Map &record, const QList<Map> &carrying = {},
                                            qint64 total = -1)
    {
        m_service->reply("code.web.get", ok(Map{{"item", QVariant::fromValue(record)}}));
        // A negative total stands for "as many as listed". Passing it explicitly gives a code with
        // more sites than its first page shows, such as 20 listed out of 30.
        m_service->reply("code.web.relation", relationReply(carrying, total < 0 ? carrying.size() : total));
        return openEditorAsScripted(record.integer("id"));
    }

    // For tests that script the two replies themselves, for instance as failures or page by page.
    // It waits for both requests and for their answers, but not for the overlay: a failed load
    // leaves a toast that the caller wants to see.
    QPointer<SiteCodeDetailPage> openEditorAsScripted(qint64 id)
    {
        m_app->open(QStringLiteral("/below"));
        m_app->navigator()->push(QStringLiteral("/code/web_detail"), Map{{"code_id", id}});
        if (!editor() || !m_service->waitForRequest("code.web.get") || !m_service->waitForRequest("code.web.relation")
            || !m_service->waitForIdle())
            return nullptr;
        return editor();
    }

    // Without an argument the editor starts a new code, with id 0. Nothing is waited for here, and
    // the template script may come a little later, so tests that need it poll for it.
    QPointer<SiteCodeDetailPage> openNewEditor()
    {
        m_app->open(QStringLiteral("/below"));
        m_app->navigator()->push(QStringLiteral("/code/web_detail"));
        return editor();
    }

    // Writes a small real PNG into the temporary directory and returns its path. The file is
    // flushed and closed when the QFile goes out of scope, so it is complete by the time a caller
    // drops it.
    QString writePicture(const QString &name)
    {
        const QString path = m_dir.filePath(name);
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        file.write(Ui::pngBytes(Qt::red, QSize(8, 8)));
        return path;
    }

    // Reads the page's records, not its widgets, so the result shows order and content even while
    // tiles are still being built. Tests that need the widget itself wait for tileOf().
    static QStringList tileNames(SiteCodePage *p)
    {
        QStringList names;
        for (const Map &record : p->codes())
            names.append(record.text("name"));
        return names;
    }

    // Presses "保存" and waits until the save ends (a request answered or a check refused).
    bool pressSave(SiteCodeDetailPage *p) { return Ui::click(p->saveButton()); }

private Q_SLOTS:
    // Runs once before all tests. If it fails, Qt Test runs none of them, which is right as the
    // picture tests could not write their files.
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
    }

    // Runs before every test function and every data row, so no reply, request or session carries
    // over. The order matters: the service must exist to give its address, and the address must be
    // set before a page can send anything.
    void init()
    {
        m_service = std::make_unique<ScriptedService>();
        AppSettings::setServiceBaseUrl(m_service->baseUrl());
        resetSession();
        m_app = std::make_unique<Ui::TestApp>(buildRoute);
    }

    // The app goes first, so its pages are closed while the service they talk to still exists.
    // Deferred deletions are then carried out, so that no object of this test lives on into the
    // next.
    void cleanup()
    {
        m_app.reset();
        m_service.reset();
        Ui::flushDeletes();
    }

    // ---- the code list

    void emptyListAndItsSearches()
    {
        // Holding back the answer keeps the loading overlay up until release(). Without it the
        // reply could arrive before the overlay is looked at, and the check would depend on
        // timing.
        m_service->hold("code.web.search");
        m_service->reply("code.web.search", ok(Map{{"code_list", QVariantList()}}));
        m_app->open(QStringLiteral("/below"));
        m_app->navigator()->push(QStringLiteral("/code/web"));
        QVERIFY(m_service->waitForRequest("code.web.search"));
        QCOMPARE(Ui::overlay().kind, Kind::Loading);
        m_service->release("code.web.search");
        QVERIFY(Ui::waitForOverlayGone());
        QPointer<SiteCodePage> p = listPage();
        // The first load sends no keywords field at all, not an empty one.
        QCOMPARE(m_service->last("code.web.search").fieldLines(), QStringList{"method=code.web.search"});
        QCOMPARE(p->frame()->title(), QStringLiteral("广告和代码"));
        QVERIFY(p->emptyView()->isVisible());
        QCOMPARE(p->emptyView()->titleLabel()->text(), QStringLiteral("暂无代码，点击右上角新增代码。"));
        QCOMPARE(p->addButton()->toolTip(), QStringLiteral("新增代码"));
        QVERIFY(Ui::findByHint(QStringLiteral("搜索网站域名、标题..."), p));

        // An empty search only says so.
        const int searches = m_service->count("code.web.search");
        QVERIFY(Ui::click(p->searchBox()->searchButton()));
        QVERIFY(Ui::waitForOverlay(Kind::Info, QStringLiteral("请输入网站域名或标题")));
        // The toast alone does not prove that nothing was sent. Once the service is idle, a
        // request sent alongside it would have been counted.
        QVERIFY(m_service->waitForIdle());
        QCOMPARE(m_service->count("code.web.search"), searches);
        Ui::tapOverlay();
        QVERIFY(Ui::waitForOverlayGone());

        // A search splits at every space; it replaces the list.
        m_service->reply("code.web.search", ok(Map{{"code_list", listOf({code(4, "广告A")})}}));
        // Two spaces on purpose: "a  b" splits into "a", an empty part and "b". All three are
        // expected as keywords below, so the empty part must not be dropped.
        QVERIFY(Ui::typeText(p->searchBox()->field(), QStringLiteral("a  b")));
        QVERIFY(Ui::click(p->searchBox()->searchButton()));
        // The count runs from the start of the test, so the new search is the one after those
        // noted in searches. Waiting for a plain request would be met by the first load.
        QVERIFY(m_service->waitForRequest("code.web.search", searches + 1));
        QVERIFY(Ui::waitForOverlayGone());
        QCOMPARE(m_service->last("code.web.search").fieldLines(),
                 (QStringList{"method=code.web.search", "keywords=a", "keywords=", "keywords=b"}));
        QTRY_COMPARE(tileNames(p), QStringList{"广告A"});
        QTRY_VERIFY(p->tileOf(4));

        // A failed search keeps the list and its error toast.
        m_service->reply("code.web.search", failure("查询失败"));
        QVERIFY(Ui::click(p->searchBox()->searchButton()));
        QVERIFY(Ui::waitForOverlay(Kind::Error, QStringLiteral("查询失败")));
        QVERIFY(m_service->waitForIdle());
        // Checked again once the service is idle: ending the search must take away its loading
        // overlay without taking the error toast that replaced it.
        QCOMPARE(Ui::overlay().kind, Kind::Error);
        QCOMPARE(tileNames(p), QStringList{"广告A"});
    }

    void tilesTakeWhatTheEditorHandsBack()
    {
        QPointer<SiteCodePage> p = openList({code(1, "左侧广告"), code(2, "统计脚本")});
        QVERIFY(p);
        // Existing is not enough for a click: the tile's tap area must also be laid out and
        // uncovered, or the click below would land on something else.
        QTRY_VERIFY(p->tileOf(2) && Ui::isReachable(p->tileOf(2)->findChild<QWidget *>(QStringLiteral("siteCodeTileTap"))));
        Ui::saveShot(m_app->window(), QStringLiteral("site-code-list"));

        // The tiles stand off the side navigation; each chevron at its tile's right end.
        QWidget *rail = p->frame()->sideNavigation();
        // Tiles and rail have different parents, so both edges are mapped to the window before
        // they are compared.
        const int railEnd = rail->mapTo(m_app->window(), QPoint(rail->width(), 0)).x();
        for (const qint64 id : {1, 2}) {
            QWidget *tile = p->tileOf(id);
            QVERIFY(tile->mapTo(m_app->window(), QPoint(0, 0)).x() - railEnd >= 10);
            QWidget *chevron = tile->findChild<QWidget *>(QStringLiteral("siteCodeChevron"));
            QVERIFY(chevron);
            const int chevronEnd = chevron->mapTo(tile, QPoint(chevron->width(), 0)).x();
            QVERIFY2(tile->width() - chevronEnd <= 12, qPrintable(QString::number(tile->width() - chevronEnd)));
        }

        // Back from an edited code: the record (edited, unsaved) takes the tile's place.
        // The tile answers on its far side, away from the name.
        m_service->reply("code.web.get", ok(Map{{"item", QVariant::fromValue(code(2, "统计脚本"))}}));
        // The click opens the editor, which asks for the record and for the sites at once, so both
        // answers have to be ready beforehand. This one stays in place and also serves the second
        // editor opened further down.
        m_service->reply("code.web.relation", relationReply({}, 0));
        QWidget *second = p->tileOf(2);
        // clickAt returns the widget that took the click. Comparing it with the tap area proves
        // that the tile answers right up to its lower right corner, 4 pixels from both edges.
        QCOMPARE(Ui::clickAt(second, QPoint(second->width() - 4, second->height() - 4)),
                 second->findChild<QWidget *>(QStringLiteral("siteCodeTileTap")));
        QTRY_VERIFY(editor());
        QCOMPARE(editor()->codeId(), qint64(2));
        QVERIFY(m_service->waitForIdle());
        QVERIFY(Ui::waitForOverlayGone());
        QCOMPARE(m_service->last("code.web.get").fieldLines(), (QStringList{"method=code.web.get", "id=2"}));
        // Changed but not saved. Going back still hands the edited record to the list, which puts
        // it at the same index 1 instead of appending it or loading again.
        editor()->scriptField()->setText(QStringLiteral("alert(2)"));
        QVERIFY(Ui::click(editor()->frame()->backButton()));
        QTRY_COMPARE(p->codes().at(1).text("script"), QStringLiteral("alert(2)"));
        QCOMPARE(tileNames(p), (QStringList{"左侧广告", "统计脚本"}));

        // A deleted code leaves the list, found by its id.
        m_service->reply("code.web.get", ok(Map{{"item", QVariant::fromValue(code(1, "左侧广告"))}}));
        QTRY_VERIFY(p->tileOf(1) && Ui::isReachable(p->tileOf(1)->findChild<QWidget *>(QStringLiteral("siteCodeTileTap"))));
        QWidget *first = p->tileOf(1);
        // Another far spot, this time near the top edge and three quarters along the width, so
        // that the tap area is tested in more than one corner.
        QCOMPARE(Ui::clickAt(first, QPoint(first->width() * 3 / 4, 4)),
                 first->findChild<QWidget *>(QStringLiteral("siteCodeTileTap")));
        QTRY_VERIFY(editor());
        QVERIFY(m_service->waitForIdle());
        QVERIFY(Ui::waitForOverlayGone());
        QVERIFY(Ui::click(editor()->deleteButton()));
        QTRY_VERIFY(currentAlert());
        QCOMPARE(currentAlert()->description(), QStringLiteral("删除代码并从已插入网站移除当前代码？"));
        QVERIFY(answerAlert(currentAlert(), AlertAnswer::Confirm));
        QVERIFY(m_service->waitForRequest("code.web.delete"));
        QTRY_COMPARE(m_app->topPage(), p.data());
        QTRY_COMPARE(tileNames(p), QStringList{"统计脚本"});
        // Code 2 stood in row 1 and moves up to row 0, so the lookup by id must follow the
        // shortened list.
        QCOMPARE(p->rowOf(2), 0);
    }

    void addOpensTheEditorAndThenTheListAfresh()
    {
        QPointer<SiteCodePage> p = openList({code(1, "左侧广告")});
        QVERIFY(p);
        // Drops the request of the first load, so that the comparison of all methods at the end
        // covers just what adding and going back have sent.
        m_service->clearRequests();
        QVERIFY(Ui::click(p->addButton()));
        QTRY_VERIFY(editor());
        QCOMPARE(editor()->codeId(), qint64(0));
        QVERIFY(Ui::click(editor()->frame()->backButton()));
        QVERIFY(m_service->waitForRequest("code.web.search"));
        QTRY_VERIFY(listPage());
        // Coming back from a new code does not return to the old list page. A fresh one takes its
        // place and loads again, and the old one is deleted.
        QVERIFY(listPage() != p.data());
        QTRY_VERIFY(!p);
        // The plain page and the new list. A third page would mean that the new list was stacked
        // on the old one instead of replacing it.
        QCOMPARE(m_app->navigator()->pages().size(), qsizetype(2));
        QCOMPARE(m_service->methods(), QStringList{"code.web.search"});
    }

    // ---- the editor's form

    void newEditorSendsNothingAndShowsTheLeftTemplate()
    {
        QPointer<SiteCodeDetailPage> p = openNewEditor();
        QVERIFY(p);
        QTRY_VERIFY(!p->scriptField()->text().isEmpty());
        // A new code has nothing to load, neither a record nor carrying sites. The check comes
        // after the script has appeared, so the editor has finished its start by then.
        QVERIFY(m_service->requests().isEmpty());
        QCOMPARE(p->frame()->title(), QStringLiteral("增加代码"));
        QVERIFY(!p->deleteButton());
        QCOMPARE(p->saveButton()->toolTip(), QStringLiteral("保存代码"));
        QCOMPARE(p->offeredTypes(), (QStringList{"左侧栏广告", "右侧栏广告", "对联广告", "自定义", "替换文件"}));
        QVERIFY(p->typeBox("左侧栏广告")->isChecked());
        // A one-sided ad has a single picture zone, at index 0, even for its right-hand variant in
        // the save checks. The accessor gives null for index 1, and deleteButton() above likewise
        // gives null, not a hidden button.
        QVERIFY(!p->imageZone(1) && p->imageZone(0));
        QCOMPARE(p->imageZone(0)->text(), QStringLiteral("将广告图拖拽到这里"));
        QCOMPARE(p->imageZone(0)->accessibleName(), QStringLiteral("将广告图拖拽到这里"));
        QCOMPARE(p->imageZone(0)->height(), SiteCodeImageZone::EmptyHeight);
        QVERIFY(!p->fileRow()->isVisible());
        // The expected script is built from a second new record, so its box number differs from
        // the one shown. The numbers are taken out on both sides before comparing.
        QCOMPARE(withoutIds(p->scriptField()->text()), withoutIds(buildAdScript(newSiteCodeRecord())));
        QVERIFY(p->scriptField()->text().contains(QStringLiteral("left-ad-")));
        QCOMPARE(p->record().text("script"), p->scriptField()->text());
        QVERIFY(p->relationEmptyView()->isVisible());
        QCOMPARE(p->relationEmptyView()->titleLabel()->text(), QStringLiteral("该代码暂未插入网站"));
        QVERIFY(!p->relationSearchBox()->isVisible());
        // Layout changes are posted and would run later. Delivering them now makes the picture
        // show the finished page.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        Ui::saveShot(m_app->window(), QStringLiteral("site-code-left"));
    }

    void typesOfAnExistingCode_data()
    {
        QTest::addColumn<QString>("base");
        QTest::addColumn<QStringList>("offered");
        QTest::addColumn<QStringList>("offeredAfterUnticking");

        // The type for replacing a file is offered for new codes and for codes that already have
        // it. Once such a code is unticked the type is gone from the offer, so the first row goes
        // from one type to these four.
        const QStringList four{"左侧栏广告", "右侧栏广告", "对联广告", "自定义"};
        QTest::newRow("file") << "替换文件" << QStringList{"替换文件"} << four;
        QTest::newRow("custom") << "自定义" << four << four;
        QTest::newRow("couplet") << "对联广告" << four << four;
        QTest::newRow("no type") << "" << four << four;
    }

    void typesOfAnExistingCode()
    {
        QFETCH(QString, base);
        QFETCH(QStringList, offered);
        QFETCH(QStringList, offeredAfterUnticking);

        // The script "keep" is nothing a template would produce. If opening the code rebuilt the
        // script, the comparison below would notice it.
        QPointer<SiteCodeDetailPage> p = openEditor(code(9, "c", base, QVariant(), QStringLiteral("keep")));
        QVERIFY(p);
        QVERIFY(Ui::waitForOverlayGone());
        QCOMPARE(p->frame()->title(), QStringLiteral("编辑代码"));
        QVERIFY(p->deleteButton() && p->deleteButton()->isVisible());
        QCOMPARE(p->deleteButton()->toolTip(), QStringLiteral("删除"));
        QCOMPARE(p->offeredTypes(), offered);
        // Opening shows the stored script as it is.
        QCOMPARE(p->scriptField()->text(), QStringLiteral("keep"));
        // Without a type no box is ticked, so there is nothing to untick. The last column of that
        // row is not used.
        if (base.isEmpty())
            return;
        // Unticking the current type leaves the code with no type: the base becomes empty, the
        // script is cleared and the ad rows go away.
        p->typeBox(base)->toggle();
        QTRY_COMPARE(p->record().text("base"), QString());
        QCOMPARE(p->offeredTypes(), offeredAfterUnticking);
        QCOMPARE(p->scriptField()->text(), QString());
        QVERIFY(!p->adRows());
    }

    void typeChangesRebuildTheAdRows()
    {
        QPointer<SiteCodeDetailPage> p = openNewEditor();
        QVERIFY(p);
        QTRY_VERIFY(!p->scriptField()->text().isEmpty());

        // A hand edit stays until the next build.
        p->scriptField()->setText(QStringLiteral("hand"));
        // The hand edit goes straight into the record. The next change of type replaces it with a
        // newly built script.
        QCOMPARE(p->record().text("script"), QStringLiteral("hand"));

        p->typeBox("对联广告")->toggle();
        QTRY_COMPARE(p->record().text("base"), QStringLiteral("对联广告"));
        QVERIFY(!p->typeBox("左侧栏广告")->isChecked());
        QVERIFY(p->imageZone(0) && p->imageZone(1));
        QCOMPARE(p->imageZone(0)->text(), QStringLiteral("将左侧广告图拖拽到这里"));
        QCOMPARE(p->imageZone(1)->text(), QStringLiteral("将右侧广告图拖拽到这里"));
        for (int i = 0; i < 2; ++i)
            QCOMPARE(p->imageZone(i)->height(), SiteCodeImageZone::EmptyHeight);
        QCOMPARE(p->adTextField(0)->lineEdit()->placeholderText(), QStringLiteral("左侧广告语"));
        QCOMPARE(p->adTextField(1)->lineEdit()->placeholderText(), QStringLiteral("右侧广告语"));
        QCOMPARE(p->linkField(0)->lineEdit()->placeholderText(), QStringLiteral("左侧跳转链接"));
        QCOMPARE(p->linkField(1)->lineEdit()->placeholderText(), QStringLiteral("右侧跳转链接"));
        QVERIFY(p->scriptField()->text().contains(QStringLiteral("right-ad-")));

        // Ad texts and links go to their index and rebuild the script.
        QVERIFY(Ui::typeText(p->linkField(1), QStringLiteral("https://r.example/?a='b'")));
        QVERIFY(Ui::typeText(p->adTextField(0), QStringLiteral("左边")));
        const Map setup = p->record().map("setup");
        QCOMPARE(setup.list("link"), (QVariantList{"", "https://r.example/?a='b'"}));
        QCOMPARE(setup.list("text"), (QVariantList{"左边", ""}));
        QCOMPARE(p->scriptField()->text(), p->record().text("script"));
        // The record's own data must give the same script again, which shows that the typed link
        // and text were both in it when it was last built.
        QCOMPARE(withoutIds(p->scriptField()->text()), withoutIds(buildAdScript(p->record())));

        p->typeBox("替换文件")->toggle();
        QTRY_COMPARE(p->record().text("base"), QStringLiteral("替换文件"));
        QVERIFY(!p->adRows());
        QVERIFY(p->fileRow()->isVisible());
        // Leaving an ad type clears the script, as ad code makes no sense as the content of a
        // file. Moving on to the custom type further down clears it in the same way.
        QCOMPARE(p->scriptField()->text(), QString());
        QCOMPARE(p->scriptField()->textEdit()->placeholderText(), QStringLiteral("请输入指定文件路径的所有代码"));

        // The file path keeps the file content typed in "代码".
        p->scriptField()->setText(QStringLiteral("User-agent: *"));
        // The script is set first and the path typed after it. Unlike the ad fields, the path
        // field must not trigger a build, which would wipe out the content.
        QVERIFY(Ui::typeText(p->fileField(), QStringLiteral("/robots.txt")));
        QCOMPARE(p->record().map("setup").text("file"), QStringLiteral("/robots.txt"));
        QCOMPARE(p->scriptField()->text(), QStringLiteral("User-agent: *"));
        QCOMPARE(p->record().text("script"), QStringLiteral("User-agent: *"));
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        Ui::saveShot(m_app->window(), QStringLiteral("site-code-file"));

        p->typeBox("自定义")->toggle();
        QTRY_COMPARE(p->record().text("base"), QStringLiteral("自定义"));
        QVERIFY(!p->fileRow()->isVisible());
        QCOMPARE(p->scriptField()->text(), QString());
        QCOMPARE(p->scriptField()->textEdit()->placeholderText(), QStringLiteral("输入javascript代码"));
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        Ui::saveShot(m_app->window(), QStringLiteral("site-code-custom"));
    }

    void storedSetupIsReadAsMapOrText_data()
    {
        QTest::addColumn<QVariant>("setup");
        QTest::addColumn<QStringList>("texts");
        QTest::addColumn<QStringList>("links");

        // Stored lists may be shorter than the two sides of a couplet. Here ["甲"] is read as "甲"
        // and "", so both rows have a value to show.
        QTest::newRow("JSON text, short lists") << QVariant(QStringLiteral("{\"text\":[\"甲\"],\"link\":[\"http://l\"]}"))
                                                << QStringList{"甲", ""} << QStringList{"http://l", ""};
        QTest::newRow("map, lists missing")
            << QVariant::fromValue(Map{{"image", QVariantList{"http://i"}}}) << QStringList{"", ""} << QStringList{"", ""};
        QTest::newRow("full map") << QVariant::fromValue(Map{{"text", QVariantList{"a", "b"}},
                                                             {"link", QVariantList{"x", "y"}},
                                                             {"image", QVariantList{"", ""}}})
                                  << QStringList{"a", "b"} << QStringList{"x", "y"};
        // Text that cannot be parsed counts as an empty setup: the editor still opens, with blank
        // fields, and keeps the stored script.
        QTest::newRow("not JSON") << QVariant(QStringLiteral("oops")) << QStringList{"", ""} << QStringList{"", ""};
    }

    void storedSetupIsReadAsMapOrText()
    {
        QFETCH(QVariant, setup);
        QFETCH(QStringList, texts);
        QFETCH(QStringList, links);

        QPointer<SiteCodeDetailPage> p = openEditor(code(3, "c", QStringLiteral("对联广告"), setup, QStringLiteral("s")));
        QVERIFY(p);
        QVERIFY(Ui::waitForOverlayGone());
        QCOMPARE(p->adTextField(0)->text(), texts.at(0));
        QCOMPARE(p->adTextField(1)->text(), texts.at(1));
        QCOMPARE(p->linkField(0)->text(), links.at(0));
        QCOMPARE(p->linkField(1)->text(), links.at(1));
        // The image list has two entries in every row of the table, even where one or none was
        // stored. Index 1 can therefore be written without first growing the list.
        QCOMPARE(p->record().map("setup").list("image").size(), 2);
        QCOMPARE(p->record().map("setup").text("file"), QString());
        QCOMPARE(p->scriptField()->text(), QStringLiteral("s"));
    }

    void picturesDropOneAtATime()
    {
        QPointer<SiteCodeDetailPage> p = openNewEditor();
        QVERIFY(p);
        p->typeBox("对联广告")->toggle();
        QTRY_VERIFY(p->imageZone(1));
        const QString a = writePicture(QStringLiteral("a.png"));
        const QString b = writePicture(QStringLiteral("b.png"));

        // Two files: only the error toast.
        bool hovered = false;
        // Entering with two files still shows the hover state. The number of files is judged at
        // the drop, which then refuses them and ends the hovering.
        dragAndDrop(p->imageZone(1), {a, b}, &hovered, [p] { return p->isHovering(1); });
        QVERIFY(hovered);
        QVERIFY(!p->isHovering(1));
        QVERIFY(Ui::waitForOverlay(Kind::Error, QStringLiteral("请拖拽单张图片到此处")));
        QVERIFY(m_service->requests().isEmpty());
        Ui::tapOverlay();
        QVERIFY(Ui::waitForOverlayGone());

        // A refused picture leaves the image and the script as they were.
        const QString before = p->record().text("script");
        // Answers one request, so the later drops are not refused too. A refusal by the service
        // comes as an info toast, while the two files above gave an error toast without any
        // request.
        m_service->replyOnce("image.url.get", failure("图片无效"));
        dragAndDrop(p->imageZone(1), {a});
        QVERIFY(Ui::waitForOverlay(Kind::Info, QStringLiteral("图片无效")));
        QCOMPARE(p->record().map("setup").list("image"), (QVariantList{"", ""}));
        QCOMPARE(p->record().text("script"), before);
        Ui::tapOverlay();
        QVERIFY(Ui::waitForOverlayGone());

        // One file: its path goes, the address comes back into image 1 and the script.
        m_service->replyPath(QStringLiteral("/pic/b.png"), ScriptedReply::raw(Ui::pngBytes(Qt::blue, {100, 75}), "image/png"));
        // The picture is served by the scripted service itself, under a path of its own, so the
        // zone can really fetch what the returned address points to.
        const QString url = m_service->baseUrl() + QStringLiteral("/pic/b.png");
        m_service->replyOnce("image.url.get", ok(Map{{"url", url}}));
        dragAndDrop(p->imageZone(1), {b});
        // The second request in this test: the refused drop was the first, and the drop of two
        // files sent none. The counts 3 and 4 below go on from here.
        QVERIFY(m_service->waitForRequest("image.url.get", 2));
        QCOMPARE(m_service->last("image.url.get").fieldLines(),
                 (QStringList{"method=image.url.get", "image_path=" + b}));
        QVERIFY(Ui::waitForOverlayGone());
        QCOMPARE(p->record().map("setup").list("image"), (QVariantList{"", url}));
        QVERIFY(p->scriptField()->text().contains(url));
        QCOMPARE(p->imageZone(1)->imageUrl(), url);
        // The address is in the record at once, but the picture has to be fetched from it first,
        // so this is polled. The zone's height is compared after that.
        QTRY_VERIFY(p->imageZone(1)->picture()->hasPicture());
        QCOMPARE(p->imageZone(1)->height(), SiteCodeImageZone::PictureHeight);
        // With its picture the zone no longer asks for one.
        QCOMPARE(p->imageZone(1)->accessibleName(), QStringLiteral("右侧广告图"));
        QCOMPARE(p->imageZone(1)->accessibleDescription(), url);
        QCOMPARE(p->imageZone(0)->accessibleName(), QStringLiteral("将左侧广告图拖拽到这里"));
        m_service->replyPath(QStringLiteral("/pic/a.png"), ScriptedReply::raw(Ui::pngBytes(Qt::red, {100, 75}), "image/png"));
        m_service->replyOnce("image.url.get", ok(Map{{"url", m_service->baseUrl() + QStringLiteral("/pic/a.png")}}));
        dragAndDrop(p->imageZone(0), {a});
        QVERIFY(m_service->waitForRequest("image.url.get", 3));
        QVERIFY(Ui::waitForOverlayGone());
        QTRY_VERIFY(p->imageZone(0)->picture()->hasPicture());
        Ui::saveShot(m_app->window(), QStringLiteral("site-code-couplet"));

        // Only http(s) pictures are fetched.
        m_service->replyOnce("image.url.get", ok(Map{{"url", "file:///etc/hosts"}}));
        // The address is still stored as the service gave it, but the picture's source stays
        // empty, so a local file is never opened through it.
        dragAndDrop(p->imageZone(0), {a});
        QVERIFY(m_service->waitForRequest("image.url.get", 4));
        QVERIFY(Ui::waitForOverlayGone());
        QCOMPARE(p->imageZone(0)->imageUrl(), QStringLiteral("file:///etc/hosts"));
        QVERIFY(p->imageZone(0)->picture()->source().isEmpty());
    }

    void saveChecksInOrder_data()
    {
        QTest::addColumn<QString>("base");
        QTest::addColumn<QVariant>("setup");
        QTest::addColumn<QString>("script");
        QTest::addColumn<QString>("toast");

        // Gives the rows a complete setup with blank ad texts. The file path is left empty unless
        // a row names one.
        auto setup = [](QVariantList image, QVariantList link, QString file = {}) {
            return QVariant::fromValue(Map{{"text", QVariantList{"", ""}}, {"image", image}, {"link", link}, {"file", file}});
        };
        // For the couplet the rows fill in one more value at a time, and each expects the
        // complaint about the next: image 0, link 0, image 1, link 1, script. So {"i", ""} with
        // {"l", ""} passes the left side and stops at the right picture.
        QTest::newRow("left: image") << "左侧栏广告" << setup({"", ""}, {"", ""}) << "s" << "请上传广告图";
        QTest::newRow("right: link") << "右侧栏广告" << setup({"i", ""}, {"", ""}) << "s" << "请输入跳转链接";
        QTest::newRow("couplet: image 0") << "对联广告" << setup({"", ""}, {"", ""}) << "s" << "请上传左侧广告图";
        QTest::newRow("couplet: link 0") << "对联广告" << setup({"i", ""}, {"", ""}) << "s" << "请输入左侧跳转链接";
        QTest::newRow("couplet: image 1") << "对联广告" << setup({"i", ""}, {"l", ""}) << "s" << "请上传右侧广告图";
        QTest::newRow("couplet: link 1") << "对联广告" << setup({"i", "j"}, {"l", ""}) << "s" << "请输入右侧跳转链接";
        QTest::newRow("couplet: script") << "对联广告" << setup({"i", "j"}, {"l", "m"}) << "" << "请输入代码";
        // Path and content are both missing here, and the path is named first. The next row
        // supplies the path and then gets the complaint about the content.
        QTest::newRow("file: path") << "替换文件" << setup({"", ""}, {"", ""}) << "" << "请输入文件路径";
        QTest::newRow("file: content") << "替换文件" << setup({"", ""}, {"", ""}, "/a.txt") << "" << "请输入代码";
        QTest::newRow("custom: script") << "自定义" << setup({"", ""}, {"", ""}) << "" << "请输入代码";
        QTest::newRow("no type: script") << "" << setup({"", ""}, {"", ""}) << "" << "请输入代码";
        // Ad texts are never looked at.
        QTest::newRow("left without text") << "左侧栏广告" << setup({"i", ""}, {"l", ""}) << "s" << "";
        // A code without a type needs nothing but a script. An empty expected toast means that the
        // save goes through.
        QTest::newRow("no type with script") << "" << setup({"", ""}, {"", ""}) << "s" << "";
    }

    void saveChecksInOrder()
    {
        QFETCH(QString, base);
        QFETCH(QVariant, setup);
        QFETCH(QString, script);
        QFETCH(QString, toast);

        QPointer<SiteCodeDetailPage> p = openEditor(code(5, "c", base, setup, script));
        QVERIFY(p);
        QVERIFY(Ui::waitForOverlayGone());
        // The rule is checked on its own first and then through the button. No complaint is an
        // empty optional, which value_or turns into the empty text of the table.
        QCOMPARE(SiteCodeDetailPage::saveCheck(p->record()).value_or(QString()), toast);
        // Scripted for the refused rows too. If a check let a bad record through, the save would
        // succeed and be counted, not fail for want of an answer.
        m_service->reply("code.web.save", ok(Map{{"item", QVariant::fromValue(Map{{"id", 5}, {"base", base}, {"name", "c"}})}}));
        QVERIFY(pressSave(p));
        if (!toast.isEmpty()) {
            QVERIFY(Ui::waitForOverlay(Kind::Info, toast));
            QVERIFY(m_service->waitForIdle());
            QCOMPARE(m_service->count("code.web.save"), 0);
        } else {
            QVERIFY(m_service->waitForRequest("code.web.save"));
            QVERIFY(Ui::waitForOverlay(Kind::Success, QStringLiteral("保存成功")));
        }
    }

    // ---- saving and deleting

    void newCodeGoesOnUnderItsNewId()
    {
        QPointer<SiteCodeDetailPage> p = openNewEditor();
        QVERIFY(p);
        QTRY_VERIFY(p->imageZone(0));
        m_service->replyOnce("image.url.get", ok(Map{{"url", "http://127.0.0.1:9/i.png"}}));
        // Hands the file to the zone directly, without drag events, as the drag itself is covered
        // by the picture test. The image and the link typed below are what the checks demand of a
        // left-hand ad.
        p->imageZone(0)->dropFiles({writePicture(QStringLiteral("i.png"))});
        QVERIFY(m_service->waitForRequest("image.url.get"));
        QTRY_COMPARE(p->record().map("setup").list("image").value(0).toString(), QStringLiteral("http://127.0.0.1:9/i.png"));
        QVERIFY(Ui::waitForOverlayGone());
        QVERIFY(Ui::typeText(p->linkField(0), QStringLiteral("https://go.example")));

        m_service->replyOnce("code.web.save",
                             ok(Map{{"item", QVariant::fromValue(Map{{"id", 31}, {"base", "左侧栏广告"}, {"name", "左侧栏广告-31"}})}}));
        // Keeps the save unanswered so that the loading overlay and the request can be looked at
        // while it is still on its way.
        m_service->hold("code.web.save");
        QVERIFY(pressSave(p));
        QVERIFY(m_service->waitForRequest("code.web.save"));
        QCOMPARE(Ui::overlay().kind, Kind::Loading);
        const RecordedRequest first = m_service->last("code.web.save");
        // No name is sent. The service chooses it, and the editor takes it from the answer
        // together with the id.
        QCOMPARE(first.names(), (QStringList{"method", "id", "base", "setup", "script"}));
        QCOMPARE(first.field("id"), QStringLiteral("0"));
        QCOMPARE(first.field("base"), QStringLiteral("左侧栏广告"));
        QCOMPARE(first.field("script"), p->record().text("script"));
        // The setup travels as JSON text inside one form field, so it is parsed again here. Both
        // links are sent although a left-hand ad uses just the first.
        const std::optional<Map> sentSetup = Json::parseObject(first.field("setup"));
        QVERIFY(sentSetup);
        QCOMPARE(sentSetup->keys(), (QStringList{"text", "image", "link", "file"}));
        QCOMPARE(sentSetup->list("link"), (QVariantList{"https://go.example", ""}));
        m_service->release("code.web.save");
        QVERIFY(Ui::waitForOverlay(Kind::Success, QStringLiteral("保存成功")));

        // The editor stays, now on the code it created.
        QCOMPARE(m_app->topPage(), p.data());
        QCOMPARE(p->codeId(), qint64(31));
        QCOMPARE(p->record().text("name"), QStringLiteral("左侧栏广告-31"));
        QCOMPARE(p->frame()->title(), QStringLiteral("编辑代码"));
        QVERIFY(p->deleteButton());
        // Now that the code exists, the type for replacing a file is no longer offered, the same
        // as for any stored code of another type.
        QCOMPARE(p->offeredTypes(), (QStringList{"左侧栏广告", "右侧栏广告", "对联广告", "自定义"}));
        QVERIFY(Ui::waitForOverlayGone());

        m_service->reply("code.web.save", ok(Map{{"item", QVariant::fromValue(Map{{"id", 31}, {"base", "左侧栏广告"}, {"name", "n"}})}}));
        QVERIFY(pressSave(p));
        QVERIFY(m_service->waitForRequest("code.web.save", 2));
        // Saving again must go to id 31. With id 0 the service would be asked for a second new
        // code.
        QCOMPARE(m_service->last("code.web.save").field("id"), QStringLiteral("31"));
        QVERIFY(Ui::waitForOverlay(Kind::Success, QStringLiteral("保存成功")));
    }

    void savingACarriedCodeAsksAndOpensTheSiteList()
    {
        QPointer<SiteCodeDetailPage> p = openEditor(code(7, "c"), sites(1, 2));
        QVERIFY(p);
        QVERIFY(Ui::waitForOverlayGone());
        QCOMPARE(p->carryingSites().value_or(-1), qint64(2));

        m_service->reply("code.web.save", failure("保存失败"));
        QVERIFY(pressSave(p));
        QTRY_VERIFY(currentAlert());
        QCOMPARE(currentAlert()->title(), QStringLiteral("保存代码"));
        QCOMPARE(currentAlert()->description(), QStringLiteral("保存并同步更新已关联网站代码"));
        // The question comes before the request: until it is confirmed, nothing has been sent.
        QVERIFY(m_service->requests("code.web.save").isEmpty());
        QPointer<Alert> alert = currentAlert();
        QVERIFY(answerAlert(alert, AlertAnswer::Confirm));
        QVERIFY(Ui::waitForOverlay(Kind::Info, QStringLiteral("保存失败")));
        QVERIFY(m_service->waitForIdle());
        // A failed save leaves the question open. The same alert is confirmed a second time below,
        // so the user can retry without pressing save again.
        QVERIFY(alert);
        QCOMPARE(m_app->topPage(), p.data());
        Ui::tapOverlay();
        QVERIFY(Ui::waitForOverlayGone());

        m_service->reply("code.web.save", ok(Map{{"item", QVariant::fromValue(Map{{"id", 7}, {"base", "自定义"}, {"name", "c"}})}}));
        QVERIFY(answerAlert(alert, AlertAnswer::Confirm));
        QVERIFY(m_service->waitForRequest("code.web.save", 2));
        QTRY_COMPARE(m_app->topPage()->objectName(), QStringLiteral("/site/web"));
        QCOMPARE(m_app->topPage()->routeArgument(), std::optional<Map>(Map{{"tap", "task"}}));
        QTRY_VERIFY(!alert);
        QTRY_VERIFY(!p);
        // The plain page and the site list. The site list has taken the editor's place, so going
        // back from it does not lead to the saved code.
        QCOMPARE(m_app->navigator()->pages().size(), qsizetype(2));
        QVERIFY(Ui::waitForOverlayGone());
    }

    void deleteAsksByTypeAndCarryingSites_data()
    {
        QTest::addColumn<QString>("base");
        QTest::addColumn<int>("carrying");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("toSiteList");

        // The special text and the way to the site list need both conditions, a file type and at
        // least one carrying site. Each of the other two rows lacks one of them and gets the
        // ordinary question.
        QTest::newRow("file on sites") << "替换文件" << 2 << "仅删除本地代码不会删除已替换的网站代码！" << true;
        QTest::newRow("file on no site") << "替换文件" << 0 << "删除代码并从已插入网站移除当前代码？" << false;
        QTest::newRow("ad on sites") << "对联广告" << 2 << "删除代码并从已插入网站移除当前代码？" << false;
    }

    void deleteAsksByTypeAndCarryingSites()
    {
        QFETCH(QString, base);
        QFETCH(int, carrying);
        QFETCH(QString, text);
        QFETCH(bool, toSiteList);

        // Opened by hand, not through openEditor(), because the result of the push is needed: it
        // tells what the editor hands back to the page beneath it.
        m_app->open(QStringLiteral("/below"));
        m_service->reply("code.web.get", ok(Map{{"item", QVariant::fromValue(code(8, "c", base))}}));
        m_service->reply("code.web.relation", relationReply(sites(1, carrying), carrying));
        auto result = std::make_shared<Ui::Outcome<QVariant>>();
        Ui::track(m_app->navigator()->push(QStringLiteral("/code/web_detail"), Map{{"code_id", 8}}), result);
        QVERIFY(m_service->waitForRequest("code.web.relation"));
        QVERIFY(Ui::waitForOverlayGone());
        QPointer<SiteCodeDetailPage> p = editor();

        m_service->reply("code.web.delete", failure("删除失败"));
        QVERIFY(Ui::click(p->deleteButton()));
        QTRY_VERIFY(currentAlert());
        QPointer<Alert> alert = currentAlert();
        QCOMPARE(alert->title(), QStringLiteral("删除代码"));
        QCOMPARE(alert->description(), text);
        QVERIFY(answerAlert(alert, AlertAnswer::Confirm));
        QVERIFY(Ui::waitForOverlay(Kind::Error, QStringLiteral("删除失败")));
        QCOMPARE(m_service->last("code.web.delete").fieldLines(), (QStringList{"method=code.web.delete", "id=8"}));
        // As with saving, a failed delete leaves the alert open, and it is confirmed again once
        // the service has been scripted to succeed.
        QVERIFY(alert);
        Ui::tapOverlay();
        QVERIFY(Ui::waitForOverlayGone());

        m_service->reply("code.web.delete", ok());
        QVERIFY(answerAlert(alert, AlertAnswer::Confirm));
        QTRY_VERIFY(result->done);
        QTRY_VERIFY(!alert);
        // With the site list taking over, the push still completes but carries no value. Otherwise
        // it carries is_delete, and the editor closes onto the page beneath it.
        if (toSiteList) {
            QVERIFY(!result->value.isValid());
            QTRY_COMPARE(m_app->topPage()->objectName(), QStringLiteral("/site/web"));
            QCOMPARE(m_app->topPage()->routeArgument(), std::optional<Map>(Map{{"tap", "task"}}));
        } else {
            QCOMPARE(toMap(result->value), (Map{{"is_delete", true}}));
            QCOMPARE(m_app->topPage()->objectName(), QStringLiteral("/below"));
        }
    }

    // ---- the panel of carrying sites

    void relationPanelPagesInAsTheExtraTileComesIntoReach()
    {
        // Answers by the page asked for, 20 sites at a time out of 45: page 1 gives 1 to 20, page
        // 2 gives 21 to 40, and page 3 starts at 41 and is cut off at 45.
        m_service->replyWith("code.web.relation", [](const RecordedRequest &request) {
            const qint64 page = request.field("page").toLongLong();
            const qint64 first = (page - 1) * 20 + 1;
            return ScriptedReply::json(relationReply(sites(first, std::min<qint64>(first + 19, 45)), 45));
        });
        m_service->reply("code.web.get", ok(Map{{"item", QVariant::fromValue(code(6, "c"))}}));
        QPointer<SiteCodeDetailPage> p = openEditorAsScripted(6);
        QVERIFY(p);
        QCOMPARE(m_service->requests("code.web.relation").first().fieldLines(),
                 (QStringList{"method=code.web.relation", "code_id=6", "page=1"}));
        QVERIFY(Ui::waitForOverlayGone());
        QTRY_VERIFY(p->relationTileOf(1));
        QCOMPARE(TapArea::visibleTextOf(p->relationCountLine()), QStringLiteral("当前代码已插入45个网站"));
        QVERIFY(p->relationSearchBox()->isVisible());
        QWidget *tile = p->relationTileOf(1);
        QCOMPARE(tile->findChild<QWidget *>(QStringLiteral("siteCodeRelationDomain"))->accessibleName(),
                 QStringLiteral("a1.com;www.a1.com"));
        QCOMPARE(tile->findChild<QToolButton *>(QStringLiteral("siteCodeRelationRemove"))->toolTip(),
                 QStringLiteral("从网站移除当前代码"));
        // The width may shrink to fit the panel, so it is only bounded, while the height is fixed.
        QVERIFY(tile->width() <= SiteCodeDetailPage::RelationTileWidth);
        QCOMPARE(tile->height(), SiteCodeDetailPage::RelationTileHeight);
        Ui::saveShot(m_app->window(), QStringLiteral("site-code-relations"));

        // Scrolling to the end brings the extra tile into reach: the next pages follow in turn.
        for (int n = 2; n <= 3; ++n) {
            QScrollBar *bar = p->relationScroll()->verticalScrollBar();
            // The grid grows once its layout has run: keep at its end until the next page is asked for.
            QVERIFY(QTest::qWaitFor([&] {
                // Set anew on every pass, because the maximum grows when new tiles are laid out
                // and one jump could stop short of the real end. The longer timeout leaves room
                // for that.
                bar->setValue(bar->maximum());
                return m_service->count("code.web.relation") >= n;
            }, 15000));
            // 40 sites after page 2 and 45 after page 3, not 60, as the last page is short.
            // Waiting for this keeps the next pass from counting a page that has not been added
            // yet.
            QTRY_COMPARE(p->relations().size(), qsizetype(std::min(n * 20, 45)));
        }
        QCOMPARE(m_service->last("code.web.relation").field("page"), QStringLiteral("3"));
        // The next page number is moved on even after the last page, so it cannot tell whether
        // more will follow. The unchanged count of 3 below shows that page 4 is not asked for.
        QCOMPARE(p->relationNextPage(), qint64(4));
        QVERIFY(m_service->waitForIdle());
        QTRY_VERIFY(!p->relationGrid()->isBuilding());
        QCOMPARE(m_service->count("code.web.relation"), 3);
        QCOMPARE(p->relationRowOf(45), 44);
    }

    void relationSearchAndItsEmptyResult()
    {
        // A file code with a path and a script, so no save check stands in the way of the question
        // at the end. Of its 30 sites the first page lists 20.
        QPointer<SiteCodeDetailPage> p = openEditor(code(6, "c", QStringLiteral("替换文件"), QStringLiteral("{\"file\":\"/a.txt\"}")),
                                                    sites(1, 20), 30);
        QVERIFY(p);
        QVERIFY(Ui::waitForOverlayGone());
        QTRY_VERIFY(p->relationSearchBox()->isVisible());

        QVERIFY(Ui::click(p->relationSearchBox()->searchButton()));
        QVERIFY(Ui::waitForOverlay(Kind::Info, QStringLiteral("请输入网站域名或标题")));
        Ui::tapOverlay();
        QVERIFY(Ui::waitForOverlayGone());

        // A search while a page loads is skipped.
        m_service->clearRequests();
        m_service->hold("code.web.relation");
        // Called directly to have a page load under way at a known moment. Its answer is held, so
        // the search below certainly falls into that time.
        p->loadSiteCodeRelations();
        QVERIFY(m_service->waitForRequest("code.web.relation"));
        QVERIFY(p->isRelationLoading());
        QVERIFY(Ui::typeText(p->relationSearchBox()->field(), QStringLiteral("a1 b")));
        QCOMPARE(p->relationKeyword(), QStringLiteral("a1 b"));
        // Skipped without a toast and without a request: the count after the release is still 1,
        // the page load itself. The typed keyword stays and is used by the click further down.
        p->searchRelations();
        QVERIFY(Ui::waitForOverlayGone());
        m_service->release("code.web.relation");
        QTRY_VERIFY(!p->isRelationLoading());
        QCOMPARE(m_service->count("code.web.relation"), 1);

        // A search that matches nothing empties the panel, search field included.
        m_service->reply("code.web.relation", relationReply({}, 0));
        QVERIFY(Ui::click(p->relationSearchBox()->searchButton()));
        QVERIFY(m_service->waitForRequest("code.web.relation", 2));
        // A search starts again at page 1 and sends the keyword split at the space, along with the
        // code's id.
        QCOMPARE(m_service->last("code.web.relation").fieldLines(),
                 (QStringList{"method=code.web.relation", "code_id=6", "keywords=a1", "keywords=b", "page=1"}));
        QVERIFY(Ui::waitForOverlayGone());
        QTRY_VERIFY(p->relationEmptyView()->isVisible());
        QVERIFY(!p->relationSearchBox()->isVisible());

        // What decides saving and deleting is the count without a keyword: still carried.
        QCOMPARE(p->carryingSites().value_or(-1), qint64(30));
        QVERIFY(Ui::click(p->deleteButton()));
        QTRY_VERIFY(currentAlert());
        QCOMPARE(currentAlert()->description(), QStringLiteral("仅删除本地代码不会删除已替换的网站代码！"));
        QVERIFY(answerAlert(currentAlert(), AlertAnswer::Cancel));
        QTRY_VERIFY(!currentAlert());
        QVERIFY(Ui::click(p->saveButton()));
        QTRY_VERIFY(currentAlert());
        QCOMPARE(currentAlert()->title(), QStringLiteral("保存代码"));
    }

    void removingTheLastSiteEmptiesThePanel()
    {
        QPointer<SiteCodeDetailPage> p = openEditor(code(6, "c"), sites(4, 5));
        QVERIFY(p);
        QVERIFY(Ui::waitForOverlayGone());
        QTRY_VERIFY(p->relationTileOf(5) && Ui::isReachable(p->relationTileOf(5)->findChild<QToolButton *>(QStringLiteral("siteCodeRelationRemove"))));

        // Fails one removal. The ones in the loop below are not scripted and are expected to go
        // through.
        m_service->replyOnce("code.web.remove", failure("移除失败"));
        QVERIFY(Ui::click(p->relationTileOf(5)->findChild<QToolButton *>(QStringLiteral("siteCodeRelationRemove"))));
        QTRY_VERIFY(currentAlert());
        QCOMPARE(currentAlert()->title(), QStringLiteral("移除代码"));
        QCOMPARE(currentAlert()->description(), QStringLiteral("是否从网站移除当前代码？"));
        QVERIFY(answerAlert(currentAlert(), AlertAnswer::Confirm));
        QVERIFY(Ui::waitForOverlay(Kind::Info, QStringLiteral("移除失败")));
        QCOMPARE(m_service->last("code.web.remove").fieldLines(),
                 (QStringList{"method=code.web.remove", "code_id=6", "web_id=5"}));
        // The tile leaves the panel after the service has agreed, not before, so a refusal leaves
        // both sites in place.
        QCOMPARE(p->relations().size(), qsizetype(2));
        Ui::tapOverlay();
        QVERIFY(Ui::waitForOverlayGone());

        for (qint64 id : {5, 4}) {
            // The tile is looked up again by its id on each pass, since the first removal changes
            // the grid and a pointer from before might no longer be valid.
            QTRY_VERIFY(p->relationTileOf(id)
                        && Ui::isReachable(p->relationTileOf(id)->findChild<QToolButton *>(QStringLiteral("siteCodeRelationRemove"))));
            QVERIFY(Ui::click(p->relationTileOf(id)->findChild<QToolButton *>(QStringLiteral("siteCodeRelationRemove"))));
            QTRY_VERIFY(currentAlert());
            QVERIFY(answerAlert(currentAlert(), AlertAnswer::Confirm));
            QVERIFY(m_service->waitForIdle());
            QVERIFY(Ui::waitForOverlayGone());
            // A row of -1 means that the site is no longer in the list.
            QTRY_COMPARE(p->relationRowOf(id), -1);
        }
        QTRY_VERIFY(p->relationEmptyView()->isVisible());
        QCOMPARE(p->relationTotal(), qint64(0));
        // Removals lower the count without another load, from 2 to 0. This is the same count that
        // saving consults next.
        QCOMPARE(p->carryingSites().value_or(-1), qint64(0));

        // No site carries it now: saving asks nothing.
        m_service->reply("code.web.save", ok(Map{{"item", QVariant::fromValue(Map{{"id", 6}, {"base", "自定义"}, {"name", "c"}})}}));
        QVERIFY(pressSave(p));
        QVERIFY(m_service->waitForRequest("code.web.save"));
        QVERIFY(Ui::waitForOverlay(Kind::Success, QStringLiteral("保存成功")));
        QVERIFY(!currentAlert());
    }

    // ---- failed loads

    void failedRelationLoadCountsAsCarried()
    {
        m_service->reply("code.web.get", ok(Map{{"item", QVariant::fromValue(code(6, "c"))}}));
        m_service->reply("code.web.relation", failure("网站读取失败"));
        QPointer<SiteCodeDetailPage> p = openEditorAsScripted(6);
        QVERIFY(p);
        QVERIFY(Ui::waitForOverlay(Kind::Info, QStringLiteral("网站读取失败")));
        // No value at all, which is not the same as 0: the number of sites is unknown. Saving then
        // asks as if the code were carried, so a failed load cannot skip the question.
        QVERIFY(!p->carryingSites());
        // The two loads do not depend on each other: the record is shown and can be edited
        // although its sites could not be read.
        QCOMPARE(p->scriptField()->text(), QStringLiteral("console.log(1)"));
        Ui::tapOverlay();
        QVERIFY(Ui::waitForOverlayGone());
        QVERIFY(pressSave(p));
        QTRY_VERIFY(currentAlert());
        QCOMPARE(currentAlert()->title(), QStringLiteral("保存代码"));
    }

    void failedRecordLoadSavesNothingAndHandsNothingBack()
    {
        m_app->open(QStringLiteral("/below"));
        m_service->reply("code.web.get", failure("代码不存在"));
        m_service->reply("code.web.relation", relationReply({}, 0));
        auto result = std::make_shared<Ui::Outcome<QVariant>>();
        Ui::track(m_app->navigator()->push(QStringLiteral("/code/web_detail"), Map{{"code_id", 9}}), result);
        QVERIFY(Ui::waitForOverlay(Kind::Info, QStringLiteral("代码不存在")));
        QVERIFY(m_service->waitForIdle());
        // The relation request has been answered by now as well. Its success must not take away
        // the toast about the record.
        QCOMPARE(Ui::overlay().kind, Kind::Info);
        Ui::tapOverlay();
        QVERIFY(Ui::waitForOverlayGone());
        QPointer<SiteCodeDetailPage> p = editor();

        // There is no loaded record to save, so the button repeats the load error. Saving here
        // could otherwise overwrite the stored code 9 with blank values.
        QVERIFY(pressSave(p));
        QVERIFY(Ui::waitForOverlay(Kind::Info, QStringLiteral("代码不存在")));
        QVERIFY(m_service->waitForIdle());
        QCOMPARE(m_service->count("code.web.save"), 0);
        Ui::tapOverlay();
        QVERIFY(Ui::waitForOverlayGone());

        QVERIFY(Ui::click(p->frame()->backButton()));
        QTRY_VERIFY(result->done);
        // The push ends without a value, so the page beneath gets no empty record to put in place
        // of its own.
        QVERIFY(!result->value.isValid());
    }
};

// Makes the main function with a QApplication, which the widgets need. The class is declared in a
// source file, so its generated meta-object code is included after it.
QTEST_MAIN(TestSiteCodePages)
#include "tst_site_code_pages.moc"
