/*
 * Builds the language lookup request, sending a null provider name as an empty string that is not
 * null.
 */
#include "writing/instructions/WritingApi.h"

#include "service/LocalServiceClient.h"

QCoro::Task<Map> searchLanguages(const QString &gName)
{
    Map request;
    request.insert(QStringLiteral("method"), QStringLiteral("lan.search"));
    request.insert(QStringLiteral("g_name"), gName.isNull() ? QStringLiteral("") : gName);
    return callService(request);
}
