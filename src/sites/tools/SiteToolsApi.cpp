/*
 * Turns typed arguments into request maps for the local service and hands back the task that
 * callService() returns. A request starts from methodCall(), from a batch selection's toRequest(),
 * or from a map the caller filled, and then takes its remaining parameters. The wrappers are plain
 * functions, not coroutines, so they read their arguments before they return.
 */
#include "sites/tools/SiteToolsApi.h"

#include "service/LocalServiceClient.h"

namespace {

Map methodCall(const char *method)
{
    Map request;
    request.insert(QStringLiteral("method"), QString::fromLatin1(method));
    return request;
}

// A null QString, such as the default keyword of searchHostSites(), becomes an empty text that is
// not null; other texts pass unchanged.
QString orEmpty(const QString &text)
{
    return text.isNull() ? QStringLiteral("") : text;
}

// Makes each text an element of its own in a variant list, in the same order; no texts give an
// empty list.
QVariantList textList(const QStringList &texts)
{
    QVariantList list;
    list.reserve(texts.size());
    for (const QString &text : texts)
        list.append(text);
    return list;
}

} // namespace

QCoro::Task<Map> searchHostSites(qint64 hostId, int page, const QString &keyword)
{
    Map request = methodCall("host.web.search");
    request.insert(QStringLiteral("host_id"), hostId);
    request.insert(QStringLiteral("page"), qint64(page));
    request.insert(QStringLiteral("keyword"), orEmpty(keyword));
    return callService(request);
}

// Both ids are qint64 and both texts are QString, so swapped arguments compile without a
// complaint; the server's id comes before the panel's.
QCoro::Task<Map> importSite(qint64 hostId, qint64 panelSiteId, const QString &name, const QString &path)
{
    Map request = methodCall("web.import");
    request.insert(QStringLiteral("host_id"), hostId);
    request.insert(QStringLiteral("bt_sid"), panelSiteId);
    request.insert(QStringLiteral("bt_web_name"), orEmpty(name));
    request.insert(QStringLiteral("path"), orEmpty(path));
    return callService(request);
}

QCoro::Task<Map> getImageBase64(const QString &imagePath)
{
    Map request = methodCall("image.base64.get");
    request.insert(QStringLiteral("image_path"), orEmpty(imagePath));
    return callService(request);
}

// form is the function's own copy, so "method" does not end up in the caller's map, which the
// export dialog may send again after a failure.
QCoro::Task<Map> exportSitePack(Map form)
{
    form.insert(QStringLiteral("method"), QStringLiteral("web.export"));
    return callService(form);
}

QCoro::Task<Map> saveSiteGroup(Map group)
{
    // An "id" of 7 leads to an update with "gid" 7, and "id" stays in the map beside it; an "id"
    // of 0 leads to an add without "gid" being set.
    const bool isNew = !group.contains(QStringLiteral("id")) || group.integer(QStringLiteral("id")) <= 0;
    if (isNew) {
        group.insert(QStringLiteral("method"), QStringLiteral("web.group.add"));
    } else {
        group.insert(QStringLiteral("method"), QStringLiteral("web.group.update"));
        group.insert(QStringLiteral("gid"), group.integer(QStringLiteral("id")));
    }
    return callService(group);
}

QCoro::Task<Map> deleteSiteGroup(qint64 groupId)
{
    Map request = methodCall("web.group.delete");
    request.insert(QStringLiteral("gid"), groupId);
    return callService(request);
}

QCoro::Task<Map> makeSiteSql(const SiteBatchSelection &selection, const QString &script)
{
    // toRequest() is given the method name, so methodCall() isn't needed for the batch requests.
    Map request = selection.toRequest(QStringLiteral("web.sql.make"));
    request.insert(QStringLiteral("script"), orEmpty(script));
    return callService(request);
}

QCoro::Task<Map> runSiteSql(const SiteBatchSelection &selection, const QString &script, bool allSame)
{
    Map request = selection.toRequest(QStringLiteral("web.sql.run"));
    request.insert(QStringLiteral("script"), orEmpty(script));
    request.insert(QStringLiteral("all_same"), allSame);
    return callService(request);
}

QCoro::Task<Map> makeSqlExcelTemplate(const QStringList &domains)
{
    Map request = methodCall("web.sql.excel.demo");
    request.insert(QStringLiteral("domain_list"), textList(domains));
    return callService(request);
}

QCoro::Task<Map> makeSqlFromExcel(const QString &excelPath)
{
    Map request = methodCall("web.sql.excel.make");
    request.insert(QStringLiteral("excel_path"), orEmpty(excelPath));
    return callService(request);
}

QCoro::Task<Map> makeSiteTdk(const SiteBatchSelection &selection)
{
    return callService(selection.toRequest(QStringLiteral("web.tdk.make")));
}

// The lines go out in one request without being counted or split, so a caller with more than 100
// has to divide them.
QCoro::Task<Map> runSiteTdk(const QStringList &lines)
{
    Map request = methodCall("web.tdk.run");
    request.insert(QStringLiteral("tdk_list"), textList(lines));
    return callService(request);
}

QCoro::Task<Map> searchHostFiles(qint64 hostId, const QString &path, bool refresh)
{
    Map request = methodCall("host.file.search");
    request.insert(QStringLiteral("host_id"), hostId);
    request.insert(QStringLiteral("path"), orEmpty(path));
    request.insert(QStringLiteral("refresh"), refresh);
    return callService(request);
}
