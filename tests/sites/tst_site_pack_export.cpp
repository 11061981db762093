// The site package export dialog against the scripted service: the field
// checks as one table, the developer fields kept for the next opening, the
// cover sizes, dropping through the shared drop control, the export itself
// and the link to the generated packages.

#include "support/ScriptedService.h"
#include "support/UiHelpers.h"

#include "controls/FormControls.h"
#include "service/AppSettings.h"
#include "service/Json.h"
#include "service/Preferences.h"
#include "service/Session.h"
#include "shell/Navigator.h"
#include "sites/tools/SitePackExportDialog.h"

#include <QBuffer>
#include <QDragEnterEvent>
#include <QImage>
#include <QMimeData>
#include <QPointer>
#include <QPushButton>
#include <QUrl>
#include <QtTest>

#include <memory>

using Kind = OverlayState::Kind;

namespace {

// Builds a refusal with only a code and a message. The tests below pass 1 for a message shown as
// an Info overlay and 101 for one shown as an Error overlay; a successful picture reply carries
// code 0.
QString failure(int code, const QString &message)
{
    return Json::stringify(Map{{"code", code}, {"msg", message}});
}

// Returns base64 text for a one-colour PNG. The cover test calls this again with the same size and
// compares the text with what the dialog kept, so equal sizes must give equal bytes.
QByteArray pngBase64(int width, int height)
{
    return Ui::pngBytes(QColor(0x53, 0x6D, 0xFE), QSize(width, height)).toBase64();
}

// The declared width and height are independent of the picture itself, so a row such as 1024x768
// can be tried without encoding a picture that large.
QString imageReply(int width, int height)
{
    // The picture sent back is small; the sizes are what the check reads.
    return Json::stringify(Map{{"code", 0},
                               {"msg", ""},
                               {"width", width},
                               {"height", height},
                               {"base64", QString::fromLatin1(pngBase64(40, 30))}});
}

// Files dragged from the desktop onto a drop area, as the window system delivers them.
void dropFiles(QWidget *area, const QStringList &paths)
{
    // Both events only point at this object. sendEvent delivers them before it returns, so a local
    // that outlives both calls is enough.
    QMimeData data;
    QList<QUrl> urls;
    for (const QString &path : paths)
        urls.append(QUrl::fromLocalFile(path));
    data.setUrls(urls);
    // The events go straight to the widget, so the position is in the area's own coordinates.
    const QPointF centre = QRectF(area->rect()).center();
    // The enter event comes first, as in a real drag, so the area has seen the files before they
    // are dropped on it. This constructor takes a whole-number point, hence toPoint; the drop
    // event takes the QPointF itself.
    QDragEnterEvent enter(centre.toPoint(), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(area, &enter);
    QDropEvent drop(centre, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(area, &drop);
}

// Every route opens a plain page that keeps its name and argument.
Page *namedPage(const QString &route, const std::optional<Map> &argument)
{
    // Created without a parent; whoever asked for the page takes it over.
    Page *page = new Page;
    // The route becomes the object name, which lets a test tell which page is on top by comparing
    // names.
    page->setObjectName(route);
    page->setRouteArgument(argument);
    return page;
}

} // namespace

// Each test function, and each row of a table, runs between its own init and cleanup, so it meets
// a new service and a new app. Most tests open the dialog through open(), act on its fields or its
// cover area, and then check three things: the overlay, the requests the service counted and the
// outcome of the dialog.
class TestSitePackExport final : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<ScriptedService> m_service;
    std::unique_ptr<Ui::TestApp> m_app;

    // Null when no dialog is open or when the top one is of another type, so it also serves as the
    // check that the export dialog is still there.
    SitePackExportDialog *dialog() const { return qobject_cast<SitePackExportDialog *>(m_app->topDialog()); }

    // Opens the dialog for site 12, the number that comes back as web_id=12 in the export request.
    // Returns null if it does not appear within two seconds, so callers verify the pointer first.
    // The outcome is shared with the caller, who can still read done and value once the dialog has
    // closed; the QPointer turns null if the dialog is deleted.
    QPointer<SitePackExportDialog> open(std::shared_ptr<Ui::Outcome<bool>> done)
    {
        Ui::track(showSitePackExportDialog(m_app->window(), 12), done);
        if (!QTest::qWaitFor([this] { return dialog() != nullptr; }, 2000))
            return nullptr;
        return dialog();
    }

private Q_SLOTS:
    void init()
    {
        // The service has to exist before its address can be put in the settings, and the settings
        // have to be in place before the app opens a page.
        m_service = std::make_unique<ScriptedService>();
        AppSettings::setServiceBaseUrl(m_service->baseUrl());
        resetSession();
        m_app = std::make_unique<Ui::TestApp>(namedPage);
        // Starting away from "/" makes the later move to the home page visible.
        m_app->open(QStringLiteral("/site/web"));
    }

    void cleanup()
    {
        // The app goes before the service it talks to, so no widget is left working against a
        // destroyed server. Pending deletions are flushed last.
        m_app.reset();
        m_service.reset();
        Ui::flushDeletes();
    }

    // Each refused row has exactly one bad field, so the expected message does not depend on the
    // order of the checks. In the version rows, an empty text passes; otherwise there must be a
    // dot, and each part between dots must read as a number. "1..0" fails on its empty middle
    // part.
    void checksDecideWhatIsSent_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("version");
        QTest::addColumn<QString>("site");
        QTest::addColumn<QString>("message"); // "" = sent

        const QString badVersion = QStringLiteral("版本号格式不正确");
        const QString badSite = QStringLiteral("请输入正确的网站地址");
        QTest::newRow("two parts") << "站包" << "1.0" << "https://a.cn" << "";
        QTest::newRow("three parts, several digits") << "站包" << "1.2.10" << "" << "";
        QTest::newRow("hexadecimal") << "站包" << "0x1F.2" << "" << "";
        // Split at the dot this gives "1e3" and "1", both numbers.
        QTest::newRow("exponent") << "站包" << "1e3.1" << "" << "";
        // The parts are " +1 " and " -2 "; spaces and signs around a number do not spoil it.
        QTest::newRow("signs and spaces") << "站包" << " +1 . -2 " << "" << "";
        QTest::newRow("empty version") << "站包" << "" << "" << "";
        QTest::newRow("no dot") << "站包" << "1" << "" << badVersion;
        QTest::newRow("ends with a dot") << "站包" << "1." << "" << badVersion;
        QTest::newRow("two dots in a row") << "站包" << "1..0" << "" << badVersion;
        QTest::newRow("letter first") << "站包" << "a.1" << "" << badVersion;
        QTest::newRow("nan") << "站包" << "nan.1" << "" << badVersion;
        QTest::newRow("inf") << "站包" << "1.inf" << "" << badVersion;
        QTest::newRow("hex without digits") << "站包" << "0x.1" << "" << badVersion;
        QTest::newRow("exponent without digits") << "站包" << "1e.1" << "" << badVersion;
        QTest::newRow("https only") << "站包" << "" << "https://" << "";
        QTest::newRow("http only") << "站包" << "" << "http://" << badSite;
        QTest::newRow("other scheme") << "站包" << "" << "ftp://a.cn" << badSite;
        QTest::newRow("no scheme") << "站包" << "" << "www.a.cn" << badSite;
        QTest::newRow("empty name") << "" << "1.0" << "" << "输入站包名称";
    }

    void checksDecideWhatIsSent()
    {
        QFETCH(QString, name);
        QFETCH(QString, version);
        QFETCH(QString, site);
        QFETCH(QString, message);
        auto done = std::make_shared<Ui::Outcome<bool>>();
        QPointer<SitePackExportDialog> d = open(done);
        QVERIFY(d);
        d->nameField()->setText(name);
        d->versionField()->setText(version);
        d->descField()->setText(QStringLiteral("已装缓存插件"));
        d->developerField()->setText(QStringLiteral("老王"));
        d->siteField()->setText(site);
        // The reply is held back so that the loading overlay stays up long enough to be seen;
        // otherwise the export could finish before the check.
        m_service->hold("web.export");
        QVERIFY(Ui::click(d->submitButton()));
        if (!message.isEmpty()) {
            QVERIFY(Ui::waitForOverlay(Kind::Info, message));
            // Counted after the message has appeared, when the checks have already run, so a
            // request sent in spite of the refusal would show up here.
            QCOMPARE(m_service->count("web.export"), 0);
            QVERIFY(dialog());
            return;
        }
        QVERIFY(Ui::waitForOverlay(Kind::Loading, QStringLiteral("即将生成站包")));
        QVERIFY(m_service->waitForRequest("web.export"));
        // The whole list is compared, order included. Values go out as typed: the version " +1 .
        // -2 " keeps its spaces, and a missing cover is sent as an empty image_path rather than
        // left out.
        QCOMPARE(m_service->last("web.export").fieldLines(),
                 (QStringList{"web_id=12", "name=" + name, "version=" + version, "desc=已装缓存插件", "image_path=",
                              "dep_name=老王", "dep_site=" + site, "method=web.export"}));
        // Only now can the export finish; the outcome turns true once the reply is in.
        m_service->release("web.export");
        QTRY_VERIFY(done->done);
        QCOMPARE(done->value, true);
        QVERIFY(Ui::waitForOverlayGone());
    }

    void developerFieldsAreKeptForTheNextOpening()
    {
        auto first = std::make_shared<Ui::Outcome<bool>>();
        QPointer<SitePackExportDialog> d = open(first);
        QVERIFY(d);
        // Needs preferences without developer fields, although the table test before it stores
        // some in the same run. Values surviving from one test to the next would break this line.
        QCOMPARE(d->developerField()->text(), QString());
        d->developerField()->setText(QStringLiteral("老王"));
        d->siteField()->setText(QStringLiteral("https://wang.cn"));
        // The name fails first, yet the developer's name and site are stored.
        QVERIFY(Ui::click(d->submitButton()));
        QVERIFY(Ui::waitForOverlay(Kind::Info, QStringLiteral("输入站包名称")));
        QCOMPARE(m_service->count("web.export"), 0);
        QCOMPARE(appPreferences().text(QStringLiteral("web_export_dep_name")), std::optional<QString>("老王"));
        QCOMPARE(appPreferences().text(QStringLiteral("web_export_dep_site")),
                 std::optional<QString>("https://wang.cn"));
        // The message is dismissed before the next step, so that the next overlay seen belongs to
        // the next click.
        Ui::tapOverlay();
        QVERIFY(Ui::waitForOverlayGone());

        // A site that fails is not stored; the name is stored as it stands, "" too.
        d->nameField()->setText(QStringLiteral("企业站"));
        d->developerField()->setText(QString());
        d->siteField()->setText(QStringLiteral("http://"));
        QVERIFY(Ui::click(d->submitButton()));
        QVERIFY(Ui::waitForOverlay(Kind::Info, QStringLiteral("请输入正确的网站地址")));
        // An optional holding "" differs from an empty optional: the cleared name was really
        // written over the former one, not skipped.
        QCOMPARE(appPreferences().text(QStringLiteral("web_export_dep_name")), std::optional<QString>(""));
        QCOMPARE(appPreferences().text(QStringLiteral("web_export_dep_site")),
                 std::optional<QString>("https://wang.cn"));
        Ui::tapOverlay();
        QVERIFY(Ui::waitForOverlayGone());

        // The exported form's developer fields are the ones offered next time.
        d->developerField()->setText(QStringLiteral("老李"));
        d->siteField()->setText(QStringLiteral("https://li.cn"));
        QVERIFY(Ui::click(d->submitButton()));
        // The version is still empty, which the checks allow, so name, developer and site are
        // enough to send the form.
        QVERIFY(m_service->waitForRequest("web.export"));
        QTRY_VERIFY(first->done);
        QCOMPARE(first->value, true);
        QVERIFY(Ui::waitForOverlayGone());

        // A second dialog in the same app, opened after the first has closed, so its fields can
        // only be filled from what was stored.
        auto second = std::make_shared<Ui::Outcome<bool>>();
        QPointer<SitePackExportDialog> again = open(second);
        QVERIFY(again);
        QCOMPARE(again->developerField()->text(), QStringLiteral("老李"));
        QCOMPARE(again->siteField()->text(), QStringLiteral("https://li.cn"));
        // The form behind the fields must hold the stored values too, otherwise an export without
        // further typing would send them empty.
        QCOMPARE(again->form().text("dep_name"), QStringLiteral("老李"));
        QCOMPARE(again->form().text("dep_site"), QStringLiteral("https://li.cn"));
    }

    // The accepted rows run from 400 to 800 wide at exactly 4:3. 300x225 and 1024x768 have the
    // right ratio and fail on width alone. 401x300 fails on ratio alone: 401 * 3 is 1203 but 300 *
    // 4 is 1200, so near misses are not rounded.
    void coversAreCheckedBySize_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("400x300") << 400 << 300 << true;
        QTest::newRow("640x480") << 640 << 480 << true;
        QTest::newRow("800x600") << 800 << 600 << true;
        QTest::newRow("300x225 too narrow") << 300 << 225 << false;
        QTest::newRow("1024x768 too wide") << 1024 << 768 << false;
        QTest::newRow("400x400 wrong ratio") << 400 << 400 << false;
        QTest::newRow("401x300 almost") << 401 << 300 << false;
    }

    void coversAreCheckedBySize()
    {
        QFETCH(int, width);
        QFETCH(int, height);
        QFETCH(bool, accepted);
        auto done = std::make_shared<Ui::Outcome<bool>>();
        QPointer<SitePackExportDialog> d = open(done);
        QVERIFY(d);
        // Scripted before the drop, because the drop itself sends the request.
        m_service->reply("image.base64.get", imageReply(width, height));
        // The space and the non-ASCII folder check that the path survives the trip through a file
        // URL and reaches the service unchanged.
        const QString path = QStringLiteral("/home/op/图片/cover one.png");
        dropFiles(d->coverArea(), {path});
        QVERIFY(m_service->waitForRequest("image.base64.get"));
        QCOMPARE(m_service->last("image.base64.get").fieldLines(),
                 (QStringList{"method=image.base64.get", "image_path=" + path}));
        if (accepted) {
            QVERIFY(Ui::waitForOverlayGone());
            QCOMPARE(d->form().text("image_path"), path);
            QCOMPARE(d->coverData(), QString::fromLatin1(pngBase64(40, 30)));
            // The cover shown is decoded from the base64 data, so it measures 40x30 whatever size
            // the reply declared.
            QCOMPARE(d->coverArea()->cover().size(), QSize(40, 30));
            // With a cover the area shrinks to 100x75, the 4:3 shape of the picture; without one
            // it stays 170x75, as the refused rows check.
            QCOMPARE(d->coverArea()->size(), QSize(100, 75));
        } else {
            QVERIFY(Ui::waitForOverlay(Kind::Info, QStringLiteral("仅支持尺寸为 400*300的图片")));
            QCOMPARE(d->form().text("image_path"), QString());
            QVERIFY(d->coverArea()->cover().isNull());
            QCOMPARE(d->coverArea()->size(), QSize(170, 75));
        }
    }

    void refusedDropsKeepTheFormerCover()
    {
        auto done = std::make_shared<Ui::Outcome<bool>>();
        QPointer<SitePackExportDialog> d = open(done);
        QVERIFY(d);
        m_service->replyOnce("image.base64.get", imageReply(400, 300));
        dropFiles(d->coverArea(), {QStringLiteral("/tmp/first.png")});
        QVERIFY(m_service->waitForRequest("image.base64.get"));
        QVERIFY(Ui::waitForOverlayGone());
        QCOMPARE(d->form().text("image_path"), QStringLiteral("/tmp/first.png"));

        // Two files: refused at once, nothing sent.
        dropFiles(d->coverArea(), {QStringLiteral("/tmp/a.png"), QStringLiteral("/tmp/b.png")});
        QVERIFY(Ui::waitForOverlay(Kind::Error, QStringLiteral("请拖拽单张图片到此处")));
        // Still the one request of the first drop.
        QCOMPARE(m_service->count("image.base64.get"), 1);
        Ui::tapOverlay();
        QVERIFY(Ui::waitForOverlayGone());

        // The service cannot read the picture: its message, the cover stays.
        m_service->replyOnce("image.base64.get", failure(1, "图片读取失败"));
        dropFiles(d->coverArea(), {QStringLiteral("/tmp/broken.png")});
        QVERIFY(Ui::waitForOverlay(Kind::Info, QStringLiteral("图片读取失败")));
        QCOMPARE(d->form().text("image_path"), QStringLiteral("/tmp/first.png"));
        QVERIFY(!d->coverArea()->cover().isNull());
        Ui::tapOverlay();
        QVERIFY(Ui::waitForOverlayGone());

        // A drop of something that is not a local file sends nothing.
        QMimeData web;
        web.setUrls({QUrl(QStringLiteral("https://a.cn/cover.png"))});
        const QPointF centre = QRectF(d->coverArea()->rect()).center();
        // Sent by hand because dropFiles turns every path into a local file URL.
        QDropEvent drop(centre, Qt::CopyAction, &web, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(d->coverArea(), &drop);
        // There is nothing to wait for when no request is expected, so a short pause gives a wrong
        // one time to arrive.
        QTest::qWait(50);
        // The first picture and the broken one make two; the pair of files and the web address
        // added none.
        QCOMPARE(m_service->count("image.base64.get"), 2);
        QVERIFY(Ui::overlay().kind != Kind::Loading);
    }

    // Entering sets the hover state and leaving clears it. Nothing is dropped, so the service must
    // not be asked for a picture.
    void dragOverTheCoverAreaShowsIt()
    {
        auto done = std::make_shared<Ui::Outcome<bool>>();
        QPointer<SitePackExportDialog> d = open(done);
        QVERIFY(d);
        QVERIFY(!d->coverArea()->isHovering());
        QMimeData data;
        data.setUrls({QUrl::fromLocalFile(QStringLiteral("/tmp/c.png"))});
        QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(d->coverArea(), &enter);
        QVERIFY(d->coverArea()->isHovering());
        QDragLeaveEvent leave;
        QApplication::sendEvent(d->coverArea(), &leave);
        QVERIFY(!d->coverArea()->isHovering());
        QCOMPARE(m_service->count("image.base64.get"), 0);
    }

    void failedExportKeepsTheDialogAndShotsShowTheForm()
    {
        auto done = std::make_shared<Ui::Outcome<bool>>();
        QPointer<SitePackExportDialog> d = open(done);
        QVERIFY(d);
        QCOMPARE(Ui::findByText(QStringLiteral("生成站包"), d) != nullptr, true);
        // The hint is passed as the failure text, so a failing run names the one that is missing.
        for (const QString &hint : {QStringLiteral("输入站包名称"), QStringLiteral("比如：1.0.0"),
                                    QStringLiteral("简单介绍下当前站包已安装插件及优化项"),
                                    QStringLiteral("输入开发者名称"), QStringLiteral("开发者官网http(s)://")})
            QVERIFY2(Ui::findByHint(hint, d), qPrintable(hint));
        QVERIFY(Ui::findByText(QStringLiteral("拖拽上传"), d));
        // The result of save is ignored, so a folder that does not exist does not fail the test.
        d->grab().save(QStringLiteral("/tmp/h4/site_pack_export.png"));
        Ui::saveShot(d, QStringLiteral("site_pack_export"));

        m_service->replyOnce("image.base64.get", imageReply(640, 480));
        dropFiles(d->coverArea(), {QStringLiteral("/tmp/cover.png")});
        QVERIFY(m_service->waitForRequest("image.base64.get"));
        QVERIFY(Ui::waitForOverlayGone());
        d->grab().save(QStringLiteral("/tmp/h4/site_pack_export_cover.png"));
        Ui::saveShot(d, QStringLiteral("site_pack_export_cover"));

        d->nameField()->setText(QStringLiteral("企业站"));
        // Code 101 is shown as an Error overlay, unlike the refusal with code 1 in the cover test,
        // which comes as Info.
        m_service->replyOnce("web.export", failure(101, "网络连接失败01: 超时 web.export"));
        QVERIFY(Ui::click(d->submitButton()));
        QVERIFY(Ui::waitForOverlay(Kind::Error, QStringLiteral("网络连接失败01: 超时 web.export")));
        // The export names the picture by its path; the cover accepted earlier is still in the
        // form when the request goes out.
        QCOMPARE(m_service->last("web.export").field("image_path"), QStringLiteral("/tmp/cover.png"));
        QVERIFY(dialog());
        // A failed export is not an answer: the outcome stays open until the user closes the
        // dialog, and the fields keep their text for another try.
        QVERIFY(!done->done);
        QCOMPARE(d->nameField()->text(), QStringLiteral("企业站"));
        Ui::tapOverlay();
        QVERIFY(Ui::waitForOverlayGone());
        QVERIFY(Ui::click(d->cancelButton()));
        QTRY_VERIFY(done->done);
        // Cancelling ends the dialog with false, whereas a finished export gives true.
        QCOMPARE(done->value, false);
    }

    void packagesLinkOpensTheHomePageAtItsLocalPackages()
    {
        // Set to values other than 0, so that the zeros at the end prove the link reset both menu
        // positions.
        setSelectedMenuIndex(2);
        setSelectedSubMenuIndex(1);
        auto done = std::make_shared<Ui::Outcome<bool>>();
        QPointer<SitePackExportDialog> d = open(done);
        QVERIFY(d);
        QVERIFY(Ui::clickText(QStringLiteral("查看已生成站包"), d));
        QTRY_VERIFY(done->done);
        // Leaving through the link counts as not exported, the same outcome as cancelling.
        QCOMPARE(done->value, false);
        QTRY_COMPARE(m_app->topPage()->objectName(), QStringLiteral("/"));
        // The argument tells the home page which section to scroll to; namedPage kept it on the
        // page for this comparison.
        QCOMPARE(m_app->topPage()->routeArgument(), std::optional<Map>(Map{{"scroll_to", "local_app"}}));
        QCOMPARE(m_app->topDialog(), nullptr);
        QCOMPARE(selectedMenuIndex(), 0);
        QCOMPARE(selectedSubMenuIndex(), 0);
        QCOMPARE(m_service->count("web.export"), 0);
    }
};

// Provides main with a QApplication, which the widgets need. The moc file is included below
// because the Q_OBJECT class is defined in this source file rather than in a header.
QTEST_MAIN(TestSitePackExport)
#include "tst_site_pack_export.moc"
