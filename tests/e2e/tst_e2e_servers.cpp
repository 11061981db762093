// The server pages against the real moorcell, as a new operator would use
// them: add a server with a password and the Chinese panel (binding a panel
// account when the service asks for one), watch its card go from the install
// log to live gauges, open its panel login, set its anti-brute-force rules,
// generate and import key pairs and add a second server with one of them,
// delete one server and then every server under a search.

#include "support/MoorcellRunner.h"
#include "support/UiHelpers.h"

#include "controls/Dialogs.h"
#include "controls/FormControls.h"
#include "controls/SegmentSwitch.h"
#include "servers/AntiBruteForceDialog.h"
#include "servers/BindPanelAccountDialog.h"
#include "servers/HostApi.h"
#include "servers/KeyPairApi.h"
#include "servers/KeyPairDialog.h"
#include "servers/KeyPairPage.h"
#include "servers/PanelLoginDialog.h"
#include "servers/ServerCardList.h"
#include "servers/ServerFormDialog.h"
#include "servers/ServerListPage.h"
#include "servers/ServerStatusPanel.h"
#include "servers/StatusGauge.h"
#include "service/AppSettings.h"
#include "service/Decryption.h"
#include "service/LocalServiceClient.h"
#include "service/Preferences.h"
#include "service/SecretStore.h"
#include "service/ServiceConfig.h"
#include "service/ServiceReply.h"
#include "service/Session.h"
#include "shell/AdminApi.h"
#include "shell/Navigator.h"
#include "shell/PageFrame.h"
#include "shell/StartupAuth.h"

#include <QFile>
#include <QPointer>
#include <QPushButton>
#include <QToolButton>
#include <QtTest>

using Kind = OverlayState::Kind;

namespace {

// Password hashing takes a while per login or add.
constexpr int ServiceWaitMs = 15000;

// The same pair goes to admin.add and then loginAdmin, so the account made by the set-up is the
// one the scenario runs under.
const QString Username = QStringLiteral("ops");
const QString Password = QStringLiteral("Passw0rd!x");

// Returns the first match in card order, or null when no card carries the title. With two cards of
// the same title the later one can't be reached, so the scenario gives its first server an alias
// of its own.
ServerCard *cardOf(ServerListPage *page, const QString &title)
{
    for (ServerCard *card : page->cards()) {
        if (card->title() == title)
            return card;
    }
    return nullptr;
}

// Keeps the page's row order, so comparing the result checks order and count along with the names.
QStringList rowNames(ServerListPage *page)
{
    QStringList names;
    for (const Map &row : page->rows())
        names.append(row.text("name"));
    return names;
}

// Confirms the permanent-delete alert on top.
bool confirmDelete()
{
    // The wait's lambda assigns and tests in one go, so alert holds whatever ended the wait.
    // Without a timeout argument qWaitFor gives up after five seconds, and the function then
    // reports false instead of answering a null alert.
    Alert *alert = nullptr;
    if (!QTest::qWaitFor([&] { return (alert = currentAlert()) != nullptr; }))
        return false;
    return answerPermanentDelete(alert, QStringLiteral("确认删除"));
}

// Polls until the top dialog is a T. A dialog of another type casts to null and keeps the wait
// going. The wait's own result is dropped because the pointer says the same: null means the time
// ran out, so callers verify it before use.
template<typename T>
T *waitForDialog(Ui::TestApp &app)
{
    T *dialog = nullptr;
    (void)QTest::qWaitFor([&] { return (dialog = qobject_cast<T *>(app.topDialog())) != nullptr; }, ServiceWaitMs);
    return dialog;
}

} // namespace

// One long slot holds the whole scenario, because the steps build on each other: step 4 needs the
// server from step 1, step 6 needs the key pair from step 5, and step 7 deletes what both
// additions left. The set-up changes process-wide state (service address, session, secret store),
// which the slot then relies on.
class TestE2eServers final : public QObject
{
    Q_OBJECT

private:
    MoorcellRunner m_service;
    // Filled by the login in initTestCase and put into the preferences by the scenario, so that
    // its start-up finds an operator already signed in.
    QString m_token;

private Q_SLOTS:
    void initTestCase()
    {
        // Panels finish installing three seconds after their server was added.
        m_service.setSetting(QStringLiteral("host_install_seconds"), QStringLiteral("3"));
        // The key file and base URL used below belong to this run of the service, so the start
        // comes before them, and both must be in place before the first page makes a call.
        QVERIFY2(m_service.start(), qPrintable(m_service.errorText()));
        qputenv("TARNWICK_SERVICE_KEY_FILE", QFile::encodeName(m_service.serviceKeyFile()));
        ServiceKey::forget();
        AppSettings::setServiceBaseUrl(m_service.baseUrl());
        // Configuration and session start out empty, so nothing held in this process from before
        // can stand in for what the start-up has to fetch.
        setServiceConfig({});
        resetSession();
        setStartupRetryDelay(200);
        // Keeps the panel account saved in step 1 in memory, away from the desktop's own secret
        // store, and lets the test read it back.
        setAppSecrets(createMemorySecretStore());

        {
            // The inner scope destroys this app before the scenario creates its own. Its start-up
            // has to finish first, since the calls after the block go straight to the service
            // without a page.
            Ui::TestApp app;
            app.open("/");
            QTRY_VERIFY_WITH_TIMEOUT(startupState().status, ServiceWaitMs);
            QVERIFY(Ui::waitForOverlayGone());
        }
        // waitFor runs the event loop until the coroutine ends, so the call reads like a blocking
        // one while its network events are still delivered.
        const Map added = QCoro::waitFor(callService(
            Map{{"method", "admin.add"}, {"username", Username}, {"password", Password}, {"email", "ops@example.test"}}));
        QVERIFY2(ServiceReply::ok(added), qPrintable(ServiceReply::message(added)));
        const Map login = QCoro::waitFor(loginAdmin(Username, Password));
        QVERIFY2(ServiceReply::ok(login), qPrintable(ServiceReply::message(login)));
        m_token = login.text("access_token");
        QVERIFY(!m_token.isEmpty());
    }

    void cleanupTestCase() { m_service.stop(); }

    void anOperatorRunsServers()
    {
        Ui::TestApp app;
        // Signed in: the start-up on "/" gives the session and its key.
        appPreferences().setText("access_token", m_token);
        // The start-up in initTestCase left status true. Without this reset the wait below could
        // pass at once, before this app's own start-up had run.
        startupState() = StartupState{};
        app.open("/");
        QVERIFY(QTest::qWaitFor([] { return startupState().status && !isOverlayShown(); }, ServiceWaitMs));
        QVERIFY(!sessionKey().isEmpty());

        app.open("/site/host");
        // The page is used again after the key pair page has been on top of it, so it is held by a
        // pointer that turns null if the page is destroyed.
        QPointer<ServerListPage> page = qobject_cast<ServerListPage *>(app.topPage());
        QVERIFY(page);
        QVERIFY(Ui::waitForOverlayGone(ServiceWaitMs));
        QVERIFY(page->rows().isEmpty());
        QVERIFY(Ui::findByText(QStringLiteral("您还没有添加服务器"), page)->isVisible());

        // 1. A server with a password and the Chinese panel: the service asks for a panel account.
        QVERIFY(Ui::click(Ui::findByToolTip(QStringLiteral("添加服务器"), page)));
        ServerFormDialog *form = waitForDialog<ServerFormDialog>(app);
        QVERIFY(form);
        // The form loads its key pairs after it opens, so typing waits until that is done.
        QTRY_VERIFY(form->isKeyPairListLoaded());
        QVERIFY(Ui::typeText(form->addressField(), QStringLiteral("203.0.113.10")));
        QVERIFY(Ui::typeText(form->passwordField(), QStringLiteral("ssh-Pa55")));
        QVERIFY(Ui::typeText(form->aliasField(), QStringLiteral("主站")));
        QVERIFY(Ui::click(form->submitButton()));
        BindPanelAccountAlert *bind = nullptr;
        // The submit in this case leads to an alert, not to a new row. Another kind of alert casts
        // to null and does not end the wait.
        QVERIFY(QTest::qWaitFor([&] { return (bind = qobject_cast<BindPanelAccountAlert *>(currentAlert())); },
                                ServiceWaitMs));
        QVERIFY(Ui::typeText(bind->usernameField(), QStringLiteral("13800000000")));
        QVERIFY(Ui::typeText(bind->passwordField(), QStringLiteral("vendor-pw")));
        QVERIFY(Ui::click(bind->bindButton()));
        // The form is not submitted a second time: binding the account alone has to carry the
        // pending addition through to one row.
        QTRY_VERIFY_WITH_TIMEOUT(page->rows().size() == 1, ServiceWaitMs);
        QVERIFY(Ui::waitForOverlayGone(ServiceWaitMs));
        QCOMPARE(page->rows().first().text("bt_username"), QStringLiteral("13800000000"));
        // The account must reach two places: the row from the service and the local secret store.
        // An absent secret becomes an empty string, which makes the check fail in the ordinary
        // way.
        QVERIFY(QCoro::waitFor(appSecrets().read("bt_account")).value_or(QString()).contains("13800000000"));

        // 2. Its card shows the install log, then live gauges once the panel is in.
        ServerCard *card = cardOf(page, QStringLiteral("主站"));
        QVERIFY(card);
        ServerStatusPanel *status = card->statusPanel();
        // The log has to be caught while the panel is installing, about three seconds from the
        // addition, so this wait comes before the others. The first gauge value and the clearing
        // of the log may come at different moments, hence a wait for each.
        QTRY_VERIFY_WITH_TIMEOUT(status->status().log.text("title") == QStringLiteral("正在安装面板"), ServiceWaitMs);
        QTRY_VERIFY_WITH_TIMEOUT(status->cpuGauge()->value().has_value(), ServiceWaitMs);
        QTRY_VERIFY_WITH_TIMEOUT(status->status().log.isEmpty(), ServiceWaitMs);
        // These are read without a wait: once the CPU gauge has a value and the log is gone, load
        // and memory must have theirs too. has_value() tells a missing reading from a reading of
        // zero.
        QVERIFY(status->loadGauge()->value().has_value());
        QVERIFY(status->memoryGauge()->value().has_value());
        QVERIFY(status->memoryGauge()->label().endsWith(QStringLiteral("(MB)")));
        QVERIFY(!status->bindPrompt()->isVisible());
        Ui::saveShot(app.window(), QStringLiteral("e2e-server-list"));

        // 3. The panel login: address and account, then a temporary link.
        // The row still says "installing": the action reads the server again first.
        QVERIFY(Ui::click(card->actionButton(QStringLiteral("访问宝塔面板"))));
        PanelLoginDialog *panel = waitForDialog<PanelLoginDialog>(app);
        QVERIFY(panel);
        // The dialog is up before its account has arrived, and the address stays empty until then.
        QTRY_VERIFY_WITH_TIMEOUT(!panel->panelAccount().text("panel_url").isEmpty(), ServiceWaitMs);
        QVERIFY(Ui::waitForOverlayGone());
        QVERIFY(panel->panelAccount().text("panel_url").startsWith(QStringLiteral("http")));
        QCOMPARE(panel->usernameField()->text(), panel->panelAccount().text("username"));
        // Switching tabs replaces the account's address, so the first one is kept for comparison.
        // The tab name alone could change before the temporary link is there; a different address
        // and a closed overlay show that the reply has arrived.
        const QString accountUrl = panel->panelAccount().text("panel_url");
        QVERIFY(Ui::click(panel->tabSwitch()->segment(1)));
        QTRY_VERIFY_WITH_TIMEOUT(panel->tab() == QStringLiteral("temp")
                                     && panel->panelAccount().text("panel_url") != accountUrl
                                     && !isOverlayShown(),
                                 ServiceWaitMs);
        Ui::saveShot(app.window(), QStringLiteral("e2e-panel-login"));
        QVERIFY(Ui::click(panel->closeButton()));
        QTRY_VERIFY(!app.topDialog());

        // 4. Anti-brute-force: switch the service on and apply.
        QVERIFY(Ui::click(card->actionButton(QStringLiteral("一键防爆破"))));
        AntiBruteForceDialog *fail2ban = waitForDialog<AntiBruteForceDialog>(app);
        QVERIFY(fail2ban);
        QVERIFY(Ui::waitForOverlayGone(ServiceWaitMs));
        // A click toggles, so clicking without looking would switch off a box that the loaded
        // settings had already ticked. Reading the boxes also has to wait for the overlay to go.
        if (!fail2ban->statusOnBox()->isChecked())
            QVERIFY(Ui::click(fail2ban->statusOnBox()));
        if (!fail2ban->webNewBox()->isChecked())
            QVERIFY(Ui::click(fail2ban->webNewBox()));
        QVERIFY(Ui::click(fail2ban->applyButton()));
        QVERIFY(Ui::waitForOverlay(Kind::Success, QStringLiteral("防爆破设置成功"), ServiceWaitMs));
        QVERIFY(Ui::waitForOverlayGone());
        QVERIFY(Ui::click(fail2ban->closeButton()));
        QTRY_VERIFY(!app.topDialog());
        // The setting is checked twice: in a fresh reading from the service, which shows it was
        // stored, and in the page's own row, which shows the list took the change without being
        // reopened.
        const qint64 firstId = page->rows().first().integer("id");
        const Map stored = QCoro::waitFor(getHost(firstId));
        QVERIFY(stored.map("host").map("config").map("fail2Ban").flag("status"));
        QVERIFY(page->rows().first().map("config").map("fail2Ban").flag("status"));

        // 5. Key pairs: one generated by the service, one imported.
        QVERIFY(Ui::click(Ui::findByToolTip(QStringLiteral("RSA密钥"), page)));
        // The macro only tests, so the cast is repeated to obtain the page once it is known to be
        // on top.
        QTRY_VERIFY(qobject_cast<KeyPairPage *>(app.topPage()));
        QPointer<KeyPairPage> keys = qobject_cast<KeyPairPage *>(app.topPage());
        QVERIFY(Ui::waitForOverlayGone(ServiceWaitMs));
        QVERIFY(keys->keyPairs().isEmpty());

        QVERIFY(Ui::click(keys->addButton()));
        KeyPairDialog *keyDialog = waitForDialog<KeyPairDialog>(app);
        QVERIFY(keyDialog);
        QVERIFY(Ui::typeText(keyDialog->nameField(), QStringLiteral("生成的")));
        QVERIFY(Ui::click(keyDialog->modeSwitch()->segment(1)));
        // The second segment has the service generate the pair. The field is tested for null first
        // because the polling may start before the dialog has built it.
        QTRY_VERIFY_WITH_TIMEOUT(keyDialog->publicKeyField()
                                     && keyDialog->publicKeyField()->text().startsWith(QStringLiteral("ssh-rsa ")),
                                 ServiceWaitMs);
        QVERIFY(Ui::waitForOverlayGone());
        QVERIFY(Ui::click(keyDialog->submitButton()));
        QTRY_VERIFY_WITH_TIMEOUT(keys->keyPairs().size() == 1, ServiceWaitMs);
        QVERIFY(Ui::waitForOverlayGone());

        // A private key made elsewhere, pasted in.
        const Map made = QCoro::waitFor(makeKeyPair());
        QVERIFY(ServiceReply::ok(made));
        const QString privateKey = decryptText(made.text("private_key"), true);
        QVERIFY(privateKey.contains(QStringLiteral("PRIVATE KEY")));
        QVERIFY(Ui::click(keys->addButton()));
        keyDialog = waitForDialog<KeyPairDialog>(app);
        QVERIFY(keyDialog);
        QVERIFY(Ui::typeText(keyDialog->nameField(), QStringLiteral("导入的")));
        keyDialog->importField()->setText(privateKey);
        QVERIFY(Ui::click(keyDialog->submitButton()));
        QTRY_VERIFY_WITH_TIMEOUT(keys->keyPairs().size() == 2, ServiceWaitMs);
        QVERIFY(Ui::waitForOverlayGone());
        // The new pair is expected at the end of the list. It is held by value because step 6
        // needs its id after the key pair page has been left.
        const Map imported = keys->keyPairs().last();
        QCOMPARE(imported.text("name"), QStringLiteral("导入的"));
        QVERIFY(imported.text("public_key").startsWith(QStringLiteral("ssh-rsa ")));
        Ui::saveShot(app.window(), QStringLiteral("e2e-key-pairs"));
        QVERIFY(Ui::click(keys->frame()->backButton()));
        // QCOMPARE wants both sides of one type, hence the cast. Comparing pointers shows that
        // going back returns to the same list page, not to a new one.
        QTRY_COMPARE(app.topPage(), static_cast<Page *>(page.data()));

        // 6. A second server that logs in with the imported pair, its panel already installed.
        QVERIFY(Ui::click(Ui::findByToolTip(QStringLiteral("添加服务器"), page)));
        form = waitForDialog<ServerFormDialog>(app);
        QVERIFY(form);
        QTRY_VERIFY_WITH_TIMEOUT(form->isKeyPairListLoaded(), ServiceWaitMs);
        // Both pairs from step 5 must be offered: this form loads its own list when it opens.
        QCOMPARE(form->keyPairs().size(), 2);
        QVERIFY(Ui::typeText(form->addressField(), QStringLiteral("198.51.100.20")));
        QVERIFY(Ui::click(form->modeSwitch()->segment(1)));
        // The field takes the pair's id as text. The same id must come back as the row's ssh_id
        // below, which ties the server to the imported pair and not to the generated one.
        form->keyPairField()->choose(QString::number(imported.integer("id")));
        // The third panel box is the one that ends up as panel_name "installed" in the row. No
        // panel account is asked for on this path, so the row follows the submit directly.
        QVERIFY(Ui::click(form->panelBoxes().at(2)));
        QVERIFY(Ui::click(form->submitButton()));
        QTRY_VERIFY_WITH_TIMEOUT(page->rows().size() == 2, ServiceWaitMs);
        QVERIFY(Ui::waitForOverlayGone());
        // The later server is listed first. Its name is its address, as is the first server's,
        // although that one also has an alias as its card title.
        QCOMPARE(rowNames(page), (QStringList{"198.51.100.20", "203.0.113.10"}));
        QCOMPARE(page->rows().first().integer("ssh_id"), imported.integer("id"));
        QCOMPARE(page->rows().first().text("panel_name"), QStringLiteral("installed"));

        // 7. Delete the first server by its card, then every server under a search.
        QVERIFY(Ui::click(cardOf(page, QStringLiteral("主站"))->actionButton(QStringLiteral("删除"))));
        QVERIFY(confirmDelete());
        // Comparing names and not just the count shows that the right server went: the one whose
        // card was clicked is gone, the other remains.
        QTRY_VERIFY_WITH_TIMEOUT(rowNames(page) == QStringList{"198.51.100.20"}, ServiceWaitMs);

        QVERIFY(Ui::typeText(page->searchField(), QStringLiteral("198.51")));
        QVERIFY(Ui::click(Ui::findByToolTip(QStringLiteral("搜索"), page)));
        QVERIFY(Ui::waitForOverlayGone(ServiceWaitMs));
        QCOMPARE(rowNames(page), QStringList{"198.51.100.20"});
        page->selectAllBox()->toggle();
        // The deletion below is meant for everything the search finds, so the selection must have
        // reached its check-all state before the button is clicked.
        QTRY_VERIFY(page->selection().checkAll());
        QVERIFY(Ui::clickText(QStringLiteral("删除"), page->frame()->bottomBar()));
        QVERIFY(confirmDelete());
        QTRY_VERIFY_WITH_TIMEOUT(page->rows().isEmpty(), ServiceWaitMs);
        // Asks the service again without the search text, so an empty answer means the servers are
        // gone and not merely filtered out of view.
        const Map left = QCoro::waitFor(searchHosts());
        QVERIFY(left.list("host_list").isEmpty());
        QVERIFY(Ui::findByText(QStringLiteral("您还没有添加服务器"), page)->isVisible());
    }
};

// Widgets need the full application object this macro creates. The include after it brings in the
// meta-object code for a Q_OBJECT class defined in a source file.
QTEST_MAIN(TestE2eServers)
#include "tst_e2e_servers.moc"
