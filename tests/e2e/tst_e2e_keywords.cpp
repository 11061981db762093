// The keyword library through its screens against the real moorcell: a
// group created on "/keyword", 250 keywords added in its list, the writing
// settings (a text account) and the publish settings (two built sites, the
// daily schedule on) set through their dialogs, "定时写发" switched on and the
// service turning the group's keywords into articles up to the day's number;
// then every match of a search deleted in the list, and the way back to the
// groups page, which keeps the schedule on while the group has keywords.

#include "support/MoorcellCalls.h"
#include "support/MoorcellRunner.h"
#include "support/MoorcellSession.h"
#include "support/MoorcellSites.h"
#include "support/UiHelpers.h"

#include "content/keywords/KeywordGroupDialog.h"
#include "content/keywords/KeywordGroupPage.h"
#include "content/keywords/KeywordListPage.h"
#include "controls/Dialogs.h"
#include "controls/ElidedLabel.h"
#include "controls/FormControls.h"
#include "service/Preferences.h"
#include "service/ServiceReply.h"
#include "shell/PageFrame.h"
#include "writing/instructions/GptInstructionDialog.h"
#include "writing/publish/PublishSetupDialog.h"
#include "writing/publish/PublishSiteList.h"

#include <QScrollArea>
#include <QScrollBar>
#include <QCheckBox>
#include <QPointer>
#include <QPushButton>
#include <QtTest>

using Kind = OverlayState::Kind;

namespace {

// Upper limit for waits that need a round trip to the service. The waiting macros return as soon
// as their condition holds, so a long limit costs time only on failure.
constexpr int ServiceWaitMs = 15000;
// Several literals below follow from 250: the three requests of 100, 100 and 50, the count line
// "100/250", 词201 at the top of the list and the 62 matches of the search. Change them together.
constexpr int KeywordCount = 250;
constexpr int DayMost = 3;
const QString Username = QStringLiteral("keywords");
const QString Password = QStringLiteral("Passw0rd!k");

} // namespace

// The slots run in the order they are declared and share one service, one app and one group. Each
// starts on the page the slot before it left open, with the keywords that slot left in the group,
// so a slot picked on its own stops at its check of m_groupId.
class TestE2eKeywords final : public QObject
{
    Q_OBJECT

private:
    // Declared before m_app, so even without cleanupTestCase the app is destroyed first: members
    // go in reverse order.
    MoorcellRunner m_service;
    QString m_token;
    qint64 m_accountId = 0;
    QList<qint64> m_siteIds;
    std::unique_ptr<Ui::TestApp> m_app;
    qint64 m_groupId = 0;

    // Asks the service directly, past the screens, so a check made with it shows what was stored
    // and not what a page displays. It needs the running service and the token from initTestCase.
    Map call(const QString &method, const MoorcellCalls::Fields &fields = {})
    {
        return MoorcellCalls::call(m_service.apiUrl(), method, fields, m_token);
    }

    // The cast gives null while another page is on top, so these two accessors also serve as the
    // test for which page is open.
    KeywordGroupPage *groupPage() const { return qobject_cast<KeywordGroupPage *>(m_app->topPage()); }
    KeywordListPage *listPage() const { return qobject_cast<KeywordListPage *>(m_app->topPage()); }

    // The group as the service holds it.
    Map storedGroup()
    {
        // Searched anew on every call, so two calls in a row can see different states while the
        // service is writing.
        for (const QVariant &item : call(QStringLiteral("article.keyword.group.search")).list("group_list")) {
            if (toMap(item).integer("id") == m_groupId)
                return toMap(item);
        }
        // A missing group comes back as an empty map; it is the caller's comparison that then
        // fails.
        return {};
    }

    QWidget *cardPart(const QString &objectName)
    {
        // The card is looked up by its accessible name each time, so no widget pointer is kept
        // across a refresh of the cards. Needs the groups page on top; null means that either the
        // card or the named part was not found.
        for (QWidget *card : groupPage()->cards()) {
            if (card->accessibleName() == QStringLiteral("旅游"))
                return Ui::findByName(objectName, card);
        }
        return nullptr;
    }

    // Taps the card left of its links (the links take its right half).
    bool tapCard()
    {
        QWidget *tap = cardPart(QStringLiteral("keywordGroupTap"));
        // The click must come back with the tap widget itself: if another widget takes it, the
        // result is false. The point is 20 pixels from the left edge at half the height.
        return tap && Ui::clickAt(tap, QPoint(20, tap->height() / 2)) == tap;
    }

    // The articles written from the group: their keywords.
    QStringList writtenKeywords()
    {
        QStringList words;
        // One page of 100 is enough here, since the day's number limits the group to three
        // articles.
        const Map reply = call(QStringLiteral("article.search"), {{"page", "1"}, {"limit", "100"}});
        for (const QVariant &item : reply.list("article_list")) {
            const Map article = toMap(item);
            // An article counts once its status is at least 1 and it has a title, so a caller that
            // polls sees the number grow as articles are finished.
            if (article.integer("status") >= 1 && !article.text("title").isEmpty())
                words.append(article.list("keywords").value(0).toString());
        }
        return words;
    }

private Q_SLOTS:
    void initTestCase()
    {
        // The steps are set to between 0 and 100 milliseconds before the service starts, so that
        // building, writing and publishing fit well inside ServiceWaitMs.
        m_service.setSetting(QStringLiteral("site_build_step_ms"), QStringLiteral("20"));
        m_service.setSetting(QStringLiteral("keyword_write_step_ms"), QStringLiteral("100"));
        m_service.setSetting(QStringLiteral("article_write_step_ms"), QStringLiteral("50"));
        m_service.setSetting(QStringLiteral("model_delay_ms"), QStringLiteral("0"));
        m_service.setSetting(QStringLiteral("publish_step_ms"), QStringLiteral("50"));
        QVERIFY2(m_service.start(), qPrintable(m_service.errorText()));
        m_token = signInToMoorcell(m_service, Username, Password);
        QVERIFY(!m_token.isEmpty());
        // The app's own requests take the token from the preferences, while call() uses m_token;
        // both must hold the same sign-in.
        appPreferences().setText("access_token", m_token);

        // Saved by a direct call because the accounts page is not under test here. The id in the
        // reply is what the writing dialog is later told to choose.
        const Map saved = call(QStringLiteral("api.account.save"),
                               {{"id", "0"},
                                {"name", "DeepSeek"},
                                {"type", "text"},
                                {"alias", "关键词写作"},
                                {"sort", ""},
                                {"api", R"({"API_KEY":"sk-deepseek-0000000071","MODEL":"deepseek-chat"})"}});
        QVERIFY2(ServiceReply::ok(saved), qPrintable(ServiceReply::message(saved)));
        m_accountId = saved.map("account").integer("id");

        // Both sites must exist before the publish dialog opens, as it is expected to list exactly
        // two cards.
        m_siteIds = buildSitesOnMoorcell(QStringLiteral("10.9.0.21"),
                                         {QStringLiteral("words-a.example.com"), QStringLiteral("words-b.example.com")});
        QCOMPARE(m_siteIds.size(), 2);
        m_app = std::make_unique<Ui::TestApp>();
    }

    void cleanupTestCase()
    {
        // The app goes first: the groups page polls on a timer and would otherwise ask a service
        // that has stopped.
        m_app.reset();
        m_service.stop();
    }

    void createGroupAndAddKeywords()
    {
        appPreferences().setText("access_token", m_token);
        m_app->open(QStringLiteral("/keyword"));
        QVERIFY(groupPage());
        QVERIFY(Ui::waitForOverlayGone(ServiceWaitMs));
        // The service may already hold groups, so the new one is checked as one more than before
        // and not as a fixed number.
        const qsizetype before = groupPage()->groups().size();

        QVERIFY(Ui::click(groupPage()->createButton()));
        KeywordGroupDialog *dialog = nullptr;
        // The dialog does not have to be open right after the click, so the cast and assignment
        // are repeated until they give a dialog. The other dialogs are fetched the same way.
        QTRY_VERIFY((dialog = qobject_cast<KeywordGroupDialog *>(m_app->topDialog())));
        QVERIFY(Ui::typeText(dialog->nameField(), QStringLiteral("旅游")));
        QVERIFY(Ui::click(dialog->submitButton()));
        QTRY_COMPARE_WITH_TIMEOUT(groupPage()->groups().size(), before + 1, ServiceWaitMs);
        // Takes the new group to be the last of the list; the comparison of the stored name below
        // confirms it.
        m_groupId = groupPage()->groups().last().integer("id");
        QVERIFY(m_groupId > 1);
        QCOMPARE(storedGroup().text("name"), QStringLiteral("旅游"));

        // The card's name opens the group's list: empty.
        QTRY_VERIFY(cardPart(QStringLiteral("keywordGroupTap")));
        QVERIFY(tapCard());
        QTRY_VERIFY(listPage());
        QVERIFY(Ui::waitForOverlayGone(ServiceWaitMs));
        QCOMPARE(listPage()->frame()->title(), QStringLiteral("旅游"));
        QTRY_VERIFY(listPage()->emptyView()->isVisible());
        QCOMPARE(listPage()->emptyOnLeave(), true);

        // 250 lines go in three requests; the list reloads with them.
        QStringList lines;
        for (int i = 1; i <= KeywordCount; ++i)
            lines.append(QStringLiteral("词%1").arg(i));
        QVERIFY(Ui::click(listPage()->addButton()));
        AppTextField *field = nullptr;
        QTRY_VERIFY((field = qobject_cast<AppTextField *>(Ui::findByName(QStringLiteral("keywordAddField")))));
        // Set in one go instead of typed; each line becomes one keyword.
        field->setText(lines.join(QLatin1Char('\n')));
        QVERIFY(Ui::clickText(QStringLiteral("提交"), m_app->topDialog()));
        QTRY_VERIFY_WITH_TIMEOUT(!m_app->topDialog(), ServiceWaitMs);
        KeywordListPage *list = listPage();
        // total() counts what the service holds, rows() only what has been loaded: 250 against a
        // first page of 100.
        QTRY_COMPARE_WITH_TIMEOUT(list->total(), qint64(KeywordCount), ServiceWaitMs);
        QCOMPARE(list->rows().size(), 100);
        QCOMPARE(list->emptyOnLeave(), false);
        QCOMPARE(list->countLine()->text(), QStringLiteral("共发现 100/250 个关键词"));
        QCOMPARE(storedGroup().integer("total"), qint64(KeywordCount));
        // Newest first: chunks of 100, each sent in reverse, leave the first
        // line of the last chunk at the top.
        QCOMPARE(list->rows().first().text("name"), QStringLiteral("词201"));

        // Scrolled to its end, the list loads the next pages.
        QTRY_VERIFY(list->scrollArea()->verticalScrollBar()->maximum() > 0);
        // Moving the bar to its end is what asks for more; the range has to be above zero first,
        // or the value would not change. The rows then go from 100 to 200.
        list->scrollArea()->verticalScrollBar()->setValue(list->scrollArea()->verticalScrollBar()->maximum());
        QTRY_COMPARE_WITH_TIMEOUT(list->rows().size(), 200, ServiceWaitMs);
        QVERIFY(Ui::waitForOverlayGone());

        QVERIFY(Ui::click(list->frame()->backButton()));
        QTRY_VERIFY(groupPage());
        // A message that should not appear needs time to appear, or the check after it would pass
        // too early.
        QTest::qWait(50);
        QCOMPARE(Ui::overlay().kind, Kind::None);
    }

    void settingsAndScheduleWriteTheKeywords()
    {
        QVERIFY(m_groupId > 1);
        KeywordGroupPage *page = groupPage();
        QVERIFY(page);
        // From here the page refreshes only through the explicit poll() calls below. A running
        // timer could replace the waiting text before it is compared.
        page->pollTimer()->stop();

        // Without writing settings the switch refuses.
        QVERIFY(Ui::click(cardPart(QStringLiteral("keywordGroupSwitch"))));
        QVERIFY(Ui::waitForOverlay(Kind::Info, QStringLiteral("请先配置写作设置")));
        // The message is dismissed before the next click on the card.
        Ui::tapOverlay();
        QVERIFY(Ui::waitForOverlayGone());

        // "写作设置": the text account, the script of the dialog.
        QVERIFY(Ui::click(cardPart(QStringLiteral("keywordGroupWriting"))));
        GptInstructionDialog *writing = nullptr;
        QTRY_VERIFY((writing = qobject_cast<GptInstructionDialog *>(m_app->topDialog())));
        QCOMPARE(writing->title(), QStringLiteral("写作设置"));
        QVERIFY(Ui::waitForOverlayGone(ServiceWaitMs));
        writing->modelSelect()->choose(QString::number(m_accountId));
        // The language is filled in after the account is chosen, so the dialog is not submitted
        // before languageId() is set.
        QTRY_VERIFY_WITH_TIMEOUT(writing->languageId() > 0, ServiceWaitMs);
        QVERIFY(Ui::waitForOverlayGone(ServiceWaitMs));
        QVERIFY(Ui::typeText(writing->roleField(), QStringLiteral("旅行作家")));
        QVERIFY(Ui::click(writing->submitButton()));
        QVERIFY(Ui::waitForOverlay(Kind::Success, QStringLiteral("写作设置成功"), ServiceWaitMs));
        QCOMPARE(storedGroup().integer("api_id"), m_accountId);
        QVERIFY(storedGroup().text("script").contains(QStringLiteral("旅行作家")));
        QVERIFY(Ui::waitForOverlayGone());

        // "发布设置": both sites, the daily schedule on with at most three a day.
        QVERIFY(Ui::click(cardPart(QStringLiteral("keywordGroupPublish"))));
        PublishSetupDialog *publish = nullptr;
        QTRY_VERIFY((publish = qobject_cast<PublishSetupDialog *>(m_app->topDialog())));
        QVERIFY(Ui::waitForOverlayGone(ServiceWaitMs));
        QTRY_COMPARE_WITH_TIMEOUT(publish->siteList()->cards().size(), 2, ServiceWaitMs);
        for (PublishSiteCard *card : publish->siteList()->cards())
            QVERIFY(Ui::click(card->titleLabel()));
        QTRY_COMPARE(publish->selectedCount(), qint64(2));
        // A click toggles the box, so one that is already ticked must be left alone.
        if (!publish->scheduleBox()->isChecked())
            QVERIFY(Ui::click(publish->scheduleBox()->box()));
        QTRY_VERIFY(publish->settings().map("cron").flag("open"));
        QVERIFY(Ui::typeText(publish->maxField(), QString::number(DayMost)));
        QVERIFY(Ui::click(publish->submitButton()));
        // Submitting first asks for a task name in an alert; the settings are saved after its last
        // button is clicked.
        QTRY_VERIFY(currentAlert());
        QVERIFY(Ui::typeText(Ui::findByHint(QStringLiteral("请输入任务名称"), currentAlert()), QStringLiteral("旅游定时")));
        QVERIFY(Ui::click(currentAlert()->buttons().last()));
        QVERIFY(Ui::waitForOverlay(Kind::Success, QStringLiteral("发布设置成功"), ServiceWaitMs));
        const Map stored = storedGroup();
        QCOMPARE(stored.integer("day_total"), qint64(DayMost));
        QVERIFY(stored.text("publish").contains(QStringLiteral("旅游定时")));
        QVERIFY(Ui::waitForOverlayGone());

        // "定时写发" on: the service takes the oldest keywords, one article each,
        // until the day's number is reached, and says so.
        QVERIFY(Ui::click(cardPart(QStringLiteral("keywordGroupSwitch"))));
        QTRY_VERIFY_WITH_TIMEOUT(page->group(m_groupId)->flag("auto_write"), ServiceWaitMs);
        QCOMPARE(page->group(m_groupId)->text("msg"), QStringLiteral("等待执行任务"));
        QVERIFY(cardPart(QStringLiteral("keywordGroupBadge")));
        QVERIFY(storedGroup().value("auto_write").toBool());
        const QString doneText = QStringLiteral("今日已完成%1个关键词，明天继续").arg(DayMost);
        // Each round starts one poll, waits up to two seconds for it to end and then compares the
        // message; rounds repeat until the text matches or ServiceWaitMs is over.
        QVERIFY(QTest::qWaitFor(
            [&] {
                page->poll();
                return QTest::qWaitFor([&] { return !page->isPollBusy(); }, 2000)
                       && page->group(m_groupId)->text("msg") == doneText;
            },
            ServiceWaitMs));
        QTRY_COMPARE(cardPart(QStringLiteral("keywordGroupBadge"))->accessibleName(), doneText);
        // One arg() call replaces both %1 marks, which gives "3/3".
        QCOMPARE(page->group(m_groupId)->text("written"), QStringLiteral("今日已完成%1/%1个关键词").arg(DayMost));
        QTRY_VERIFY(Ui::findByText(QStringLiteral("今日已完成%1/%1个关键词").arg(DayMost), page));
        // A taken keyword leaves the group: 250 - 3 = 247.
        QCOMPARE(storedGroup().integer("total"), qint64(KeywordCount - DayMost));

        // The taken keywords became articles that the model wrote.
        QStringList written;
        // Keywords are taken before their articles are finished, so the reached day's number does
        // not yet mean three written articles.
        QVERIFY(QTest::qWaitFor([&] { return (written = writtenKeywords()).size() == DayMost; }, ServiceWaitMs));
        written.sort();
        // The first chunk was sent from 词100 down, so 词100, 词99 and 词98 are the oldest. Sorted as
        // text, 词100 comes first because "1" is below "9".
        QCOMPARE(written, (QStringList{"词100", "词98", "词99"}));
        Ui::saveShot(m_app->window(), QStringLiteral("e2e-keyword-groups"));
    }

    void deletingSearchMatchesKeepsTheSchedule()
    {
        QVERIFY(m_groupId > 1);
        QVERIFY(groupPage());
        QVERIFY(tapCard());
        QTRY_VERIFY(listPage());
        KeywordListPage *list = listPage();
        QVERIFY(Ui::waitForOverlayGone(ServiceWaitMs));
        QTRY_COMPARE(list->total(), qint64(KeywordCount - DayMost));

        // "词2" matches 词2, 词20..29 and 词200..250: 62 keywords.
        QVERIFY(Ui::typeText(list->searchField(), QStringLiteral("词2")));
        QVERIFY(Ui::click(Ui::findByName(QStringLiteral("keywordListSearchButton"), list)));
        // 1 + 10 + 51 = 62. The keywords already taken, 词98 to 词100, do not match, so none is
        // missing from the sum.
        QTRY_COMPARE_WITH_TIMEOUT(list->total(), qint64(62), ServiceWaitMs);
        QVERIFY(Ui::waitForOverlayGone(ServiceWaitMs));
        // The id is kept, not the row widget, because the row is looked up again after the side
        // panel has opened.
        const qint64 shown = list->rows().first().integer("id");
        QTRY_VERIFY(list->rowWidget(shown));
        QVERIFY(Ui::click(Ui::findByName(QStringLiteral("keywordRowName"), list->rowWidget(shown))));
        QTRY_VERIFY(list->sidePanel()->isVisible());
        QTRY_VERIFY(list->rowWidget(shown));
        QVERIFY(Ui::findByText(QStringLiteral("统计文章数量"), list->sidePanel()));
        Ui::saveShot(m_app->window(), QStringLiteral("e2e-keyword-list"));
        // The 62 matches fit in one page of 100, so every match is loaded when all are ticked.
        list->setCheckAll(true);
        QVERIFY(Ui::clickText(QStringLiteral("删除"), Ui::findByName(QStringLiteral("keywordListBottom"))));
        QTRY_VERIFY(currentAlert());
        QVERIFY(answerAlert(currentAlert(), AlertAnswer::Confirm));
        QTRY_COMPARE_WITH_TIMEOUT(list->rows().size(), 0, ServiceWaitMs);
        QVERIFY(Ui::waitForOverlayGone(ServiceWaitMs));
        QCOMPARE(list->total(), qint64(0));
        // The search shows nothing, but the group still holds 185 keywords. This flag tells the
        // two cases apart, and the schedule survives the way back because it is false.
        QCOMPARE(list->emptyOnLeave(), false);
        QVERIFY(!list->sidePanel()->isVisible());
        QCOMPARE(storedGroup().integer("total"), qint64(KeywordCount - DayMost - 62));

        // Back on the groups page: nothing stops, nothing is said.
        QVERIFY(Ui::click(list->frame()->backButton()));
        QTRY_VERIFY(groupPage());
        QTest::qWait(100);
        QCOMPARE(Ui::overlay().kind, Kind::None);
        // Checked on the page and again in the service below, since either could have switched the
        // schedule off alone.
        QVERIFY(groupPage()->group(m_groupId)->flag("auto_write"));
        QVERIFY(!Ui::findByText(QStringLiteral("旅游 关键词库已清空，自动停止定时写发。")));
        QVERIFY(storedGroup().value("auto_write").toBool());
    }
};

// The moc file has to be included because the Q_OBJECT class is defined in this source file and
// not in a header.
QTEST_MAIN(TestE2eKeywords)
#include "tst_e2e_keywords.moc"
