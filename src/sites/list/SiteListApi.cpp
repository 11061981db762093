/*
 * Turns each operation of the site list into one request map and returns the task that
 * callService() gives for it. Calls on a single site start from siteCall(), batch calls from the
 * selection's toRequest(), and extra parameters are inserted after that. None of the functions is
 * itself a coroutine, so their arguments are read before they return.
 */
#include "sites/list/SiteListApi.h"

#include "service/LocalServiceClient.h"
#include "sites/SiteApi.h"
#include "sites/SiteBatchSelection.h"

namespace {

Map siteCall(const char *method, qint64 siteId)
{
    Map request;
    request.insert(QStringLiteral("method"), QString::fromLatin1(method));
    request.insert(QStringLiteral("web_id"), siteId);
    return request;
}

} // namespace

QCoro::Task<Map> updateSite(qint64 siteId, const Map &changes)
{
    Map request = siteCall("web.update", siteId);
    // Other keys in changes are dropped: a "gid" of 5 with a "title" sends only the 5. Without
    // "gid" the request still goes out, with just the id.
    if (changes.contains(QStringLiteral("gid")))
        request.insert(QStringLiteral("gid"), changes.value(QStringLiteral("gid")));
    return callService(request);
}

QCoro::Task<Map> clearSiteTips(const SiteBatchSelection &selection)
{
    return callService(selection.toRequest(QStringLiteral("web.tip.clear")));
}

QCoro::Task<Map> stopSiteTasks(const SiteBatchSelection &selection)
{
    return callService(selection.toRequest(QStringLiteral("web.task.stop")));
}

QCoro::Task<Map> deleteSites(const SiteBatchSelection &selection, bool deleteOnServer, bool deleteDatabase)
{
    Map request = selection.toRequest(QStringLiteral("web.delete"));
    // Both flags go out as given, in any combination; the caller decides which ones make sense
    // together.
    request.insert(QStringLiteral("del_web"), deleteOnServer);
    request.insert(QStringLiteral("del_db"), deleteDatabase);
    return callService(request);
}

QCoro::Task<Map> insertSiteCode(const SiteBatchSelection &selection, qint64 codeId)
{
    Map request = selection.toRequest(QStringLiteral("code.web.insert"));
    request.insert(QStringLiteral("code_id"), codeId);
    return callService(request);
}

QCoro::Task<Map> getSiteSsl(qint64 siteId)
{
    return callService(siteCall("web.ssl.get", siteId));
}

QCoro::Task<Map> applySiteSsl(const SiteBatchSelection &selection, qint64 sslChoice)
{
    Map request = selection.toRequest(QStringLiteral("web.ssl.apply"));
    request.insert(QStringLiteral("ssl_auto"), sslChoice);
    return callService(request);
}

QCoro::Task<Map> closeSiteSsl(qint64 siteId)
{
    return callService(siteCall("web.ssl.close", siteId));
}

QCoro::Task<Map> resetSiteAdmin(qint64 siteId, const QString &account, const QString &password)
{
    Map request = siteCall("web.admin.reset", siteId);
    request.insert(QStringLiteral("a_user"), account);
    request.insert(QStringLiteral("a_pwd"), password);
    return callService(request);
}

QCoro::Task<Map> editSite(qint64 siteId, const QString &domain, qint64 groupId, const QString &title)
{
    Map request = siteCall("web.edit", siteId);
    // A null string is replaced by an empty one, so both text fields go out as non-null text. The
    // request's order, title before domain before group, differs from that of the parameters.
    request.insert(QStringLiteral("title"), title.isNull() ? QStringLiteral("") : title);
    request.insert(QStringLiteral("domain"), domain.isNull() ? QStringLiteral("") : domain);
    request.insert(QStringLiteral("gid"), groupId);
    return callService(request);
}
