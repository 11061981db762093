// The server wrappers: the fields each sends, in order, and the reply handed back unchanged.

#include "servers/HostApi.h"
#include "servers/KeyPairApi.h"
#include "servers/PanelApi.h"
#include "service/AppSettings.h"
#include "service/Json.h"
#include "service/Preferences.h"
#include "service/ServiceConfig.h"
#include "support/ScriptedService.h"

#include <QTest>

#include <functional>
#include <memory>

using Call = std::function<QCoro::Task<Map>()>;
// Lets a std::function be kept in a test data column and fetched again by QFETCH. The macro has to
// stand outside any namespace.
Q_DECLARE_METATYPE(Call)

namespace {

// A server form as the dialog sends it.
Map serverForm(qint64 id = 0)
{
    // The order of the keys is the order in which the fields are expected in the request. The port
    // is text and ssh_id a number, yet they arrive alike as "port=22" and "ssh_id=0".
    Map form{{"name", "203.0.113.10"}, {"port", "22"}, {"user", "root"}, {"password", "pw"},
             {"ssh_id", qint64(0)}, {"alias", ""}, {"panel_name", "bt"}, {"bt_username", ""}};
    // With the default 0 the key is left out altogether, which makes saveHost() add a server. A
    // positive id goes last and turns the same form into an update.
    if (id > 0)
        form.insert("id", id);
    return form;
}

// A stored anti-brute-force configuration, keys in the order the service keeps them.
Map fail2ban()
{
    // Mixes booleans, 64-bit integers and text on purpose: a later test checks that types and
    // order survive the trip through JSON.
    return Map{{"status", true},
               {"cc", true},
               {"scan", false},
               {"web_old", true},
               {"web_new", false},
               {"cc_max_try", qint64(12)},
               {"cc_find_time", qint64(6)},
               {"cc_band_time", qint64(86400)},
               {"cc_port", QStringLiteral("80,443")},
               {"scan_max_try", qint64(20)},
               {"scan_find_time", qint64(60)},
               {"scan_band_time", qint64(3600)},
               {"scan_port", QStringLiteral("80,443,8888")}};
}

} // namespace

// The data rows hold calls that haven't run yet. Each test function invokes its row's call against
// a service started by init(), then looks at the request recorded there and the map returned.
class TestHostApi : public QObject
{
    Q_OBJECT

    std::unique_ptr<ScriptedService> m_service;

private slots:
    void init()
    {
        m_service = std::make_unique<ScriptedService>();
        // If the service isn't listening, the test stops here and not later with a misleading
        // transport failure.
        QVERIFY(m_service->isListening());
        AppSettings::setServiceBaseUrl(m_service->baseUrl());
        setServiceConfig(Map{{"ready", true}});
        // Preferences are kept in memory, so a test neither reads nor leaves behind a settings
        // file.
        setAppPreferences(createMemoryPreferenceStore());
    }

    void cleanup() { m_service.reset(); }

    // The fields are listed as "name=value" in the order sent, with the method among them. It
    // comes first in most requests but follows the form's own fields in saveHost() and
    // saveKeyPair(), which append it to the map they are given.
    void sendsFieldsInOrder_data()
    {
        QTest::addColumn<Call>("call");
        QTest::addColumn<QString>("method");
        QTest::addColumn<QStringList>("fields");

        QTest::newRow("searchHosts without keyword sends an empty one")
            << Call([] { return searchHosts(); }) << "host.search" << QStringList{"method=host.search", "keyword="};
        // A null string must not drop the field: the request still carries an empty keyword.
        QTest::newRow("searchHosts with a null keyword")
            << Call([] { return searchHosts(QString()); }) << "host.search"
            << QStringList{"method=host.search", "keyword="};
        // The space and the Chinese characters must arrive as typed, which covers the encoding of
        // the request.
        QTest::newRow("searchHosts with the typed text")
            << Call([] { return searchHosts(QStringLiteral("10.0.0.5 香港")); }) << "host.search"
            << QStringList{"method=host.search", QStringLiteral("keyword=10.0.0.5 香港")};
        QTest::newRow("getHost") << Call([] { return getHost(7); }) << "host.get"
                                 << QStringList{"method=host.get", "host_id=7"};
        // This id doesn't fit into 32 bits, so a narrower integer anywhere on the way would change
        // the number sent.
        QTest::newRow("deleteHost") << Call([] { return deleteHost(1234567890123); }) << "host.delete"
                                    << QStringList{"method=host.delete", "host_id=1234567890123"};
        // The map is expected as a single JSON text in the fail2ban field.
        QTest::newRow("setHostConfig")
            << Call([] { return setHostConfig(3, fail2ban()); }) << "host.config.set"
            << QStringList{"method=host.config.set", "host_id=3",
                           "fail2ban=" + Json::stringify(fail2ban())};
        // Without an id the method is host.add, and fail2ban_status=false is appended after it.
        QTest::newRow("saveHost adds a server without id")
            << Call([] { return saveHost(serverForm()); }) << "host.add"
            << QStringList{"name=203.0.113.10", "port=22", "user=root", "password=pw", "ssh_id=0", "alias=",
                           "panel_name=bt", "bt_username=", "method=host.add", "fail2ban_status=false"};
        // The id stays where the form has it, before the method. An update sends no
        // fail2ban_status.
        QTest::newRow("saveHost updates a server with id")
            << Call([] { return saveHost(serverForm(9)); }) << "host.update"
            << QStringList{"name=203.0.113.10", "port=22", "user=root", "password=pw", "ssh_id=0", "alias=",
                           "panel_name=bt", "bt_username=", "id=9", "method=host.update"};
        QTest::newRow("checkPanelAccount")
            << Call([] { return checkPanelAccount("13800000000", "secret"); }) << "bt.account.check"
            << QStringList{"method=bt.account.check", "username=13800000000", "password=secret"};
        QTest::newRow("bindHostPanelAccount")
            << Call([] { return bindHostPanelAccount(4, "13800000000", "secret"); }) << "host.bt.bind"
            << QStringList{"method=host.bt.bind", "host_id=4", "username=13800000000", "password=secret"};
        QTest::newRow("savePanelAccount")
            << Call([] { return savePanelAccount("13800000000", "secret"); }) << "bt.account.save"
            << QStringList{"method=bt.account.save", "username=13800000000", "password=secret"};
        QTest::newRow("getPanelDefaultAccount")
            << Call([] { return getPanelDefaultAccount(4, "temp"); }) << "host.bt.default.get"
            << QStringList{"method=host.bt.default.get", "host_id=4", "type=temp"};
        QTest::newRow("setPanelDefaultAccount")
            << Call([] { return setPanelDefaultAccount(4, "https://203.0.113.10:8888/x", "admin", "pass5"); })
            << "host.bt.default.set"
            << QStringList{"method=host.bt.default.set", "host_id=4", "panel_url=https://203.0.113.10:8888/x",
                           "username=admin", "password=pass5"};
        QTest::newRow("searchKeyPairs") << Call([] { return searchKeyPairs(); }) << "ssh.search"
                                        << QStringList{"method=ssh.search"};
        // No id means a new key pair. The empty public key is still sent as a field.
        QTest::newRow("saveKeyPair adds")
            << Call([] { return saveKeyPair(Map{{"name", "k"}, {"private_key", "PK"}, {"public_key", ""}}); })
            << "ssh.add" << QStringList{"name=k", "private_key=PK", "public_key=", "method=ssh.add"};
        // The id goes out twice: as "id=3" from the map itself and again as "ssh_id=3" after the
        // method.
        QTest::newRow("saveKeyPair renames with ssh_id")
            << Call([] {
                   return saveKeyPair(Map{{"id", qint64(3)}, {"name", "k2"}, {"private_key", "ENC"},
                                          {"public_key", "ssh-rsa A"}});
               })
            << "ssh.update"
            << QStringList{"id=3", "name=k2", "private_key=ENC", "public_key=ssh-rsa A", "method=ssh.update",
                           "ssh_id=3"};
        QTest::newRow("deleteKeyPair") << Call([] { return deleteKeyPair(3); }) << "ssh.delete"
                                       << QStringList{"method=ssh.delete", "ssh_id=3"};
        QTest::newRow("makeKeyPair") << Call([] { return makeKeyPair(); }) << "rsa.make"
                                     << QStringList{"method=rsa.make"};
    }

    // Checks answered before anything is sent, in their order.
    void localChecksSendNothing_data()
    {
        QTest::addColumn<Call>("call");
        QTest::addColumn<QString>("message");

        // Starts from a complete form and replaces one value, so the expected message can come
        // from that field alone. The form is captured by copy because the call runs long after
        // this function has returned.
        const auto host = [](const char *key, const QVariant &value) {
            Map form = serverForm();
            form.insert(QString::fromLatin1(key), value);
            return Call([form] { return saveHost(form); });
        };
        QTest::newRow("no address") << host("name", "") << "请输入服务器IP";
        QTest::newRow("no port") << host("port", "") << "请输入端口";
        QTest::newRow("no user") << host("user", "") << "请输入SSH账号";
        // The form's ssh_id is 0, meaning no key pair is chosen, so emptying the password leaves
        // no way to log in.
        QTest::newRow("neither password nor key pair") << host("password", "") << "请输入密钥或者选择私钥";
        Map both = serverForm();
        both.insert("name", "");
        both.insert("user", "");
        // Address and user are both empty. The message is about the address, which shows that it
        // is checked before the user.
        QTest::newRow("the first failing check wins") << Call([both] { return saveHost(both); }) << "请输入服务器IP";
        QTest::newRow("key pair without name")
            << Call([] { return saveKeyPair(Map{{"name", ""}, {"private_key", ""}}); }) << "请输入密钥对名称";
        // The name is filled in so that the check reaches the private key.
        QTest::newRow("key pair without private key")
            << Call([] { return saveKeyPair(Map{{"name", "k"}, {"private_key", ""}}); }) << "RSA私钥不正确";
    }

    void localChecksSendNothing()
    {
        QFETCH(Call, call);
        QFETCH(QString, message);
        const Map reply = QCoro::waitFor(call());
        // The local refusal carries its code as the text "-1", not as a number, and the comparison
        // with a QVariant holding a string pins that down.
        QCOMPARE(reply.value("code"), QVariant(QStringLiteral("-1")));
        QCOMPARE(reply.text("msg"), message);
        // The reply must come from the check itself, with no request behind it.
        QVERIFY(m_service->requests().isEmpty());
    }

    // A key pair chosen instead of a password passes; an update is never checked.
    void saveHostSendsWithAKeyPairOrAnId()
    {
        Map withKey = serverForm();
        withKey.insert("password", "");
        // A key pair id above 0 takes the place of the missing password.
        withKey.insert("ssh_id", qint64(5));
        (void)QCoro::waitFor(saveHost(withKey));
        Map update = serverForm(9);
        // An empty address would be refused for a new server. Because this form has an id, it goes
        // out as host.update all the same.
        update.insert("name", "");
        (void)QCoro::waitFor(saveHost(update));
        QCOMPARE(m_service->methods(), (QStringList{"host.add", "host.update"}));
    }

    // Scripts one answer for the row's method, runs the call and compares both directions: the
    // exact fields sent and the reply returned.
    void sendsFieldsInOrder()
    {
        QFETCH(Call, call);
        QFETCH(QString, method);
        QFETCH(QStringList, fields);

        // The reply puts msg before code and contains a nested list, an empty text and a null. A
        // wrapper that sorted, dropped or converted anything would change the text compared at the
        // end.
        const QString replyText =
            QStringLiteral(R"({"msg":"服务器不存在","code":1,"host_list":[{"id":2,"alias":""}],"host":null})");
        m_service->reply(method, replyText);

        const Map reply = QCoro::waitFor(call());

        // Exactly one request may be made, so a wrapper that repeated its call or added another
        // would fail here.
        QCOMPARE(m_service->methods(), QStringList{method});
        QCOMPARE(m_service->last(method).fieldLines(), fields);
        QCOMPARE(Json::stringify(reply), replyText);
    }

    // The settings travel as one text field holding the whole object, never as
    // fail2ban[...] fields, and read back to the same map in the same order.
    void setHostConfigSendsOneJsonField()
    {
        (void)QCoro::waitFor(setHostConfig(3, fail2ban()));
        const RecordedRequest sent = m_service->last("host.config.set");
        QCOMPARE(sent.names(), (QStringList{"method", "host_id", "fail2ban"}));
        // Decoding the field checks the text independently of the row above, which builds its
        // expected value with the same function that the comparison is about.
        const std::optional<Map> decoded = Json::parseObject(sent.field("fail2ban"));
        QVERIFY(decoded);
        QVERIFY(decoded->sameOrder(fail2ban()));
        // Comparing type ids catches true turning into 1 or "true", and 86400 coming back as a
        // floating-point number or as text.
        QCOMPARE(decoded->value("status").typeId(), QMetaType::Bool);
        QCOMPARE(decoded->value("cc_band_time").typeId(), QMetaType::LongLong);
    }

    void transportFailureIsPassedOn_data()
    {
        QTest::addColumn<Call>("call");
        QTest::addColumn<QString>("method");

        QTest::newRow("searchHosts") << Call([] { return searchHosts(); }) << "host.search";
        QTest::newRow("getHost") << Call([] { return getHost(1); }) << "host.get";
        QTest::newRow("deleteHost") << Call([] { return deleteHost(1); }) << "host.delete";
        QTest::newRow("setHostConfig") << Call([] { return setHostConfig(1, fail2ban()); }) << "host.config.set";
    }

    // The address set in init() stays in force after the service stops, so the call meets a
    // connection that can't be made. The wrapper must still return a map instead of throwing.
    void transportFailureIsPassedOn()
    {
        QFETCH(Call, call);
        QFETCH(QString, method);

        m_service->stop();
        const Map reply = QCoro::waitFor(call());
        // Code 101 stands for the transport failure here, and the message ends with the method,
        // for example " : host.get", so it shows which call failed.
        QCOMPARE(reply.integer("code"), 101);
        QVERIFY2(reply.text("msg").endsWith(QStringLiteral(" : ") + method), qPrintable(reply.text("msg")));
    }
};

// No widgets are needed here, so a core application is enough. It still provides the event loop
// that QCoro::waitFor and the network calls rely on.
QTEST_GUILESS_MAIN(TestHostApi)
#include "tst_host_api.moc"
