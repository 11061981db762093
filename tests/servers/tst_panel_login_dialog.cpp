// The panel login dialog against the scripted service: the loads of both tabs,
// the service's note that blocks opening and resetting, a failed load, the
// checks and fields of a reset, and what each copy action puts on the clipboard.

#include "support/ScriptedService.h"
#include "support/UiHelpers.h"

#include "controls/Dialogs.h"
#include "controls/ElidedLabel.h"
#include "controls/FormControls.h"
#include "controls/Page.h"
#include "controls/SegmentSwitch.h"
#include "servers/PanelLoginDialog.h"
#include "service/AppSettings.h"
#include "service/Json.h"
#include "service/ServiceConfig.h"
#include "shell/Navigator.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QToolButton>
#include <QUrl>
#include <QtTest>

#include <memory>
#include <optional>

using Kind = OverlayState::Kind;

namespace {

const QString PanelUrl = QStringLiteral("https://10.0.0.5:8888/a1b2c3");
const QString TempUrl = QStringLiteral("https://10.0.0.5:8888/login?tmp_token=Zx81");
const QString NoteSuffix = QStringLiteral("，点我可复制端口到粘贴板。");

QString accountReply(const QString &url, const QString &username, const QString &password,
                     const QString &msg = QString())
{
    const Map account{{"panel_url", url}, {"username", username}, {"password", password}};
    return Json::stringify(Map{{"code", 0}, {"msg", msg}, {"bt_default", QVariant::fromValue(account)}});
}

QString failure(int code, const QString &message)
{
    return Json::stringify(Map{{"code", code}, {"msg", message}});
}

QString clipboardText()
{
    return QGuiApplication::clipboard()->text();
}

} // namespace

class TestPanelLoginDialog final : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<ScriptedService> m_service;
    std::unique_ptr<Ui::TestApp> m_app;
    std::shared_ptr<Ui::Outcome<bool>> m_done;
    QList<QUrl> m_opened;

    PanelLoginDialog *dialog() const { return qobject_cast<PanelLoginDialog *>(m_app->topDialog()); }

    // Opens the dialog for server 7 and waits until its first load is answered.
    QPointer<PanelLoginDialog> open()
    {
        m_done = std::make_shared<Ui::Outcome<bool>>();
        Ui::track(showPanelLoginDialog(m_app->window(), 7), m_done);
        if (!QTest::qWaitFor([this] { return dialog() != nullptr; }, 2000))
            return nullptr;
        return dialog();
    }

    QPointer<PanelLoginDialog> openLoaded()
    {
        const QPointer<PanelLoginDialog> d = open();
        if (!d || !m_service->waitForRequest("host.bt.default.get") || !Ui::waitForOverlayGone())
            return nullptr;
        return d;
    }

    static bool dismissToast()
    {
        Ui::tapOverlay();
        return Ui::waitForOverlayGone();
    }

    static QString shownAddress(PanelLoginDialog *d) { return d->addressLabel()->accessibleName(); }

    static QString noteText(PanelLoginDialog *d) { return d->noteView() ? d->noteView()->accessibleName() : QString(); }

private Q_SLOTS:
    void init()
    {
        m_service = std::make_unique<ScriptedService>();
        AppSettings::setServiceBaseUrl(m_service->baseUrl());
        setServiceConfig(Map{{"site_url", "https://tarnwick.example/"}});
        m_app = std::make_unique<Ui::TestApp>(Ui::blankPage);
        m_app->open(QStringLiteral("/home"));
        m_opened.clear();
        setBrowserOpener([this](const QUrl &url) {
            m_opened.append(url);
            return true;
        });
        QGuiApplication::clipboard()->setText(QStringLiteral("unchanged"));
    }

    void cleanup()
    {
        setBrowserOpener(nullptr);
        m_app.reset();
        m_service.reset();
        Ui::flushDeletes();
    }

    void loadsEachTabOnEveryTap()
    {
        m_service->replyOnce("host.bt.default.get", accountReply(PanelUrl, "admin_7", "pw-secret"));
        m_service->hold("host.bt.default.get");
        const QPointer<PanelLoginDialog> d = open();
        QVERIFY(d);
        QVERIFY(m_service->waitForRequest("host.bt.default.get"));
        QCOMPARE(Ui::overlay().kind, Kind::Loading);
        QCOMPARE(Ui::overlay().text, QString());
        m_service->release("host.bt.default.get");
        QVERIFY(Ui::waitForOverlayGone());
        RecordedRequest sent = m_service->last("host.bt.default.get");
        QCOMPARE(sent.names(), (QStringList{"method", "host_id", "type"}));
        QCOMPARE(sent.field("host_id"), QStringLiteral("7"));
        QCOMPARE(sent.field("type"), QStringLiteral("account"));

        // Tab "account": the address, account and hidden password, no note.
        QVERIFY(Ui::findByText(QStringLiteral("宝塔面板"), d));
        QCOMPARE(d->content()->size(), QSize(457, 220));
        QCOMPARE(d->tab(), QStringLiteral("account"));
        QCOMPARE(d->tabSwitch()->currentIndex(), 0);
        QCOMPARE(shownAddress(d), PanelUrl);
        QCOMPARE(d->addressLabel()->textColor(), QColor(0x3F, 0x51, 0xB5));
        QVERIFY(Ui::isReachable(d->addressLink()));
        QCOMPARE(Ui::findByHint(QStringLiteral("请输入账号"), d), d->usernameField()->lineEdit());
        QCOMPARE(Ui::findByHint(QStringLiteral("请输入密码"), d), d->passwordField()->lineEdit());
        QCOMPARE(d->usernameField()->text(), QStringLiteral("admin_7"));
        QCOMPARE(d->passwordField()->text(), QStringLiteral("pw-secret"));
        QCOMPARE(d->passwordField()->lineEdit()->echoMode(), QLineEdit::Password);
        QVERIFY(d->usernameField()->width() <= 170 && d->usernameField()->width() >= 150);
        QCOMPARE(d->resetLink()->toolTip(), QStringLiteral("重置账号密码"));
        QVERIFY(Ui::isReachable(d->resetLink()));
        QVERIFY(!d->noteView());
        QVERIFY(!Ui::findByText(QStringLiteral("临时授权:"), d));
        for (QWidget *w : {d->addressLink(), static_cast<QWidget *>(d->usernameField()),
                           static_cast<QWidget *>(d->passwordField()), d->resetLink(),
                           static_cast<QWidget *>(d->copyAddressButton()),
                           static_cast<QWidget *>(d->copyInfoButton())}) {
            const QRect inContent(w->mapTo(d->content(), QPoint()), w->size());
            QVERIFY(d->content()->rect().contains(inContent));
        }
        Ui::saveShot(m_app->window(), QStringLiteral("panel-login-account"));

        // A click outside leaves the dialog open.
        QTest::mouseClick(Ui::findByName(QStringLiteral("dialogFrame")), Qt::LeftButton, {}, QPoint(5, 5));
        QVERIFY(dialog());

        // The highlighted segment loads its tab again.
        m_service->replyOnce("host.bt.default.get", accountReply(PanelUrl, "admin_8", "pw-second"));
        QVERIFY(Ui::click(d->tabSwitch()->segment(0)));
        QVERIFY(m_service->waitForRequest("host.bt.default.get", 2));
        QVERIFY(Ui::waitForOverlayGone());
        QCOMPARE(m_service->last("host.bt.default.get").field("type"), QStringLiteral("account"));
        QCOMPARE(d->usernameField()->text(), QStringLiteral("admin_8"));

        // "临时授权" loads the link.
        m_service->replyOnce("host.bt.default.get", accountReply(TempUrl, "", ""));
        QVERIFY(Ui::click(d->tabSwitch()->segment(1)));
        QVERIFY(m_service->waitForRequest("host.bt.default.get", 3));
        QVERIFY(Ui::waitForOverlayGone());
        sent = m_service->last("host.bt.default.get");
        QCOMPARE(sent.field("host_id"), QStringLiteral("7"));
        QCOMPARE(sent.field("type"), QStringLiteral("temp"));
        QCOMPARE(d->tab(), QStringLiteral("temp"));
        QCOMPARE(d->tabSwitch()->currentIndex(), 1);
        QVERIFY(d->tabSwitch()->segment(1)->isChecked());
        QVERIFY(Ui::findByText(QStringLiteral("临时授权:"), d));
        QCOMPARE(shownAddress(d), TempUrl);
        QVERIFY(!Ui::findByHint(QStringLiteral("请输入账号"), d));
        QVERIFY(Ui::findByText(QStringLiteral("临时授权生成后1小时内使用有效，为一次性授权，使用后立即失效"), d));
        QVERIFY(Ui::findByText(QStringLiteral("使用临时授权登录面板后1小时内拥有面板所有权限，请勿在公共场合发布临时授权连接"), d));
        QVERIFY(Ui::findByText(QStringLiteral("授权连接信息仅在此处显示一次，若在使用前忘记，请重新生成"), d));
        Ui::saveShot(m_app->window(), QStringLiteral("panel-login-temp"));

        // The link opens in the browser.
        QVERIFY(Ui::click(d->addressLink()));
        QVERIFY(Ui::waitForOverlay(Kind::Info, QStringLiteral("已在浏览器打开")));
        QCOMPARE(m_opened, QList<QUrl>{QUrl(TempUrl)});
        QVERIFY(dismissToast());

        // Only the close button closes it.
        QVERIFY(!m_done->done);
        QVERIFY(Ui::click(d->closeButton()));
        QTRY_VERIFY(m_done->done);
    }

    void noteBlocksOpeningAndResetting()
    {
        const QString note = QStringLiteral("面板安全入口已开启，请放行8888端口");
        m_service->reply("host.bt.default.get", accountReply("http://10.0.0.5/entry", "admin_7", "pw-secret", note));
        const QPointer<PanelLoginDialog> d = openLoaded();
        QVERIFY(d);
        QCOMPARE(noteText(d), note + NoteSuffix);
        QVERIFY(Ui::isReachable(d->noteView()));
        QCOMPARE(d->noteView()->findChild<ElidedLabel *>()->textColor(), QColor(0xF4, 0x43, 0x36));
        Ui::saveShot(m_app->window(), QStringLiteral("panel-login-note"));

        QVERIFY(Ui::click(d->addressLink()));
        QVERIFY(Ui::waitForOverlay(Kind::Info, note));
        QVERIFY(dismissToast());
        QVERIFY(Ui::click(d->resetLink()));
        QVERIFY(Ui::waitForOverlay(Kind::Info, note));
        QVERIFY(dismissToast());
        QVERIFY(m_opened.isEmpty());
        QCOMPARE(m_service->count("host.bt.default.set"), 0);

        // Copying is not blocked; the note copies the port.
        QVERIFY(Ui::click(d->copyAddressButton()));
        QVERIFY(Ui::waitForOverlay(Kind::Success, QStringLiteral("已成功复制到粘贴板")));
        QCOMPARE(clipboardText(), QStringLiteral("http://10.0.0.5/entry"));
        QVERIFY(dismissToast());
        QVERIFY(Ui::click(d->noteView()));
        QVERIFY(Ui::waitForOverlay(Kind::Success, QStringLiteral("已成功复制到粘贴板")));
        QCOMPARE(clipboardText(), QStringLiteral("80"));
        QVERIFY(dismissToast());

        // A load with an empty "msg" removes the note.
        m_service->reply("host.bt.default.get", accountReply(PanelUrl, "admin_7", "pw-secret"));
        QVERIFY(Ui::click(d->tabSwitch()->segment(0)));
        QVERIFY(m_service->waitForRequest("host.bt.default.get", 2));
        QVERIFY(Ui::waitForOverlayGone());
        QVERIFY(!d->noteView());
        QVERIFY(Ui::click(d->addressLink()));
        QVERIFY(Ui::waitForOverlay(Kind::Info, QStringLiteral("已在浏览器打开")));
        QCOMPARE(m_opened, QList<QUrl>{QUrl(PanelUrl)});
    }

    void onlyWebAddressesOpen()
    {
        m_service->reply("host.bt.default.get", accountReply("javascript:alert(1)", "admin_7", "pw-secret"));
        const QPointer<PanelLoginDialog> d = openLoaded();
        QVERIFY(d);
        QVERIFY(Ui::click(d->addressLink()));
        QVERIFY(Ui::waitForOverlay(Kind::Error, QStringLiteral("链接无效")));
        QVERIFY(m_opened.isEmpty());
    }

    void failedLoadClearsWhatIsShown()
    {
        m_service->replyOnce("host.bt.default.get", accountReply(PanelUrl, "admin_7", "pw-secret", "端口未放行"));
        const QPointer<PanelLoginDialog> d = openLoaded();
        QVERIFY(d);
        QVERIFY(d->noteView());

        m_service->replyOnce("host.bt.default.get", failure(-1, QStringLiteral("面板连接失败")));
        QVERIFY(Ui::click(d->tabSwitch()->segment(1)));
        QVERIFY(Ui::waitForOverlay(Kind::Error, QStringLiteral("面板连接失败")));
        QCOMPARE(d->tab(), QStringLiteral("temp"));
        QCOMPARE(shownAddress(d), QString());
        QVERIFY(!d->noteView());
        QVERIFY(dismissToast());
        QVERIFY(Ui::click(d->copyInfoButton()));
        QVERIFY(Ui::waitForOverlay(Kind::Success, QStringLiteral("已成功复制到粘贴板")));
        QCOMPARE(clipboardText(), QStringLiteral("宝塔临时授权访问："));
        QVERIFY(dismissToast());

        // Back on "account", a failed load leaves the fields empty as well.
        m_service->replyOnce("host.bt.default.get", failure(101, QStringLiteral("本地服务连接失败")));
        QVERIFY(Ui::click(d->tabSwitch()->segment(0)));
        QVERIFY(Ui::waitForOverlay(Kind::Error, QStringLiteral("本地服务连接失败")));
        QCOMPARE(shownAddress(d), QString());
        QCOMPARE(d->usernameField()->text(), QString());
        QCOMPARE(d->passwordField()->text(), QString());
        QCOMPARE(d->panelAccount(), (Map{{"panel_url", ""}, {"username", ""}, {"password", ""}}));
    }

    void resetChecksThenSends_data()
    {
        QTest::addColumn<QString>("username");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("refusal"); // "" = sent
        QTest::newRow("no account") << QString() << QStringLiteral("pass5") << QStringLiteral("请输入账号");
        QTest::newRow("2-character account") << QStringLiteral("ab") << QStringLiteral("pass5")
                                             << QStringLiteral("账号长度不能小于3位");
        QTest::newRow("no password") << QStringLiteral("abc") << QString() << QStringLiteral("请输入密码");
        QTest::newRow("4-character password") << QStringLiteral("abc") << QStringLiteral("pas4")
                                              << QStringLiteral("密码长度不能小于5位");
        QTest::newRow("both short: the account's message") << QStringLiteral("ab") << QStringLiteral("pas4")
                                                           << QStringLiteral("账号长度不能小于3位");
        QTest::newRow("3 and 5 characters") << QStringLiteral("abc") << QStringLiteral("pass5") << QString();
        QTest::newRow("no trimming") << QStringLiteral(" 运维 ") << QStringLiteral("密码 12 ") << QString();
    }

    void resetChecksThenSends()
    {
        QFETCH(QString, username);
        QFETCH(QString, password);
        QFETCH(QString, refusal);
        m_service->reply("host.bt.default.get", accountReply(PanelUrl, "admin_7", "pw-secret"));
        const QPointer<PanelLoginDialog> d = openLoaded();
        QVERIFY(d);
        QVERIFY(Ui::typeText(d->usernameField(), username));
        QVERIFY(Ui::typeText(d->passwordField(), password));
        m_service->hold("host.bt.default.set");
        QVERIFY(Ui::click(d->resetLink()));
        if (!refusal.isEmpty()) {
            QVERIFY(Ui::waitForOverlay(Kind::Info, refusal));
            QTest::qWait(50);
            QCOMPARE(m_service->count("host.bt.default.set"), 0);
            return;
        }
        QVERIFY(m_service->waitForRequest("host.bt.default.set"));
        QCOMPARE(Ui::overlay().kind, Kind::Loading);
        QCOMPARE(Ui::overlay().text, QStringLiteral("重置账号密码"));
        m_service->release("host.bt.default.set");
        QVERIFY(Ui::waitForOverlay(Kind::Success, QStringLiteral("重置成功")));
        const RecordedRequest sent = m_service->last("host.bt.default.set");
        QCOMPARE(sent.names(), (QStringList{"method", "host_id", "panel_url", "username", "password"}));
        QCOMPARE(sent.field("host_id"), QStringLiteral("7"));
        QCOMPARE(sent.field("panel_url"), PanelUrl);
        QCOMPARE(sent.field("username"), username);
        QCOMPARE(sent.field("password"), password);
        // The accepted account is what the copy actions copy now.
        QVERIFY(dismissToast());
        QVERIFY(Ui::click(d->copyInfoButton()));
        QVERIFY(Ui::waitForOverlay(Kind::Success, QStringLiteral("已成功复制到粘贴板")));
        QCOMPARE(clipboardText(), QStringLiteral("宝塔面板\n网址：%1\n账号：%2\n密码：%3").arg(PanelUrl, username, password));
    }

    void refusedResetKeepsTheConfirmedAccount()
    {
        m_service->reply("host.bt.default.get", accountReply(PanelUrl, "admin_7", "pw-secret"));
        m_service->replyOnce("host.bt.default.set", failure(-1, QStringLiteral("面板拒绝了新密码")));
        const QPointer<PanelLoginDialog> d = openLoaded();
        QVERIFY(d);
        QVERIFY(Ui::typeText(d->usernameField(), QStringLiteral("new_admin")));
        QVERIFY(Ui::typeText(d->passwordField(), QStringLiteral("new-secret")));
        QVERIFY(Ui::click(d->resetLink()));
        QVERIFY(Ui::waitForOverlay(Kind::Error, QStringLiteral("面板拒绝了新密码")));
        QVERIFY(dismissToast());
        QCOMPARE(d->usernameField()->text(), QStringLiteral("new_admin"));
        QCOMPARE(d->passwordField()->text(), QStringLiteral("new-secret"));
        QVERIFY(Ui::click(d->copyInfoButton()));
        QVERIFY(Ui::waitForOverlay(Kind::Success, QStringLiteral("已成功复制到粘贴板")));
        QCOMPARE(clipboardText(), QStringLiteral("宝塔面板\n网址：%1\n账号：admin_7\n密码：pw-secret").arg(PanelUrl));
    }

    void copyTexts_data()
    {
        QTest::addColumn<bool>("temp");
        QTest::addColumn<QString>("info");
        QTest::newRow("account") << false
                                 << QStringLiteral("宝塔面板\n网址：%1\n账号：admin_7\n密码：pw-secret").arg(PanelUrl);
        QTest::newRow("temp") << true << QStringLiteral("宝塔临时授权访问：") + TempUrl;
    }

    void copyTexts()
    {
        QFETCH(bool, temp);
        QFETCH(QString, info);
        m_service->replyOnce("host.bt.default.get", accountReply(PanelUrl, "admin_7", "pw-secret"));
        const QPointer<PanelLoginDialog> d = openLoaded();
        QVERIFY(d);
        if (temp) {
            m_service->replyOnce("host.bt.default.get", accountReply(TempUrl, "", ""));
            QVERIFY(Ui::click(d->tabSwitch()->segment(1)));
            QVERIFY(m_service->waitForRequest("host.bt.default.get", 2));
            QVERIFY(Ui::waitForOverlayGone());
        }
        // Typed values that no reset confirmed are not copied.
        if (!temp)
            QVERIFY(Ui::typeText(d->usernameField(), QStringLiteral("typed_only")));
        QVERIFY(Ui::click(d->copyInfoButton()));
        QVERIFY(Ui::waitForOverlay(Kind::Success, QStringLiteral("已成功复制到粘贴板")));
        QCOMPARE(clipboardText(), info);
        QVERIFY(dismissToast());
        QVERIFY(Ui::click(d->copyAddressButton()));
        QVERIFY(Ui::waitForOverlay(Kind::Success, QStringLiteral("已成功复制到粘贴板")));
        QCOMPARE(clipboardText(), temp ? TempUrl : PanelUrl);
    }

    void portOfTheAddress_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<int>("port"); // -1 = nothing copied
        QTest::newRow("explicit port") << QStringLiteral("https://10.0.0.5:8888/a1b2c3") << 8888;
        QTest::newRow("explicit 80 on https") << QStringLiteral("https://panel.example:80") << 80;
        QTest::newRow("http") << QStringLiteral("http://10.0.0.5/entry") << 80;
        QTest::newRow("https") << QStringLiteral("https://panel.example/login") << 443;
        QTest::newRow("scheme in capitals") << QStringLiteral("HTTPS://panel.example") << 443;
        QTest::newRow("other scheme") << QStringLiteral("ftp://panel.example/") << 0;
        QTest::newRow("no scheme") << QStringLiteral("/login") << 0;
        QTest::newRow("empty") << QString() << -1;
        QTest::newRow("not a URI") << QStringLiteral("http://10.0.0.5:99999999999/") << -1;
        QTest::newRow("space in host") << QStringLiteral("http://panel example/") << -1;
    }

    void portOfTheAddress()
    {
        QFETCH(QString, address);
        QFETCH(int, port);
        const std::optional<int> found = panelAddressPort(address);
        QCOMPARE(found.value_or(-1), port);

        // Through the note: the port, or nothing and no toast.
        m_service->reply("host.bt.default.get", accountReply(address, "admin_7", "pw-secret", "端口未放行"));
        const QPointer<PanelLoginDialog> d = openLoaded();
        QVERIFY(d);
        QVERIFY(Ui::click(d->noteView()));
        if (port < 0) {
            QTest::qWait(50);
            QCOMPARE(Ui::overlay().kind, Kind::None);
            QCOMPARE(clipboardText(), QStringLiteral("unchanged"));
        } else {
            QVERIFY(Ui::waitForOverlay(Kind::Success, QStringLiteral("已成功复制到粘贴板")));
            QCOMPARE(clipboardText(), QString::number(port));
        }
    }
};

QTEST_MAIN(TestPanelLoginDialog)
#include "tst_panel_login_dialog.moc"
