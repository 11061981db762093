// The code library through its screens against the real moorcell: a code
// group created on the groups page, three lines (the middle one empty)
// imported into it, a snippet edited, pinned and deleted, a search, and the
// group renamed and deleted; the service's records are read back after each
// step.

#include "support/MoorcellRunner.h"
#include "support/MoorcellSession.h"
#include "support/UiHelpers.h"

#include "code/library/CodeApi.h"
#include "code/library/CodeGroupDialog.h"
#include "code/library/CodeGroupPage.h"
#include "code/library/CodeImportDialog.h"
#include "controls/list/ListPageBody.h"
#include "code/library/CodeListPage.h"
#include "controls/Dialogs.h"
#include "controls/FormControls.h"
#include "controls/TextHelpers.h"
#include "service/Preferences.h"
#include "service/ServiceReply.h"
#include "shell/Navigator.h"
#include "sites/LazyTileGrid.h"

#include <QPointer>
#include <QPushButton>
#include <QToolButton>
#include <QtTest>

using Kind = OverlayState::Kind;

namespace {

// Limit for waits that depend on the service; a fulfilled condition ends the wait early.
constexpr int ServiceWaitMs = 15000;

const QString Username = QStringLiteral("ops");
const QString Password = QStringLiteral("Passw0rd!x");

// Keeps order and empty texts, so a blank imported line appears as "" and the position of each
// snippet can be compared.
QStringList contentsOf(const QList<Map> &records)
{
    QStringList texts;
    for (const Map &record : records)
        texts.append(record.text("content"));
    return texts;
}

// The snippets the service keeps for a group, page 1.
QList<Map> storedSnippets(qint64 gid)
{
    // waitFor runs an event loop until the reply is there, which lets the test use the coroutine
    // call like a plain function. A failed reply becomes an empty list, and the comparison with
    // the expected texts then fails.
    const Map reply = QCoro::waitFor(searchCodeSnippets(gid, QString(), 1));
    return ServiceReply::ok(reply) ? mapsOf(reply.list("code_list")) : QList<Map>();
}

} // namespace

class TestE2eCodeLibrary final : public QObject
{
    Q_OBJECT

private:
    MoorcellRunner m_service;
    QString m_token;

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY2(m_service.start(), qPrintable(m_service.errorText()));
        m_token = signInToMoorcell(m_service, Username, Password);
        QVERIFY(!m_token.isEmpty());
    }

    void cleanupTestCase() { m_service.stop(); }

    // One long scenario in which each step uses the records of the step before. The page is
    // checked first and the service is often asked afterwards, so a change that shows on screen
    // but was not stored is noticed.
    void groupsAndSnippetsThroughTheScreens()
    {
        Ui::TestApp app;
        // Set before the page opens. The direct calls such as storedSnippets() take no token of
        // their own.
        appPreferences().setText("access_token", m_token);
        app.open(QStringLiteral("/code"));
        QPointer<CodeGroupPage> groups = qobject_cast<CodeGroupPage *>(app.topPage());
        QVERIFY(groups);
        QVERIFY(Ui::waitForOverlayGone(ServiceWaitMs));
        QVERIFY(groups->groups().isEmpty());

        // Create a group: it shows first.
        QVERIFY(Ui::click(groups->createButton()));
        QTRY_VERIFY(qobject_cast<CodeGroupDialog *>(app.topDialog()));
        // A QPointer turns null when the dialog is deleted. The test uses that as the sign that
        // saving is over and the dialog has closed.
        QPointer<CodeGroupDialog> dialog = qobject_cast<CodeGroupDialog *>(app.topDialog());
        QVERIFY(Ui::typeText(dialog->nameField(), QStringLiteral("统计代码")));
        QVERIFY(Ui::click(dialog->submitButton()));
        QTRY_VERIFY_WITH_TIMEOUT(!dialog, ServiceWaitMs);
        QTRY_COMPARE(groups->tiles().size(), 1);
        const Map group = groups->groups().first();
        const qint64 gid = group.integer("id");
        // A positive id matters later too, because the last search uses 0, which is then certain
        // not to be this group.
        QVERIFY(gid > 0);
        QCOMPARE(group.text("name"), QStringLiteral("统计代码"));

        // Its snippet list: empty, then three lines imported.
        QVERIFY(Ui::click(groups->tiles().first()->findChild<QWidget *>(QStringLiteral("codeGroupTileTap"))));
        QTRY_VERIFY(qobject_cast<CodeListPage *>(app.topPage()));
        QPointer<CodeListPage> list = qobject_cast<CodeListPage *>(app.topPage());
        QVERIFY(Ui::waitForOverlayGone(ServiceWaitMs));
        QVERIFY(list->snippets().isEmpty());
        QVERIFY(Ui::click(list->importButton()));
        QTRY_VERIFY(qobject_cast<CodeImportDialog *>(app.topDialog()));
        QPointer<CodeImportDialog> import = qobject_cast<CodeImportDialog *>(app.topDialog());
        import->field()->setText(QStringLiteral("<script>a()</script>\n\n<script>b()</script>"));
        QVERIFY(Ui::click(import->submitButton()));
        QTRY_VERIFY_WITH_TIMEOUT(!import, ServiceWaitMs);
        // Three lines make three snippets. The blank one in the middle is kept as an empty snippet
        // and not skipped.
        QTRY_COMPARE(contentsOf(list->snippets()),
                     (QStringList{"<script>a()</script>", "", "<script>b()</script>"}));
        QCOMPARE(list->total(), 3);
        QCOMPARE(contentsOf(storedSnippets(gid)), contentsOf(list->snippets()));
        // The ids are noted now because positions change with pinning and deleting. Later steps
        // find their tiles by id.
        const qint64 first = list->snippets().at(0).integer("id");
        const qint64 second = list->snippets().at(1).integer("id");
        const qint64 third = list->snippets().at(2).integer("id");
        // Waits for the tile of the last row; the steps below use the tiles of all three.
        QTRY_VERIFY(list->tileOf(third));

        // Edit the empty one and save it.
        auto *field = list->tileOf(second)->findChild<AppTextField *>(QStringLiteral("codeSnippetField"));
        // Changes just the text in the field. Nothing is stored until the save button of the same
        // tile is clicked.
        field->setText(QStringLiteral("<!-- 统计 -->"));
        QVERIFY(Ui::click(list->tileOf(second)->findChild<QWidget *>(QStringLiteral("codeSnippetSave"))));
        QVERIFY(Ui::waitForOverlay(Kind::Success, QStringLiteral("已保存"), ServiceWaitMs));
        QVERIFY(Ui::waitForOverlayGone());

        // Pin the third: the service lists it first.
        auto *box = list->tileOf(third)->findChild<LabeledCheckbox *>(QStringLiteral("codeSnippetPin"));
        box->toggle();
        // The pinned snippet is still at index 2 on the page and has merely received the sort
        // value 9999. The new order shows in the service's answer, where it comes first.
        QTRY_COMPARE_WITH_TIMEOUT(list->snippets().at(2).integer("sort"), 9999, ServiceWaitMs);
        QVERIFY(Ui::waitForOverlayGone());
        const QList<Map> stored = storedSnippets(gid);
        // The pinned snippet has moved ahead and the other two keep their order. The edited text
        // in last place also proves that the save reached the service.
        QCOMPARE(contentsOf(stored), (QStringList{"<script>b()</script>", "<script>a()</script>", "<!-- 统计 -->"}));
        QCOMPARE(stored.first().integer("sort"), 9999);

        // Delete the first.
        QVERIFY(Ui::click(list->tileOf(first)->findChild<QWidget *>(QStringLiteral("codeSnippetDelete"))));
        QTRY_VERIFY(currentAlert());
        // Held in a QPointer so that the wait below can tell when the alert has closed.
        QPointer<Alert> alert = currentAlert();
        QVERIFY(answerAlert(alert, AlertAnswer::Confirm));
        QTRY_VERIFY_WITH_TIMEOUT(!alert, ServiceWaitMs);
        QTRY_COMPARE(list->snippets().size(), 2);
        // Looked up by id: the count of 2 alone would not show which snippet was removed.
        QCOMPARE(list->rowOf(first), -1);
        QCOMPARE(contentsOf(storedSnippets(gid)), (QStringList{"<script>b()</script>", "<!-- 统计 -->"}));

        // A search in the group finds the edited snippet.
        QVERIFY(Ui::typeText(list->searchBox()->field(), QStringLiteral("统计")));
        // The text is typed first and the search then started with the button. Of the two snippets
        // left, one contains the word.
        QVERIFY(Ui::click(list->searchBox()->searchButton()));
        QTRY_COMPARE_WITH_TIMEOUT(contentsOf(list->snippets()), QStringList{"<!-- 统计 -->"}, ServiceWaitMs);
        QCOMPARE(list->total(), 1);

        // Back on the groups page: rename, then delete the group with its snippets.
        app.navigator()->close(list);
        QTRY_COMPARE(app.topPage(), groups.data());
        QVERIFY(Ui::click(groups->tiles().first()->findChild<QWidget *>(QStringLiteral("codeGroupEdit"))));
        QTRY_VERIFY(qobject_cast<CodeGroupDialog *>(app.topDialog()));
        // The same pointer is used again; it had turned null when the create dialog closed.
        dialog = qobject_cast<CodeGroupDialog *>(app.topDialog());
        QVERIFY(Ui::typeText(dialog->nameField(), QStringLiteral("统计")));
        QVERIFY(Ui::click(dialog->submitButton()));
        QTRY_VERIFY_WITH_TIMEOUT(!dialog, ServiceWaitMs);
        // An exact match, so the typed name must have replaced the old one. Appended text would
        // read "统计代码统计".
        QTRY_COMPARE(groups->groups().first().text("name"), QStringLiteral("统计"));
        // Asks the service directly, to confirm that the new name is stored and not just shown.
        const Map searched = QCoro::waitFor(searchCodeGroups());
        QCOMPARE(toMap(searched.list("group_list").value(0)).text("name"), QStringLiteral("统计"));

        QVERIFY(Ui::click(groups->tiles().first()->findChild<QWidget *>(QStringLiteral("codeGroupEdit"))));
        QTRY_VERIFY(qobject_cast<CodeGroupDialog *>(app.topDialog()));
        dialog = qobject_cast<CodeGroupDialog *>(app.topDialog());
        QVERIFY(Ui::click(dialog->deleteButton()));
        QTRY_VERIFY(currentAlert());
        // Deleting a group takes the stronger confirmation, which is answered with this text,
        // while a single snippet needed a plain confirm.
        QVERIFY(answerPermanentDelete(currentAlert(), QStringLiteral("确认删除")));
        QTRY_VERIFY_WITH_TIMEOUT(!dialog, ServiceWaitMs);
        QTRY_VERIFY(groups->groups().isEmpty());
        QVERIFY(groups->emptyView()->isVisible());
        // The search names group 0 and not the deleted one. A total of 0 shows that the two
        // remaining snippets went with their group.
        const Map after = QCoro::waitFor(searchCodeSnippets(0, QString(), 1));
        QCOMPARE(after.integer("total"), 0);
    }
};

QTEST_MAIN(TestE2eCodeLibrary)
#include "tst_e2e_code_library.moc"
