#include "sites/cdn/CdnApi.h"

#include "controls/Dialogs.h"
#include "controls/Overlay.h"
#include "service/AppSettings.h"
#include "service/Json.h"
#include "service/LocalServiceClient.h"
#include "service/Utf8.h"

namespace {

Map methodCall(const char *method)
{
    Map request;
    request.insert(QStringLiteral("method"), QString::fromLatin1(method));
    return request;
}

// The "api" map as the service reads it: "account" and "key" first, in that
// order, whatever order the caller's map holds them in.
QString apiText(const Map &api)
{
    const QString accountKey = QStringLiteral("account");
    const QString keyKey = QStringLiteral("key");
    Map ordered;
    ordered.insert(accountKey, api.text(accountKey));
    ordered.insert(keyKey, api.text(keyKey));
    for (const Map::Entry &entry : api) {
        if (entry.first != accountKey && entry.first != keyKey)
            ordered.insert(entry.first, entry.second);
    }
    return Json::stringify(ordered);
}

} // namespace

QCoro::Task<Map> searchCdnAccounts()
{
    Map request = methodCall("cdn.account.search");
    request.insert(QStringLiteral("base"), QStringLiteral(""));
    return callService(request);
}

QCoro::Task<Map> saveCdnAccount(const QString &base, const QString &name, const Map &api, qint64 id)
{
    Map request = methodCall("cdn.account.save");
    request.insert(QStringLiteral("id"), id);
    request.insert(QStringLiteral("base"), base.isNull() ? QStringLiteral("") : base);
    request.insert(QStringLiteral("name"), name.isNull() ? QStringLiteral("") : name);
    request.insert(QStringLiteral("api"), apiText(api));
    return callService(request);
}

QCoro::Task<Map> getCdnAccount(qint64 id)
{
    Map request = methodCall("cdn.account.get");
    request.insert(QStringLiteral("id"), id);
    return callService(request);
}

QCoro::Task<Map> deleteCdnAccount(qint64 id)
{
    Map request = methodCall("cdn.account.delete");
    request.insert(QStringLiteral("id"), id);
    return callService(request);
}

QCoro::Task<void> openCdnTokenPage()
{
    // openInBrowser says so in the information toast; the success toast with
    // the same text then replaces it and closes by itself.
    const bool opened = co_await openInBrowser(AppSettings::cdnTokenPage());
    if (opened)
        showSuccessToast(str("已在浏览器打开"));
}
