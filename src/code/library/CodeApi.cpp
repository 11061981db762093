/*
 * Turns typed arguments into the service's named fields. A function here builds one Map, whose
 * "method" entry selects the call, and passes on the task from callService. None of them is a
 * coroutine itself, so arguments taken by reference are copied into the Map before the function
 * returns. No state is kept between calls, and checking or applying a reply is left to the caller.
 */
#include "code/library/CodeApi.h"

#include "service/LocalServiceClient.h"

#include <QVariantList>

namespace {

const QString MethodKey = QStringLiteral("method");
const QString IdKey = QStringLiteral("id");

} // namespace

QCoro::Task<Map> searchCodeGroups()
{
    return callService(Map{{MethodKey, QStringLiteral("code.group.search")}});
}

QCoro::Task<Map> saveCodeGroup(const QString &name, qint64 id)
{
    return callService(Map{{MethodKey, QStringLiteral("code.group.save")},
                           {IdKey, id},
                           {QStringLiteral("name"), name}});
}

QCoro::Task<Map> deleteCodeGroup(qint64 id)
{
    return callService(Map{{MethodKey, QStringLiteral("code.group.delete")}, {IdKey, id}});
}

QCoro::Task<Map> searchCodeSnippets(qint64 gid, const QString &keyword, qint64 page)
{
    return callService(Map{{MethodKey, QStringLiteral("code.search")},
                           {QStringLiteral("gid"), gid},
                           {QStringLiteral("page"), page},
                           {QStringLiteral("keyword"), keyword}});
}

QCoro::Task<Map> updateCodeSnippet(qint64 id, const QString &content, qint64 sort)
{
    return callService(Map{{MethodKey, QStringLiteral("code.update")},
                           {IdKey, id},
                           {QStringLiteral("content"), content},
                           {QStringLiteral("sort"), sort}});
}

QCoro::Task<Map> deleteCodeSnippet(qint64 id)
{
    return callService(Map{{MethodKey, QStringLiteral("code.delete")}, {IdKey, id}});
}

QCoro::Task<Map> addCodeSnippets(qint64 gid, const QStringList &contents)
{
    // The list keeps order, duplicates and empty texts: {"a", "", "a"} gives three entries. Empty
    // contents still put an empty list under "content_list".
    QVariantList list;
    list.reserve(contents.size());
    for (const QString &content : contents)
        list.append(content);
    return callService(Map{{MethodKey, QStringLiteral("code.add")},
                           {QStringLiteral("gid"), gid},
                           {QStringLiteral("content_list"), list}});
}
