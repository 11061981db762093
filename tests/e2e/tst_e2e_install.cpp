// The install page's and the Cloudflare accounts' service wrappers against the
// real moorcell: the package path of a site program, the server banners, a
// Cloudflare account, and a site built through it from "web.add" to its end,
// as the bind-domains check and the site list see it.

#include "support/MoorcellRunner.h"
#include "support/MoorcellSession.h"

#include "service/Decryption.h"
#include "service/LocalServiceClient.h"
#include "service/Preferences.h"
#include "service/ServiceReply.h"
#include "service/Session.h"
#include "sites/SiteApi.h"
#include "sites/cdn/CdnApi.h"
#include "sites/install/InstallApi.h"

#include <QFileInfo>
#include <QtTest>

namespace {

// Upper limit for the polling of the site build only; the single service calls below are awaited
// without a limit of their own here.
constexpr int ServiceWaitMs = 15000;

const QString Username = QStringLiteral("ops");
const QString Password = QStringLiteral("Passw0rd!x");
const QString SitePassword = QStringLiteral("Site-pw-e2e-7730");

} // namespace

// Both tests share one running service and the token of a single sign-in, which init() puts back
// into the preferences before each test. Records made in one test therefore stay visible to the
// next unless they are deleted.
class TestE2eInstall final : public QObject
{
    Q_OBJECT

private:
    MoorcellRunner m_service;
    QString m_token;

private Q_SLOTS:
    void initTestCase()
    {
        // Set before start(), so that the service has the value from its launch.
        m_service.setSetting(QStringLiteral("site_build_step_ms"), QStringLiteral("20"));
        QVERIFY2(m_service.start(), qPrintable(m_service.errorText()));
        m_token = signInToMoorcell(m_service, Username, Password);
        QVERIFY(!m_token.isEmpty());
    }

    // The calls below carry the session's token (a window's end empties the preferences).
    void init() { appPreferences().setText("access_token", m_token); }

    void cleanupTestCase() { m_service.stop(); }

    void packPathAndBanners()
    {
        // QCoro::waitFor runs an event loop until the call has finished, so each reply is complete
        // before the next line uses it.
        const Map programs = QCoro::waitFor(searchBasicApps());
        QVERIFY(ServiceReply::ok(programs));
        const Map program = toMap(programs.list("app_list").value(0));
        const Map path = QCoro::waitFor(getPackPath(program));
        QVERIFY2(ServiceReply::ok(path), qPrintable(ServiceReply::message(path)));
        // The path is looked up on the local disk, so the service has to run on the same machine
        // as the test.
        QVERIFY(QFileInfo(path.text("pack_path")).isFile());

        const Map ads = QCoro::waitFor(searchAds());
        QVERIFY(ServiceReply::ok(ads));
        // Without this check an empty list would skip the loop and the test would pass with no
        // banner examined.
        QVERIFY(!ads.list("ad_list").isEmpty());
        for (const QVariant &item : ads.list("ad_list")) {
            const Map ad = toMap(item);
            QVERIFY(ad.text("img_url").startsWith(QLatin1Char('/')));
            // The added slash ends the host and port: a base ending in ":80" would otherwise also
            // match an address at ":8080".
            QVERIFY(ad.text("click_url").startsWith(m_service.baseUrl() + QLatin1Char('/')));
        }
    }

    // One chain of steps in which the host id and the account id feed the site. A failed QVERIFY
    // returns at once, so the account deletion at the end is then not reached.
    void aSiteBuiltThroughCloudflare()
    {
        const Map host = QCoro::waitFor(callService(Map{{"method", "host.add"}, {"name", "10.9.0.1"}, {"port", 22},
                                                        {"user", "root"}, {"password", "Ssh-pw-5561"}, {"ssh_id", 0},
                                                        {"alias", ""}, {"panel_name", "installed"}, {"bt_username", ""}}));
        QVERIFY2(ServiceReply::ok(host), qPrintable(ServiceReply::message(host)));
        const qint64 hostId = host.map("host").integer("id");

        const Map saved = QCoro::waitFor(
            saveCdnAccount(QStringLiteral("Cloudflare"), QString(), Map{{"account", "e2e@example.com"}, {"key", "k-e2e-31"}}));
        QVERIFY2(ServiceReply::ok(saved), qPrintable(ServiceReply::message(saved)));
        const Map account = saved.map("account");
        QVERIFY(account.integer("id") > 0);
        QCOMPARE(account.map("api"), (Map{{"account", "e2e@example.com"}, {"key", "k-e2e-31"}}));
        const Map listed = QCoro::waitFor(searchCdnAccounts());
        // Exactly one account is expected, so a test that runs earlier must not leave one behind.
        QCOMPARE(listed.list("account_list").size(), 1);
        QVERIFY(ServiceReply::ok(QCoro::waitFor(getCdnAccount(account.integer("id")))));

        const Map programs = QCoro::waitFor(searchBasicApps());
        Map program = toMap(programs.list("app_list").value(0));
        const QString packPath = QCoro::waitFor(getPackPath(program)).text("pack_path");
        SiteLookup lookup;
        lookup.hostId = hostId;
        lookup.domain = QStringLiteral("e2e-site.com;www.e2e-site.com");
        // The lookup has to fail first; otherwise its success after addSite would prove nothing.
        QVERIFY(!ServiceReply::ok(QCoro::waitFor(getSite(lookup))));

        NewSite site;
        site.gid = 1;
        site.hostId = hostId;
        // Must stay the same text as lookup.domain. The semicolon separates two names, which the
        // site list later returns as a list of two entries.
        site.domain = QStringLiteral("e2e-site.com;www.e2e-site.com");
        site.appBase = program.text("base");
        site.appPack = packPath;
        site.title = QStringLiteral("端到端-测试");
        site.image = program.text("image");
        site.adminUser = QStringLiteral("siteops");
        site.adminPassword = SitePassword;
        site.adminEmail = QStringLiteral("siteops@example.com");
        // Ties the site to the saved account by its id; the finished row must give the same id
        // back as "ssl_auto".
        site.sslAuto = account.integer("id");
        const Map added = QCoro::waitFor(addSite(site));
        QVERIFY2(ServiceReply::ok(added), qPrintable(ServiceReply::message(added)));
        // Now bound: the bind-domains check and a second "web.add" see it.
        QVERIFY(ServiceReply::ok(QCoro::waitFor(getSite(lookup))));
        const Map again = QCoro::waitFor(addSite(site));
        QVERIFY(!ServiceReply::ok(again));
        QVERIFY(ServiceReply::message(again).contains(QStringLiteral("e2e-site.com")));

        // The site list follows the build to its end.
        Map row;
        // Each round asks for the list again and overwrites row, so the checks afterwards read the
        // reply that first had status 1. An empty list gives no such status and the polling goes
        // on until the time runs out.
        QVERIFY(QTest::qWaitFor(
            [&] {
                SiteSearch search;
                search.hostId = hostId;
                const Map page = QCoro::waitFor(searchSites(20, search));
                row = toMap(page.list("web_list").value(0));
                return row.integer("status") == 1;
            },
            ServiceWaitMs));
        QCOMPARE(row.list("domain"), (QVariantList{"e2e-site.com", "www.e2e-site.com"}));
        QCOMPARE(row.text("msg"), QString());
        QCOMPARE(row.value("ssl"), QVariant(true));
        QCOMPARE(row.integer("ssl_auto"), account.integer("id"));
        // The row carries the password encrypted, so it is decrypted before the comparison with
        // the text that was sent.
        QCOMPARE(decryptText(row.text("a_pwd"), true), SitePassword);

        // Deleted last, because the site was added with this account's id; the lookup that follows
        // must then fail.
        QVERIFY(ServiceReply::ok(QCoro::waitFor(deleteCdnAccount(account.integer("id")))));
        QVERIFY(!ServiceReply::ok(QCoro::waitFor(getCdnAccount(account.integer("id")))));
    }
};

QTEST_MAIN(TestE2eInstall)
#include "tst_e2e_install.moc"
