/*
 * Turns the list's search parameters into "article.search" requests and asks for the running
 * tasks. Every field of ArticleSearch is sent, defaults included, so a caller that sets only the
 * ids still sends page 1 and the statuses 0, 1 and 2.
 */
#include "content/articles/ArticleListApi.h"

#include "service/LocalServiceClient.h"

#include <QVariantList>

namespace {

QVariantList integers(const QList<qint64> &values)
{
    QVariantList out;
    out.reserve(values.size());
    for (const qint64 value : values)
        out.append(value);
    return out;
}

// An empty text is no word at all.
QVariantList words(const QString &text)
{
    QVariantList out;
    if (text.isEmpty())
        return out;
    // Empty parts are kept: "a  b" with two spaces gives three entries, the middle one empty.
    for (const QString &word : text.split(QLatin1Char(' ')))
        out.append(word);
    return out;
}

} // namespace

// The request is filled before the function returns, so the search object may be a local that ends
// right after the call.
QCoro::Task<Map> searchArticles(const ArticleSearch &search)
{
    Map request;
    request.insert(QStringLiteral("method"), QStringLiteral("article.search"));
    request.insert(QStringLiteral("page"), search.page);
    request.insert(QStringLiteral("limit"), search.limit);
    request.insert(QStringLiteral("keyword_id"), search.keywordId);
    request.insert(QStringLiteral("cate_id"), search.cateId);
    request.insert(QStringLiteral("status"), integers(search.status));
    request.insert(QStringLiteral("keywords"), words(search.keywords));
    request.insert(QStringLiteral("ids"), integers(search.ids));
    return callService(request);
}

QCoro::Task<Map> searchArticleTasks()
{
    return callService(Map{{QStringLiteral("method"), QStringLiteral("article.task.search")}});
}
