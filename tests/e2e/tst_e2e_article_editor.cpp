// The article editor against the real moorcell: an article written by hand
// with a generated title and two categories, saved, saved again as a new
// article, and deleted. The other screens' dialogs answer as the operator
// would have chosen (the model account and the categories moorcell holds).

#include "support/MoorcellCalls.h"
#include "support/MoorcellRunner.h"
#include "support/MoorcellSession.h"
#include "support/UiHelpers.h"

#include "content/editor/ArticleEditPage.h"
#include "controls/Dialogs.h"
#include "controls/FormControls.h"
#include "service/Preferences.h"
#include "service/ServiceReply.h"
#include "shell/Navigator.h"
#include "shell/PageFrame.h"
#include "shell/RouteTable.h"

#include <QPointer>
#include <QPushButton>
#include <QToolButton>
#include <QtTest>

namespace {

// Runs one long scenario through the editor page and compares the result both with what the page
// shows and with what the service returns when asked directly. initTestCase starts the service and
// fetches the token that both routes need: call() sends it with each request, and the scenario
// puts it into the preferences before the editor opens. The answers of the page's dialogs are set
// through a static function, so they outlast the test method until cleanupTestCase restores the
// standard ones.
constexpr int ServiceWaitMs = 15000;

const QString Username = QStringLiteral("ops");
const QString Password = QStringLiteral("Passw0rd!x");

// Ends without ever suspending, so a dialog answer can be a plain lambda and still return the task
// type a real dialog would. The value is taken by value and so lives in the coroutine's own frame,
// not in a temporary of the caller.
template<typename T>
QCoro::Task<T> ready(T value)
{
    co_return value;
}

// Just the editor route gets its real page. Any other route, such as the "/base" the test starts
// on, becomes a blank page that gives the editor something to be pushed onto.
Page *buildRoute(const QString &route, const std::optional<Map> &argument)
{
    if (route == QLatin1String("/article/edit"))
        return generateRoute(route, argument);
    return Ui::blankPage(route, argument);
}

} // namespace

class TestE2eArticleEditor final : public QObject
{
    Q_OBJECT

private:
    MoorcellRunner m_service;
    QString m_token;

    // Reads m_token at the time of the call, so it carries a token only after initTestCase has
    // signed in.
    Map call(const QString &method, const MoorcellCalls::Fields &fields)
    {
        return MoorcellCalls::call(m_service.apiUrl(), method, fields, m_token);
    }

    // Waits for the alert, since it need not be up yet when the click on the button returns. False
    // means that no alert or no checkbox was found, which the caller's QVERIFY then reports. The
    // checkbox is toggled once rather than set, so it has to start out clear to end up ticked.
    static bool confirm(bool saveAsNew = false)
    {
        if (!QTest::qWaitFor([] { return currentAlert() != nullptr; }))
            return false;
        if (saveAsNew) {
            auto *box = qobject_cast<LabeledCheckbox *>(Ui::findByName("articleEditSaveAsNew", currentAlert()));
            if (!box)
                return false;
            box->toggle();
        }
        return answerAlert(currentAlert(), AlertAnswer::Confirm);
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY2(m_service.start(), qPrintable(m_service.errorText()));
        m_token = signInToMoorcell(m_service, Username, Password);
        QVERIFY(!m_token.isEmpty());
    }

    void cleanupTestCase()
    {
        ArticleEditPage::setDialogs(ArticleEditDialogs::standard());
        m_service.stop();
    }

    void writeSaveCopyAndDelete()
    {
        const Map account = call("api.account.save", {{"id", "0"},
                                                      {"name", "DeepSeek"},
                                                      {"type", "text"},
                                                      {"alias", "写作"},
                                                      {"sort", ""},
                                                      {"api", R"({"API_KEY":"sk-deepseek-0000000003","MODEL":"deepseek-chat"})"}});
        QVERIFY2(ServiceReply::ok(account), qPrintable(ServiceReply::message(account)));
        const qint64 apiId = account.map("account").integer("id");
        const Map news = call("article.cate.save", {{"id", "0"}, {"name", "新闻"}, {"parent_id", "0"}});
        QCOMPARE(MoorcellCalls::codeOf(news), 0);
        const Map newsCate = news.map("cate");
        // The second category needs the id the service gave the first, so the order of the two
        // saves matters. The nesting shows up later in the chip "新闻 > 国内".
        const Map home = call("article.cate.save",
                              {{"id", "0"}, {"name", "国内"}, {"parent_id", QString::number(newsCate.integer("id"))}});
        QCOMPARE(MoorcellCalls::codeOf(home), 0);
        const Map homeCate = home.map("cate");

        // Shared through a pointer because the lambda is copied into the dialogs and must still
        // take from one list. The first pick yields 新闻, the second 国内, and a third would yield an
        // empty optional.
        auto picked = std::make_shared<QList<Map>>(QList<Map>{newsCate, homeCate});
        ArticleEditDialogs dialogs = ArticleEditDialogs::standard();
        // apiId is captured by value, because the stored dialogs live on after this method
        // returns.
        dialogs.gptModel = [apiId](QWidget *) { return ready(QVariant::fromValue(Map{{"api_id", apiId}})); };
        dialogs.categoryPicker = [picked](QWidget *) {
            return ready(picked->isEmpty() ? std::optional<Map>() : std::optional<Map>(picked->takeFirst()));
        };
        ArticleEditPage::setDialogs(dialogs);

        Ui::TestApp app(buildRoute);
        // The sign-in went straight to the service and not through the login page, so the token
        // has to be put into the app's preferences by hand.
        appPreferences().setText("access_token", m_token);
        app.open(QStringLiteral("/base"));
        auto result = std::make_shared<Ui::Outcome<QVariant>>();
        // The pushed task finishes when the editor closes, so it is tracked here instead of
        // awaited. The outcome is read at the very end, after the deletion.
        Ui::track(app.navigator()->push(QStringLiteral("/article/edit")), result);
        QTRY_VERIFY(qobject_cast<ArticleEditPage *>(app.topPage()));
        // The page goes away during the test, and a QPointer then turns null instead of dangling.
        QPointer<ArticleEditPage> p = qobject_cast<ArticleEditPage *>(app.topPage());

        // Written by hand, with a title from the model.
        QVERIFY(Ui::typeText(p->contentField()->editor(), "春天来了，花开满园。"));
        QVERIFY(Ui::typeText(p->keywordsField()->editor(), "春天，花"));
        QVERIFY(Ui::click(Ui::findByName("articleEditMakeTitle", p)));
        // Both conditions are needed: the title may be filled in while the overlay still covers
        // the page, and the next click has to reach the link beneath it. The text is the model's,
        // so it is kept for comparison instead of being spelled out.
        QTRY_VERIFY_WITH_TIMEOUT(!p->titleField()->text().isEmpty() && !isOverlayShown(), ServiceWaitMs);
        const QString title = p->titleField()->text();

        QVERIFY(Ui::click(p->selectCategoryLink()));
        // Each click adds one category, and the next click waits until the chip for the last one
        // is there.
        QTRY_COMPARE(p->categoryChips().size(), 1);
        QVERIFY(Ui::click(p->selectCategoryLink()));
        QTRY_COMPARE(p->categoryChips().size(), 2);
        QCOMPARE(p->categoryChips().at(1)->accessibleName(), QStringLiteral("新闻 > 国内"));

        // Saved: the form holds the stored article.
        QVERIFY(Ui::click(p->saveButton()));
        QVERIFY(confirm());
        // A positive id shows that the page has taken over the stored record, and the closed alert
        // that the next confirm() cannot find the old one.
        QTRY_VERIFY_WITH_TIMEOUT(p->record().integer("id") > 0 && !currentAlert(), ServiceWaitMs);
        const qint64 id = p->record().integer("id");
        QCOMPARE(p->frame()->title(), QStringLiteral("编辑文章"));
        const Map stored = call("article.get", {{"article_id", QString::number(id)}}).map("article");
        QCOMPARE(stored.text("title"), title);
        QCOMPARE(stored.text("content"), QStringLiteral("春天来了，花开满园。"));
        // The full-width comma separates keywords: "春天，花" is stored as a list of two.
        QCOMPARE(stored.list("keywords"), (QVariantList{"春天", "花"}));
        // Articles refer to categories by uni_key and not by id, here in the order they were
        // picked.
        QCOMPARE(stored.list("cate_keys"),
                 (QVariantList{newsCate.text("uni_key"), homeCate.text("uni_key")}));

        // Saved again as a new article: a second article whose parent is the first.
        QVERIFY(Ui::waitForOverlayGone(ServiceWaitMs));
        QVERIFY(Ui::typeText(p->titleField()->editor(), "副本标题"));
        QVERIFY(Ui::click(p->saveButton()));
        QVERIFY(confirm(true));
        // Waits for a different id, not just a positive one: the first article's id is still in
        // the record, so a check for more than 0 would pass at once.
        QTRY_VERIFY_WITH_TIMEOUT(p->record().integer("id") != id && !currentAlert(), ServiceWaitMs);
        const qint64 copyId = p->record().integer("id");
        QVERIFY(copyId > 0);
        QCOMPARE(p->record().integer("parent_id"), id);
        QCOMPARE(call("article.get", {{"article_id", QString::number(copyId)}}).map("article").text("title"),
                 QStringLiteral("副本标题"));
        // The first article must keep its title, which proves that the second save did not
        // overwrite it.
        QCOMPARE(call("article.get", {{"article_id", QString::number(id)}}).map("article").text("title"), title);

        // Deleted: the page closes and the copy is gone; the first article stays.
        QVERIFY(Ui::waitForOverlayGone(ServiceWaitMs));
        QVERIFY(Ui::click(p->deleteButton()));
        QVERIFY(confirm());
        // Done means that the editor has closed. Its result tells whoever opened it that the
        // article was deleted.
        QTRY_VERIFY_WITH_TIMEOUT(result->done, ServiceWaitMs);
        QCOMPARE(toMap(result->value), (Map{{"is_delete", true}}));
        // The page held the copy when delete was pressed, so it is copyId that the service must no
        // longer find.
        QVERIFY(!ServiceReply::ok(call("article.get", {{"article_id", QString::number(copyId)}})));
        QVERIFY(ServiceReply::ok(call("article.get", {{"article_id", QString::number(id)}})));
    }
};

QTEST_MAIN(TestE2eArticleEditor)
#include "tst_e2e_article_editor.moc"
