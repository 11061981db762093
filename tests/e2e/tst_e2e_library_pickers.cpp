// The writing dialogs that choose accounts, albums and code groups, against
// the real moorcell: the accounts page sets up DeepSeek from its covering
// layer, adds a second DeepSeek with an alias and deletes it, and sets up
// "百度翻译"; the model picker picks an aliased account; the translator
// picker offers the service's languages; the image dialog sets up the image
// account on the spot and ticks an album with a picture; the code dialog
// ticks a code group. The slots run in order on one service: the pickers use
// the accounts the page set up.

#include "support/MoorcellCalls.h"
#include "support/MoorcellRunner.h"
#include "support/MoorcellSession.h"
#include "support/UiHelpers.h"

#include "controls/Dialogs.h"
#include "controls/FormControls.h"
#include "controls/PictureBox.h"
#include "controls/TextHelpers.h"
#include "service/Json.h"
#include "service/LocalServiceClient.h"
#include "service/Preferences.h"
#include "service/ServiceReply.h"
#include "writing/accounts/ApiAccountDialog.h"
#include "writing/accounts/ApiAccountPage.h"
#include "writing/accounts/ModelPickers.h"
#include "writing/insertion/CodeInsertDialog.h"
#include "writing/insertion/ImageInsertDialog.h"
#include "writing/insertion/InsertDialogParts.h"
#include "writing/insertion/InsertRuleDialogs.h"

#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QtTest>

using Kind = OverlayState::Kind;

namespace {

// Limits the waits for dialogs, page loads and replies; each ends as soon as its condition is met.
constexpr int ServiceWaitMs = 15000;

const QString Username = QStringLiteral("ops");
const QString Password = QStringLiteral("Passw0rd!x");

// The card of a section whose title reads title.
QWidget *cardTitled(ApiAccountPage *page, const QString &section, const QString &title)
{
    // Titles are compared whole, so "DeepSeek" does not match the card "DeepSeek - 备用". The result
    // is null when the section has no such card, and it is valid only as long as the page that
    // owns the card.
    for (QWidget *card : page->cards(section)) {
        auto *text = card->findChild<QWidget *>(QStringLiteral("apiCardTitle"));
        if (text && TapArea::visibleTextOf(text) == title)
            return card;
    }
    return nullptr;
}

// Scrolls the card into sight and clicks its control of that object name.
bool clickInCard(ApiAccountPage *page, QWidget *card, const QString &objectName)
{
    // A null card is accepted and gives false, so the result of cardTitled can be passed straight
    // in.
    QWidget *control = card ? card->findChild<QWidget *>(objectName) : nullptr;
    auto *scroll = page->findChild<QScrollArea *>(QStringLiteral("apiAccountScroll"));
    if (!control || !scroll)
        return false;
    // A card further down the page cannot take a click until it is scrolled into view, and the
    // layout may need a moment to follow, hence the wait after it.
    scroll->ensureWidgetVisible(card);
    const bool reachable = QTest::qWaitFor([control] { return Ui::isReachable(control); });
    // The caller's QVERIFY reports only "false", so the geometry is logged here to show why the
    // click was not possible.
    if (!reachable)
        qWarning() << "unreachable" << control->isVisible() << control->geometry() << card->geometry();
    return reachable && Ui::click(control);
}

// Polls the top dialog until it is of type T. A dialog of another type on top does not end the
// wait, and null is returned when the time is over.
template<typename T>
T *waitForDialog(Ui::TestApp &app)
{
    T *dialog = nullptr;
    (void)QTest::qWaitFor([&] { return (dialog = qobject_cast<T *>(app.topDialog())) != nullptr; }, ServiceWaitMs);
    return dialog;
}

} // namespace

// One service and one sign-in serve all slots, but each slot builds its own app. The accounts stay
// from slot to slot: the translator picker expects exactly the one translator that the first slot
// set up, so that slot cannot be run alone.
class TestE2eLibraryPickers final : public QObject
{
    Q_OBJECT

private:
    MoorcellRunner m_service;
    QString m_token;

    // Goes to the service without the app, both to prepare records and to check what a dialog
    // really saved. Needs the token from initTestCase.
    Map call(const QString &method, const MoorcellCalls::Fields &fields = {})
    {
        return MoorcellCalls::call(m_service.apiUrl(), method, fields, m_token);
    }

    QList<Map> accounts(const QString &type)
    {
        // Asks the service on every call; the types used here are "text", "trans" and "image".
        const Map reply = call(QStringLiteral("api.account.search"), {{QStringLiteral("type"), type}});
        return mapsOf(reply.list(QStringLiteral("account_list")));
    }

    // The accounts page, loaded.
    ApiAccountPage *openAccountsPage(Ui::TestApp &app)
    {
        // The token has to be in the preferences before the page opens, because the page loads its
        // accounts at once.
        appPreferences().setText("access_token", m_token);
        app.open(QStringLiteral("/api"));
        return waitForAccountsPage(app);
    }

    // Setting up or deleting an account replaces the page by a new object. Passing the old page as
    // former keeps the wait from ending on it while it is still on top and still full of accounts;
    // the first load has no former page.
    static ApiAccountPage *waitForAccountsPage(Ui::TestApp &app, ApiAccountPage *former = nullptr)
    {
        ApiAccountPage *page = nullptr;
        const bool loaded = QTest::qWaitFor(
            [&] {
                page = qobject_cast<ApiAccountPage *>(app.topPage());
                // Loaded means that the accounts are there and no overlay covers the page, so a
                // click on a card can follow directly.
                return page && page != former && !page->accounts().isEmpty() && !isOverlayShown();
            },
            ServiceWaitMs);
        // On a timeout page may still point to a page that is only half loaded, so null is
        // returned in its place.
        return loaded ? page : nullptr;
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY2(m_service.start(), qPrintable(m_service.errorText()));
        m_token = signInToMoorcell(m_service, Username, Password);
        QVERIFY(!m_token.isEmpty());
    }

    void cleanupTestCase() { m_service.stop(); }

    void accountsPageSetsUpAddsAndDeletes()
    {
        Ui::TestApp app;
        // The page is replaced several times in this slot. A QPointer turns null when its page is
        // destroyed, where a plain pointer would dangle.
        QPointer<ApiAccountPage> page = openAccountsPage(app);
        QVERIFY(page);

        // DeepSeek from its covering layer: the page loads again.
        QWidget *deepSeek = cardTitled(page, QStringLiteral("文本生成"), QStringLiteral("DeepSeek"));
        QVERIFY(deepSeek);
        QVERIFY(clickInCard(page, deepSeek, QStringLiteral("apiCardCover")));
        ApiAccountDialog *dialog = waitForDialog<ApiAccountDialog>(app);
        QVERIFY(dialog);
        QCOMPARE(dialog->title(), QStringLiteral("设置 DeepSeek 接口"));
        QVERIFY(Ui::typeText(dialog->field("API_KEY"), QStringLiteral("sk-deepseek-0000000001")));
        QVERIFY(Ui::click(dialog->submitButton()));
        // The cards belonged to the former page, so after each reload they have to be looked up
        // again before use.
        page = waitForAccountsPage(app, page);
        QVERIFY(page);
        deepSeek = cardTitled(page, QStringLiteral("文本生成"), QStringLiteral("DeepSeek"));
        QVERIFY(deepSeek);
        // The covering layer marks an account that is not set up. Once the key is saved the layer
        // is gone and the card offers to add another account.
        QVERIFY(!deepSeek->findChild<QWidget *>(QStringLiteral("apiCardCover")));
        QVERIFY(deepSeek->findChild<QWidget *>(QStringLiteral("apiCardAdd")));

        // A second DeepSeek with an alias comes last in its section.
        QVERIFY(clickInCard(page, deepSeek, QStringLiteral("apiCardAdd")));
        dialog = waitForDialog<ApiAccountDialog>(app);
        QVERIFY(dialog);
        QCOMPARE(dialog->title(), QStringLiteral("新增 DeepSeekAPI"));
        QVERIFY(Ui::typeText(dialog->field("API_KEY"), QStringLiteral("sk-deepseek-0000000002")));
        QVERIFY(Ui::typeText(dialog->field("alias"), QStringLiteral("备用")));
        QVERIFY(Ui::click(dialog->submitButton()));
        // Adding does not replace the page, unlike the first setup: the new card turns up in the
        // same page object, so that one is polled.
        QTRY_VERIFY_WITH_TIMEOUT(cardTitled(page, QStringLiteral("文本生成"), QStringLiteral("DeepSeek - 备用")),
                                 ServiceWaitMs);
        QVERIFY(Ui::waitForOverlayGone());
        QWidget *second = cardTitled(page, QStringLiteral("文本生成"), QStringLiteral("DeepSeek - 备用"));
        // Comparing the widgets themselves shows the place in the section: the added card is the
        // last one.
        QCOMPARE(page->cards(QStringLiteral("文本生成")).last(), second);
        Ui::saveShot(app.window(), QStringLiteral("e2e-api-page-added"));

        // Deleted from its dialog: the page loads again without it.
        QVERIFY(clickInCard(page, second, QStringLiteral("apiCardEdit")));
        dialog = waitForDialog<ApiAccountDialog>(app);
        QVERIFY(dialog);
        QVERIFY(Ui::click(dialog->deleteButton()));
        QTRY_VERIFY(currentAlert());
        // Nothing is deleted until the alert is confirmed; only then does the page load again.
        QVERIFY(answerAlert(currentAlert(), AlertAnswer::Confirm));
        page = waitForAccountsPage(app, page);
        QVERIFY(page);
        QVERIFY(!cardTitled(page, QStringLiteral("文本生成"), QStringLiteral("DeepSeek - 备用")));
        QVERIFY(cardTitled(page, QStringLiteral("文本生成"), QStringLiteral("DeepSeek")));
        // Counted in the service as well, so that a card merely missing from the page would not
        // pass: of the two DeepSeek accounts one is left.
        int deepSeeks = 0;
        for (const Map &record : accounts(QStringLiteral("text")))
            deepSeeks += record.text("name") == QLatin1String("DeepSeek") ? 1 : 0;
        QCOMPARE(deepSeeks, 1);

        // "百度翻译" from its covering layer.
        QWidget *baidu = cardTitled(page, QStringLiteral("翻译"), QStringLiteral("百度翻译"));
        QVERIFY(baidu);
        QVERIFY(clickInCard(page, baidu, QStringLiteral("apiCardCover")));
        dialog = waitForDialog<ApiAccountDialog>(app);
        QVERIFY(dialog);
        QCOMPARE(dialog->title(), QStringLiteral("设置 百度翻译 接口"));
        QVERIFY(Ui::typeText(dialog->field("APPID"), QStringLiteral("20240101000001")));
        QVERIFY(Ui::typeText(dialog->field("APISecret"), QStringLiteral("baidu-secret-01")));
        QVERIFY(Ui::click(dialog->submitButton()));
        page = waitForAccountsPage(app, page);
        QVERIFY(page);
        baidu = cardTitled(page, QStringLiteral("翻译"), QStringLiteral("百度翻译"));
        QVERIFY(baidu);
        QVERIFY(!baidu->findChild<QWidget *>(QStringLiteral("apiCardCover")));
        Ui::saveShot(app.window(), QStringLiteral("e2e-api-page"));
        // A search by type shows that this is the only translator, that its status has become 1
        // and that the typed APPID reached the service.
        const QList<Map> translators = accounts(QStringLiteral("trans"));
        QCOMPARE(translators.size(), 1);
        QCOMPARE(translators.first().integer("status"), 1);
        QCOMPARE(translators.first().map("api").text("APPID"), QStringLiteral("20240101000001"));
    }

    void modelPickerPicksAnAliasedAccount()
    {
        // A further DeepSeek account beside the one from the first slot, so the two share a name
        // and only the alias and the id tell them apart.
        const Map saved = call(QStringLiteral("api.account.save"),
                               {{"id", "0"},
                                {"name", "DeepSeek"},
                                {"type", "text"},
                                {"alias", "写作"},
                                {"sort", ""},
                                {"api", R"({"API_KEY":"sk-deepseek-0000000003","MODEL":"deepseek-reasoner"})"}});
        QVERIFY2(ServiceReply::ok(saved), qPrintable(ServiceReply::message(saved)));
        const qint64 id = saved.map("account").integer("id");
        QVERIFY(id > 0);

        // The dialog is shown over a blank page, so the test drives it without any page of the
        // program behind it.
        Ui::TestApp app(Ui::blankPage);
        app.open(QStringLiteral("/"));
        appPreferences().setText("access_token", m_token);
        // The dialog function finishes only when the dialog is answered. Its result is tracked
        // into this shared outcome, which leaves the test free to work the dialog in the meantime
        // and to look at done afterwards.
        auto out = std::make_shared<Ui::Outcome<QVariant>>();
        Ui::track(showGptModelDialog(app.window()), out);
        GptModelDialog *picker = waitForDialog<GptModelDialog>(app);
        QVERIFY(picker);
        QVERIFY(Ui::waitForOverlayGone(ServiceWaitMs));
        // The choice below is made by id, so the list from the service has to be loaded first.
        QTRY_VERIFY(picker->items().size() > 1);
        picker->modelSelect()->choose(QString::number(id));
        QTRY_COMPARE(picker->apiId(), id);
        // The shown text joins name and alias, the same form as the card titles on the accounts
        // page.
        QCOMPARE(picker->modelSelect()->shownText(), QStringLiteral("DeepSeek - 写作"));
        // The choice is remembered as soon as it is made, before the dialog is submitted. A
        // missing or unreadable preference becomes an empty map, and the comparisons below then
        // fail.
        const Map remembered = Json::parseObject(appPreferences().text("text_select_gpt").value_or(QString())).value_or(Map());
        QCOMPARE(remembered.text("name"), QStringLiteral("DeepSeek"));
        QCOMPARE(remembered.text("alias"), QStringLiteral("写作"));
        // The "api" part holds the account's key and must not be copied into the preferences.
        QVERIFY(!remembered.contains("api"));
        Ui::saveShot(app.window(), QStringLiteral("e2e-model-picker"));
        QVERIFY(Ui::click(picker->submitButton()));
        QTRY_VERIFY(out->done);
        QCOMPARE(toMap(out->value), (Map{{"api_id", id}}));
    }

    void translatorPickerOffersTheLanguages()
    {
        Ui::TestApp app(Ui::blankPage);
        app.open(QStringLiteral("/"));
        appPreferences().setText("access_token", m_token);
        auto out = std::make_shared<Ui::Outcome<QVariant>>();
        Ui::track(showTranslateDialog(app.window()), out);
        TranslateDialog *picker = waitForDialog<TranslateDialog>(app);
        QVERIFY(picker);
        QVERIFY(Ui::waitForOverlayGone(ServiceWaitMs));
        // The single chip is "百度翻译" from the first slot; being the only one, it is already
        // selected.
        QTRY_COMPARE(picker->chips().size(), 1);
        QVERIFY(picker->chips().first()->property("selected").toBool());
        // "auto" is both the first entry and the preset source language, so the test chooses only
        // the target.
        QCOMPARE(picker->fromSelect()->value(), QStringLiteral("auto"));
        QVERIFY(picker->fromSelect()->entries().size() > 2);
        QCOMPARE(picker->fromSelect()->entries().first().first, QStringLiteral("auto"));
        // Each entry is a pair of code and shown name; choose() takes the code.
        QVERIFY(picker->toSelect()->entries().contains({QStringLiteral("en"), QStringLiteral("英语")}));
        picker->toSelect()->choose(QStringLiteral("en"));
        Ui::saveShot(app.window(), QStringLiteral("e2e-translate-picker"));
        QVERIFY(Ui::click(picker->translateButton()));
        QTRY_VERIFY(out->done);
        // The translator is handed back by name, whereas the model picker hands back an id.
        QVERIFY(toMap(out->value).sameOrder(Map{{"api_name", "百度翻译"}, {"lan_from", "auto"}, {"lan_to", "en"}}));
    }

    void imageDialogWithAnAlbumAndTheImageAccount()
    {
        const Map album = call(QStringLiteral("image.album.save"), {{"name", "风景"}, {"album_id", "0"}});
        QVERIFY2(ServiceReply::ok(album), qPrintable(ServiceReply::message(album)));
        const qint64 albumId = album.map("album").integer("id");

        Ui::TestApp app(Ui::blankPage);
        app.open(QStringLiteral("/"));
        appPreferences().setText("access_token", m_token);
        // A picture in the album gives it its thumbnail.
        Map upload{{"method", "image.upload"}, {"album_id", albumId}};
        upload.insert("file", QVariant::fromValue(FilePart{QStringLiteral("lake.png"),
                                                          Ui::pngBytes(QColor(0x03, 0x9B, 0xE5), QSize(160, 100))}));
        const Map uploaded = QCoro::waitFor(callService(upload));
        QVERIFY2(ServiceReply::ok(uploaded), qPrintable(ServiceReply::message(uploaded)));

        auto out = std::make_shared<Ui::Outcome<std::optional<Map>>>();
        Ui::track(showImageInsertDialog(app.window()), out);
        ImageInsertDialog *dialog = waitForDialog<ImageInsertDialog>(app);
        QVERIFY(dialog);
        QVERIFY(Ui::waitForOverlayGone(ServiceWaitMs));
        QTRY_VERIFY(dialog->albumTile(albumId));
        // The tile and its picture arrive separately, so each has its own wait.
        QTRY_VERIFY(dialog->albumTile(albumId)->picture()->hasPicture());
        // The first entry stands for the local albums and has the id 0; the second is the image
        // account, whose status 0 means that it is not set up.
        QCOMPARE(dialog->modelItems().size(), 2);
        const Map imageAccount = dialog->modelItems()[1];
        QCOMPARE(imageAccount.text("title"), QStringLiteral("智谱清言"));
        QCOMPARE(imageAccount.integer("status"), 0);
        Ui::saveShot(app.window(), QStringLiteral("e2e-image-insert"));

        // The image account is set up on the spot and chosen.
        const qint64 accountId = imageAccount.integer("id");
        // Choosing an account with status 0 opens its setup dialog on top of this one; the choice
        // takes effect after the key has been saved.
        dialog->modelSelect()->choose(QString::number(accountId));
        ApiAccountDialog *accountDialog = waitForDialog<ApiAccountDialog>(app);
        QVERIFY(accountDialog);
        QCOMPARE(accountDialog->select("MODEL")->value(), QStringLiteral("cogview-3-plus"));
        QVERIFY(Ui::typeText(accountDialog->field("API_KEY"), QStringLiteral("sk-cogview-00000001")));
        QVERIFY(Ui::click(accountDialog->submitButton()));
        // Albums and image accounts share one list and are told apart by the sign: an account with
        // id 7 would stand as -7, an album with id 7 as 7.
        QTRY_COMPARE_WITH_TIMEOUT(dialog->form().list("album_ids"), QVariantList{-accountId}, ServiceWaitMs);
        QCOMPARE(dialog->chosenModel().integer("status"), 1);
        QCOMPARE(accounts(QStringLiteral("image")).first().integer("status"), 1);

        // The album takes its place.
        QVERIFY(Ui::waitForOverlayGone());
        QVERIFY(Ui::click(dialog->albumTile(albumId)));
        // Ticking the album removes the negative entry, and the model goes back to the one with id
        // 0. The two kinds of source replace each other here and are not added together.
        QCOMPARE(dialog->form().list("album_ids"), QVariantList{albumId});
        QCOMPARE(dialog->chosenModel().integer("id"), 0);
        QVERIFY(Ui::click(dialog->insertButton()));
        QTRY_VERIFY(out->done);
        // The optional has to hold a value before it is read below.
        QVERIFY(out->value);
        QCOMPARE(out->value->list("album_ids"), QVariantList{albumId});
        // The remembered choice follows the album too. It is compared as text, so the order of the
        // keys and the lack of spaces count.
        QCOMPARE(appPreferences().text("image_select_gpt"), QStringLiteral(R"({"id":0,"name":"使用本地图库"})"));
    }

    void codeDialogWithACodeGroup()
    {
        // The group is created before the dialog opens, so it is already in the list that the
        // dialog loads.
        const Map saved = call(QStringLiteral("code.group.save"), {{"id", "0"}, {"name", "页脚统计"}});
        QVERIFY2(ServiceReply::ok(saved), qPrintable(ServiceReply::message(saved)));
        const qint64 groupId = saved.map("group").integer("id");

        Ui::TestApp app(Ui::blankPage);
        app.open(QStringLiteral("/"));
        appPreferences().setText("access_token", m_token);
        auto out = std::make_shared<Ui::Outcome<std::optional<Map>>>();
        Ui::track(showCodeInsertDialog(app.window()), out);
        CodeInsertDialog *dialog = waitForDialog<CodeInsertDialog>(app);
        QVERIFY(dialog);
        QVERIFY(Ui::waitForOverlayGone(ServiceWaitMs));
        QTRY_VERIFY(dialog->groupTile(groupId));
        QVERIFY(Ui::click(dialog->groupTile(groupId)));
        Ui::saveShot(app.window(), QStringLiteral("e2e-code-insert"));
        QVERIFY(Ui::click(dialog->insertButton()));
        QTRY_VERIFY(out->done);
        QVERIFY(out->value);
        // Only the tile was ticked, so 100 and 1 are the values the dialog starts with; a change
        // of those presets has to be made here as well.
        QVERIFY(out->value->sameOrder(Map{{"group_ids", QVariantList{groupId}}, {"every", 100}, {"max", 1}}));
    }
};

// As the class is defined in this source file, its moc output is included right after the main
// function.
QTEST_MAIN(TestE2eLibraryPickers)
#include "tst_e2e_library_pickers.moc"
