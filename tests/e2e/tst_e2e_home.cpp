// The home page against the real moorcell: signed in as the first
// administrator, it shows the service's site programs, the first page of its
// package catalogue with the covers it serves, and the local packages; a
// package file dropped onto the drop zone is added and shows up after the
// reload, and its tile deletes it again.

#include "support/MoorcellRunner.h"
#include "support/UiHelpers.h"

#include "controls/Dialogs.h"
#include "controls/ExtentGrid.h"
#include "sites/LazyTileGrid.h"
#include "controls/PictureBox.h"
#include "service/AppSettings.h"
#include "service/Decryption.h"
#include "service/LocalServiceClient.h"
#include "service/Preferences.h"
#include "service/ServiceConfig.h"
#include "service/ServiceReply.h"
#include "service/Session.h"
#include "shell/AdminApi.h"
#include "shell/StartupAuth.h"
#include "sites/HomePage.h"
#include "sites/PackDropZone.h"
#include "sites/PackTile.h"
#include "sites/SiteApi.h"

#include <QFile>
#include <QMimeData>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QtTest>

using Kind = OverlayState::Kind;

namespace {

// Password hashing takes a while per login or add.
constexpr int ServiceWaitMs = 15000;

const QString Username = QStringLiteral("ops");
const QString Password = QStringLiteral("Passw0rd!x");

QStringList names(const QVariantList &records)
{
    QStringList out;
    for (const QVariant &record : records)
        out.append(toMap(record).text("name"));
    return out;
}

// The built tiles of a grid of package tiles.
QList<PackTile *> tilesOf(LazyTileGrid *grid)
{
    QList<PackTile *> tiles;
    for (QWidget *cell : grid->builtCells()) {
        if (auto *tile = qobject_cast<PackTile *>(cell))
            tiles.append(tile);
    }
    return tiles;
}

QStringList tileNames(LazyTileGrid *grid)
{
    QStringList out;
    for (PackTile *tile : tilesOf(grid))
        out.append(tile->record().text("name"));
    return out;
}

// A drag of local files entering the drop zone and dropped there.
void dropFiles(QWidget *zone, const QStringList &paths)
{
    QMimeData data;
    QList<QUrl> urls;
    for (const QString &path : paths)
        urls.append(QUrl::fromLocalFile(path));
    data.setUrls(urls);
    const QPointF centre = QRectF(zone->rect()).center();
    QDragEnterEvent enter(centre.toPoint(), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(zone, &enter);
    QDropEvent drop(centre, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(zone, &drop);
}

bool laidOut(HomePage *home)
{
    ExtentGrid *basic = home->basicGrid();
    if (basic->isVisible() && basic->height() != basic->heightForWidth(basic->width()))
        return false;
    for (LazyTileGrid *grid : {home->onlineGrid(), home->localGrid()}) {
        if (grid->isVisible() && (grid->height() != grid->heightForWidth(grid->width()) || grid->isBuilding()))
            return false;
    }
    return true;
}

} // namespace

class TestE2eHome final : public QObject
{
    Q_OBJECT

private:
    MoorcellRunner m_service;
    QTemporaryDir m_files;
    QString m_token; // of the signed-in first administrator

    static HomePage *home(const Ui::TestApp &app) { return qobject_cast<HomePage *>(app.topPage()); }

    // Opens "/" as the signed-in administrator and waits until the start-up
    // and the three loads are done.
    QPointer<HomePage> openHome(Ui::TestApp &app, std::optional<Map> argument = std::nullopt)
    {
        // Each test window has a preference store of its own.
        appPreferences().setText("access_token", m_token);
        startupState() = StartupState{};
        app.open("/", argument);
        QPointer<HomePage> page = home(app);
        if (!QTest::qWaitFor([] { return startupState().status && !isOverlayShown(); }, ServiceWaitMs)) {
            qWarning() << "not loaded:" << startupState().status << int(overlayState().kind) << overlayState().text;
            return nullptr;
        }
        if (!page || !QTest::qWaitFor([&page] { return page && laidOut(page); }, 5000))
            return nullptr;
        return page;
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_files.isValid());
        QVERIFY2(m_service.start(), qPrintable(m_service.errorText()));
        // The application reads the key the service uses.
        qputenv("TARNWICK_SERVICE_KEY_FILE", QFile::encodeName(m_service.serviceKeyFile()));
        ServiceKey::forget();
        AppSettings::setServiceBaseUrl(m_service.baseUrl());
        setServiceConfig({});
        resetSession();
        setStartupRetryDelay(200);
        HomePage::setScrollTimings(100, 200);

        // The first administrator, set up from the setup session, then signed in.
        {
            Ui::TestApp app;
            app.open("/");
            QTRY_VERIFY_WITH_TIMEOUT(startupState().status, ServiceWaitMs);
            QVERIFY(Ui::waitForOverlayGone());
            QCOMPARE(currentAdmin().integer("id", -1), 0);
        }
        const Map added = QCoro::waitFor(callService(
            Map{{"method", "admin.add"}, {"username", Username}, {"password", Password}, {"email", "ops@example.test"}}));
        QVERIFY2(ServiceReply::code(added) == 0, qPrintable(ServiceReply::message(added)));
        const Map login = QCoro::waitFor(loginAdmin(Username, Password));
        QVERIFY2(ServiceReply::code(login) == 0, qPrintable(ServiceReply::message(login)));
        m_token = login.text("access_token");
        QVERIFY(!m_token.isEmpty());
    }

    void cleanupTestCase() { m_service.stop(); }

    void showsTheServicesPackages()
    {
        Ui::TestApp app;
        const QPointer<HomePage> page = openHome(app);
        QVERIFY(page);
        QCOMPARE(currentAdmin().text("username"), Username);
        QCOMPARE(currentAdmin().integer("id"), 1);

        // What the service holds, asked for directly.
        const Map basic = QCoro::waitFor(searchBasicApps());
        OnlinePackSearch search;
        search.reIndex = true;
        const Map online = QCoro::waitFor(searchOnlinePacks(search));
        QVERIFY(ServiceReply::ok(basic) && ServiceReply::ok(online));
        const QStringList programs = names(basic.list("app_list"));
        QCOMPARE(programs, (QStringList{"WordPress", "ZBlog", "EYouCms"}));
        const QStringList catalogue = names(online.list("app_list"));
        QVERIFY(!catalogue.isEmpty());
        QVERIFY(catalogue.size() <= 50);

        // The programs, each as "安装" + name with its picture from the service.
        QVERIFY(page->basicSection()->isVisible());
        QCOMPARE(page->basicGrid()->count(), programs.size());
        for (const QString &program : programs)
            QVERIFY2(Ui::findByText("安装" + program, page), qPrintable(program));
        for (QWidget *cell : page->basicGrid()->cells()) {
            auto *picture = cell->findChild<PictureBox *>();
            QVERIFY(picture);
            QTRY_VERIFY_WITH_TIMEOUT(picture->hasPicture(), 5000);
        }

        // The first page of the catalogue in the service's order, covers loaded.
        QVERIFY(page->onlineSection()->isVisible());
        // Tiles are built for the rows near the shown part.
        QCOMPARE(page->onlineGrid()->count(), catalogue.size());
        const QStringList built = tileNames(page->onlineGrid());
        QVERIFY(!built.isEmpty());
        QCOMPARE(built, catalogue.mid(0, built.size()));
        int covers = 0;
        int placeholders = 0;
        for (PackTile *tile : tilesOf(page->onlineGrid())) {
            if (tile->cover()) {
                ++covers;
                QTRY_VERIFY_WITH_TIMEOUT(tile->cover()->hasPicture(), 5000);
            } else {
                ++placeholders;
                QCOMPARE(tile->placeholder()->text(), QStringLiteral("(>_<)"));
            }
            QCOMPARE(tile->versionText().isEmpty(), tile->record().text("version").isEmpty());
        }
        QVERIFY(covers > 0);

        // No local package yet: the drop zone alone.
        QVERIFY(page->localSection()->isVisible());
        QVERIFY(page->dropZone());
        QCOMPARE(page->localGrid()->count(), 1);
        Ui::saveShot(app.window(), "e2e-home");
        if (placeholders == 0)
            qInfo("the catalogue's first page has no package without a cover");
    }

    void droppedPackageIsAddedAndDeleted()
    {
        const QString path = m_files.filePath("企业官网.zmo.gz");
        {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(QByteArray("site package ") + QByteArray::number(QDateTime::currentMSecsSinceEpoch()));
        }
        Ui::TestApp app;
        const QPointer<HomePage> page = openHome(app);
        QVERIFY(page);
        QCOMPARE(page->localPacks().size(), 0);

        // Two files at once are refused before anything is sent.
        dropFiles(page->dropZone(), {path, path + ".copy"});
        QVERIFY(Ui::waitForOverlay(Kind::Error, "每次最多只能导入一个站包"));
        Ui::tapOverlay();
        QVERIFY(Ui::waitForOverlayGone());

        // One package: added, the list reloaded, the service's message shown.
        dropFiles(page->dropZone(), {path});
        QVERIFY(Ui::waitForOverlay(Kind::Success, "站包添加成功", ServiceWaitMs));
        // Tiles are built near the shown part: the local packages are shown.
        page->scrollArea()->verticalScrollBar()->setValue(
            page->localSection()->mapTo(page->scrollArea()->widget(), QPoint(0, 0)).y());
        QTRY_COMPARE(tileNames(page->localGrid()), QStringList{"企业官网"});
        QCOMPARE(page->localGrid()->count(), 2);
        PackTile *tile = tilesOf(page->localGrid()).first();
        QVERIFY(tile->placeholder());
        QVERIFY(!tile->versionBadge());
        QVERIFY(tile->deleteButton());
        QVERIFY(Ui::waitForOverlayGone(4000));
        QTRY_VERIFY(laidOut(page));
        Ui::saveShot(app.window(), "e2e-home-local-package");

        // The same content again: the service keeps one copy and says so.
        dropFiles(page->dropZone(), {path});
        QVERIFY(Ui::waitForOverlay(Kind::Success, "站包已存在", ServiceWaitMs));
        QCOMPARE(tileNames(page->localGrid()), QStringList{"企业官网"});
        QVERIFY(Ui::waitForOverlayGone(4000));

        // The name test of the page: a capitalised marker never reaches the service.
        dropFiles(page->dropZone(), {m_files.filePath("SITE.ZMO.GZ")});
        QVERIFY(Ui::waitForOverlay(Kind::Error, "站包格式错误"));
        Ui::tapOverlay();
        QVERIFY(Ui::waitForOverlayGone());

        // A new home page shows the package too, and scrolls to it when asked.
        const QPointer<HomePage> again = openHome(app, Map{{"scroll_to", "local_app"}});
        QVERIFY(again);
        QCOMPARE(again->localPacks().size(), 1);
        QScrollBar *bar = again->scrollArea()->verticalScrollBar();
        const int top = again->localSection()->mapTo(again->scrollArea()->widget(), QPoint(0, 0)).y();
        QTRY_COMPARE_WITH_TIMEOUT(bar->value(), std::min(top, bar->maximum()), 5000);
        QTRY_COMPARE(tileNames(again->localGrid()), QStringList{"企业官网"});
        Ui::saveShot(app.window(), "e2e-home-scrolled");

        // Its delete button asks, then the service forgets it.
        QVERIFY(Ui::click(tilesOf(again->localGrid()).first()->deleteButton()));
        QTRY_VERIFY(currentAlert());
        QCOMPARE(currentAlert()->description(), QStringLiteral("即将删除 [企业官网]，是否继续？"));
        QVERIFY(answerAlert(currentAlert(), AlertAnswer::Confirm));
        QTRY_VERIFY_WITH_TIMEOUT(!currentAlert(), ServiceWaitMs);
        QVERIFY(Ui::waitForOverlayGone());
        QCOMPARE(again->localGrid()->count(), 1);
        const Map local = QCoro::waitFor(searchLocalPacks());
        QVERIFY(ServiceReply::ok(local));
        QVERIFY(local.list("app_pack_list").isEmpty());
    }
};

QTEST_MAIN(TestE2eHome)
#include "tst_e2e_home.moc"
