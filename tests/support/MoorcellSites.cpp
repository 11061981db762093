/*
 * Registers a server with the service, fetches the package of the first site program and builds
 * one site per domain from it. The host id and package path from the first steps go into each site
 * request. Sites are built one after another, each awaited by polling the site search, so the ids
 * come out in the order of the domains.
 */
#include "support/MoorcellSites.h"

#include "service/LocalServiceClient.h"
#include "service/ServiceReply.h"
#include "sites/SiteApi.h"
#include "sites/install/InstallApi.h"

#include <QTest>

namespace {

constexpr int BuildWaitMs = 15000;

// The built site of the domain, or -1.
qint64 builtSite(const QString &domain)
{
    SiteSearch search;
    search.status = {1};
    search.keyword = domain;
    const Map found = QCoro::waitFor(searchSites(20, search));
    for (const QVariant &item : found.list(QStringLiteral("web_list"))) {
        const Map site = toMap(item);
        if (site.list(QStringLiteral("domain")).value(0).toString() == domain)
            return site.integer(QStringLiteral("id"), -1);
    }
    return -1;
}

} // namespace

QList<qint64> buildSitesOnMoorcell(const QString &serverAddress, const QStringList &domains)
{
    const Map host = QCoro::waitFor(callService(Map{{"method", "host.add"},
                                                    {"name", serverAddress},
                                                    {"port", 22},
                                                    {"user", "root"},
                                                    {"password", "Ssh-pw-e2e-5521"},
                                                    {"ssh_id", 0},
                                                    {"alias", ""},
                                                    {"panel_name", "installed"},
                                                    {"bt_username", ""}}));
    if (!ServiceReply::ok(host))
        return {};
    const Map programs = QCoro::waitFor(searchBasicApps());
    // For an empty list value(0) gives an invalid QVariant instead of reading past the end.
    const Map program = toMap(programs.list(QStringLiteral("app_list")).value(0));
    const QString packPath = QCoro::waitFor(getPackPath(program)).text(QStringLiteral("pack_path"));
    if (packPath.isEmpty())
        return {};
    QList<qint64> ids;
    for (const QString &domain : domains) {
        NewSite site;
        site.hostId = host.map(QStringLiteral("host")).integer(QStringLiteral("id"));
        site.domain = domain;
        site.appBase = program.text(QStringLiteral("base"));
        site.appPack = packPath;
        site.title = domain;
        site.image = program.text(QStringLiteral("image"));
        site.adminUser = QStringLiteral("siteadmin");
        site.adminPassword = QStringLiteral("Site-pw-e2e-8812");
        site.adminEmail = QStringLiteral("admin@example.com");
        // A failure here or in the wait drops the ids gathered so far, while sites already built
        // stay on the service.
        if (!ServiceReply::ok(QCoro::waitFor(addSite(site))))
            return {};
        qint64 id = -1;
        // Asks again until the id is positive, so the -1 of a site not yet built keeps it waiting.
        // Each domain has the full 15 s to itself.
        if (!QTest::qWaitFor([&] { return (id = builtSite(domain)) > 0; }, BuildWaitMs))
            return {};
        ids.append(id);
    }
    return ids;
}
