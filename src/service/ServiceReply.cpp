/*
 * Turns reply text into a Map and reads its "code", so service replies and local failures are
 * checked the same way.
 */
#include "service/ServiceReply.h"

#include "service/Json.h"

namespace ServiceReply {

Map decode(const QString &text)
{
    if (auto map = Json::parseObject(text))
        return *map;
    // A non-zero code makes ok() false for text that cannot be decoded.
    return Map{{QStringLiteral("code"), qint64(-102)},
               {QStringLiteral("msg"), QStringLiteral("服务返回了无法识别的内容")}};
}

Map localFailure(const QString &message)
{
    return Map{{QStringLiteral("code"), QStringLiteral("-1")}, {QStringLiteral("msg"), message}};
}

int code(const Map &reply)
{
    if (!reply.contains(QStringLiteral("code")))
        return -1;
    return int(reply.integer(QStringLiteral("code"), -1));
}

} // namespace ServiceReply
