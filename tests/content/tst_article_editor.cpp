// The article editor against the scripted service: the route argument, the
// form's binding, the tools (their checks, requests, overlay texts and
// toasts), the translation's order and stop, save and save as new, delete,
// and the category chips. The dialogs of other screens are replaced by
// answers the test scripts.

#include "support/ScriptedService.h"
#include "support/UiHelpers.h"

#include "content/ArticleApi.h"
#include "content/editor/ArticleEditPage.h"
#include "controls/Dialogs.h"
#include "controls/FormControls.h"
#include "service/AppSettings.h"
#include "service/Json.h"
#include "service/ServiceConfig.h"
#include "service/Session.h"
#include "shell/Navigator.h"
#include "shell/PageFrame.h"
#include "shell/RouteTable.h"

#include <QPointer>
#include <QPushButton>
#include <QToolButton>
#include <QtTest>

using Kind = OverlayState::Kind;

// Lets an optional map be a column type in opensFromItsArgument_data(). The macro has to stand
// outside any namespace and ahead of the first use of the type with QtTest.
Q_DECLARE_METATYPE(std::optional<Map>)

namespace {

// The path holds the ancestors' names without the category's own, which is why the chip of Home
// reads "新闻 > 国内" while a category with an empty path shows its bare name.
Map category(qint64 id, const QString &name, const QString &key, const QStringList &path = {})
{
    QVariantList names;
    for (const QString &n : path)
        names.append(n);
    return Map{{"id", id}, {"name", name}, {"uni_key", key}, {"path", names}};
}

// A parent and its child: the key of Home starts with the key of News. News is also what the
// replaced category picker answers until a test changes it.
const Map News = category(3, "新闻", "aaaaaa");
const Map Home = category(4, "国内", "aaaaaabbbbbb", {"新闻"});

// The lists in the records hold QVariant elements, so expected keyword and key lists are built in
// the same form before they are compared.
QVariantList texts(const QStringList &list)
{
    QVariantList out;
    for (const QString &t : list)
        out.append(t);
    return out;
}

// The article the scripted service holds. "extra" has no field in the editor, so finding it again
// after an edit or a tool shows that the record was changed in place and not rebuilt from the
// fields. The id can be chosen to make a second article, as in stored(12) for a copy.
Map stored(qint64 id = 7)
{
    return Map{{"id", id},
               {"title", "旧标题"},
               {"content", "旧内容"},
               {"description", "旧摘要"},
               {"keywords", texts({"甲", "乙"})},
               {"status", 1},
               {"msg", ""},
               {"album_id", 0},
               {"extra", "保留"}};
}

// Loading and saving are both answered in this shape, with the article under one key, so one
// helper serves "article.get" and "article.save".
QString articleReply(const Map &article)
{
    return Json::stringify(Map{{"code", 0}, {"msg", ""}, {"article", QVariant::fromValue(article)}});
}

// Any method can be made to fail with this reply. The tests then expect the message itself on the
// overlay, while the kind of overlay depends on the tool.
QString failure(const QString &message)
{
    return Json::stringify(Map{{"code", -1}, {"msg", message}});
}

// The key under which a tool's result comes back differs by method, for instance "title", "desc",
// "keywords", "content" or "res", so the caller names it.
QString valueReply(const QString &key, const QVariant &value)
{
    return Json::stringify(Map{{"code", 0}, {"msg", ""}, {key, value}});
}

// The text fields of a request without "method".
QStringList sent(const RecordedRequest &request)
{
    // A list shows up as several lines with the same name, such as "keywords=甲" and "keywords=乙",
    // and the order of the lines is kept. The tests can therefore compare the whole request, order
    // included, and not just look for single fields.
    QStringList lines = request.fieldLines();
    lines.removeAll(QStringLiteral("method=") + request.method);
    return lines;
}

// A coroutine that ends without waiting, so a replaced dialog has its answer ready at once. The
// value is taken by copy and lives in the coroutine, which keeps the answer apart from later
// changes to the member it came from.
template<typename T>
QCoro::Task<T> ready(T value)
{
    co_return value;
}

// The editor's route is built by the app's own route table, so its reading of the argument is
// tested too. Any other route, such as "/base", becomes a blank page.
Page *buildRoute(const QString &route, const std::optional<Map> &argument)
{
    if (route == QLatin1String("/article/edit"))
        return generateRoute(route, argument);
    return Ui::blankPage(route, argument);
}

} // namespace

// Tests open the editor through openEditor(), openStored() or openWritten(), press its buttons and
// links, and compare three things: the requests the service recorded, the record and fields of the
// page, and the value the route returns. The dialogs a tool would open are stood in for by the
// answers held in the members below.
class TestArticleEditor final : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<ScriptedService> m_service;
    std::unique_ptr<Ui::TestApp> m_app;
    // The value the editor's route returns when it is left. openEditor() puts a new outcome here,
    // so a test that opens two editors has to finish with the first result before it opens the
    // second.
    std::shared_ptr<Ui::Outcome<QVariant>> m_result;

    // What the replaced dialogs answer, and which of them opened.
    QVariant m_model;
    QVariant m_translate;
    // The answers have two kinds of "closed without a choice": an empty optional for these four,
    // an invalid QVariant for the model and translation dialogs. The types follow what each
    // replaced dialog returns.
    std::optional<Map> m_image;
    std::optional<Map> m_code;
    std::optional<Map> m_instruction;
    std::optional<Map> m_category;
    // Dialogs are noted in the order they open. The instruction dialog also notes the title it was
    // given, as in "instruction:智能辅写", so the tests can tell which tool asked for it.
    QStringList m_opened;

    // Looked up anew on each call, and null while the page on top is not an editor, for instance
    // the blank base page after the editor was left.
    ArticleEditPage *page() const { return qobject_cast<ArticleEditPage *>(m_app->topPage()); }

    // Opens the editor over a blank page, so that its back button shows.
    ArticleEditPage *openEditor(std::optional<Map> argument = std::nullopt)
    {
        m_result = std::make_shared<Ui::Outcome<QVariant>>();
        // The push finishes when the page is left, so it is tracked and not waited for; waiting
        // here would block until the editor closes.
        Ui::track(m_app->navigator()->push(QStringLiteral("/article/edit"), std::move(argument)), m_result);
        // A timeout is not reported by the wait, whose result is dropped, but by the null pointer
        // returned. Callers therefore check the page before using it.
        ArticleEditPage *p = nullptr;
        (void)QTest::qWaitFor([&] { return (p = page()) != nullptr; });
        return p;
    }

    // The reply is set before the editor opens, because the page asks for its article on opening.
    // The id in the route argument is read from the article itself, so the two agree. Null means
    // that the page did not open, the request was not made, or the loading overlay stayed.
    ArticleEditPage *openStored(const Map &article = stored())
    {
        m_service->replyOnce("article.get", articleReply(article));
        ArticleEditPage *p = openEditor(Map{{"article_id", article.integer("id")}});
        if (!p || !m_service->waitForRequest("article.get") || !Ui::waitForOverlayGone())
            return nullptr;
        return p;
    }

    // A new article with a title and a content typed in.
    ArticleEditPage *openWritten()
    {
        ArticleEditPage *p = openEditor();
        if (p) {
            p->titleField()->setText(QStringLiteral("标题一"));
            p->contentField()->setText(QStringLiteral("正文一"));
        }
        return p;
    }

    // The tool links are found by their object names, which lets the data tables name a tool with
    // a plain string.
    bool tap(ArticleEditPage *p, const QString &objectName)
    {
        return Ui::click(Ui::findByName(objectName, p));
    }

    // Seeing a message once is not enough, as later work could replace it. So the overlay is
    // waited for, then the service has to fall idle and pending events are run, and after that the
    // same kind and text must still be showing.
    bool toastStays(Kind kind, const QString &message)
    {
        if (!Ui::waitForOverlay(kind, message) || !m_service->waitForIdle())
            return false;
        QCoreApplication::processEvents();
        return Ui::overlay().kind == kind && Ui::overlay().text == message;
    }

    // Confirms the open alert and waits for it to close.
    static bool confirm()
    {
        if (!QTest::qWaitFor([] { return currentAlert() != nullptr; }))
            return false;
        return answerAlert(currentAlert(), AlertAnswer::Confirm);
    }

private Q_SLOTS:
    void init()
    {
        // The address is set before the app is built, so the editor's requests go to the service
        // of this test. QtTest calls init() before every test function and data row, which gives
        // each of them an empty request list.
        m_service = std::make_unique<ScriptedService>();
        AppSettings::setServiceBaseUrl(m_service->baseUrl());
        resetSession();
        // The service counts as initialised: every call goes out once.
        setServiceConfig(Map{{"ready", true}});
        // The answers are set again for each test because several tests change them. The model has
        // id 5 and the instruction id 6, so the "api_id" in a request tells which of the two
        // dialogs it came from.
        m_model = QVariant::fromValue(Map{{"api_id", 5}});
        m_translate = QVariant::fromValue(Map{{"api_name", "baidu"}, {"lan_from", "zh"}, {"lan_to", "en"}});
        m_image = Map{{"album_ids", QVariantList{1, 2}}, {"every", 3}, {"replace", true}, {"align", "center"}};
        m_code = Map{{"group_ids", QVariantList{4}}, {"every", 100}, {"max", 2}};
        m_instruction = Map{{"api_id", 6}, {"script", "写得生动"}};
        m_category = News;
        m_opened.clear();
        // Each function notes its opening and reads the member at that moment. A test can
        // therefore change an answer between two clicks, and the next opening gives the new one.
        ArticleEditDialogs dialogs;
        dialogs.gptModel = [this](QWidget *) { m_opened << "model"; return ready(m_model); };
        dialogs.translate = [this](QWidget *) { m_opened << "translate"; return ready(m_translate); };
        dialogs.imageInsert = [this](QWidget *) { m_opened << "image"; return ready(m_image); };
        dialogs.codeInsert = [this](QWidget *) { m_opened << "code"; return ready(m_code); };
        dialogs.instruction = [this](QWidget *, const QString &title) {
            m_opened << "instruction:" + title;
            return ready(m_instruction);
        };
        dialogs.categoryPicker = [this](QWidget *) { m_opened << "category"; return ready(m_category); };
        // The replacement is static and so holds for any editor built from here on. It has to be
        // in place before a test opens one, and cleanup() has to undo it because the functions
        // hold a pointer to this test object.
        ArticleEditPage::setDialogs(std::move(dialogs));
        m_app = std::make_unique<Ui::TestApp>(buildRoute);
        m_app->open(QStringLiteral("/base"));
    }

    // The app is destroyed first, so that no editor is left that could still call the replaced
    // dialogs or the service. The standard dialogs are put back after that, and the deferred
    // deletions are run last.
    void cleanup()
    {
        m_app.reset();
        m_service.reset();
        ArticleEditPage::setDialogs(ArticleEditDialogs::standard());
        Ui::flushDeletes();
    }

    // ------------------------------------------------------------ opening

    void opensFromItsArgument_data()
    {
        QTest::addColumn<std::optional<Map>>("argument");
        QTest::addColumn<bool>("loads");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QStringList>("fields");   // title, content, keywords, description
        QTest::addColumn<QStringList>("chips");

        // What a new form shows: four empty fields. Both rows that name no article expect it, so
        // passing no argument and passing the default map have to come out the same.
        const QStringList empty{"", "", "", ""};
        QTest::newRow("no argument: the default map") << std::optional<Map>() << false << "新增文章" << empty
                                                      << QStringList();
        QTest::newRow("article id 0 names no article")
            << std::optional<Map>(ArticleEditPage::defaultArgument()) << false << "新增文章" << empty << QStringList();
        QTest::newRow("a stored article") << std::optional<Map>(Map{{"article_id", 7}}) << true << "编辑文章"
                                          << QStringList{"旧标题", "旧内容", "甲,乙", "旧摘要"} << QStringList();
        // An argument with content for the form but without an article id starts a new article.
        // The title and the keywords reach the fields, the latter joined as "k1,k2". The
        // categories are expected to give no chips, and "prompt" is not taken into the record.
        QTest::newRow("the writing form")
            << std::optional<Map>(Map{{"title", "写作标题"},
                                      {"keywords", texts({"k1", "k2"})},
                                      {"language", "英语"},
                                      {"album_id", 3},
                                      {"prompt", "不取"},
                                      {"cate_keys", texts({"aaaaaa", "aaaaaabbbbbb"})},
                                      {"cate_list", QVariantList{QVariant::fromValue(News), QVariant::fromValue(Home)}}})
            << false << "新增文章" << QStringList{"写作标题", "", "k1,k2", ""} << QStringList();
    }

    void opensFromItsArgument()
    {
        QFETCH(std::optional<Map>, argument);
        QFETCH(bool, loads);
        QFETCH(QString, title);
        QFETCH(QStringList, fields);
        QFETCH(QStringList, chips);

        // Set for all rows, also those that should not load, so a request made by mistake would be
        // answered and then show up in the count below.
        m_service->reply("article.get", articleReply(stored()));
        ArticleEditPage *p = openEditor(argument);
        QVERIFY(p);
        if (loads) {
            QVERIFY(m_service->waitForRequest("article.get"));
            QCOMPARE(sent(m_service->last("article.get")), QStringList{"article_id=7"});
            QVERIFY(Ui::waitForOverlayGone());
        }
        // Waiting until the service is idle before counting makes sure that a late request is
        // counted too; without it a count of 0 could just mean "not yet".
        QVERIFY(m_service->waitForIdle());
        QCOMPARE(m_service->count("article.get"), loads ? 1 : 0);
        QCOMPARE(p->frame()->title(), title);
        QCOMPARE((QStringList{p->titleField()->text(), p->contentField()->text(), p->keywordsField()->text(),
                              p->descriptionField()->text()}),
                 fields);
        QStringList shown;
        for (QWidget *chip : p->categoryChips())
            shown << chip->accessibleName();
        QCOMPARE(shown, chips);
        if (!loads) {
            // The default -1 tells a record without an id from one whose id is really 0. A new
            // form has the id 0 and the status 1.
            QCOMPARE(p->record().integer("id", -1), 0);
            QCOMPARE(p->record().integer("status"), 1);
        } else {
            // The whole loaded article becomes the record, including "extra", which no field
            // shows.
            QCOMPARE(p->record(), stored());
        }
        // Among the rows, the writing form is the one that brings an album id, so the key is used
        // to pick it out for these further checks.
        if (argument && argument->contains("album_id")) {
            QCOMPARE(p->record().value("language").toString(), QStringLiteral("英语"));
            QCOMPARE(p->record().integer("album_id"), 3);
            QVERIFY(!p->record().contains("prompt"));
            // The writing form's categories stay with the form.
            QVERIFY(!p->record().contains("cate_keys"));
            QVERIFY(!p->record().contains("cate_list"));
        }
    }

    // The argument names article 9, but after the failed load the record has the id 0 and the
    // title is that of a new article. The form does not take over an id whose article it could not
    // read.
    void aFailedLoadKeepsTheNewForm()
    {
        m_service->replyOnce("article.get", failure("文章不存在"));
        ArticleEditPage *p = openEditor(Map{{"article_id", 9}});
        QVERIFY(p);
        QVERIFY(toastStays(Kind::Error, "文章不存在"));
        QCOMPARE(p->frame()->title(), QStringLiteral("新增文章"));
        QCOMPARE(p->record().integer("id", -1), 0);
    }

    // The title is changed but not saved, and the route still returns an empty map. The caller can
    // tell from this that there is no saved record to take over.
    void leavingWithoutSavingReturnsAnEmptyMap()
    {
        ArticleEditPage *p = openStored();
        QVERIFY(p);
        p->titleField()->setText("改过");
        QVERIFY(Ui::click(p->frame()->backButton()));
        QTRY_VERIFY(m_result->done);
        QCOMPARE(toMap(m_result->value), Map());
    }

    // ------------------------------------------------------------ binding

    void readsTheKeywordsText_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("keywords");
        QTest::newRow("empty") << "" << QStringList();
        // The text is trimmed before it is split, so blanks alone give no keyword at all, not one
        // empty keyword.
        QTest::newRow("blank") << "   " << QStringList();
        QTest::newRow("one") << "甲" << QStringList{"甲"};
        QTest::newRow("full-width comma") << "甲，乙,丙" << QStringList{"甲", "乙", "丙"};
        // " 甲, 乙 " is trimmed at its two ends to "甲, 乙" and then split at the comma, which gives
        // "甲" and " 乙": the blank after the comma stays with the second entry.
        QTest::newRow("trimmed whole, not each") << " 甲, 乙 " << QStringList{"甲", " 乙"};
        // "甲,,乙" gives three entries, the middle one empty. translatesInOrder() relies on such an
        // entry keeping its place.
        QTest::newRow("an empty entry stays") << "甲,,乙" << QStringList{"甲", "", "乙"};
    }

    void readsTheKeywordsText()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, keywords);
        QCOMPARE(ArticleEditPage::keywordsFromText(text), texts(keywords));
    }

    // Typing goes through the inner editor of each field, as a user's would, where other tests set
    // the text from code. Each change has to reach the record without a save, the keywords already
    // split into a list, and "extra" has to stay.
    void typingWritesTheRecord()
    {
        ArticleEditPage *p = openStored();
        QVERIFY(p);
        QVERIFY(Ui::typeText(p->titleField()->editor(), "新标题"));
        QVERIFY(Ui::typeText(p->contentField()->editor(), "新内容"));
        QVERIFY(Ui::typeText(p->keywordsField()->editor(), "a，b"));
        QVERIFY(Ui::typeText(p->descriptionField()->editor(), "新摘要"));
        QCOMPARE(p->record().text("title"), QStringLiteral("新标题"));
        QCOMPARE(p->record().text("content"), QStringLiteral("新内容"));
        QCOMPARE(p->record().list("keywords"), texts({"a", "b"}));
        QCOMPARE(p->record().text("description"), QStringLiteral("新摘要"));
        QCOMPARE(p->record().text("extra"), QStringLiteral("保留"));
    }

    // ------------------------------------------------------------ save

    void savesANewArticle()
    {
        ArticleEditPage *p = openWritten();
        QVERIFY(p);
        p->keywordsField()->setText("");
        // The expected reply is the record as typed, with a new id and a title that was not typed.
        // If the page kept its own values after saving, the checks on the title and the record
        // below would show it.
        Map saved = p->record();
        saved.insert("id", 11);
        saved.insert("title", "服务端标题");
        m_service->replyOnce("article.save", articleReply(saved));

        QVERIFY(Ui::click(p->saveButton()));
        QTRY_VERIFY(currentAlert());
        QVERIFY(Ui::findByText("另存为新文章", currentAlert()));
        QVERIFY(confirm());
        QVERIFY(m_service->waitForRequest("article.save"));
        // Every key of the record in its order; the empty keyword list sends no field.
        QCOMPARE(sent(m_service->last("article.save")),
                 (QStringList{"id=0", "status=1", "title=标题一", "content=正文一", "description=", "album_id=0"}));
        // The request names its method, but that name must not be left behind in the record, or it
        // would be part of the next save and of the returned map.
        QVERIFY(!p->record().contains("method"));
        QVERIFY(Ui::waitForOverlay(Kind::Success, "文章保存成功"));
        QTRY_VERIFY(!currentAlert());
        QCOMPARE(p->record(), saved);
        QCOMPARE(p->frame()->title(), QStringLiteral("编辑文章"));
        QCOMPARE(p->titleField()->text(), QStringLiteral("服务端标题"));
        // Saving closes the confirmation, not the editor; the new article is now edited as an
        // existing one.
        QVERIFY(p->isShown());

        // Edits after the save stay out of the result: it is the saved record.
        QVERIFY(Ui::waitForOverlayGone());
        // This edit goes into the field after the save. The map returned on leaving still equals
        // the reply to the save, so it holds what the service confirmed and not what was typed
        // later.
        p->titleField()->setText("未保存的改动");
        QVERIFY(Ui::click(p->frame()->backButton()));
        QTRY_VERIFY(m_result->done);
        QCOMPARE(toMap(m_result->value), saved);
    }

    // One of the two required texts is empty in each row, and the other is filled, so the message
    // shows which check stopped the save.
    void aFailedCheckKeepsTheConfirmationOpen_data()
    {
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("content");
        QTest::addColumn<QString>("message");
        QTest::newRow("no title") << "" << "正文" << "输入文章标题";
        QTest::newRow("no content") << "标题" << "" << "输入文章内容";
    }

    void aFailedCheckKeepsTheConfirmationOpen()
    {
        QFETCH(QString, title);
        QFETCH(QString, content);
        QFETCH(QString, message);
        ArticleEditPage *p = openEditor();
        QVERIFY(p);
        p->titleField()->setText(title);
        p->contentField()->setText(content);
        QVERIFY(Ui::click(p->saveButton()));
        QVERIFY(confirm());
        QVERIFY(Ui::waitForOverlay(Kind::Info, message));
        // The check runs after the confirmation, and a failed one leaves the alert open. No
        // request may have gone out, which is counted once the service is idle.
        QVERIFY(currentAlert());
        QVERIFY(m_service->waitForIdle());
        QCOMPARE(m_service->count("article.save"), 0);
    }

    // Saving as new sends the id 0 together with the old id as "parent_id". The test fails the
    // first attempt and repeats it, to show that this change goes into the request alone until a
    // reply confirms it.
    void savesAsNewOnlyFromASuccessfulReply()
    {
        ArticleEditPage *p = openStored();
        QVERIFY(p);
        QVERIFY(Ui::click(p->saveButton()));
        QTRY_VERIFY(currentAlert());
        auto *box = qobject_cast<LabeledCheckbox *>(Ui::findByName("articleEditSaveAsNew", currentAlert()));
        QVERIFY(box);
        box->toggle();

        m_service->replyOnce("article.save", failure("保存失败"));
        QVERIFY(confirm());
        // The alert stays open after the failed save with its box still ticked, which is what lets
        // the second attempt below be another save as new.
        QVERIFY(toastStays(Kind::Error, "保存失败"));
        QVERIFY(currentAlert());
        QCOMPARE(m_service->last("article.save").field("id"), QStringLiteral("0"));
        QCOMPARE(m_service->last("article.save").field("parent_id"), QStringLiteral("7"));
        // The form still names the stored article.
        QCOMPARE(p->record().integer("id"), 7);
        QVERIFY(!p->record().contains("parent_id"));

        // The reply for the copy has the id 12 and names article 7 as its parent. After the
        // successful save the whole record is replaced by it.
        Map copy = stored(12);
        copy.insert("parent_id", 7);
        m_service->replyOnce("article.save", articleReply(copy));
        Ui::tapOverlay();
        QVERIFY(Ui::waitForOverlayGone());
        QVERIFY(answerAlert(currentAlert(), AlertAnswer::Confirm));
        // The count covers the whole test, so 2 stands for the second save request overall; the
        // checks after it would otherwise read the failed one.
        QVERIFY(m_service->waitForRequest("article.save", 2));
        QCOMPARE(m_service->last("article.save").field("id"), QStringLiteral("0"));
        QCOMPARE(m_service->last("article.save").field("parent_id"), QStringLiteral("7"));
        QVERIFY(Ui::waitForOverlay(Kind::Success, "文章保存成功"));
        QTRY_VERIFY(!currentAlert());
        QCOMPARE(p->record(), copy);

        // A plain save afterwards updates the copy.
        m_service->replyOnce("article.save", articleReply(copy));
        QVERIFY(Ui::waitForOverlayGone());
        QVERIFY(Ui::click(p->saveButton()));
        QVERIFY(confirm());
        QVERIFY(m_service->waitForRequest("article.save", 3));
        QCOMPARE(m_service->last("article.save").field("id"), QStringLiteral("12"));
        // The box was not ticked in this new confirmation, so the copy's own id 12 is sent. The
        // parent is still sent because it is now part of the record that came back.
        QCOMPARE(m_service->last("article.save").field("parent_id"), QStringLiteral("7"));
    }

    // ------------------------------------------------------------ delete

    void deletes_data()
    {
        // Deleting is possible for an article that has not been saved as well; that row expects
        // the id 0 to be sent and the same result on leaving.
        QTest::addColumn<bool>("storedArticle");
        QTest::newRow("a new article sends id 0") << false;
        QTest::newRow("a stored article") << true;
    }

    void deletes()
    {
        QFETCH(bool, storedArticle);
        ArticleEditPage *p = storedArticle ? openStored() : openEditor();
        QVERIFY(p);

        m_service->replyOnce("article.delete", failure("删除失败"));
        QVERIFY(Ui::click(p->deleteButton()));
        QTRY_VERIFY(currentAlert());
        QVERIFY(Ui::findByText("是否确定删除当前文章？", currentAlert()));
        QVERIFY(confirm());
        QVERIFY(toastStays(Kind::Error, "删除失败"));
        QVERIFY(currentAlert());
        QVERIFY(p->isShown());
        // Deleting one article uses the form of a request for several: the id goes into
        // "check_ids", "check_all" is false and the search values are empty or 0. For the stored
        // article the line is "check_ids=7", for a new one "check_ids=0".
        QCOMPARE(sent(m_service->last("article.delete")),
                 (QStringList{"status=0", "check_all=false", QStringLiteral("check_ids=%1").arg(storedArticle ? 7 : 0),
                              "cate_id=0", "keyword_id=0", "keywords="}));

        Ui::tapOverlay();
        QVERIFY(Ui::waitForOverlayGone());
        // The failure was set for one request, so this second confirmation from the same alert
        // gets the service's ordinary answer, which the test expects to count as success.
        QVERIFY(answerAlert(currentAlert(), AlertAnswer::Confirm));
        QTRY_VERIFY(m_result->done);
        // After a delete the editor closes by itself and returns this mark instead of a record, so
        // the caller can tell a deletion from a plain return with an empty map.
        QCOMPARE(toMap(m_result->value), (Map{{"is_delete", true}}));
        QVERIFY(!currentAlert());
    }

    // ------------------------------------------------------------ tools

    void toolsSendAndWriteBack_data()
    {
        QTest::addColumn<QString>("link");
        QTest::addColumn<QString>("dialog");     // what opened first ("" for the local confirmation)
        QTest::addColumn<QString>("method");
        QTest::addColumn<QString>("overlay");
        QTest::addColumn<QStringList>("fields");
        QTest::addColumn<QString>("reply");
        QTest::addColumn<QString>("field");      // the field that shows the result
        QTest::addColumn<QString>("shown");

        // The two rows for the title and the summary send the same fields, the model's id and the
        // content; they differ in the method, in the key of the reply and in the field written.
        QTest::newRow("生成标题") << "articleEditMakeTitle" << "model" << "article.title.take" << "生成标题"
                              << QStringList{"api_id=5", "content=旧内容"} << valueReply("title", "模型标题")
                              << "title" << "模型标题";
        QTest::newRow("提取摘要") << "articleEditMakeDescription" << "model" << "article.desc.take" << "提取摘要"
                              << QStringList{"api_id=5", "content=旧内容"} << valueReply("desc", "模型摘要")
                              << "description" << "模型摘要";
        QTest::newRow("智能提取") << "articleEditMakeKeywords" << "model" << "article.keywords.take" << "提取关键词"
                              << QStringList{"api_id=5", "content=旧内容"}
                              << valueReply("keywords", texts({"x", "y"})) << "keywords" << "x,y";
        // The local extraction needs no model: it opens a plain confirmation and sends the content
        // without an "api_id". Its method name differs from that of the model's extraction by one
        // letter, though both show the same overlay text.
        QTest::newRow("本地提取") << "articleEditLocalKeywords" << "" << "article.keyword.take" << "提取关键词"
                              << QStringList{"content=旧内容"} << valueReply("keywords", texts({"本地"}))
                              << "keywords" << "本地";
        // The writing tool sends the title, one line per keyword and the script, but not the old
        // content, which its result replaces.
        QTest::newRow("智能辅写") << "articleEditAssist" << "instruction:智能辅写" << "article.write" << "智能辅写"
                              << QStringList{"api_id=6", "title=旧标题", "keywords=甲", "keywords=乙", "script=写得生动"}
                              << valueReply("content", "改写后") << "content" << "改写后";
        // The request mixes the article's values with the dialog's answer: the content, the chosen
        // albums, the article's keywords, and then the remaining options. The result is the whole
        // content with the pictures in it, so it replaces the field.
        QTest::newRow("图库配图") << "articleEditImages" << "image" << "article.img.insert" << "图库配图"
                              << QStringList{"content=旧内容", "album_ids=1", "album_ids=2", "keywords=甲", "keywords=乙",
                                             "every=3", "replace=true", "align=center"}
                              << valueReply("res", "<img>旧内容") << "content" << "<img>旧内容";
        // The dialog's "group_ids" are sent under the name "gid_list"; the other two options keep
        // their names. Keywords are not sent here, unlike in the row above.
        QTest::newRow("插入代码") << "articleEditInsertCode" << "code" << "article.code.insert" << "插入代码"
                              << QStringList{"content=旧内容", "gid_list=4", "every=100", "max=2"}
                              << valueReply("res", "旧内容<code>") << "content" << "旧内容<code>";
    }

    void toolsSendAndWriteBack()
    {
        QFETCH(QString, link);
        QFETCH(QString, dialog);
        QFETCH(QString, method);
        QFETCH(QString, overlay);
        QFETCH(QStringList, fields);
        QFETCH(QString, reply);
        QFETCH(QString, field);
        QFETCH(QString, shown);

        ArticleEditPage *p = openStored();
        QVERIFY(p);
        // The reply is held back so that the loading overlay stays up long enough to be checked.
        // This has to be set before the tap, or the answer could arrive first.
        m_service->hold(method);
        m_service->replyOnce(method, reply);
        QVERIFY(tap(p, link));
        // The local extraction opens an alert of the page and not a replaced dialog, so it has to
        // be confirmed here, and the list of opened dialogs stays empty.
        if (dialog.isEmpty()) {
            QTRY_VERIFY(currentAlert());
            QVERIFY(Ui::findByText("从本地词库提取文章关键词。", currentAlert()));
            QVERIFY(confirm());
        }
        QVERIFY(m_service->waitForRequest(method));
        QCOMPARE(m_opened, dialog.isEmpty() ? QStringList() : QStringList{dialog});
        QCOMPARE(Ui::overlay().kind, Kind::Loading);
        QCOMPARE(Ui::overlay().text, overlay);
        QCOMPARE(sent(m_service->last(method)), fields);
        m_service->release(method);
        QVERIFY(Ui::waitForOverlayGone());
        // Picks the field from its name in the table, with the content field standing for any name
        // not listed before it.
        AppTextField *target = field == "title"         ? p->titleField()
                               : field == "description" ? p->descriptionField()
                               : field == "keywords"    ? p->keywordsField()
                                                        : p->contentField();
        QCOMPARE(target->text(), shown);
        QCOMPARE(p->record().text("extra"), QStringLiteral("保留"));
    }

    void aFailedToolChangesNothing_data()
    {
        QTest::addColumn<QString>("link");
        QTest::addColumn<QString>("method");
        // The kind of overlay is not the same for all tools: the title and the local extraction
        // report a failure as an error, while writing, pictures and code report it as information.
        // It goes through the table as an int and is turned back into a Kind for the check.
        QTest::addColumn<int>("toast");
        QTest::newRow("生成标题") << "articleEditMakeTitle" << "article.title.take" << int(Kind::Error);
        QTest::newRow("本地提取") << "articleEditLocalKeywords" << "article.keyword.take" << int(Kind::Error);
        QTest::newRow("智能辅写") << "articleEditAssist" << "article.write" << int(Kind::Info);
        QTest::newRow("图库配图") << "articleEditImages" << "article.img.insert" << int(Kind::Info);
        QTest::newRow("插入代码") << "articleEditInsertCode" << "article.code.insert" << int(Kind::Info);
    }

    void aFailedToolChangesNothing()
    {
        QFETCH(QString, link);
        QFETCH(QString, method);
        QFETCH(int, toast);
        ArticleEditPage *p = openStored();
        QVERIFY(p);
        m_service->replyOnce(method, failure("模型出错"));
        QVERIFY(tap(p, link));
        if (link == "articleEditLocalKeywords")
            QVERIFY(confirm());
        QVERIFY(toastStays(Kind(toast), "模型出错"));
        // The whole record is compared, so a failed tool may not leave a loading mark, a half
        // result or an emptied field in it.
        QCOMPARE(p->record(), stored());
    }

    void toolsStopOnTheirChecksAndDialogs_data()
    {
        QTest::addColumn<QString>("link");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("content");
        QTest::addColumn<QString>("nullDialog");  // that dialog answers nothing ("" : all answer)
        QTest::addColumn<QStringList>("opened");
        QTest::addColumn<QString>("method");      // "" : nothing is sent
        QTest::addColumn<QString>("info");        // the information toast shown first ("" : none)

        // Making a title has no check of its own on the content: the dialog opens and the request
        // goes out with an empty text.
        QTest::newRow("生成标题 on an empty content asks and sends")
            << "articleEditMakeTitle" << "" << "" << "" << QStringList{"model"} << "article.title.take" << "";
        QTest::newRow("the model dialog closed") << "articleEditMakeTitle" << "t" << "c" << "model"
                                                 << QStringList{"model"} << "" << "";
        // An answer with the id 0 names no model and is treated like a closed dialog, so nothing
        // is sent.
        QTest::newRow("a model of id 0") << "articleEditMakeDescription" << "t" << "c" << "model0"
                                         << QStringList{"model"} << "" << "";
        QTest::newRow("智能辅写 without a title") << "articleEditAssist" << "" << "c" << "" << QStringList() << ""
                                              << "输入文章标题";
        // Here the note about the empty content does not stop the tool, unlike the one about the
        // title in the row before: the dialog still opens and the request goes out.
        QTest::newRow("智能辅写 without content goes on")
            << "articleEditAssist" << "t" << "" << "" << QStringList{"instruction:智能辅写"} << "article.write"
            << "输入文章内容";
        QTest::newRow("智能辅写 closed") << "articleEditAssist" << "t" << "c" << "instruction"
                                     << QStringList{"instruction:智能辅写"} << "" << "";
        QTest::newRow("翻译 without content") << "articleEditTranslate" << "t" << "" << "" << QStringList() << ""
                                            << "输入文章内容";
        QTest::newRow("翻译 closed") << "articleEditTranslate" << "t" << "c" << "translate"
                                   << QStringList{"translate"} << "" << "";
        QTest::newRow("图库配图 without a title") << "articleEditImages" << "" << "c" << "" << QStringList() << ""
                                              << "输入文章标题";
        QTest::newRow("图库配图 closed") << "articleEditImages" << "t" << "c" << "image" << QStringList{"image"}
                                     << "" << "";
        QTest::newRow("插入代码 without content") << "articleEditInsertCode" << "t" << "" << "" << QStringList()
                                              << "" << "输入文章内容";
        QTest::newRow("插入代码 closed") << "articleEditInsertCode" << "t" << "c" << "code" << QStringList{"code"}
                                     << "" << "";
    }

    void toolsStopOnTheirChecksAndDialogs()
    {
        QFETCH(QString, link);
        QFETCH(QString, title);
        QFETCH(QString, content);
        QFETCH(QString, nullDialog);
        QFETCH(QStringList, opened);
        QFETCH(QString, method);
        QFETCH(QString, info);

        // The name in the table clears the answer of one dialog. "model0" is a special case that
        // answers with the id 0 instead of nothing. The change has to come before the tap, because
        // the answer is read when the dialog opens.
        if (nullDialog == "model")
            m_model = QVariant();
        if (nullDialog == "model0")
            m_model = QVariant::fromValue(Map{{"api_id", 0}});
        if (nullDialog == "translate")
            m_translate = QVariant();
        if (nullDialog == "instruction")
            m_instruction.reset();
        if (nullDialog == "image")
            m_image.reset();
        if (nullDialog == "code")
            m_code.reset();
        ArticleEditPage *p = openEditor();
        QVERIFY(p);
        p->titleField()->setText(title);
        p->contentField()->setText(content);
        if (!method.isEmpty())
            m_service->hold(method);
        QVERIFY(tap(p, link));
        // The toast is checked just in the rows where the tool stops. When it goes on, its loading
        // overlay can take the place of the note, so a check that the toast stays would not fit
        // there.
        if (!info.isEmpty() && method.isEmpty())
            QVERIFY(toastStays(Kind::Info, info));
        if (!method.isEmpty()) {
            QVERIFY(m_service->waitForRequest(method));
            // The writing tool does not send the content, so it is left out of this check. For the
            // others the default "-" keeps an absent field apart from one that was sent empty.
            if (method != "article.write")
                QCOMPARE(m_service->last(method).field("content", "-"), content);
            m_service->release(method);
        }
        QVERIFY(m_service->waitForIdle());
        QCOMPARE(m_opened, opened);
        const QStringList tools{"article.title.take", "article.desc.take", "article.write", "ai.trans",
                                "article.img.insert", "article.code.insert"};
        // One expected method is allowed a single request, and the others none. With an empty
        // method no name matches, so all the counts have to be 0.
        for (const QString &m : tools)
            QCOMPARE(m_service->count(m), m == method ? 1 : 0);
    }

    // ------------------------------------------------------------ translation

    void translatesInOrder()
    {
        // The summary is empty and the middle keyword is too, so that the places where no request
        // should be made lie between others that do send one.
        Map article = stored();
        article.insert("description", "");
        article.insert("keywords", texts({"甲", "", "乙"}));
        ArticleEditPage *p = openStored(article);
        QVERIFY(p);
        // Each answer is the query with "T:" in front, so a result can be traced to the text it
        // came from, and a result written to the wrong place would show.
        m_service->replyWith("ai.trans", [](const RecordedRequest &r) {
            return ScriptedReply::json(valueReply("res", "T:" + r.field("query")));
        });
        QVERIFY(tap(p, "articleEditTranslate"));
        // Four requests are expected: the title, the content and the two keywords that have text.
        QVERIFY(m_service->waitForRequest("ai.trans", 4));
        QVERIFY(Ui::waitForOverlayGone());
        QStringList queries;
        for (const RecordedRequest &r : m_service->requests("ai.trans"))
            queries << r.field("query");
        // No request for the empty summary, the absent author or the empty keyword.
        QCOMPARE(queries, (QStringList{"旧标题", "旧内容", "甲", "乙"}));
        const RecordedRequest first = m_service->requests("ai.trans").first();
        // The names from the dialog are changed on the way: "api_name" is sent as "trans_name",
        // "lan_from" as "from" and "lan_to" as "to".
        QCOMPARE(sent(first), (QStringList{"trans_name=baidu", "query=旧标题", "from=zh", "to=en"}));
        QCOMPARE(p->record().text("title"), QStringLiteral("T:旧标题"));
        QCOMPARE(p->record().text("content"), QStringLiteral("T:旧内容"));
        QCOMPARE(p->record().text("description"), QString());
        // The loaded article has no author, yet the record has the key after the translation: the
        // empty text is passed through and written back without a request.
        QVERIFY(p->record().contains("author"));
        // The empty keyword keeps its place between the two translated ones, so the field shows
        // "T:甲,,T:乙" with two commas in a row.
        QCOMPARE(p->record().list("keywords"), texts({"T:甲", "", "T:乙"}));
        QCOMPARE(p->keywordsField()->text(), QStringLiteral("T:甲,,T:乙"));
    }

    void translationStops_data()
    {
        QTest::addColumn<QString>("failOn");
        QTest::addColumn<QStringList>("queries");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("content");
        QTest::addColumn<QString>("keywords");
        // The title was translated before the failure and stays so; the content keeps its old
        // text, and no request is made for the summary or the keywords that would follow.
        QTest::newRow("at the content") << "旧内容" << QStringList{"旧标题", "旧内容"} << "T:旧标题" << "旧内容"
                                        << "甲,乙";
        // The first keyword was translated, but the list is written back as a whole after its last
        // entry. When "乙" fails, the result for "甲" is dropped and the field still shows "甲,乙",
        // while the title and content stay translated.
        QTest::newRow("at a keyword: the keywords stay")
            << "乙" << QStringList{"旧标题", "旧内容", "旧摘要", "甲", "乙"} << "T:旧标题" << "T:旧内容" << "甲,乙";
    }

    void translationStops()
    {
        QFETCH(QString, failOn);
        QFETCH(QStringList, queries);
        QFETCH(QString, title);
        QFETCH(QString, content);
        QFETCH(QString, keywords);
        ArticleEditPage *p = openStored();
        QVERIFY(p);
        // The text to fail on is copied into the function, which the service calls later for each
        // query. Other queries succeed, so the failure falls on exactly one step of the sequence.
        m_service->replyWith("ai.trans", [failOn](const RecordedRequest &r) {
            if (r.field("query") == failOn)
                return ScriptedReply::json(failure("翻译额度不足"));
            return ScriptedReply::json(valueReply("res", "T:" + r.field("query")));
        });
        QVERIFY(tap(p, "articleEditTranslate"));
        QVERIFY(toastStays(Kind::Info, "翻译额度不足"));
        QStringList sentQueries;
        for (const RecordedRequest &r : m_service->requests("ai.trans"))
            sentQueries << r.field("query");
        QCOMPARE(sentQueries, queries);
        QCOMPARE(p->titleField()->text(), title);
        QCOMPARE(p->contentField()->text(), content);
        QCOMPARE(p->keywordsField()->text(), keywords);
    }

    // An empty text is answered on the spot with a successful, empty result. The caller can treat
    // it like any other translation, and the service is not asked.
    void anEmptyQueryIsNotSent()
    {
        auto out = std::make_shared<Ui::Outcome<Map>>();
        Ui::track(translateText("baidu", "", "zh", "en"), out);
        QTRY_VERIFY(out->done);
        QCOMPARE(out->value, (Map{{"code", 0}, {"res", ""}}));
        QCOMPARE(m_service->count("ai.trans"), 0);
    }

    // ------------------------------------------------------------ categories

    void picksAndRemovesCategories()
    {
        ArticleEditPage *p = openWritten();
        QVERIFY(p);
        // A new record has no category keys until the first pick, so a later check that finds them
        // is seeing what the pick wrote.
        QVERIFY(!p->record().contains("cate_keys"));
        QVERIFY(Ui::click(p->selectCategoryLink()));
        QTRY_COMPARE(p->categoryChips().size(), 1);
        // Changes what the next opening of the replaced picker answers; the chip added before is
        // not affected.
        m_category = Home;
        QVERIFY(Ui::click(p->selectCategoryLink()));
        QTRY_COMPARE(p->categoryChips().size(), 2);
        QCOMPARE(p->categoryChips().at(1)->accessibleName(), QStringLiteral("新闻 > 国内"));
        QCOMPARE(p->record().list("cate_keys"), texts({"aaaaaa", "aaaaaabbbbbb"}));

        m_category = News;
        QVERIFY(Ui::click(p->selectCategoryLink()));
        QVERIFY(Ui::waitForOverlay(Kind::Error, "当前分类已存在"));
        // The refused duplicate was picked second to last in the order News, Home, News; it must
        // neither add a chip nor move the existing one.
        QCOMPARE(p->categoryChips().size(), 2);
        Ui::tapOverlay();
        QVERIFY(Ui::waitForOverlayGone());

        m_category.reset();
        QVERIFY(Ui::click(p->selectCategoryLink()));
        // A closed picker changes nothing that could be waited for, so the test waits for the
        // fourth noted opening instead and then checks that the chips are still two.
        QTRY_COMPARE(m_opened.size(), 4);
        QCOMPARE(p->categoryChips().size(), 2);

        QVERIFY(Ui::click(p->chipDeleteButtons().at(0)));
        QTRY_COMPARE(p->categoryChips().size(), 1);
        QCOMPARE(p->record().list("cate_keys"), texts({"aaaaaabbbbbb"}));
        // Removing the first chip has to take out its key and its record together, so that the two
        // lists still match entry by entry.
        QCOMPARE(mapsOf(p->record().list("cate_list")), QList<Map>{Home});

        // The service answers with the record as it stands, so the save succeeds without changing
        // the form.
        m_service->replyOnce("article.save", articleReply(p->record()));
        QVERIFY(Ui::click(p->saveButton()));
        QVERIFY(confirm());
        QVERIFY(m_service->waitForRequest("article.save"));
        QVERIFY(sent(m_service->last("article.save")).contains("cate_keys=aaaaaabbbbbb"));
        // A list of records is sent as one field per value, with the index and the key in
        // brackets. Home is the entry left, so its key goes out under index 0.
        QVERIFY(sent(m_service->last("article.save")).contains("cate_list[0][uni_key]=aaaaaabbbbbb"));
    }

    // Takes pictures of the editor with a loaded article and with a new one; beyond that it just
    // checks that the pages open and close.
    void shot()
    {
        ArticleEditPage *p = openStored();
        QVERIFY(p);
        Ui::saveShot(m_app->window(), "article_editor_loaded");
        p->close();
        // The first result has to be waited for before openEditor() puts a new outcome in its
        // place, otherwise this wait would look at the second editor.
        QTRY_VERIFY(m_result->done);
        ArticleEditPage *n = openEditor(
            Map{{"title", "写作标题"},
                {"cate_keys", texts({"aaaaaa", "aaaaaabbbbbb"})},
                {"cate_list", QVariantList{QVariant::fromValue(News), QVariant::fromValue(Home)}}});
        QVERIFY(n);
        Ui::saveShot(m_app->window(), "article_editor_new");
    }
};

QTEST_MAIN(TestArticleEditor)
#include "tst_article_editor.moc"
