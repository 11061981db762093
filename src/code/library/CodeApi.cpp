#include "code/library/CodeApi.h"

#include "service/LocalServiceClient.h"

QCoro::Task<Map> searchCodeGroups()
{
    return callService(Map{{QStringLiteral("method"), QStringLiteral("code.group.search")}});
}
