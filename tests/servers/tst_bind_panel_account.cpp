// The panel account alert against the scripted service: its look, the phone
// number and password checks, checking or binding the account and keeping it,
// failures that keep the alert open, the remembered account in the secret
// store (never the settings file), and the registration link.

#include "support/ScriptedService.h"
#include "support/UiHelpers.h"

#include "controls/Dialogs.h"
#include "controls/FormControls.h"
#include "servers/BindPanelAccountDialog.h"
#include "service/AppSettings.h"
#include "service/Json.h"
#include "service/Preferences.h"
#include "service/SecretStore.h"
#include "service/ServiceConfig.h"
#include "service/Session.h"

#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QUrl>
#include <QtTest>

using Kind = OverlayState::Kind;

namespace {

// This key names the account entry in the secret store. The tests also look it up in the
// preferences to prove nothing was written there.
const QString AccountKey = QStringLiteral("bt_account");

// Builds the body of a scripted answer. For example, reply(-1, "x") becomes an object whose code
// is -1 and whose msg is "x".
QString reply(int code, const QString &message)
{
    return Json::stringify(Map{{"code", code}, {"msg", message}});
}

// QCoro::waitFor runs an event loop until the read has finished, so a test can compare the result
// directly. With nothing stored the result is std::nullopt.
std::optional<QString> storedAccount()
{
    return QCoro::waitFor(appSecrets().read(AccountKey));
}

// By default QVERIFY leaves just the function it stands in. A failed write is therefore recorded
// as a failure, but the calling test carries on.
void storeAccount(const QString &text)
{
    QVERIFY(QCoro::waitFor(appSecrets().write(AccountKey, text)));
}

// A caller that, like the server card, shows its own toast once the dialog has completed.
QCoro::Task<void> bindThenToast(QWidget *context, std::shared_ptr<Ui::Outcome<Map>> out)
{
    // Host id 0 takes the new-server route, so the first request is bt.account.check. The shared
    // pointer is held by the coroutine frame, which keeps the outcome alive while this line is
    // suspended.
    out->value = co_await showBindPanelAccountDialog(context, 0);
    // Set after the value, because the test polls this flag and then reads the value.
    out->done = true;
    // An empty map is what a cancelled dialog returns, so the toast is shown for a completed
    // binding alone.
    if (!out->value.isEmpty())
        showSuccessToast(QString::fromUtf8("宝塔账号绑定成功"));
}

} // namespace

// Qt Test runs init() and cleanup() around every test and every data row, so no service, window or
// alert is carried over. A typical test opens the alert, fills it in, clicks a button and waits on
// m_outcome. It then compares the requests the service recorded and the text left in the secret
// store.
class TestBindPanelAccount final : public QObject
{
    Q_OBJECT

private:
    // Declared before the app so that the app is destroyed first, the same order cleanup()
    // follows.
    std::unique_ptr<ScriptedService> m_service;
    std::unique_ptr<Ui::TestApp> m_app;
    // Receives the result of the dialog opened last. Its done flag stays false while the alert is
    // still waiting for the user.
    std::shared_ptr<Ui::Outcome<Map>> m_outcome;
    // Addresses handed to the browser opener, collected here instead of starting a real browser.
    QList<QUrl> m_opened;

    // Starts the dialog without waiting for its result, then waits for its alert to become the
    // current one. Returns null if none appears in time, so callers check it first. The QPointer
    // turns null by itself once the alert is deleted.
    QPointer<BindPanelAccountAlert> open(qint64 hostId = 0)
    {
        // A new object for every opening, so the result of an earlier dialog can't be mistaken for
        // that of the next one.
        m_outcome = std::make_shared<Ui::Outcome<Map>>();
        Ui::track(showBindPanelAccountDialog(m_app->window(), hostId), m_outcome);
        // The dialog is a coroutine, so its alert need not be up yet when the call returns.
        if (!QTest::qWaitFor([] { return qobject_cast<BindPanelAccountAlert *>(currentAlert()) != nullptr; }))
            return nullptr;
        return qobject_cast<BindPanelAccountAlert *>(currentAlert());
    }

    // Types the account as a user would. An empty argument leaves its field empty, and the result
    // is false as soon as typing into a field fails.
    static bool fill(BindPanelAccountAlert *alert, const QString &phone, const QString &password)
    {
        // A remembered account may have been filled in already, and typing must not add to that
        // text.
        alert->usernameField()->setText(QString());
        alert->passwordField()->setText(QString());
        return (phone.isEmpty() || Ui::typeText(alert->usernameField(), phone))
               && (password.isEmpty() || Ui::typeText(alert->passwordField(), password));
    }

private Q_SLOTS:
    void init()
    {
        // The service has to exist before its address can be set, and both come before the app
        // that will send requests.
        m_service = std::make_unique<ScriptedService>();
        AppSettings::setServiceBaseUrl(m_service->baseUrl());
        resetSession();
        setServiceConfig(Map{{"site_url", "https://tarnwick.example/"}});
        m_app = std::make_unique<Ui::TestApp>(Ui::blankPage);
        m_app->open(QStringLiteral("/servers"));
        // The test object lives through all the tests, so addresses from an earlier one would
        // still be listed.
        m_opened.clear();
        // Returning true reports the address as opened, which is what the registration link test
        // needs for its confirmation toast. The lambda captures this test object, so cleanup()
        // removes it again.
        setBrowserOpener([this](const QUrl &url) {
            m_opened.append(url);
            return true;
        });
    }

    void cleanup()
    {
        setBrowserOpener(nullptr);
        // The app goes before the service so that no window outlives the service it talks to.
        // Deferred deletions are flushed last, so they don't run during the next test.
        m_app.reset();
        m_service.reset();
        Ui::flushDeletes();
    }

    // Nothing is stored at this point, so the fields are empty while the box starts out checked. A
    // stored account with "cache" off opens with the box unchecked instead.
    void firstOpeningShowsEmptyFields()
    {
        const QPointer<BindPanelAccountAlert> alert = open();
        QVERIFY(alert);
        QCOMPARE(alert->style(), AlertStyle::Plain);
        QVERIFY(!alert->closeButton());
        QCOMPARE(alert->title(), QStringLiteral("绑定宝塔账号"));
        QCOMPARE(alert->buttonLabels(), (QStringList{"取消", "绑定"}));
        auto *note = qobject_cast<QLabel *>(Ui::findByText(QStringLiteral("宝塔官方规定中文版宝塔面板必须绑定账号"), alert));
        QVERIFY(note);
        QCOMPARE(note->font().pixelSize(), 12);
        // Finding the line edit by its hint and comparing pointers proves that the hint belongs to
        // this very field, not just that it appears somewhere in the alert.
        QCOMPARE(Ui::findByHint(QStringLiteral("手机号"), alert), alert->usernameField()->lineEdit());
        QCOMPARE(Ui::findByHint(QStringLiteral("密码"), alert), alert->passwordField()->lineEdit());
        QCOMPARE(alert->passwordField()->lineEdit()->echoMode(), QLineEdit::Password);
        QCOMPARE(alert->usernameField()->text(), QString());
        QCOMPARE(alert->passwordField()->text(), QString());
        QVERIFY(alert->cacheBox()->isChecked());
        QCOMPARE(alert->cacheBox()->accessibleName(), QStringLiteral("下次自动使用该账号"));
        // The box at the left, the link at the right, under the fields.
        QVERIFY(alert->cacheBox()->x() < alert->registrationLink()->x());
        // The link and the password field may have different parents, so both positions are mapped
        // to the alert before they are compared.
        QVERIFY(alert->registrationLink()->mapTo(alert, QPoint()).y()
                > alert->passwordField()->mapTo(alert, QPoint()).y());
        QCOMPARE(alert->registrationLink()->accessibleName(), QStringLiteral("注册宝塔账号"));
        Ui::saveShot(m_app->window(), QStringLiteral("bind-panel-account"));
    }

    // Rows with a bad phone number carry a password, so the phone check alone can explain the
    // message. The numbers have 10 and 12 characters, one either side of the accepted 11.
    void checks_data()
    {
        QTest::addColumn<QString>("phone");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("message");
        QTest::newRow("no phone") << "" << "pw" << "请输入正确的手机号";
        QTest::newRow("10 characters") << "1380013800" << "pw" << "请输入正确的手机号";
        QTest::newRow("12 characters") << "138001380001" << "pw" << "请输入正确的手机号";
        // The phone number has 11 characters and passes, which lets the password check answer.
        QTest::newRow("no password") << "13800138000" << "" << "请输入密码";
        // Any 11 characters pass the phone check.
        QTest::newRow("11 letters, no password") << "abcdefghijk" << "" << "请输入密码";
    }

    void checks()
    {
        QFETCH(QString, phone);
        QFETCH(QString, password);
        QFETCH(QString, message);
        const QPointer<BindPanelAccountAlert> alert = open();
        QVERIFY(alert);
        QVERIFY(fill(alert, phone, password));
        QVERIFY(Ui::click(alert->bindButton()));
        QVERIFY(Ui::waitForOverlay(Kind::Info, message));
        // Waiting for the service to settle gives a wrongly sent request time to arrive before the
        // list is found empty.
        QVERIFY(m_service->waitForIdle());
        QVERIFY(m_service->requests().isEmpty());
        // The same alert must still be up, not a new one with the same look.
        QCOMPARE(currentAlert(), alert.data());
    }

    // The host id selects the first request. With 0 the account is just checked and no host_id is
    // sent; with 7 it is bound to that server and host_id follows the method.
    void bindsAndKeepsTheAccount_data()
    {
        QTest::addColumn<qint64>("hostId");
        QTest::addColumn<QString>("firstMethod");
        QTest::addColumn<QStringList>("firstFields");
        QTest::newRow("new server") << qint64(0) << "bt.account.check"
                                    << QStringList{"method", "username", "password"};
        QTest::newRow("existing server") << qint64(7) << "host.bt.bind"
                                         << QStringList{"method", "host_id", "username", "password"};
    }

    // Follows a successful binding from the click to the stored account. Both routes end with
    // bt.account.save, and then the account must be in the secret store and absent from the
    // settings file.
    void bindsAndKeepsTheAccount()
    {
        QFETCH(qint64, hostId);
        QFETCH(QString, firstMethod);
        QFETCH(QStringList, firstFields);
        // The settings file of this run: the account must never land there.
        QTemporaryDir dir;
        const QString settingsPath = dir.filePath(QStringLiteral("settings.ini"));
        setAppPreferences(createSettingsPreferenceStore(settingsPath));
        // Writing a harmless preference makes sure the settings file has content. Finding "theme"
        // later shows that the right file was read, so the absence of the account means something.
        appPreferences().setText(QStringLiteral("theme"), QStringLiteral("light"));

        const QPointer<BindPanelAccountAlert> alert = open(hostId);
        QVERIFY(alert);
        QCOMPARE(alert->hostId(), hostId);
        QVERIFY(fill(alert, QStringLiteral("13800138000"), QStringLiteral("p@ss word")));
        // Holding back the first answer keeps the loading overlay up long enough to be checked.
        // Without it the overlay could be gone before the comparison.
        m_service->hold(firstMethod);
        QVERIFY(Ui::click(alert->bindButton()));
        QVERIFY(m_service->waitForRequest(firstMethod));
        QCOMPARE(Ui::overlay().kind, Kind::Loading);
        QCOMPARE(Ui::overlay().text, QStringLiteral("正在绑定宝塔账号"));
        m_service->release(firstMethod);
        QTRY_VERIFY(m_outcome->done);
        QVERIFY(Ui::waitForOverlayGone());
        QVERIFY(!currentAlert());

        // The account is saved after the first request has succeeded, and nothing else is sent.
        QCOMPARE(m_service->methods(), (QStringList{firstMethod, "bt.account.save"}));
        const RecordedRequest first = m_service->last(firstMethod);
        QCOMPARE(first.names(), firstFields);
        if (hostId > 0)
            QCOMPARE(first.field("host_id"), QString::number(hostId));
        QCOMPARE(first.field("username"), QStringLiteral("13800138000"));
        // The "@" and the space must survive the encoding of the request unchanged.
        QCOMPARE(first.field("password"), QStringLiteral("p@ss word"));
        const RecordedRequest save = m_service->last("bt.account.save");
        QCOMPARE(save.names(), (QStringList{"method", "username", "password"}));
        QCOMPARE(save.field("username"), QStringLiteral("13800138000"));
        QCOMPARE(save.field("password"), QStringLiteral("p@ss word"));

        // The key order matters here, because the stored text is compared with this map written
        // out as JSON.
        const Map expected{{"username", "13800138000"}, {"password", "p@ss word"}, {"cache", true}};
        QCOMPARE(m_outcome->value, expected);
        QCOMPARE(storedAccount(), std::optional<QString>(Json::stringify(expected)));
        // First the preference store is asked for the key, then the raw file is searched, which
        // would also find the account under another key.
        QVERIFY(!appPreferences().text(AccountKey));
        QFile file(settingsPath);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray settings = file.readAll();
        QVERIFY(settings.contains("theme"));
        QVERIFY(!settings.contains("bt_account"));
        QVERIFY(!settings.contains("13800138000"));
        // This short piece occurs in the password value and in the key "password", so it would be
        // found even if the "@" or the space were written in escaped form.
        QVERIFY(!settings.contains("word"));
    }

    // A secret store that refuses the account (no keyring, a locked one): the
    // binding completes, the error toast says so after the caller's own toast,
    // and nothing lands anywhere else.
    void refusedSecretStoreSaysSo()
    {
        QTemporaryDir dir;
        const QString settingsPath = dir.filePath(QStringLiteral("settings.ini"));
        setAppPreferences(createSettingsPreferenceStore(settingsPath));
        // The argument makes this store refuse writes, and it has to be in place before the dialog
        // tries to keep the account.
        setAppSecrets(createMemorySecretStore(true));

        // The outcome is set up by hand instead of through open(), because the caller's own toast
        // has to be part of the sequence.
        m_outcome = std::make_shared<Ui::Outcome<Map>>();
        bindThenToast(m_app->window(), m_outcome);
        QTRY_VERIFY(qobject_cast<BindPanelAccountAlert *>(currentAlert()));
        auto *alert = qobject_cast<BindPanelAccountAlert *>(currentAlert());
        QVERIFY(fill(alert, QStringLiteral("13800138000"), QStringLiteral("p@ss word")));
        QVERIFY(Ui::click(alert->bindButton()));
        QTRY_VERIFY(m_outcome->done);
        // The caller gets the full account with "cache" still true, although the store refused it.
        QCOMPARE(m_outcome->value,
                 (Map{{"username", "13800138000"}, {"password", "p@ss word"}, {"cache", true}}));
        QVERIFY(!currentAlert());
        QVERIFY(Ui::waitForOverlay(Kind::Error, QStringLiteral("账号未能保存：系统密钥环不可用")));
        QCOMPARE(m_service->methods(), (QStringList{"bt.account.check", "bt.account.save"}));

        QCOMPARE(storedAccount(), std::nullopt);
        QVERIFY(!appPreferences().text(AccountKey));
        QFile file(settingsPath);
        // No preference is written in this test, so the file may not exist. Failing to open it
        // counts as a pass.
        QVERIFY(!file.open(QIODevice::ReadOnly) || !file.readAll().contains("13800138000"));

        // The next opening has nothing to offer.
        Ui::tapOverlay();
        QVERIFY(Ui::waitForOverlayGone());
        const QPointer<BindPanelAccountAlert> next = open();
        QVERIFY(next);
        QCOMPARE(next->usernameField()->text(), QString());
    }

    // A refusal stops the sequence at the failing request. When the first one is refused nothing
    // is saved; when the save is refused, the check before it has already gone out.
    void failureKeepsTheAlertOpen_data()
    {
        QTest::addColumn<qint64>("hostId");
        QTest::addColumn<QString>("failingMethod");
        QTest::addColumn<QStringList>("sent");
        QTest::newRow("check refused") << qint64(0) << "bt.account.check" << QStringList{"bt.account.check"};
        QTest::newRow("bind refused") << qint64(3) << "host.bt.bind" << QStringList{"host.bt.bind"};
        QTest::newRow("save refused") << qint64(0) << "bt.account.save"
                                      << QStringList{"bt.account.check", "bt.account.save"};
    }

    void failureKeepsTheAlertOpen()
    {
        QFETCH(qint64, hostId);
        QFETCH(QString, failingMethod);
        QFETCH(QStringList, sent);
        // The stored account differs from the typed one in both name and password, so any
        // overwriting would show.
        storeAccount(QStringLiteral("{\"username\":\"13900000000\",\"password\":\"old\",\"cache\":true}"));
        const QPointer<BindPanelAccountAlert> alert = open(hostId);
        QVERIFY(alert);
        QVERIFY(fill(alert, QStringLiteral("13800138000"), QStringLiteral("wrong")));
        // The refusal is given once, so the second attempt further down can succeed without new
        // scripting.
        m_service->replyOnce(failingMethod, reply(-1, QStringLiteral("账号或密码错误")));
        QVERIFY(Ui::click(alert->bindButton()));
        QVERIFY(Ui::waitForOverlay(Kind::Error, QStringLiteral("账号或密码错误")));
        QVERIFY(m_service->waitForIdle());
        QCOMPARE(m_service->methods(), sent);
        QCOMPARE(currentAlert(), alert.data());
        // The dialog's coroutine is still waiting, so the caller has received nothing yet.
        QVERIFY(!m_outcome->done);
        QCOMPARE(alert->usernameField()->text(), QStringLiteral("13800138000"));
        QCOMPARE(alert->passwordField()->text(), QStringLiteral("wrong"));
        QCOMPARE(storedAccount(),
                 std::optional<QString>("{\"username\":\"13900000000\",\"password\":\"old\",\"cache\":true}"));

        // Another attempt once the toast is gone.
        Ui::tapOverlay();
        QVERIFY(Ui::waitForOverlayGone());
        QVERIFY(Ui::click(alert->bindButton()));
        QTRY_VERIFY(m_outcome->done);
        // The second click works with the text still in the fields; nothing was typed again.
        QCOMPARE(m_outcome->value.text("username"), QStringLiteral("13800138000"));
    }

    void storedAccountPrefills_data()
    {
        QTest::addColumn<bool>("cache");
        QTest::newRow("cache on") << true;
        QTest::newRow("cache off") << false;
    }

    // With "cache" off the account is in the store but isn't offered: both fields stay empty and
    // the box shows the stored choice.
    void storedAccountPrefills()
    {
        QFETCH(bool, cache);
        storeAccount(Json::stringify(Map{{"username", "13900000000"}, {"password", "kept"}, {"cache", cache}}));
        const QPointer<BindPanelAccountAlert> alert = open();
        QVERIFY(alert);
        QCOMPARE(alert->usernameField()->text(), cache ? QStringLiteral("13900000000") : QString());
        QCOMPARE(alert->passwordField()->text(), cache ? QStringLiteral("kept") : QString());
        QCOMPARE(alert->cacheBox()->isChecked(), cache);
    }

    void uncheckedCacheEmptiesTheNextOpening()
    {
        const QPointer<BindPanelAccountAlert> alert = open();
        QVERIFY(alert);
        QVERIFY(fill(alert, QStringLiteral("13800138000"), QStringLiteral("pw")));
        // The box starts out checked, so a single click turns it off.
        QVERIFY(Ui::click(alert->cacheBox()));
        QVERIFY(!alert->cacheBox()->isChecked());
        QVERIFY(Ui::click(alert->bindButton()));
        QTRY_VERIFY(m_outcome->done);
        // Kept although "cache" is off; only the prefilling stops.
        const Map expected{{"username", "13800138000"}, {"password", "pw"}, {"cache", false}};
        QCOMPARE(m_outcome->value, expected);
        QCOMPARE(storedAccount(), std::optional<QString>(Json::stringify(expected)));

        // This opens a second dialog in the same test, so it reads what the first one has just
        // stored.
        const QPointer<BindPanelAccountAlert> next = open();
        QVERIFY(next);
        QCOMPARE(next->usernameField()->text(), QString());
        QCOMPARE(next->passwordField()->text(), QString());
        QVERIFY(!next->cacheBox()->isChecked());
    }

    void cancelWritesNothing()
    {
        const QString before = QStringLiteral("{\"username\":\"13900000000\",\"password\":\"old\",\"cache\":true}");
        storeAccount(before);
        const QPointer<BindPanelAccountAlert> alert = open();
        QVERIFY(alert);
        QVERIFY(fill(alert, QStringLiteral("13800138000"), QStringLiteral("new")));
        // The box is changed as well as the fields, so the comparison with the stored text covers
        // all three values.
        QVERIFY(Ui::click(alert->cacheBox()));
        QVERIFY(Ui::click(alert->cancelButton()));
        QTRY_VERIFY(m_outcome->done);
        // An empty map is how the caller tells cancelling from binding.
        QVERIFY(m_outcome->value.isEmpty());
        QVERIFY(m_service->requests().isEmpty());
        QCOMPARE(storedAccount(), std::optional<QString>(before));
    }

    void registrationLinkOpensTheVendorPage()
    {
        const QPointer<BindPanelAccountAlert> alert = open();
        QVERIFY(alert);
        QVERIFY(Ui::click(alert->registrationLink()));
        QVERIFY(Ui::waitForOverlay(Kind::Info, QStringLiteral("已在浏览器打开")));
        QCOMPARE(m_opened, (QList<QUrl>{QUrl(QStringLiteral("https://www.bt.cn/?invite_code=tarnwick"))}));
        // Following the link leaves the alert open, so the user can come back and enter the new
        // account.
        QCOMPARE(currentAlert(), alert.data());
        QVERIFY(m_service->requests().isEmpty());
    }
};

// The tests create widgets, so they need the application object this macro sets up.
QTEST_MAIN(TestBindPanelAccount)
#include "tst_bind_panel_account.moc"
