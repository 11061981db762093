#pragma once

#include "service/Map.h"

#include <QString>

// Decoding of service replies, shared by every wrapper.
//
// A wrapper builds {"method": name, parameters...}, awaits
// LocalServiceClient::request and returns decodeReply(text).
namespace ServiceReply {

// The reply text decoded as a Map. A body that is not a JSON object gives
// {"code": -102, "msg": "服务返回了无法识别的内容"} so callers always find "code" and "msg".
Map decode(const QString &text);

// The reply of a check that failed before sending: {"code": "-1", "msg": message}.
Map localFailure(const QString &message);

// "code" read as an integer ("-1" as text counts as -1; missing counts as -1).
int code(const Map &reply);
inline bool ok(const Map &reply) { return code(reply) == 0; }
inline QString message(const Map &reply) { return reply.text(QStringLiteral("msg")); }

} // namespace ServiceReply
