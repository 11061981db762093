// The server form against the scripted service: its rows, the address rules,
// the field checks, what "host.add" and "host.update" send, editing a copy of
// the record with the decrypted password, the key-pair choice, and the panel
// account binding that a code -10 asks for.

#include "support/ScriptedService.h"
#include "support/TestCrypto.h"
#include "support/UiHelpers.h"

#include "controls/Dialogs.h"
#include "controls/FormControls.h"
#include "controls/SegmentSwitch.h"
#include "controls/TextHelpers.h"
#include "servers/AddressRules.h"
#include "servers/BindPanelAccountDialog.h"
#include "servers/ServerFormDialog.h"
#include "service/AppSettings.h"
#include "service/Json.h"
#include "service/ServiceConfig.h"
#include "service/Session.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QToolButton>
#include <QtTest>

using Kind = OverlayState::Kind;

namespace {

const QString SessionKey16 = QStringLiteral("k1l2m3n4o5p6q7r8");

Map keyPair(qint64 id, const QString &name)
{
    return Map{{"id", id}, {"name", name}, {"private_key", "x"}, {"public_key", "ssh-rsa AAAA"}};
}

QString keyListReply(const QList<Map> &pairs)
{
    QVariantList list;
    for (const Map &pair : pairs)
        list.append(QVariant::fromValue(pair));
    return Json::stringify(Map{{"code", 0}, {"msg", ""}, {"ssh_list", list}});
}

QString reply(int code, const QString &message)
{
    return Json::stringify(Map{{"code", code}, {"msg", message}});
}

QString savedReply(const Map &host)
{
    return Json::stringify(Map{{"code", 0}, {"msg", ""}, {"host", QVariant::fromValue(host)}});
}

Map storedServer(const QString &password, qint64 sshId)
{
    return Map{{"id", 3},          {"name", "10.0.0.8"}, {"port", 2200},        {"user", "deploy"},
               {"password", password}, {"ssh_id", sshId},  {"alias", "web-1"},     {"panel_name", "aaPanel"},
               {"bt_username", ""}, {"bt_status", 1},     {"os", "Debian 12"}};
}

// Puts text into a field as the operator would; an empty text clears it.
bool fill(AppTextField *field, const QString &text)
{
    if (text.isEmpty()) {
        field->setText(QString());
        return field->text().isEmpty();
    }
    return Ui::typeText(field, text);
}

} // namespace

class TestServerFormDialog final : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<ScriptedService> m_service;
    std::unique_ptr<Ui::TestApp> m_app;
    std::shared_ptr<Ui::Outcome<std::optional<Map>>> m_outcome;

    ServerFormDialog *dialog() const { return qobject_cast<ServerFormDialog *>(m_app->topDialog()); }

    // Opens the form and waits for its key-pair load.
    QPointer<ServerFormDialog> open(std::optional<Map> values = std::nullopt)
    {
        m_outcome = std::make_shared<Ui::Outcome<std::optional<Map>>>();
        const int loads = m_service->count(QStringLiteral("ssh.search"));
        Ui::track(showServerFormDialog(m_app->window(), std::move(values)), m_outcome);
        QPointer<ServerFormDialog> d = dialog();
        if (!d || !m_service->waitForRequest(QStringLiteral("ssh.search"), loads + 1)
            || !QTest::qWaitFor([d] { return !d || d->isKeyPairListLoaded(); }))
            return nullptr;
        return d;
    }

    static bool fillForm(ServerFormDialog *d, const QString &address, const QString &password)
    {
        return fill(d->addressField(), address) && fill(d->passwordField(), password);
    }

    static QStringList names(const RecordedRequest &request) { return request.names(); }

private Q_SLOTS:
    void init()
    {
        m_service = std::make_unique<ScriptedService>();
        AppSettings::setServiceBaseUrl(m_service->baseUrl());
        resetSession();
        setServiceConfig(Map{{"site_url", "https://tarnwick.example/"}});
        setSessionKey(SessionKey16);
        m_service->reply("ssh.search", keyListReply({keyPair(5, "office-key"), keyPair(7, "deploy-key")}));
        m_app = std::make_unique<Ui::TestApp>(Ui::blankPage);
        m_app->open(QStringLiteral("/servers"));
    }

    void cleanup()
    {
        m_app.reset();
        m_service.reset();
        Ui::flushDeletes();
    }

    void addressRules_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("ipv4");
        QTest::addColumn<bool>("domain");
        QTest::newRow("ipv4") << "192.168.1.20" << true << false;
        QTest::newRow("ipv4 bounds") << "255.255.255.255" << true << false;
        QTest::newRow("single zeros") << "0.0.0.0" << true << false;
        QTest::newRow("above 255") << "256.1.1.1" << false << false;
        QTest::newRow("three parts") << "10.1.1" << false << false;
        QTest::newRow("leading zero") << "010.1.1.1" << false << false;
        QTest::newRow("leading zeros inside") << "1.001.1.1" << false << false;
        QTest::newRow("double zero") << "00.1.1.1" << false << false;
        QTest::newRow("leading zero last") << "1.1.1.01" << false << false;
        QTest::newRow("other-script digits") << QString::fromUtf8("١.١.١.١") << false << false;
        QTest::newRow("domain") << "example.com" << false << true;
        QTest::newRow("capitals") << "Example.COM" << false << true;
        QTest::newRow("inner hyphens") << "my-web-01.example.org" << false << true;
        QTest::newRow("underscore") << "mail_1.example.net" << false << true;
        QTest::newRow("six letters") << "example.museum" << false << true;
        QTest::newRow("seven letters") << "example.abcdefg" << false << false;
        QTest::newRow("chinese last label") << QString::fromUtf8("example.中国") << false << true;
        QTest::newRow("six chinese") << QString::fromUtf8("example.中文网站名字") << false << true;
        QTest::newRow("seven chinese") << QString::fromUtf8("example.中文网站的名字") << false << false;
        QTest::newRow("chinese inner label") << QString::fromUtf8("例子.com") << false << false;
        QTest::newRow("no dot") << "localhost" << false << false;
        QTest::newRow("last label one letter") << "example.c" << false << false;
        QTest::newRow("last label with digit") << "example.c0m" << false << false;
        QTest::newRow("label starts with hyphen") << "-web.example.com" << false << false;
        QTest::newRow("label ends with hyphen") << "web-.example.com" << false << false;
        QTest::newRow("empty label") << "web..com" << false << false;
        QTest::newRow("trailing dot") << "example.com." << false << false;
        QTest::newRow("63-character label") << QString(63, QLatin1Char('a')) + ".com" << false << true;
        QTest::newRow("64-character label") << QString(64, QLatin1Char('a')) + ".com" << false << false;
        QTest::newRow("line break after") << "example.com\n" << false << false;
        QTest::newRow("empty") << "" << false << false;
    }

    void addressRules()
    {
        QFETCH(QString, text);
        QFETCH(bool, ipv4);
        QFETCH(bool, domain);
        QCOMPARE(isIPv4Address(text), ipv4);
        QCOMPARE(isDomainName(text), domain);
        QCOMPARE(isValidServerAddress(text), ipv4 || domain);
    }

    // The site rule: the domain rule, plus a wildcard "*" as the first label only.
    void siteDomainRule_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("site");
        QTest::newRow("domain") << "example.com" << true;
        QTest::newRow("capitals") << "Shop.Example.COM" << true;
        QTest::newRow("wildcard first") << "*.example.com" << true;
        QTest::newRow("wildcard over a last label") << "*.com" << true;
        QTest::newRow("wildcard second") << "www.*.example.com" << false;
        QTest::newRow("two wildcards") << "*.*.example.com" << false;
        QTest::newRow("wildcard alone") << "*" << false;
        QTest::newRow("wildcard and dot") << "*." << false;
        QTest::newRow("double star") << "**.example.com" << false;
        QTest::newRow("star inside a label") << "w*.example.com" << false;
        QTest::newRow("star before a label") << "*w.example.com" << false;
        QTest::newRow("wildcard last") << "example.*" << false;
        QTest::newRow("underscore") << "mail_1.example.net" << true;
        QTest::newRow("double hyphen inside") << "xn--fiq228c.example.com" << true;
        QTest::newRow("label starts with hyphen") << "-web.example.com" << false;
        QTest::newRow("label ends with hyphen") << "web-.example.com" << false;
        QTest::newRow("wildcard then hyphen label") << "*.-web.example.com" << false;
        QTest::newRow("last label one letter") << "example.c" << false;
        QTest::newRow("last label seven letters") << "example.abcdefg" << false;
        QTest::newRow("last label six letters") << "example.museum" << true;
        QTest::newRow("last label with digit") << "example.c0m" << false;
        QTest::newRow("last label with hyphen") << "example.co-m" << false;
        QTest::newRow("chinese last label") << QString::fromUtf8("例子.中国") << false;
        QTest::newRow("two chinese last") << QString::fromUtf8("example.中国") << true;
        QTest::newRow("wildcard, chinese last") << QString::fromUtf8("*.example.中国") << true;
        QTest::newRow("chinese inner label") << QString::fromUtf8("www.例子.com") << false;
        QTest::newRow("63-character label") << QString(63, QLatin1Char('a')) + ".com" << true;
        QTest::newRow("64-character label") << QString(64, QLatin1Char('a')) + ".com" << false;
        QTest::newRow("no dot") << "localhost" << false;
        QTest::newRow("trailing dot") << "example.com." << false;
        QTest::newRow("empty label") << "www..com" << false;
        QTest::newRow("blank before") << " example.com" << false;
        QTest::newRow("two domains") << "a.com;b.com" << false;
        QTest::newRow("empty") << "" << false;
    }

    void siteDomainRule()
    {
        QFETCH(QString, text);
        QFETCH(bool, site);
        QCOMPARE(isSiteDomainName(text), site);
        // Without a leading "*" the site rule is the server rule.
        if (!text.startsWith(QLatin1Char('*')))
            QCOMPARE(isDomainName(text), site);
    }

    void showsTheAddForm()
    {
        const QPointer<ServerFormDialog> d = open();
        QVERIFY(d);
        QCOMPARE(m_service->last("ssh.search").names(), (QStringList{"method"}));
        QCOMPARE(d->title(), QStringLiteral("添加服务器"));
        QVERIFY(Ui::findByText(QStringLiteral("添加服务器"), d));
        QVERIFY(Ui::isReachable(d->closeButton()));
        QCOMPARE(Ui::findByName(QStringLiteral("serverFormBody"), d)->size(), QSize(420, 370));

        // Rows top to bottom, each label in its 70-pixel column.
        const QStringList labels{"服务器IP", "SSH账号", "验证方式", "密码", "别名", "安装面板"};
        int lastTop = -1;
        for (const QString &label : labels) {
            QWidget *w = Ui::findByText(label, d);
            QVERIFY2(w, qPrintable(label));
            QCOMPARE(w->width(), 70);
            const int top = w->mapTo(d, QPoint()).y();
            QVERIFY2(top > lastTop, qPrintable(label));
            lastTop = top;
        }
        const QList<std::pair<AppTextField *, QString>> fields{{d->addressField(), "输入服务器IP"},
                                                               {d->portField(), "端口"},
                                                               {d->userField(), "输入SSH账号"},
                                                               {d->passwordField(), "请输入SSH密码"},
                                                               {d->aliasField(), "给服务器设置个别名便于记忆，可为空"}};
        for (const auto &[field, hint] : fields)
            QCOMPARE(Ui::findByHint(hint, d), field->lineEdit());
        QCOMPARE(d->addressField()->text(), QString());
        QCOMPARE(d->portField()->text(), QStringLiteral("22"));
        QCOMPARE(d->portField()->width(), 90);
        QCOMPARE(d->userField()->text(), QStringLiteral("root"));
        QCOMPARE(d->passwordField()->lineEdit()->echoMode(), QLineEdit::Password);
        QVERIFY(!d->keyPairRow()->isVisible());

        QCOMPARE(d->mode(), QStringLiteral("pwd"));
        QCOMPARE(d->modeSwitch()->currentIndex(), 0);
        QCOMPARE(d->modeSwitch()->segment(0)->text(), QStringLiteral("密码验证"));
        QCOMPARE(d->modeSwitch()->segment(1)->text(), QStringLiteral("密钥验证"));

        const QList<LabeledCheckbox *> boxes = d->panelBoxes();
        QCOMPARE(boxes.size(), 3);
        QCOMPARE(boxes[0]->accessibleName(), QStringLiteral("宝塔中文版"));
        QCOMPARE(boxes[1]->accessibleName(), QStringLiteral("宝塔海外版"));
        QCOMPARE(boxes[2]->accessibleName(), QStringLiteral("已安装"));
        QVERIFY(boxes[0]->isChecked() && !boxes[1]->isChecked() && !boxes[2]->isChecked());
        for (LabeledCheckbox *box : boxes)
            QVERIFY(!box->isDisabled());
        QVERIFY(Ui::findByToolTip(QStringLiteral("自动检测，已安装了宝塔面板不会再次安装。"), d));
        QVERIFY(d->cancelButton()->x() < d->submitButton()->x());
        QCOMPARE(d->submitButton()->text(), QStringLiteral("提交"));
        Ui::saveShot(m_app->window(), QStringLiteral("server-form-pwd"));

        // "密钥验证": the key-pair row with the service's pairs replaces the password row.
        QVERIFY(Ui::click(d->modeSwitch()->segment(1)));
        QCOMPARE(d->mode(), QStringLiteral("ssh"));
        QCOMPARE(d->modeSwitch()->currentIndex(), 1);
        QVERIFY(d->keyPairRow()->isVisible());
        QVERIFY(!d->passwordRow()->isVisible());
        QVERIFY(Ui::findByText(QStringLiteral("密钥对"), d));
        QCOMPARE(d->keyPairField()->comboBox()->placeholderText(), QStringLiteral("请选择SSH密钥"));
        QCOMPARE(d->keyPairField()->entries(),
                 (QList<std::pair<QString, QString>>{{"5", "office-key"}, {"7", "deploy-key"}}));
        QCOMPARE(d->keyPairField()->value(), QString());
        QVERIFY(Ui::isReachable(d->createKeyPairButton()));
        QCOMPARE(d->createKeyPairButton()->text(), QStringLiteral("创建密钥对"));
        Ui::saveShot(m_app->window(), QStringLiteral("server-form-ssh"));

        QVERIFY(Ui::click(d->cancelButton()));
        QTRY_VERIFY(m_outcome->done);
        QVERIFY(!m_outcome->value);
    }

    void fieldChecks_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("port");
        QTest::addColumn<QString>("user");
        QTest::addColumn<bool>("keyMode");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("message");
        QTest::addColumn<int>("kind");
        const int info = int(Kind::Info);
        QTest::newRow("no address") << "" << "22" << "root" << false << "pw" << "请输入服务器IP" << info;
        QTest::newRow("blank address") << "   " << "22" << "root" << false << "pw" << "请输入服务器IP" << info;
        QTest::newRow("above 255") << " 10.0.0.256 " << "22" << "root" << false << "pw"
                                   << "服务器IP格式错误:10.0.0.256" << info;
        QTest::newRow("leading zero") << "010.0.0.1" << "22" << "root" << false << "pw"
                                      << "服务器IP格式错误:010.0.0.1" << info;
        QTest::newRow("no dot") << "server" << "22" << "root" << false << "pw" << "服务器IP格式错误:server" << info;
        QTest::newRow("no port") << "10.0.0.1" << "" << "root" << false << "pw" << "请输入端口" << info;
        QTest::newRow("blank port") << "10.0.0.1" << "  " << "root" << false << "pw" << "请输入端口" << info;
        QTest::newRow("no user") << "10.0.0.1" << "22" << " " << false << "pw" << "请输入SSH账号" << info;
        QTest::newRow("no password") << "10.0.0.1" << "22" << "root" << false << "  " << "请输入SSH密码" << info;
        QTest::newRow("no key pair") << "example.com" << "22" << "root" << true << "" << "请选择SSH密钥对"
                                     << int(Kind::Error);
        // Only the first failing field's message shows.
        QTest::newRow("first of several") << "" << "" << "" << false << "" << "请输入服务器IP" << info;
    }

    void fieldChecks()
    {
        QFETCH(QString, address);
        QFETCH(QString, port);
        QFETCH(QString, user);
        QFETCH(bool, keyMode);
        QFETCH(QString, password);
        QFETCH(QString, message);
        QFETCH(int, kind);
        const QPointer<ServerFormDialog> d = open();
        QVERIFY(d);
        QVERIFY(fill(d->addressField(), address));
        QVERIFY(fill(d->portField(), port));
        QVERIFY(fill(d->userField(), user));
        QVERIFY(fill(d->passwordField(), password));
        if (keyMode)
            QVERIFY(Ui::click(d->modeSwitch()->segment(1)));
        QVERIFY(Ui::click(d->submitButton()));
        QVERIFY(Ui::waitForOverlay(Kind(kind), message));
        QCOMPARE(m_service->count("host.add"), 0);
        QVERIFY(d && d->isShown());
        // The typed values stay.
        QCOMPARE(d->addressField()->text(), address);
        QCOMPARE(d->portField()->text(), port);
    }

    void addSendsTheForm_data()
    {
        QTest::addColumn<bool>("keyMode");        // the mode at submit
        QTest::addColumn<QString>("panelTap");    // a panel box tapped before submitting
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("sshId");
        QTest::addColumn<QString>("panel");
        QTest::addColumn<QString>("ticks");       // the boxes ticked after the tap
        QTest::newRow("password") << false << "" << " s3cret " << "0" << "bt" << "100";
        QTest::newRow("key pair") << true << "" << "" << "7" << "bt" << "100";
        QTest::newRow("overseas panel") << false << "宝塔海外版" << " s3cret " << "0" << "aaPanel" << "010";
        QTest::newRow("already installed") << false << "已安装" << " s3cret " << "0" << "installed" << "001";
        QTest::newRow("nothing ticked") << false << "宝塔中文版" << " s3cret " << "0" << "installed" << "000";
    }

    void addSendsTheForm()
    {
        QFETCH(bool, keyMode);
        QFETCH(QString, panelTap);
        QFETCH(QString, password);
        QFETCH(QString, sshId);
        QFETCH(QString, panel);
        QFETCH(QString, ticks);
        const QPointer<ServerFormDialog> d = open();
        QVERIFY(d);
        QVERIFY(fill(d->addressField(), QStringLiteral("  10.0.0.5 ")));
        QVERIFY(fill(d->portField(), QStringLiteral(" 2222 ")));
        QVERIFY(fill(d->aliasField(), QStringLiteral(" web ")));
        // Both the password and the key pair get a value; the mode at submit decides.
        // The password goes as typed, spaces included; the other fields are trimmed.
        QVERIFY(fill(d->passwordField(), QStringLiteral(" s3cret ")));
        QVERIFY(Ui::click(d->modeSwitch()->segment(1)));
        d->keyPairField()->choose(QStringLiteral("7"));
        if (!keyMode)
            QVERIFY(Ui::click(d->modeSwitch()->segment(0)));
        if (!panelTap.isEmpty()) {
            const QList<LabeledCheckbox *> boxes = d->panelBoxes();
            for (LabeledCheckbox *box : boxes) {
                if (box->accessibleName() == panelTap)
                    QVERIFY(Ui::click(box));
            }
            QString shown;
            for (LabeledCheckbox *box : boxes)
                shown += box->isChecked() ? QLatin1Char('1') : QLatin1Char('0');
            QCOMPARE(shown, ticks);
        }

        const Map host{{"id", 12}, {"name", "10.0.0.5"}, {"port", "2222"}};
        m_service->reply("host.add", savedReply(host));
        m_service->hold("host.add");
        QVERIFY(Ui::click(d->submitButton()));
        QVERIFY(m_service->waitForRequest("host.add"));
        QCOMPARE(Ui::overlay().kind, Kind::Loading);
        QCOMPARE(Ui::overlay().text, QStringLiteral("添加服务器"));
        m_service->release("host.add");
        QTRY_VERIFY(m_outcome->done);
        QVERIFY(Ui::waitForOverlayGone());
        QCOMPARE(m_outcome->value, std::optional<Map>(host));
        QVERIFY(!dialog());

        const RecordedRequest sent = m_service->last("host.add");
        const QList<std::pair<QString, QString>> expected{
            {"name", "10.0.0.5"}, {"port", "2222"},    {"user", "root"},         {"password", password},
            {"ssh_id", sshId},    {"alias", "web"},    {"panel_name", panel},    {"bt_username", ""},
            {"method", "host.add"}, {"fail2ban_status", "false"}};
        QCOMPARE(sent.textFields(), expected);
    }

    void updateSendsTheDecryptedPassword()
    {
        const Map record = storedServer(TestCrypto::encrypt(QStringLiteral("Pa ss:1"), SessionKey16), 0);
        const QPointer<ServerFormDialog> d = open(record);
        QVERIFY(d);
        QCOMPARE(d->title(), QStringLiteral("编辑服务器"));
        QCOMPARE(d->mode(), QStringLiteral("pwd"));
        QCOMPARE(d->passwordField()->text(), QStringLiteral("Pa ss:1"));
        QCOMPARE(d->addressField()->text(), QStringLiteral("10.0.0.8"));
        QCOMPARE(d->portField()->text(), QStringLiteral("2200"));
        QCOMPARE(d->userField()->text(), QStringLiteral("deploy"));
        QCOMPARE(d->aliasField()->text(), QStringLiteral("web-1"));
        // The panel of an existing server cannot be changed.
        const QList<LabeledCheckbox *> boxes = d->panelBoxes();
        QVERIFY(!boxes[0]->isChecked() && boxes[1]->isChecked() && !boxes[2]->isChecked());
        for (LabeledCheckbox *box : boxes)
            QVERIFY(box->isDisabled());
        Ui::click(boxes[0]); // refused while disabled
        QVERIFY(!boxes[0]->isChecked() && boxes[1]->isChecked());

        QVERIFY(fill(d->aliasField(), QStringLiteral("web-2")));
        const Map saved = storedServer(QStringLiteral("enc"), 0);
        m_service->reply("host.update", savedReply(saved));
        m_service->hold("host.update");
        QVERIFY(Ui::click(d->submitButton()));
        QVERIFY(m_service->waitForRequest("host.update"));
        QCOMPARE(Ui::overlay().text, QStringLiteral("提交修改"));
        m_service->release("host.update");
        QTRY_VERIFY(m_outcome->done);
        QCOMPARE(m_outcome->value, std::optional<Map>(saved));

        const QList<std::pair<QString, QString>> expected{
            {"id", "3"},          {"name", "10.0.0.8"}, {"port", "2200"},      {"user", "deploy"},
            {"password", "Pa ss:1"}, {"ssh_id", "0"},  {"alias", "web-2"},     {"panel_name", "aaPanel"},
            {"bt_username", ""},  {"bt_status", "1"},   {"os", "Debian 12"},   {"method", "host.update"}};
        QCOMPARE(m_service->last("host.update").textFields(), expected);
        QCOMPARE(m_service->count("host.add"), 0);
    }

    void editWithKeyPairOpensInKeyMode()
    {
        const QPointer<ServerFormDialog> d = open(storedServer(TestCrypto::encrypt(QString(), SessionKey16), 7));
        QVERIFY(d);
        QCOMPARE(d->mode(), QStringLiteral("ssh"));
        QCOMPARE(d->modeSwitch()->currentIndex(), 1);
        QVERIFY(d->keyPairRow()->isVisible());
        QCOMPARE(d->keyPairField()->value(), QStringLiteral("7"));
        QCOMPARE(d->keyPairField()->shownText(), QStringLiteral("deploy-key"));

        m_service->reply("host.update", savedReply(storedServer(QString(), 7)));
        QVERIFY(Ui::click(d->submitButton()));
        QTRY_VERIFY(m_outcome->done);
        const RecordedRequest sent = m_service->last("host.update");
        QCOMPARE(sent.field("password"), QString());
        QCOMPARE(sent.field("ssh_id"), QStringLiteral("7"));
    }

    void cancelLeavesTheRecordAsItWas()
    {
        const Map record = storedServer(TestCrypto::encrypt(QStringLiteral("old-pw"), SessionKey16), 0);
        const Map before = record;
        const QPointer<ServerFormDialog> d = open(record);
        QVERIFY(d);
        QVERIFY(fill(d->aliasField(), QStringLiteral("renamed")));
        QVERIFY(fill(d->portField(), QString()));
        // The checks ran (and wrote into the dialog's copy), the port stopped the save.
        QVERIFY(Ui::click(d->submitButton()));
        QVERIFY(Ui::waitForOverlay(Kind::Info, QStringLiteral("请输入端口")));
        QCOMPARE(d->values().text("password"), QStringLiteral("old-pw"));
        QCOMPARE(d->values().text("alias"), QStringLiteral("renamed"));
        Ui::tapOverlay();
        QVERIFY(Ui::waitForOverlayGone());
        QVERIFY(Ui::click(d->cancelButton()));
        QTRY_VERIFY(m_outcome->done);
        QVERIFY(!m_outcome->value);
        QCOMPARE(record, before);
        QVERIFY(record.sameOrder(before));
        QCOMPARE(m_service->count("host.update"), 0);
    }

    void closeButtonClosesWithoutResult()
    {
        const QPointer<ServerFormDialog> d = open();
        QVERIFY(d);
        QVERIFY(Ui::click(d->closeButton()));
        QTRY_VERIFY(m_outcome->done);
        QVERIFY(!m_outcome->value);
    }

    void emptyKeyPairList_data()
    {
        QTest::addColumn<QString>("listReply");
        QTest::addColumn<QString>("toast");
        QTest::newRow("no key pairs") << keyListReply({}) << QString();
        QTest::newRow("failed load") << reply(-1, QStringLiteral("读取密钥失败")) << QStringLiteral("读取密钥失败");
    }

    void emptyKeyPairList()
    {
        QFETCH(QString, listReply);
        QFETCH(QString, toast);
        m_service->reply("ssh.search", listReply);
        const QPointer<ServerFormDialog> d = open();
        QVERIFY(d);
        if (!toast.isEmpty()) {
            QVERIFY(Ui::waitForOverlay(Kind::Error, toast));
            Ui::tapOverlay();
            QVERIFY(Ui::waitForOverlayGone());
        } else {
            QVERIFY(!isOverlayShown());
        }
        QVERIFY(Ui::click(d->modeSwitch()->segment(1)));
        QVERIFY(d->keyPairField()->entries().isEmpty());
        QCOMPARE(d->keyPairField()->comboBox()->placeholderText(), QStringLiteral("暂无密钥请先创建密钥对"));
        QVERIFY(Ui::findByHint(QStringLiteral("暂无密钥请先创建密钥对"), d));
        QVERIFY(Ui::isReachable(d->createKeyPairButton()));
    }

    void createdKeyPairIsChosen()
    {
        const QPointer<ServerFormDialog> d = open();
        QVERIFY(d);
        QVERIFY(Ui::click(d->modeSwitch()->segment(1)));
        d->keyPairField()->choose(QStringLiteral("5"));
        QVERIFY(Ui::click(d->createKeyPairButton()));
        QTRY_VERIFY(m_app->topDialog() && m_app->topDialog() != d.data());
        Page *keyDialog = m_app->topDialog();
        auto fieldWithHint = [keyDialog](const QString &hint) -> AppTextField * {
            for (QObject *o = Ui::findByHint(hint, keyDialog); o; o = o->parent()) {
                if (auto *field = qobject_cast<AppTextField *>(o))
                    return field;
            }
            return nullptr;
        };
        AppTextField *name = fieldWithHint(QStringLiteral("备注个名称方便区分"));
        AppTextField *key = fieldWithHint(QStringLiteral("请输入和服务器配对的RSA私钥"));
        QVERIFY(name && key);
        name->setText(QStringLiteral("new-key"));
        key->setText(QStringLiteral("-----BEGIN RSA PRIVATE KEY-----"));
        m_service->reply("ssh.add", Json::stringify(Map{{"code", 0}, {"msg", ""},
                                                        {"ssh", QVariant::fromValue(keyPair(9, "new-key"))}}));
        QVERIFY(Ui::clickText(QStringLiteral("提交"), keyDialog));
        QTRY_COMPARE(m_app->topDialog(), static_cast<Page *>(d.data()));
        // The new pair is appended and chosen at once, over the one picked before.
        QTRY_COMPARE(d->keyPairField()->value(), QStringLiteral("9"));
        QCOMPARE(d->keyPairField()->shownText(), QStringLiteral("new-key"));
        QCOMPARE(d->keyPairField()->entries().size(), 3);
        QCOMPARE(d->keyPairField()->entries().last(), (std::pair<QString, QString>("9", "new-key")));

        QVERIFY(Ui::waitForOverlayGone());
        QVERIFY(fill(d->addressField(), QStringLiteral("10.0.0.9")));
        m_service->reply("host.add", savedReply(Map{{"id", 4}}));
        QVERIFY(Ui::click(d->submitButton()));
        QTRY_VERIFY(m_outcome->done);
        QCOMPARE(m_service->last("host.add").field("ssh_id"), QStringLiteral("9"));
    }

    void failedSaveKeepsTheDialog()
    {
        const QPointer<ServerFormDialog> d = open();
        QVERIFY(d);
        QVERIFY(fillForm(d, QStringLiteral("example.com"), QStringLiteral("pw")));
        m_service->replyOnce("host.add", reply(1, QStringLiteral("SSH连接失败")));
        QVERIFY(Ui::click(d->submitButton()));
        QVERIFY(Ui::waitForOverlay(Kind::Error, QStringLiteral("SSH连接失败")));
        QVERIFY(m_service->waitForIdle());
        QVERIFY(d && d->isShown());
        QVERIFY(!m_outcome->done);
        QCOMPARE(d->addressField()->text(), QStringLiteral("example.com"));

        // Another attempt goes out once the toast is gone.
        Ui::tapOverlay();
        QVERIFY(Ui::waitForOverlayGone());
        m_service->replyOnce("host.add", savedReply(Map{{"id", 4}}));
        QVERIFY(Ui::click(d->submitButton()));
        QTRY_VERIFY(m_outcome->done);
        QCOMPARE(m_service->count("host.add"), 2);
    }

    void secondSubmitWhileSavingIsIgnored()
    {
        const QPointer<ServerFormDialog> d = open();
        QVERIFY(d);
        QVERIFY(fillForm(d, QStringLiteral("10.1.2.3"), QStringLiteral("pw")));
        m_service->reply("host.add", savedReply(Map{{"id", 4}}));
        m_service->hold("host.add");
        QVERIFY(Ui::click(d->submitButton()));
        QVERIFY(m_service->waitForRequest("host.add"));
        // The overlay blocks the button; the handler itself also refuses a second run.
        QVERIFY(!Ui::click(d->submitButton()));
        d->submitServerForm();
        QCoreApplication::processEvents();
        m_service->release("host.add");
        QTRY_VERIFY(m_outcome->done);
        QVERIFY(m_service->waitForIdle());
        QCOMPARE(m_service->count("host.add"), 1);
    }

    void bindingCancelledKeepsTheForm()
    {
        const QPointer<ServerFormDialog> d = open();
        QVERIFY(d);
        QVERIFY(fillForm(d, QStringLiteral("10.1.2.3"), QStringLiteral("pw")));
        m_service->replyOnce("host.add", reply(-10, QStringLiteral("请先绑定宝塔账号")));
        QVERIFY(Ui::click(d->submitButton()));
        QTRY_VERIFY(qobject_cast<BindPanelAccountAlert *>(currentAlert()));
        auto *alert = qobject_cast<BindPanelAccountAlert *>(currentAlert());
        QCOMPARE(alert->hostId(), 0);
        QVERIFY(Ui::waitForOverlayGone());
        QVERIFY(Ui::click(alert->cancelButton()));
        QTRY_VERIFY(!currentAlert());
        QTRY_VERIFY(!d->isSaving());
        QVERIFY(m_service->waitForIdle());
        QVERIFY(!isOverlayShown());
        QVERIFY(d && d->isShown());
        QVERIFY(!m_outcome->done);
        QCOMPARE(m_service->count("host.add"), 1);
        QCOMPARE(m_service->count("bt.account.check"), 0);
        // The form takes a new submit.
        m_service->replyOnce("host.add", savedReply(Map{{"id", 4}}));
        QVERIFY(Ui::click(d->submitButton()));
        QTRY_VERIFY(m_outcome->done);
    }

    void bindingThenSubmitsAgain()
    {
        const QPointer<ServerFormDialog> d = open();
        QVERIFY(d);
        QVERIFY(fillForm(d, QStringLiteral("10.1.2.3"), QStringLiteral("pw")));
        m_service->replyOnce("host.add", reply(-10, QStringLiteral("请先绑定宝塔账号")));
        m_service->replyOnce("host.add", savedReply(Map{{"id", 4}, {"name", "10.1.2.3"}}));
        QVERIFY(Ui::click(d->submitButton()));
        QTRY_VERIFY(qobject_cast<BindPanelAccountAlert *>(currentAlert()));
        auto *alert = qobject_cast<BindPanelAccountAlert *>(currentAlert());
        QVERIFY(Ui::waitForOverlayGone());
        QVERIFY(Ui::typeText(alert->usernameField(), QStringLiteral("13800138000")));
        QVERIFY(Ui::typeText(alert->passwordField(), QStringLiteral("bt-pass")));
        QVERIFY(Ui::click(alert->bindButton()));
        QTRY_VERIFY(m_outcome->done);
        QCOMPARE(m_outcome->value, std::optional<Map>(Map{{"id", 4}, {"name", "10.1.2.3"}}));
        QCOMPARE(m_service->methods(), (QStringList{"ssh.search", "host.add", "bt.account.check", "bt.account.save",
                                                    "host.add"}));
        const QList<RecordedRequest> adds = m_service->requests("host.add");
        QCOMPARE(adds[0].field("bt_username"), QString());
        QCOMPARE(adds[1].field("bt_username"), QStringLiteral("13800138000"));
        QCOMPARE(adds[1].names(), adds[0].names());
        QCOMPARE(m_service->last("bt.account.check").field("username"), QStringLiteral("13800138000"));
    }
};

QTEST_MAIN(TestServerFormDialog)
#include "tst_server_form_dialog.moc"
