#include "servers/HostApi.h"

#include "service/Json.h"
#include "service/LocalServiceClient.h"

namespace {

Map hostCall(const char *method, qint64 hostId)
{
    Map request;
    request.insert(QStringLiteral("method"), QString::fromLatin1(method));
    request.insert(QStringLiteral("host_id"), hostId);
    return request;
}

} // namespace

QCoro::Task<Map> searchHosts(const QString &keyword)
{
    Map request;
    request.insert(QStringLiteral("method"), QStringLiteral("host.search"));
    request.insert(QStringLiteral("keyword"), keyword.isNull() ? QStringLiteral("") : keyword);
    return callService(request);
}

QCoro::Task<Map> getHost(qint64 hostId)
{
    return callService(hostCall("host.get", hostId));
}

QCoro::Task<Map> deleteHost(qint64 hostId)
{
    return callService(hostCall("host.delete", hostId));
}

QCoro::Task<Map> setHostConfig(qint64 hostId, const Map &fail2ban)
{
    Map request = hostCall("host.config.set", hostId);
    request.insert(QStringLiteral("fail2ban"), Json::stringify(fail2ban));
    return callService(request);
}
