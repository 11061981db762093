/*
 * Builds one request map per service method and hands it to callService(), whose task is returned
 * as it is. The functions are not coroutines themselves: they copy their arguments into the
 * request before returning, so the caller's strings need not live until the reply.
 */
#include "writing/accounts/AccountApi.h"

#include "service/Json.h"
#include "service/LocalServiceClient.h"

namespace {

Map methodCall(const char *method)
{
    Map request;
    request.insert(QStringLiteral("method"), QString::fromLatin1(method));
    return request;
}

// A default-constructed QString is null, not just empty; the default type of searchApiAccounts()
// is one and goes out as "".
QString orEmpty(const QString &text)
{
    return text.isNull() ? QStringLiteral("") : text;
}

} // namespace

QCoro::Task<Map> searchApiAccounts(const QString &type)
{
    Map request = methodCall("api.account.search");
    request.insert(QStringLiteral("type"), orEmpty(type));
    return callService(request);
}

QCoro::Task<Map> saveApiAccount(const QString &name, const QString &type, const Map &api, qint64 id,
                                std::optional<QString> alias)
{
    Map request = methodCall("api.account.save");
    request.insert(QStringLiteral("id"), id);
    request.insert(QStringLiteral("name"), orEmpty(name));
    request.insert(QStringLiteral("type"), orEmpty(type));
    // A missing alias is sent as null and an empty one as "", so the two stay distinct.
    request.insert(QStringLiteral("alias"), alias ? QVariant(orEmpty(*alias)) : jsonNull());
    request.insert(QStringLiteral("sort"), jsonNull());
    request.insert(QStringLiteral("api"), Json::stringify(api));
    return callService(request);
}

QCoro::Task<Map> deleteApiAccount(qint64 id)
{
    Map request = methodCall("api.account.delete");
    request.insert(QStringLiteral("id"), id);
    return callService(request);
}

QCoro::Task<Map> searchTransLanguages(const QString &name, bool isFrom)
{
    Map request = methodCall("ai.trans.lan");
    request.insert(QStringLiteral("name"), orEmpty(name));
    request.insert(QStringLiteral("is_from"), isFrom);
    return callService(request);
}
