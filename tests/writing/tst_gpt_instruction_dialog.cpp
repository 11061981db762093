// The writing instruction dialog against the scripted service: its rows by
// title, the script it starts from and returns, the account and language
// lookups, the rewrite fields, the categories, the publish settings and the
// preferences it reads and writes.

#include "support/ScriptedService.h"
#include "support/UiHelpers.h"

#include "controls/FormControls.h"
#include "service/AppSettings.h"
#include "service/Json.h"
#include "service/Preferences.h"
#include "service/Session.h"
#include "writing/accounts/ApiAccountDialog.h"
#include "writing/instructions/GptInstructionDialog.h"
#include "writing/instructions/WritingSettings.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <QtTest>

using Kind = OverlayState::Kind;
using Result = std::optional<Map>;

namespace {

// Only status 1 fills API_KEY, so a record with status 0 looks like an account that has not been
// set up. sort is an explicit JSON null, which keeps the key present in the record;
// apiIdAndTheRememberedAccount compares such a record with the stored one.
Map account(qint64 id, const QString &name, qint64 status, const QString &alias = {})
{
    return Map{{"id", id},
               {"name", name},
               {"type", "text"},
               {"alias", alias},
               {"status", status},
               {"api", QVariant::fromValue(Map{{"API_KEY", status == 1 ? "sk-0000000000000" : ""},
                                                {"MODEL", "deepseek-chat"}})},
               {"sort", jsonNull()}};
}

// Builds a successful api.account.search reply: code 0 marks success, where failure() sends 1.
// Each record is wrapped with QVariant::fromValue because Map is a custom type going into a
// QVariantList.
QString listReply(const QList<Map> &accounts)
{
    QVariantList list;
    for (const Map &record : accounts)
        list.append(QVariant::fromValue(record));
    return Json::stringify(Map{{"code", 0}, {"msg", ""}, {"account_list", list}});
}

// The message is what the tests later look for in the overlay, so it must reach the user
// unchanged.
QString failure(const QString &message)
{
    return Json::stringify(Map{{"code", 1}, {"msg", message}});
}

// The languages each provider offers: Kimi has no 英语.
ScriptedReply languagesFor(const RecordedRequest &request)
{
    // The answer depends on the g_name of the request, so one scripted handler serves every
    // provider. 中文 has id 2 in one list and 3 in the other on purpose: a language carried over by
    // id instead of by name would end up wrong.
    const bool kimi = request.field("g_name") == QLatin1String("Kimi");
    QVariantList list;
    const QList<std::pair<qint64, QString>> entries = kimi ? QList<std::pair<qint64, QString>>{{3, "中文"}, {4, "日语"}}
                                                           : QList<std::pair<qint64, QString>>{{1, "英语"}, {2, "中文"}};
    for (const auto &[id, name] : entries)
        list.append(QVariant::fromValue(Map{{"id", id}, {"name", name}}));
    return ScriptedReply::json(Map{{"code", 0}, {"msg", ""}, {"lan_list", list}});
}

// The id is just the length of the key: "aaaaaa" gives 6, "aaaaaabbbbbb" gives 12 and "cccccc"
// gives 6 again. 新闻 and 科技 therefore share an id, and only uni_key tells them apart. path holds
// the names of the ancestors, without the category's own name.
Map category(const QString &key, const QString &name, const QStringList &path)
{
    QVariantList names;
    for (const QString &part : path)
        names.append(part);
    return Map{{"id", qint64(key.size())}, {"name", name}, {"uni_key", key}, {"path", names}};
}

// Ready and NotReady have the same provider name and differ in id, alias and status. A language
// lookup for either one sends the same g_name, so tests that switch between them must count
// requests rather than compare names.
const Map Ready = account(5, "DeepSeek", 1, "主力");
const Map NotReady = account(6, "DeepSeek", 0, "备用");
const Map Kimi = account(7, "Kimi", 1);
const Map News = category("aaaaaa", "新闻", {});
const Map Sport = category("aaaaaabbbbbb", "体育", {"新闻"});
const Map Tech = category("cccccc", "科技", {});

} // namespace

// Each test opens the dialog with open(), works its widgets and accessors, then submits or closes
// it and reads the shared outcome. Lookups, overlays and closing finish later in the event loop,
// so checks on their effects use QTRY macros or the wait helpers; a plain QCOMPARE is right only
// once the state has settled. Settings that outlive a dialog are checked through appPreferences().
class TestGptInstructionDialog final : public QObject
{
    Q_OBJECT

private:
    // Declared before m_app so that, even without cleanup(), reverse member destruction ends the
    // app while the service still exists.
    std::unique_ptr<ScriptedService> m_service;
    std::unique_ptr<Ui::TestApp> m_app;

    // Searches all open dialogs instead of taking the top one, because an ApiAccountDialog may lie
    // above this one. Returns null once the dialog has closed, so callers use it only while it is
    // open.
    GptInstructionDialog *dialog() const
    {
        for (Page *d : m_app->navigator()->dialogs()) {
            if (auto *found = qobject_cast<GptInstructionDialog *>(d))
                return found;
        }
        return nullptr;
    }
    // Looks at the top dialog only, so null means that no account dialog is in front.
    // notReadyAccountOpensTheAccountDialogFirst uses that to wait for both opening and closing.
    ApiAccountDialog *accountDialog() const { return qobject_cast<ApiAccountDialog *>(m_app->topDialog()); }

    // Opens the dialog and waits until its opening has finished.
    std::shared_ptr<Ui::Outcome<Result>> open(const QString &title, GptInstructionPreset preset = {},
                                              bool waitForOverlay = true)
    {
        // The outcome is shared between the tracker and the test, since the dialog finishes long
        // after this method has returned. done tells that it ended; an empty value tells that it
        // ended without a result.
        auto out = std::make_shared<Ui::Outcome<Result>>();
        Ui::track(showGptInstructionDialog(m_app->window(), title, std::move(preset)), out);
        // QVERIFY cannot be used here because it expands to a bare return, so a timeout is
        // reported as null and the caller's QVERIFY(out) fails. Pass false for waitForOverlay when
        // opening is expected to leave a toast up, as this wait would not succeed then.
        if (waitForOverlay && !Ui::waitForOverlayGone())
            return nullptr;
        return out;
    }

    // Reports only whether the click worked. A refused submit leaves the dialog open, so callers
    // still have to wait for out->done or for the message.
    bool submit() { return Ui::click(dialog()->submitButton()); }

    static QString stored(const QString &key) { return appPreferences().text(key).value_or(QStringLiteral("<none>")); }
    // Dereferences the result, so call it only after out->done and only where a result is
    // expected, not after closeButton().
    static QString scriptOf(const std::shared_ptr<Ui::Outcome<Result>> &out) { return out->value->text("script"); }

private Q_SLOTS:
    // Runs before each test and also before each data row. Preferences have to start out empty
    // here: the publish rows expect a key to be absent that an earlier row has stored.
    void init()
    {
        m_service = std::make_unique<ScriptedService>();
        // The address is set before the app and any dialog exist, so that every request goes to
        // the scripted service.
        AppSettings::setServiceBaseUrl(m_service->baseUrl());
        resetSession();
        m_app = std::make_unique<Ui::TestApp>(Ui::blankPage);
        m_app->open(QStringLiteral("/"));
        // These replies stay in force for the whole test. Tests change them with replyOnce() for a
        // single answer, or with forget() followed by reply() for good.
        m_service->reply("api.account.search", listReply({Ready, NotReady, Kimi}));
        m_service->replyWith("lan.search", languagesFor);
        // The first entry is a root with id 0 and an empty uni_key, followed by the three
        // categories the tests refer to.
        m_service->reply("article.cate.search",
                         Json::stringify(Map{{"code", 0}, {"msg", ""},
                                             {"cate_list", QVariantList{QVariant::fromValue(Map{{"id", 0}, {"name", "顶级"}, {"uni_key", ""}}),
                                                                        QVariant::fromValue(News),
                                                                        QVariant::fromValue(Sport),
                                                                        QVariant::fromValue(Tech)}}}));
        // Account 5 is the remembered choice by default, so a plain open() starts with a ready
        // model and looks up its languages. That opening lookup is why later waits ask for the
        // second lan.search request.
        appPreferences().setText("text_select_gpt", R"({"id":5,"name":"DeepSeek","alias":"主力","status":1})");
    }

    // The app goes first so that its widgets and requests end while the service is still there.
    // Deferred deletions are flushed last, once both have released their objects, so that none of
    // them runs into the next test.
    void cleanup()
    {
        m_app.reset();
        m_service.reset();
        Ui::flushDeletes();
    }

    // extraRows is more than a list of labels: the test derives from it whether the publish text,
    // the add link and the four rewrite boxes must exist. The last row stands for titles without a
    // case of their own, which get the category row and height 520.
    void rowsByTitle_data()
    {
        QTest::addColumn<QString>("title");
        QTest::addColumn<QStringList>("extraRows");
        QTest::addColumn<int>("height");
        QTest::newRow("rewrite") << "智能改写" << QStringList{"改写项"} << 480;
        QTest::newRow("assisted writing") << "智能辅写" << QStringList{} << 450;
        QTest::newRow("group settings") << "写作设置" << QStringList{"分类"} << 480;
        QTest::newRow("keyword articles") << "关键词写文章" << QStringList{"分类", "发布"} << 520;
        QTest::newRow("any other title") << "批量写作" << QStringList{"分类"} << 520;
    }
    void rowsByTitle()
    {
        QFETCH(QString, title);
        QFETCH(QStringList, extraRows);
        QFETCH(int, height);
        auto out = open(title);
        QVERIFY(out);
        GptInstructionDialog *d = dialog();
        QVERIFY(d);
        // Six rows are common to all titles, and the extra ones follow them. The comparison covers
        // the order as well as the names.
        const QStringList rows = QStringList{"模型", "模式", "语种", "角色", "风格", "指令"} + extraRows;
        QCOMPARE(d->rowLabels(), rows);
        for (const QString &label : rows)
            QVERIFY2(Ui::findByText(label, d), qPrintable(label));
        QCOMPARE(d->contentArea()->size(), QSize(500, height));
        QVERIFY(Ui::findByText(title, d));
        // Comparing two bools checks both directions: the text must be there with the 发布 row and
        // must be missing without it.
        QCOMPARE(bool(Ui::findByText("写完后自动发布到网站", d)), extraRows.contains("发布"));
        QCOMPARE(bool(d->addCategoryLink()), extraRows.contains("分类"));
        QCOMPARE(d->rewriteBoxes().size(), extraRows.contains("改写项") ? 4 : 0);

        // The stored account of an alias is looked up by its provider name.
        QCOMPARE(m_service->last("api.account.search").fieldLines(),
                 (QStringList{"method=api.account.search", "type=text"}));
        QCOMPARE(m_service->last("lan.search").fieldLines(), (QStringList{"method=lan.search", "g_name=DeepSeek"}));
        QCOMPARE(d->modelSelect()->shownText(), QStringLiteral("DeepSeek - 主力"));
        QCOMPARE(d->languageSelect()->shownText(), QStringLiteral("英语"));
        QStringList labels;
        for (const auto &entry : d->modelSelect()->entries())
            labels.append(entry.second);
        // The first entry is the placeholder. A label is "name - alias", but the name alone when
        // the alias is empty, as with Kimi. An account that is not ready is still listed.
        QCOMPARE(labels, (QStringList{"请选择GPT模型", "DeepSeek - 主力", "DeepSeek - 备用", "Kimi"}));
        // Spaces in the row tag become hyphens for the picture's name, so "keyword articles" gives
        // gpt-instruction-keyword-articles.
        Ui::saveShot(m_app->window(), QStringLiteral("gpt-instruction-") + QString::fromLatin1(QTest::currentDataTag()).replace(' ', '-'));

        QVERIFY(submit());
        QTRY_VERIFY(out->done);
        QVERIFY(out->value);
        // The result has the same keys in the same order for every title. Even a title without the
        // rewrite row returns all four rewrite fields, so receivers need no special case.
        QCOMPARE(out->value->keys(), (QStringList{"rewrite", "cate_keys", "cate_list", "api_id", "script", "publish"}));
        QCOMPARE(out->value->list("rewrite"), (QVariantList{"title", "keywords", "description", "content"}));
        QCOMPARE(out->value->integer("api_id"), 5);
        // The script is one text whose lines have fixed places: mode, language, role, style, then
        // the instructions. With the last three empty it still has five lines, hence the three
        // trailing breaks.
        QCOMPARE(scriptOf(out), QStringLiteral("01\n英语\n\n\n"));
        QCOMPARE(out->value->text("publish"), QStringLiteral("{}"));
    }

    // Closing must still finish the outcome, only with an empty value; otherwise a caller would
    // wait forever.
    void closeButtonReturnsNothing()
    {
        auto out = open("智能辅写");
        QVERIFY(out);
        QVERIFY(Ui::click(dialog()->closeButton()));
        QTRY_VERIFY(out->done);
        QVERIFY(!out->value);
    }

    // given is optional because "no script" and "a script that is not taken" differ. Both fall
    // back to the stored script, but only the first writes the result back: four lines are too few
    // to be taken, yet handing them in already turns remembering off.
    void scriptGivenOrStored_data()
    {
        QTest::addColumn<std::optional<QString>>("given");
        QTest::addColumn<QString>("role");
        QTest::addColumn<QString>("style");
        QTest::addColumn<QString>("instructions");
        QTest::addColumn<QString>("returned");
        QTest::addColumn<bool>("written");
        QTest::newRow("none given") << std::optional<QString>() << "推广员" << "幽默" << "第一条\n第二条"
                                    << "02\n中文\n新角色\n幽默\n第一条\n第二条" << true;
        QTest::newRow("four lines, not taken") << std::optional<QString>("01\n英语\n角色\n风格") << "推广员" << "幽默"
                                               << "第一条\n第二条" << "02\n中文\n新角色\n幽默\n第一条\n第二条" << false;
        // The trailing break counts: splitting the text at "\n" gives 01, 英语, 写手, 严肃 and an empty
        // fifth part, which is just enough to be taken.
        QTest::newRow("five lines") << std::optional<QString>("01\n英语\n写手\n严肃\n") << "写手" << "严肃" << ""
                                    << "01\n英语\n新角色\n严肃\n" << false;
        // Everything from the fifth line on belongs to the instructions, so seven lines give three
        // instruction lines.
        QTest::newRow("seven lines") << std::optional<QString>("02\n中文\n\n\n一\n二\n三") << "" << "" << "一\n二\n三"
                                     << "02\n中文\n新角色\n\n一\n二\n三" << false;
    }
    void scriptGivenOrStored()
    {
        QFETCH(std::optional<QString>, given);
        QFETCH(QString, role);
        QFETCH(QString, style);
        QFETCH(QString, instructions);
        QFETCH(QString, returned);
        QFETCH(bool, written);
        // Stored for every row, also those that must ignore it, so that the last check can tell an
        // untouched preference from a rewritten one.
        const QString storedScript = "02\n中文\n推广员\n幽默\n第一条\n第二条";
        appPreferences().setText("article_start_script2", storedScript);
        GptInstructionPreset preset;
        preset.script = given;
        auto out = open("智能辅写", preset);
        QVERIFY(out);
        GptInstructionDialog *d = dialog();
        QCOMPARE(d->roleField()->text(), role);
        QCOMPARE(d->styleField()->text(), style);
        QCOMPARE(d->instructionField()->text(), instructions);
        // The expected mode is read from the first line of the expected script: 02 is the
        // professional box, 01 the simple one.
        const bool professional = returned.startsWith("02");
        QCOMPARE(d->professionalBox()->isChecked(), professional);
        QCOMPARE(d->simpleBox()->isChecked(), !professional);
        // The spaces around the new role must be gone from the returned script, where the third
        // line is exactly 新角色.
        QVERIFY(Ui::typeText(d->roleField(), "  新角色  "));
        QVERIFY(submit());
        QTRY_VERIFY(out->done);
        QCOMPARE(scriptOf(out), returned);
        QCOMPARE(stored("article_start_script2"), written ? returned : storedScript);
    }

    // Outer whitespace and trailing breaks are dropped while blank lines inside stay. Thus "
    // 写一段\r再写一段\r\n" gives two lines and "一\n\n二" gives three. Empty text gives one empty line,
    // not an empty list, which keeps the script at its minimum of five lines.
    void instructionTextBecomesLines_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QStringList>("lines");
        QTest::newRow("line feeds") << "写一段\n再写一段" << QStringList{"写一段", "再写一段"};
        QTest::newRow("carriage returns and trailing spaces") << "写一段\r\n再写一段  " << QStringList{"写一段", "再写一段"};
        QTest::newRow("old Mac breaks") << "  写一段\r再写一段\r\n" << QStringList{"写一段", "再写一段"};
        QTest::newRow("empty") << "" << QStringList{""};
        QTest::newRow("blank line kept") << "一\n\n二" << QStringList{"一", "", "二"};
    }
    void instructionTextBecomesLines()
    {
        QFETCH(QString, typed);
        QFETCH(QStringList, lines);
        QCOMPARE(WritingSettings::instructionLines(typed), lines);
    }

    void oneLineFieldsKeepTheScriptsShape()
    {
        // A role or style that holds a line break would shift every later line.
        auto out = open("智能辅写");
        QVERIFY(out);
        // Set directly on the line edit, because pressing Enter in a one-line field would not put
        // a break into its text.
        dialog()->roleField()->lineEdit()->setText("第一行\n第二行");
        QVERIFY(submit());
        QTRY_VERIFY(out->done);
        // Five parts prove that the break did not survive. As a space it leaves the role whole at
        // index 2, with style and instructions in their places.
        QCOMPARE(scriptOf(out).split('\n').size(), 5);
        QCOMPARE(scriptOf(out).split('\n')[2], QStringLiteral("第一行 第二行"));
    }

    // Zero and absent are different cases. An api_id of 0 still preselects the stored account 5,
    // but, like any given id, it stops the new pick from being remembered. An id of 7 wins over
    // the stored 5.
    void apiIdAndTheRememberedAccount_data()
    {
        QTest::addColumn<std::optional<qint64>>("apiId");
        QTest::addColumn<QString>("preselected");
        QTest::addColumn<QString>("pick");
        QTest::addColumn<bool>("remembers");
        QTest::newRow("no api_id") << std::optional<qint64>() << "5" << "7" << true;
        QTest::newRow("api_id 0") << std::optional<qint64>(0) << "5" << "7" << false;
        QTest::newRow("api_id 7") << std::optional<qint64>(7) << "7" << "5" << false;
    }
    void apiIdAndTheRememberedAccount()
    {
        QFETCH(std::optional<qint64>, apiId);
        QFETCH(QString, preselected);
        QFETCH(QString, pick);
        QFETCH(bool, remembers);
        const QString before = stored("text_select_gpt");
        GptInstructionPreset preset;
        preset.apiId = apiId;
        auto out = open("关键词写文章", preset);
        QVERIFY(out);
        QCOMPARE(dialog()->modelSelect()->value(), preselected);
        dialog()->modelSelect()->choose(pick);
        // Opening made the first lookup, so the second one belongs to the pick. Waiting for it
        // keeps the next check from passing on an overlay that has not appeared yet.
        QVERIFY(m_service->waitForRequest("lan.search", 2));
        QVERIFY(Ui::waitForOverlayGone());
        QTRY_COMPARE(dialog()->chosenAccount().integer("id"), pick.toLongLong());
        if (remembers) {
            // The remembered record is the service's record without api, which carries the key and
            // model settings. sameOrder also checks the order of the keys. Text that fails to
            // parse becomes an empty Map and fails the comparison.
            Map expected = Kimi;
            expected.remove("api");
            QVERIFY(Json::parseObject(stored("text_select_gpt")).value_or(Map()).sameOrder(expected));
        } else {
            QCOMPARE(stored("text_select_gpt"), before);
        }
        QVERIFY(submit());
        QTRY_VERIFY(out->done);
        QCOMPARE(out->value->integer("api_id"), pick.toLongLong());
    }

    // An empty storedChoice leaves the ready account 5 from init() in place. The first row
    // therefore shows that an api_id pointing to an account that is not ready does not fall back
    // to the stored one. "[5]" is valid JSON but no object, so it counts as no choice.
    void unusableStartingAccountChoosesNoModel_data()
    {
        QTest::addColumn<std::optional<qint64>>("apiId");
        QTest::addColumn<QString>("storedChoice");
        QTest::newRow("api_id of an account not ready") << std::optional<qint64>(6) << "";
        QTest::newRow("stored account not ready") << std::optional<qint64>() << R"({"id":6,"name":"DeepSeek"})";
        QTest::newRow("stored account deleted") << std::optional<qint64>() << R"({"id":99,"name":"DeepSeek"})";
        QTest::newRow("stored choice not an object") << std::optional<qint64>() << "[5]";
        QTest::newRow("stored choice not JSON") << std::optional<qint64>() << "DeepSeek";
    }
    void unusableStartingAccountChoosesNoModel()
    {
        QFETCH(std::optional<qint64>, apiId);
        QFETCH(QString, storedChoice);
        if (!storedChoice.isEmpty())
            appPreferences().setText("text_select_gpt", storedChoice);
        GptInstructionPreset preset;
        preset.apiId = apiId;
        auto out = open("写作设置", preset);
        QVERIFY(out);
        QCOMPARE(dialog()->chosenAccount().integer("id"), 0);
        QCOMPARE(dialog()->modelSelect()->shownText(), QStringLiteral("请选择GPT模型"));
        // Languages are looked up by provider name, so without a chosen account there is nothing
        // to ask for.
        QCOMPARE(m_service->count("lan.search"), 0);
        // The language line waits in the hint.
        QCOMPARE(dialog()->languageSelect()->comboBox()->placeholderText(), QStringLiteral("指定语种 英语"));
        // Submit is refused with a message and the dialog stays open, which is why the outcome
        // must not be done.
        QVERIFY(submit());
        QVERIFY(Ui::waitForOverlay(Kind::Info, QStringLiteral("请选择GPT模型")));
        QVERIFY(!out->done);
    }

    // 英语 has id 1 with DeepSeek and is absent from Kimi's list. The switch must clear the language
    // in the script, the hint and the selection together, or the script would name a language the
    // new provider lacks.
    void languageMissingFromTheNewList()
    {
        auto out = open("智能辅写");
        QVERIFY(out);
        QCOMPARE(dialog()->languageId(), 1);
        dialog()->modelSelect()->choose("7");
        QVERIFY(m_service->waitForRequest("lan.search", 2));
        QCOMPARE(m_service->last("lan.search").field("g_name"), QStringLiteral("Kimi"));
        QVERIFY(Ui::waitForOverlayGone());
        QTRY_COMPARE(dialog()->scriptLines()[1], QString());
        QCOMPARE(dialog()->languageId(), 0);
        QCOMPARE(dialog()->languageSelect()->comboBox()->placeholderText(), QStringLiteral("指定语种 "));
        QCOMPARE(dialog()->languageSelect()->shownText(), QString());
        QVERIFY(submit());
        QTRY_VERIFY(out->done);
        // The language line stays in place although it is empty, so the script still splits into
        // five parts.
        QCOMPARE(scriptOf(out), QStringLiteral("01\n\n\n\n"));
    }

    // 中文 moves from id 2 to id 3 when the provider changes, which shows that the text in the
    // script is what is kept and the id is looked up again from it.
    void languageSurvivesUnderTheSameNameAndFollowsTheChoice()
    {
        appPreferences().setText("article_start_script2", "01\n中文\n\n\n");
        auto out = open("智能辅写");
        QVERIFY(out);
        QCOMPARE(dialog()->languageId(), 2);
        dialog()->modelSelect()->choose("7");
        QVERIFY(m_service->waitForRequest("lan.search", 2));
        QVERIFY(Ui::waitForOverlayGone());
        QTRY_COMPARE(dialog()->languageId(), 3);
        QCOMPARE(dialog()->scriptLines()[1], QStringLiteral("中文"));
        dialog()->languageSelect()->choose("4");
        QTRY_COMPARE(dialog()->scriptLines()[1], QStringLiteral("日语"));
        QCOMPARE(dialog()->languageSelect()->comboBox()->placeholderText(), QStringLiteral("指定语种 日语"));
        QCOMPARE(dialog()->languageSelect()->shownText(), QStringLiteral("日语"));
        // A failed lookup keeps the language and says why.
        m_service->replyOnce("lan.search", failure("语种读取失败"));
        dialog()->modelSelect()->choose("5");
        QVERIFY(Ui::waitForOverlay(Kind::Info, QStringLiteral("语种读取失败")));
        // The account change itself goes through even though its lookup failed. Language id 4
        // still comes from Kimi's list, as no new list has replaced it.
        QTRY_COMPARE(dialog()->chosenAccount().integer("id"), 5);
        QCOMPARE(dialog()->scriptLines()[1], QStringLiteral("日语"));
        QCOMPARE(dialog()->languageId(), 4);
        Ui::tapOverlay();
        QVERIFY(Ui::waitForOverlayGone());
        QVERIFY(submit());
        QTRY_VERIFY(out->done);
        QCOMPARE(scriptOf(out), QStringLiteral("01\n日语\n\n\n"));
    }

    // Starts in mode 01 and goes through all four toggles. Unticking the ticked box must tick the
    // other one, so that one mode is in force after each step and the script's first line never
    // lacks a value.
    void modeBoxesActAsOneSwitch()
    {
        auto out = open("智能辅写");
        QVERIFY(out);
        GptInstructionDialog *d = dialog();
        d->simpleBox()->toggle();
        QTRY_COMPARE(d->scriptLines()[0], QStringLiteral("02"));
        QVERIFY(d->professionalBox()->isChecked());
        QVERIFY(!d->simpleBox()->isChecked());
        d->simpleBox()->toggle();
        QTRY_COMPARE(d->scriptLines()[0], QStringLiteral("01"));
        QVERIFY(!d->professionalBox()->isChecked());
        d->professionalBox()->toggle();
        QTRY_COMPARE(d->scriptLines()[0], QStringLiteral("02"));
        QVERIFY(!d->simpleBox()->isChecked());
        d->professionalBox()->toggle();
        QTRY_COMPARE(d->scriptLines()[0], QStringLiteral("01"));
        QVERIFY(d->simpleBox()->isChecked());
    }

    void rewriteFieldsKeepTheirOrder()
    {
        auto out = open("智能改写");
        QVERIFY(out);
        // Taken once and used throughout, which relies on the boxes staying the same objects while
        // their state changes. Their order is title, keywords, description, content.
        const QList<LabeledCheckbox *> boxes = dialog()->rewriteBoxes();
        // All four start ticked. Unticking title removes it, and ticking it again adds it at the
        // end: the list follows the order of ticking, not the order of the boxes.
        boxes[0]->toggle();
        QTRY_COMPARE(dialog()->settings().list("rewrite"), (QVariantList{"keywords", "description", "content"}));
        QVERIFY(!boxes[0]->isChecked());
        boxes[0]->toggle();
        QTRY_COMPARE(dialog()->settings().list("rewrite"),
                     (QVariantList{"keywords", "description", "content", "title"}));
        QVERIFY(boxes[0]->isChecked());
        // Every box is ticked at this point, so toggling each one empties the list and brings up
        // the refusal on submit.
        for (LabeledCheckbox *box : boxes)
            box->toggle();
        QTRY_VERIFY(dialog()->settings().list("rewrite").isEmpty());
        QVERIFY(submit());
        QVERIFY(Ui::waitForOverlay(Kind::Info, QStringLiteral("改写项请至少选择一项")));
        Ui::tapOverlay();
        QVERIFY(Ui::waitForOverlayGone());
        // Index 2 is description. One field is enough for submit to go through.
        boxes[2]->toggle();
        QVERIFY(submit());
        QTRY_VERIFY(out->done);
        QCOMPARE(out->value->list("rewrite"), (QVariantList{"description"}));
    }

    // clear marks the row in which the publish dialog ends without a result, and left is the
    // preference after submit. Settings that are held come back with the same text; in the other
    // rows the preference is gone, including text that did not parse.
    void publishSettingsAndTheirPreference_data()
    {
        QTest::addColumn<QString>("storedSetup");
        QTest::addColumn<bool>("clear");
        QTest::addColumn<QString>("publish");
        QTest::addColumn<QString>("left");
        QTest::newRow("held") << R"({"web_ids":[3],"cron":1})" << false << R"({"web_ids":[3],"cron":1})"
                              << R"({"web_ids":[3],"cron":1})";
        QTest::newRow("dialog closed without a result") << R"({"web_ids":[3]})" << true << "{}" << "<none>";
        QTest::newRow("nothing stored") << "" << false << "{}" << "<none>";
        QTest::newRow("stored text not JSON") << "web_ids=3" << false << "{}" << "<none>";
    }
    void publishSettingsAndTheirPreference()
    {
        QFETCH(QString, storedSetup);
        QFETCH(bool, clear);
        QFETCH(QString, publish);
        QFETCH(QString, left);
        if (!storedSetup.isEmpty())
            appPreferences().setText("article_publish_setup", storedSetup);
        auto out = open("关键词写文章");
        QVERIFY(out);
        QPushButton *button = dialog()->publishButton();
        // The button shows settings as held at opening in two rows: where they are returned later,
        // and where clear drops them only afterwards. Publish is "{}" in the second, so clear has
        // to be part of the condition.
        QCOMPARE(button->property("held").toBool(), publish != "{}" || clear);
        if (clear) {
            // Stands in for the publish dialog closing with no result: that discards the held
            // settings instead of keeping them.
            dialog()->takePublishSettings(std::nullopt);
            QVERIFY(!dialog()->publishButton()->property("held").toBool());
        }
        QVERIFY(submit());
        QTRY_VERIFY(out->done);
        QCOMPARE(out->value->text("publish"), publish);
        QCOMPARE(stored("article_publish_setup"), left);
        // Opened without a script: the script is remembered on submit.
        QCOMPARE(stored("article_start_script2"), QStringLiteral("01\n英语\n\n\n"));
    }

    // The pick counts only once the account is set up. Closing the account dialog puts the
    // selection back to 5 without another lookup; saving selects 6, looks up its languages and
    // remembers it.
    void notReadyAccountOpensTheAccountDialogFirst()
    {
        auto out = open("智能辅写");
        QVERIFY(out);
        dialog()->modelSelect()->choose("6");
        QTRY_VERIFY(accountDialog());
        // The account dialog gets the record as the service sent it.
        QCOMPARE(accountDialog()->title(), QStringLiteral("设置 DeepSeek 接口"));
        QVERIFY(!accountDialog()->formRecord().contains("title"));
        QVERIFY(Ui::click(accountDialog()->closeButton()));
        QTRY_VERIFY(!accountDialog());
        QTRY_COMPARE(dialog()->modelSelect()->value(), QStringLiteral("5"));
        QCOMPARE(dialog()->chosenAccount().integer("id"), 5);
        // Still the one lookup from opening, so the abandoned pick asked for nothing.
        QCOMPARE(m_service->count("lan.search"), 1);

        dialog()->modelSelect()->choose("6");
        QTRY_VERIFY(accountDialog());
        QVERIFY(Ui::typeText(accountDialog()->field("API_KEY"), QStringLiteral("sk-set-up-00000000")));
        const Map saved = account(6, "DeepSeek", 1, "备用");
        // Scripted before the click, since the save request leaves as soon as the form is
        // submitted. The reply carries the account with status 1, which makes it usable.
        m_service->replyOnce("api.account.save",
                             Json::stringify(Map{{"code", 0}, {"msg", ""}, {"account", QVariant::fromValue(saved)}}));
        QVERIFY(Ui::click(accountDialog()->submitButton()));
        // Both accounts belong to DeepSeek, so g_name alone could not show a new lookup; the count
        // of 2 does.
        QVERIFY(m_service->waitForRequest("lan.search", 2));
        QCOMPARE(m_service->last("lan.search").field("g_name"), QStringLiteral("DeepSeek"));
        QVERIFY(Ui::waitForOverlayGone());
        QTRY_COMPARE(dialog()->chosenAccount().integer("id"), 6);
        QCOMPARE(dialog()->modelSelect()->shownText(), QStringLiteral("DeepSeek - 备用"));
        const Map remembered = Json::parseObject(stored("text_select_gpt")).value_or(Map());
        QCOMPARE(remembered.integer("id"), 6);
        QCOMPARE(remembered.text("name"), QStringLiteral("DeepSeek"));
        QVERIFY(!remembered.contains("api"));
        QVERIFY(!remembered.contains("title"));
        QVERIFY(submit());
        QTRY_VERIFY(out->done);
        QCOMPARE(out->value->integer("api_id"), 6);
    }

    // A failed language lookup is an Info message, while failed account and category lookups are
    // Errors. One message text serves all three rows, so kind is what distinguishes them.
    void openingFailureToastStays_data()
    {
        QTest::addColumn<QString>("method");
        QTest::addColumn<int>("kind");
        QTest::newRow("accounts") << "api.account.search" << int(Kind::Error);
        QTest::newRow("languages") << "lan.search" << int(Kind::Info);
        QTest::newRow("categories") << "article.cate.search" << int(Kind::Error);
    }
    void openingFailureToastStays()
    {
        QFETCH(QString, method);
        QFETCH(int, kind);
        // The working reply from init() is dropped first, so that this method answers with nothing
        // but the failure.
        m_service->forget(method);
        m_service->reply(method, failure("读取失败"));
        GptInstructionPreset preset;
        preset.cateKeys = QStringList{"aaaaaa", "cccccc"};
        // Opens without waiting for the overlay to go, because the failure toast is meant to stay
        // until it is tapped.
        auto out = open("写作设置", preset, false);
        // Every step runs, one after another, also after a failed one.
        QVERIFY(m_service->waitForRequest("article.cate.search"));
        QVERIFY(m_service->waitForIdle());
        QVERIFY(Ui::waitForOverlay(Kind(kind), QStringLiteral("读取失败")));
        QTRY_VERIFY(dialog());
        // Gives a late step of the opening time to hide or replace the toast before it is checked
        // again.
        QTest::qWait(100);
        QCOMPARE(Ui::overlay().kind, Kind(kind));
        QCOMPARE(Ui::overlay().text, QStringLiteral("读取失败"));
        const bool categoriesFailed = method == "article.cate.search";
        QCOMPARE(dialog()->categoryChips().size(), categoriesFailed ? 0 : 2);
        Ui::tapOverlay();
        QVERIFY(Ui::waitForOverlayGone());
        QVERIFY(submit());
        // With no accounts loaded no model can be chosen, so submit is refused and there is no
        // result to look at.
        if (method == "api.account.search") {
            QVERIFY(Ui::waitForOverlay(Kind::Info, QStringLiteral("请选择GPT模型")));
            return;
        }
        QTRY_VERIFY(out->done);
        // Keys handed in are kept only when their categories were found.
        QCOMPARE(out->value->list("cate_keys"), categoriesFailed ? QVariantList{} : (QVariantList{"aaaaaa", "cccccc"}));
        QCOMPARE(out->value->list("cate_list").size(), categoriesFailed ? 0 : 2);
    }

    void categoryChips()
    {
        GptInstructionPreset preset;
        // The first key matches nothing in the scripted list, while the second is 体育 below 新闻.
        preset.cateKeys = QStringList{"zzzzzz", "aaaaaabbbbbb"};
        auto out = open("关键词写文章", preset);
        QVERIFY(out);
        QCOMPARE(m_service->last("article.cate.search").fieldLines(),
                 (QStringList{"method=article.cate.search", "keyword="}));
        GptInstructionDialog *d = dialog();
        // A key that matches no category is dropped.
        QCOMPARE(d->settings().list("cate_keys"), (QVariantList{"aaaaaabbbbbb"}));
        QCOMPARE(d->categoryChips().size(), 1);
        QCOMPARE(d->categoryChips()[0]->accessibleName(), QStringLiteral("新闻 > 体育"));

        // takeCategory() is handed the record directly, as if it had just been picked. 体育 is
        // already there, so it is refused with a message and adds no second chip.
        d->takeCategory(Sport);
        QVERIFY(Ui::waitForOverlay(Kind::Error, QStringLiteral("当前分类已存在")));
        QCOMPARE(d->categoryChips().size(), 1);
        Ui::tapOverlay();
        QVERIFY(Ui::waitForOverlayGone());
        // These two share id 6, as category() derives it from the key length, and both must be
        // accepted: a duplicate check by id would lose one. New chips go to the end, so 新闻 lands
        // at index 2.
        d->takeCategory(Tech);
        d->takeCategory(News);
        QTRY_COMPARE(d->categoryChips().size(), 3);
        QCOMPARE(d->categoryChips()[2]->accessibleName(), QStringLiteral("新闻"));
        QCOMPARE(d->chipDeleteButtons()[0]->toolTip(), QStringLiteral("删除"));
        QCOMPARE(d->addCategoryLink()->toolTip(), QStringLiteral("添加文章分类"));
        Ui::saveShot(m_app->window(), QStringLiteral("gpt-instruction-chips"));

        // The chips are 体育, 科技, 新闻 at this point. Deleting the first leaves the other two in
        // order, and both keys and records must follow.
        QVERIFY(Ui::click(d->chipDeleteButtons()[0]));
        QTRY_COMPARE(d->categoryChips().size(), 2);
        QVERIFY(submit());
        QTRY_VERIFY(out->done);
        QCOMPARE(out->value->list("cate_keys"), (QVariantList{"cccccc", "aaaaaa"}));
        const QList<Map> list = mapsOf(out->value->list("cate_list"));
        QCOMPARE(list.size(), 2);
        // Whole records come back, not just keys, and must equal what was handed in.
        QVERIFY(list[0] == Tech);
        QVERIFY(list[1] == News);
    }

    // The text is the path followed by the category's own name, joined with " > ". A record
    // without a path shows the name alone, with no leading separator.
    void categoryChipText_data()
    {
        QTest::addColumn<Map>("category");
        QTest::addColumn<QString>("text");
        QTest::newRow("top level") << News << "新闻";
        QTest::newRow("two ancestors") << category("x", "足球", {"新闻", "体育"}) << "新闻 > 体育 > 足球";
        QTest::newRow("no path") << Map{{"name", "科技"}, {"uni_key", "cccccc"}} << "科技";
    }
    void categoryChipText()
    {
        // The fetched variable hides the helper category() inside this method, so the records are
        // built in the data method.
        QFETCH(Map, category);
        QFETCH(QString, text);
        QCOMPARE(GptInstructionDialog::categoryChipText(category), text);
    }
};

// Creates the application object and runs the private slots as tests. The class has Q_OBJECT but
// lives in a .cpp file, so the generated .moc must be included after it or linking fails.
QTEST_MAIN(TestGptInstructionDialog)
#include "tst_gpt_instruction_dialog.moc"
