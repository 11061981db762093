// The publish task page against the real moorcell: two publish batches over
// written articles, one article without text so that its task fails with an
// "error" message; the failure copied, the article given its text and the
// task retried until the service publishes it; a published task put back to
// the drafts; and a task's name opening the page of its batch alone.

#include "support/MoorcellCalls.h"
#include "support/MoorcellRunner.h"
#include "support/MoorcellSession.h"
#include "support/MoorcellSites.h"
#include "support/UiHelpers.h"

#include "controls/Dialogs.h"
#include "controls/ElidedLabel.h"
#include "controls/FormControls.h"
#include "controls/TextHelpers.h"
#include "service/Json.h"
#include "service/Preferences.h"
#include "service/ServiceReply.h"
#include "shell/PageFrame.h"
#include "writing/tasks/PublishTaskCard.h"
#include "writing/tasks/PublishTaskPage.h"

#include <QCheckBox>
#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>
#include <QtTest>

using Kind = OverlayState::Kind;

namespace {

// Limit for waits that depend on the service's progress. Waits without it fall back to the default
// of the helper or macro used.
constexpr int ServiceWaitMs = 15000;
const QString Username = QStringLiteral("publisher");
const QString Password = QStringLiteral("Passw0rd!p");
// The batch titles come back as the title of each task row and as the title of the batch page, and
// are compared with both.
const QString MorningBatch = QStringLiteral("任务_早间");
const QString EveningBatch = QStringLiteral("任务_晚间");

} // namespace

// The slots form one continuous session: they run in the order declared and, after the first has
// opened the task page, work on that same page in the state it was left in. The first ends on the
// published tab with 4 tasks, the second brings them down to 3, and the third needs those 3 to
// belong to the morning batch. initTestCase lets the service finish both batches before a page
// exists, so the first load already shows the settled result.
class TestE2ePublishTasks final : public QObject
{
    Q_OBJECT

private:
    MoorcellRunner m_service;
    QString m_token;
    qint64 m_siteId = 0;
    qint64 m_emptyArticle = 0;
    qint64 m_eveningArticle = 0;
    // Group id of the morning batch; the evening batch uses the next number.
    qint64 m_morningGid = 0;
    std::unique_ptr<Ui::TestApp> m_app;

    Map call(const QString &method, const MoorcellCalls::Fields &fields = {})
    {
        return MoorcellCalls::call(m_service.apiUrl(), method, fields, m_token);
    }

    // An id of 0 creates an article and any other id overwrites that one. Returns the saved id, or
    // -1 if the service refused, which callers catch by comparing ids.
    qint64 saveArticle(qint64 id, const QString &title, const QString &content)
    {
        const Map reply = call(QStringLiteral("article.save"), {{"id", QString::number(id)},
                                                               {"title", title},
                                                               {"content", content},
                                                               {"status", "1"}});
        return ServiceReply::ok(reply) ? reply.map("article").integer("id") : -1;
    }

    qint64 articleStatus(qint64 id)
    {
        // The fallback of -9 equals none of the statuses compared in this file, so a reply without
        // an article cannot pass for a match. An article reads 2 once published and 1 when it is
        // back among the drafts.
        return call(QStringLiteral("article.get"), {{"article_id", QString::number(id)}}).map("article").integer("status", -9);
    }

    // Publishes the articles from..to at once to the site under a batch of its own.
    bool publish(qint64 from, qint64 to, qint64 gid, const QString &title)
    {
        // The settings travel as one JSON string in the "publish" field, while the articles are
        // named by an id range that includes both ends.
        const Map settings{{"gid", gid},
                           {"title", title},
                           {"one2more", true},
                           {"web", QVariant::fromValue(Map{{"check_all", false}, {"check_ids", QVariantList{m_siteId}}})},
                           {"cron", QVariant::fromValue(Map{{"open", false}})}};
        return ServiceReply::ok(call(QStringLiteral("article.publish.start"), {{"min_id", QString::number(from)},
                                                                              {"max_id", QString::number(to)},
                                                                              {"publish", Json::stringify(settings)}}));
    }

    // The tasks of every batch with these statuses, as the service lists them.
    QList<Map> tasks(const QStringList &statuses)
    {
        MoorcellCalls::Fields fields{{"gid", "0"}, {"page", "1"}, {"limit", "100"}, {"keywords", ""}};
        // The field is repeated for each status, so asking for "-1" and "0" sends two status
        // entries and returns failed and waiting tasks in one list.
        for (const QString &status : statuses)
            fields.append({"status", status});
        QList<Map> list;
        for (const QVariant &item : call(QStringLiteral("article.publish.search"), fields).list("publish_list"))
            list.append(toMap(item));
        return list;
    }

    // Null when another kind of page is on top. The page of a single batch has the same type, so
    // callers that wait for it must also compare with the page they came from.
    PublishTaskPage *page() const { return qobject_cast<PublishTaskPage *>(m_app->topPage()); }

    static QList<qint64> articleIds(const QList<Map> &rows)
    {
        QList<qint64> ids;
        for (const Map &row : rows)
            ids.append(row.integer("article_id"));
        // Sorted, so the result does not depend on the order in which the tasks are listed.
        std::sort(ids.begin(), ids.end());
        return ids;
    }

private Q_SLOTS:
    void initTestCase()
    {
        m_service.setSetting(QStringLiteral("site_build_step_ms"), QStringLiteral("20"));
        m_service.setSetting(QStringLiteral("publish_step_ms"), QStringLiteral("50"));
        QVERIFY2(m_service.start(), qPrintable(m_service.errorText()));
        m_token = signInToMoorcell(m_service, Username, Password);
        QVERIFY(!m_token.isEmpty());
        appPreferences().setText("access_token", m_token);
        const QList<qint64> sites = buildSitesOnMoorcell(QStringLiteral("10.9.0.31"), {QStringLiteral("news.example.com")});
        QCOMPARE(sites.size(), 1);
        m_siteId = sites.first();

        // The morning batch: two articles with text and one without; the evening batch: one.
        const qint64 first = saveArticle(0, QStringLiteral("春季旅行指南"), QStringLiteral("<p>春天去哪里。</p>"));
        saveArticle(0, QStringLiteral("夏季避暑胜地"), QStringLiteral("<p>山里凉快。</p>"));
        // A null string as content makes this the article without text, whose task is expected to
        // fail.
        m_emptyArticle = saveArticle(0, QStringLiteral("秋季赏叶"), QString());
        m_eveningArticle = saveArticle(0, QStringLiteral("冬季滑雪"), QStringLiteral("<p>雪场推荐。</p>"));
        // The publish ranges rely on ascending ids. With ids 1 to 4 the morning batch takes 1 to
        // 3, which includes the second article whose id is not kept, and the evening batch takes 4
        // alone. A failed save gives -1 and stops here too.
        QVERIFY(first > 0 && m_emptyArticle > first && m_eveningArticle > m_emptyArticle);
        // The time in milliseconds times 1000 ends in three zeros, so adding 1 for the evening
        // batch gives a different id that cannot equal that of another millisecond.
        m_morningGid = QDateTime::currentMSecsSinceEpoch() * 1000;
        QVERIFY(publish(first, m_emptyArticle, m_morningGid, MorningBatch));
        QVERIFY(publish(m_eveningArticle, m_eveningArticle, m_morningGid + 1, EveningBatch));
        // Status 1 is a published task and -1 a failed one. Both counts must settle before the
        // page is opened: 2 morning articles and 1 evening article went out, and 1 failed.
        QTRY_COMPARE_WITH_TIMEOUT(tasks({"1"}).size(), 3, ServiceWaitMs);
        QTRY_COMPARE_WITH_TIMEOUT(tasks({"-1"}).size(), 1, ServiceWaitMs);
        m_app = std::make_unique<Ui::TestApp>();
    }

    void cleanupTestCase()
    {
        m_app.reset();
        m_service.stop();
    }

    void failureIsCopiedAndRetried()
    {
        appPreferences().setText("access_token", m_token);
        m_app->open(QStringLiteral("/article/publish"), Map{{"hide_back_button", true}});
        // Guards against the page being destroyed during the long waits of this slot; the lambda
        // further down captures it as well.
        QPointer<PublishTaskPage> p = page();
        QVERIFY(p);
        QVERIFY(Ui::waitForOverlayGone(ServiceWaitMs));
        QCOMPARE(p->frame()->title(), QStringLiteral("发布任务"));
        // The page opens on the waiting tab, which also lists failures. The three published tasks
        // are on the other tab.
        QCOMPARE(p->rows().size(), 1);
        QCOMPARE(p->countLabel()->text(), QStringLiteral("共发现 1/1 个任务"));
        const Map failed = p->rows().first();
        const qint64 taskId = failed.integer("id");
        QCOMPARE(failed.integer("article_id"), m_emptyArticle);
        QCOMPARE(failed.integer("status"), qint64(-1));

        // The failure's line: the error icon, its text and the three buttons.
        PublishTaskCard *card = nullptr;
        QTRY_VERIFY((card = p->card(taskId)));
        QVERIFY(card->statusLine().text.contains(QStringLiteral("error")));
        QVERIFY(card->statusIcon());
        QCOMPARE(card->articleTitleLabel()->text(), QStringLiteral("秋季赏叶"));
        QCOMPARE(card->domainLabel()->text(), QStringLiteral("发布至：news.example.com"));
        for (const QString &button : {QStringLiteral("重试"), QStringLiteral("放回草稿"), QStringLiteral("删除任务")})
            QVERIFY2(card->actionButton(button), qPrintable(button));
        QVERIFY(Ui::findByText(QStringLiteral("全部重试"), p));
        // The text follows its icon, and the buttons follow the text.
        const auto gapAfter = [](QWidget *left, QWidget *right) {
            return right->mapTo(right->window(), QPoint(0, 0)).x()
                   - left->mapTo(left->window(), QPoint(left->width(), 0)).x();
        };
        // Retried because the layout may not be settled right after the card appears; once it is,
        // the second gap can be checked directly.
        QTRY_VERIFY(gapAfter(card->statusIcon(), card->statusText()) <= 12);
        QVERIFY(gapAfter(card->statusText(), card->actionButton(QStringLiteral("重试"))) <= 12);
        Ui::saveShot(m_app->window(), QStringLiteral("e2e-publish-tasks-failed"));

        // A tap on the text copies it.
        QVERIFY(Ui::click(card->statusTap()));
        QVERIFY(Ui::waitForOverlay(Kind::Success, QStringLiteral("已复制到粘贴板")));
        // The clipboard must hold the full status text of the card, not a form shortened for
        // display.
        QCOMPARE(QGuiApplication::clipboard()->text(), card->statusLine().text);
        QVERIFY(QGuiApplication::clipboard()->text().contains(QStringLiteral("error")));
        QVERIFY(Ui::waitForOverlayGone());

        // Given its text, the article goes out on retry.
        QCOMPARE(saveArticle(m_emptyArticle, QStringLiteral("秋季赏叶"), QStringLiteral("<p>红叶满山。</p>")), m_emptyArticle);
        QVERIFY(Ui::click(card->actionButton(QStringLiteral("重试"))));
        // Status 0 is a waiting task: the row changes in place, and the retry button must be gone
        // with the failure.
        QTRY_COMPARE(p->row(taskId)->integer("status"), qint64(0));
        QVERIFY(Ui::waitForOverlayGone(ServiceWaitMs));
        QVERIFY(!p->card(taskId)->actionButton(QStringLiteral("重试")));
        // The article itself is asked for at the service, so this holds whether or not the page
        // has polled yet.
        QTRY_COMPARE_WITH_TIMEOUT(articleStatus(m_emptyArticle), qint64(2), ServiceWaitMs);
        QVERIFY(tasks({"-1", "0"}).isEmpty());
        // The waiting tab learns at its next poll that the task went out.
        const auto lineOf = [p, taskId] {
            // The card may be missing at the moment of a try. An empty line then stands in for it,
            // so the comparison is simply tried again and no null pointer is followed.
            return p->card(taskId) ? p->card(taskId)->statusLine() : TaskStatusLine();
        };
        QTRY_COMPARE_WITH_TIMEOUT(lineOf().text, QStringLiteral("发布完成"), ServiceWaitMs);
        QCOMPARE(lineOf().icon, TaskStatusLine::Icon::Done);
        // The finished task is shown where it was; the page must not have changed tabs by itself.
        QCOMPARE(p->tab(), 0);
        Ui::saveShot(m_app->window(), QStringLiteral("e2e-publish-tasks-waiting-done"));

        // The published tab shows all four, each done.
        QVERIFY(Ui::click(p->tabButton(1)));
        QTRY_COMPARE_WITH_TIMEOUT(p->tab(), 1, ServiceWaitMs);
        QVERIFY(Ui::waitForOverlayGone(ServiceWaitMs));
        // Three tasks of the morning batch, the retried one among them, and one of the evening
        // batch.
        QTRY_COMPARE(p->rows().size(), 4);
        // The links at the bottom depend on the tab: retrying makes sense for failures only, while
        // the published tab offers to delete the log.
        QVERIFY(!p->bottomLink(QStringLiteral("全部重试")));
        QVERIFY(p->bottomLink(QStringLiteral("删除日志")));
        QTRY_VERIFY(p->card(taskId));
        QCOMPARE(p->card(taskId)->statusLine().text, QStringLiteral("发布完成"));
        QVERIFY(p->card(taskId)->statusIcon());
        QTRY_COMPARE(p->cards().size(), 4);
        Ui::saveShot(m_app->window(), QStringLiteral("e2e-publish-tasks-published"));
    }

    void publishedTaskGoesBackToTheDrafts()
    {
        PublishTaskPage *p = page();
        QVERIFY(p);
        // Relies on the slot before having left the page on the published tab.
        QCOMPARE(p->tab(), 1);
        qint64 taskId = 0;
        for (const Map &row : p->rows()) {
            // Finds the evening article's task by its article. The id stays 0 if there is none,
            // which the check below catches.
            if (row.integer("article_id") == m_eveningArticle)
                taskId = row.integer("id");
        }
        QVERIFY(taskId > 0);
        // Confirms the starting point, so that the status of 1 at the end is known to be a change.
        QCOMPARE(articleStatus(m_eveningArticle), qint64(2));
        QTRY_VERIFY(p->card(taskId));
        QVERIFY(Ui::click(p->card(taskId)->checkbox()->box()));
        // The link at the bottom works on the ticked rows, so the tick must have registered before
        // it is clicked.
        QTRY_VERIFY(p->isTicked(taskId));
        QVERIFY(Ui::click(p->bottomLink(QStringLiteral("放回草稿"))));
        QTRY_VERIFY(currentAlert());
        QCOMPARE(currentAlert()->title(), QStringLiteral("放回草稿"));
        QVERIFY(answerAlert(currentAlert(), AlertAnswer::Confirm));
        QTRY_COMPARE_WITH_TIMEOUT(p->rows().size(), 3, ServiceWaitMs);
        QVERIFY(Ui::waitForOverlayGone(ServiceWaitMs));
        QVERIFY(!p->row(taskId));
        QCOMPARE(p->total(), qint64(3));
        // The task is gone from page and service, but the article remains and is a draft again.
        QCOMPARE(articleStatus(m_eveningArticle), qint64(1));
        QCOMPARE(tasks({"1"}).size(), 3);
    }

    void taskNameOpensItsBatch()
    {
        PublishTaskPage *p = page();
        QVERIFY(p);
        const Map first = p->rows().first();
        // Holds because the evening batch's only task was removed by the slot before, so whichever
        // row comes first is a morning one.
        QCOMPARE(first.text("title"), MorningBatch);
        QTRY_VERIFY(p->card(first.integer("id")));
        QVERIFY(Ui::click(p->card(first.integer("id"))->batchLink()));
        // The batch opens as a new page of the same type, so a non-null page alone would prove
        // nothing.
        QTRY_VERIFY(page() && page() != p);
        PublishTaskPage *batch = page();
        QCOMPARE(batch->frame()->title(), MorningBatch);
        QVERIFY(Ui::waitForOverlayGone(ServiceWaitMs));
        // The batch page opens on its waiting tab: nothing waits any more.
        QTRY_VERIFY(batch->emptyView()->isVisible());
        QVERIFY(Ui::click(batch->tabButton(1)));
        QTRY_COMPARE_WITH_TIMEOUT(batch->rows().size(), 3, ServiceWaitMs);
        QVERIFY(Ui::waitForOverlayGone(ServiceWaitMs));
        for (const Map &row : batch->rows()) {
            QCOMPARE(row.text("title"), MorningBatch);
            // The title could be shared by two batches, but the group id tells them apart.
            QCOMPARE(row.integer("gid"), m_morningGid);
        }
        // The retried task kept its batch: it is still listed with the two that went out at once.
        QVERIFY(articleIds(batch->rows()).contains(m_emptyArticle));

        // Back on all batches, unchanged.
        QVERIFY(Ui::click(batch->frame()->backButton()));
        // Going back must reveal the very same page object with its three rows, not a newly built
        // one.
        QTRY_COMPARE(page(), p);
        QCOMPARE(p->rows().size(), 3);
    }
};

// Generates main() with a QApplication, and the moc include after it serves the class declared in
// this source file.
QTEST_MAIN(TestE2ePublishTasks)
#include "tst_e2e_publish_tasks.moc"
