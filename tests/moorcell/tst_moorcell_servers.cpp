// Servers and SSH key pairs of the reference service over its real wire, with
// a signed-in first administrator: importing key pairs (the public key is
// derived from the private key), generating, renaming and deleting them;
// adding servers (panel account first, installation progress) and patching
// them; secrets never stored in clear.

#include "service/Json.h"
#include "service/Map.h"
#include "support/MoorcellCalls.h"
#include "support/MoorcellRunner.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QHttpMultiPart>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWebSocket>

#include <openssl/bio.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>

#include <memory>
#include <optional>

namespace {

using namespace MoorcellCalls;

QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}


// A PKCS#8 RSA key made outside the service, and an EC key (no RSA key).
QString externalKey(int type)
{
    EVP_PKEY *key = type == EVP_PKEY_RSA ? EVP_RSA_gen(1024u) : EVP_EC_gen("P-256");
    if (!key)
        return {};
    BIO *bio = BIO_new(BIO_s_mem());
    PEM_write_bio_PrivateKey(bio, key, nullptr, nullptr, 0, nullptr, nullptr);
    char *data = nullptr;
    const long length = BIO_get_mem_data(bio, &data);
    const QString text = QString::fromLatin1(data, int(length));
    BIO_free(bio);
    EVP_PKEY_free(key);
    return text;
}

} // namespace

class MoorcellServersTest final : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void generatedPairImportsWithTheSamePublicKey();
    void importRefusesWhatIsNoRsaKey_data();
    void importRefusesWhatIsNoRsaKey();
    void importDerivesTheOpenSshKey();
    void renameKeepsTheStoredKey();
    void deleteIsRefusedWhileAServerUsesThePair();
    void hostAddAsksForAPanelAccountFirst();
    void hostAddRefusesIncompleteForms_data();
    void hostAddRefusesIncompleteForms();
    void installedPanelsStartInstalled();
    void hostUpdatePatchesTheLoginFields();
    void addingServersBelongsToTheFirstAdministrator();
    void panelLoginIsKeptAndCanBeReset();
    void loadSocketNeedsAValidToken_data();
    void loadSocketNeedsAValidToken();
    void loadSocketSendsTheServersFigures();
    void secretsAreNotStoredInClear();
    // Stops the service: keep last.
    void loadSocketEndsWhenTheServiceStops();

private:
    Map api(const QString &method, const Fields &fields = {}) { return call(m_service.apiUrl(), method, fields, m_token); }
    QString keyText() const { return QString::fromLatin1(readAll(m_keyFile)).trimmed(); }
    std::optional<Map> signInData(const Map &reply) const;
    QString plain(const QString &encrypted) const { return decrypt(m_sessionKey, encrypted).value_or(QString()); }
    Map addPair(const QString &name, const QString &privateKey)
    {
        return api(QStringLiteral("ssh.add"), {{"name", name}, {"private_key", privateKey}});
    }

    QTemporaryDir m_config;
    QString m_keyFile;
    MoorcellRunner m_service;
    QString m_token;
    QString m_sessionKey;
    QString m_secondToken;
    QStringList m_plainKeys;
    QStringList m_plainPasswords;
    qint64 m_btHost = 0;
};

namespace {

const QString hostPassword = QStringLiteral("Ssh-pw-5521");
const QString newHostPassword = QStringLiteral("Ssh-pw-7730");
const QString accountPassword = QStringLiteral("Bt-acct-6604");

Fields serverForm(const QString &panel, const QString &btUsername = {}, const QString &name = QStringLiteral("10.8.0.7"))
{
    return {{"name", name},     {"port", "22"},        {"user", "root"},           {"password", hostPassword},
            {"ssh_id", "0"},          {"alias", "上海机房"}, {"panel_name", panel},     {"bt_username", btUsername},
            {"fail2ban_status", "false"}};
}

} // namespace

std::optional<Map> MoorcellServersTest::signInData(const Map &reply) const
{
    if (codeOf(reply) != 0)
        return std::nullopt;
    const auto text = decrypt(keyText(), reply.text(QStringLiteral("data")));
    if (!text)
        return std::nullopt;
    return Json::parseObject(*text);
}

void MoorcellServersTest::initTestCase()
{
    QVERIFY(m_config.isValid());
    m_keyFile = m_config.filePath(QStringLiteral("service.key"));
    m_service.setEnvironmentValue(QStringLiteral("TARNWICK_SERVICE_KEY_FILE"), m_keyFile);
    m_service.setEnvironmentValue(QStringLiteral("MOORCELL_TEST_ECHO"), QStringLiteral("1"));
    m_service.setSetting(QStringLiteral("host_install_seconds"), QStringLiteral("2"));
    QVERIFY2(m_service.start(), qPrintable(m_service.errorText()));
    const QUrl url = m_service.apiUrl();
    QCOMPARE(codeOf(call(url, QStringLiteral("api.init"))), 0);
    const Fields version{{"version", "25.04.09"}};
    const auto setup = signInData(call(url, QStringLiteral("admin.auth"), version));
    QVERIFY(setup);
    QCOMPARE(codeOf(call(url, QStringLiteral("admin.add"),
                         {{"username", "boss"}, {"password", "Pw-boss-4410"}, {"email", ""}},
                         setup->text(QStringLiteral("access_token")))),
             0);
    const auto first = signInData(call(url, QStringLiteral("admin.login"),
                                       version + Fields{{"username", "boss"}, {"password", "Pw-boss-4410"}}));
    QVERIFY(first);
    m_token = first->text(QStringLiteral("access_token"));
    const QStringList uni = decrypt(keyText(), first->text(QStringLiteral("uni_key"))).value_or(QString()).split('_');
    QCOMPARE(uni.size(), 3);
    m_sessionKey = uni.at(1);
    QCOMPARE(codeOf(call(url, QStringLiteral("admin.add"), {{"username", "helper"}, {"password", "Pw-help-7781"}, {"email", ""}},
                         m_token)),
             0);
    const auto second = signInData(call(url, QStringLiteral("admin.login"),
                                        version + Fields{{"username", "helper"}, {"password", "Pw-help-7781"}}));
    QVERIFY(second);
    m_secondToken = second->text(QStringLiteral("access_token"));
}

// "rsa.make" hands out a 2048-bit pair; importing it back (as the dialog
// does: the encrypted text it received) stores it with the same public key.
void MoorcellServersTest::generatedPairImportsWithTheSamePublicKey()
{
    const Map made = api(QStringLiteral("rsa.make"));
    QCOMPARE(codeOf(made), 0);
    const QString privateKey = plain(made.text(QStringLiteral("private_key")));
    QVERIFY2(privateKey.startsWith(QStringLiteral("-----BEGIN RSA PRIVATE KEY-----")), qPrintable(privateKey));
    const QString publicKey = made.text(QStringLiteral("public_key"));
    QVERIFY(publicKey.startsWith(QStringLiteral("ssh-rsa AAAA")));
    // 2048 bits: 4 + 7 + 4 + 3 + 4 + 257 bytes of blob.
    QCOMPARE(QByteArray::fromBase64(publicKey.mid(8).toLatin1()).size(), 279);
    QVERIFY(plain(api(QStringLiteral("rsa.make")).text(QStringLiteral("private_key"))) != privateKey);

    const Map added = addPair(QStringLiteral("生成的"), made.text(QStringLiteral("private_key")));
    QCOMPARE(codeOf(added), 0);
    const Map ssh = added.map(QStringLiteral("ssh"));
    QVERIFY(ssh.integer(QStringLiteral("id")) > 0);
    QCOMPARE(ssh.text(QStringLiteral("name")), QStringLiteral("生成的"));
    QCOMPARE(ssh.text(QStringLiteral("public_key")), publicKey);
    QCOMPARE(plain(ssh.text(QStringLiteral("private_key"))).trimmed(), privateKey.trimmed());
    QVERIFY(!ssh.text(QStringLiteral("create_time")).isEmpty());
    m_plainKeys.append(privateKey.trimmed());

    // The same pair imported as plain PEM gives the same public key too.
    const Map again = addPair(QStringLiteral("明文导入"), privateKey);
    QCOMPARE(codeOf(again), 0);
    QCOMPARE(again.map(QStringLiteral("ssh")).text(QStringLiteral("public_key")), publicKey);

    const QVariantList list = api(QStringLiteral("ssh.search")).list(QStringLiteral("ssh_list"));
    QCOMPARE(list.size(), 2);
    QCOMPARE(toMap(list.at(0)).text(QStringLiteral("public_key")), publicKey);
}

void MoorcellServersTest::importRefusesWhatIsNoRsaKey_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("privateKey");
    QTest::addColumn<QString>("message");
    QTest::newRow("no name") << QString() << externalKey(EVP_PKEY_RSA) << QStringLiteral("请输入密钥对名称");
    QTest::newRow("empty key") << QStringLiteral("k") << QString() << QStringLiteral("RSA私钥不正确");
    QTest::newRow("garbage") << QStringLiteral("k") << QStringLiteral("-----BEGIN RSA PRIVATE KEY-----\nAAAA\n-----END RSA PRIVATE KEY-----")
                             << QStringLiteral("RSA私钥不正确");
    QTest::newRow("EC key") << QStringLiteral("k") << externalKey(EVP_PKEY_EC) << QStringLiteral("RSA私钥不正确");
    QTest::newRow("foreign ciphertext") << QStringLiteral("k") << QStringLiteral("c29tZXRoaW5nIGVsc2U=")
                                        << QStringLiteral("RSA私钥不正确");
}

void MoorcellServersTest::importRefusesWhatIsNoRsaKey()
{
    QFETCH(QString, name);
    QFETCH(QString, privateKey);
    QFETCH(QString, message);
    const int before = int(api(QStringLiteral("ssh.search")).list(QStringLiteral("ssh_list")).size());
    const Map reply = addPair(name, privateKey);
    QCOMPARE(codeOf(reply), -1);
    QCOMPARE(reply.text(QStringLiteral("msg")), message);
    QCOMPARE(int(api(QStringLiteral("ssh.search")).list(QStringLiteral("ssh_list")).size()), before);
}

// A key made elsewhere (PKCS#8): the public key is OpenSSH's "ssh-rsa" blob of
// the key's exponent and modulus.
void MoorcellServersTest::importDerivesTheOpenSshKey()
{
    const QString privateKey = externalKey(EVP_PKEY_RSA);
    QVERIFY(privateKey.startsWith(QStringLiteral("-----BEGIN PRIVATE KEY-----")));
    const Map added = addPair(QStringLiteral("外部"), privateKey);
    QCOMPARE(codeOf(added), 0);
    const QString publicKey = added.map(QStringLiteral("ssh")).text(QStringLiteral("public_key"));
    const QStringList parts = publicKey.split(' ');
    QCOMPARE(parts.size(), 2);
    QCOMPARE(parts.at(0), QStringLiteral("ssh-rsa"));
    const QByteArray blob = QByteArray::fromBase64(parts.at(1).toLatin1());
    QCOMPARE(blob.left(11), QByteArray("\0\0\0\7ssh-rsa", 11));
    QCOMPARE(blob.mid(11, 7), QByteArray("\0\0\0\3\1\0\1", 7)); // e = 65537
    QCOMPARE(blob.mid(18, 5), QByteArray("\0\0\0\x81\0", 5));    // 1024-bit modulus, sign byte
    QCOMPARE(blob.size(), 18 + 4 + 129);
    m_plainKeys.append(privateKey.trimmed());
}

// "ssh.update" changes the name only: whatever "private_key" comes back
// (stale, altered, or another key) leaves the stored pair as it was.
void MoorcellServersTest::renameKeepsTheStoredKey()
{
    const Map ssh = toMap(api(QStringLiteral("ssh.search")).list(QStringLiteral("ssh_list")).value(0));
    const qint64 id = ssh.integer(QStringLiteral("id"));
    QVERIFY(id > 0);
    const QString other = externalKey(EVP_PKEY_RSA);
    const Map reply = api(QStringLiteral("ssh.update"), {{"id", QString::number(id)}, {"ssh_id", QString::number(id)},
                                                         {"name", "改名后"}, {"private_key", other},
                                                         {"public_key", "ssh-rsa AAAAforged"}});
    QCOMPARE(codeOf(reply), 0);
    const Map updated = reply.map(QStringLiteral("ssh"));
    QCOMPARE(updated.text(QStringLiteral("name")), QStringLiteral("改名后"));
    QCOMPARE(updated.text(QStringLiteral("public_key")), ssh.text(QStringLiteral("public_key")));
    QCOMPARE(plain(updated.text(QStringLiteral("private_key"))), plain(ssh.text(QStringLiteral("private_key"))));
    QCOMPARE(updated.text(QStringLiteral("create_time")), ssh.text(QStringLiteral("create_time")));

    const Map unknown = api(QStringLiteral("ssh.update"), {{"ssh_id", "9999"}, {"name", "x"}});
    QCOMPARE(codeOf(unknown), -1);
    QCOMPARE(unknown.text(QStringLiteral("msg")), QStringLiteral("密钥对不存在"));
}

void MoorcellServersTest::deleteIsRefusedWhileAServerUsesThePair()
{
    const Map added = addPair(QStringLiteral("在用"), externalKey(EVP_PKEY_RSA));
    QCOMPARE(codeOf(added), 0);
    const QString id = QString::number(added.map(QStringLiteral("ssh")).integer(QStringLiteral("id")));
    const Map host = call(m_service.apiUrl(), QStringLiteral("test.seed.host"), {{"name", "10.1.1.1"}, {"ssh_id", id}});
    QCOMPARE(codeOf(host), 0);

    const Map refused = api(QStringLiteral("ssh.delete"), {{"ssh_id", id}});
    QCOMPARE(codeOf(refused), -1);
    QVERIFY(refused.text(QStringLiteral("msg")).contains(QStringLiteral("服务器")));
    QCOMPARE(api(QStringLiteral("ssh.search")).list(QStringLiteral("ssh_list")).size(), 4);

    QCOMPARE(codeOf(api(QStringLiteral("host.delete"), {{"host_id", QString::number(host.integer(QStringLiteral("id")))}})), 0);
    QCOMPARE(codeOf(api(QStringLiteral("ssh.delete"), {{"ssh_id", id}})), 0);
    QCOMPARE(api(QStringLiteral("ssh.search")).list(QStringLiteral("ssh_list")).size(), 3);
    QCOMPARE(codeOf(api(QStringLiteral("ssh.delete"), {{"ssh_id", id}})), -1);
}

// Code -10 until the account is known; after "bt.account.check" and
// "bt.account.save" the same form goes through, installing the panel: status
// 0, then 1 once the installation time (2 s here) has passed.
void MoorcellServersTest::hostAddAsksForAPanelAccountFirst()
{
    const Map refused = api(QStringLiteral("host.add"), serverForm(QStringLiteral("bt")));
    QCOMPARE(codeOf(refused), -10);
    QVERIFY(!refused.text(QStringLiteral("msg")).isEmpty());
    QCOMPARE(codeOf(api(QStringLiteral("host.add"), serverForm(QStringLiteral("bt"), QStringLiteral("13800138000")))), -10);
    QCOMPARE(codeOf(api(QStringLiteral("host.search"))), 0);
    QVERIFY(api(QStringLiteral("host.search")).list(QStringLiteral("host_list")).isEmpty());

    const Fields account{{"username", "13800138000"}, {"password", accountPassword}};
    QCOMPARE(codeOf(api(QStringLiteral("bt.account.check"), {{"username", "12"}, {"password", "x"}})), -1);
    QCOMPARE(codeOf(api(QStringLiteral("bt.account.check"), account)), 0);
    QCOMPARE(codeOf(api(QStringLiteral("bt.account.save"), account)), 0);

    const Map added = api(QStringLiteral("host.add"), serverForm(QStringLiteral("bt"), QStringLiteral("13800138000")));
    QCOMPARE(codeOf(added), 0);
    const Map host = added.map(QStringLiteral("host"));
    m_btHost = host.integer(QStringLiteral("id"));
    QVERIFY(m_btHost > 0);
    QCOMPARE(host.text(QStringLiteral("name")), QStringLiteral("10.8.0.7"));
    QCOMPARE(host.text(QStringLiteral("alias")), QStringLiteral("上海机房"));
    QCOMPARE(host.text(QStringLiteral("panel_name")), QStringLiteral("bt"));
    QCOMPARE(host.text(QStringLiteral("bt_username")), QStringLiteral("13800138000"));
    QCOMPARE(host.integer(QStringLiteral("bt_status"), -1), 0);
    QVERIFY(host.integer(QStringLiteral("cpu")) > 0);
    QVERIFY(!host.text(QStringLiteral("os")).isEmpty());
    QCOMPARE(plain(host.text(QStringLiteral("password"))), hostPassword);

    const QString id = QString::number(m_btHost);
    QTRY_COMPARE_WITH_TIMEOUT(api(QStringLiteral("host.get"), {{"host_id", id}})
                                  .map(QStringLiteral("host"))
                                  .integer(QStringLiteral("bt_status"), -1),
                              1, 10000);
}

void MoorcellServersTest::hostAddRefusesIncompleteForms_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("message");
    QTest::newRow("no address") << "name" << "" << QStringLiteral("请输入服务器IP");
    QTest::newRow("no user") << "user" << "" << QStringLiteral("请输入SSH账号");
    QTest::newRow("no password, no key") << "password" << "" << QStringLiteral("请输入密钥或者选择私钥");
    QTest::newRow("unknown key pair") << "ssh_id" << "4711" << QStringLiteral("密钥对不存在");
    QTest::newRow("bad port") << "port" << "70000" << QStringLiteral("端口不正确");
}

void MoorcellServersTest::hostAddRefusesIncompleteForms()
{
    QFETCH(QString, field);
    QFETCH(QString, value);
    QFETCH(QString, message);
    Fields form = serverForm(QStringLiteral("installed"));
    for (auto &entry : form) {
        if (entry.first == field)
            entry.second = value;
    }
    const Map reply = api(QStringLiteral("host.add"), form);
    QCOMPARE(codeOf(reply), -1);
    QCOMPARE(reply.text(QStringLiteral("msg")), message);
}

void MoorcellServersTest::installedPanelsStartInstalled()
{
    for (const QString &panel : {QStringLiteral("installed"), QString()}) {
        const Map added = api(QStringLiteral("host.add"), serverForm(panel));
        QCOMPARE(codeOf(added), 0);
        QCOMPARE(added.map(QStringLiteral("host")).text(QStringLiteral("panel_name")), QStringLiteral("installed"));
        QCOMPARE(added.map(QStringLiteral("host")).integer(QStringLiteral("bt_status"), -1), 1);
        QCOMPARE(codeOf(api(QStringLiteral("host.delete"),
                            {{"host_id", QString::number(added.map(QStringLiteral("host")).integer(QStringLiteral("id")))}})),
                 0);
    }
    const Map overseas = api(QStringLiteral("host.add"), serverForm(QStringLiteral("aaPanel")));
    QCOMPARE(codeOf(overseas), 0);
    QCOMPARE(overseas.map(QStringLiteral("host")).integer(QStringLiteral("bt_status"), -1), 0);
    QCOMPARE(codeOf(api(QStringLiteral("host.delete"),
                        {{"host_id", QString::number(overseas.map(QStringLiteral("host")).integer(QStringLiteral("id")))}})),
             0);
}

// The client sends its whole record back: the password as it was handed out
// (encrypted) keeps the password; the panel fields of the record are not
// taken over; a plain new password replaces it.
void MoorcellServersTest::hostUpdatePatchesTheLoginFields()
{
    QVERIFY(m_btHost > 0);
    const QString id = QString::number(m_btHost);
    const Map before = api(QStringLiteral("host.get"), {{"host_id", id}}).map(QStringLiteral("host"));
    Fields record{{"id", id},
                  {"name", "10.8.0.8"},
                  {"port", "2222"},
                  {"user", "deploy"},
                  {"password", before.text(QStringLiteral("password"))},
                  {"ssh_id", "0"},
                  {"alias", "新别名"},
                  {"panel_name", "installed"},
                  {"bt_status", "0"},
                  {"cpu", "64"},
                  {"bt_username", "13800138000"}};
    const Map reply = api(QStringLiteral("host.update"), record);
    QCOMPARE(codeOf(reply), 0);
    const Map host = reply.map(QStringLiteral("host"));
    QCOMPARE(host.text(QStringLiteral("name")), QStringLiteral("10.8.0.8"));
    QCOMPARE(host.integer(QStringLiteral("port")), 2222);
    QCOMPARE(host.text(QStringLiteral("user")), QStringLiteral("deploy"));
    QCOMPARE(host.text(QStringLiteral("alias")), QStringLiteral("新别名"));
    QCOMPARE(plain(host.text(QStringLiteral("password"))), hostPassword);
    QCOMPARE(host.text(QStringLiteral("panel_name")), QStringLiteral("bt"));
    QCOMPARE(host.integer(QStringLiteral("bt_status")), 1);
    QCOMPARE(host.integer(QStringLiteral("cpu")), before.integer(QStringLiteral("cpu")));

    record[4].second = newHostPassword;
    const Map changed = api(QStringLiteral("host.update"), record);
    QCOMPARE(codeOf(changed), 0);
    QCOMPARE(plain(changed.map(QStringLiteral("host")).text(QStringLiteral("password"))), newHostPassword);

    QCOMPARE(codeOf(api(QStringLiteral("host.update"), {{"id", "9999"}, {"name", "x"}})), -1);
}

void MoorcellServersTest::addingServersBelongsToTheFirstAdministrator()
{
    const Map reply = call(m_service.apiUrl(), QStringLiteral("host.add"), serverForm(QStringLiteral("installed")), m_secondToken);
    QCOMPARE(codeOf(reply), -1);
    QCOMPARE(reply.text(QStringLiteral("msg")), QStringLiteral("权限不足"));
    QCOMPARE(codeOf(call(m_service.apiUrl(), QStringLiteral("host.add"), serverForm(QStringLiteral("installed")))), -2);
}

// The login made on first reading stays; "temp" gives a fresh one-time link
// on the panel's address; a reset replaces account and password; binding an
// account records it on the server.
void MoorcellServersTest::panelLoginIsKeptAndCanBeReset()
{
    QVERIFY(m_btHost > 0);
    const QString id = QString::number(m_btHost);
    const Map first = api(QStringLiteral("host.bt.default.get"), {{"host_id", id}, {"type", "account"}});
    QCOMPARE(codeOf(first), 0);
    QCOMPARE(first.text(QStringLiteral("msg")), QString());
    const Map login = first.map(QStringLiteral("bt_default"));
    const QUrl url(login.text(QStringLiteral("panel_url")));
    QCOMPARE(url.scheme(), QStringLiteral("https"));
    QCOMPARE(url.host(), QStringLiteral("10.8.0.8"));
    QVERIFY(url.port() > 0);
    QVERIFY(!login.text(QStringLiteral("username")).isEmpty());
    QVERIFY(login.text(QStringLiteral("password")).size() >= 8);
    QCOMPARE(api(QStringLiteral("host.bt.default.get"), {{"host_id", id}, {"type", "account"}}).map(QStringLiteral("bt_default")), login);

    const Map temp = api(QStringLiteral("host.bt.default.get"), {{"host_id", id}, {"type", "temp"}});
    QCOMPARE(codeOf(temp), 0);
    const QString link = temp.map(QStringLiteral("bt_default")).text(QStringLiteral("panel_url"));
    QVERIFY2(link.startsWith(QStringLiteral("https://10.8.0.8:%1/login?tmp_token=").arg(url.port())), qPrintable(link));
    QVERIFY(api(QStringLiteral("host.bt.default.get"), {{"host_id", id}, {"type", "temp"}})
                .map(QStringLiteral("bt_default")).text(QStringLiteral("panel_url")) != link);

    QCOMPARE(codeOf(api(QStringLiteral("host.bt.default.set"),
                        {{"host_id", id}, {"panel_url", url.toString()}, {"username", "ab"}, {"password", "Panel-pw-1"}})),
             -1);
    QCOMPARE(codeOf(api(QStringLiteral("host.bt.default.set"),
                        {{"host_id", id}, {"panel_url", url.toString()}, {"username", "newadmin"}, {"password", "Panel-pw-8812"}})),
             0);
    const Map reset = api(QStringLiteral("host.bt.default.get"), {{"host_id", id}, {"type", "account"}}).map(QStringLiteral("bt_default"));
    QCOMPARE(reset.text(QStringLiteral("username")), QStringLiteral("newadmin"));
    QCOMPARE(reset.text(QStringLiteral("password")), QStringLiteral("Panel-pw-8812"));
    QCOMPARE(reset.text(QStringLiteral("panel_url")), url.toString());
    m_plainPasswords.append(QStringLiteral("Panel-pw-8812"));

    QCOMPARE(codeOf(api(QStringLiteral("host.bt.bind"), {{"host_id", id}, {"username", "13900139000"}, {"password", "x1"}})), 0);
    QCOMPARE(api(QStringLiteral("host.get"), {{"host_id", id}}).map(QStringLiteral("host")).text(QStringLiteral("bt_username")),
             QStringLiteral("13900139000"));
    QCOMPARE(codeOf(api(QStringLiteral("host.bt.default.get"), {{"host_id", "9999"}, {"type", "account"}})), -1);
}

void MoorcellServersTest::loadSocketNeedsAValidToken_data()
{
    QTest::addColumn<QString>("query");
    QTest::newRow("no token") << QString();
    QTest::newRow("empty token") << QStringLiteral("?access_token=");
    QTest::newRow("unknown token") << QStringLiteral("?access_token=0123456789abcdef");
}

void MoorcellServersTest::loadSocketNeedsAValidToken()
{
    QFETCH(QString, query);
    QWebSocket socket;
    socket.setProxy(QNetworkProxy::NoProxy);
    bool failed = false;
    QStringList messages;
    connect(&socket, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error), this, [&failed] { failed = true; });
    connect(&socket, &QWebSocket::textMessageReceived, this, [&messages](const QString &text) { messages.append(text); });
    socket.open(QUrl(QStringLiteral("ws://127.0.0.1:%1/socket.host.system%2").arg(m_service.port()).arg(query)));
    QTRY_VERIFY_WITH_TIMEOUT(failed, 5000);
    QVERIFY(socket.state() != QAbstractSocket::ConnectedState);
    QVERIFY(messages.isEmpty());
}

// First frame the server's name; the first message comes at once, the next
// two seconds later; a server still installing gets "logs" as well.
void MoorcellServersTest::loadSocketSendsTheServersFigures()
{
    const Map installing = api(QStringLiteral("host.add"), serverForm(QStringLiteral("aaPanel"), {}, QStringLiteral("10.9.9.9")));
    QCOMPARE(codeOf(installing), 0);
    const QString installingId = QString::number(installing.map(QStringLiteral("host")).integer(QStringLiteral("id")));

    struct Probe
    {
        QString name;
        QList<Map> messages;
        QWebSocket socket;
    };
    Probe installed;
    installed.name = QStringLiteral("10.8.0.8");
    Probe fresh;
    fresh.name = QStringLiteral("10.9.9.9");
    QElapsedTimer clock;
    clock.start();
    for (Probe *probe : {&installed, &fresh}) {
        probe->socket.setProxy(QNetworkProxy::NoProxy);
        connect(&probe->socket, &QWebSocket::connected, this, [probe] { probe->socket.sendTextMessage(probe->name); });
        connect(&probe->socket, &QWebSocket::textMessageReceived, this, [probe](const QString &text) {
            probe->messages.append(Json::parseObject(text).value_or(Map()));
        });
        probe->socket.open(QUrl(QStringLiteral("ws://127.0.0.1:%1/socket.host.system?access_token=%2")
                                    .arg(m_service.port())
                                    .arg(m_token)));
    }
    QTRY_COMPARE_WITH_TIMEOUT(fresh.messages.size(), 1, 5000);
    const Map first = fresh.messages.first();
    QVERIFY(!first.map(QStringLiteral("logs")).text(QStringLiteral("title")).isEmpty());
    QVERIFY(first.contains(QStringLiteral("system")));

    QTRY_VERIFY_WITH_TIMEOUT(installed.messages.size() >= 2, 6000);
    QVERIFY(clock.elapsed() >= 1500);
    for (const Map &message : installed.messages) {
        QVERIFY(!message.contains(QStringLiteral("logs")));
        const Map system = message.map(QStringLiteral("system"));
        const double cpu = system.list(QStringLiteral("cpu")).value(0).toDouble();
        QVERIFY(cpu >= 0 && cpu <= 100);
        const Map mem = system.map(QStringLiteral("mem"));
        QVERIFY(mem.value(QStringLiteral("memTotal")).toDouble() > 0);
        QVERIFY(mem.value(QStringLiteral("memRealUsed")).toDouble() > 0);
        QVERIFY(mem.value(QStringLiteral("memRealUsed")).toDouble() <= mem.value(QStringLiteral("memTotal")).toDouble());
        const Map load = system.map(QStringLiteral("load"));
        QVERIFY(load.value(QStringLiteral("max")).toDouble() > 0);
        QCOMPARE(system.value(QStringLiteral("bt_authed")).toBool(), true);
    }

    // A close from the client is answered: the socket ends cleanly.
    bool closed = false;
    connect(&installed.socket, &QWebSocket::disconnected, this, [&closed] { closed = true; });
    installed.socket.close();
    QTRY_VERIFY_WITH_TIMEOUT(closed, 5000);
    QCOMPARE(installed.socket.closeCode(), QWebSocketProtocol::CloseCodeNormal);
    fresh.socket.close();
    QTRY_VERIFY_WITH_TIMEOUT(fresh.socket.state() == QAbstractSocket::UnconnectedState, 5000);
    QCOMPARE(codeOf(api(QStringLiteral("host.delete"), {{"host_id", installingId}})), 0);
}

void MoorcellServersTest::secretsAreNotStoredInClear()
{
    QVERIFY(!m_plainKeys.isEmpty());
    QByteArray stored;
    for (const QString &name : QDir(m_service.dataDir()).entryList({QStringLiteral("moorcell.db*")}, QDir::Files))
        stored += readAll(QDir(m_service.dataDir()).filePath(name));
    QVERIFY(!stored.isEmpty());
    QVERIFY(!stored.contains("PRIVATE KEY"));
    for (const QString &key : m_plainKeys) {
        const QStringList lines = key.split('\n');
        QVERIFY(lines.size() > 3);
        QVERIFY(!stored.contains(lines.at(1).toLatin1()));
    }
    for (const QString &password : m_plainPasswords + QStringList{hostPassword, newHostPassword, accountPassword})
        QVERIFY2(!stored.contains(password.toLatin1()), qPrintable(password));
}

// An open load socket does not hold the service up: it stops at once, on its
// own (not killed), and the socket ends.
void MoorcellServersTest::loadSocketEndsWhenTheServiceStops()
{
    QWebSocket socket;
    socket.setProxy(QNetworkProxy::NoProxy);
    int messages = 0;
    connect(&socket, &QWebSocket::connected, this, [&socket] { socket.sendTextMessage(QStringLiteral("10.8.0.8")); });
    connect(&socket, &QWebSocket::textMessageReceived, this, [&messages] { ++messages; });
    socket.open(QUrl(QStringLiteral("ws://127.0.0.1:%1/socket.host.system?access_token=%2").arg(m_service.port()).arg(m_token)));
    QTRY_COMPARE_WITH_TIMEOUT(messages, 1, 5000);

    // The baseline of this run: how long a service without sockets takes to stop.
    MoorcellRunner alone;
    QVERIFY2(alone.start(), qPrintable(alone.errorText()));
    QElapsedTimer aloneClock;
    aloneClock.start();
    alone.stop();
    const qint64 baseline = aloneClock.elapsed();
    QCOMPARE(alone.exitStatus(), QProcess::NormalExit);

    QElapsedTimer clock;
    clock.start();
    m_service.stop();
    // A socket that held the service up would add at least a frame's interval (2 s).
    QVERIFY2(clock.elapsed() < 2 * baseline + 1500,
             qPrintable(QStringLiteral("%1 ms, %2 ms without sockets").arg(clock.elapsed()).arg(baseline)));
    QCOMPARE(m_service.exitStatus(), QProcess::NormalExit);
    QCOMPARE(m_service.exitCode(), 0);
    QTRY_COMPARE_WITH_TIMEOUT(socket.state(), QAbstractSocket::UnconnectedState, 5000);
}

QTEST_GUILESS_MAIN(MoorcellServersTest)
#include "tst_moorcell_servers.moc"
