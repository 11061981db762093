// The write articles dialog against the scripted service: its rows and their
// keywords, the batch titles, keyword extraction, "开始写作" (what it sends,
// in which order, and what it returns), publishing after writing, "人工撰写"
// and the preferences it reads and writes.

#include "support/ScriptedService.h"
#include "support/UiHelpers.h"

#include "content/categories/CategoryPicker.h"
#include "controls/Dialogs.h"
#include "controls/FormControls.h"
#include "service/AppSettings.h"
#include "service/Json.h"
#include "service/Preferences.h"
#include "service/Session.h"
#include "writing/publish/PublishSetupDialog.h"
#include "writing/write/BatchTitleDialog.h"
#include "writing/write/WriteApi.h"
#include "writing/write/WriteArticlesDialog.h"

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QtTest>

using Kind = OverlayState::Kind;
using Result = std::optional<QList<Map>>;

namespace {

// Name and alias are kept apart because the dialog asks for languages by the name even when an
// alias is set. The sort field is an explicit JSON null, so reading the list has to cope with one.
Map account(qint64 id, const QString &name, qint64 status, const QString &alias = {})
{
    return Map{{"id", id}, {"name", name}, {"type", "text"}, {"alias", alias}, {"status", status},
               {"api", QVariant::fromValue(Map{{"API_KEY", "sk-0000000000000"}})}, {"sort", jsonNull()}};
}

// The dialog's maps hold keywords as a list of variants, so expected keywords are brought into
// that form before they are compared.
QVariantList texts(const QStringList &list)
{
    QVariantList out;
    for (const QString &text : list)
        out.append(text);
    return out;
}

// Rows are compared as whole maps, so one with an extra or a missing field does not match.
Map row(const QString &title, const QStringList &keywords)
{
    return Map{{"title", title}, {"keywords", texts(keywords)}};
}

// The payload's fields are placed beside code and msg at the top level, where the service's
// replies carry their data.
QString ok(const Map &payload = {})
{
    Map reply{{"code", 0}, {"msg", ""}};
    for (const auto &[key, value] : payload)
        reply.insert(key, value);
    return Json::stringify(reply);
}

QString failure(const QString &message)
{
    return Json::stringify(Map{{"code", 1}, {"msg", message}});
}

// "article.write.add" answers with the next id of a list (ids of other
// articles may fall between them).
ScriptedService::Handler queueWithIds(QList<qint64> ids)
{
    // The list sits behind a shared pointer so that copies of the handler take ids from the same
    // queue, and so that a lambda that is not mutable can still change it.
    auto left = std::make_shared<QList<qint64>>(std::move(ids));
    return [left](const RecordedRequest &request) {
        // One id is used up for each request that reaches this handler. A request answered by
        // replyOnce() does not get here and takes none. After the last id the answer is 999.
        const qint64 id = left->isEmpty() ? 999 : left->takeFirst();
        return ScriptedReply::json(Map{{"code", 0},
                                       {"msg", ""},
                                       {"article", QVariant::fromValue(Map{{"id", id},
                                                                           {"title", request.field("title")},
                                                                           {"status", 0}})}});
    };
}

// The path names the parents only; the dialog shows it joined with the name as "新闻 > 体育". The
// uni_key is the value that ends up in cate_keys.
const Map Sport{{"id", 3}, {"name", "体育"}, {"uni_key", "aaaaaabbbbbb"}, {"path", QVariantList{"新闻"}}};

} // namespace

class TestWriteArticlesDialog final : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<ScriptedService> m_service;
    std::unique_ptr<Ui::TestApp> m_app;
    // Every route the app builds, with its argument. init() empties the list after the start page,
    // so what remains was opened by the test.
    QList<std::pair<QString, std::optional<Map>>> m_routes;

    // Searches all open dialogs, not just the top one, because the titles dialog, the category
    // picker or the publish settings may lie above this one. Null means it is not open.
    WriteArticlesDialog *dialog() const
    {
        for (Page *d : m_app->navigator()->dialogs()) {
            if (auto *found = qobject_cast<WriteArticlesDialog *>(d))
                return found;
        }
        return nullptr;
    }
    // Null whenever another dialog is on top, so tests can wait both for its opening and for its
    // closing.
    BatchTitleDialog *batchDialog() const { return qobject_cast<BatchTitleDialog *>(m_app->topDialog()); }

    std::shared_ptr<Ui::Outcome<Result>> open(const Map &arguments = {}, bool waitForOverlay = true)
    {
        // The outcome is filled in when the dialog returns: done turns true, and value holds the
        // queued articles or stays empty if nothing was started. It is shared because it is
        // written after this function has returned.
        auto out = std::make_shared<Ui::Outcome<Result>>();
        Ui::track(showWriteArticlesDialog(m_app->window(), arguments), out);
        if (!QTest::qWaitFor([this] { return dialog() != nullptr; }))
            return nullptr;
        // Waiting for the overlay means the accounts and languages have loaded. A test whose
        // opening is meant to fail passes false, as its toast would not go away.
        if (waitForOverlay && !Ui::waitForOverlayGone())
            return nullptr;
        return out;
    }

    // Types a title and keywords into row i (counting from 0).
    bool fillRow(int i, const QString &title, const QString &keywords)
    {
        // The title field may be a single line or a larger editor, so the one that exists is used.
        // The cast gives both branches of the choice the same pointer type.
        WriteArticlesDialog *d = dialog();
        return Ui::typeText(d->titleField(i)->lineEdit() ? static_cast<QWidget *>(d->titleField(i)->lineEdit())
                                                         : d->titleField(i)->editor(),
                            title)
               && typeInto(d->keywordsField(i), keywords);
    }
    // Replaces what the field holds. For a text area everything is selected first, so the
    // insertion overwrites it, and the final comparison reports a field that did not take the text
    // as given.
    static bool typeInto(AppTextField *field, const QString &text)
    {
        if (QPlainTextEdit *area = field->textEdit()) {
            area->setFocus();
            area->selectAll();
            area->insertPlainText(text);
            return field->text() == text;
        }
        return Ui::typeText(field->lineEdit(), text);
    }

    static QString stored(const QString &key) { return appPreferences().text(key).value_or(QStringLiteral("<none>")); }

    // The publish settings the dialog holds at open (as the publish settings dialog stores them).
    static void holdPublishSettings()
    {
        // Has to run before open(), since the dialog reads its settings while opening. The same
        // text comes back in the publish field of the request in startSendsRowsThenPublish.
        appPreferences().setText("article_start_publish", R"({"web":{"ids":[4,5]},"publish_type":"one2more"})");
    }

private Q_SLOTS:
    void init()
    {
        m_service = std::make_unique<ScriptedService>();
        AppSettings::setServiceBaseUrl(m_service->baseUrl());
        resetSession();
        m_routes.clear();
        m_app = std::make_unique<Ui::TestApp>([this](const QString &route, const std::optional<Map> &argument) {
            m_routes.append({route, argument});
            return Ui::blankPage(route, argument);
        });
        // The dialog needs a page to stand on. The list of routes is cleared right after, so that
        // tests can expect exactly one entry when the editor opens.
        m_app->open(QStringLiteral("/"));
        m_routes.clear();
        m_service->reply("api.account.search",
                         ok(Map{{"account_list", QVariantList{QVariant::fromValue(account(5, "DeepSeek", 1, "主力")),
                                                              QVariant::fromValue(account(7, "Kimi", 1))}}}));
        m_service->reply("lan.search",
                         ok(Map{{"lan_list", QVariantList{QVariant::fromValue(Map{{"id", 1}, {"name", "英语"}}),
                                                          QVariant::fromValue(Map{{"id", 2}, {"name", "中文"}})}}}));
        // The ids skip 11, as if another article had been added in between. Publishing has to
        // leave that one out.
        m_service->replyWith("article.write.add", queueWithIds({10, 12, 13}));
        // The stored choice of an aliased account: its provider name finds its languages.
        appPreferences().setText("text_select_gpt", R"({"id":5,"name":"DeepSeek","alias":"主力","status":1})");
    }

    void cleanup()
    {
        // The app goes before the service, so no dialog is left that could still send a request,
        // and deferred deletions are flushed at the end.
        m_app.reset();
        m_service.reset();
        Ui::flushDeletes();
    }

    // Articles are published by a span of ids, so an id inside the span that was not queued here
    // has to be listed as excluded. Otherwise someone else's article would be published too.
    void publishRange_data()
    {
        QTest::addColumn<QList<qint64>>("ids");
        QTest::addColumn<qint64>("minId");
        QTest::addColumn<qint64>("maxId");
        QTest::addColumn<QList<qint64>>("excluded");
        QTest::newRow("a gap") << QList<qint64>{10, 12, 13} << qint64(10) << qint64(13) << QList<qint64>{11};
        // The order of the ids makes no difference: the span runs from the smallest to the
        // largest, here again 10 to 13 without 11.
        QTest::newRow("out of order") << QList<qint64>{13, 10, 12} << qint64(10) << qint64(13) << QList<qint64>{11};
        QTest::newRow("one id") << QList<qint64>{10} << qint64(10) << qint64(10) << QList<qint64>{};
        // Every missing id is listed by itself: between 3 and 6 these are 4 and 5.
        QTest::newRow("two gaps") << QList<qint64>{3, 6} << qint64(3) << qint64(6) << QList<qint64>{4, 5};
    }
    void publishRange()
    {
        QFETCH(QList<qint64>, ids);
        QFETCH(qint64, minId);
        QFETCH(qint64, maxId);
        QFETCH(QList<qint64>, excluded);
        const PublishRange range = publishRangeOf(ids);
        QCOMPARE(range.minId, minId);
        QCOMPARE(range.maxId, maxId);
        QCOMPARE(range.excludeIds, excluded);
    }

    void keywordSplitting_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QStringList>("keywords");
        // Both kinds of comma separate keywords, but only the ends of the whole text are trimmed.
        // The space after the second comma therefore stays in " 橙子".
        QTest::newRow("full and half-width commas") << "苹果，香蕉, 橙子" << QStringList{"苹果", "香蕉", " 橙子"};
        QTest::newRow("empty") << "" << QStringList{};
        // The text is trimmed before it is split, and nothing left means no keywords at all, not a
        // single empty one.
        QTest::newRow("spaces only") << "   " << QStringList{};
        // Pieces are not filtered: "a,,b," gives four, two of them empty.
        QTest::newRow("empty pieces kept") << "a,,b," << QStringList{"a", "", "b", ""};
        QTest::newRow("trimmed ends") << "  一个词  " << QStringList{"一个词"};
    }
    void keywordSplitting()
    {
        QFETCH(QString, typed);
        QFETCH(QStringList, keywords);
        // The splitting is checked by itself first and then through the field, which shows that
        // typing updates the row with the same rules.
        QCOMPARE(WriteArticlesDialog::splitKeywords(typed), keywords);
        auto out = open();
        QVERIFY(out);
        QVERIFY(typeInto(dialog()->keywordsField(0), typed));
        QCOMPARE(dialog()->rows().first().list("keywords"), texts(keywords));
        // The first row is the form map.
        QCOMPARE(dialog()->formMap().list("keywords"), texts(keywords));
    }

    void openingRowsAndTheirDeleteIcons()
    {
        // Keywords passed by the caller fill the first row and are joined with a half-width comma,
        // which splitting would separate again.
        auto out = open(Map{{"keywords", QVariantList{"关键词", "同义词"}}});
        QVERIFY(out);
        WriteArticlesDialog *d = dialog();
        // The stored account has the alias 主力, but the languages are asked for by its name,
        // DeepSeek.
        QCOMPARE(m_service->last("lan.search").field("g_name"), QStringLiteral("DeepSeek"));
        QCOMPARE(d->modelSelect()->value(), QStringLiteral("5"));
        // Preselected although the test stores no language. A list without 英语 leaves the choice
        // empty, as the last row of startChecks_data shows.
        QCOMPARE(d->languageSelect()->shownText(), QStringLiteral("英语"));
        QCOMPARE(d->rows().size(), 1);
        QCOMPARE(d->keywordsField(0)->text(), QStringLiteral("关键词,同义词"));
        QVERIFY(Ui::findByHint("输入文章1标题", d));
        QVERIFY(Ui::findByHint("请输入文章1需要包含的关键词 多个用,隔开", d));
        // The last remaining row cannot be deleted, so its button is hidden until there are two
        // rows and hidden again when one is left.
        QVERIFY(!d->deleteButton(0)->isVisible());
        QVERIFY(Ui::click(d->addRowLink()));
        QCOMPARE(d->rows().size(), 2);
        QVERIFY(Ui::findByHint("输入文章2标题", d));
        QVERIFY(d->deleteButton(0)->isVisible());
        QVERIFY(d->deleteButton(1)->isVisible());
        Ui::saveShot(m_app->window(), "write-articles-two-rows");
        QVERIFY(Ui::click(d->deleteButton(1)));
        QCOMPARE(d->rows().size(), 1);
        QVERIFY(!d->deleteButton(0)->isVisible());
        QVERIFY(Ui::click(d->closeButton()));
        QTRY_VERIFY(out->done);
        // Closing the dialog ends it with no value, which callers can tell apart from a list of
        // articles.
        QVERIFY(!out->value);
    }

    void openingFailureToastStays()
    {
        // Replaces the account list from init() before the dialog opens, so the very first load
        // fails.
        m_service->reply("api.account.search", failure("账户读取失败"));
        auto out = open({}, false);
        QVERIFY(out);
        QVERIFY(Ui::waitForOverlay(Kind::Error, "账户读取失败"));
        // Leaves time for the rest of the opening to run, which must not hide the error.
        QTest::qWait(50);
        QCOMPARE(Ui::overlay().kind, Kind::Error);
        // The stored choice has id 5, but without a loaded account list it does not count as
        // chosen.
        QCOMPARE(dialog()->chosenAccount().integer("id"), 0);
    }

    // One line of text becomes one row, with ||| or its full-width form between title and
    // keywords. The table covers the lines that do not fit this pattern.
    void batchTitles_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QList<Map>>("rows");
        QTest::newRow("title with keywords") << "标题一｜｜｜苹果，香蕉"
                                             << QList<Map>{row("标题一", {"苹果", "香蕉"})};
        // A line with more than two pieces keeps its title and loses the rest: neither 乙 nor 丙
        // becomes a keyword.
        QTest::newRow("three pieces") << "甲|||乙|||丙" << QList<Map>{row("甲", {})};
        // A single full-width bar does not separate anything, yet it comes out as a half-width one
        // in the title.
        QTest::newRow("a full-width bar in a title") << "左｜右" << QList<Map>{row("左|右", {})};
        QTest::newRow("line breaks only") << "\n\n" << QList<Map>{};
        // Windows line ends and single carriage returns both end a line, and no empty row appears
        // between them.
        QTest::newRow("carriage returns") << "一\r\n二\r三|||词" << QList<Map>{row("一", {}), row("二", {}), row("三", {"词"})};
    }
    void batchTitles()
    {
        QFETCH(QString, typed);
        QFETCH(QList<Map>, rows);
        auto out = open();
        QVERIFY(out);
        // Rows without a title are left out of the titles text and disappear.
        QVERIFY(typeInto(dialog()->keywordsField(0), "无标题的词"));
        QVERIFY(Ui::click(dialog()->batchTitlesLink()));
        QTRY_VERIFY(batchDialog());
        // The row has keywords but no title, so the dialog opens with empty text, and submitting
        // replaces the rows without it.
        QCOMPARE(batchDialog()->titlesField()->text(), QString());
        batchDialog()->titlesField()->textEdit()->setPlainText(typed);
        QVERIFY(Ui::click(batchDialog()->submitButton()));
        QTRY_VERIFY(!batchDialog());
        QTRY_COMPARE(dialog()->rows(), rows);
        // The fields are checked as well as the rows, because both have to follow the replacement.
        for (int i = 0; i < rows.size(); ++i)
            QCOMPARE(dialog()->titleField(i)->text(), rows[i].text("title"));
        // Without any line of content the dialog is left with no rows. Starting then asks for a
        // title or keywords and sends nothing.
        if (rows.isEmpty()) {
            QVERIFY(Ui::click(dialog()->startButton()));
            QVERIFY(Ui::waitForOverlay(Kind::Info, "文章标题、关键词请至少填写1项"));
            QCOMPARE(m_service->count("article.write.add"), 0);
        }
    }

    void batchTitlesGenerated()
    {
        auto out = open();
        QVERIFY(out);
        QVERIFY(fillRow(0, "原标题", "原词"));
        QVERIFY(Ui::click(dialog()->batchTitlesLink()));
        QTRY_VERIFY(batchDialog());
        BatchTitleDialog *b = batchDialog();
        // A row is written out as its title, three full-width bars, its keywords and a line break,
        // the form that submitting reads back.
        QCOMPARE(b->titlesField()->text(), QStringLiteral("原标题｜｜｜原词\n"));
        QVERIFY(Ui::click(b->generateButton()));
        QVERIFY(Ui::waitForOverlay(Kind::Info, "请输入指令"));
        Ui::tapOverlay();
        QVERIFY(Ui::waitForOverlayGone());
        // A successful reply with an empty list counts as an instruction that was not understood.
        // The message says so, and the instruction is not stored.
        m_service->replyOnce("article.title.make", ok(Map{{"title_list", QVariantList{}}}));
        QVERIFY(typeInto(b->instructionField(), "请根据关键词 咖啡 生成2个标题\n英文"));
        QVERIFY(Ui::click(b->generateButton()));
        QVERIFY(Ui::waitForOverlay(Kind::Info, "GPT无法理解指令，请优化指令。"));
        Ui::tapOverlay();
        QVERIFY(Ui::waitForOverlayGone());
        QCOMPARE(stored("article_make_title_ask"), QStringLiteral("<none>"));
        m_service->replyOnce("article.title.make", ok(Map{{"title_list", QVariantList{"咖啡的历史", "咖啡与健康"}}}));
        QVERIFY(Ui::click(b->generateButton()));
        // The generated titles replace the text that was there, one on each line.
        QTRY_COMPARE(b->titlesField()->text(), QStringLiteral("咖啡的历史\n咖啡与健康"));
        QVERIFY(Ui::waitForOverlayGone());
        // The instruction is cut into lines and sent as one ask field for each, here two. The
        // api_id is that of the account chosen in the dialog behind.
        QCOMPARE(m_service->last("article.title.make").fieldLines(),
                 (QStringList{"method=article.title.make", "api_id=5", "ask=请根据关键词 咖啡 生成2个标题", "ask=英文"}));
        // The instruction is kept as it was typed, line break included, and only after it has
        // produced titles.
        QCOMPARE(stored("article_make_title_ask"), QStringLiteral("请根据关键词 咖啡 生成2个标题\n英文"));
        QVERIFY(Ui::click(b->submitButton()));
        QTRY_COMPARE(dialog()->rows(), (QList<Map>{row("咖啡的历史", {}), row("咖啡与健康", {})}));

        // "人工撰写" gives the editor the form map: the first row as it stood
        // before the replacement.
        QVERIFY(Ui::click(dialog()->handWriteButton()));
        QTRY_VERIFY(out->done);
        QVERIFY(!out->value);
        QTRY_COMPARE(m_routes.size(), 1);
        QCOMPARE(m_routes[0].first, QStringLiteral("/article/edit"));
        QCOMPARE(m_routes[0].second->text("title"), QStringLiteral("原标题"));
        QCOMPARE(m_routes[0].second->list("keywords"), texts({"原词"}));
    }

    void handWritingKeepsTheCategories()
    {
        auto out = open();
        QVERIFY(out);
        m_service->reply("article.cate.search", ok(Map{{"cate_list", QVariantList{QVariant::fromValue(Sport)}}}));
        QVERIFY(Ui::click(dialog()->addCategoryLink()));
        QTRY_VERIFY(m_app->topDialog() != dialog() && m_app->topDialog());
        QVERIFY(Ui::waitForOverlayGone());
        auto *picker = qobject_cast<CategoryPickerDialog *>(m_app->topDialog());
        QVERIFY(picker);
        // Categories are picked by their uni_key, the same value that then appears in the form's
        // cate_keys.
        picker->pick("aaaaaabbbbbb");
        QTRY_COMPARE(dialog()->formMap().list("cate_keys"), QVariantList{"aaaaaabbbbbb"});
        QVERIFY(Ui::findByText("新闻 > 体育", dialog()));
        QVERIFY(fillRow(0, "手写标题", "词一,词二"));
        QVERIFY(Ui::click(dialog()->handWriteButton()));
        QTRY_VERIFY(out->done);
        QVERIFY(!out->value);
        QTRY_COMPARE(m_routes.size(), 1);
        const Map form = *m_routes[0].second;
        QCOMPARE(m_routes[0].first, QStringLiteral("/article/edit"));
        // The editor gets these fields and no others, in this order. Both the keys and the full
        // category records go along, whereas article.write.add is sent only the keys.
        QCOMPARE(form.keys(), (QStringList{"title", "keywords", "cate_keys", "cate_list"}));
        QCOMPARE(form.text("title"), QStringLiteral("手写标题"));
        QCOMPARE(form.list("keywords"), texts({"词一", "词二"}));
        QCOMPARE(form.list("cate_keys"), QVariantList{"aaaaaabbbbbb"});
        QCOMPARE(toMap(form.list("cate_list").first()).text("name"), QStringLiteral("体育"));
    }

    void extractOneRow()
    {
        auto out = open();
        QVERIFY(out);
        WriteArticlesDialog *d = dialog();
        QVERIFY(Ui::click(d->extractLink(0)));
        // Messages count rows from 1, so row 0 is called 文章1. The missing title stops the
        // extraction before any dialog appears.
        QVERIFY(Ui::waitForOverlay(Kind::Info, "请输入文章1的标题"));
        Ui::tapOverlay();
        QVERIFY(Ui::waitForOverlayGone());
        QVERIFY(fillRow(0, "咖啡的历史", ""));
        // The failure is used up by the first request, and the lasting reply set next serves the
        // second.
        m_service->replyOnce("article.keywords.take", failure("模型不可用"));
        m_service->reply("article.keywords.take", ok(Map{{"keywords", QVariantList{"咖啡", "历史"}}}));
        // Two rounds through the same dialog: the first is refused with this message, the second
        // succeeds. The empty text means that no message is expected.
        for (const QString expected : {"模型不可用", ""}) {
            QVERIFY(Ui::click(d->extractLink(0)));
            QTRY_VERIFY(currentAlert());
            QCOMPARE(currentAlert()->title(), QStringLiteral("提取关键词"));
            QVERIFY(Ui::findByText("使用GPT提取标题关键词", currentAlert()));
            QVERIFY(answerAlert(currentAlert(), AlertAnswer::Confirm));
            if (!expected.isEmpty()) {
                QVERIFY(Ui::waitForOverlay(Kind::Info, expected));
                Ui::tapOverlay();
            }
            // The overlay may not have appeared yet right after confirming, so the end of the
            // request is awaited before the end of the overlay.
            QVERIFY(m_service->waitForIdle());
            QVERIFY(Ui::waitForOverlayGone());
        }
        QTRY_COMPARE(d->keywordsField(0)->text(), QStringLiteral("咖啡,历史"));
        QCOMPARE(m_service->last("article.keywords.take").fieldLines(),
                 (QStringList{"method=article.keywords.take", "api_id=5", "content=咖啡的历史"}));
        QCOMPARE(d->keywordsField(0)->text(), QStringLiteral("咖啡,历史"));
        QCOMPARE(d->rows().first().list("keywords"), texts({"咖啡", "历史"}));
    }

    void extractEveryRow()
    {
        auto out = open();
        QVERIFY(out);
        WriteArticlesDialog *d = dialog();
        // Together with the opening row this makes four: one with a title only, one that has
        // keywords already, one that is empty and one more with just a title.
        for (int i = 0; i < 3; ++i)
            QVERIFY(Ui::click(d->addRowLink()));
        QVERIFY(fillRow(0, "第一篇", ""));
        QVERIFY(fillRow(1, "第二篇", "已有"));
        QVERIFY(fillRow(2, "", ""));
        QVERIFY(fillRow(3, "第四篇", ""));
        // The first row's request fails and the fourth's succeeds, which shows that a failure does
        // not stop the rows after it.
        m_service->replyWith("article.keywords.take", [](const RecordedRequest &request) {
            if (request.field("content") == QStringLiteral("第一篇"))
                return ScriptedReply::json(failure("失败"));
            return ScriptedReply::json(ok(Map{{"keywords", QVariantList{request.field("content") + "词"}}}));
        });
        // Cancelling extracts nothing.
        QVERIFY(Ui::click(d->extractLink(3)));
        QTRY_VERIFY(currentAlert());
        QVERIFY(answerAlert(currentAlert(), AlertAnswer::Cancel));
        QTRY_VERIFY(!currentAlert());
        QCOMPARE(m_service->count("article.keywords.take"), 0);

        QVERIFY(Ui::click(d->extractLink(3)));
        QTRY_VERIFY(currentAlert());
        // The box in the dialog widens the extraction from the clicked row to all rows. It starts
        // unticked, so one row is the normal case.
        auto *box = Ui::findAll<LabeledCheckbox>(currentAlert()).value(0);
        QVERIFY(box);
        QVERIFY(!box->isChecked());
        box->toggle();
        QVERIFY(answerAlert(currentAlert(), AlertAnswer::Confirm));
        QVERIFY(m_service->waitForRequest("article.keywords.take", 2));
        QVERIFY(m_service->waitForIdle());
        QTRY_COMPARE(d->keywordsField(3)->text(), QStringLiteral("第四篇词"));
        QVERIFY(Ui::waitForOverlayGone());
        QStringList asked;
        for (const RecordedRequest &request : m_service->requests("article.keywords.take"))
            asked.append(request.field("content"));
        // Requests follow the order of the rows, although the fourth was clicked. The row with
        // keywords is left alone, and the one without a title has nothing to send.
        QCOMPARE(asked, (QStringList{"第一篇", "第四篇"}));
        QCOMPARE(d->rows()[0].list("keywords"), QVariantList{});
        QCOMPARE(d->rows()[1].list("keywords"), texts({"已有"}));
        QCOMPARE(d->rows()[3].list("keywords"), texts({"第四篇词"}));
        QCOMPARE(d->keywordsField(3)->text(), QStringLiteral("第四篇词"));
        // Each row's fields still edit their own row.
        QVERIFY(fillRow(2, "第三篇", "三"));
        // After the extraction the fields must still write to their own row; a mix-up would put
        // this text into a neighbour.
        QCOMPARE(d->rows()[2], row("第三篇", {"三"}));
        QCOMPARE(d->rows()[0].text("title"), QStringLiteral("第一篇"));
    }

    void startSendsRowsThenPublish()
    {
        holdPublishSettings();
        auto out = open();
        QVERIFY(out);
        WriteArticlesDialog *d = dialog();
        // The button's "held" property tells whether publish settings are in force, and with it
        // whether starting brings up the reminder.
        QVERIFY(d->publishButton()->property("held").toBool());
        for (int i = 0; i < 3; ++i)
            QVERIFY(Ui::click(d->addRowLink()));
        QVERIFY(fillRow(0, "标题一", "甲，乙"));
        // This row stays wholly empty and is passed over, while the next one has keywords and no
        // title and is still sent. Four rows thus give three requests.
        QVERIFY(fillRow(1, "", ""));
        QVERIFY(fillRow(2, "", "只有词"));
        QVERIFY(fillRow(3, "标题四", ""));
        // The spaces around the role are trimmed before it goes into the script, as the stored
        // text below shows.
        QVERIFY(Ui::typeText(d->roleField()->lineEdit(), " 编辑 "));
        QCOMPARE(d->keywordsField(3)->textEdit()->placeholderText(),
                 QStringLiteral("请输入文章4需要包含的关键词 多个用,隔开"));
        Ui::saveShot(m_app->window(), "write-articles-publishing");

        // Cancelling the reminder sends nothing; the script is stored already.
        QVERIFY(Ui::click(d->startButton()));
        QTRY_VERIFY(currentAlert());
        QCOMPARE(currentAlert()->title(), QStringLiteral("发布提醒"));
        QCOMPARE(currentAlert()->description(), QStringLiteral("已开启写完后自动发布到网站，是否继续？"));
        QVERIFY(answerAlert(currentAlert(), AlertAnswer::Cancel));
        QTRY_VERIFY(!currentAlert());
        QCOMPARE(stored("article_start_script2"), QStringLiteral("01\n英语\n编辑\n\n"));
        QCOMPARE(m_service->count("article.write.add"), 0);

        QVERIFY(Ui::click(d->startButton()));
        QTRY_VERIFY(currentAlert());
        QVERIFY(answerAlert(currentAlert(), AlertAnswer::Confirm));
        QTRY_VERIFY(out->done);
        QStringList sent;
        for (const RecordedRequest &request : m_service->requests()) {
            // Leaves out the account and language requests made while opening, so that the order
            // of writing and publishing can be compared directly.
            if (request.method.startsWith("article."))
                sent.append(request.method);
        }
        // Publishing comes once and after all the articles, because the span of ids is known only
        // when the last one has been queued.
        QCOMPARE(sent, (QStringList{"article.write.add", "article.write.add", "article.write.add", "article.publish.start"}));
        QCOMPARE(m_service->requests("article.write.add").first().fieldLines(),
                 (QStringList{"method=article.write.add", "title=标题一", "keywords=甲", "keywords=乙", "language=英语",
                              "api_id=5", "script=01\n英语\n编辑\n\n"}));
        QCOMPARE(m_service->requests("article.write.add")[1].fields("keywords"), QStringList{"只有词"});
        // The ids 10, 12 and 13 give a span from 10 to 13 with 11 excluded. The stored settings go
        // along as JSON text in a single field.
        QCOMPARE(m_service->last("article.publish.start").fieldLines(),
                 (QStringList{"method=article.publish.start", "min_id=10", "max_id=13", "exclude_ids=11",
                              R"(publish={"web":{"ids":[4,5]},"publish_type":"one2more"})"}));
        QVERIFY(out->value);
        QCOMPARE(out->value->size(), 3);
        QCOMPARE(out->value->at(0).integer("id"), 10);
        // The reply's article has no msg field, so this text was added by the dialog. It lets the
        // caller show the new articles as waiting.
        QCOMPARE(out->value->at(2).text("msg"), QStringLiteral("排队等待GPT辅写文章"));
        QVERIFY(Ui::waitForOverlayGone());
    }

    void categoriesGoWithEveryRow()
    {
        appPreferences().setText("article_start_publish", "not json");
        auto out = open();
        QVERIFY(out);
        WriteArticlesDialog *d = dialog();
        // A stored value that is not a JSON object counts as absent.
        QVERIFY(!d->publishButton()->property("held").toBool());
        m_service->reply("article.cate.search", ok(Map{{"cate_list", QVariantList{QVariant::fromValue(Sport)}}}));
        QVERIFY(Ui::click(d->addCategoryLink()));
        QTRY_VERIFY(m_app->topDialog() != d && m_app->topDialog());
        QVERIFY(Ui::waitForOverlayGone());
        auto *picker = qobject_cast<CategoryPickerDialog *>(m_app->topDialog());
        QVERIFY(picker);
        picker->pick("aaaaaabbbbbb");
        QTRY_COMPARE(d->formMap().list("cate_keys"), QVariantList{"aaaaaabbbbbb"});
        QVERIFY(Ui::click(d->addRowLink()));
        QVERIFY(fillRow(0, "一", ""));
        QVERIFY(fillRow(1, "二", ""));
        QVERIFY(Ui::click(d->startButton()));
        // No reminder has to be answered here: without usable publish settings the writing starts
        // at once.
        QTRY_VERIFY(out->done);
        QCOMPARE(m_service->count("article.write.add"), 2);
        for (const RecordedRequest &request : m_service->requests("article.write.add")) {
            // The categories belong to the whole dialog, so each article gets the same keys. The
            // full records stay out of the request.
            QCOMPARE(request.fields("cate_keys"), QStringList{"aaaaaabbbbbb"});
            QVERIFY(!request.hasField("cate_list"));
        }
        QCOMPARE(m_service->count("article.publish.start"), 0);
        // The unreadable value is removed from the preferences, not just ignored for this run.
        QCOMPARE(stored("article_start_publish"), QStringLiteral("<none>"));
        QCOMPARE(out->value->size(), 2);
    }

    void publishFailureReturnsTheQueuedArticles()
    {
        holdPublishSettings();
        m_service->reply("article.publish.start", failure("站点已删除"));
        // Refuses the first title only. That request takes no id from the queue, so the two rows
        // after it become 10 and 12.
        m_service->replyOnce("article.write.add", failure("标题重复"));
        auto out = open();
        QVERIFY(out);
        WriteArticlesDialog *d = dialog();
        QVERIFY(Ui::click(d->addRowLink()));
        QVERIFY(Ui::click(d->addRowLink()));
        QVERIFY(fillRow(0, "被拒", ""));
        QVERIFY(fillRow(1, "甲", ""));
        QVERIFY(fillRow(2, "乙", ""));
        QVERIFY(Ui::click(d->startButton()));
        QTRY_VERIFY(currentAlert());
        QVERIFY(answerAlert(currentAlert(), AlertAnswer::Confirm));
        QTRY_VERIFY(out->done);
        // The articles are already queued when publishing fails, so the caller still gets them;
        // the refused title is simply missing from the list.
        QVERIFY(out->value);
        QCOMPARE(out->value->size(), 2);
        QCOMPARE(out->value->at(0).integer("id"), 10);
        QCOMPARE(out->value->at(1).integer("id"), 12);
        // The span covers only the articles that were accepted, 10 to 12, so 11 is again the gap.
        QCOMPARE(m_service->last("article.publish.start").fields("exclude_ids"), QStringList{"11"});
        QVERIFY(Ui::waitForOverlay(Kind::Info, "站点已删除"));
        // The message has to outlive the closing of the dialog, as it is the only notice that
        // publishing did not start.
        QTest::qWait(50);
        QCOMPARE(Ui::overlay().kind, Kind::Info);
    }

    // An empty storedChoice or languages cell keeps what init() has set up, so each row changes
    // one condition.
    void startChecks_data()
    {
        QTest::addColumn<QString>("storedChoice");
        QTest::addColumn<QString>("languages");
        QTest::addColumn<QString>("message");
        QTest::newRow("no model") << R"({"id":0,"name":"请选择GPT模型"})" << "" << "请选择GPT模型";
        // A stored choice that cannot be read as JSON counts as no choice and does not stop the
        // dialog from opening.
        QTest::newRow("stored choice not JSON") << "DeepSeek" << "" << "请选择GPT模型";
        // The list has one language, and it is not picked by itself. The user must choose it
        // before starting.
        QTest::newRow("no language") << "" << R"({"code":0,"msg":"","lan_list":[{"id":2,"name":"中文"}]})"
                                     << "请指定文章语种";
    }
    void startChecks()
    {
        QFETCH(QString, storedChoice);
        QFETCH(QString, languages);
        QFETCH(QString, message);
        if (!storedChoice.isEmpty())
            appPreferences().setText("text_select_gpt", storedChoice);
        if (!languages.isEmpty())
            m_service->reply("lan.search", languages);
        auto out = open();
        QVERIFY(out);
        // A title is needed first, or the check for at least one title or keyword could be what
        // stops the start.
        QVERIFY(fillRow(0, "标题", ""));
        QVERIFY(Ui::click(dialog()->startButton()));
        QVERIFY(Ui::waitForOverlay(Kind::Info, message));
        QCOMPARE(m_service->count("article.write.add"), 0);
        // The checks run before the script is stored, so a refused start leaves the preferences
        // untouched and the dialog open.
        QCOMPARE(stored("article_start_script2"), QStringLiteral("<none>"));
        QVERIFY(!out->done);
    }

    void publishSettingsAreStored()
    {
        auto out = open();
        QVERIFY(out);
        Ui::saveShot(m_app->window(), "write-articles-empty");
        QVERIFY(Ui::click(dialog()->publishButton()));
        QTRY_VERIFY(m_app->topDialog() && m_app->topDialog() != dialog());
        QVERIFY(Ui::waitForOverlayGone());
        auto *publish = qobject_cast<PublishSetupDialog *>(m_app->topDialog());
        QVERIFY(publish);
        QVERIFY(Ui::click(publish->closeButton()));
        QTRY_COMPARE(m_app->topDialog(), static_cast<Page *>(dialog()));
        // Closing the settings dialog without choosing anything stores an empty object. The next
        // check shows that this does not count as held settings, so writing would not lead to
        // publishing.
        QTRY_COMPARE(stored("article_start_publish"), QStringLiteral("{}"));
        QVERIFY(!dialog()->publishButton()->property("held").toBool());
    }
};

QTEST_MAIN(TestWriteArticlesDialog)
#include "tst_write_articles_dialog.moc"
