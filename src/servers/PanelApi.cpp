/*
 * Each function here builds one request map, with the service method under "method" and its
 * parameters beside it, and hands it to callService. The functions hold no state and do not look
 * at the reply, so success or failure is left to the caller. None of them awaits: the request is
 * complete before callService runs, and its task goes straight back to the caller.
 */
#include "servers/PanelApi.h"

#include "service/LocalServiceClient.h"

namespace {

// Method names are plain ASCII literals, so reading them as Latin-1 loses nothing.
Map call(const char *method)
{
    Map request;
    request.insert(QStringLiteral("method"), QString::fromLatin1(method));
    return request;
}

// Shared by the two "bt.account" methods, which name no server; the "host.bt" requests add
// "host_id" themselves.
Map accountCall(const char *method, const QString &username, const QString &password)
{
    Map request = call(method);
    request.insert(QStringLiteral("username"), username);
    request.insert(QStringLiteral("password"), password);
    return request;
}

} // namespace

QCoro::Task<Map> checkPanelAccount(QString username, QString password)
{
    return callService(accountCall("bt.account.check", username, password));
}

QCoro::Task<Map> bindHostPanelAccount(qint64 hostId, QString username, QString password)
{
    Map request = call("host.bt.bind");
    request.insert(QStringLiteral("host_id"), hostId);
    request.insert(QStringLiteral("username"), username);
    request.insert(QStringLiteral("password"), password);
    return callService(request);
}

QCoro::Task<Map> savePanelAccount(QString username, QString password)
{
    return callService(accountCall("bt.account.save", username, password));
}

QCoro::Task<Map> getPanelDefaultAccount(qint64 hostId, QString type)
{
    Map request = call("host.bt.default.get");
    request.insert(QStringLiteral("host_id"), hostId);
    request.insert(QStringLiteral("type"), type);
    return callService(request);
}

QCoro::Task<Map> setPanelDefaultAccount(qint64 hostId, QString panelUrl, QString username, QString password)
{
    Map request = call("host.bt.default.set");
    request.insert(QStringLiteral("host_id"), hostId);
    request.insert(QStringLiteral("panel_url"), panelUrl);
    request.insert(QStringLiteral("username"), username);
    request.insert(QStringLiteral("password"), password);
    return callService(request);
}
