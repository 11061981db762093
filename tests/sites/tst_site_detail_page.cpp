// The site detail page against the scripted service: the title, the folder
// listing with its headers over their columns (beside a scroll bar too), the
// path bar three levels down and its links, "刷新", a failed load followed by
// a double tap, rows that do not open, a site without a root, and deleting
// the site from the page.

#include "support/ScriptedService.h"
#include "support/UiHelpers.h"

#include "controls/Dialogs.h"
#include "controls/TextHelpers.h"
#include "service/AppSettings.h"
#include "service/Json.h"
#include "service/ServiceConfig.h"
#include "service/Session.h"
#include "shell/PageFrame.h"
#include "shell/RouteTable.h"
#include "sites/tools/SiteDetailPage.h"
#include "sites/tools/SiteFileList.h"

#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QtTest>

using Kind = OverlayState::Kind;

namespace {

// site() puts this folder in its record, and the expected request paths and path-bar links are
// built from the same constant. It has no trailing slash, because the tests append "/a" and the
// like directly.
const QString Root = QStringLiteral("/www/wwwroot/www.example.com");

// The values come back in the checks: id 12 as "check_ids=12" when deleting, host_id 7 as
// "host_id=7" when listing, and the first domain as the start of the page title. Passing another
// path moves the site's root.
Map site(const QString &path = Root)
{
    return Map{{"id", qint64(12)},
               {"title", "示例博客"},
               {"domain", QVariantList{"www.example.com", "example.com"}},
               {"host_id", qint64(7)},
               {"path", path}};
}

// The modification time is fixed so that the accessible text of a row can be compared as a whole
// string.
Map entry(const QString &name, bool isDir, const QString &size = QStringLiteral("4.0 KB"))
{
    return Map{{"name", name}, {"is_dir", isDir}, {"up_time", "2026-12-01 10:00:00"}, {"size", size}};
}

// A successful reply has code 0 and an empty msg. With no entries file_list is an empty array,
// which stands for an empty folder rather than a failed load.
QString listing(const QList<Map> &entries)
{
    QVariantList list;
    for (const Map &e : entries)
        list.append(QVariant::fromValue(e));
    return Json::stringify(Map{{"code", 0}, {"msg", ""}, {"file_list", list}});
}

// Carries no file_list, only the code and the message that the tests then expect to read in the
// error overlay.
QString failure(int code, const QString &message)
{
    return Json::stringify(Map{{"code", code}, {"msg", message}});
}

// Puts a bare Page in place of "/site/web", where a deletion ends, so the tests depend on nothing
// that the real route would build. The object name and the argument are kept because the deletion
// test reads both; every other route goes to generateRoute.
Page *buildRoute(const QString &route, const std::optional<Map> &argument)
{
    if (route == QLatin1String("/site/web")) {
        auto *page = new Page;
        page->setObjectName(route);
        page->setRouteArgument(argument);
        return page;
    }
    return generateRoute(route, argument);
}

// Waits until an alert is current and its first button can be reached. When one alert follows
// another, pass the first as previous; otherwise the wait could end at once on the alert that was
// just answered.
Alert *waitForAlert(Alert *previous = nullptr)
{
    Alert *alert = nullptr;
    QTest::qWaitFor([&] {
        alert = currentAlert();
        return alert && alert != previous && Ui::isReachable(alert->buttons().value(0));
    });
    return alert;
}

} // namespace

// The helpers stay outside the slots section because Qt Test runs private slots as test functions.
// Every test starts with a new service and a new app, so request counts begin at zero.
class TestSiteDetailPage final : public QObject
{
    Q_OBJECT

private:
    // The app's pages send their requests here, so it is created before m_app and released after
    // it.
    std::unique_ptr<ScriptedService> m_service;
    std::unique_ptr<Ui::TestApp> m_app;

    // Gives null when the top page is of another type, no listing request arrives or the overlay
    // stays, so each caller verifies the result first. On success one "host.file.search" has been
    // counted, and the later counts build on that one.
    QPointer<SiteDetailPage> openPage(const Map &record = site(), const QString &rootReply = listing({}))
    {
        // Queued before the page opens, since opening it already sends the listing request.
        m_service->replyOnce("host.file.search", rootReply);
        m_app->open(QStringLiteral("/site/web_detail"), record);
        QPointer<SiteDetailPage> page = qobject_cast<SiteDetailPage *>(m_app->topPage());
        if (!page || !m_service->waitForRequest("host.file.search") || !Ui::waitForOverlayGone())
            return nullptr;
        return page;
    }

    // Double-taps a row as the operator would.
    static void doubleTap(SiteDetailPage *page, int row)
    {
        // Mouse events of an item view belong to its viewport, and rowRect() gives its rectangle
        // in the viewport's coordinates.
        QWidget *viewport = page->fileView()->viewport();
        const QPoint at = page->fileView()->rowRect(row).center();
        QTest::mouseClick(viewport, Qt::LeftButton, {}, at);
        QTest::mouseDClick(viewport, Qt::LeftButton, {}, at);
    }

    // Double-taps a folder row and waits for its listing.
    bool openFolder(SiteDetailPage *page, int row, const QString &reply)
    {
        // Read before the double tap, so that the wait is for a new request and not for one
        // already counted. After openPage() the count is 1, and the first folder opened waits for
        // 2.
        const int before = m_service->count("host.file.search");
        m_service->replyOnce("host.file.search", reply);
        doubleTap(page, row);
        return m_service->waitForRequest("host.file.search", before + 1) && Ui::waitForOverlayGone();
    }

    // The folder asked for last, whether or not its load succeeded; after a failure it differs
    // from the page's shownPath().
    QString lastPath() const { return m_service->last("host.file.search").field("path"); }

    // The pieces of the path bar after the home icon: texts and, for links, the folder they open.
    static QStringList barPieces(SiteDetailPage *page)
    {
        QStringList out;
        // Children of a hidden bar are not visible either, so at the root the result is an empty
        // list. Widgets with neither of the two object names are left out.
        for (QWidget *w : page->pathBar()->findChildren<QWidget *>()) {
            if (!w->isVisible())
                continue;
            if (w->objectName() == QLatin1String("siteDetailPathLink"))
                out.append(TapArea::visibleTextOf(w) + QStringLiteral(" -> ") + w->property("path").toString());
            else if (w->objectName() == QLatin1String("siteDetailPathCurrent"))
                out.append(TapArea::visibleTextOf(w));
        }
        return out;
    }

private Q_SLOTS:
    // The service comes first because its address goes into the settings, and the app last so that
    // its pages find address, configuration and admin in place. Configuration and admin are set
    // after resetSession(), so the reset cannot undo them.
    void init()
    {
        m_service = std::make_unique<ScriptedService>();
        AppSettings::setServiceBaseUrl(m_service->baseUrl());
        resetSession();
        setServiceConfig(Map{{"ready", true}});
        setCurrentAdmin(Map{{"id", qint64(1)}, {"username", "ops"}});
        m_app = std::make_unique<Ui::TestApp>(buildRoute);
    }

    // The app goes while the service still exists, and deletions left pending by either are
    // flushed before the next test.
    void cleanup()
    {
        m_app.reset();
        m_service.reset();
        Ui::flushDeletes();
    }

    // The title joins the first domain and the site's own title with " - ", but a title equal to
    // that domain is not shown twice.
    void titleOfTheSite_data()
    {
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("expected");
        QTest::newRow("title differs") << "示例博客" << "www.example.com - 示例博客";
        QTest::newRow("title equals the first domain") << "www.example.com" << "www.example.com";
    }

    void titleOfTheSite()
    {
        QFETCH(QString, title);
        QFETCH(QString, expected);
        Map record = site();
        record.insert("title", title);
        QCOMPARE(SiteDetailPage::titleOf(record), expected);
    }

    void opensTheSiteRoot()
    {
        // The folder is given a size of its own, "4096", so the "-" checked below must come from
        // its being a folder and not from a missing value.
        const QPointer<SiteDetailPage> page =
            openPage(site(), listing({entry("wp-content", true, "4096"), entry("index.php", false, "405 B")}));
        QVERIFY(page);
        // The whole list is compared, so an added, missing or reordered field fails as well.
        // Opening asks with refresh=false; only the refresh test expects true.
        QCOMPARE(m_service->last("host.file.search").fieldLines(),
                 (QStringList{"method=host.file.search", "host_id=7", "path=" + Root, "refresh=false"}));
        QCOMPARE(page->frame()->title(), QStringLiteral("www.example.com - 示例博客"));
        QVERIFY(!page->pathBar()->isVisible());
        QVERIFY(page->fileView()->isVisible());
        SiteFileModel *model = page->fileView()->fileModel();
        QCOMPARE(model->rowCount(), 2);
        // A folder shows "-" whatever its size says.
        QCOMPARE(model->index(0).data(SiteFileModel::SizeRole).toString(), QStringLiteral("-"));
        QCOMPARE(model->index(1).data(SiteFileModel::SizeRole).toString(), QStringLiteral("405 B"));
        QCOMPARE(model->index(1).data(Qt::AccessibleTextRole).toString(),
                 QStringLiteral("index.php 2026-12-01 10:00:00 405 B"));
        QCOMPARE(page->fileView()->rowRect(0).height(), SiteFileDelegate::RowHeight);
        QCOMPARE(page->deleteLink()->toolTip(), QStringLiteral("删除网站"));
        QCOMPARE(page->refreshLink()->toolTip(), QStringLiteral("刷新目录"));
        QCOMPARE(page->exportButton()->toolTip(), QStringLiteral("生成站包"));

        // A file row does not open.
        doubleTap(page, 1);
        // A request that must not happen cannot be waited for, so the test lets the service go
        // idle, allows 50 ms more for a late one, and then expects only the request from opening.
        QVERIFY(m_service->waitForIdle());
        QTest::qWait(50);
        QCOMPARE(m_service->count("host.file.search"), 1);
    }

    // Two rows are expected to fit and forty to overflow the view, which makes the scroll bar
    // narrow the viewport.
    void headersStandOverTheirValues_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<bool>("scrolls");
        QTest::newRow("a few rows") << 2 << false;
        QTest::newRow("rows beside a scroll bar") << 40 << true;
    }

    void headersStandOverTheirValues()
    {
        QFETCH(int, count);
        QFETCH(bool, scrolls);
        QList<Map> entries;
        for (int i = 0; i < count; ++i)
            entries.append(entry(QStringLiteral("file-%1.php").arg(i), false, QStringLiteral("%1 KB").arg(i)));
        const QPointer<SiteDetailPage> page = openPage(site(), listing(entries));
        QVERIFY(page);
        SiteFileView *view = page->fileView();
        // The scroll bar appears only once the rows are laid out, hence the retrying comparison.
        QTRY_COMPARE(view->verticalScrollBar()->isVisible(), scrolls);
        // Where the first row draws each column, and where its header stands, in the window.
        const auto windowX = [this](QWidget *widget, int x) { return widget->mapTo(m_app->window(), QPoint(x, 0)).x(); };
        // The row rectangle is copied once below and the columns are computed from it, so it must
        // already span the final viewport width.
        QTRY_COMPARE(view->rowRect(0).width(), view->viewport()->width());
        const QRect row = view->rowRect(0);
        SiteFileHeader *header = page->fileHeader();
        // Retried until the header has followed the viewport's width; the two comparisons after it
        // then run on a settled layout.
        QTRY_COMPARE(windowX(header->timeLabel(), 0), windowX(view->viewport(), SiteFileDelegate::timeColumn(row).left()));
        QCOMPARE(windowX(header->sizeLabel(), 0), windowX(view->viewport(), SiteFileDelegate::sizeColumn(row).left()));
        QCOMPARE(windowX(header->nameLabel(), 0), windowX(view->viewport(), SiteFileDelegate::nameColumn(row).left()));
        QCOMPARE(TapArea::visibleTextOf(header->timeLabel()), QStringLiteral("修改时间"));
        QCOMPARE(TapArea::visibleTextOf(header->sizeLabel()), QStringLiteral("大小"));
        QCOMPARE(TapArea::visibleTextOf(header->nameLabel()), QStringLiteral("文件名"));
        if (scrolls)
            Ui::saveShot(m_app->window(), QStringLiteral("site-detail-file-list"));
    }

    void anEmptyFolderSaysSo()
    {
        // The default reply of openPage() is a listing without entries.
        const QPointer<SiteDetailPage> page = openPage();
        QVERIFY(page);
        QVERIFY(page->emptyView()->isVisible());
        QVERIFY(!page->fileView()->isVisible());
        QVERIFY(Ui::findByText(QStringLiteral("当前目录没有文件"), page));
    }

    // The last piece is the current folder and has no link; those before it link to their own full
    // path. The root adds no piece.
    void thePathBarThreeLevelsDown_data()
    {
        QTest::addColumn<int>("depth");
        QTest::addColumn<QStringList>("pieces");
        QTest::newRow("root") << 0 << QStringList{};
        QTest::newRow("a") << 1 << QStringList{"a"};
        QTest::newRow("a/b") << 2 << QStringList{"a -> " + Root + "/a", "b"};
        QTest::newRow("a/b/c") << 3 << QStringList{"a -> " + Root + "/a", "b -> " + Root + "/a/b", "c"};
    }

    void thePathBarThreeLevelsDown()
    {
        QFETCH(int, depth);
        QFETCH(QStringList, pieces);

        const QPointer<SiteDetailPage> page = openPage(site(), listing({entry("a", true)}));
        QVERIFY(page);
        const QStringList names{"a", "b", "c"};
        QString path = Root;
        // Row 0 of each reply is the folder to open next. For depth 3 the replies start with "b",
        // then "c", then the file "readme.txt", as no name is left.
        for (int level = 0; level < depth; ++level) {
            const QString next = level + 1 < names.size() ? names.at(level + 1) : QStringLiteral("readme.txt");
            QVERIFY(openFolder(page, 0, listing({entry(next, level + 1 < names.size()), entry("style.css", false)})));
            path += "/" + names.at(level);
            QCOMPARE(lastPath(), path);
        }
        QCOMPARE(page->pathBar()->isVisible(), depth > 0);
        QCOMPARE(barPieces(page), pieces);
        if (depth == 3)
            Ui::saveShot(m_app->window(), QStringLiteral("site-detail-three-levels"));
        // At depth 0 and 1 the bar holds no link to follow.
        if (depth < 2)
            return;

        // The first link opens its folder; the home icon the root.
        m_service->replyOnce("host.file.search", listing({entry("b", true)}));
        QWidget *link = nullptr;
        // Links share one object name, and at depth 3 there are two, so the text picks the right
        // one.
        for (QWidget *w : page->pathBar()->findChildren<QWidget *>(QStringLiteral("siteDetailPathLink"))) {
            if (TapArea::visibleTextOf(w) == QLatin1String("a"))
                link = w;
        }
        QVERIFY(link);
        QVERIFY(Ui::click(link));
        // One request from opening, one for each folder and one for the link: at depth 2 this is
        // the fourth, and the home icon sends the fifth.
        QVERIFY(m_service->waitForRequest("host.file.search", depth + 2));
        QCOMPARE(lastPath(), Root + "/a");
        QVERIFY(Ui::waitForOverlayGone());
        // Going up drops the deeper levels, and "a" turns from a link into the current folder.
        QCOMPARE(barPieces(page), QStringList{"a"});
        QVERIFY(Ui::click(page->homeButton()));
        QVERIFY(m_service->waitForRequest("host.file.search", depth + 3));
        QCOMPARE(lastPath(), Root);
        QVERIFY(Ui::waitForOverlayGone());
        QVERIFY(!page->pathBar()->isVisible());
    }

    void refreshReadsTheFolderAgain()
    {
        const QPointer<SiteDetailPage> page = openPage(site(), listing({entry("a", true)}));
        QVERIFY(page);
        QVERIFY(Ui::click(page->refreshLink()));
        QVERIFY(m_service->waitForRequest("host.file.search", 2));
        // Same host and folder as on opening; only the refresh field changes.
        QCOMPARE(m_service->last("host.file.search").fieldLines(),
                 (QStringList{"method=host.file.search", "host_id=7", "path=" + Root, "refresh=true"}));
        QVERIFY(Ui::waitForOverlayGone());
        QVERIFY(!page->pathBar()->isVisible());
    }

    // After a failure the folder asked for and the folder on show differ, and the next double tap
    // must build its path from the one on show.
    void aFailedLoadThenADoubleTap()
    {
        const QPointer<SiteDetailPage> page = openPage(site(), listing({entry("a", true)}));
        QVERIFY(page);
        QVERIFY(openFolder(page, 0, listing({entry("b", true), entry("c", true)})));

        m_service->replyOnce("host.file.search", failure(-1, QStringLiteral("读取目录失败")));
        doubleTap(page, 0);
        QVERIFY(Ui::waitForOverlay(Kind::Error, QStringLiteral("读取目录失败")));
        QCOMPARE(lastPath(), Root + "/a/b");
        // The bar names the folder asked for; the rows stay those of "a".
        QCOMPARE(barPieces(page), (QStringList{"a -> " + Root + "/a", "b"}));
        QCOMPARE(page->fileView()->fileModel()->rowCount(), 2);
        QCOMPARE(page->shownPath(), Root + "/a");

        // The error overlay has to be tapped away before the rows are used again.
        Ui::tapOverlay();
        QVERIFY(Ui::waitForOverlayGone());
        // "c" is a folder of "a", the listing on show.
        QVERIFY(openFolder(page, 1, listing({})));
        QCOMPARE(lastPath(), Root + "/a/c");
        QCOMPARE(barPieces(page), (QStringList{"a -> " + Root + "/a", "c"}));
    }

    // Joined to the root these names would lead elsewhere: "x/../../etc" resolves to
    // "/www/wwwroot/etc", outside the site.
    void rowsThatDoNotOpen_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("..") << "..";
        QTest::newRow(".") << ".";
        QTest::newRow("a slash") << "x/../../etc";
    }

    void rowsThatDoNotOpen()
    {
        QFETCH(QString, name);
        // The entry is marked as a folder, so it is the name that keeps it shut and not the rule
        // for files.
        const QPointer<SiteDetailPage> page = openPage(site(), listing({entry(name, true)}));
        QVERIFY(page);
        doubleTap(page, 0);
        QVERIFY(m_service->waitForIdle());
        QTest::qWait(50);
        QCOMPARE(m_service->count("host.file.search"), 1);
        QVERIFY(!isOverlayShown());
    }

    void aSiteWithoutARootAsksForNothing()
    {
        Map record = site();
        record.remove("path");
        // Opened directly, because openPage() would wait for a listing request that must not come
        // here.
        m_app->open(QStringLiteral("/site/web_detail"), record);
        auto *page = qobject_cast<SiteDetailPage *>(m_app->topPage());
        QVERIFY(page);
        QVERIFY(page->emptyView()->isVisible());
        QVERIFY(Ui::click(page->refreshLink()));
        QVERIFY(m_service->waitForIdle());
        QTest::qWait(50);
        QCOMPARE(m_service->count("host.file.search"), 0);
        QVERIFY(!isOverlayShown());
    }

    void deletingTheSiteOpensTheListWithoutArguments()
    {
        const QPointer<SiteDetailPage> page = openPage();
        QVERIFY(page);
        QVERIFY(Ui::click(page->deleteLink()));
        Alert *first = waitForAlert();
        QVERIFY(first);
        QCOMPARE(first->title(), QStringLiteral("删除当前网站"));
        QVERIFY(answerAlert(first, AlertAnswer::Confirm));
        // The deletion asks twice; passing the first alert makes sure the second one is answered.
        Alert *confirm = waitForAlert(first);
        QVERIFY(confirm);
        QVERIFY(answerPermanentDelete(confirm, QStringLiteral("确认删除")));
        QVERIFY(m_service->waitForRequest("web.delete"));
        // The site's id travels in check_ids, while host_id stays empty although the record holds
        // 7.
        QCOMPARE(m_service->last("web.delete").fieldLines(),
                 (QStringList{"method=web.delete", "tap=", "gid=", "host_id=", "check_all=false", "check_ids=12",
                              "del_web=false", "del_db=false"}));
        QVERIFY(QTest::qWaitFor([&] { return m_app->topPage() && m_app->topPage()->objectName() == "/site/web"; }));
        // One page left means the list replaced the whole stack, so there is no way back to the
        // page of the deleted site.
        QCOMPARE(m_app->navigator()->pages().size(), 1);
        QVERIFY(!m_app->topPage()->routeArgument().has_value());
    }

    void aRefusedDeletionKeepsThePage()
    {
        const QPointer<SiteDetailPage> page = openPage();
        QVERIFY(page);
        // Scripted before the dialogs start, since the request follows the second confirmation.
        m_service->reply("web.delete", failure(-1, QStringLiteral("删除失败")));
        QVERIFY(Ui::click(page->deleteLink()));
        Alert *first = waitForAlert();
        QVERIFY(first);
        QVERIFY(answerAlert(first, AlertAnswer::Confirm));
        Alert *confirm = waitForAlert(first);
        QVERIFY(confirm);
        QVERIFY(answerPermanentDelete(confirm, QStringLiteral("确认删除")));
        QVERIFY(Ui::waitForOverlay(Kind::Error, QStringLiteral("删除失败")));
        // The same page object must still be on top; had it been destroyed, the QPointer would be
        // null and the comparison would fail.
        QCOMPARE(m_app->topPage(), page.data());
    }
};

QTEST_MAIN(TestSiteDetailPage)
#include "tst_site_detail_page.moc"
