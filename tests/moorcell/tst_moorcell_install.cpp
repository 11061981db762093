// Building sites on the reference service, over its real wire with a
// signed-in session: the package path of the install page, its banners, the
// checks and the build task of "web.add", and the Cloudflare accounts. Builds
// run with steps of a few milliseconds (--set site_build_step_ms) and a panel
// install of 2 seconds (--set host_install_seconds).

#include "service/Map.h"
#include "support/MoorcellCalls.h"
#include "support/MoorcellRunner.h"
#include "support/TestCrypto.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHttpMultiPart>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>

namespace {

using namespace MoorcellCalls;

// Starts one service for the whole run, signs in as its first administrator and drives it through
// form calls and plain GETs, comparing the replies. initTestCase() leaves behind what later slots
// use: the token and session key, two servers, the WordPress package path, and "bound.com" bound
// on the first server. Slots run in the order declared and nothing is reset between them, so
// domains, accounts and sites of earlier slots remain. A new slot therefore needs domains of its
// own and should compare counts with one taken just before. Builds go on in the service after
// "web.add" has answered, so their results are polled for.
const QString sitePassword = QStringLiteral("Site-pw-5527");
// Distinctive on purpose: secretsAreNotStoredInClear() searches the raw store for the bytes of
// this key and of sitePassword, and a short or common text could turn up there by chance.
const QString cdnKey = QStringLiteral("cf-global-key-90417c");
const QString packPathMethod = QStringLiteral("app.pack.path.get");

// What is left of an answer once its reply object is gone. The members are filled by position in
// httpGet(), so their order matters there.
struct HttpGet
{
    // Stays 0 when no HTTP answer came, as after a refused connection or a timeout, so comparing
    // with 200 or 404 fails then too.
    int status = 0;
    QByteArray contentType;
    QByteArray body;
};

// Blocks until the answer is there or 10 seconds have passed, running the event loop meanwhile. It
// sends no token, so it shows what is served to a caller who is not signed in.
HttpGet httpGet(const QUrl &url)
{
    // Made on the first call and shared by later ones. Its parent is the application object, so it
    // is destroyed with that and not after it, during static destruction.
    static QNetworkAccessManager *manager = [] {
        auto *m = new QNetworkAccessManager(QCoreApplication::instance());
        // The service runs on this machine, and a proxy set for the system could catch the calls
        // to it.
        m->setProxy(QNetworkProxy::NoProxy);
        return m;
    }();
    QNetworkReply *reply = manager->get(QNetworkRequest(url));
    QSignalSpy finished(reply, &QNetworkReply::finished);
    // A reply that has already finished does not emit the signal again, and waiting for it would
    // cost the full 10 seconds.
    if (!reply->isFinished())
        finished.wait(10000);
    HttpGet result{reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(),
                   reply->header(QNetworkRequest::ContentTypeHeader).toByteArray(), reply->readAll()};
    reply->deleteLater();
    return result;
}

// A file that cannot be opened gives the same empty result as an empty file, so a check that
// something is absent from the content needs one that the content is not empty.
QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The fields of "web.add" in the order the application sends them, with the
// values of overrides in place of the defaults.
Fields siteFields(const Fields &overrides)
{
    // The defaults alone make no valid call: the server is "0", and the domain and package are
    // empty. addSite() or the caller must supply them.
    Fields fields{{"gid", "1"},          {"host_id", "0"},  {"domain", ""},   {"app_base", "WordPress"},
                  {"app_pack", ""},      {"title", "测试站"}, {"image", ""},    {"a_user", "siteadmin"},
                  {"a_pwd", sitePassword}, {"a_email", "admin@example.com"}, {"ssl", "false"}, {"ssl_auto", "0"}};
    // Overrides are applied in turn, so the last one of a name wins: {"host_id", "1"} followed by
    // {"host_id", "9999"} sends 9999. A name that is not among the defaults is dropped without
    // notice, so a misspelt override leaves the default in place.
    for (const auto &[name, value] : overrides) {
        for (auto &field : fields) {
            if (field.first == name)
                field.second = value;
        }
    }
    return fields;
}

} // namespace

// Holds the one service and session that the slots share. A slot with a "_data" partner runs once
// for each row of it, again on the same service, so rows too must not bind each other's domains.
class MoorcellInstallTest final : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void packPathFetchesCataloguePackages_data();
    void packPathFetchesCataloguePackages();
    void packPathOfLocalPackages();
    void packPathRefusals_data();
    void packPathRefusals();
    void bannersAndTheirPages();

    void addRefusals_data();
    void addRefusals();
    void addAcceptsDomains_data();
    void addAcceptsDomains();
    void boundDomainsArePerServer();
    void oneOfConcurrentAddsBindsADomain();
    void buildEndsWithItsHttpsChoice_data();
    void buildEndsWithItsHttpsChoice();
    void buildWaitsForThePanel();
    void deletedSitesTakeTheirBuildAndPicture();

    void cdnAccountLifecycle();
    void cdnAccountSaveRefusals_data();
    void cdnAccountSaveRefusals();
    void methodsNeedSignIn_data();
    void methodsNeedSignIn();
    void secretsAreNotStoredInClear();

private:
    // Takes the token as it is at the time of the call, so it counts as signed in only after
    // initTestCase() has set it. methodsNeedSignIn() uses call() directly to leave the token out.
    Map api(const QString &method, const Fields &fields = {}) { return call(m_service.apiUrl(), method, fields, m_token); }
    // The test names this file but does not write it, so it is read only once the service has been
    // started.
    QString keyText() const { return QString::fromLatin1(readAll(m_keyFile)).trimmed(); }
    qint64 addHost(const QString &name, const QString &panel);
    Map site(qint64 id) { return api(QStringLiteral("web.get"), {{"web_id", QString::number(id)}}).map(QStringLiteral("web")); }
    // Adds a site on the first server from the WordPress package.
    Map addSite(const Fields &overrides);
    // Waits until the site's build has ended (status 1).
    Map builtSite(qint64 id);
    qint64 saveCdnAccount(const QString &account, const QString &key);

    // Declared before m_service and so destroyed after it: the folder with the key file outlasts
    // the runner that was given its path.
    QTemporaryDir m_config;
    QString m_keyFile;
    MoorcellRunner m_service;
    QString m_token;
    QString m_sessionKey;
    qint64 m_host = 0;
    qint64 m_otherHost = 0;
    QString m_wordpressMd5;
    QString m_packPath;
};

// Returns the new server's id, or -1 when the call is refused, so callers check for more than 0.
// The password is encrypted with the session key, which means sign-in has to come first. With the
// panel "installed" builds start at once; with "aaPanel" they first wait for an install.
qint64 MoorcellInstallTest::addHost(const QString &name, const QString &panel)
{
    const Map reply = api(QStringLiteral("host.add"),
                          {{"name", name}, {"port", "22"}, {"user", "root"},
                           {"password", TestCrypto::encrypt(QStringLiteral("Ssh-pw-1181"), m_sessionKey)},
                           {"ssh_id", "0"}, {"alias", ""}, {"panel_name", panel}, {"bt_username", ""}});
    return codeOf(reply) == 0 ? reply.map(QStringLiteral("host")).integer(QStringLiteral("id")) : -1;
}

Map MoorcellInstallTest::addSite(const Fields &overrides)
{
    // The first server and the WordPress package come before the caller's overrides, so that
    // siteFields() lets the caller's values win. Adding them after the overrides would make a site
    // on the second server impossible.
    Fields fields{{"host_id", QString::number(m_host)}, {"app_pack", m_packPath}};
    fields += overrides;
    return api(QStringLiteral("web.add"), siteFields(fields));
}

// Gives up after 15 seconds and returns the last record read, whatever its status, so callers
// still have to compare the status with 1.
Map MoorcellInstallTest::builtSite(qint64 id)
{
    Map record;
    QElapsedTimer timer;
    timer.start();
    do {
        record = site(id);
        if (record.integer(QStringLiteral("status")) == 1)
            break;
        // Polls about every 20 ms, which suits build steps of 5 ms, and keeps the event loop
        // running in between.
        QTest::qWait(20);
    } while (timer.elapsed() < 15000);
    return record;
}

// Returns the account's id, or -1 on refusal. Both values are put into the JSON text as they are,
// so they must not contain quotes or backslashes.
qint64 MoorcellInstallTest::saveCdnAccount(const QString &account, const QString &key)
{
    const QString api = QStringLiteral("{\"account\":\"%1\",\"key\":\"%2\"}").arg(account, key);
    // The local text "api" hides the member function of that name, hence "this->".
    const Map reply = this->api(QStringLiteral("cdn.account.save"),
                                {{"id", "0"}, {"base", "Cloudflare"}, {"name", ""}, {"api", api}});
    return codeOf(reply) == 0 ? reply.map(QStringLiteral("account")).integer(QStringLiteral("id")) : -1;
}

// A check that fails here ends the run before the other slots, since they all build on this state.
void MoorcellInstallTest::initTestCase()
{
    QVERIFY(m_config.isValid());
    m_keyFile = m_config.filePath(QStringLiteral("service.key"));
    // The key file and the settings are given before start(), as the service gets them when it is
    // launched.
    m_service.setEnvironmentValue(QStringLiteral("TARNWICK_SERVICE_KEY_FILE"), m_keyFile);
    m_service.setSetting(QStringLiteral("site_build_step_ms"), QStringLiteral("5"));
    m_service.setSetting(QStringLiteral("host_install_seconds"), QStringLiteral("2"));
    QVERIFY2(m_service.start(), qPrintable(m_service.errorText()));
    QCOMPARE(codeOf(call(m_service.apiUrl(), QStringLiteral("api.init"))), 0);
    const auto session = signInFirstAdministrator(m_service.apiUrl(), keyText(), QStringLiteral("boss"),
                                                  QStringLiteral("Pw-boss-4410"));
    // Returns from the function when sign-in failed, so the session is not dereferenced while
    // empty.
    QVERIFY(session);
    m_token = session->token;
    m_sessionKey = session->sessionKey;

    m_host = addHost(QStringLiteral("10.1.0.1"), QStringLiteral("installed"));
    m_otherHost = addHost(QStringLiteral("10.1.0.2"), QStringLiteral("installed"));
    QVERIFY(m_host > 0 && m_otherHost > 0);
    const Map programs = api(QStringLiteral("app.basic.search"));
    // The first program of the list is taken for WordPress, the "app_base" that siteFields()
    // sends.
    m_wordpressMd5 = toMap(programs.list(QStringLiteral("app_list")).value(0)).text("md5");
    const Map path = api(packPathMethod, {{"md5", m_wordpressMd5}, {"is_basic", "true"}, {"is_agent", "false"}});
    QCOMPARE(codeOf(path), 0);
    m_packPath = path.text(QStringLiteral("pack_path"));
    // Bound on the first server, for the checks below.
    QCOMPARE(codeOf(addSite({{"domain", "bound.com;www.bound.com"}})), 0);
}

void MoorcellInstallTest::packPathFetchesCataloguePackages_data()
{
    QTest::addColumn<QString>("search");
    QTest::addColumn<QString>("flag");
    QTest::newRow("site program") << QStringLiteral("app.basic.search") << QStringLiteral("is_basic");
    QTest::newRow("catalogue package") << QStringLiteral("app.agent.search") << QStringLiteral("is_agent");
}

// A package of the catalogue is fetched into the data folder once, as a
// private gzip file, and its path named.
void MoorcellInstallTest::packPathFetchesCataloguePackages()
{
    QFETCH(QString, search);
    QFETCH(QString, flag);
    // The second entry, because initTestCase() has already fetched the first program; this one
    // starts out not fetched.
    const QString md5 = toMap(api(search).list(QStringLiteral("app_list")).value(1)).text("md5");
    QVERIFY(!md5.isEmpty());
    const Map reply = api(packPathMethod, {{"md5", md5}, {flag, "true"}});
    QCOMPARE(codeOf(reply), 0);
    const QString path = reply.text(QStringLiteral("pack_path"));
    // The file is named after the md5 as the list gives it, in a folder apart from the local
    // packages.
    QCOMPARE(path, QDir(m_service.dataDir()).filePath(QStringLiteral("packs/catalogue/%1.zmo.gz").arg(md5)));
    QVERIFY(readAll(path).startsWith("\x1f\x8b"));
    // Masks out the owner's bits and requires that group and others can neither read nor write.
    // Execute bits are not looked at.
    QCOMPARE(QFileInfo(path).permissions() & (QFile::ReadGroup | QFile::ReadOther | QFile::WriteGroup | QFile::WriteOther),
             QFileDevice::Permissions());
    const QDateTime fetched = QFileInfo(path).lastModified();
    // The md5 in upper case must find the same file. Together with the unchanged time below, this
    // shows that the second call did not write the package again.
    QCOMPARE(api(packPathMethod, {{"md5", md5.toUpper()}, {flag, "true"}}).text(QStringLiteral("pack_path")), path);
    QCOMPARE(QFileInfo(path).lastModified(), fetched);
}

void MoorcellInstallTest::packPathOfLocalPackages()
{
    QTemporaryDir files;
    const QString source = files.filePath(QStringLiteral("本地站.zmo.gz"));
    QFile file(source);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("local package content 7731");
    // Closing writes out the buffered bytes; until then the service could read an empty or partial
    // file.
    file.close();
    const Map added = api(QStringLiteral("app.pack.add"), {{"pack_path", source}});
    QCOMPARE(codeOf(added), 0);
    const QString md5 = added.map(QStringLiteral("app_pack")).text("md5");
    const Map reply = api(packPathMethod, {{"md5", md5}, {"is_basic", "false"}, {"is_agent", "false"}});
    QCOMPARE(codeOf(reply), 0);
    const QString path = reply.text(QStringLiteral("pack_path"));
    // The copy is named by its md5, so the Chinese name of the source plays no part in the path.
    QCOMPARE(path, QDir(m_service.dataDir()).filePath(QStringLiteral("packs/%1.zmo.gz").arg(md5)));
    QCOMPARE(readAll(path), QByteArray("local package content 7731"));
    // A site can be built from it.
    QCOMPARE(codeOf(addSite({{"domain", "local-pack.com"}, {"app_pack", path}})), 0);

    // Its file gone, the package has no path.
    QVERIFY(QFile::remove(path));
    // Without the two flags the md5 is looked up among the local packages, just as with both set
    // to "false". The message shows that the package is still known and only its file is missing.
    const Map gone = api(packPathMethod, {{"md5", md5}});
    QVERIFY(codeOf(gone) != 0);
    QCOMPARE(gone.text(QStringLiteral("msg")), QStringLiteral("站包文件不存在，请重新上传。"));
}

void MoorcellInstallTest::packPathRefusals_data()
{
    QTest::addColumn<Fields>("fields");
    QTest::newRow("unknown program") << Fields{{"md5", "0123456789abcdef0123456789abcdef"}, {"is_basic", "true"}};
    QTest::newRow("unknown catalogue package") << Fields{{"md5", "0123456789abcdef0123456789abcdef"}, {"is_agent", "true"}};
    QTest::newRow("unknown local package") << Fields{{"md5", "0123456789abcdef0123456789abcdef"}};
    // The test replaces "wordpress" with the real md5 of the program: a valid md5, but asked for
    // among the local packages, where it must not be found.
    QTest::newRow("program as a local package") << Fields{{"md5", "wordpress"}, {"is_basic", "false"}};
    QTest::newRow("no md5") << Fields{{"is_basic", "true"}};
    // The md5 becomes part of a file name. Put in as it stands, this one would turn
    // "packs/catalogue/../../moorcell.zmo.gz" into a file directly in the data folder.
    QTest::newRow("a path for md5") << Fields{{"md5", "../../moorcell"}, {"is_agent", "true"}};
}

void MoorcellInstallTest::packPathRefusals()
{
    QFETCH(Fields, fields);
    for (auto &field : fields) {
        if (field.second == QLatin1String("wordpress"))
            field.second = m_wordpressMd5;
    }
    const Map reply = api(packPathMethod, fields);
    QVERIFY(codeOf(reply) != 0);
    QVERIFY(!reply.text(QStringLiteral("msg")).isEmpty());
    QVERIFY(!reply.contains(QStringLiteral("pack_path")));
}

// The install page's banners: pictures served like the package covers and
// pages the service serves itself, at the address the call came to.
void MoorcellInstallTest::bannersAndTheirPages()
{
    const Map reply = api(QStringLiteral("ad.search"), {{"position", "host_1"}});
    QCOMPARE(codeOf(reply), 0);
    const QVariantList ads = reply.list(QStringLiteral("ad_list"));
    QVERIFY(ads.size() >= 2);
    for (const QVariant &item : ads) {
        const Map ad = toMap(item);
        // Compares the whole list of keys, so an extra key or another order fails as well.
        QCOMPARE(ad.keys(), (QStringList{"img_url", "click_url"}));
        // "img_url" is a path that needs the service's address in front, while "click_url" already
        // carries it.
        const HttpGet picture = httpGet(QUrl(m_service.baseUrl() + ad.text("img_url")));
        QCOMPARE(picture.status, 200);
        QCOMPARE(picture.contentType, QByteArray("image/png"));
        QVERIFY(picture.body.startsWith("\x89PNG\r\n\x1a\n"));
        const QString click = ad.text("click_url");
        // The slash ends the port number: without it, an address with port 80 would also be the
        // beginning of one with port 8080.
        QVERIFY2(click.startsWith(m_service.baseUrl() + QLatin1Char('/')), qPrintable(click));
        const HttpGet page = httpGet(QUrl(click));
        QCOMPARE(page.status, 200);
        QVERIFY(page.contentType.startsWith("text/html"));
        QVERIFY(page.body.contains("<html"));
    }
    QCOMPARE(api(QStringLiteral("ad.search"), {{"position", "home_1"}}).list(QStringLiteral("ad_list")), QVariantList());
    // Leaving the position out is no refusal: the code is 0 and the list is empty.
    QCOMPARE(codeOf(api(QStringLiteral("ad.search"))), 0);
    QCOMPARE(api(QStringLiteral("ad.search")).list(QStringLiteral("ad_list")), QVariantList());
}

// Each row changes the valid call that addSite() makes in one respect, so the refusal can be put
// down to that. The domains stay unbound, which is why several rows can use the same one.
void MoorcellInstallTest::addRefusals_data()
{
    QTest::addColumn<Fields>("fields");
    QTest::addColumn<QString>("message"); // a part of "msg"
    QTest::newRow("unknown server") << Fields{{"domain", "new-1.com"}, {"host_id", "9999"}} << QStringLiteral("new-1.com");
    QTest::newRow("no server") << Fields{{"domain", "new-1.com"}, {"host_id", "0"}} << QStringLiteral("服务器不存在");
    // Splitting at ";" leaves only blank parts, which count as no domain at all.
    QTest::newRow("no domain") << Fields{{"domain", " ; "}} << QStringLiteral("请输入网站域名");
    QTest::newRow("label begins with -") << Fields{{"domain", "-a.com"}} << QStringLiteral("-a.com");
    // The first domain is good, so this shows that one bad domain refuses the whole call.
    QTest::newRow("label ends with -") << Fields{{"domain", "ok.com;a-.com"}} << QStringLiteral("a-.com");
    QTest::newRow("digit in the last label") << Fields{{"domain", "a.c0m"}} << QStringLiteral("a.c0m");
    // This row and the next stand just outside the allowed length: 1 letter is too few and 7 are
    // too many.
    QTest::newRow("one-letter last label") << Fields{{"domain", "a.c"}} << QStringLiteral("a.c");
    QTest::newRow("seven-letter last label") << Fields{{"domain", "a.abcdefg"}} << QStringLiteral("a.abcdefg");
    QTest::newRow("wildcard not first") << Fields{{"domain", "ok.com;a.*.ok.com"}} << QStringLiteral("a.*.ok.com");
    QTest::newRow("chinese label not last") << Fields{{"domain", "例子.com"}} << QStringLiteral("例子.com");
    QTest::newRow("path in a domain") << Fields{{"domain", "a.com/../x.com"}} << QStringLiteral("格式不正确");
    // The first domain names the site's folder, as in "/www/wwwroot/main.com", so a wildcard may
    // stand only after it.
    QTest::newRow("wildcard main domain") << Fields{{"domain", "*.wild.com;wild.com"}} << QStringLiteral("泛解析");
    QTest::newRow("bound main domain") << Fields{{"domain", "bound.com"}} << QStringLiteral("域名「bound.com」已存在");
    // Shows three things: domains after the first are checked too, case does not matter, and the
    // message gives the domain in lower case.
    QTest::newRow("bound in other case") << Fields{{"domain", "fresh.com;WWW.Bound.COM"}}
                                         << QStringLiteral("域名「www.bound.com」已存在");
    QTest::newRow("no account") << Fields{{"domain", "new-2.com"}, {"a_user", " "}} << QStringLiteral("请输入管理员账号");
    QTest::newRow("no password") << Fields{{"domain", "new-2.com"}, {"a_pwd", ""}} << QStringLiteral("请输入管理员密码");
    QTest::newRow("unknown cloudflare account") << Fields{{"domain", "new-3.com"}, {"ssl_auto", "9999"}}
                                                << QStringLiteral("cloudflare账号不存在");
    QTest::newRow("unknown group") << Fields{{"domain", "new-5.com"}, {"gid", "999999"}}
                                   << QStringLiteral("网站 new-5.com：分组不存在");
    QTest::newRow("no package") << Fields{{"domain", "new-4.com"}, {"app_pack", ""}} << QStringLiteral("站包文件不存在");
    // The file exists, so existing is not enough: the path has to be that of a package.
    QTest::newRow("a file that is no package") << Fields{{"domain", "new-4.com"}, {"app_pack", "/etc/passwd"}}
                                               << QStringLiteral("站包文件不存在");
}

// Every refusal names the site or the domain and stores nothing.
void MoorcellInstallTest::addRefusals()
{
    QFETCH(Fields, fields);
    QFETCH(QString, message);
    // "limit" only keeps the list short. The comparison relies on "total" counting all sites and
    // not just those listed.
    const qint64 before = api(QStringLiteral("web.search"), {{"limit", "1"}}).integer(QStringLiteral("total"));
    const Map reply = addSite(fields);
    QVERIFY(codeOf(reply) != 0);
    QVERIFY2(reply.text(QStringLiteral("msg")).contains(message), qPrintable(reply.text(QStringLiteral("msg"))));
    QCOMPARE(api(QStringLiteral("web.search"), {{"limit", "1"}}).integer(QStringLiteral("total")), before);
}

void MoorcellInstallTest::addAcceptsDomains_data()
{
    QTest::addColumn<QString>("domain");
    QTest::addColumn<QStringList>("domains");
    QTest::newRow("wildcard in second place") << QStringLiteral("main.com;*.main.com") << QStringList{"main.com", "*.main.com"};
    QTest::newRow("upper case kept") << QStringLiteral("UPPER.Example.COM") << QStringList{"UPPER.Example.COM"};
    // Blanks around each name are cut off, and the empty part after the last ";" is dropped, which
    // leaves two domains.
    QTest::newRow("blanks around") << QStringLiteral(" spaced.net ; www.spaced.net ;") << QStringList{"spaced.net", "www.spaced.net"};
    QTest::newRow("underscore and double minus") << QStringLiteral("my_site.a--b.org") << QStringList{"my_site.a--b.org"};
    QTest::newRow("chinese last label") << QStringLiteral("zhan.中国") << QStringList{"zhan.中国"};
}

void MoorcellInstallTest::addAcceptsDomains()
{
    QFETCH(QString, domain);
    QFETCH(QStringList, domains);
    const Map reply = addSite({{"domain", domain}, {"title", "新站"}, {"gid", "1"}});
    QCOMPARE(codeOf(reply), 0);
    QVERIFY(!reply.text(QStringLiteral("msg")).isEmpty());
    const Map web = reply.map(QStringLiteral("web"));
    QVERIFY(web.integer("id") > 0);
    // The reply holds a list of variants, so the expected strings are converted to one before
    // comparing.
    QCOMPARE(web.list("domain"), QVariant(domains).toList());
    QCOMPARE(web.text("title"), QStringLiteral("新站"));
    QCOMPARE(web.integer("host_id"), m_host);
    QCOMPARE(web.text("app_base"), QStringLiteral("WordPress"));
    QCOMPARE(web.text("path"), QStringLiteral("/www/wwwroot/") + domains.first());
    QCOMPARE(web.text("a_user"), QStringLiteral("siteadmin"));
    QCOMPARE(decrypt(m_sessionKey, web.text("a_pwd")), std::optional<QString>(sitePassword));
    // The reply shows the site as it was stored, before any build step: status 0, with the message
    // of the first step on a server whose panel is there.
    QCOMPARE(web.integer("status"), 0);
    QCOMPARE(web.text("msg"), QStringLiteral("正在上传站包"));
    const HttpGet preview = httpGet(QUrl(m_service.baseUrl() + web.text("image")));
    QCOMPARE(preview.status, 200);
    QVERIFY(preview.body.startsWith("\x89PNG"));
    // The bound check finds it in lower case, on its server only.
    const QString lower = domains.first().toLower();
    const auto bound = [this, &lower](qint64 host) {
        // With "web_id" 0 the site is looked up by server and domain. For the row
        // "UPPER.Example.COM" this asks for "upper.example.com", though the record keeps its
        // capitals.
        return codeOf(api(QStringLiteral("web.get"), {{"web_id", "0"}, {"host_id", QString::number(host)}, {"domain", lower}}));
    };
    QCOMPARE(bound(m_host), 0);
    QVERIFY(bound(m_otherHost) != 0);
}

// The password sent encrypted with the session key, a domain bound on the
// first server is free on the second.
void MoorcellInstallTest::boundDomainsArePerServer()
{
    const Map reply = addSite({{"domain", "www.bound.com;bound.com"},
                               {"host_id", QString::number(m_otherHost)},
                               {"a_pwd", TestCrypto::encrypt(sitePassword, m_sessionKey)}});
    QCOMPARE(codeOf(reply), 0);
    const Map web = reply.map(QStringLiteral("web"));
    QCOMPARE(web.integer("host_id"), m_otherHost);
    // Decrypts to the same text that addAcceptsDomains() gets from a password sent plain, so both
    // forms are accepted and the encrypted one is not encrypted a second time.
    QCOMPARE(decrypt(m_sessionKey, web.text("a_pwd")), std::optional<QString>(sitePassword));
    QCOMPARE(web.text("path"), QStringLiteral("/www/wwwroot/www.bound.com"));
}

// Calls that bind the same domain at the same moment: one site is built, the
// others are refused.
void MoorcellInstallTest::oneOfConcurrentAddsBindsADomain()
{
    // call() returns only with the reply, so calls made through it would run one after another.
    // Posting directly lets them overlap; by default Qt opens at most six connections to one host
    // and port, so the last two of the eight may have to queue.
    QNetworkAccessManager manager;
    manager.setProxy(QNetworkProxy::NoProxy);
    Fields fields{{"method", "web.add"}};
    fields += siteFields({{"host_id", QString::number(m_otherHost)}, {"app_pack", m_packPath}, {"domain", "race.com"}});
    fields.append({"access_token", m_token});
    QList<QNetworkReply *> replies;
    for (int i = 0; i < 8; ++i) {
        QHttpMultiPart *form = multipartForm(fields);
        replies.append(manager.post(QNetworkRequest(m_service.apiUrl()), form));
        // The form has to live until its request is sent. With the reply as parent it is deleted
        // along with it.
        form->setParent(replies.last());
    }
    QVERIFY(QTest::qWaitFor([&] { return std::all_of(replies.begin(), replies.end(), [](QNetworkReply *r) { return r->isFinished(); }); },
                            15000));
    int built = 0;
    for (QNetworkReply *reply : replies) {
        const QByteArray body = reply->readAll();
        QVERIFY2(body.startsWith("{\"code\":"), body.constData());
        // Reads the code from the raw text, which works because "code" is the first member of the
        // reply. The comma makes sure the number is exactly 0.
        if (body.startsWith("{\"code\":0,"))
            ++built;
        reply->deleteLater();
    }
    // Exactly one: 0 would mean that the calls blocked each other, 2 that two of them passed the
    // check before either had bound the domain.
    QCOMPARE(built, 1);
}

void MoorcellInstallTest::buildEndsWithItsHttpsChoice_data()
{
    QTest::addColumn<QString>("domain");
    QTest::addColumn<QString>("sslAuto"); // "cf": the Cloudflare account
    QTest::addColumn<bool>("ssl");
    QTest::addColumn<bool>("tip");
    QTest::newRow("no https") << QStringLiteral("plain.com") << QStringLiteral("0") << false << false;
    QTest::newRow("automatic") << QStringLiteral("auto.com") << QStringLiteral("-1") << true << false;
    QTest::newRow("zerossl") << QStringLiteral("zero.com") << QStringLiteral("-2") << true << false;
    QTest::newRow("let's encrypt") << QStringLiteral("le.com") << QStringLiteral("-3") << true << false;
    QTest::newRow("cloudflare") << QStringLiteral("cf.com") << QStringLiteral("cf") << true << false;
    // Names under "test" are reserved and do not resolve publicly. The build still ends, but
    // without HTTPS and with a tip; the capitals show that case does not matter.
    QTest::newRow("unresolvable domain") << QStringLiteral("shop.TEST;www.other.com") << QStringLiteral("-2") << false
                                         << true;
    // The same kind of name gives no tip when no HTTPS was asked for, so the tip belongs to the
    // certificate and not to the domain.
    QTest::newRow("unresolvable without https") << QStringLiteral("quiet.test") << QStringLiteral("0") << false << false;
}

void MoorcellInstallTest::buildEndsWithItsHttpsChoice()
{
    QFETCH(QString, domain);
    QFETCH(QString, sslAuto);
    QFETCH(bool, ssl);
    QFETCH(bool, tip);
    // The account's id is known only once it is saved, so the row holds a marker that is replaced
    // here. The account stays in the store afterwards.
    if (sslAuto == QLatin1String("cf")) {
        const qint64 account = saveCdnAccount(QStringLiteral("build@example.com"), QStringLiteral("k-build"));
        QVERIFY(account > 0);
        sslAuto = QString::number(account);
    }
    const Map reply = addSite({{"domain", domain}, {"ssl_auto", sslAuto}, {"ssl", "true"}});
    QCOMPARE(codeOf(reply), 0);
    const qint64 id = reply.map(QStringLiteral("web")).integer(QStringLiteral("id"));
    QCOMPARE(reply.map(QStringLiteral("web")).integer(QStringLiteral("ssl_auto")), sslAuto.toLongLong());
    // The request's "ssl" is no HTTPS.
    QCOMPARE(reply.map(QStringLiteral("web")).value(QStringLiteral("ssl")), QVariant(false));

    const Map built = builtSite(id);
    QCOMPARE(built.integer("status"), 1);
    QCOMPARE(built.text("msg"), QString());
    QCOMPARE(built.value("ssl"), QVariant(ssl));
    // Compares only whether there is a tip, not its wording.
    QCOMPARE(!built.text("tip").isEmpty(), tip);
    QCOMPARE(built.integer("ssl_auto"), sslAuto.toLongLong());
    // Only the unresolvable one is on the list's "消息" tab.
    const Map tipped = api(QStringLiteral("web.search"), {{"limit", "100"}, {"tap", "tip"}, {"ids", QString::number(id)}});
    QCOMPARE(tipped.integer(QStringLiteral("total")), tip ? 1 : 0);
}

// On a server whose panel is being installed the build waits at its first
// step, and goes on once the panel is there.
void MoorcellInstallTest::buildWaitsForThePanel()
{
    const qint64 host = addHost(QStringLiteral("10.1.0.3"), QStringLiteral("aaPanel"));
    QVERIFY(host > 0);
    const Map reply = addSite({{"domain", "waiting.com"}, {"host_id", QString::number(host)}, {"ssl_auto", "-2"}});
    QCOMPARE(codeOf(reply), 0);
    const qint64 id = reply.map(QStringLiteral("web")).integer(QStringLiteral("id"));
    const QString waiting = QStringLiteral("等待服务器面板安装完成");
    QCOMPARE(reply.map(QStringLiteral("web")).text(QStringLiteral("msg")), waiting);

    // Counts the rounds that really saw the build waiting. Without it the test would also pass if
    // the panel were ready before the first look.
    int waitedRounds = 0;
    Map web;
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < 15000) {
        // The site first, so that a panel seen installing was installing then too.
        web = site(id);
        const Map server = api(QStringLiteral("host.get"), {{"host_id", QString::number(host)}}).map(QStringLiteral("host"));
        if (web.integer("status") == 1)
            break;
        // Were the server read first, its panel could finish between the two reads: "bt_status"
        // still 0, then a site already past waiting, and the comparison would fail by chance.
        if (server.integer("bt_status") == 0) {
            QCOMPARE(web.text("msg"), waiting);
            ++waitedRounds;
        }
        QTest::qWait(20);
    }
    QVERIFY(waitedRounds > 0);
    // Also catches the loop running out of its 15 seconds, as the last record then has another
    // status.
    QCOMPARE(web.integer("status"), 1);
    QCOMPARE(web.value("ssl"), QVariant(true));
}

// A site deleted with its server (here while its build waits for the panel)
// leaves neither its build nor its preview picture behind.
void MoorcellInstallTest::deletedSitesTakeTheirBuildAndPicture()
{
    const qint64 host = addHost(QStringLiteral("10.1.0.4"), QStringLiteral("aaPanel"));
    QVERIFY(host > 0);
    const Map reply = addSite({{"domain", "doomed.com"}, {"host_id", QString::number(host)}});
    QCOMPARE(codeOf(reply), 0);
    const QUrl picture(m_service.baseUrl() + reply.map(QStringLiteral("web")).text(QStringLiteral("image")));
    // The picture must be served before the deletion, or the 404 afterwards would prove nothing.
    QCOMPARE(httpGet(picture).status, 200);
    // The calls since addHost() have to fit into the 2 seconds of the panel install for the build
    // to be still waiting here.
    QCOMPARE(codeOf(api(QStringLiteral("host.delete"), {{"host_id", QString::number(host)}})), 0);
    QCOMPARE(httpGet(picture).status, 404);
    // The same domain builds anew on another server, and to its end.
    const Map again = addSite({{"domain", "doomed.com"}});
    QCOMPARE(codeOf(again), 0);
    QCOMPARE(builtSite(again.map(QStringLiteral("web")).integer(QStringLiteral("id"))).integer("status"), 1);
}

void MoorcellInstallTest::cdnAccountLifecycle()
{
    const auto accounts = [this](const QString &base) {
        return api(QStringLiteral("cdn.account.search"), {{"base", base}}).list(QStringLiteral("account_list"));
    };
    // buildEndsWithItsHttpsChoice() has left an account, so the counts below are relative to this
    // one.
    const int before = int(accounts(QString()).size());

    const Map saved = api(QStringLiteral("cdn.account.save"),
                          {{"id", "0"}, {"base", "Cloudflare"}, {"name", ""},
                           {"api", QStringLiteral("{\"account\":\"ops@example.com\",\"key\":\"%1\"}").arg(cdnKey)}});
    QCOMPARE(codeOf(saved), 0);
    const Map account = saved.map(QStringLiteral("account"));
    const qint64 id = account.integer("id");
    QVERIFY(id > 0);
    QCOMPARE(account.keys(), (QStringList{"id", "base", "name", "api"}));
    QCOMPARE(account.text("base"), QStringLiteral("Cloudflare"));
    // An empty name makes the service compose one from the account's address and the provider.
    QVERIFY(account.text("name").contains(QStringLiteral("ops@example.com")));
    QVERIFY(account.text("name").contains(QStringLiteral("Cloudflare")));
    QCOMPARE(account.map("api"), (Map{{"account", "ops@example.com"}, {"key", cdnKey}}));

    QVariantList all = accounts(QString());
    QCOMPARE(all.size(), before + 1);
    // A new account goes to the end of the list, and the list shows it just as the save did.
    QCOMPARE(toMap(all.last()), account);
    // Holds because every account saved in this run is for Cloudflare; one for another provider
    // would make the filtered list shorter.
    QCOMPARE(accounts(QStringLiteral("Cloudflare")).size(), all.size());
    QCOMPARE(accounts(QStringLiteral("其他CDN")), QVariantList());
    QCOMPARE(codeOf(api(QStringLiteral("cdn.account.get"), {{"id", QString::number(id)}})), 0);

    // Changed with the name the service gave it: the name follows the address.
    const Map changed = api(QStringLiteral("cdn.account.save"),
                            {{"id", QString::number(id)}, {"base", "Cloudflare"}, {"name", account.text("name")},
                             {"api", "{\"account\":\"web@example.com\",\"key\":\"new-key-22\"}"}});
    QCOMPARE(codeOf(changed), 0);
    QCOMPARE(changed.map(QStringLiteral("account")).integer("id"), id);
    QVERIFY(changed.map(QStringLiteral("account")).text("name").contains(QStringLiteral("web@example.com")));
    all = accounts(QString());
    QCOMPARE(all.size(), before + 1);
    QCOMPARE(toMap(all.last()).map("api"), (Map{{"account", "web@example.com"}, {"key", "new-key-22"}}));
    // A name of the operator's own stays.
    const Map named = api(QStringLiteral("cdn.account.save"),
                          {{"id", QString::number(id)}, {"base", "Cloudflare"}, {"name", "主账号"},
                           {"api", "{\"account\":\"web@example.com\",\"key\":\"new-key-22\"}"}});
    // This name differs from the one the service composed, so it is kept, whereas the composed
    // name sent back above was renewed.
    QCOMPARE(named.map(QStringLiteral("account")).text("name"), QStringLiteral("主账号"));

    QCOMPARE(codeOf(api(QStringLiteral("cdn.account.delete"), {{"id", QString::number(id)}})), 0);
    QCOMPARE(accounts(QString()).size(), before);
    QVERIFY(codeOf(api(QStringLiteral("cdn.account.get"), {{"id", QString::number(id)}})) != 0);
    // Deleting an id that is gone is refused and not taken as done.
    QVERIFY(codeOf(api(QStringLiteral("cdn.account.delete"), {{"id", QString::number(id)}})) != 0);
    // A site cannot be built with it any more.
    const Map refused = addSite({{"domain", "after-delete.com"}, {"ssl_auto", QString::number(id)}});
    QVERIFY(codeOf(refused) != 0);
}

void MoorcellInstallTest::cdnAccountSaveRefusals_data()
{
    QTest::addColumn<Fields>("fields");
    // An id other than 0 means changing that account, so an unknown one is refused and does not
    // create an account.
    QTest::newRow("unknown id") << Fields{{"id", "99999"}, {"api", "{\"account\":\"a@b.com\",\"key\":\"k\"}"}};
    QTest::newRow("negative id") << Fields{{"id", "-4"}, {"api", "{\"account\":\"a@b.com\",\"key\":\"k\"}"}};
    QTest::newRow("empty account") << Fields{{"id", "0"}, {"api", "{\"account\":\"\",\"key\":\"k\"}"}};
    QTest::newRow("blank key") << Fields{{"id", "0"}, {"api", "{\"account\":\"a@b.com\",\"key\":\"  \"}"}};
    QTest::newRow("no key") << Fields{{"id", "0"}, {"api", "{\"account\":\"a@b.com\"}"}};
    // The key 7 is valid JSON but a number, and it is not converted to text.
    QTest::newRow("key not text") << Fields{{"id", "0"}, {"api", "{\"account\":\"a@b.com\",\"key\":7}"}};
    QTest::newRow("api not json") << Fields{{"id", "0"}, {"api", "account=a@b.com"}};
    QTest::newRow("api a list") << Fields{{"id", "0"}, {"api", "[\"a@b.com\",\"k\"]"}};
    QTest::newRow("no api") << Fields{{"id", "0"}};
}

void MoorcellInstallTest::cdnAccountSaveRefusals()
{
    QFETCH(Fields, fields);
    const int before = int(api(QStringLiteral("cdn.account.search"), {{"base", ""}}).list(QStringLiteral("account_list")).size());
    // The rows bring only "id" and "api". The empty name is valid, as cdnAccountLifecycle() shows,
    // so it cannot be the cause of the refusal.
    const Map reply = api(QStringLiteral("cdn.account.save"), Fields{{"base", "Cloudflare"}, {"name", ""}} + fields);
    QVERIFY(codeOf(reply) != 0);
    QVERIFY(!reply.text(QStringLiteral("msg")).isEmpty());
    QCOMPARE(api(QStringLiteral("cdn.account.search"), {{"base", ""}}).list(QStringLiteral("account_list")).size(), before);
}

void MoorcellInstallTest::methodsNeedSignIn_data()
{
    QTest::addColumn<QString>("method");
    for (const char *method : {"app.pack.path.get", "ad.search", "web.add", "cdn.account.search", "cdn.account.save",
                               "cdn.account.get", "cdn.account.delete"})
        QTest::newRow(method) << QString::fromLatin1(method);
}

void MoorcellInstallTest::methodsNeedSignIn()
{
    QFETCH(QString, method);
    // The code -2 stands for a missing sign-in. The md5 and flag are what "app.pack.path.get"
    // accepts from a signed-in caller, so here only the missing token can be the reason.
    QCOMPARE(codeOf(call(m_service.apiUrl(), method, {{"id", "1"}, {"md5", m_wordpressMd5}, {"is_basic", "true"}})), -2);
}

// Site passwords and Cloudflare keys are sealed in the store (its file and
// its write-ahead log).
void MoorcellInstallTest::secretsAreNotStoredInClear()
{
    QVERIFY(saveCdnAccount(QStringLiteral("kept@example.com"), cdnKey) > 0);
    QByteArray stored;
    const QDir data(m_service.dataDir());
    // The pattern takes in the files beside the store whose names begin the same way, since fresh
    // writes may so far be only in the log.
    for (const QString &name : data.entryList({QStringLiteral("moorcell.db*")}, QDir::Files))
        stored += readAll(data.filePath(name));
    QVERIFY(stored.size() > 0);
    // The address is stored readable, so finding it proves that the right files were read and the
    // account is in them. Only then does the absence of the key mean anything.
    QVERIFY(stored.contains("kept@example.com"));
    QVERIFY(!stored.contains(cdnKey.toUtf8()));
    // Sites with this password exist even when this slot is run alone, because initTestCase() adds
    // one.
    QVERIFY(!stored.contains(sitePassword.toUtf8()));
}

// Runs with a QCoreApplication and no display. It gives the network calls their event loop and
// httpGet() the parent for its manager.
QTEST_GUILESS_MAIN(MoorcellInstallTest)
#include "tst_moorcell_install.moc"
