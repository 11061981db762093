// The model and translation accounts page and its account dialog against the
// scripted service: the sections and cards, the four forms and what they send,
// adding, editing, deleting, the set-up cover and the console links.

#include "support/ScriptedService.h"
#include "support/UiHelpers.h"

#include "controls/Dialogs.h"
#include "controls/FormControls.h"
#include "controls/TextHelpers.h"
#include "service/AppSettings.h"
#include "service/Json.h"
#include "service/Session.h"
#include "shell/RouteTable.h"
#include "writing/accounts/AccountApi.h"
#include "writing/accounts/ApiAccountDialog.h"
#include "writing/accounts/ApiAccountPage.h"
#include "writing/accounts/ApiAccountRecords.h"

#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QSettings>
#include <QToolButton>
#include <QUrl>
#include <QtTest>

using Kind = OverlayState::Kind;

namespace {

// An account record as the service lists it. The sort value is JSON null, which lets the save test
// check how a null travels back to the service.
Map account(qint64 id, const QString &name, const QString &type, const Map &api, const QString &alias = {},
            qint64 status = 1)
{
    // The nested map is wrapped with fromValue() so that the variant holds a Map, the type that
    // record.map("api") asks for later.
    return Map{{"id", id},       {"name", name},   {"type", type}, {"alias", alias},
               {"status", status}, {"api", QVariant::fromValue(api)}, {"sort", jsonNull()}};
}

Map keyApi(const QString &key, const QString &model)
{
    return Map{{"API_KEY", key}, {"MODEL", model}};
}

QString listReply(const QList<Map> &accounts)
{
    QVariantList list;
    for (const Map &record : accounts)
        list.append(QVariant::fromValue(record));
    return Json::stringify(Map{{"code", 0}, {"msg", ""}, {"account_list", list}});
}

QString savedReply(const Map &record)
{
    return Json::stringify(Map{{"code", 0}, {"msg", ""}, {"account", QVariant::fromValue(record)}});
}

QString failure(const QString &message)
{
    return Json::stringify(Map{{"code", 1}, {"msg", message}});
}

// Adds a plain page at "/below" to the real route table. The accounts page is pushed on top of it,
// so the tests have a page underneath and can check that a reload keeps the stack at two pages.
Page *buildRoute(const QString &route, const std::optional<Map> &argument)
{
    if (route == QLatin1String("/below"))
        return new Page;
    return generateRoute(route, argument);
}

// Reads the title that is visible on each card, in the order the page returns the cards, so a
// comparison checks order and wording together.
QStringList titlesOf(const QList<QWidget *> &cards)
{
    QStringList titles;
    for (QWidget *card : cards)
        titles.append(TapArea::visibleTextOf(card->findChild<QWidget *>(QStringLiteral("apiCardTitle"))));
    return titles;
}

// True once no card in the three sections is hidden, and also when there are no cards. Tests wait
// for it before they use the finders, which skip hidden widgets.
bool allShown(ApiAccountPage *page)
{
    for (const char *section : {"文本生成", "图片生成", "翻译"}) {
        for (QWidget *card : page->cards(QString::fromUtf8(section))) {
            if (!card->isVisible())
                return false;
        }
    }
    return true;
}

// The "api" field carries JSON text. Text that does not parse becomes an empty Map, so the
// comparison in the test fails with readable values.
Map sentApi(const RecordedRequest &request)
{
    return Json::parseObject(request.field("api")).value_or(Map());
}

// The records below differ in what decides how a card and its form look: provider, type, alias,
// credential and status. This one has four text values of its own and no model list.
const Map Spark = account(1, "讯飞星火", "text",
                          Map{{"APPID", "app1"}, {"APISecret", "sparksecret"}, {"APIKey", "sparkkey"},
                              {"APIUrl", "wss://spark.example/v3.5"}});
// Its key has 19 characters, enough for the mask to leave both ends readable, and its alias
// becomes part of the card title.
const Map DeepSeekMain = account(2, "DeepSeek", "text", keyApi("sk-1234567890abcdef", "deepseek-chat"), "主力");
const Map DeepSeekPlain = account(3, "DeepSeek", "text", keyApi("short", "deepseek-reasoner"));
// An empty key puts the set-up cover over the card.
const Map QwenEmpty = account(4, "通义千问", "text", keyApi("", "qwen-max"), {}, 0);
const Map ZhipuImage = account(5, "智谱清言", "image", keyApi("zp-abcdefghijklmn", "cogview-3"));
// This record and the next are listed by the service but must get no card: the provider is shown
// for text and not for images, and the other provider is not shown at all.
const Map DeepSeekImage = account(6, "DeepSeek", "image", keyApi("sk-image-000000000", "x"));
const Map OtherText = account(7, "Gemini", "text", keyApi("g-1234567890123", "g1"));
// Carries an alias on purpose, to prove that a translation card does not show it and that saving
// does not send it.
const Map Baidu = account(8, "百度翻译", "trans", Map{{"APPID", "2024000"}, {"APISecret", "baidusecret1234"}}, "翻译别名");
// Has the two optional values, BASE_URL and THREAD; OpenApiBare lacks them, so the pair covers the
// form with and without those rows.
const Map OpenApi = account(9, "OpenApi", "text",
                            Map{{"BASE", "OpenAi"}, {"API_KEY", "sk-openapi-123456"}, {"MODEL", "gpt-4o"},
                                {"BASE_URL", "https://proxy.example/v1"}, {"THREAD", "4"}},
                            "代理");
const Map OpenApiBare = account(10, "OpenApi", "text",
                                Map{{"BASE", "Kimi"}, {"API_KEY", "sk-openapi-abcdef"}, {"MODEL", "m1"}});

} // namespace

// Drives the accounts page through real clicks and typing, with a new scripted service and window
// for each test. A test usually scripts the list with openPage(), opens a dialog with openBy(),
// scripts the save or delete reply, clicks, and then compares the recorded request with the cards.
// Replies must be scripted before the click that triggers the request. page() and dialog() look up
// the top of the stack at each call and are null when something else is on top.
class TestApiAccountPage final : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<ScriptedService> m_service;
    std::unique_ptr<Ui::TestApp> m_app;
    // Addresses the page asked to open in the browser, collected by the opener set in init().
    QList<QUrl> m_opened;

    ApiAccountPage *page() const { return qobject_cast<ApiAccountPage *>(m_app->topPage()); }
    ApiAccountDialog *dialog() const { return qobject_cast<ApiAccountDialog *>(m_app->topDialog()); }

    // Returns the page when the list has been requested, the overlay is gone and the cards are
    // visible, or null as soon as one of these fails. Tests that need to see the loading state or
    // a failed load open the route themselves.
    QPointer<ApiAccountPage> openPage(const QList<Map> &accounts)
    {
        m_service->reply("api.account.search", listReply(accounts));
        m_app->open(QStringLiteral("/below"));
        m_app->navigator()->push(QStringLiteral("/api"));
        if (!page() || !m_service->waitForRequest("api.account.search") || !Ui::waitForOverlayGone())
            return nullptr;
        if (!QTest::qWaitFor([this] { return allShown(page()); }))
            return nullptr;
        return page();
    }

    // Clicks a card's button by object name and returns the dialog it opens. The search is limited
    // to the given card, since the same button names occur on several cards. Null means that the
    // button was missing or blocked, or that no account dialog came up.
    ApiAccountDialog *openBy(QWidget *card, const char *button)
    {
        if (!Ui::click(Ui::findByName(QString::fromLatin1(button), card))
            || !QTest::qWaitFor([this] { return dialog() != nullptr; }))
            return nullptr;
        // One turn of the event loop lets events already posted for the new dialog run before the
        // test looks at its fields.
        QTest::qWait(0);
        return dialog();
    }

private Q_SLOTS:
    void init()
    {
        m_service = std::make_unique<ScriptedService>();
        // The service address is set before the window exists, so that no request can go to an
        // address left by the previous test.
        AppSettings::setServiceBaseUrl(m_service->baseUrl());
        resetSession();
        m_opened.clear();
        // Records the address instead of starting a browser. Returning true reports success, which
        // leads to the success toast that consoleLinks() expects.
        setBrowserOpener([this](const QUrl &url) {
            m_opened.append(url);
            return true;
        });
        // consoleLinks() writes into this group of a real settings file that outlives the test, so
        // it is removed here to start each test with the default addresses. Removing a group name
        // removes the keys under it.
        QSettings(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("tarnwick"), QStringLiteral("tarnwick"))
            .remove(QStringLiteral("api_console"));
        m_app = std::make_unique<Ui::TestApp>(buildRoute);
    }

    void cleanup()
    {
        // The window goes first, while the service it talks to still exists. The opener is reset
        // as well because its lambda holds a pointer to this object.
        m_app.reset();
        m_service.reset();
        setBrowserOpener(nullptr);
        Ui::flushDeletes();
    }

    // The limit lies between 11 and 12 characters. From 12 on, the first three and last four stay
    // readable, so "abcdefghijkl" becomes "abc", six stars and "ijkl"; a shorter secret turns into
    // six stars, which hides its length too. An empty secret stays empty, so a card shows that
    // nothing is set.
    void masksCredentials_data()
    {
        QTest::addColumn<QString>("secret");
        QTest::addColumn<QString>("shown");
        QTest::newRow("empty") << "" << "";
        QTest::newRow("eleven") << "abcdefghijk" << "******";
        QTest::newRow("twelve") << "abcdefghijkl" << "abc******ijkl";
        QTest::newRow("long") << "sk-1234567890abcdef" << "sk-******cdef";
    }
    void masksCredentials()
    {
        QFETCH(QString, secret);
        QFETCH(QString, shown);
        QCOMPARE(ApiAccounts::maskCredential(secret), shown);
    }

    void showsTheSectionsUnderTheOverlay()
    {
        m_service->reply("api.account.search",
                         listReply({Spark, DeepSeekMain, DeepSeekPlain, QwenEmpty, ZhipuImage, DeepSeekImage,
                                    OtherText, Baidu, OpenApi}));
        // Holding the reply keeps the page in its loading state, so the overlay can be checked
        // before release() lets the load finish.
        m_service->hold("api.account.search");
        m_app->open(QStringLiteral("/below"));
        m_app->navigator()->push(QStringLiteral("/api"));
        QVERIFY(m_service->waitForRequest("api.account.search"));
        QCOMPARE(Ui::overlay().kind, Kind::Loading);
        QCOMPARE(Ui::overlay().text, QString());
        m_service->release("api.account.search");
        QVERIFY(Ui::waitForOverlayGone());
        const RecordedRequest sent = m_service->last("api.account.search");
        // An empty type asks for the accounts of all sections in one request, and the page sorts
        // them into sections itself.
        QCOMPARE(sent.fieldLines(), (QStringList{"method=api.account.search", "type="}));

        ApiAccountPage *p = page();
        QTRY_VERIFY(allShown(p));
        QVERIFY(Ui::findByText(QStringLiteral("接口设置"), p));
        // Cards keep the order of the records, and an alias follows the name after a dash. Of the
        // six text records, the one named by OtherText is missing here.
        QCOMPARE(titlesOf(p->cards("文本生成")),
                 (QStringList{"讯飞星火", "DeepSeek - 主力", "DeepSeek", "通义千问", "OpenApi - 代理"}));
        QCOMPARE(titlesOf(p->cards("图片生成")), QStringList{"智谱清言"});
        // The translation card shows the name alone.
        QCOMPARE(titlesOf(p->cards("翻译")), QStringList{"百度翻译"});

        QWidget *sparkCard = p->cards("文本生成")[0];
        QVERIFY(Ui::findByText(QStringLiteral("APPID: app1"), sparkCard));
        QVERIFY(Ui::findByText(QStringLiteral("APIUrl: wss://spark.example/v3.5"), sparkCard));
        QVERIFY(Ui::findByName(QStringLiteral("apiCardEdit"), sparkCard));
        // A provider with its own form can be edited but not added a second time, unlike the API
        // key card checked next.
        QVERIFY(!Ui::findByName(QStringLiteral("apiCardAdd"), sparkCard));
        QWidget *main = p->cards("文本生成")[1];
        QVERIFY(Ui::findByText(QStringLiteral("API_KEY: sk-******cdef"), main));
        QVERIFY(Ui::findByText(QStringLiteral("MODEL: deepseek-chat"), main));
        QVERIFY(Ui::findByName(QStringLiteral("apiCardAdd"), main));
        QVERIFY(Ui::findByName(QStringLiteral("apiCardEdit"), main));
        QVERIFY(Ui::findByText(QStringLiteral("API_KEY: ******"), p->cards("文本生成")[2]));
        // No credential: the cover asks to set the account up and no button shows.
        QWidget *qwen = p->cards("文本生成")[3];
        QVERIFY(Ui::findByText(QStringLiteral("点击设置通义千问"), qwen));
        QVERIFY(!Ui::findByName(QStringLiteral("apiCardEdit"), qwen));
        // The covered card still has its rows underneath, with nothing after the label because the
        // key is empty.
        QVERIFY(Ui::findByText(QStringLiteral("API_KEY: "), qwen));
        QWidget *baidu = p->cards("翻译")[0];
        QVERIFY(Ui::findByText(QStringLiteral("APPID: 2024000"), baidu));
        QVERIFY(Ui::findByText(QStringLiteral("密钥: bai******1234"), baidu));
        QVERIFY(!Ui::findByName(QStringLiteral("apiCardAdd"), baidu));
        QCOMPARE(main->size(), QSize(370, 130));
        QCOMPARE(baidu->size(), QSize(380, 130));
        // Each section starts below the cards of the one above it.
        const auto bottomOf = [p](QWidget *card) { return card->mapTo(p, QPoint(0, card->height())).y(); };
        const auto topOf = [p](QWidget *card) { return card->mapTo(p, QPoint(0, 0)).y(); };
        // Positions are tried repeatedly because the layout may still be settling. Card 4 is the
        // last text card, so it marks the lower end of that section.
        QTRY_VERIFY(topOf(p->cards("图片生成")[0]) > bottomOf(p->cards("文本生成")[4]) + 30);
        QTRY_VERIFY(topOf(p->cards("翻译")[0]) > bottomOf(p->cards("图片生成")[0]) + 30);
        // The third card starts the second row, 10 pixels below the first: three cards of 370
        // would need 1110 pixels, more than the window's width of 1024.
        QCOMPARE(topOf(p->cards("文本生成")[2]), bottomOf(p->cards("文本生成")[0]) + 10);
        Ui::saveShot(m_app->window(), QStringLiteral("api-accounts-page"));
    }

    void failedLoadKeepsItsToast()
    {
        m_service->reply("api.account.search", failure("读取失败"));
        m_app->open(QStringLiteral("/below"));
        m_app->navigator()->push(QStringLiteral("/api"));
        QVERIFY(Ui::waitForOverlay(Kind::Error, QStringLiteral("读取失败")));
        QVERIFY(page()->accounts().isEmpty());
        QVERIFY(page()->cards("文本生成").isEmpty());
        // Gives the end of the load time to run. A page that dismissed its loading overlay late
        // would take the error toast away with it, and the next comparison would fail.
        QTest::qWait(50);
        QCOMPARE(Ui::overlay().kind, Kind::Error);
    }

    // One row for each of the four forms. All four records have status 1, yet the first and last
    // offer cancel and the two in the middle offer delete, so the choice depends on the provider's
    // form as well as on the status.
    void formsByProvider_data()
    {
        QTest::addColumn<Map>("record");
        QTest::addColumn<QStringList>("hints");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QStringList>("buttons");
        QTest::addColumn<QString>("shot");
        QTest::newRow("spark") << Spark
                               << QStringList{"请输入申请到的APPID", "请输入申请到的APISecret", "请输入申请到的APIKey",
                                              "请输入APIUrl", "设置个别名便于区分，可为空"}
                               << QSize(400, 360) << QStringList{"取消", "提交"} << "api-form-spark";
        QTest::newRow("api key") << DeepSeekMain
                                 << QStringList{"请输入申请到的API_KEY", "设置个别名便于区分，可为空"}
                                 << QSize(400, 220) << QStringList{"删除", "提交"} << "api-form-key";
        QTest::newRow("openapi") << OpenApi
                                 << QStringList{"请输入申请到的API_KEY", "请输入模型", "请输入POST_URL", "请输入并发数",
                                                "设置个别名便于区分，可为空"}
                                 << QSize(400, 320) << QStringList{"删除", "提交"} << "api-form-openapi";
        QTest::newRow("translation") << Baidu << QStringList{"请输入申请到的APPID", "请输入申请到的密钥"}
                                     << QSize(400, 190) << QStringList{"取消", "提交"} << "api-form-translation";
    }
    void formsByProvider()
    {
        QFETCH(Map, record);
        QFETCH(QStringList, hints);
        QFETCH(QSize, size);
        QFETCH(QStringList, buttons);
        QFETCH(QString, shot);
        QVERIFY(openPage({record}));
        auto *d = openBy(page()->cards(ApiAccounts::sectionOf(record))[0], "apiCardEdit");
        QVERIFY(d);
        QCOMPARE(d->title(), QStringLiteral("设置 ") + record.text("name") + QStringLiteral(" 接口"));
        QVERIFY(Ui::findByText(d->title(), d));
        QVERIFY(Ui::findByText(QStringLiteral("没有API？去申请"), d));
        QStringList shownHints;
        // findAll() returns widgets in creation order, so this compares the order of the fields as
        // well as their hints. Line edits without a placeholder are skipped because they are not
        // among the hinted input rows.
        for (QLineEdit *line : Ui::findAll<QLineEdit>(d)) {
            if (!line->placeholderText().isEmpty())
                shownHints.append(line->placeholderText());
        }
        QCOMPARE(shownHints, hints);
        QCOMPARE(d->contentArea()->size(), size);
        QStringList shownButtons;
        for (QPushButton *button : Ui::findAll<QPushButton>(d))
            shownButtons.append(button->text());
        QCOMPARE(shownButtons, buttons);
        // Credentials are obscured; every field shows the record's value.
        const Map api = record.map("api");
        for (const QString &key : {QStringLiteral("API_KEY"), QStringLiteral("APISecret"), QStringLiteral("APIKey")}) {
            // field() gives null for a key the form does not have, so the same loop serves the
            // four forms and checks only the credentials that are present.
            if (AppTextField *f = d->field(key)) {
                QCOMPARE(f->lineEdit()->echoMode(), QLineEdit::Password);
                QCOMPARE(f->text(), api.text(key));
            }
        }
        if (AppTextField *appId = d->field("APPID"))
            QCOMPARE(appId->lineEdit()->echoMode(), QLineEdit::Normal);
        Ui::saveShot(m_app->window(), shot);
    }

    // The first two rows use the same provider with different types and expect different lists, 8
    // models against 3, so the list has to depend on both. The last row has an empty model, which
    // must stay empty and not turn into the first entry.
    void modelListsFollowProviderAndType_data()
    {
        QTest::addColumn<Map>("record");
        QTest::addColumn<QString>("first");
        QTest::addColumn<int>("count");
        QTest::newRow("glm in text") << account(1, "智谱清言", "text", keyApi("k", "glm-4")) << "智谱-glm-4-plus" << 8;
        QTest::newRow("cogview in image") << ZhipuImage << "智谱-cogview-3-plus" << 3;
        QTest::newRow("qwen") << account(1, "通义千问", "text", keyApi("k", "qwen-max")) << "通义千问-Max" << 4;
        QTest::newRow("kimi") << account(1, "Kimi", "text", keyApi("k", "")) << "moonshot-v1-auto 自动选择模型" << 4;
    }
    void modelListsFollowProviderAndType()
    {
        QFETCH(Map, record);
        QFETCH(QString, first);
        QFETCH(int, count);
        QVERIFY(openPage({record}));
        auto *d = openBy(page()->cards(ApiAccounts::sectionOf(record))[0], "apiCardEdit");
        QVERIFY(d);
        SelectField *model = d->select("MODEL");
        QVERIFY(model);
        QCOMPARE(model->entries().size(), count);
        // An entry is a pair whose second part is the label shown; the value compared below is
        // what the record stores.
        QCOMPARE(model->entries().first().second, first);
        QCOMPARE(model->value(), record.map("api").text("MODEL"));
    }

    // Covers three rules of saving an edit: spaces around the key are cut off, an alias that was
    // emptied goes out as the old one, and the card then shows the record from the reply without
    // loading the list again.
    void editSavesTrimmedValuesAndKeepsAClearedAlias()
    {
        QVERIFY(openPage({DeepSeekMain}));
        auto *d = openBy(page()->cards("文本生成")[0], "apiCardEdit");
        QVERIFY(d);
        QVERIFY(Ui::typeText(d->field("API_KEY"), QStringLiteral("  sk-new-key-0000000  ")));
        QVERIFY(Ui::typeText(d->field("alias"), QString()));
        d->select("MODEL")->choose(QStringLiteral("deepseek-reasoner"));
        Map saved = DeepSeekMain;
        saved.insert("api", QVariant::fromValue(keyApi("sk-new-key-0000000", "deepseek-reasoner")));
        m_service->replyOnce("api.account.save", savedReply(saved));
        // The reply is held so that the saving overlay and the request can be checked while the
        // save is still running.
        m_service->hold("api.account.save");
        QVERIFY(Ui::click(d->submitButton()));
        QVERIFY(m_service->waitForRequest("api.account.save"));
        QCOMPARE(Ui::overlay().text, QStringLiteral("正在保存API"));
        const RecordedRequest sent = m_service->last("api.account.save");
        // Compares the names in the order they were sent, so a field that is added, dropped or
        // moved makes the test fail.
        QCOMPARE(sent.names(), (QStringList{"method", "id", "name", "type", "alias", "sort", "api"}));
        QCOMPARE(sent.field("id"), QStringLiteral("2"));
        QCOMPARE(sent.field("name"), QStringLiteral("DeepSeek"));
        QCOMPARE(sent.field("type"), QStringLiteral("text"));
        QCOMPARE(sent.field("alias"), QStringLiteral("主力"));
        // The fallback "missing" would be returned if the field were absent. An empty result
        // therefore proves that the null sort value was sent, as an empty field.
        QCOMPARE(sent.field("sort", "missing"), QString());
        QCOMPARE(sentApi(sent), keyApi("sk-new-key-0000000", "deepseek-reasoner"));
        m_service->release("api.account.save");
        QVERIFY(Ui::waitForOverlayGone());
        QTRY_VERIFY(!dialog());
        QTRY_VERIFY(Ui::findByText(QStringLiteral("MODEL: deepseek-reasoner"), page()->cards("文本生成")[0]));
        // Still the one request from opening the page: the card was updated from the save reply.
        QCOMPARE(m_service->count("api.account.search"), 1);
    }

    void requiredFieldsRefuseSpacesOnly()
    {
        QVERIFY(openPage({Spark}));
        auto *d = openBy(page()->cards("文本生成")[0], "apiCardEdit");
        QVERIFY(d);
        // Three spaces are trimmed to nothing, so the form must treat the secret as missing: it
        // names the field in a toast and sends no request.
        QVERIFY(Ui::typeText(d->field("APISecret"), QStringLiteral("   ")));
        QVERIFY(Ui::click(d->submitButton()));
        QVERIFY(Ui::waitForOverlay(Kind::Info, QStringLiteral("请输入APISecret")));
        QCOMPARE(m_service->count("api.account.save"), 0);
    }

    void failedSaveLeavesTheCardAsItWas()
    {
        QVERIFY(openPage({DeepSeekMain}));
        auto *d = openBy(page()->cards("文本生成")[0], "apiCardEdit");
        QVERIFY(d);
        QVERIFY(Ui::typeText(d->field("alias"), QStringLiteral("新名字")));
        d->select("MODEL")->choose(QStringLiteral("deepseek-reasoner"));
        m_service->replyOnce("api.account.save", failure("密钥无效"));
        QVERIFY(Ui::click(d->submitButton()));
        QVERIFY(Ui::waitForOverlay(Kind::Error, QStringLiteral("密钥无效")));
        // After a refusal the dialog stays open with what was typed, so the operator can correct
        // it and submit again.
        QVERIFY(dialog());
        QCOMPARE(d->field("alias")->text(), QStringLiteral("新名字"));
        // The toast covers the dialog and would block the click on the close button, so it is
        // tapped away first.
        Ui::tapOverlay();
        QVERIFY(Ui::waitForOverlayGone());
        QVERIFY(Ui::click(d->closeButton()));
        QTRY_VERIFY(!dialog());
        // The edits must live in the dialog alone. If the form wrote into the page's record while
        // typing, the new alias or model would show up here although the save failed.
        QCOMPARE(page()->accounts().first(), DeepSeekMain);
        QVERIFY(Ui::findByText(QStringLiteral("MODEL: deepseek-chat"), page()->cards("文本生成")[0]));
    }

    // Adding starts from an existing card but must not copy its key or alias; only the model is
    // filled in beforehand. The translation account in the list is there to show where the new
    // record goes.
    void addAppendsTheNewAccount()
    {
        QVERIFY(openPage({DeepSeekMain, Baidu}));
        auto *d = openBy(page()->cards("文本生成")[0], "apiCardAdd");
        QVERIFY(d);
        QCOMPARE(d->title(), QStringLiteral("新增 DeepSeekAPI"));
        QVERIFY(Ui::findByText(QStringLiteral("新增 DeepSeekAPI"), d));
        QCOMPARE(d->field("API_KEY")->text(), QString());
        QCOMPARE(d->field("alias")->text(), QString());
        QCOMPARE(d->select("MODEL")->value(), QStringLiteral("deepseek-chat"));
        QVERIFY(d->cancelButton());
        QVERIFY(!d->deleteButton());
        QVERIFY(Ui::typeText(d->field("API_KEY"), QStringLiteral("sk-second-0000000")));
        const Map created = account(11, "DeepSeek", "text", keyApi("sk-second-0000000", "deepseek-chat"), "", 1);
        m_service->replyOnce("api.account.save", savedReply(created));
        QVERIFY(Ui::click(d->submitButton()));
        QVERIFY(m_service->waitForRequest("api.account.save"));
        const RecordedRequest sent = m_service->last("api.account.save");
        // An id of 0 tells a new account from an edit, which sends the record's own id.
        QCOMPARE(sent.field("id"), QStringLiteral("0"));
        QCOMPARE(sent.field("alias"), QString());
        QCOMPARE(sentApi(sent), keyApi("sk-second-0000000", "deepseek-chat"));
        QTRY_VERIFY(!dialog());
        QTRY_COMPARE(page()->cards("文本生成").size(), 2);
        // The new record goes to the end of the whole list, after the translation account, while
        // its card appears second in the text section.
        QCOMPARE(page()->accounts().last(), created);
        QCOMPARE(page()->accounts().first(), DeepSeekMain);
    }

    // The two optional rows depend on the record having the keys. Saving must not add them either,
    // not even with empty values.
    void openApiShowsOptionalRowsOnlyWhenPresent()
    {
        QVERIFY(openPage({OpenApiBare}));
        auto *d = openBy(page()->cards("文本生成")[0], "apiCardEdit");
        QVERIFY(d);
        QVERIFY(!d->field("BASE_URL"));
        QVERIFY(!d->field("THREAD"));
        QCOMPARE(d->select("BASE")->value(), QStringLiteral("Kimi"));
        QCOMPARE(d->select("BASE")->entries().size(), 5);
        m_service->replyOnce("api.account.save", savedReply(OpenApiBare));
        QVERIFY(Ui::click(d->submitButton()));
        QVERIFY(m_service->waitForRequest("api.account.save"));
        // The keys are compared in order, and the order expected is the one in the record, not the
        // alphabetical one.
        QCOMPARE(sentApi(m_service->last("api.account.save")).keys(), (QStringList{"BASE", "API_KEY", "MODEL"}));
    }

    void openApiWritesPostUrlAndThread()
    {
        QVERIFY(openPage({OpenApi}));
        auto *d = openBy(page()->cards("文本生成")[0], "apiCardEdit");
        QVERIFY(d);
        // The spaces around the address are there to check that this field is trimmed like the key
        // is.
        QVERIFY(Ui::typeText(d->field("BASE_URL"), QStringLiteral(" https://other.example/v1 ")));
        QVERIFY(Ui::typeText(d->field("THREAD"), QStringLiteral("8")));
        m_service->replyOnce("api.account.save", savedReply(OpenApi));
        QVERIFY(Ui::click(d->submitButton()));
        QVERIFY(m_service->waitForRequest("api.account.save"));
        const Map api = sentApi(m_service->last("api.account.save"));
        QCOMPARE(api.text("BASE_URL"), QStringLiteral("https://other.example/v1"));
        QCOMPARE(api.text("THREAD"), QStringLiteral("8"));
        // The alias was not touched in the form and has to come back unchanged.
        QCOMPARE(m_service->last("api.account.save").field("alias"), QStringLiteral("代理"));
    }

    void translationSendsNoAlias()
    {
        QVERIFY(openPage({Baidu}));
        auto *d = openBy(page()->cards("翻译")[0], "apiCardEdit");
        QVERIFY(d);
        // The record does have an alias, but this form offers no field for it.
        QVERIFY(!d->field("alias"));
        QVERIFY(Ui::typeText(d->field("APISecret"), QStringLiteral("newsecret")));
        m_service->replyOnce("api.account.save", savedReply(Baidu));
        QVERIFY(Ui::click(d->submitButton()));
        QVERIFY(m_service->waitForRequest("api.account.save"));
        const RecordedRequest sent = m_service->last("api.account.save");
        // The alias goes as null (an empty part), whatever the record holds.
        QVERIFY(sent.hasField("alias"));
        QCOMPARE(sent.field("alias"), QString());
        QCOMPARE(sentApi(sent), (Map{{"APPID", "2024000"}, {"APISecret", "newsecret"}}));
    }

    void statusZeroOffersCancel()
    {
        // Same account with its key but with status 0. The card is not covered, since its edit
        // button can be clicked, yet the dialog offers cancel where status 1 would offer delete.
        Map notReady = DeepSeekMain;
        notReady.insert("status", qint64(0));
        QVERIFY(openPage({notReady}));
        auto *d = openBy(page()->cards("文本生成")[0], "apiCardEdit");
        QVERIFY(d);
        QVERIFY(!d->deleteButton());
        QVERIFY(Ui::click(d->cancelButton()));
        QTRY_VERIFY(!dialog());
        QCOMPARE(m_service->count("api.account.save"), 0);
    }

    // Deletes in two rounds. The first is refused and must leave the confirmation and the account
    // dialog open; the second succeeds, closes both and loads the list again.
    void deleteConfirmsThenReloads()
    {
        QVERIFY(openPage({DeepSeekMain, DeepSeekPlain}));
        auto *d = openBy(page()->cards("文本生成")[0], "apiCardEdit");
        QVERIFY(d);
        QVERIFY(Ui::click(d->deleteButton()));
        QTRY_VERIFY(currentAlert());
        QCOMPARE(currentAlert()->title(), QStringLiteral("删除API"));
        QCOMPARE(currentAlert()->description(), QStringLiteral("是否删除API DeepSeek ，删除后将无法找回。"));
        QVERIFY(currentAlert()->buttonLabels().contains(QStringLiteral("确定删除")));
        // A refused deletion keeps both dialogs.
        m_service->replyOnce("api.account.delete", failure("删除失败"));
        QVERIFY(answerAlert(currentAlert(), AlertAnswer::Confirm));
        QVERIFY(Ui::waitForOverlay(Kind::Error, QStringLiteral("删除失败")));
        QVERIFY(currentAlert());
        // The confirmation is now the top dialog, so dialog() would return null; the account
        // dialog is looked up at the bottom of the dialog stack instead.
        QVERIFY(qobject_cast<ApiAccountDialog *>(m_app->navigator()->dialogs().value(0)));
        Ui::tapOverlay();
        QVERIFY(Ui::waitForOverlayGone());
        // Scripted before the second confirmation, because the page asks for the list as soon as
        // the deletion succeeds.
        m_service->reply("api.account.search", listReply({DeepSeekPlain}));
        QVERIFY(answerAlert(currentAlert(), AlertAnswer::Confirm));
        // Two deletions in total, as the refused one counts as well.
        QVERIFY(m_service->waitForRequest("api.account.delete", 2));
        QCOMPARE(m_service->last("api.account.delete").fieldLines(),
                 (QStringList{"method=api.account.delete", "id=2"}));
        QVERIFY(m_service->waitForRequest("api.account.search", 2));
        QTRY_VERIFY(page() && page()->accounts().size() == 1);
        QVERIFY(!dialog());
        QVERIFY(!currentAlert());
        // The page below and the accounts page: reloading must not leave an extra page on the
        // stack.
        QCOMPARE(m_app->navigator()->pages().size(), 2);
    }

    // Setting up an empty account starts from the cover instead of the edit button. Unlike an
    // ordinary edit, a successful save here loads the list again, which the second search request
    // proves.
    void coverSetsUpAndReloads()
    {
        QVERIFY(openPage({QwenEmpty}));
        QWidget *cover = Ui::findByName(QStringLiteral("apiCardCover"), page());
        QCOMPARE(cover->accessibleName(), QStringLiteral("点击设置通义千问"));
        QVERIFY(Ui::findByText(QStringLiteral("点击设置通义千问"), cover));
        QVERIFY(Ui::click(cover));
        QTRY_VERIFY(dialog());
        ApiAccountDialog *d = dialog();
        QCOMPARE(d->title(), QStringLiteral("设置 通义千问 接口"));
        QVERIFY(d->cancelButton());
        QVERIFY(Ui::typeText(d->field("API_KEY"), QStringLiteral("qw-0000000000000")));
        Map ready = QwenEmpty;
        ready.insert("status", qint64(1));
        ready.insert("api", QVariant::fromValue(keyApi("qw-0000000000000", "qwen-max")));
        m_service->replyOnce("api.account.save", savedReply(ready));
        // The list reply has to hold the finished record before the submit, or the reload would
        // bring back the empty account and its cover.
        m_service->reply("api.account.search", listReply({ready}));
        QVERIFY(Ui::click(d->submitButton()));
        QVERIFY(m_service->waitForRequest("api.account.search", 2));
        QTRY_VERIFY(page() && page()->accounts() == QList<Map>{ready});
        QVERIFY(Ui::waitForOverlayGone());
        // The new key has 16 characters, so the card shows its first three and last four around
        // the stars.
        QTRY_VERIFY(Ui::findByText(QStringLiteral("API_KEY: qw-******0000"), page()));
    }

    // Three outcomes are covered: a default address that opens, a stored but empty address that
    // gives an error, and a provider without a console, where the click does nothing.
    void consoleLinks_data()
    {
        QTest::addColumn<Map>("record");
        QTest::addColumn<bool>("emptySetting");
        QTest::addColumn<QString>("opened");
        QTest::newRow("deepseek") << DeepSeekMain << false << "https://platform.deepseek.com/api_keys";
        QTest::newRow("baidu") << Baidu << false << "https://fanyi-api.baidu.com/manage/developer";
        QTest::newRow("emptied setting") << DeepSeekMain << true << "";
        QTest::newRow("openapi") << OpenApi << false << "";
    }
    void consoleLinks()
    {
        QFETCH(Map, record);
        QFETCH(bool, emptySetting);
        QFETCH(QString, opened);
        // Written before the page opens, so the empty value is in place when the link is clicked.
        // It must count as a setting and not fall back to the default address.
        if (emptySetting)
            QSettings(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("tarnwick"), QStringLiteral("tarnwick"))
                .setValue(QStringLiteral("api_console/") + record.text("name"), QString());
        QVERIFY(openPage({record}));
        auto *d = openBy(page()->cards(ApiAccounts::sectionOf(record))[0], "apiCardEdit");
        QVERIFY(d);
        QVERIFY(Ui::click(d->consoleLink()));
        if (emptySetting) {
            QVERIFY(Ui::waitForOverlay(Kind::Error, QStringLiteral("链接无效")));
            QVERIFY(m_opened.isEmpty());
        } else if (opened.isEmpty()) {
            // There is no event to wait for when nothing should happen, so the test allows 50 ms
            // for a toast or an opened address to appear.
            QTest::qWait(50);
            QCOMPARE(Ui::overlay().kind, Kind::None);
            QVERIFY(m_opened.isEmpty());
        } else {
            QVERIFY(Ui::waitForOverlay(Kind::Success, QStringLiteral("已在浏览器打开")));
            QCOMPARE(m_opened, QList<QUrl>{QUrl(opened)});
        }
    }
};

QTEST_MAIN(TestApiAccountPage)
#include "tst_api_account_page.moc"
