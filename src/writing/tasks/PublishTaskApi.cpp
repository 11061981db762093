/*
 * Builds the request maps for the publish task methods of the local service and hands each to
 * callService(). None of the functions awaits: each returns the service's task as it is, so the
 * reply reaches the caller unprocessed.
 */
#include "writing/tasks/PublishTaskApi.h"

#include "service/LocalServiceClient.h"

#include <QVariantList>

namespace {

constexpr qint64 PageSize = 20;

QVariantList integers(const QList<qint64> &values)
{
    QVariantList out;
    out.reserve(values.size());
    for (const qint64 value : values)
        out.append(value);
    return out;
}

// Splits at each space and keeps empty parts: "a  b" gives "a", "" and "b", and an empty keyword
// gives one empty word, not an empty list.
QVariantList words(const QString &keyword)
{
    QVariantList out;
    for (const QString &word : keyword.split(QLatin1Char(' ')))
        out.append(word);
    return out;
}

} // namespace

// Not a coroutine: keyword and status are read before it returns, so the references need to live
// only for the call.
QCoro::Task<Map> searchPublishTasks(qint64 gid, const QString &keyword, int page, const QList<qint64> &status)
{
    Map request;
    request.insert(QStringLiteral("method"), QStringLiteral("article.publish.search"));
    request.insert(QStringLiteral("limit"), PageSize);
    request.insert(QStringLiteral("page"), qint64(page));
    request.insert(QStringLiteral("gid"), gid);
    request.insert(QStringLiteral("status"), integers(status));
    request.insert(QStringLiteral("keywords"), words(keyword));
    return callService(request);
}

QCoro::Task<Map> retryPublishTask(qint64 publishId)
{
    Map request;
    request.insert(QStringLiteral("method"), QStringLiteral("article.publish.retry"));
    request.insert(QStringLiteral("publish_id"), publishId);
    return callService(request);
}

QCoro::Task<Map> deletePublishTasks(const PublishTaskDeletion &deletion)
{
    Map request;
    request.insert(QStringLiteral("method"), QStringLiteral("article.publish.delete"));
    // Both id lists and the search filter go out whatever check_all is; which of them count is
    // left to the service.
    request.insert(QStringLiteral("check_all"), deletion.checkAll);
    request.insert(QStringLiteral("check_ids"), integers(deletion.checkIds));
    request.insert(QStringLiteral("uncheck_ids"), integers(deletion.uncheckIds));
    request.insert(QStringLiteral("gid"), deletion.gid);
    request.insert(QStringLiteral("keywords"), words(deletion.keyword));
    request.insert(QStringLiteral("status"), integers(deletion.status));
    request.insert(QStringLiteral("draft"), deletion.draft);
    return callService(request);
}

QCoro::Task<Map> getPublishLog()
{
    Map request;
    request.insert(QStringLiteral("method"), QStringLiteral("article.publish.log"));
    return callService(request);
}
