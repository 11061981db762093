/*
 * Builds one request map for each service method and hands it to callService(). The functions keep
 * no state and wait for nothing themselves: they return that call's task, so awaiting them yields
 * the service's reply directly.
 */
#include "sites/install/InstallApi.h"

#include "service/LocalServiceClient.h"

QCoro::Task<Map> getPackPath(const Map &sitePack)
{
    Map request;
    request.insert(QStringLiteral("method"), QStringLiteral("app.pack.path.get"));
    // The three values keep the names they have in the package record.
    request.insert(QStringLiteral("md5"), sitePack.text(QStringLiteral("md5")));
    request.insert(QStringLiteral("is_basic"), sitePack.flag(QStringLiteral("is_basic")));
    request.insert(QStringLiteral("is_agent"), sitePack.flag(QStringLiteral("is_agent")));
    return callService(request);
}

QCoro::Task<Map> searchAds()
{
    Map request;
    request.insert(QStringLiteral("method"), QStringLiteral("ad.search"));
    request.insert(QStringLiteral("position"), QStringLiteral("host_1"));
    return callService(request);
}

QCoro::Task<Map> addSite(NewSite site)
{
    // Nothing ties this list to the struct: a field added to NewSite reaches the service only with
    // an insert of its own here.
    Map request;
    request.insert(QStringLiteral("method"), QStringLiteral("web.add"));
    request.insert(QStringLiteral("gid"), site.gid);
    request.insert(QStringLiteral("host_id"), site.hostId);
    request.insert(QStringLiteral("domain"), site.domain);
    request.insert(QStringLiteral("app_base"), site.appBase);
    request.insert(QStringLiteral("app_pack"), site.appPack);
    request.insert(QStringLiteral("title"), site.title);
    request.insert(QStringLiteral("image"), site.image);
    request.insert(QStringLiteral("a_user"), site.adminUser);
    request.insert(QStringLiteral("a_pwd"), site.adminPassword);
    request.insert(QStringLiteral("a_email"), site.adminEmail);
    request.insert(QStringLiteral("ssl"), site.ssl);
    request.insert(QStringLiteral("ssl_auto"), site.sslAuto);
    return callService(request);
}
