// The write articles dialog against the real moorcell: an aliased text
// account, titles generated in batch, keywords extracted from every title,
// "开始写作" queuing one article per row, and the articles the model writes
// becoming drafts (status 1). Then the same with a category and publishing
// over two built sites on a daily schedule: the drafts get their waiting
// publish tasks under the named task, and the editor opened on one of them
// shows what the model wrote.

#include "support/MoorcellCalls.h"
#include "support/MoorcellRunner.h"
#include "support/MoorcellSession.h"
#include "support/UiHelpers.h"

#include "content/categories/CategoryPicker.h"
#include "content/editor/ArticleEditPage.h"
#include "controls/Dialogs.h"
#include "controls/FormControls.h"
#include "service/LocalServiceClient.h"
#include "service/Preferences.h"
#include "service/ServiceReply.h"
#include "shell/Navigator.h"
#include "shell/PageFrame.h"
#include "shell/RouteTable.h"
#include "writing/publish/PublishSetupDialog.h"
#include "writing/publish/PublishSiteList.h"
#include "writing/write/BatchTitleDialog.h"
#include "writing/write/WriteArticlesDialog.h"

#include <QCheckBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QSet>
#include <QtTest>

using Result = std::optional<QList<Map>>;

namespace {

constexpr int ServiceWaitMs = 20000;
const QString Username = QStringLiteral("writer");
const QString Password = QStringLiteral("Passw0rd!w");
const QString TaskName = QStringLiteral("每日发布");

// Page builder for the second test: only the article editor is a real page, and other routes give
// a blank one. The dialogs can then open over "/" without a real page behind them.
Page *buildRoute(const QString &route, const std::optional<Map> &argument)
{
    if (route == QLatin1String("/article/edit"))
        return generateRoute(route, argument);
    return Ui::blankPage(route, argument);
}

} // namespace

// The service, the token and the text account are made once and shared, while each slot builds its
// own TestApp. The helpers return false or null at the first step that fails, and the slot checks
// them with QVERIFY, so a failure shows up at the call in the slot. The second slot expects
// exactly six publish tasks in the service, so no other slot may leave publish tasks behind.
class TestE2eWriteArticles final : public QObject
{
    Q_OBJECT

private:
    MoorcellRunner m_service;
    QString m_token;
    // Stays 0 until initTestCase has saved the account; openDialog chooses the model by this id.
    qint64 m_accountId = 0;

    // Sends a request straight to the service with the test's token, past the dialogs, so that
    // what they stored can be checked on its own.
    Map call(const QString &method, const MoorcellCalls::Fields &fields = {})
    {
        return MoorcellCalls::call(m_service.apiUrl(), method, fields, m_token);
    }

    // Opens the write articles dialog and chooses the text account; null when
    // the dialog or its language list did not come.
    WriteArticlesDialog *openDialog(Ui::TestApp &app, const std::shared_ptr<Ui::Outcome<Result>> &out)
    {
        appPreferences().setText("access_token", m_token);
        // The dialog's task does not finish until the dialog closes, so it is tracked and not
        // waited for: waiting here would block the clicks that are meant to drive it. The shared
        // outcome lets the caller see later when it is done.
        Ui::track(showWriteArticlesDialog(app.window(), Map()), out);
        WriteArticlesDialog *d = nullptr;
        // The assignment inside the condition keeps the dialog that ended the wait. The cast gives
        // null while nothing, or another dialog, is on top, which counts as not yet.
        if (!QTest::qWaitFor([&] { return (d = qobject_cast<WriteArticlesDialog *>(app.topDialog())); }, ServiceWaitMs)
            || !Ui::waitForOverlayGone(ServiceWaitMs))
            return nullptr;
        // The select takes its values as text, so the numeric id is converted. The language is
        // waited for only after this choice, and a positive id means that one is set.
        d->modelSelect()->choose(QString::number(m_accountId));
        if (!QTest::qWaitFor([d] { return d->languageId() > 0; }, ServiceWaitMs) || !Ui::waitForOverlayGone(ServiceWaitMs))
            return nullptr;
        return d;
    }

    // Three rows: titles from "批量生成标题", then every row's keywords from
    // "提取". The titles go to *titles.
    static bool fillThreeRows(Ui::TestApp &app, WriteArticlesDialog *d, QStringList *titles)
    {
        if (!Ui::click(d->batchTitlesLink()))
            return false;
        BatchTitleDialog *batch = nullptr;
        if (!QTest::qWaitFor([&] { return (batch = qobject_cast<BatchTitleDialog *>(app.topDialog())); }, ServiceWaitMs))
            return false;
        batch->instructionField()->setText(QStringLiteral("请根据关键词 咖啡 生成3个英文文章标题"));
        if (!Ui::click(batch->generateButton())
            || !QTest::qWaitFor([batch] { return !batch->titlesField()->text().isEmpty(); }, ServiceWaitMs)
            || !Ui::waitForOverlayGone(ServiceWaitMs))
            return false;
        *titles = batch->titlesField()->text().split('\n').mid(0, 3);
        // The model may answer with more lines than asked for, so only the first three are put
        // back: of five lines, 0 to 2 stay. With two lines the size check below fails and no rows
        // are made.
        batch->titlesField()->textEdit()->setPlainText(titles->join('\n'));
        if (titles->size() != 3 || !Ui::click(batch->submitButton())
            || !QTest::qWaitFor([d] { return d->rows().size() == 3; }, 5000))
            return false;

        // The link on row 0 opens an alert whose checkbox extends the extraction to every row, so
        // one click is enough for all three.
        if (!Ui::click(d->extractLink(0)) || !QTest::qWaitFor([] { return currentAlert() != nullptr; }, 5000))
            return false;
        auto *everyRow = Ui::findAll<LabeledCheckbox>(currentAlert()).value(0);
        if (!everyRow)
            return false;
        everyRow->toggle();
        // Waits on the last row only as a sign that the extraction got through. That does not
        // prove the rows before it were filled, so each row is checked at the end.
        if (!answerAlert(currentAlert(), AlertAnswer::Confirm)
            || !QTest::qWaitFor([d] { return !d->rows().last().list("keywords").isEmpty(); }, ServiceWaitMs)
            || !Ui::waitForOverlayGone(ServiceWaitMs))
            return false;
        return std::all_of(d->rows().cbegin(), d->rows().cend(),
                           [](const Map &row) { return !row.list("keywords").isEmpty(); });
    }

    // Waits for every article to be written into a draft; gives the stored ones.
    QList<Map> drafts(const QList<Map> &queued)
    {
        QList<Map> stored;
        // Articles are waited for one after another, each with its own limit, so three that never
        // finish would take up to 3 x 20 = 60 seconds.
        for (const Map &article : queued) {
            Map record;
            // The result of the wait is left aside on purpose: after a timeout the last record
            // read is still added, and the caller's comparison of the status then fails with the
            // value it really had.
            QTest::qWaitFor([&] {
                record = call(QStringLiteral("article.get"), {{"article_id", QString::number(article.integer("id"))}})
                             .map("article");
                return record.integer("status") == 1;
            }, ServiceWaitMs);
            stored.append(record);
        }
        return stored;
    }

    // The publish settings dialog: the two sites ticked, every article to
    // every site, a daily schedule, and the task name.
    static bool setUpPublishing(Ui::TestApp &app, WriteArticlesDialog *write, const QSet<qint64> &siteIds)
    {
        if (!Ui::click(write->publishButton()))
            return false;
        PublishSetupDialog *publish = nullptr;
        // Three waits in order: the dialog on top, its overlay gone, then two cards. Ticking
        // before both cards exist would leave a site out.
        if (!QTest::qWaitFor([&] { return (publish = qobject_cast<PublishSetupDialog *>(app.topDialog())); }, 5000)
            || !Ui::waitForOverlayGone(ServiceWaitMs)
            || !QTest::qWaitFor([publish] { return publish->siteList()->cards().size() == 2; }, 5000))
            return false;
        for (PublishSiteCard *card : publish->siteList()->cards()) {
            // A card for a site that this test did not build ends the setup, so nothing is
            // published to an unexpected site.
            if (!siteIds.contains(card->siteId()) || !Ui::click(card->checkbox()->box()))
                return false;
        }
        // The label confirms that both ticks were taken before going on. The schedule box comes
        // before the fields that belong to it, and the || chain stops at the first step that
        // fails. From 00:00 to 23:59 the schedule spans the day, so the result does not depend on
        // the hour the test runs.
        if (!QTest::qWaitFor([publish] { return publish->countLabel()->text() == QStringLiteral("共选中2个网站"); }, 2000)
            || !Ui::click(publish->optionButton(QStringLiteral("每篇文章发所有站")))
            || !Ui::click(publish->scheduleBox()->box())
            || !Ui::typeText(publish->startField(), QStringLiteral("00:00"))
            || !Ui::typeText(publish->endField(), QStringLiteral("23:59"))
            || !Ui::typeText(publish->everyField(), QStringLiteral("30"))
            || !Ui::typeText(publish->maxField(), QStringLiteral("20")))
            return false;
        Ui::saveShot(app.window(), QStringLiteral("e2e-write-publishing-setup"));
        // Submitting does not close the dialog yet; it first asks for the task name in an alert.
        if (!Ui::click(publish->submitButton()) || !QTest::qWaitFor([] { return currentAlert() != nullptr; }, 2000))
            return false;
        // The search for the hint is limited to the alert, so a field with the same hint elsewhere
        // cannot be typed into by mistake.
        if (!Ui::typeText(Ui::findByHint(QStringLiteral("请输入任务名称"), currentAlert()), TaskName))
            return false;
        return answerAlert(currentAlert(), AlertAnswer::Confirm);
    }

private Q_SLOTS:
    void initTestCase()
    {
        // Short steps keep site building and article writing well inside the waits of this test.
        m_service.setSetting(QStringLiteral("site_build_step_ms"), QStringLiteral("5"));
        m_service.setSetting(QStringLiteral("article_write_step_ms"), QStringLiteral("20"));
        // Publishing waits a minute for its first step: the tasks stay waiting while the test looks.
        m_service.setSetting(QStringLiteral("publish_step_ms"), QStringLiteral("60000"));
        QVERIFY2(m_service.start(), qPrintable(m_service.errorText()));
        m_token = signInToMoorcell(m_service, Username, Password);
        QVERIFY(!m_token.isEmpty());
        // The id "0" asks for a new account, and the reply carries the id it was given. The api
        // field is JSON held as text inside the request, hence the raw string.
        const Map saved = call(QStringLiteral("api.account.save"),
                               {{"id", "0"},
                                {"name", "DeepSeek"},
                                {"type", "text"},
                                {"alias", "写作"},
                                {"sort", ""},
                                {"api", R"({"API_KEY":"sk-deepseek-0000000003","MODEL":"deepseek-chat"})"}});
        QVERIFY2(ServiceReply::ok(saved), qPrintable(ServiceReply::message(saved)));
        m_accountId = saved.map("account").integer("id");
    }

    void cleanupTestCase() { m_service.stop(); }

    void writeThreeArticles()
    {
        Ui::TestApp app(Ui::blankPage);
        app.open(QStringLiteral("/"));
        auto out = std::make_shared<Ui::Outcome<Result>>();
        WriteArticlesDialog *d = openDialog(app, out);
        QVERIFY(d);
        QStringList titles;
        QVERIFY(fillThreeRows(app, d, &titles));
        Ui::saveShot(app.window(), QStringLiteral("e2e-write-articles"));

        QVERIFY(Ui::click(d->startButton()));
        QTRY_VERIFY_WITH_TIMEOUT(out->done, ServiceWaitMs);
        // The outcome's value is itself an optional, so it is checked before it is dereferenced
        // below. It holds the queued articles, one for each title.
        QVERIFY(out->value);
        QCOMPARE(out->value->size(), titles.size());
        for (const Map &stored : drafts(*out->value)) {
            QCOMPARE(stored.integer("status"), qint64(1));
            // Tests membership instead of position, so the check does not rest on the order in
            // which the articles come back.
            QVERIFY(titles.contains(stored.text("title")));
            QVERIFY(!stored.list("keywords").isEmpty());
        }
    }

    void writeAndPublishOnSchedule()
    {
        // Two sites built on a server, and a category.
        appPreferences().setText("access_token", m_token);
        // callService is handed no token, unlike call(), which is why the preference is set just
        // above and not left to openDialog. Both sites are built on this one server.
        const Map host = QCoro::waitFor(callService(Map{{"method", "host.add"}, {"name", "10.9.0.8"}, {"port", 22},
                                                        {"user", "root"}, {"password", "Ssh-pw-7782"}, {"ssh_id", 0},
                                                        {"alias", "写作服务器"}, {"panel_name", "installed"},
                                                        {"bt_username", ""}}));
        QVERIFY2(ServiceReply::ok(host), qPrintable(ServiceReply::message(host)));
        const QString packPath = MoorcellCalls::sitePackPath(m_service.apiUrl(), m_token);
        QVERIFY(!packPath.isEmpty());
        QSet<qint64> siteIds;
        for (const QString &domain : {QStringLiteral("coffee.example.com"), QStringLiteral("tea.example.com")}) {
            const qint64 id = MoorcellCalls::buildSite(m_service.apiUrl(), m_token, host.map("host").integer("id"),
                                                       packPath, domain);
            QVERIFY(id > 0);
            siteIds.insert(id);
        }
        const Map saved = call("article.cate.save", {{"id", "0"}, {"name", "饮品"}, {"parent_id", "0"}});
        QCOMPARE(MoorcellCalls::codeOf(saved), 0);
        // Categories are matched by this text key, not by a numeric id: the picker takes it, and
        // the form and the stored articles are compared with it.
        const QString categoryKey = saved.map("cate").text("uni_key");

        Ui::TestApp app(buildRoute);
        app.open(QStringLiteral("/"));
        auto out = std::make_shared<Ui::Outcome<Result>>();
        // Guarded because the dialog goes away once writing has started, while this variable lives
        // to the end of the test.
        QPointer<WriteArticlesDialog> d = openDialog(app, out);
        QVERIFY(d);
        QStringList titles;
        QVERIFY(fillThreeRows(app, d, &titles));

        // The category, from the picker over the stored categories.
        QVERIFY(Ui::click(d->addCategoryLink()));
        CategoryPickerDialog *picker = nullptr;
        QVERIFY(QTest::qWaitFor([&] { return (picker = qobject_cast<CategoryPickerDialog *>(app.topDialog())); }, 5000));
        QVERIFY(Ui::waitForOverlayGone(ServiceWaitMs));
        // The picker opens before its categories have loaded, and a pick made too early would have
        // nothing to match.
        QTRY_VERIFY(picker->categories().size() > 0);
        picker->pick(categoryKey);
        QTRY_COMPARE(d->formMap().list("cate_keys"), QVariantList{categoryKey});

        // Publishing with a daily schedule over both sites.
        QVERIFY(setUpPublishing(app, d, siteIds));
        // The write dialog on top again means that both the name alert and the publish dialog have
        // closed. The cast gives the two sides of the comparison the same type.
        QTRY_COMPARE(app.topDialog(), static_cast<Page *>(d.data()));
        QTRY_VERIFY(d->publishButton()->property("held").toBool());
        const Map publish = d->publishSettings();
        QCOMPARE(publish.text("title"), TaskName);
        // This flag stands for the option "每篇文章发所有站" ticked in the publish dialog; it is what
        // makes each article go to both sites.
        QVERIFY(publish.flag("one2more"));
        QVERIFY(publish.map("cron").flag("open"));
        QCOMPARE(publish.map("cron").integer("every"), qint64(30));
        Ui::saveShot(app.window(), QStringLiteral("e2e-write-publishing"));

        QVERIFY(Ui::click(d->startButton()));
        // With publish settings in place, starting asks for confirmation first; in the test
        // without publishing the same click goes straight on.
        QTRY_VERIFY(currentAlert());
        QCOMPARE(currentAlert()->title(), QStringLiteral("发布提醒"));
        QVERIFY(answerAlert(currentAlert(), AlertAnswer::Confirm));
        QTRY_VERIFY_WITH_TIMEOUT(out->done, ServiceWaitMs);
        QVERIFY(out->value);
        QCOMPARE(out->value->size(), 3);
        QVERIFY(Ui::waitForOverlayGone(ServiceWaitMs));

        // Each article is written into a draft with the category.
        QSet<qint64> articleIds;
        // The ids are collected here so that the publish tasks below can be traced back to these
        // articles.
        for (const Map &stored : drafts(*out->value)) {
            QCOMPARE(stored.integer("status"), qint64(1));
            articleIds.insert(stored.integer("id"));
            QVERIFY(titles.contains(stored.text("title")));
            QVERIFY(!stored.text("content").isEmpty());
            QCOMPARE(stored.list("cate_keys"), QVariantList{categoryKey});
        }

        // One waiting task per article and site, under the named task.
        const Map tasks = call("article.publish.search", {{"gid", "0"}, {"page", "1"}, {"limit", "100"}});
        QCOMPARE(MoorcellCalls::codeOf(tasks), 0);
        const QVariantList list = tasks.list("publish_list");
        // 3 articles x 2 sites = 6 tasks.
        QCOMPARE(list.size(), 6);
        // Six rows could still hold a repeat: one article listed twice for the same site would
        // leave five pairs. Six different pairs, drawn from three articles and two sites, can only
        // be the full set.
        QSet<QPair<qint64, qint64>> pairs;
        for (const QVariant &item : list) {
            const Map task = toMap(item);
            QCOMPARE(task.text("title"), TaskName);
            // Status 0 is a task still waiting. It holds here because the first publish step was
            // set to a minute in initTestCase.
            QCOMPARE(task.integer("status"), qint64(0));
            QVERIFY(articleIds.contains(task.integer("article_id")));
            QVERIFY(siteIds.contains(task.integer("web_id")));
            pairs.insert({task.integer("article_id"), task.integer("web_id")});
        }
        QCOMPARE(pairs.size(), 6);

        // The editor on one written article shows what the model wrote.
        const qint64 firstId = out->value->first().integer("id");
        // Read again because the dialog's result dates from when the article was queued, before
        // the model had written its content.
        const Map written = call("article.get", {{"article_id", QString::number(firstId)}}).map("article");
        auto edited = std::make_shared<Ui::Outcome<QVariant>>();
        // The push is tracked like the dialog above, since it ends only when the editor is left,
        // and the editor stays open for the checks.
        Ui::track(app.navigator()->push(QStringLiteral("/article/edit"), Map{{"article_id", firstId}}), edited);
        QTRY_VERIFY(qobject_cast<ArticleEditPage *>(app.topPage()));
        QPointer<ArticleEditPage> editor = qobject_cast<ArticleEditPage *>(app.topPage());
        QVERIFY(Ui::waitForOverlayGone(ServiceWaitMs));
        // The editor is on top before its record has loaded, so the fields are compared only after
        // the id matches.
        QTRY_COMPARE(editor->record().integer("id"), firstId);
        QCOMPARE(editor->frame()->title(), QStringLiteral("编辑文章"));
        QCOMPARE(editor->titleField()->text(), written.text("title"));
        QCOMPARE(editor->contentField()->text(), written.text("content"));
        // Exactly one chip, named after the category: the key stored with the article has been
        // resolved to the name an operator reads.
        QCOMPARE(editor->categoryChips().size(), 1);
        QCOMPARE(editor->categoryChips().first()->accessibleName(), QStringLiteral("饮品"));
        Ui::saveShot(app.window(), QStringLiteral("e2e-write-publishing-editor"));
    }
};

// The main() made here runs the slots in the order they are declared, between initTestCase and
// cleanupTestCase.
QTEST_MAIN(TestE2eWriteArticles)
#include "tst_e2e_write_articles.moc"
