// The image albums and the image list against the scripted service: the
// picture address rule, the keyword text, creating, renaming and deleting
// albums, paging with repeated ids, searching, marking keywords, deleting an
// image, and importing dropped files (cancel, "跳过", failures, the cover that
// the last import gives the album).

#include "support/ScriptedService.h"
#include "support/UiHelpers.h"

#include "content/images/ImageAddress.h"
#include "content/images/ImageAlbumPage.h"
#include "content/images/ImageDialogs.h"
#include "content/images/ImageListPage.h"
#include "content/images/ImageTiles.h"
#include "controls/Dialogs.h"
#include "controls/FormControls.h"
#include "controls/TextHelpers.h"
#include "service/AppSettings.h"
#include "service/Json.h"
#include "service/Session.h"
#include "shell/PageFrame.h"
#include "shell/RouteTable.h"
#include "sites/LazyTileGrid.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QToolButton>
#include <QtTest>

using Kind = OverlayState::Kind;

namespace {

// Builds an album record with the fields the service sends. Leaving out the thumbnail gives an
// empty string, which the album page treats as an album without a cover.
Map album(qint64 id, const QString &name, const QString &thumbnail = {})
{
    return Map{{"id", id}, {"name", name}, {"thumbnail", thumbnail}};
}

// The path is derived from the id, so image(5) points to "/static/image/5.png" and a test can
// predict a tile's address from the id alone. The album id is fixed at 7 to agree with Holiday.
Map image(qint64 id, const QStringList &keywords = {})
{
    // The keywords go out in two shapes: "keyword_list" holds one record per word with its "name",
    // and "keywords" holds the bare strings. Without keywords both are present as empty lists, not
    // missing.
    QVariantList list;
    QVariantList texts;
    for (const QString &keyword : keywords) {
        list.append(QVariant::fromValue(Map{{"name", keyword}}));
        texts.append(keyword);
    }
    return Map{{"id", id},
               {"album_id", 7},
               {"path", QStringLiteral("/static/image/%1.png").arg(id)},
               {"keyword_list", list},
               {"keywords", texts}};
}

// Wraps a payload in a success reply: code 0, an empty message and the value under the given key.
// The key differs by method, for example "album" for a save and "album_list" for a search.
QString ok(const QString &key, const QVariant &value)
{
    Map reply{{"code", 0}, {"msg", ""}};
    reply.insert(key, value);
    return Json::stringify(reply);
}

// Keeps the order of the given albums. The tests compare tile names by position, so this order is
// part of what they check.
QString albumsReply(const QList<Map> &albums)
{
    QVariantList list;
    for (const Map &a : albums)
        list.append(QVariant::fromValue(a));
    return ok("album_list", list);
}

// The total is given apart from the images because it counts the whole result, not this page. Two
// images with a total of 5 tell the list page that more pages follow; a total equal to the images
// sent ends the paging.
QString pageReply(const QList<Map> &images, qint64 total)
{
    QVariantList list;
    for (const Map &i : images)
        list.append(QVariant::fromValue(i));
    return Json::stringify(Map{{"code", 0}, {"msg", ""}, {"image_list", list}, {"total", total}});
}

// A nonzero code marks the reply as refused. The tests then expect this message word for word in
// the error overlay.
QString failure(const QString &message)
{
    return Json::stringify(Map{{"code", 1}, {"msg", message}});
}

// Id 7 is what the tests look for as "album_id=7" in searches and uploads. The album has no
// thumbnail, so a cover that appears later must come from an import.
const Map Holiday = album(7, "假日");

} // namespace

// Each test function runs between init() and cleanup(), so it has its own scripted service and
// application. Requests, replies and counts of one test do not reach the next.
class TestImagePages final : public QObject
{
    Q_OBJECT

private:
    // The service is declared before the application because members are destroyed in reverse
    // order: the application goes first, as in cleanup().
    std::unique_ptr<ScriptedService> m_service;
    std::unique_ptr<Ui::TestApp> m_app;

    // Gives null while another kind of page is on top. The tests use that to wait for a page to
    // open or to come back after going back.
    ImageAlbumPage *albumPage() const { return qobject_cast<ImageAlbumPage *>(m_app->topPage()); }
    ImageListPage *listPage() const { return qobject_cast<ImageListPage *>(m_app->topPage()); }

    template<typename T>
    T *dialog() const
    {
        // The predicate stores what it finds, so the result of qWaitFor can be dropped: after a
        // timeout the pointer is still null. Callers have to check for null before using the
        // dialog.
        T *found = nullptr;
        (void)QTest::qWaitFor([&] { return (found = qobject_cast<T *>(m_app->topDialog())) != nullptr; });
        // Runs the event loop once more, so events already posted for the new dialog are handled
        // before a test clicks or reads it.
        QTest::qWait(0);
        return found;
    }

    // Opens the album page over a plain page and returns once its search was requested and the
    // overlay is gone. The reply is scripted before the push, since the page may send its search
    // as soon as it opens. A null result means that one of the waits failed.
    QPointer<ImageAlbumPage> openAlbums(const QList<Map> &albums)
    {
        m_service->reply("image.album.search", albumsReply(albums));
        m_app->open(QStringLiteral("/below"));
        m_app->navigator()->push(QStringLiteral("/image"));
        if (!m_service->waitForRequest("image.album.search") || !Ui::waitForOverlayGone())
            return nullptr;
        return albumPage();
    }

    // The image list of an album over a page below it, after its first page.
    QPointer<ImageListPage> openList(const Map &albumRecord, const QString &firstPage)
    {
        // Only the first page is scripted here, for one request. A test can set its own handler
        // for "image.search" before calling this, and that handler then answers the pages after
        // the first.
        m_service->replyOnce("image.search", firstPage);
        m_app->open(QStringLiteral("/below"));
        // The route takes the whole album record, not just its id: the page uses the name as its
        // title and the id in its searches.
        Map argument{{"album", QVariant::fromValue(albumRecord)}};
        m_app->navigator()->push(QStringLiteral("/article/image/list"), argument);
        if (!m_service->waitForRequest("image.search") || !Ui::waitForOverlayGone())
            return nullptr;
        return listPage();
    }

    // Reads the names from the text drawn on the tiles, not from the page's records. A match
    // therefore shows that the tiles were rebuilt after a change, while page->albums() shows only
    // the data.
    static QStringList tileNames(ImageAlbumPage *page)
    {
        QStringList names;
        for (QWidget *tile : page->tiles())
            names.append(TapArea::visibleTextOf(tile->findChild<QWidget *>(QStringLiteral("albumName"))));
        return names;
    }

    // Reduces records to their ids in list order, so one comparison checks content, order and
    // repeats together.
    static QList<qint64> ids(const QList<Map> &records)
    {
        QList<qint64> out;
        for (const Map &r : records)
            out.append(r.integer("id"));
        return out;
    }

    // Files to drop: pictures are not read by the scripted service, any bytes do.
    QStringList files(QTemporaryDir &dir, int count)
    {
        // A count of 3 gives pic1.png, pic2.png and pic3.png, names the upload tests compare
        // later. The files live only as long as the temporary directory, so the caller has to keep
        // it until the uploads are done.
        QStringList paths;
        for (int i = 1; i <= count; ++i) {
            const QString path = dir.filePath(QStringLiteral("pic%1.png").arg(i));
            QFile file(path);
            if (file.open(QIODevice::WriteOnly))
                file.write(Ui::pngBytes(Qt::red, QSize(4, 3)));
            paths.append(path);
        }
        return paths;
    }

    // Presses "导入图片" and drops the files on the zone; the keyword dialog follows.
    ImageKeywordsDialog *dropFiles(ImageListPage *page, const QStringList &paths)
    {
        // Follows the path of a user: the import button, the drop dialog, then the keyword dialog.
        // The two dialogs are told apart by type, so the last wait cannot return the drop dialog
        // by mistake. Null means that a step did not happen.
        if (!Ui::click(Ui::findByName(QStringLiteral("imageImportButton"), page)))
            return nullptr;
        auto *drop = dialog<ImageDropDialog>();
        if (!drop)
            return nullptr;
        drop->dropZone()->dropFiles(paths);
        return dialog<ImageKeywordsDialog>();
    }

private Q_SLOTS:
    void init()
    {
        // The service has to exist first because its base address goes into the settings before
        // the application and its pages are made. The session is reset as well, so a test does not
        // start with the state of the one before.
        m_service = std::make_unique<ScriptedService>();
        AppSettings::setServiceBaseUrl(m_service->baseUrl());
        resetSession();
        // Only "/below" is made up for the tests, as an empty page to push over and return to.
        // Other routes go through generateRoute, so the real route table and its arguments are
        // tested too.
        m_app = std::make_unique<Ui::TestApp>([](const QString &route, const std::optional<Map> &argument) -> Page * {
            if (route == QLatin1String("/below"))
                return new Page;
            return generateRoute(route, argument);
        });
    }

    void cleanup()
    {
        // The application goes before the service, so no page is left that could send a request to
        // a destroyed service. The flush then carries out deletions still waiting, before the next
        // init().
        m_app.reset();
        m_service.reset();
        Ui::flushDeletes();
    }

    void drawsOnlyPathsOfTheService_data()
    {
        // An empty address in a row means that the path is refused. The other rows give the exact
        // address expected for the picture.
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("address");
        const QString base = QStringLiteral("http://127.0.0.1:16898/static/image/");
        QTest::newRow("path") << "/static/image/a.png" << base + "a.png";
        // An escape already in the path stays as it is: "%20" must not become "%2520" or a plain
        // space. The test compares the fully encoded form to see this.
        QTest::newRow("escaped") << "/static/image/a%20b.png" << base + "a%20b.png";
        QTest::newRow("empty") << "" << "";
        QTest::newRow("relative") << "static/image/a.png" << "";
        // Simply joined to the base, this text would turn the host and port into user information
        // and the part after "@" into the host. A path has to begin with a slash, which rules that
        // out.
        QTest::newRow("at host") << "@evil.example/x.png" << "";
        // Two leading slashes start a host in a relative reference, so beginning with a slash is
        // not enough for a path to be accepted.
        QTest::newRow("other host") << "//evil.example/x.png" << "";
        QTest::newRow("full address") << "http://evil.example/x.png" << "";
        // Many URL parsers read a backslash as a slash, which would make this the same as the
        // two-slash row above.
        QTest::newRow("backslash") << "/\\evil.example/x.png" << "";
        QTest::newRow("query") << "/x.png?u=@evil.example" << "";
        QTest::newRow("fragment") << "/x.png#y" << "";
        // A raw space is refused while the escaped one above is accepted, so the function does not
        // repair a path by encoding it.
        QTest::newRow("space") << "/x y.png" << "";
        QTest::newRow("newline") << "/x\n.png" << "";
    }
    void drawsOnlyPathsOfTheService()
    {
        QFETCH(QString, path);
        QFETCH(QString, address);
        const QUrl url = imageAddress(path, QStringLiteral("http://127.0.0.1:16898"));
        // An empty QUrl turns into an empty string, so the same comparison covers the refused rows
        // and the accepted ones.
        QCOMPARE(url.toString(QUrl::FullyEncoded), address);
        if (!address.isEmpty())
            QCOMPARE(url.host(), QStringLiteral("127.0.0.1"));
        // A base with a path or a trailing slash still gives only its host and port.
        QCOMPARE(imageAddress(path, QStringLiteral("http://127.0.0.1:16898/api/")).toString(QUrl::FullyEncoded), address);
    }

    void splitsKeywordTexts_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("keywords");
        // Chinese input methods type the full-width comma, so it separates words just like the
        // plain one, even when both occur in one text.
        QTest::newRow("full-width and plain commas") << "山，海,云" << QStringList{"山", "海", "云"};
        QTest::newRow("empty") << "" << QStringList{};
        // The text is trimmed as a whole before it is split, not piece by piece. "  a , b  "
        // becomes "a , b" and then "a " and " b", each keeping the space next to the comma.
        QTest::newRow("trimmed ends, inner spaces kept") << "  a , b  " << QStringList{"a ", " b"};
        // Two commas in a row and a comma at the end each give an empty piece, so "a,,b," has
        // four. The empty text in the row above is a case of its own: it gives no pieces rather
        // than one empty piece.
        QTest::newRow("empty pieces kept") << "a,,b," << QStringList{"a", "", "b", ""};
    }
    void splitsKeywordTexts()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, keywords);
        QCOMPARE(keywordsOfText(text), keywords);
    }

    void albumsAreCreatedRenamedAndDeleted()
    {
        // Holding the reply keeps the page in its loading state until release(), so the overlay
        // can be checked without a race. It must be set before the page is pushed.
        m_service->hold("image.album.search");
        m_service->reply("image.album.search",
                         albumsReply({album(3, "风景"), album(2, "人物", "/static/image/p.png")}));
        m_app->open(QStringLiteral("/below"));
        m_app->navigator()->push(QStringLiteral("/image"));
        QVERIFY(m_service->waitForRequest("image.album.search"));
        QCOMPARE(Ui::overlay().kind, Kind::Loading);
        m_service->release("image.album.search");
        QVERIFY(Ui::waitForOverlayGone());
        QPointer<ImageAlbumPage> page = albumPage();
        QVERIFY(page);
        QCOMPARE(page->frame()->title(), QStringLiteral("图库"));
        QTRY_COMPARE(tileNames(page), (QStringList{"风景", "人物"}));
        // No cover: the face in its place; a cover: drawn from the service.
        auto *noCover = page->tiles()[0]->findChild<TilePicture *>();
        QVERIFY(noCover->placeholder() && noCover->placeholder()->isVisible());
        QCOMPARE(noCover->placeholder()->text(), QStringLiteral("(>_<)"));
        QCOMPARE(page->tiles()[1]->findChild<TilePicture *>()->address(),
                 QUrl(m_service->baseUrl() + "/static/image/p.png"));
        Ui::saveShot(m_app->window(), QStringLiteral("image-albums"));

        // Create: an empty name is refused before sending; the new album comes first.
        QVERIFY(Ui::click(Ui::findByName(QStringLiteral("albumCreateButton"), page)));
        QPointer<AlbumDialog> create = dialog<AlbumDialog>();
        QVERIFY(create);
        QVERIFY(Ui::findByText(QStringLiteral("创建相册"), create));
        QCOMPARE(create->leftButton()->text(), QStringLiteral("取消"));
        Ui::saveShot(m_app->window(), QStringLiteral("image-album-create"));
        QVERIFY(Ui::click(create->submitButton()));
        QVERIFY(Ui::waitForOverlay(Kind::Info, QStringLiteral("请输入相册名称")));
        // The overlay is closed before going on, so the next wait for one cannot be met by the
        // message already on screen.
        Ui::tapOverlay();
        QVERIFY(Ui::waitForOverlayGone());
        QCOMPARE(m_service->count("image.album.save"), 0);
        // The name begins with a space on purpose. It has to reach the service untrimmed, as the
        // field lines below show, and the tile shows the name of the returned record.
        m_service->replyOnce("image.album.save", ok("album", QVariant::fromValue(album(9, " 新相册"))));
        QVERIFY(Ui::typeText(create->nameField(), QStringLiteral(" 新相册")));
        QVERIFY(Ui::click(create->submitButton()));
        QVERIFY(m_service->waitForRequest("image.album.save"));
        // An album_id of 0 asks for a new album. The rename further down uses the same method with
        // the album's own id, 3.
        QCOMPARE(m_service->last("image.album.save").fieldLines(),
                 (QStringList{"method=image.album.save", "name= 新相册", "album_id=0"}));
        QTRY_COMPARE(tileNames(page), (QStringList{" 新相册", "风景", "人物"}));
        // The QPointer turns null once the dialog is deleted, so this checks that a successful
        // save closed it.
        QVERIFY(!create);
        QVERIFY(Ui::waitForOverlayGone());

        // Rename: a refused save leaves the page's record as it was, the dialog open.
        QVERIFY(Ui::click(Ui::findByName(QStringLiteral("albumEditBadge"), page->tiles()[1])));
        QPointer<AlbumDialog> rename = dialog<AlbumDialog>();
        QVERIFY(rename);
        QVERIFY(Ui::findByText(QStringLiteral("修改相册"), rename));
        QCOMPARE(rename->leftButton()->text(), QStringLiteral("删除"));
        QCOMPARE(rename->nameField()->text(), QStringLiteral("风景"));
        Ui::saveShot(m_app->window(), QStringLiteral("image-album-rename"));
        m_service->replyOnce("image.album.save", failure("相册名称已存在"));
        QVERIFY(Ui::typeText(rename->nameField(), QStringLiteral("山水")));
        QVERIFY(Ui::click(rename->submitButton()));
        QVERIFY(Ui::waitForOverlay(Kind::Error, QStringLiteral("相册名称已存在")));
        QVERIFY(rename);
        QCOMPARE(page->albums()[1].text("name"), QStringLiteral("风景"));
        Ui::tapOverlay();
        QVERIFY(Ui::waitForOverlayGone());
        // The dialog kept the typed name after the refusal, so submitting again without typing
        // sends "山水".
        m_service->replyOnce("image.album.save", ok("album", QVariant::fromValue(album(3, "山水"))));
        QVERIFY(Ui::click(rename->submitButton()));
        QTRY_COMPARE(tileNames(page), (QStringList{" 新相册", "山水", "人物"}));
        QCOMPARE(m_service->last("image.album.save").fieldLines(),
                 (QStringList{"method=image.album.save", "name=山水", "album_id=3"}));

        // Delete: the permanent-delete alert, then the album is gone at once.
        QVERIFY(Ui::waitForOverlayGone());
        QVERIFY(Ui::click(Ui::findByName(QStringLiteral("albumEditBadge"), page->tiles()[2])));
        QPointer<AlbumDialog> remove = dialog<AlbumDialog>();
        QVERIFY(remove);
        QVERIFY(Ui::click(remove->leftButton()));
        QTRY_VERIFY(currentAlert());
        // The warning may be in the alert's description or drawn as text of its own, so either one
        // is enough.
        QVERIFY(currentAlert()->description().contains(QStringLiteral("相册及该相册下的所有图片"))
                || Ui::findByText(QStringLiteral("该操作将永久删除 相册及该相册下的所有图片，且无法撤销。是否继续该操作？")));
        QVERIFY(answerPermanentDelete(currentAlert(), QStringLiteral("确认删除")));
        QVERIFY(m_service->waitForRequest("image.album.delete"));
        QCOMPARE(m_service->last("image.album.delete").fieldLines(),
                 (QStringList{"method=image.album.delete", "album_id=2"}));
        QTRY_COMPARE(tileNames(page), (QStringList{" 新相册", "山水"}));
        QVERIFY(!remove);
    }

    void emptyAlbumsShowThePlaceholder()
    {
        QPointer<ImageAlbumPage> page = openAlbums({});
        QVERIFY(page);
        QTRY_VERIFY(page->emptyView()->isVisible());
        QVERIFY(Ui::findByText(QStringLiteral("暂无图片，点击右上角创建相册。"), page));
        // The search opens the image list with the keyword, empty too.
        m_service->reply("image.search", pageReply({}, 0));
        QVERIFY(Ui::click(Ui::findByName(QStringLiteral("albumSearchButton"), page)));
        QTRY_VERIFY(listPage());
        // The argument carries a keyword and no album. Without an album the page is not in album
        // mode and offers no import, since an upload needs an album to go to. The request below
        // has neither an album_id nor a keywords field for the same reason.
        QCOMPARE(listPage()->routeArgument()->text("keyword"), QString());
        QVERIFY(!listPage()->isAlbumMode());
        QVERIFY(!Ui::findByName(QStringLiteral("imageImportButton"), listPage()));
        QVERIFY(m_service->waitForRequest("image.search"));
        QCOMPARE(m_service->last("image.search").fieldLines(), (QStringList{"method=image.search", "page=1"}));
    }

    void pagesAppendWithoutRepeatingIds()
    {
        // Page 2 repeats id 4 (an import moved it down); it shows once.
        m_service->replyWith("image.search", [](const RecordedRequest &request) {
            const int page = request.field("page").toInt();
            if (page == 2)
                return ScriptedReply::json(pageReply({image(4), image(3), image(2)}, 5));
            if (page == 3)
                return ScriptedReply::json(pageReply({image(1)}, 5));
            return ScriptedReply::json(failure("多余的请求"));
        });
        QPointer<ImageListPage> page = openList(Holiday, pageReply({image(5, {"海"}), image(4)}, 5));
        QVERIFY(page);
        QCOMPARE(page->frame()->title(), QStringLiteral("假日"));
        QCOMPARE(m_service->requests("image.search").first().fieldLines(),
                 (QStringList{"method=image.search", "page=1", "album_id=7"}));
        // The extra cell is within sight: it keeps loading until every image is listed.
        QTRY_COMPARE(ids(page->images()), (QList<qint64>{5, 4, 3, 2, 1}));
        // Page 1 lists 5 and 4, page 2 adds 3 and 2 and drops the repeated 4, page 3 adds 1. That
        // makes five images, equal to the total, so no fourth request follows although nextPage()
        // already stands at 4.
        QCOMPARE(m_service->count("image.search"), 3);
        QCOMPARE(page->total(), 5);
        QCOMPARE(page->nextPage(), 4);
        QTRY_VERIFY(!page->grid()->isBuilding());
        // Five images and the extra loading cell make six. The extra cell comes last, at index 5,
        // and has no label once there is nothing left to load.
        QCOMPARE(page->grid()->count(), 6);
        QVERIFY(!page->grid()->cellAt(5)->findChild<QLabel *>());
        // The trailing space belongs to the text: after an import the progress text follows it on
        // the same line.
        QCOMPARE(page->countLine()->text(), QStringLiteral("共发现 5 张图片 "));
        QVERIFY(page->countLine()->isVisible());
        QVERIFY(Ui::findByText(QStringLiteral("海"), page->tileOf(5)));
        QVERIFY(Ui::findByText(QStringLiteral("未标记关键词"), page->tileOf(4)));
        QCOMPARE(page->tileOf(5)->findChild<TilePicture *>()->address(),
                 QUrl(m_service->baseUrl() + "/static/image/5.png"));
        QCOMPARE(page->tileOf(5)->size(), QSize(page->tileOf(5)->width(), ImageListPage::TileHeight));
        QVERIFY(page->tileOf(5)->width() <= ImageListPage::TileMaxWidth);
        Ui::saveShot(m_app->window(), QStringLiteral("image-list"));
    }

    void searchStartsAgainFromPageOne()
    {
        // Ids 40 down to 21 make 20 images, and the total is 20 as well. The list is complete
        // after one page, so no paging request disturbs the counts taken below.
        QList<Map> first;
        for (int id = 40; id > 20; --id)
            first.append(image(id));
        QPointer<ImageListPage> page = openList(Holiday, pageReply(first, 20));
        QVERIFY(page);
        QVERIFY(m_service->waitForIdle());
        const int before = m_service->count("image.search");
        // An empty text sends nothing.
        QVERIFY(Ui::click(Ui::findByName(QStringLiteral("imageSearchButton"), page)));
        // A request that must not come cannot be waited for, so this leaves a short time in which
        // a wrong one would arrive and be counted.
        QTest::qWait(50);
        QCOMPARE(m_service->count("image.search"), before);
        // Two words: both go in "keywords", from page 1 again. A text typed
        // while the search runs, not searched, does not change the pages that
        // follow: they are of the search made.
        m_service->replyWith("image.search", [](const RecordedRequest &request) {
            // Each page holds one image and the total is 2, so the page has to ask for page 2.
            // That second request shows which keywords the paging uses.
            const bool first = request.field("page") == QLatin1String("1");
            return ScriptedReply::json(pageReply({first ? image(9, {"山", "海"}) : image(8)}, 2));
        });
        m_service->hold("image.search");
        QVERIFY(Ui::typeText(page->searchField(), QStringLiteral("山 海")));
        QVERIFY(Ui::click(Ui::findByName(QStringLiteral("imageSearchButton"), page)));
        QVERIFY(m_service->waitForRequest("image.search", before + 1));
        QCOMPARE(m_service->last("image.search").fieldLines(),
                 (QStringList{"method=image.search", "page=1", "album_id=7", "keywords=山", "keywords=海"}));
        QVERIFY(Ui::typeText(page->searchField(), QStringLiteral("云")));
        m_service->release("image.search");
        QTRY_COMPARE(ids(page->images()), (QList<qint64>{9, 8}));
        QCOMPARE(m_service->last("image.search").fieldLines(),
                 (QStringList{"method=image.search", "page=2", "album_id=7", "keywords=山", "keywords=海"}));
        QCOMPARE(page->countLine()->text(), QStringLiteral("共发现 2 张图片 "));
        QVERIFY(m_service->waitForIdle());
        // The two requests are pages 1 and 2 of the search made. The word typed later, "云",
        // started none.
        QCOMPARE(m_service->count("image.search"), before + 2);
        QVERIFY(!isOverlayShown());
    }

    void marksKeywordsAndDeletesImages()
    {
        QPointer<ImageListPage> page = openList(Holiday, pageReply({image(2, {"旧"}), image(1)}, 2));
        QVERIFY(page);
        QTRY_VERIFY(page->tileOf(2));

        // Marking: the dialog starts from the image's keywords; three words sent.
        QVERIFY(Ui::click(Ui::findByName(QStringLiteral("imageKeywordBadge"), page->tileOf(2))));
        QPointer<ImageKeywordsDialog> mark = dialog<ImageKeywordsDialog>();
        QVERIFY(mark);
        QCOMPARE(mark->textField()->text(), QStringLiteral("旧"));
        QCOMPARE(mark->leftButton()->text(), QStringLiteral("取消"));
        QCOMPARE(mark->textField()->textEdit()->placeholderText(), QStringLiteral("标记图片关键词，多个用,隔开"));
        Ui::saveShot(m_app->window(), QStringLiteral("image-keywords"));
        m_service->replyOnce("image.keyword.set", ok("image", QVariant::fromValue(image(2, {"山", "海", "云"}))));
        // Mixes both kinds of comma. The three words go out as three "keywords" fields, and the
        // tile then shows the returned keywords joined with plain commas.
        mark->textField()->setText(QStringLiteral("山，海,云"));
        QVERIFY(Ui::click(mark->submitButton()));
        QVERIFY(m_service->waitForRequest("image.keyword.set"));
        QCOMPARE(m_service->last("image.keyword.set").fieldLines(),
                 (QStringList{"method=image.keyword.set", "image_id=2", "keywords=山", "keywords=海", "keywords=云"}));
        QTRY_VERIFY(page->tileOf(2) && Ui::findByText(QStringLiteral("山,海,云"), page->tileOf(2)));
        QVERIFY(Ui::waitForOverlayGone());

        // Cancelled: nothing is sent.
        QVERIFY(Ui::click(Ui::findByName(QStringLiteral("imageKeywordBadge"), page->tileOf(1))));
        mark = dialog<ImageKeywordsDialog>();
        QVERIFY(Ui::click(mark->leftButton()));
        QTRY_VERIFY(!mark);
        // The one request is the marking above; cancelling added none.
        QCOMPARE(m_service->count("image.keyword.set"), 1);

        // Deleting: a refusal keeps the alert open; then the image goes and the count drops.
        QVERIFY(Ui::click(Ui::findByName(QStringLiteral("imageDeleteBadge"), page->tileOf(1))));
        QTRY_VERIFY(currentAlert());
        QPointer<Alert> confirm = currentAlert();
        QCOMPARE(confirm->title(), QStringLiteral("删除图片"));
        QCOMPARE(confirm->description(), QStringLiteral("确认删除当前图片？"));
        Ui::saveShot(m_app->window(), QStringLiteral("image-delete"));
        m_service->replyOnce("image.delete", failure("图片不存在或已被删除"));
        QVERIFY(answerAlert(confirm, AlertAnswer::Confirm));
        QVERIFY(Ui::waitForOverlay(Kind::Error, QStringLiteral("图片不存在或已被删除")));
        QVERIFY(confirm);
        // A refused delete leaves the list as it was. The image is taken out only after the
        // service has agreed, and then the count line falls from 2 to 1.
        QCOMPARE(page->images().size(), 2);
        Ui::tapOverlay();
        QVERIFY(Ui::waitForOverlayGone());
        QVERIFY(answerAlert(confirm, AlertAnswer::Confirm));
        QTRY_VERIFY(!confirm);
        QCOMPARE(m_service->last("image.delete").fieldLines(), (QStringList{"method=image.delete", "image_id=1"}));
        QCOMPARE(ids(page->images()), QList<qint64>{2});
        QCOMPARE(page->countLine()->text(), QStringLiteral("共发现 1 张图片 "));
        QVERIFY(Ui::waitForOverlayGone());
    }

    void importCancelledOrSkipped()
    {
        QTemporaryDir dir;
        QPointer<ImageListPage> page = openList(Holiday, pageReply({}, 0));
        QVERIFY(page);
        QTRY_VERIFY(page->emptyView()->isVisible());
        QVERIFY(Ui::findByText(QStringLiteral("暂无图片，点击右上角导入图片。"), page));
        const QStringList paths = files(dir, 3);

        // Closing the keyword dialog: nothing is uploaded.
        QVERIFY(Ui::click(Ui::findByName(QStringLiteral("imageImportButton"), page)));
        auto *drop = dialog<ImageDropDialog>();
        QVERIFY(drop);
        Ui::saveShot(m_app->window(), QStringLiteral("image-import"));
        drop->dropZone()->dropFiles(paths);
        QPointer<ImageKeywordsDialog> keywords = dialog<ImageKeywordsDialog>();
        QVERIFY(keywords);
        QCOMPARE(keywords->leftButton()->text(), QStringLiteral("跳过"));
        // The hint names the number of dropped files, here 3, which tells this dialog apart from
        // the one that marks a single image.
        QCOMPARE(keywords->textField()->textEdit()->placeholderText(),
                 QStringLiteral("已选择3张图片，是否为其标记关键词，多个关键词请用,隔开"));
        Ui::saveShot(m_app->window(), QStringLiteral("image-import-keywords"));
        QVERIFY(Ui::click(keywords->closeButton()));
        QVERIFY(Ui::waitForOverlay(Kind::Info, QStringLiteral("已取消图片上传")));
        QCOMPARE(m_service->count("image.upload"), 0);
        Ui::tapOverlay();
        QVERIFY(Ui::waitForOverlayGone());

        // "跳过": every file uploaded in drop order, no keywords marked.
        int next = 100;
        // The counter is raised before use, so the three uploads get ids 101, 102 and 103 in the
        // order they arrive. The ids thus record the upload order.
        m_service->replyWith("image.upload", [&next](const RecordedRequest &) {
            return ScriptedReply::json(ok("image", QVariant::fromValue(image(++next))));
        });
        keywords = dropFiles(page, paths);
        QVERIFY(keywords);
        QVERIFY(Ui::click(keywords->leftButton()));
        QVERIFY(m_service->waitForRequest("image.upload", 3));
        QTRY_COMPARE(page->progressText(), QStringLiteral("已导入3张图片"));
        QVERIFY(Ui::waitForOverlayGone());
        QCOMPARE(m_service->count("image.keyword.set"), 0);
        const QList<RecordedRequest> uploads = m_service->requests("image.upload");
        QCOMPARE(uploads[0].names(), (QStringList{"method", "album_id", "file"}));
        QCOMPARE(uploads[0].field("album_id"), QStringLiteral("7"));
        QStringList names;
        for (const RecordedRequest &upload : uploads)
            names.append(upload.file("file")->fileName);
        QCOMPARE(names, (QStringList{"pic1.png", "pic2.png", "pic3.png"}));
        // Each imported image goes to the front of the list, so the upload order 101, 102, 103 is
        // shown reversed, newest first.
        QCOMPARE(ids(page->images()), (QList<qint64>{103, 102, 101}));
        QCOMPARE(page->countLine()->text(), QStringLiteral("共发现 3 张图片 已导入3张图片"));
        // The last image uploaded, not the last in the list, is the one the album takes as its
        // cover.
        QCOMPARE(page->lastImage().integer("id"), 103);
    }

    void importFailuresSkipOnlyTheirFile()
    {
        QTemporaryDir dir;
        QPointer<ImageListPage> page = openList(Holiday, pageReply({image(1)}, 1));
        QVERIFY(page);
        // The second upload fails; the third upload's marking fails, and it is listed all the same.
        int uploaded = 0;
        // The counter also rises for the refused upload, so the images made are 11 and 13 and
        // there is no 12.
        m_service->replyWith("image.upload", [&uploaded](const RecordedRequest &) {
            ++uploaded;
            if (uploaded == 2)
                return ScriptedReply::json(failure("文件 pic2.png 不是PNG、JPEG、GIF或WebP图片"));
            return ScriptedReply::json(ok("image", QVariant::fromValue(image(10 + uploaded))));
        });
        m_service->replyWith("image.keyword.set", [](const RecordedRequest &request) {
            if (request.field("image_id") == QLatin1String("13"))
                return ScriptedReply::json(failure("标记失败"));
            return ScriptedReply::json(ok("image", QVariant::fromValue(image(request.field("image_id").toLongLong(), {"猫", "狗"}))));
        });
        QPointer<ImageKeywordsDialog> keywords = dropFiles(page, files(dir, 3));
        QVERIFY(keywords);
        keywords->textField()->setText(QStringLiteral("猫,狗"));
        QVERIFY(Ui::click(keywords->submitButton()));
        // Uploads 1 and 3 count as imported. The failed marking of image 13 does not lower the
        // number, because its upload had already succeeded.
        QTRY_COMPARE(page->progressText(), QStringLiteral("已导入2张图片"));
        // The last failure's toast stays.
        QCOMPARE(Ui::overlay().kind, Kind::Error);
        QCOMPARE(Ui::overlay().text, QStringLiteral("标记失败"));
        QCOMPARE(m_service->count("image.upload"), 3);
        // Marking needs an uploaded image, so the refused second file causes no request: two
        // markings for three uploads.
        QCOMPARE(m_service->count("image.keyword.set"), 2);
        QCOMPARE(m_service->requests("image.keyword.set").first().fieldLines(),
                 (QStringList{"method=image.keyword.set", "image_id=11", "keywords=猫", "keywords=狗"}));
        QCOMPARE(ids(page->images()), (QList<qint64>{13, 11, 1}));
        // Image 13 keeps the record from its upload, which has no keywords, because its marking
        // was refused. Image 11 took over the record that the marking returned.
        QCOMPARE(page->images()[0].list("keywords"), QVariantList{});
        QCOMPARE(page->images()[1].list("keywords"), (QVariantList{"猫", "狗"}));
        QCOMPARE(page->total(), 3);
    }

    void theLastImportBecomesTheCover()
    {
        QTemporaryDir dir;
        QPointer<ImageAlbumPage> albums = openAlbums({Holiday});
        QVERIFY(albums);
        m_service->replyOnce("image.search", pageReply({}, 0));
        QTRY_COMPARE(albums->tiles().size(), 1);
        // The card opens the album's images, while the badge on the same tile opens the edit
        // dialog, so the click has to go to the card.
        QVERIFY(Ui::click(albums->tiles()[0]->findChild<TapArea *>(QStringLiteral("albumCard"))));
        QTRY_VERIFY(listPage());
        QPointer<ImageListPage> page = listPage();
        QCOMPARE(page->album().integer("id"), 7);
        QVERIFY(Ui::waitForOverlayGone());
        int next = 0;
        m_service->replyWith("image.upload", [&next](const RecordedRequest &) {
            return ScriptedReply::json(ok("image", QVariant::fromValue(image(++next))));
        });
        QPointer<ImageKeywordsDialog> keywords = dropFiles(page, files(dir, 3));
        QVERIFY(keywords);
        QVERIFY(Ui::click(keywords->leftButton()));
        QTRY_COMPARE(page->progressText(), QStringLiteral("已导入3张图片"));
        QVERIFY(Ui::waitForOverlayGone());
        QVERIFY(Ui::click(page->frame()->backButton()));
        // Compares pointers: going back must uncover the album page that was there before, not
        // build a new one.
        QTRY_COMPARE(albumPage(), albums.data());
        // The album search is scripted with an empty thumbnail throughout this test, so the path
        // can only come from the import. Ids run from 1 to 3, so the last upload gives 3.png. The
        // record is checked first, then the picture on the tile.
        QTRY_COMPARE(albums->albums()[0].text("thumbnail"), QStringLiteral("/static/image/3.png"));
        QTRY_COMPARE(albums->tiles()[0]->findChild<TilePicture *>()->address(),
                     QUrl(m_service->baseUrl() + "/static/image/3.png"));
    }
};

// Makes the application object that widgets need and runs the private slots as tests. The moc file
// is included below because the Q_OBJECT class is declared in this source file and not in a
// header.
QTEST_MAIN(TestImagePages)
#include "tst_image_pages.moc"
