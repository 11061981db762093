/*
 * Turns typed parameters into request maps for the local service and hands each one to
 * callService(). The wrappers are plain functions that return its task, so waiting for the reply
 * and judging its code are left to the caller. The helpers at the top fix how lists and absent
 * values are represented, and splitKeywords() and optionalInteger() are also open to other code.
 */
#include "sites/SiteApi.h"

#include "service/LocalServiceClient.h"

namespace {

// An empty input gives an empty list, not null, so "no ids" still reaches the request as a list.
QVariantList idList(const QList<qint64> &ids)
{
    QVariantList list;
    list.reserve(ids.size());
    for (qint64 id : ids)
        list.append(id);
    return list;
}

QVariant textList(const QStringList &texts)
{
    QVariantList list;
    list.reserve(texts.size());
    for (const QString &text : texts)
        list.append(text);
    return list;
}

// Tests whether a value is present, not what it is: a gid of 0 is sent as 0, and only a missing
// one becomes null.
template<typename T>
QVariant orNull(const std::optional<T> &value)
{
    return value ? QVariant::fromValue(*value) : jsonNull();
}

// Starts a request with "method" as its first entry; the callers add their parameters after it.
Map methodCall(const char *method)
{
    Map request;
    request.insert(QStringLiteral("method"), QString::fromLatin1(method));
    return request;
}

} // namespace

QStringList splitKeywords(const QString &text)
{
    // Splitting "" would give a list holding one empty string, which would be sent as a keyword.
    if (text.isEmpty())
        return {};
    return text.split(QLatin1Char(' '));
}

std::optional<qint64> optionalInteger(const QVariant &value)
{
    if (isNullValue(value))
        return std::nullopt;
    // Text that is not a number converts to 0, so it counts as a given value and not as a missing
    // one.
    return value.toLongLong();
}

QCoro::Task<Map> searchSites(int limit, SiteSearch options)
{
    Map request = methodCall("web.search");
    request.insert(QStringLiteral("page"), qint64(options.page));
    request.insert(QStringLiteral("limit"), qint64(limit));
    // A null QString is replaced by an empty one, so the entry is "" whether the caller left the
    // field out or set it to "".
    request.insert(QStringLiteral("tap"), options.tap.isNull() ? QStringLiteral("") : options.tap);
    request.insert(QStringLiteral("ids"), idList(options.ids));
    request.insert(QStringLiteral("status"), idList(options.status));
    request.insert(QStringLiteral("gid"), orNull(options.gid));
    request.insert(QStringLiteral("host_id"), orNull(options.hostId));
    // Empty parts are kept, so "red " is sent as "red" and "".
    request.insert(QStringLiteral("keywords"), textList(splitKeywords(options.keyword)));
    request.insert(QStringLiteral("order_by"), orNull(options.orderBy));
    return callService(request);
}

QCoro::Task<Map> getSite(SiteLookup options)
{
    Map request = methodCall("web.get");
    // All three entries are always sent; those the caller leaves out go as 0, 0 and "".
    request.insert(QStringLiteral("web_id"), options.webId);
    request.insert(QStringLiteral("host_id"), options.hostId);
    request.insert(QStringLiteral("domain"), options.domain.isNull() ? QStringLiteral("") : options.domain);
    return callService(request);
}

QCoro::Task<Map> searchSiteGroups()
{
    return callService(methodCall("web.group.search"));
}

QCoro::Task<Map> searchBasicApps()
{
    return callService(methodCall("app.basic.search"));
}

QCoro::Task<Map> searchOnlinePacks(OnlinePackSearch options)
{
    Map request = methodCall("app.agent.search");
    request.insert(QStringLiteral("page"), qint64(options.page));
    request.insert(QStringLiteral("page_size"), qint64(50));
    // Unlike the optional values of searchSites(), this one is left out altogether when unset,
    // neither null nor false.
    if (options.reIndex)
        request.insert(QStringLiteral("re_index"), true);
    request.insert(QStringLiteral("cid_list"), idList(options.categoryIds));
    return callService(request);
}

QCoro::Task<Map> searchLocalPacks()
{
    return callService(methodCall("app.pack.search"));
}

QCoro::Task<Map> addLocalPack(const QString &packPath)
{
    Map request = methodCall("app.pack.add");
    request.insert(QStringLiteral("pack_path"), packPath);
    return callService(request);
}

QCoro::Task<Map> deleteLocalPack(const QString &md5)
{
    Map request = methodCall("app.pack.delete");
    request.insert(QStringLiteral("md5"), md5);
    return callService(request);
}

QCoro::Task<Map> searchOnlinePackCategories()
{
    return callService(methodCall("app.agent.cate.search"));
}
