// The article list against the real moorcell, as a new operator goes through
// it: three articles written from the header's "写文章" settle from their
// badges into drafts, two text files are imported, "配图" runs on two rows and
// "改写" on all but one, a row is exported to each format, categories are set,
// and two drafts are published to two built sites and leave the drafts tab.
// What the list shows is checked against what the service stored.

#include "support/MoorcellCalls.h"
#include "support/MoorcellRunner.h"
#include "support/MoorcellSession.h"
#include "support/UiHelpers.h"

#include "content/articles/ArticleListPage.h"
#include "content/articles/ArticleRowTile.h"
#include "content/articles/dialogs/ArticleDialogs.h"
#include "content/categories/CategoryPicker.h"
#include "content/import/ArticleImportDialog.h"
#include "controls/Dialogs.h"
#include "controls/ElidedLabel.h"
#include "controls/FormControls.h"
#include "controls/SegmentSwitch.h"
#include "controls/TreeView.h"
#include "service/LocalServiceClient.h"
#include "service/Preferences.h"
#include "service/ServiceReply.h"
#include "shell/Navigator.h"
#include "writing/insertion/ImageInsertDialog.h"
#include "writing/insertion/InsertDialogParts.h"
#include "writing/instructions/GptInstructionDialog.h"
#include "writing/publish/PublishSetupDialog.h"
#include "writing/publish/PublishSiteList.h"
#include "writing/write/WriteArticlesDialog.h"

#include <QCheckBox>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QSet>
#include <QTemporaryDir>
#include <QtTest>

using Kind = OverlayState::Kind;
using Ids = QList<qint64>;

namespace {

// Upper limit for waits that depend on the service. A wait ends as soon as its condition holds, so
// the 15 seconds are spent in full just when something fails. Waits without this limit use Qt
// Test's default of 5 seconds.
constexpr int ServiceWaitMs = 15000;
const QString Username = QStringLiteral("editor");
const QString Password = QStringLiteral("Passw0rd!a");

const QStringList WrittenTitles = {QStringLiteral("手冲咖啡入门"), QStringLiteral("绿茶的冲泡温度"),
                                   QStringLiteral("自制柠檬水")};

// True when the file opened and the byte count written equals the size asked for, so a short write
// counts as a failure. The QFile closes as the function returns, which puts the content on disk
// before a dialog reads the path.
bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// Keeps the order of the rows. The tests compare the result directly with pollList() and
// checkIds(), where a different order would count as a mismatch.
Ids idsOf(const QList<Map> &rows)
{
    Ids ids;
    for (const Map &row : rows)
        ids.append(row.integer("id"));
    return ids;
}

} // namespace

// The slots share one service, one app and one list page, and Qt Test runs them in the order they
// are declared. Each builds on the rows left by the one before: 0 articles at the start, 3 after
// writing, 5 after the import, 3 after two exports and 1 after publishing two. Moving a slot or
// running one alone breaks these counts.
class TestE2eArticleList final : public QObject
{
    Q_OBJECT

private:
    MoorcellRunner m_service;
    // Empty until initTestCase has signed in. call() passes it with each request and the app gets
    // the same token through its preferences, so both act as one user.
    QString m_token;
    qint64 m_accountId = 0;
    qint64 m_albumId = 0;
    QString m_categoryKey;
    // Ids of the two sites built in initTestCase. The publish test accepts a task only if its
    // web_id is in here.
    QSet<qint64> m_siteIds;
    // Declared after m_service, so it would also be destroyed before it. cleanupTestCase keeps the
    // same order explicitly.
    std::unique_ptr<Ui::TestApp> m_app;

    // Talks to the service directly and not through the page, which lets a test compare what the
    // list shows with an independent answer.
    Map call(const QString &method, const MoorcellCalls::Fields &fields = {})
    {
        return MoorcellCalls::call(m_service.apiUrl(), method, fields, m_token);
    }

    // Sends a new request at each use, so putting it inside a QTRY macro polls the service.
    Map stored(qint64 id) { return call("article.get", {{"article_id", QString::number(id)}}).map("article"); }

    // True once the service has no task left on any of the articles.
    bool tasksDone(const Ids &ids)
    {
        // One request per id, ending at the first article that is not done. Both conditions are
        // needed: status 1 and an empty msg. An empty id list counts as done.
        return std::all_of(ids.cbegin(), ids.cend(), [this](qint64 id) {
            const Map article = stored(id);
            return article.integer("status") == 1 && article.text("msg").isEmpty();
        });
    }

    // Null when another type of page is on top. The slots keep the result in a QPointer, which
    // turns null if the page is deleted.
    ArticleListPage *page() const { return qobject_cast<ArticleListPage *>(m_app->topPage()); }

    template<typename T>
    T *waitForDialog()
    {
        // Set inside the lambda at each poll. The cast gives null while no dialog or one of
        // another type is on top, and the wait goes on. A dialog still covered by an overlay does
        // not count either, since a click would not get through to it.
        T *dialog = nullptr;
        const bool shown = QTest::qWaitFor(
            [&] { return (dialog = qobject_cast<T *>(m_app->topDialog())) && !isOverlayShown(); }, ServiceWaitMs);
        return shown ? dialog : nullptr;
    }

    // The alert on top once its buttons can be pressed.
    static Alert *waitForAlert()
    {
        // Looked up again at each poll because the alert may not exist yet at the first one.
        // value(0) gives null instead of asserting when the button list is empty.
        Alert *alert = nullptr;
        const bool shown = QTest::qWaitFor([&] {
            alert = currentAlert();
            return alert && Ui::isReachable(alert->buttons().value(0));
        });
        return shown ? alert : nullptr;
    }

    // Every row shown settled: no badge, nothing followed by the poll.
    static bool settled(ArticleListPage *p)
    {
        // Checks the page's own state and asks the service nothing; tasksDone() is the counterpart
        // for the stored articles. With no rows the result is true, so callers check the row count
        // or compare the poll list before they rely on it.
        if (!p->pollList().isEmpty())
            return false;
        for (const Map &row : p->rows()) {
            // A row can be in the list before it has a tile. Such a row counts as not settled, and
            // testing the pointer first keeps badge() from being called on null.
            const ArticleRowTile *tile = p->tile(row.integer("id"));
            if (row.integer("status") < 1 || !tile || tile->badge()->isVisible())
                return false;
        }
        return true;
    }

    // The "草稿" tab afresh, as the operator taps it.
    static bool reloadDrafts(ArticleListPage *p)
    {
        // Waits in two stages: first until loading and overlay are over, then until each row has
        // its tile. Without the second stage a test could click a checkbox that does not exist
        // yet.
        return Ui::click(p->tabButton(0)) && QTest::qWaitFor([p] { return !p->isLoading() && !isOverlayShown(); })
               && QTest::qWaitFor([p] {
                      const Ids ids = idsOf(p->rows());
                      return std::all_of(ids.cbegin(), ids.cend(), [p](qint64 id) { return p->tile(id); });
                  });
    }

    static bool tick(ArticleListPage *p, const Ids &ids)
    {
        // Clicking toggles a box, and the final comparison covers the whole selection in order. So
        // nothing may be ticked beforehand: with row 7 already ticked, tick(p, {3}) would wait for
        // {3} while the page holds both, and return false.
        for (const qint64 id : ids) {
            if (!p->tile(id) || !Ui::click(p->tile(id)->checkbox()->box()))
                return false;
        }
        return QTest::qWaitFor([&] { return p->checkIds() == ids; });
    }

    static bool press(ArticleListPage *p, const QString &label)
    {
        // False when the bottom bar has no action with this label, which makes the calling QVERIFY
        // fail instead of clicking on null.
        return p->bottomAction(label) && Ui::click(p->bottomAction(label));
    }

    // A site on the server from the site program's package, built by the service.
    qint64 buildSite(qint64 hostId, const QString &packPath, const QString &domain)
    {
        // The reply to web.add just confirms that the site was accepted; building goes on
        // afterwards. The result is the site's id, or 0 if the service refused it or it was not
        // ready in time.
        const Map added = call("web.add", {{"gid", "1"},
                                           {"host_id", QString::number(hostId)},
                                           {"domain", domain},
                                           {"app_base", "WordPress"},
                                           {"app_pack", packPath},
                                           {"title", domain},
                                           {"image", ""},
                                           {"a_user", "siteadmin"},
                                           {"a_pwd", "Strong-Pass_2026"},
                                           {"a_email", "admin@example.com"},
                                           {"ssl", "false"},
                                           {"ssl_auto", "0"}});
        if (MoorcellCalls::codeOf(added) != 0) {
            // The caller sees no more than 0, so the reason given by the service is logged here.
            qWarning() << "web.add:" << added.text("msg");
            return 0;
        }
        const qint64 id = added.map("web").integer("id");
        // Polls the site until its status is 1. The 5 ms build step set in initTestCase keeps this
        // far below the limit.
        const bool built = QTest::qWaitFor(
            [&] { return call("web.get", {{"web_id", QString::number(id)}}).map("web").integer("status") == 1; },
            ServiceWaitMs);
        return built ? id : 0;
    }

    // Exports the ticked rows in the format (segment 0 TXT, 1 EXCEL); gives the
    // file the service names, "" when the export did not end in its notice.
    QString exportTicked(ArticleListPage *p, int format)
    {
        // Works on whatever is ticked at the moment, so tick() has to come first. A step that
        // fails ends in an empty string, which the caller notices because it has no file suffix.
        if (!press(p, QStringLiteral("导出")))
            return {};
        auto *d = waitForDialog<ArticleExportDialog>();
        if (!d || !Ui::click(d->formatSwitch()->segment(format)) || !Ui::click(d->submitButton()))
            return {};
        // The path is whatever follows this text in the notice. For "导出完成，文件保存在 /tmp/a.txt",
        // mid(prefix.size()) leaves "/tmp/a.txt". Changed wording or a missing trailing space
        // would make the export look failed.
        const QString prefix = QStringLiteral("导出完成，文件保存在 ");
        if (!QTest::qWaitFor([&] { return Ui::overlay().kind == Kind::Info && Ui::overlay().text.startsWith(prefix); },
                             ServiceWaitMs))
            return {};
        // Read before the tap, because the tap dismisses the notice that holds the path.
        const QString path = Ui::overlay().text.mid(prefix.size());
        Ui::tapOverlay();
        return Ui::waitForOverlayGone() ? path : QString();
    }

private Q_SLOTS:
    // Settings first, then the service, then the data, then the app, as each part needs the one
    // before. A failed check here makes Qt Test skip the test slots.
    void initTestCase()
    {
        m_service.setSetting(QStringLiteral("site_build_step_ms"), QStringLiteral("5"));
        // Short steps keep writing and later tasks within the wait limit. They still must not
        // finish at once, since the tests look at the rows while these are queued.
        m_service.setSetting(QStringLiteral("article_write_step_ms"), QStringLiteral("100"));
        m_service.setSetting(QStringLiteral("article_task_step_ms"), QStringLiteral("100"));
        m_service.setSetting(QStringLiteral("model_delay_ms"), QStringLiteral("20"));
        // Publishing waits a minute for its first step: the tasks stay waiting while the test looks.
        m_service.setSetting(QStringLiteral("publish_step_ms"), QStringLiteral("60000"));
        QVERIFY2(m_service.start(), qPrintable(m_service.errorText()));
        m_token = signInToMoorcell(m_service, Username, Password);
        QVERIFY(!m_token.isEmpty());

        // A ready text model, an album with a picture, a category and two built sites.
        const Map account = call("api.account.save",
                                 {{"id", "0"},
                                  {"name", "DeepSeek"},
                                  {"type", "text"},
                                  {"alias", "写作"},
                                  {"sort", ""},
                                  {"api", R"({"API_KEY":"sk-deepseek-0000000007","MODEL":"deepseek-chat"})"}});
        QCOMPARE(MoorcellCalls::codeOf(account), 0);
        m_accountId = account.map("account").integer("id");
        m_albumId = call("image.album.save", {{"name", "饮品图"}, {"album_id", "0"}}).map("album").integer("id");
        // The reply code is not compared for the album, so the positive id is the proof that it
        // was saved. The upload below needs this id.
        QVERIFY(m_albumId > 0);
        const Map uploaded =
            MoorcellCalls::callWithFile(m_service.apiUrl(), "image.upload", {{"album_id", QString::number(m_albumId)}},
                                        {"file", "cup.png", Ui::pngBytes(Qt::darkCyan, QSize(8, 6))}, m_token);
        QCOMPARE(MoorcellCalls::codeOf(uploaded), 0);
        const Map category = call("article.cate.save", {{"id", "0"}, {"name", "饮品"}, {"parent_id", "0"}});
        QCOMPARE(MoorcellCalls::codeOf(category), 0);
        // Kept because the picker's tree finds its rows by this key and the articles store it in
        // cate_keys; the numeric id is not used for either.
        m_categoryKey = category.map("cate").text("uni_key");

        const Map host = call("host.add", {{"name", "10.9.0.12"},
                                           {"port", "22"},
                                           {"user", "root"},
                                           {"password", "Ssh-pw-7782"},
                                           {"ssh_id", "0"},
                                           {"alias", "内容服务器"},
                                           {"panel_name", "installed"},
                                           {"bt_username", ""}});
        QCOMPARE(MoorcellCalls::codeOf(host), 0);
        // The package is found in two steps: the first entry of the basic app list gives the md5,
        // and the md5 gives the path that web.add takes. The reply code of the second call is
        // checked before the path is used.
        const QString md5 = toMap(call("app.basic.search").list("app_list").value(0)).text("md5");
        const Map pack = call("app.pack.path.get", {{"md5", md5}, {"is_basic", "true"}, {"is_agent", "false"}});
        QCOMPARE(MoorcellCalls::codeOf(pack), 0);
        // The sites are built one after the other, because buildSite returns when its site is
        // ready. The publish test relies on there being exactly two.
        for (const QString &domain : {QStringLiteral("brew.example.com"), QStringLiteral("leaf.example.com")}) {
            const qint64 id = buildSite(host.map("host").integer("id"), pack.text("pack_path"), domain);
            QVERIFY(id > 0);
            m_siteIds.insert(id);
        }

        // The list as the side navigation opens it, on a service with no article.
        m_app = std::make_unique<Ui::TestApp>();
        // Has to be stored before the page opens, so that the page's first request is already
        // signed in.
        appPreferences().setText("access_token", m_token);
        m_app->open(QStringLiteral("/article"), Map{{"gid", 0}, {"title", "全部文章"}, {"hide_back_button", true}});
        QVERIFY(page());
        QVERIFY(Ui::waitForOverlayGone(ServiceWaitMs));
        // Confirms that the list starts empty. The next slot counts on it when it expects exactly
        // 3 rows.
        QTRY_VERIFY(Ui::findByText(QStringLiteral("暂无文章，点击右上角写文章。"), page()));
    }

    void cleanupTestCase()
    {
        // The app goes first, so that no page is left polling a service that has stopped.
        m_app.reset();
        m_service.stop();
    }

    void writtenArticlesSettleIntoDrafts()
    {
        QPointer<ArticleListPage> p = page();
        QVERIFY(Ui::click(p->writeButton()));
        auto *d = waitForDialog<WriteArticlesDialog>();
        QVERIFY(d);
        d->modelSelect()->choose(QString::number(m_accountId));
        // The language is not there at once when the dialog opens. The test waits for a valid id
        // before it fills in the rows and starts.
        QTRY_VERIFY_WITH_TIMEOUT(d->languageId() > 0 && !isOverlayShown(), ServiceWaitMs);
        // Adds rows until there is one per title, whatever number the dialog opens with. If it
        // shows one row, two clicks follow.
        while (d->rows().size() < WrittenTitles.size())
            QVERIFY(Ui::click(d->addRowLink()));
        for (int i = 0; i < WrittenTitles.size(); ++i) {
            QVERIFY(Ui::typeText(d->titleField(i), WrittenTitles[i]));
            // The keywords are the first two characters of the title plus a shared word, for
            // example "手冲,饮品" for the first row.
            QVERIFY(Ui::typeText(d->keywordsField(i)->editor(), WrittenTitles[i].left(2) + ",饮品"));
        }
        QVERIFY(Ui::click(d->startButton()));

        // The three queued articles come on top, followed by the poll until written.
        QTRY_COMPARE_WITH_TIMEOUT(p->rows().size(), 3, ServiceWaitMs);
        // Taken while the articles may still be queued, so the checks after settling are about
        // these same three articles.
        const Ids written = idsOf(p->rows());
        QTRY_VERIFY_WITH_TIMEOUT(settled(p), ServiceWaitMs);
        QVERIFY(Ui::waitForOverlayGone());
        Ui::saveShot(m_app->window(), QStringLiteral("e2e-article-list-written"));
        QCOMPARE(p->total(), qint64(3));
        QCOMPARE(p->countLabel()->text(), QStringLiteral("共发现 3/3 篇文章"));
        // A set, because the order of the rows need not be the order of typing. It also reveals a
        // repeated title: three rows with two different titles would give a set of 2, which does
        // not match the expected 3.
        QSet<QString> titles;
        for (const qint64 id : written) {
            const Map article = stored(id);
            QCOMPARE(article.integer("status"), qint64(1));
            QVERIFY(!article.text("content").isEmpty());
            titles.insert(article.text("title"));
            // The visible text of an elided label may be shortened, so the full title is read from
            // the accessible name.
            QCOMPARE(p->tile(id)->titleLabel()->accessibleName(), article.text("title"));
        }
        QCOMPARE(titles, QSet<QString>(WrittenTitles.cbegin(), WrittenTitles.cend()));
    }

    void importedTextFilesJoinTheList()
    {
        // The folder and its files are deleted when the slot returns. By then the import is over,
        // since the slot waits for the new rows.
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        // The file name without its suffix becomes the article's title, which is what the check on
        // the titles further down looks for.
        QVERIFY(writeFile(dir.filePath("冷萃咖啡.txt"), "冷萃咖啡需要十二小时。\n\n因此要提前准备。\n"));
        QVERIFY(writeFile(dir.filePath("花草茶.txt"), "花草茶非常适合晚上喝。\n"));

        QPointer<ArticleListPage> p = page();
        QVERIFY(Ui::click(p->importLink()));
        auto *d = waitForDialog<ArticleImportDialog>();
        QVERIFY(d);
        d->textZone()->dropFiles({dir.filePath("冷萃咖啡.txt"), dir.filePath("花草茶.txt")});
        // The confirm step follows once the dropped files have been taken in. The import button is
        // pressed after that, with no overlay in the way.
        QTRY_VERIFY_WITH_TIMEOUT(d->step() == ArticleImportDialog::Step::TextConfirm && !isOverlayShown(),
                                 ServiceWaitMs);
        QVERIFY(Ui::click(d->textImportButton()));

        // The list loads page 1 again after the import.
        QTRY_COMPARE_WITH_TIMEOUT(p->rows().size(), 5, ServiceWaitMs);
        QTRY_VERIFY(!p->isLoading() && !isOverlayShown());
        // The 3 written articles plus the 2 imported ones.
        QCOMPARE(p->total(), qint64(5));
        QStringList titles;
        for (const Map &row : p->rows())
            titles << row.text("title");
        QVERIFY(titles.contains(QStringLiteral("冷萃咖啡")) && titles.contains(QStringLiteral("花草茶")));
        QTRY_VERIFY(settled(p));
    }

    void picturesOnTwoRowsRewriteOnAllButOne()
    {
        QPointer<ArticleListPage> p = page();
        QVERIFY(reloadDrafts(p));
        const Ids all = idsOf(p->rows());
        QCOMPARE(all.size(), 5);
        // The first two rows in list order. tick() and the comparison with pollList() both depend
        // on that order.
        const Ids illustrated = all.mid(0, 2);
        QVERIFY(tick(p, illustrated));
        QVERIFY(press(p, QStringLiteral("配图")));
        auto *images = waitForDialog<ImageInsertDialog>();
        QVERIFY(images);
        QTRY_VERIFY(images->albumTile(m_albumId));
        QVERIFY(Ui::click(images->albumTile(m_albumId)));
        QCOMPARE(images->form().list("album_ids"), QVariantList{m_albumId});
        QVERIFY(Ui::click(images->insertButton()));

        // Exactly the two rows carry the queue badge, then settle with pictures.
        QTRY_VERIFY_WITH_TIMEOUT(p->pollList() == illustrated, ServiceWaitMs);
        // Looks at all five rows: the first two must have a status below 1 and the other three
        // must not. This shows that the action stayed within the selection.
        for (const qint64 id : all) {
            const bool queued = illustrated.contains(id);
            QCOMPARE(p->rows().at(p->indexOf(id)).integer("status") < 1, queued);
        }
        QVERIFY(p->isSelectionEmpty());
        QTRY_VERIFY_WITH_TIMEOUT(settled(p), ServiceWaitMs);
        // The page has settled at this point, but the content is read from the service, so the
        // service has to be finished as well.
        QTRY_VERIFY_WITH_TIMEOUT(tasksDone(illustrated), ServiceWaitMs);
        for (const qint64 id : illustrated)
            QVERIFY2(stored(id).text("content").contains("<img"), qPrintable(stored(id).text("content")));

        // "改写" on every row but the last, through select-all.
        QVERIFY(reloadDrafts(p));
        // Read again after the reload instead of reusing the earlier ids, so that the last id is
        // the last row now on screen.
        const Ids shown = idsOf(p->rows());
        const qint64 kept = shown.last();
        const QString keptTitle = stored(kept).text("title");
        QVERIFY(Ui::click(p->selectAllBox()->box()));
        // Select-all is a flag with a list of exceptions. It must be set before the last row is
        // clicked, because that click then adds the row to uncheckIds() and the flag remains. With
        // five rows and one exception, four are rewritten.
        QTRY_VERIFY(p->checkAll());
        QVERIFY(Ui::click(p->tile(kept)->checkbox()->box()));
        QTRY_COMPARE(p->uncheckIds(), Ids{kept});
        QVERIFY(press(p, QStringLiteral("改写")));
        auto *rewrite = waitForDialog<GptInstructionDialog>();
        QVERIFY(rewrite);
        // The dialog carries its purpose in the title, so this confirms that the right action
        // opened it.
        QCOMPARE(rewrite->title(), QStringLiteral("智能改写"));
        rewrite->modelSelect()->choose(QString::number(m_accountId));
        QTRY_COMPARE(rewrite->chosenAccount().integer("id"), m_accountId);
        QVERIFY(Ui::waitForOverlayGone(ServiceWaitMs));
        QVERIFY(Ui::click(rewrite->submitButton()));

        // All rows but the last, in list order: 4 of the 5.
        const Ids rewritten = shown.mid(0, shown.size() - 1);
        QTRY_VERIFY_WITH_TIMEOUT(p->pollList() == rewritten, ServiceWaitMs);
        QVERIFY(p->isSelectionEmpty());
        QTRY_VERIFY_WITH_TIMEOUT(settled(p), ServiceWaitMs);
        QTRY_VERIFY_WITH_TIMEOUT(tasksDone(rewritten), ServiceWaitMs);
        // The row left out keeps the title that was read before the rewrite.
        QCOMPARE(stored(kept).text("title"), keptTitle);
        Ui::saveShot(m_app->window(), QStringLiteral("e2e-article-list-rewritten"));
    }

    void exportsEachFormat()
    {
        QPointer<ArticleListPage> p = page();
        QVERIFY(reloadDrafts(p));
        const int before = p->rows().size();
        const struct {
            int segment;
            const char *suffix;
        } formats[] = {{0, ".txt"}, {1, ".xlsx"}};
        for (const auto &format : formats) {
            // Taken anew in each round. The row exported before has left the list, so first() is a
            // different article the second time.
            const qint64 id = p->rows().first().integer("id");
            QVERIFY(tick(p, {id}));
            const QString path = exportTicked(p, format.segment);
            QVERIFY2(path.endsWith(format.suffix), qPrintable(path));
            // The path comes from the service and is opened here directly, which works because
            // both run on the same machine.
            QVERIFY(QFileInfo(path).isFile());
            QVERIFY(QFileInfo(path).size() > 0);
            // An exported draft leaves the drafts tab.
            QCOMPARE(p->indexOf(id), -1);
            // Status as these tests meet it: below 1 while queued, 1 for a draft and 2 once
            // exported.
            QCOMPARE(stored(id).integer("status"), qint64(2));
        }
        // From 5 rows to 3 without a reload, so the page itself removed the exported ones and
        // lowered its total.
        QCOMPARE(p->rows().size(), before - 2);
        QCOMPARE(p->total(), qint64(before - 2));
        QVERIFY(p->isSelectionEmpty());
    }

    void setsCategories()
    {
        QPointer<ArticleListPage> p = page();
        // Uses the rows as the export test left them, with nothing ticked.
        const Ids chosen = idsOf(p->rows()).mid(0, 2);
        QVERIFY(tick(p, chosen));
        QVERIFY(press(p, QStringLiteral("分类")));
        auto *d = waitForDialog<ArticleCategoryDialog>();
        QVERIFY(d);
        QVERIFY(Ui::click(d->selectCategoryLink()));
        // waitForDialog() would not be enough here: the tree must also contain the row of the new
        // category before it can be clicked.
        CategoryPickerDialog *picker = nullptr;
        QVERIFY(QTest::qWaitFor(
            [&] {
                picker = qobject_cast<CategoryPickerDialog *>(m_app->topDialog());
                return picker && !isOverlayShown() && picker->treeView()->rowOf(m_categoryKey);
            },
            ServiceWaitMs));
        QVERIFY(Ui::click(picker->treeView()->rowOf(m_categoryKey)));
        // The chip shows that the choice has reached the first dialog, which is submitted next.
        QTRY_COMPARE(d->chips().size(), 1);
        QVERIFY(Ui::click(d->submitButton()));
        QTRY_VERIFY_WITH_TIMEOUT(!isOverlayShown() && m_app->topDialog() == nullptr, ServiceWaitMs);
        for (const qint64 id : chosen)
            QTRY_COMPARE(stored(id).list("cate_keys"), QVariantList{m_categoryKey});
        // Rows and selection stay.
        QCOMPARE(p->checkIds(), chosen);
        // The two boxes are cleared by hand because this action keeps the selection. The next
        // slot's tick() would fail with rows still ticked.
        QVERIFY(Ui::click(p->tile(chosen[0])->checkbox()->box()));
        QVERIFY(Ui::click(p->tile(chosen[1])->checkbox()->box()));
        QTRY_VERIFY(p->isSelectionEmpty());
    }

    void publishedDraftsLeaveTheDrafts()
    {
        QPointer<ArticleListPage> p = page();
        const Ids published = idsOf(p->rows()).mid(0, 2);
        const int before = p->rows().size();
        QVERIFY(tick(p, published));
        QVERIFY(press(p, QStringLiteral("发布到网站")));
        auto *d = waitForDialog<PublishSetupDialog>();
        QVERIFY(d);
        // One card for each site built in initTestCase.
        QTRY_COMPARE_WITH_TIMEOUT(d->siteList()->cards().size(), 2, ServiceWaitMs);
        for (PublishSiteCard *card : d->siteList()->cards())
            QVERIFY(Ui::click(card->checkbox()->box()));
        QTRY_COMPARE(d->countLabel()->text(), QStringLiteral("共选中2个网站"));
        // With this option each article goes to each chosen site, so 2 articles and 2 sites make 4
        // tasks.
        QVERIFY(Ui::click(d->optionButton(QStringLiteral("每篇文章发所有站"))));
        QVERIFY(Ui::click(d->submitButton()));
        Alert *alert = waitForAlert();
        QVERIFY(alert);
        // The name is typed if the alert has such a field; without one the alert is confirmed as
        // it is.
        if (QWidget *name = Ui::findByHint(QStringLiteral("请输入任务名称"), alert))
            QVERIFY(Ui::typeText(name, QStringLiteral("饮品发布")));
        QVERIFY(answerAlert(alert, AlertAnswer::Confirm));

        QVERIFY(Ui::waitForOverlay(Kind::Success, QStringLiteral("成功添加发布任务"), ServiceWaitMs));
        // Checked before any reload: the page drops the two rows by itself.
        QCOMPARE(p->rows().size(), before - 2);
        for (const qint64 id : published)
            QCOMPARE(p->indexOf(id), -1);
        QVERIFY(p->isSelectionEmpty());
        Ui::saveShot(m_app->window(), QStringLiteral("e2e-article-list-published"));

        // One publish task per article and site.
        const Map tasks = call("article.publish.search", {{"gid", "0"}, {"page", "1"}, {"limit", "100"}});
        QCOMPARE(MoorcellCalls::codeOf(tasks), 0);
        QSet<QPair<qint64, qint64>> pairs;
        for (const Map &task : mapsOf(tasks.list("publish_list"))) {
            QVERIFY(published.contains(task.integer("article_id")));
            QVERIFY(m_siteIds.contains(task.integer("web_id")));
            pairs.insert({task.integer("article_id"), task.integer("web_id")});
        }
        // Both ids of each pair are limited to two values by the checks above, so four different
        // pairs can only be the full set of 2 × 2.
        QCOMPARE(pairs.size(), 4);

        // The drafts tab, loaded again, no longer lists them.
        QVERIFY(Ui::waitForOverlayGone());
        // The earlier check covered the rows the page removed by itself; this one covers what the
        // service returns as drafts.
        QVERIFY(reloadDrafts(p));
        for (const qint64 id : published)
            QCOMPARE(p->indexOf(id), -1);
    }
};

// Supplies main() with a QApplication and runs the slots. The class has Q_OBJECT in a .cpp file,
// so the generated .moc file has to be included after it.
QTEST_MAIN(TestE2eArticleList)
#include "tst_e2e_article_list.moc"
