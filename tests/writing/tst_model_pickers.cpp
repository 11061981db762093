// The model picker and the translator picker against the scripted service:
// what they load and preselect, the stored choices, the account dialog for an
// account that is not ready, and the checks of their buttons.

#include "support/ScriptedService.h"
#include "support/UiHelpers.h"

#include "controls/Dialogs.h"
#include "controls/FormControls.h"
#include "service/AppSettings.h"
#include "service/Json.h"
#include "service/Preferences.h"
#include "service/Session.h"
#include "writing/accounts/ApiAccountDialog.h"
#include "writing/accounts/ModelPickers.h"

#include <QPointer>
#include <QPushButton>
#include <QToolButton>
#include <QtTest>

using Kind = OverlayState::Kind;

namespace {

// Builds one account record as the scripted service would send it. The key is filled only for
// status 1, so status 0, and the 2 used further down, give an account whose API_KEY is empty.
// "sort" is a JSON null and not a missing key, so it has to survive being stored and read back.
Map account(qint64 id, const QString &name, const QString &type, qint64 status, const QString &alias = {})
{
    return Map{{"id", id},
               {"name", name},
               {"type", type},
               {"alias", alias},
               {"status", status},
               {"api", QVariant::fromValue(Map{{"API_KEY", status == 1 ? "sk-0000000000000" : ""},
                                                {"MODEL", "deepseek-chat"}})},
               {"sort", jsonNull()}};
}

// Wraps the records in the success envelope, code 0 with an empty message. Each Map goes through
// QVariant::fromValue because a QVariantList holds variants, and the order given here is the order
// the pickers list.
QString listReply(const QList<Map> &accounts)
{
    QVariantList list;
    for (const Map &record : accounts)
        list.append(QVariant::fromValue(record));
    return Json::stringify(Map{{"code", 0}, {"msg", ""}, {"account_list", list}});
}

// Builds a language list reply from id and name pairs, kept in the order written. Both are decoded
// as UTF-8 because the names are Chinese literals.
QString languages(std::initializer_list<std::pair<const char *, const char *>> entries)
{
    QVariantList list;
    for (const auto &[id, name] : entries)
        list.append(QVariant::fromValue(Map{{"id", QString::fromUtf8(id)}, {"name", QString::fromUtf8(name)}}));
    return Json::stringify(Map{{"code", 0}, {"msg", ""}, {"lan_list", list}});
}

// A non-zero code marks the reply as failed, and the tests expect its message word for word in the
// error toast.
QString failure(const QString &message)
{
    return Json::stringify(Map{{"code", 1}, {"msg", message}});
}

// Ready and NotReady share the name "DeepSeek" and differ in id, status and alias, so a picker
// that matched by name would mix them up. Kimi has no alias, which makes its label the bare name.
const Map Ready = account(5, "DeepSeek", "text", 1, "主力");
const Map NotReady = account(6, "DeepSeek", "text", 0, "备用");
const Map Kimi = account(7, "Kimi", "text", 1);
const Map Baidu = account(1, "百度翻译", "trans", 1);
const Map Other = account(2, "有道翻译", "trans", 1);
const Map BaiduNotReady = account(3, "百度翻译", "trans", 0);

} // namespace

class TestModelPickers final : public QObject
{
    Q_OBJECT

private:
    // The service is declared first, so even without cleanup() the app would be destroyed before
    // the service it talks to.
    std::unique_ptr<ScriptedService> m_service;
    std::unique_ptr<Ui::TestApp> m_app;

    // Searches all open dialogs instead of taking the top one, because the account dialog may lie
    // over the picker. It returns null while no picker is open, which lets tests poll it with
    // QTRY_VERIFY.
    GptModelDialog *modelPicker() const
    {
        for (Page *d : m_app->navigator()->dialogs()) {
            if (auto *picker = qobject_cast<GptModelDialog *>(d))
                return picker;
        }
        return nullptr;
    }
    TranslateDialog *translator() const
    {
        for (Page *d : m_app->navigator()->dialogs()) {
            if (auto *picker = qobject_cast<TranslateDialog *>(d))
                return picker;
        }
        return nullptr;
    }
    // Looks at the top dialog alone, so it turns null as soon as the account dialog closes and the
    // picker is on top again.
    ApiAccountDialog *accountDialog() const { return qobject_cast<ApiAccountDialog *>(m_app->topDialog()); }

    // Scripts the account list before showing the picker, since the picker asks for it on opening.
    // The returned outcome is shared with the tracker: "done" stays false until the picker
    // finishes with a value.
    std::shared_ptr<Ui::Outcome<QVariant>> openModelPicker(const QList<Map> &accounts)
    {
        m_service->reply("api.account.search", listReply(accounts));
        auto out = std::make_shared<Ui::Outcome<QVariant>>();
        Ui::track(showGptModelDialog(m_app->window()), out);
        return out;
    }

    std::shared_ptr<Ui::Outcome<QVariant>> openTranslator(const QList<Map> &accounts)
    {
        m_service->reply("api.account.search", listReply(accounts));
        // One script answers both language requests and tells them apart by "is_from". The source
        // list offers "auto", the target list does not and has "jp" instead.
        m_service->replyWith("ai.trans.lan", [](const RecordedRequest &request) {
            return request.field("is_from") == QLatin1String("true")
                       ? ScriptedReply::json(languages({{"auto", "自动检测"}, {"zh", "中文"}, {"en", "英语"}}))
                       : ScriptedReply::json(languages({{"zh", "中文"}, {"en", "英语"}, {"jp", "日语"}}));
        });
        auto out = std::make_shared<Ui::Outcome<QVariant>>();
        Ui::track(showTranslateDialog(m_app->window()), out);
        return out;
    }

    static QString stored(const QString &key) { return appPreferences().text(key).value_or(QStringLiteral("<none>")); }

private Q_SLOTS:
    // Qt Test runs this before each test and each data row. The service address has to be set
    // before the app opens, so that requests reach the script of this run.
    void init()
    {
        m_service = std::make_unique<ScriptedService>();
        AppSettings::setServiceBaseUrl(m_service->baseUrl());
        resetSession();
        m_app = std::make_unique<Ui::TestApp>(Ui::blankPage);
        m_app->open(QStringLiteral("/"));
    }

    void cleanup()
    {
        // The app goes first, while the service it may still be talking to exists. Flushing the
        // deferred deletes last keeps widgets of this test from living on into the next.
        m_app.reset();
        m_service.reset();
        Ui::flushDeletes();
    }

    // ------------------------------------------------------------ model picker

    void modelPickerPreselects_data()
    {
        // An empty "stored" means that the preference is not written at all. "chosen" is the id
        // expected after loading, with 0 standing for the placeholder entry.
        QTest::addColumn<QString>("stored");
        QTest::addColumn<qint64>("chosen");
        QTest::addColumn<QString>("shown");
        QTest::newRow("nothing stored") << QString() << qint64(0) << "请选择GPT";
        QTest::newRow("ready account") << R"({"id":5,"name":"DeepSeek"})" << qint64(5) << "DeepSeek - 主力";
        // Id 6 is in the list but not ready, and id 99 in the next row is not listed. Both fall
        // back to the placeholder, as if nothing had been stored.
        QTest::newRow("not ready") << R"({"id":6,"name":"DeepSeek"})" << qint64(0) << "请选择GPT";
        QTest::newRow("deleted") << R"({"id":99,"name":"DeepSeek"})" << qint64(0) << "请选择GPT";
    }
    void modelPickerPreselects()
    {
        QFETCH(QString, stored);
        QFETCH(qint64, chosen);
        QFETCH(QString, shown);
        if (!stored.isEmpty())
            appPreferences().setText("text_select_gpt", stored);
        // Holding the reply keeps the loading state in place long enough to check it. The hold
        // must come before the picker opens, or the answer could arrive first.
        m_service->hold("api.account.search");
        auto out = openModelPicker({Ready, NotReady, Kimi});
        QVERIFY(m_service->waitForRequest("api.account.search"));
        // Compares the complete list of fields, so an additional parameter would fail here as well
        // as a wrong one.
        QCOMPARE(m_service->last("api.account.search").fieldLines(),
                 (QStringList{"method=api.account.search", "type=text"}));
        QCOMPARE(Ui::overlay().kind, Kind::Loading);
        m_service->release("api.account.search");
        QVERIFY(Ui::waitForOverlayGone());
        GptModelDialog *picker = modelPicker();
        QVERIFY(picker);
        QCOMPARE(picker->apiId(), chosen);
        // The select works with ids as text, so the placeholder has the value "0" and the ready
        // account "5".
        QCOMPARE(picker->modelSelect()->value(), QString::number(chosen));
        QCOMPARE(picker->modelSelect()->shownText(), shown);
        QStringList labels;
        for (const auto &entry : picker->modelSelect()->entries())
            labels.append(entry.second);
        // Accounts that are not ready are listed too, and the placeholder comes first. The alias
        // follows the name after a dash where there is one.
        QCOMPARE(labels, (QStringList{"请选择GPT", "DeepSeek - 主力", "DeepSeek - 备用", "Kimi"}));
        // Every entry keeps the name the service sent.
        QCOMPARE(picker->items()[1].text("name"), QStringLiteral("DeepSeek"));
        Ui::saveShot(m_app->window(), QStringLiteral("model-picker"));
        QVERIFY(Ui::click(picker->submitButton()));
        // With nothing chosen the button only shows the toast and the picker stays open, so the
        // outcome must not be done. Of the rows here, just the stored id 5 gets through, and the
        // result carries it as a number.
        if (chosen == 0) {
            QVERIFY(Ui::waitForOverlay(Kind::Info, QStringLiteral("请选择GPT")));
            QVERIFY(!out->done);
        } else {
            QTRY_VERIFY(out->done);
            QCOMPARE(toMap(out->value), (Map{{"api_id", qint64(5)}}));
        }
    }

    void modelPickerStoresAReadyChoiceWithoutCredentials()
    {
        auto out = openModelPicker({Ready, Kimi});
        QVERIFY(Ui::waitForOverlayGone());
        QTRY_VERIFY(modelPicker());
        // Choosing a ready account takes effect at once: the id changes and the choice is stored
        // before the submit button is pressed.
        modelPicker()->modelSelect()->choose(QStringLiteral("7"));
        QTRY_COMPARE(modelPicker()->apiId(), qint64(7));
        const Map remembered = Json::parseObject(stored("text_select_gpt")).value_or(Map());
        // Only "api" is taken out of the expected record, so the credentials must not be stored
        // while the other keys, the null "sort" included, must come back from the stored text.
        Map expected = Kimi;
        expected.remove("api");
        QVERIFY(remembered.sameOrder(expected));
        QVERIFY(Ui::click(modelPicker()->submitButton()));
        QTRY_VERIFY(out->done);
        QCOMPARE(toMap(out->value), (Map{{"api_id", qint64(7)}}));
    }

    void modelPickerSetsUpANotReadyAccount()
    {
        // Account 5 starts out as the choice, which gives the cancelled setup below something to
        // fall back to.
        appPreferences().setText("text_select_gpt", R"({"id":5,"name":"DeepSeek"})");
        openModelPicker({Ready, NotReady});
        QVERIFY(Ui::waitForOverlayGone());
        QTRY_VERIFY(modelPicker());
        // Choosing an account that is not ready opens its setup dialog instead of selecting it.
        modelPicker()->modelSelect()->choose(QStringLiteral("6"));
        QTRY_VERIFY(accountDialog());
        // The dialog gets the record as the service sent it: its form and title go by "name".
        QCOMPARE(accountDialog()->title(), QStringLiteral("设置 DeepSeek 接口"));
        QVERIFY(accountDialog()->select("MODEL"));
        Ui::saveShot(m_app->window(), QStringLiteral("model-picker-account"));
        // Closed without saving: the previous choice stays.
        QVERIFY(Ui::click(accountDialog()->closeButton()));
        QTRY_VERIFY(!accountDialog());
        QTRY_COMPARE(modelPicker()->modelSelect()->value(), QStringLiteral("5"));
        QCOMPARE(modelPicker()->apiId(), qint64(5));

        // The same choice again, this time completed. It opens the dialog a second time because
        // the first attempt left the account as it was.
        modelPicker()->modelSelect()->choose(QStringLiteral("6"));
        QTRY_VERIFY(accountDialog());
        QVERIFY(Ui::typeText(accountDialog()->field("API_KEY"), QStringLiteral("sk-set-up-00000000")));
        // The save reply brings the same id with status 1. That status is what turns account 6
        // from one to set up into one that can be chosen.
        Map saved = account(6, "DeepSeek", "text", 1, "备用");
        m_service->replyOnce("api.account.save",
                             Json::stringify(Map{{"code", 0}, {"msg", ""}, {"account", QVariant::fromValue(saved)}}));
        QVERIFY(Ui::click(accountDialog()->submitButton()));
        QVERIFY(m_service->waitForRequest("api.account.save"));
        // The request must carry the plain service name, not the label "DeepSeek - 备用" that the
        // select shows.
        QCOMPARE(m_service->last("api.account.save").field("name"), QStringLiteral("DeepSeek"));
        QTRY_COMPARE(modelPicker()->apiId(), qint64(6));
        QCOMPARE(modelPicker()->modelSelect()->shownText(), QStringLiteral("DeepSeek - 备用"));
        const Map remembered = Json::parseObject(stored("text_select_gpt")).value_or(Map());
        QCOMPARE(remembered.text("name"), QStringLiteral("DeepSeek"));
        // A choice made through the setup dialog is stored under the same rule as a direct one,
        // without the credentials.
        QVERIFY(!remembered.contains("api"));
        QCOMPARE(remembered.integer("id"), 6);
    }

    void modelPickerKeepsAFailedLoadsToast()
    {
        m_service->reply("api.account.search", failure("列表读取失败"));
        auto out = std::make_shared<Ui::Outcome<QVariant>>();
        Ui::track(showGptModelDialog(m_app->window()), out);
        QVERIFY(Ui::waitForOverlay(Kind::Error, QStringLiteral("列表读取失败")));
        // The loading overlay ends at about the time the error appears. The pause gives a late
        // dismissal the chance to remove the toast, which the next check would notice.
        QTest::qWait(50);
        QCOMPARE(Ui::overlay().kind, Kind::Error);
        // After a failed load the placeholder is the single entry left.
        QCOMPARE(modelPicker()->items().size(), 1);
    }

    void modelPickerDropsAnAccountDeletedFromItsDialog()
    {
        // Status 2 is treated like 0 here: choosing the account opens its dialog.
        const Map waiting = account(8, "Kimi", "text", 2);
        openModelPicker({Ready, waiting});
        QVERIFY(Ui::waitForOverlayGone());
        QTRY_VERIFY(modelPicker());
        modelPicker()->modelSelect()->choose(QStringLiteral("8"));
        QTRY_VERIFY(accountDialog());
        QVERIFY(Ui::click(accountDialog()->deleteButton()));
        QTRY_VERIFY(currentAlert());
        QVERIFY(answerAlert(currentAlert(), AlertAnswer::Confirm));
        QTRY_VERIFY(!accountDialog());
        // The list held three entries, the placeholder, Ready and this account. Two are left after
        // the deletion, and since nothing was chosen before, the id is 0 and no preference is
        // written.
        QTRY_COMPARE(modelPicker()->items().size(), 2);
        QCOMPARE(modelPicker()->apiId(), qint64(0));
        QCOMPARE(stored("text_select_gpt"), QStringLiteral("<none>"));
    }

    // ------------------------------------------------------------ translator picker

    void translatorOpensOnTheDefaults()
    {
        // The three requests go out together.
        m_service->hold("ai.trans.lan");
        // Baidu comes second in the list on purpose: its chip is expected to be selected, so the
        // default goes by name and not by position.
        auto out = openTranslator({Other, Baidu});
        // Both language requests and the account search must arrive while the language replies are
        // held, which shows that none of them waits for a language list.
        QVERIFY(m_service->waitForRequest("ai.trans.lan", 2));
        QVERIFY(m_service->waitForRequest("api.account.search"));
        QCOMPARE(Ui::overlay().kind, Kind::Loading);
        m_service->release("ai.trans.lan");
        QVERIFY(Ui::waitForOverlayGone());
        QTRY_VERIFY(translator());
        TranslateDialog *picker = translator();
        QStringList sent;
        for (const RecordedRequest &request : m_service->requests("ai.trans.lan"))
            sent.append(request.fieldLines().join(QLatin1Char(' ')));
        // The two language requests may arrive in either order. Sorting puts "is_from=false"
        // before "is_from=true" and makes the comparison stable.
        sent.sort();
        QCOMPARE(sent, (QStringList{"method=ai.trans.lan name=百度翻译 is_from=false",
                                    "method=ai.trans.lan name=百度翻译 is_from=true"}));
        QCOMPARE(m_service->last("api.account.search").field("type"), QStringLiteral("trans"));
        QTRY_COMPARE(picker->chips().size(), 2);
        QCOMPARE(picker->chips()[0]->text(), QStringLiteral("有道翻译"));
        QVERIFY(!picker->chips()[0]->property("selected").toBool());
        QVERIFY(picker->chips()[1]->property("selected").toBool());
        QCOMPARE(picker->fromSelect()->value(), QStringLiteral("auto"));
        // The source language has a default, the target has none, which is why the first press of
        // the button below stops with a toast.
        QCOMPARE(picker->toSelect()->shownText(), QString());
        Ui::saveShot(m_app->window(), QStringLiteral("translate-picker"));

        QVERIFY(Ui::click(picker->translateButton()));
        QVERIFY(Ui::waitForOverlay(Kind::Info, QStringLiteral("请选择目标语言")));
        Ui::tapOverlay();
        QVERIFY(Ui::waitForOverlayGone());
        picker->toSelect()->choose(QStringLiteral("en"));
        // A language is stored as soon as it is chosen, without waiting for the translate button.
        QCOMPARE(stored("trans_to"), QStringLiteral("en"));
        QTRY_VERIFY(Ui::isReachable(picker->chips()[0]));
        QVERIFY(Ui::click(picker->chips()[0]));
        QTRY_COMPARE(stored("api_name"), QStringLiteral("有道翻译"));
        QTRY_VERIFY(translator()->chips()[0]->property("selected").toBool());
        QVERIFY(Ui::click(translator()->translateButton()));
        QTRY_VERIFY(out->done);
        // "auto" was not picked by hand: the default source language goes into the result together
        // with the chosen account and target.
        QVERIFY(toMap(out->value).sameOrder(Map{{"api_name", "有道翻译"}, {"lan_from", "auto"}, {"lan_to", "en"}}));
    }

    void translatorChecksInOrder_data()
    {
        // The checks run in the order account, source, target. The first row has all three wrong
        // and the third both languages, and each time the toast must name the first of them.
        QTest::addColumn<QString>("apiName");
        QTest::addColumn<QString>("from");
        QTest::addColumn<QString>("to");
        QTest::addColumn<QList<Map>>("accounts");
        QTest::addColumn<QString>("toast");
        QTest::newRow("account not ready") << "百度翻译" << "" << "" << QList<Map>{BaiduNotReady} << "请选择翻译助手";
        QTest::newRow("account not listed") << "谷歌翻译" << "zh" << "en" << QList<Map>{Baidu} << "请选择翻译助手";
        QTest::newRow("no source") << "百度翻译" << "" << "" << QList<Map>{Baidu} << "请选择源语言";
        QTest::newRow("no target") << "百度翻译" << "zh" << "" << QList<Map>{Baidu} << "请选择目标语言";
    }
    void translatorChecksInOrder()
    {
        QFETCH(QString, apiName);
        QFETCH(QString, from);
        QFETCH(QString, to);
        QFETCH(QList<Map>, accounts);
        QFETCH(QString, toast);
        // Empty texts are stored here, not left out. A missing "trans_from" opens as "auto", while
        // a stored empty one stays empty and leads to the source language toast.
        appPreferences().setText("api_name", apiName);
        appPreferences().setText("trans_from", from);
        appPreferences().setText("trans_to", to);
        auto out = openTranslator(accounts);
        QVERIFY(Ui::waitForOverlayGone());
        QTRY_VERIFY(translator() && translator()->chips().size() == accounts.size());
        QVERIFY(Ui::click(translator()->translateButton()));
        QVERIFY(Ui::waitForOverlay(Kind::Info, toast));
        QVERIFY(!out->done);
    }

    void translatorForgetsANotReadyChoice()
    {
        appPreferences().setText("api_name", "百度翻译");
        openTranslator({Other, BaiduNotReady});
        QVERIFY(Ui::waitForOverlayGone());
        QTRY_VERIFY(translator() && translator()->chips().size() == 2);
        // Loading the list removes the stored name of an account that is not ready, so neither the
        // preference nor the form keeps it. Its chip is still shown, unselected.
        QCOMPARE(stored("api_name"), QStringLiteral("<none>"));
        QCOMPARE(translator()->form().text("api_name"), QString());
        for (QPushButton *chip : translator()->chips())
            QVERIFY(!chip->property("selected").toBool());
        // Setting the account up chooses it.
        QTRY_VERIFY(Ui::isReachable(translator()->chips()[1]));
        QVERIFY(Ui::click(translator()->chips()[1]));
        QTRY_VERIFY(accountDialog());
        QCOMPARE(accountDialog()->title(), QStringLiteral("设置 百度翻译 接口"));
        QVERIFY(Ui::typeText(accountDialog()->field("APPID"), QStringLiteral("2024")));
        QVERIFY(Ui::typeText(accountDialog()->field("APISecret"), QStringLiteral("secret")));
        // The reply must be scripted before the submit click. Its status 1 is what lets the picker
        // select the account and store its name again.
        m_service->replyOnce("api.account.save",
                             Json::stringify(Map{{"code", 0}, {"msg", ""}, {"account", QVariant::fromValue(account(3, "百度翻译", "trans", 1))}}));
        QVERIFY(Ui::click(accountDialog()->submitButton()));
        QTRY_COMPARE(stored("api_name"), QStringLiteral("百度翻译"));
        QTRY_VERIFY(translator()->chips().size() == 2 && translator()->chips()[1]->property("selected").toBool());
    }

    void translatorKeepsAFailedLanguageListsToast()
    {
        m_service->reply("api.account.search", listReply({Baidu}));
        // One failing reply serves both language requests, while the account list succeeds. The
        // chip therefore appears although both selects stay empty.
        m_service->reply("ai.trans.lan", failure("翻译接口未设置"));
        Ui::track(showTranslateDialog(m_app->window()), std::make_shared<Ui::Outcome<QVariant>>());
        QVERIFY(Ui::waitForOverlay(Kind::Error, QStringLiteral("翻译接口未设置")));
        QTRY_VERIFY(translator() && translator()->chips().size() == 1);
        QTest::qWait(50);
        QCOMPARE(Ui::overlay().kind, Kind::Error);
        QVERIFY(translator()->fromSelect()->entries().isEmpty());
        QVERIFY(translator()->toSelect()->entries().isEmpty());
    }
};

// Supplies main() for this test program. The moc include after it is needed because a class with
// Q_OBJECT is defined in a source file.
QTEST_MAIN(TestModelPickers)
#include "tst_model_pickers.moc"
