// The image and code insertion dialogs against the scripted service: what
// they load and preselect, the album, model and alignment choices, the
// remembered rules, and what "插入" gives back.

#include "support/ScriptedService.h"
#include "support/UiHelpers.h"

#include "controls/FormControls.h"
#include "controls/PictureBox.h"
#include "service/AppSettings.h"
#include "service/Json.h"
#include "service/Preferences.h"
#include "service/Session.h"
#include "writing/accounts/ApiAccountDialog.h"
#include "writing/insertion/CodeInsertDialog.h"
#include "writing/insertion/ImageInsertDialog.h"
#include "writing/insertion/InsertDialogParts.h"
#include "writing/insertion/InsertRuleDialogs.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QToolButton>
#include <QtTest>

using Kind = OverlayState::Kind;
using InsertDialogParts::ChoiceTile;

namespace {

using Result = std::optional<Map>;

// Only status 1 carries a key, so account(8, 0) looks like one that still has to be set up. The
// alias ends up in the label: "主力" is shown as "智谱清言 - 主力", while an empty alias leaves the bare
// name.
Map account(qint64 id, qint64 status, const QString &alias = {})
{
    return Map{{"id", id},
               {"name", "智谱清言"},
               {"type", "image"},
               {"alias", alias},
               {"status", status},
               {"api", QVariant::fromValue(Map{{"API_KEY", status == 1 ? "sk-0000000000000" : ""},
                                                {"MODEL", "cogview-3"}})},
               {"sort", jsonNull()}};
}

// A successful search reply: code 0 with the records under the key that search uses, such as
// "account_list", "album_list" or "group_list". An empty record list still sends the key, with an
// empty array.
QString listReply(const QString &key, const QList<Map> &records)
{
    QVariantList list;
    for (const Map &record : records)
        list.append(QVariant::fromValue(record));
    return Json::stringify(Map{{"code", 0}, {"msg", ""}, {key, list}});
}

// A refused request: code 1 and no list at all. The tests look for the message again as the text
// of the error toast.
QString failure(const QString &message)
{
    return Json::stringify(Map{{"code", 1}, {"msg", message}});
}

Map album(qint64 id, const QString &name, const QString &thumbnail = {})
{
    return Map{{"id", id}, {"name", name}, {"thumbnail", thumbnail}};
}

Map group(qint64 id, const QString &name)
{
    return Map{{"id", id}, {"name", name}};
}

// The ids 7 and 8 stay clear of the album ids 1 and 2, so a mixed-up id shows at once in
// "album_ids", where an account appears negated, as -7 or -8.
const Map Ready = account(7, 1, "主力");
const Map NotReady = account(8, 0);
// Only album 1 names a thumbnail. Album 2 covers the tile without one, and openedImage() waits for
// tiles with exactly these two ids.
const QList<Map> Albums = {album(1, "风景", "/static/image/a.png"), album(2, "城市")};

QVariantList ids(std::initializer_list<qint64> values)
{
    QVariantList list;
    for (qint64 value : values)
        list.append(value);
    return list;
}

// The expected form and result of the image dialog. The tests compare it with sameOrder(), so the
// keys stand in the order the dialog is expected to produce; keep that order when adding one.
Map imageRules(const QVariantList &albumIds, qint64 every, bool replace, const QString &align)
{
    return Map{{"album_ids", albumIds}, {"every", every}, {"replace", replace}, {"align", align}};
}

QString stored(const QString &key)
{
    return appPreferences().text(key).value_or(QStringLiteral("<none>"));
}

// The states come out in the order the boxes are passed in, so an expected list such as {true,
// false} is read by position.
QList<bool> ticks(const QList<LabeledCheckbox *> &boxes)
{
    QList<bool> out;
    for (LabeledCheckbox *box : boxes)
        out.append(box->box()->isChecked());
    return out;
}

} // namespace

// Each test drives real dialogs in a test window against a service whose replies it scripts. The
// open helpers only start a dialog and hand back an outcome that is filled in later; the test
// waits for the dialog, works it, and then reads done and value from the outcome.
class TestInsertRuleDialogs final : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<ScriptedService> m_service;
    std::unique_ptr<Ui::TestApp> m_app;

    // These casts look at the top dialog only and give null for any other type. While the account
    // dialog covers the image dialog, imageDialog() is therefore null, and a test that needs the
    // lower dialog has to keep the pointer it already has.
    ImageInsertDialog *imageDialog() const { return qobject_cast<ImageInsertDialog *>(m_app->topDialog()); }
    CodeInsertDialog *codeDialog() const { return qobject_cast<CodeInsertDialog *>(m_app->topDialog()); }
    ApiAccountDialog *accountDialog() const { return qobject_cast<ApiAccountDialog *>(m_app->topDialog()); }

    // Scripts both replies before starting, because the dialog asks for its lists as it opens. It
    // does not wait: the caller decides whether to look at the loading state or at the finished
    // dialog.
    std::shared_ptr<Ui::Outcome<Result>> openImage(const QList<Map> &accounts = {Ready, NotReady},
                                                   const QList<Map> &albums = Albums)
    {
        m_service->reply("api.account.search", listReply("account_list", accounts));
        m_service->reply("image.album.search", listReply("album_list", albums));
        return startImage();
    }

    // Starts the dialog without scripting replies, for tests that set up their own. The outcome is
    // shared because it is written after this function has returned, when the dialog ends. A done
    // outcome with no value means the dialog was closed without inserting.
    std::shared_ptr<Ui::Outcome<Result>> startImage()
    {
        auto out = std::make_shared<Ui::Outcome<Result>>();
        Ui::track(showImageInsertDialog(m_app->window()), out);
        return out;
    }

    // Opens the image dialog and waits until its loads are in and its tiles built.
    ImageInsertDialog *openedImage(std::shared_ptr<Ui::Outcome<Result>> *out = nullptr)
    {
        // QVERIFY returns void and cannot be used in a function with a result, so a timeout is
        // reported as nullptr and the caller has to check it. The outcome is handed over first, so
        // it is set even then.
        auto outcome = openImage();
        if (out)
            *out = outcome;
        if (!Ui::waitForOverlayGone() || !QTest::qWaitFor([this] { return imageDialog() != nullptr; }))
            return nullptr;
        ImageInsertDialog *dialog = imageDialog();
        // A dialog on top does not yet mean that its albums are shown, so the tiles are awaited
        // separately. Tests may click them straight after this returns.
        if (!QTest::qWaitFor([dialog] { return dialog->albumTile(1) && dialog->albumTile(2); }))
            return nullptr;
        return dialog;
    }

    std::shared_ptr<Ui::Outcome<Result>> openCode(const QString &reply)
    {
        m_service->reply("code.group.search", reply);
        auto out = std::make_shared<Ui::Outcome<Result>>();
        Ui::track(showCodeInsertDialog(m_app->window()), out);
        return out;
    }

    // Two ways to toggle a tile: on its surface, or on the checkbox inside it. Both are expected
    // to toggle once. A tile that does not exist gives false, which fails the surrounding QVERIFY
    // instead of crashing.
    static bool clickTile(ChoiceTile *tile) { return tile && Ui::click(tile); }
    static bool clickBox(ChoiceTile *tile) { return tile && Ui::click(tile->checkbox()->box()); }

private Q_SLOTS:
    // Runs before each test function and each data row. The service comes first because its base
    // URL has to be in the settings before the application opens a page and sends anything.
    void init()
    {
        m_service = std::make_unique<ScriptedService>();
        AppSettings::setServiceBaseUrl(m_service->baseUrl());
        resetSession();
        m_app = std::make_unique<Ui::TestApp>(Ui::blankPage);
        m_app->open(QStringLiteral("/"));
    }

    // The application goes before the service, so its widgets are not left running against a
    // server that has already gone. Objects whose deletion was deferred are then flushed, so they
    // do not reach into the next test.
    void cleanup()
    {
        m_app.reset();
        m_service.reset();
        Ui::flushDeletes();
    }

    // ------------------------------------------------------------ image dialog

    // An image account in place of the albums gives minus its id; an album
    // ticked afterwards takes the model back to the local albums.
    void imageAccountInPlaceOfAlbums()
    {
        // Scripted before the album list is released, since the tile asks for its thumbnail as
        // soon as it knows the path.
        m_service->replyPath("/static/image/a.png",
                             ScriptedReply::raw(Ui::pngBytes(QColor(0x4C, 0xAF, 0x50), QSize(64, 40)), "image/png"));
        // Held replies keep both loads pending. Were the second request sent only after the first
        // reply, waiting for both below would time out.
        m_service->hold("api.account.search");
        m_service->hold("image.album.search");
        auto out = openImage();
        // Both requests go out together, under the overlay.
        QVERIFY(m_service->waitForRequest("api.account.search"));
        QVERIFY(m_service->waitForRequest("image.album.search"));
        QCOMPARE(Ui::overlay().kind, Kind::Loading);
        QCOMPARE(m_service->last("api.account.search").fieldLines(),
                 (QStringList{"method=api.account.search", "type=image"}));
        QCOMPARE(m_service->last("image.album.search").fieldLines(), QStringList{"method=image.album.search"});
        // The albums are answered before the accounts, and the overlay is expected to go once both
        // are in.
        m_service->release("image.album.search");
        m_service->release("api.account.search");
        QVERIFY(Ui::waitForOverlayGone());
        QTRY_VERIFY(imageDialog());
        // A QPointer turns null when the dialog is destroyed, where a plain pointer would dangle.
        QPointer<ImageInsertDialog> dialog = imageDialog();
        QTRY_VERIFY(dialog->albumTile(1) && dialog->albumTile(2));

        QStringList labels;
        for (const auto &entry : dialog->modelSelect()->entries())
            labels.append(entry.second);
        // The local albums come first, then the accounts in the order the service sent them. The
        // account that is not ready is listed too: choosing it is what leads to its setup.
        QCOMPARE(labels, (QStringList{"使用本地图库", "智谱清言 - 主力", "智谱清言"}));
        QCOMPARE(dialog->modelSelect()->shownText(), QStringLiteral("使用本地图库"));
        QTRY_VERIFY(dialog->albumTile(1)->picture()->hasPicture());
        Ui::saveShot(m_app->window(), QStringLiteral("image-insert-dialog"));

        // Entries are chosen by the account id as text. The form then holds the negated id, 7
        // becoming -7, so one list can carry either album ids or a single account.
        dialog->modelSelect()->choose(QStringLiteral("7"));
        QTRY_COMPARE(dialog->form().list("album_ids"), ids({-7}));
        QCOMPARE(dialog->modelSelect()->shownText(), QStringLiteral("智谱清言 - 主力"));
        QVERIFY(!dialog->albumTile(1)->isTicked() && !dialog->albumTile(2)->isTicked());
        Ui::saveShot(m_app->window(), QStringLiteral("image-insert-account"));

        // Ticking an album: only album ids, the local albums again.
        QVERIFY(clickTile(dialog->albumTile(2)));
        // The -7 is dropped rather than kept beside the album: {-7} becomes {2}, and the model
        // falls back to the entry with id 0.
        QCOMPARE(dialog->form().list("album_ids"), ids({2}));
        QCOMPARE(dialog->chosenModel().integer("id"), 0);
        QTRY_COMPARE(dialog->modelSelect()->shownText(), QStringLiteral("使用本地图库"));
        QVERIFY(dialog->albumTile(2)->isTicked());
        QVERIFY(clickBox(dialog->albumTile(1)));
        // Ids keep the order of ticking, not that of the albums: 2, then 1, gives {2, 1}, and
        // unticking 2 leaves {1}.
        QCOMPARE(dialog->form().list("album_ids"), ids({2, 1}));
        QVERIFY(clickTile(dialog->albumTile(2)));
        QCOMPARE(dialog->form().list("album_ids"), ids({1}));
        Ui::saveShot(m_app->window(), QStringLiteral("image-insert-albums"));

        // The model again, then "插入".
        dialog->modelSelect()->choose(QStringLiteral("7"));
        QTRY_COMPARE(dialog->form().list("album_ids"), ids({-7}));
        QVERIFY(!dialog->albumTile(1)->isTicked());
        QCOMPARE(stored("article_insert_img"), QStringLiteral("<none>"));
        QVERIFY(Ui::click(dialog->insertButton()));
        QTRY_VERIFY(out->done);
        QVERIFY(out->value);
        // The 100, true and empty alignment are the values the dialog starts with when nothing is
        // stored; this test changes only the model.
        QVERIFY(out->value->sameOrder(imageRules(ids({-7}), 100, true, "")));
        QCOMPARE(stored("article_insert_img"), Json::stringify(*out->value));
        // The account as the service sent it, without its credentials or label.
        Map remembered = Ready;
        remembered.remove("api");
        // Missing or unreadable text becomes an empty Map, which then fails the comparison instead
        // of dereferencing an empty optional.
        QVERIFY(Json::parseObject(stored("image_select_gpt")).value_or(Map()).sameOrder(remembered));
    }

    // An album's picture comes only from a path of the service; anything
    // else leaves the grey box.
    void albumThumbnailsComeFromTheService_data()
    {
        QTest::addColumn<QString>("thumbnail");
        QTest::addColumn<QString>("path"); // "": no picture
        QTest::newRow("service path") << "/static/image/a.png" << "/static/image/a.png";
        QTest::newRow("none") << "" << "";
        // If this were simply joined to the base URL, the service's host would turn into the user
        // info before the @, and the name after it would become the host.
        QTest::newRow("another host by user info") << "@evil.test/a.png" << "";
        // In a URL reference two leading slashes introduce a host, so checking for a first slash
        // alone would not tell this from a path.
        QTest::newRow("another host by slashes") << "//evil.test/a.png" << "";
        QTest::newRow("full address") << "http://evil.test/a.png" << "";
        QTest::newRow("relative") << "static/a.png" << "";
    }
    void albumThumbnailsComeFromTheService()
    {
        QFETCH(QString, thumbnail);
        QFETCH(QString, path);
        auto out = openImage({Ready}, {album(1, "风景", thumbnail), album(2, "城市")});
        QVERIFY(Ui::waitForOverlayGone());
        QTRY_VERIFY(imageDialog() && imageDialog()->albumTile(1));
        // Only the address is checked, not a loaded picture, so no reply has to be scripted for
        // the thumbnail.
        const QUrl source = imageDialog()->albumTile(1)->picture()->source();
        QCOMPARE(source, path.isEmpty() ? QUrl() : QUrl(m_service->baseUrl() + path));
    }

    // What the dialog opens on after earlier inserts.
    void imageDialogReopens_data()
    {
        // The first two columns are the raw stored texts, the rest is what the dialog should show.
        // The h2 box follows "replace", the other box is ticked when "every" is above 0, and the
        // label loses its "如果没有则" when "replace" is false.
        QTest::addColumn<QString>("rules");
        QTest::addColumn<QString>("model");
        QTest::addColumn<Map>("form");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QList<bool>>("options"); // h2, every
        QTest::addColumn<QString>("everyLabel");
        QTest::addColumn<QList<bool>>("align");
        QTest::newRow("nothing stored") << QString() << QString() << imageRules({}, 100, true, "") << "使用本地图库"
                                        << QList<bool>{true, true} << "如果没有则每 "
                                        << QList<bool>{true, false, false, false};
        // Ticked albums are not brought back: the stored [1,2] opens as an empty list, while 300,
        // false and "center" are kept.
        QTest::newRow("local albums")
            << R"({"album_ids":[1,2],"every":300,"replace":false,"align":"center"})" << R"({"id":0,"name":"使用本地图库"})"
            << imageRules({}, 300, false, "center") << "使用本地图库" << QList<bool>{false, true} << "每 "
            << QList<bool>{false, false, true, false};
        // Account 7 is in the loaded list with status 1, so -7 survives. The stored record has no
        // alias, yet the label shows "主力": it comes from the account just loaded, not from the
        // preference.
        QTest::newRow("ready account")
            << R"({"album_ids":[-7],"every":0,"replace":true,"align":"right"})" << R"({"id":7,"name":"智谱清言"})"
            << imageRules(ids({-7}), 0, true, "right") << "智谱清言 - 主力" << QList<bool>{true, false}
            << "如果没有则每 " << QList<bool>{false, false, false, true};
        // Account 8 is in the list but has status 0, so the choice falls back to the local albums
        // and -8 is dropped.
        QTest::newRow("account not ready")
            << R"({"album_ids":[-8],"every":100,"replace":true,"align":""})" << R"({"id":8,"name":"智谱清言"})"
            << imageRules({}, 100, true, "") << "使用本地图库" << QList<bool>{true, true} << "如果没有则每 "
            << QList<bool>{true, false, false, false};
        // Id 9 is not in the loaded list at all. Only the model is given up; the "left" alignment
        // stays.
        QTest::newRow("account gone")
            << R"({"album_ids":[-9],"every":100,"replace":true,"align":"left"})" << R"({"id":9,"name":"智谱清言"})"
            << imageRules({}, 100, true, "left") << "使用本地图库" << QList<bool>{true, true} << "如果没有则每 "
            << QList<bool>{false, true, false, false};
        // The first text does not parse, and the second is a bare number rather than an object.
        // Both are ignored and the dialog opens as if nothing were stored.
        QTest::newRow("not JSON") << "album_ids=1" << "7" << imageRules({}, 100, true, "") << "使用本地图库"
                                  << QList<bool>{true, true} << "如果没有则每 "
                                  << QList<bool>{true, false, false, false};
    }
    void imageDialogReopens()
    {
        QFETCH(QString, rules);
        QFETCH(QString, model);
        QFETCH(Map, form);
        QFETCH(QString, shown);
        QFETCH(QList<bool>, options);
        QFETCH(QString, everyLabel);
        QFETCH(QList<bool>, align);
        // Empty columns are not written, so the first row tests a preference that is absent rather
        // than one that is empty. The writes have to precede openedImage(), as the dialog reads
        // them on opening.
        if (!rules.isEmpty())
            appPreferences().setText("article_insert_img", rules);
        if (!model.isEmpty())
            appPreferences().setText("image_select_gpt", model);
        ImageInsertDialog *dialog = openedImage();
        QVERIFY(dialog);
        QVERIFY(dialog->form().sameOrder(form));
        QCOMPARE(dialog->modelSelect()->shownText(), shown);
        QCOMPARE(ticks({dialog->h2Box(), dialog->everyBox()}), options);
        QCOMPARE(qobject_cast<QLabel *>(dialog->everyBox()->label())->text(), everyLabel);
        QCOMPARE(dialog->everyField()->text(), QString::number(form.integer("every")));
        QCOMPARE(ticks(dialog->alignBoxes()), align);
        // Holds for every row, including the one that stored both albums.
        QVERIFY(!dialog->albumTile(1)->isTicked() && !dialog->albumTile(2)->isTicked());
        // This row alone stores "every" as 0, so its box starts unticked and a single click
        // switches it on.
        if (QTest::currentDataTag() == QLatin1String("ready account")) {
            Ui::saveShot(m_app->window(), QStringLiteral("image-insert-reopened"));
            // The every option ticked on 0 starts at 100.
            QVERIFY(Ui::click(dialog->everyBox()->box()));
            QCOMPARE(dialog->everyField()->text(), QStringLiteral("100"));
            QCOMPARE(dialog->form().integer("every"), 100);
        }
    }

    // Neither option: nothing is inserted. The every option off: "every" 0
    // whatever the field shows, and the next dialog opens on that.
    void imageOptionsDecideEvery()
    {
        std::shared_ptr<Ui::Outcome<Result>> out;
        ImageInsertDialog *dialog = openedImage(&out);
        QVERIFY(dialog);
        // Both options start ticked. This click turns "replace" off, and the next one on the other
        // box leaves neither, which "插入" must refuse with a notice while the dialog stays open and
        // nothing is stored.
        QVERIFY(Ui::click(dialog->h2Box()->box()));
        QCOMPARE(dialog->form().flag("replace"), false);
        QCOMPARE(qobject_cast<QLabel *>(dialog->everyBox()->label())->text(), QStringLiteral("每 "));
        QVERIFY(Ui::click(dialog->everyBox()->box()));
        QVERIFY(Ui::click(dialog->insertButton()));
        QVERIFY(Ui::waitForOverlay(Kind::Info, QStringLiteral("请设置配图选项")));
        Ui::saveShot(m_app->window(), QStringLiteral("image-insert-no-option"));
        Ui::tapOverlay();
        QVERIFY(Ui::waitForOverlayGone());
        QVERIFY(!out->done);
        QCOMPARE(stored("article_insert_img"), QStringLiteral("<none>"));
        QCOMPARE(stored("image_select_gpt"), QStringLiteral("<none>"));

        // h2 on, every off; the field stepped to 101 all the same.
        QVERIFY(Ui::click(dialog->h2Box()->box()));
        // The field can still be stepped while its box is off: it goes from 100 to 101, but the
        // result carries 0 because the box decides.
        QVERIFY(Ui::click(dialog->everyField()->upButton()));
        QCOMPARE(dialog->everyField()->text(), QStringLiteral("101"));
        QVERIFY(Ui::click(dialog->insertButton()));
        QTRY_VERIFY(out->done);
        QVERIFY(out->value->sameOrder(imageRules({}, 0, true, "")));
        // With no account chosen, the entry for the local albums is remembered as the model, with
        // id 0.
        QCOMPARE(stored("image_select_gpt"), QStringLiteral(R"({"id":0,"name":"使用本地图库"})"));

        // Opened in the same application, so it reads the preferences just written. The field
        // shows the stored 0, not the 101 last seen in the first dialog.
        auto again = openImage();
        QVERIFY(Ui::waitForOverlayGone());
        QTRY_VERIFY(imageDialog());
        QVERIFY(!imageDialog()->everyBox()->box()->isChecked());
        QCOMPARE(imageDialog()->everyField()->text(), QStringLiteral("0"));
    }

    // A typed number reaches "every" and stays through a rebuild.
    void imageTypedEverySurvivesRebuilds()
    {
        std::shared_ptr<Ui::Outcome<Result>> out;
        ImageInsertDialog *dialog = openedImage(&out);
        QVERIFY(dialog);
        QVERIFY(Ui::typeText(dialog->everyField(), QStringLiteral("250")));
        // The number is typed first and has not been confirmed in any other way. Changing the
        // alignment rebuilds the dialog, which would lose the 250 if it lived only in the field.
        QVERIFY(Ui::click(dialog->alignBoxes()[2]->box()));
        QCOMPARE(dialog->everyField()->text(), QStringLiteral("250"));
        QVERIFY(Ui::click(dialog->insertButton()));
        QTRY_VERIFY(out->done);
        QVERIFY(out->value->sameOrder(imageRules({}, 250, true, "center")));
    }

    // The four boxes act as one choice and always show "align".
    void imageAlignmentIsOneChoice_data()
    {
        // Taps are positions in alignBoxes(): 0 is the default with an empty "align", 1 left, 2
        // center, 3 right. For {2, 2}, the first tap selects center and the second unticks it,
        // which falls back to box 0; box 0 itself cannot be unticked.
        QTest::addColumn<QList<int>>("taps");
        QTest::addColumn<QString>("align");
        QTest::addColumn<QList<bool>>("shown");
        QTest::newRow("centre") << QList<int>{2} << "center" << QList<bool>{false, false, true, false};
        QTest::newRow("centre off again") << QList<int>{2, 2} << "" << QList<bool>{true, false, false, false};
        QTest::newRow("default unticked stays") << QList<int>{0} << "" << QList<bool>{true, false, false, false};
        QTest::newRow("left then right") << QList<int>{1, 3} << "right" << QList<bool>{false, false, false, true};
        QTest::newRow("right then default") << QList<int>{3, 0} << "" << QList<bool>{true, false, false, false};
    }
    void imageAlignmentIsOneChoice()
    {
        QFETCH(QList<int>, taps);
        QFETCH(QString, align);
        QFETCH(QList<bool>, shown);
        ImageInsertDialog *dialog = openedImage();
        QVERIFY(dialog);
        // The boxes are fetched again for each tap, so no pointer is kept across a rebuild.
        for (int index : taps)
            QVERIFY(Ui::click(dialog->alignBoxes()[index]->box()));
        QCOMPARE(dialog->form().text("align"), align);
        QCOMPARE(ticks(dialog->alignBoxes()), shown);
    }

    // A failed account list leaves the local albums and no negative id; each
    // failure's toast stays.
    void imageLoadFailures_data()
    {
        // The model list counts the local entry as well: 1 when the accounts fail, 2 when the one
        // scripted account arrives. The albums are 2 or 0.
        QTest::addColumn<bool>("accountsFail");
        QTest::addColumn<QString>("toast");
        QTest::addColumn<int>("items");
        QTest::addColumn<int>("albums");
        QTest::newRow("accounts") << true << "接口读取失败" << 1 << 2;
        QTest::newRow("albums") << false << "相册读取失败" << 2 << 0;
    }
    void imageLoadFailures()
    {
        QFETCH(bool, accountsFail);
        QFETCH(QString, toast);
        QFETCH(int, items);
        QFETCH(int, albums);
        // Account 7 is the remembered choice in both rows. Without the account list it cannot be
        // confirmed and -7 is dropped; without the albums it still stands, since the model does
        // not depend on them.
        appPreferences().setText("article_insert_img", R"({"album_ids":[-7],"every":100,"replace":true,"align":""})");
        appPreferences().setText("image_select_gpt", R"({"id":7,"name":"智谱清言"})");
        m_service->reply("api.account.search", accountsFail ? failure(toast) : listReply("account_list", {Ready}));
        m_service->reply("image.album.search", accountsFail ? listReply("album_list", Albums) : failure(toast));
        auto out = startImage();
        QVERIFY(Ui::waitForOverlay(Kind::Error, toast));
        QTRY_VERIFY(imageDialog());
        ImageInsertDialog *dialog = imageDialog();
        QTRY_COMPARE(dialog->albums().size(), albums);
        // That something does not happen cannot be polled for. The short wait gives the rest of
        // the loading time to clear the toast wrongly before it is checked.
        QTest::qWait(50);
        QCOMPARE(Ui::overlay().kind, Kind::Error);
        QCOMPARE(dialog->modelItems().size(), items);
        QCOMPARE(dialog->albumArea()->emptyView()->isVisible(), albums == 0);
        if (albums == 0) {
            QVERIFY(Ui::findByText(QStringLiteral("暂无图片，请进入图库创建相册。"), dialog));
            QCOMPARE(dialog->form().list("album_ids"), ids({-7}));
        } else {
            QCOMPARE(dialog->form().list("album_ids"), QVariantList());
        }
        Ui::saveShot(m_app->window(), QStringLiteral("image-insert-failed-") + QTest::currentDataTag());
        Ui::tapOverlay();
        QVERIFY(Ui::waitForOverlayGone());
        QVERIFY(Ui::click(dialog->insertButton()));
        QTRY_VERIFY(out->done);
        QCOMPARE(out->value->list("album_ids"), accountsFail ? QVariantList() : ids({-7}));
        QCOMPARE(Json::parseObject(stored("image_select_gpt")).value_or(Map()).integer("id"), accountsFail ? 0 : 7);
    }

    // An account that is not ready is set up first; closing its dialog keeps
    // the choice, and only "插入" writes the preferences.
    void imageNotReadyAccountIsSetUp()
    {
        ImageInsertDialog *dialog = openedImage();
        QVERIFY(dialog);
        // Gives the dialog a choice to lose: if opening or closing the account setup touched the
        // form, {1} would no longer be there afterwards.
        QVERIFY(clickTile(dialog->albumTile(1)));
        dialog->modelSelect()->choose(QStringLiteral("8"));
        QTRY_VERIFY(accountDialog());
        QCOMPARE(accountDialog()->title(), QStringLiteral("设置 智谱清言 接口"));
        QVERIFY(Ui::click(accountDialog()->closeButton()));
        QTRY_VERIFY(!accountDialog());
        QTRY_COMPARE(imageDialog()->modelSelect()->shownText(), QStringLiteral("使用本地图库"));
        QCOMPARE(dialog->form().list("album_ids"), ids({1}));

        dialog->modelSelect()->choose(QStringLiteral("8"));
        QTRY_VERIFY(accountDialog());
        QVERIFY(Ui::typeText(accountDialog()->field("API_KEY"), QStringLiteral("sk-image-000000000")));
        // The saved record comes back with status 1. That is what lets the pending choice go
        // through, turning {1} into {-8}.
        m_service->replyOnce("api.account.save", Json::stringify(Map{{"code", 0}, {"msg", ""},
                                                                     {"account", QVariant::fromValue(account(8, 1))}}));
        QVERIFY(Ui::click(accountDialog()->submitButton()));
        QVERIFY(m_service->waitForRequest("api.account.save"));
        QTRY_COMPARE(dialog->form().list("album_ids"), ids({-8}));
        QCOMPARE(dialog->chosenModel().integer("status"), 1);
        // Index 2 is account 8, after the local entry and account 7. The list itself has to take
        // over the saved record, or choosing the account again would ask for its setup once more.
        QCOMPARE(dialog->modelItems()[2].integer("status"), 1);
        QVERIFY(!dialog->albumTile(1)->isTicked());
        QCOMPARE(stored("image_select_gpt"), QStringLiteral("<none>"));
        QVERIFY(Ui::click(dialog->closeButton()));
        QTRY_VERIFY(!imageDialog());
        QCOMPARE(stored("image_select_gpt"), QStringLiteral("<none>"));
        QCOMPARE(stored("article_insert_img"), QStringLiteral("<none>"));
    }

    // ------------------------------------------------------------ code dialog

    void codeDialogGroupsAndResult()
    {
        // Held so that the request and the loading overlay can be checked before the dialog has
        // any groups.
        m_service->hold("code.group.search");
        auto out = openCode(listReply("group_list", {group(1, "页脚广告"), group(2, "统计代码，名字很长会折成两行显示")}));
        QVERIFY(m_service->waitForRequest("code.group.search"));
        QCOMPARE(m_service->last("code.group.search").fieldLines(), QStringList{"method=code.group.search"});
        QCOMPARE(Ui::overlay().kind, Kind::Loading);
        m_service->release("code.group.search");
        QVERIFY(Ui::waitForOverlayGone());
        QTRY_VERIFY(codeDialog());
        CodeInsertDialog *dialog = codeDialog();
        QTRY_VERIFY(dialog->groupTile(1) && dialog->groupTile(2));
        QCOMPARE(dialog->everyField()->text(), QStringLiteral("100"));
        QCOMPARE(dialog->maxField()->text(), QStringLiteral("1"));
        Ui::saveShot(m_app->window(), QStringLiteral("code-insert-dialog"));

        // One tile is clicked on its surface and the other on its checkbox, both when ticking and
        // when unticking, so either way has to update the form and the tile alike.
        QVERIFY(clickTile(dialog->groupTile(2)));
        QVERIFY(clickBox(dialog->groupTile(1)));
        QCOMPARE(dialog->form().list("group_ids"), ids({2, 1}));
        QVERIFY(dialog->groupTile(1)->isTicked() && dialog->groupTile(2)->isTicked());
        Ui::saveShot(m_app->window(), QStringLiteral("code-insert-ticked"));
        QVERIFY(clickTile(dialog->groupTile(2)));
        QVERIFY(clickBox(dialog->groupTile(1)));
        QCOMPARE(dialog->form().list("group_ids"), QVariantList());
        QVERIFY(!dialog->groupTile(1)->isTicked() && !dialog->groupTile(2)->isTicked());
        // Leaves group 1 ticked for the result checked at the end.
        QVERIFY(clickBox(dialog->groupTile(1)));

        // Neither number goes below its minimum; typed numbers count on "插入".
        QVERIFY(Ui::click(dialog->maxField()->downButton()));
        QCOMPARE(dialog->maxField()->text(), QStringLiteral("1"));
        QVERIFY(Ui::typeText(dialog->everyField(), QStringLiteral("0")));
        QVERIFY(Ui::click(dialog->everyField()->downButton()));
        QCOMPARE(dialog->everyField()->text(), QStringLiteral("0"));
        QVERIFY(Ui::click(dialog->everyField()->upButton()));
        QCOMPARE(dialog->form().integer("every"), 1);
        QVERIFY(Ui::typeText(dialog->everyField(), QStringLiteral("250")));
        QVERIFY(Ui::typeText(dialog->maxField(), QStringLiteral("5")));
        QVERIFY(Ui::click(dialog->insertButton()));
        QTRY_VERIFY(out->done);
        QVERIFY(out->value->sameOrder(Map{{"group_ids", ids({1})}, {"every", 250}, {"max", 5}}));

        // It remembers nothing.
        auto again = openCode(listReply("group_list", {group(1, "页脚广告")}));
        QVERIFY(Ui::waitForOverlayGone());
        QTRY_VERIFY(codeDialog() && codeDialog()->groupTile(1));
        QVERIFY(!codeDialog()->groupTile(1)->isTicked());
        QCOMPARE(codeDialog()->everyField()->text(), QStringLiteral("100"));
        QCOMPARE(codeDialog()->maxField()->text(), QStringLiteral("1"));
        // Unlike the image dialog with no option set, inserting with no group ticked is accepted
        // and returns an empty list with the starting numbers.
        QVERIFY(Ui::click(codeDialog()->insertButton()));
        QTRY_VERIFY(again->done);
        QVERIFY(again->value->sameOrder(Map{{"group_ids", QVariantList()}, {"every", 100}, {"max", 1}}));
    }

    void codeDialogWithoutGroups_data()
    {
        // An empty list and a failed request lead to the same empty dialog; they differ only in
        // the toast, and an empty toast column means none is expected.
        QTest::addColumn<QString>("reply");
        QTest::addColumn<QString>("toast");
        QTest::newRow("none") << listReply("group_list", {}) << QString();
        QTest::newRow("failed") << failure("分组读取失败") << "分组读取失败";
    }
    void codeDialogWithoutGroups()
    {
        QFETCH(QString, reply);
        QFETCH(QString, toast);
        auto out = openCode(reply);
        if (toast.isEmpty())
            QVERIFY(Ui::waitForOverlayGone());
        else
            QVERIFY(Ui::waitForOverlay(Kind::Error, toast));
        QTRY_VERIFY(codeDialog());
        QTRY_VERIFY(Ui::findByText(QStringLiteral("暂无代码，请进入代码库创建分组。"), codeDialog()));
        // Gives a late change time to happen: the error toast must not be cleared, and after an
        // empty list no toast may turn up.
        QTest::qWait(50);
        QCOMPARE(Ui::overlay().kind, toast.isEmpty() ? Kind::None : Kind::Error);
        if (toast.isEmpty())
            Ui::saveShot(m_app->window(), QStringLiteral("code-insert-empty"));
        else
            Ui::tapOverlay();
        QVERIFY(Ui::waitForOverlayGone());
        QVERIFY(Ui::click(codeDialog()->closeButton()));
        QTRY_VERIFY(out->done);
        // Closing ends the dialog with done set but no value, which is how a caller tells it from
        // an insert with an empty group list.
        QVERIFY(!out->value);
    }
};

// Provides main() and runs the slots above. The class is declared in a .cpp file, so its generated
// moc code has to be included here, after the class.
QTEST_MAIN(TestInsertRuleDialogs)
#include "tst_insert_rule_dialogs.moc"
