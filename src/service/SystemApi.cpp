/*
 * Wraps three calls that control the service; each returns the callService task directly instead
 * of being a coroutine, which is why QStringLiteral can stand here.
 */
#include "service/SystemApi.h"

#include "service/LocalServiceClient.h"

QCoro::Task<Map> apiInit()
{
    return callService(Map{{QStringLiteral("method"), QStringLiteral("api.init")},
                           {QStringLiteral("agent_id"), qint64(1000)}});
}

QCoro::Task<Map> getServicePid()
{
    return callService(Map{{QStringLiteral("method"), QStringLiteral("api.pid.get")}});
}

QCoro::Task<Map> exitService()
{
    return callService(Map{{QStringLiteral("method"), QStringLiteral("api.exit")}});
}
