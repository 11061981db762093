/*
 * Builds request maps for the article services and works out the id range of a publish start. The
 * wrappers hand back the task of callService directly, so replies and failures reach the caller
 * unprocessed. A caller that has queued articles passes their ids through publishRangeOf and its
 * three results on to startArticlePublish.
 */
#include "writing/write/WriteApi.h"

#include "service/LocalServiceClient.h"

#include <QSet>

#include <algorithm>

namespace {

QVariantList textList(const QStringList &texts)
{
    QVariantList list;
    for (const QString &text : texts)
        list.append(text);
    return list;
}

// A null QString equals an empty one in comparisons but isNull() still tells them apart; the
// literal makes the value empty and not null.
QString nonNull(const QString &text)
{
    return text.isNull() ? QStringLiteral("") : text;
}

} // namespace

QCoro::Task<Map> addArticleWrite(const QString &title, const QStringList &keywords, const QString &language,
                                 qint64 apiId, const QString &script, const QStringList &cateKeys)
{
    Map request;
    request.insert(QStringLiteral("method"), QStringLiteral("article.write.add"));
    request.insert(QStringLiteral("title"), nonNull(title));
    request.insert(QStringLiteral("keywords"), textList(keywords));
    request.insert(QStringLiteral("language"), nonNull(language));
    request.insert(QStringLiteral("api_id"), apiId);
    request.insert(QStringLiteral("script"), nonNull(script));
    request.insert(QStringLiteral("cate_keys"), textList(cateKeys));
    return callService(request);
}

QCoro::Task<Map> startArticlePublish(qint64 minId, qint64 maxId, const QList<qint64> &excludeIds,
                                     const QString &publish)
{
    QVariantList excluded;
    for (qint64 id : excludeIds)
        excluded.append(id);
    Map request;
    request.insert(QStringLiteral("method"), QStringLiteral("article.publish.start"));
    request.insert(QStringLiteral("min_id"), minId);
    request.insert(QStringLiteral("max_id"), maxId);
    request.insert(QStringLiteral("exclude_ids"), excluded);
    request.insert(QStringLiteral("publish"), nonNull(publish));
    return callService(request);
}

QCoro::Task<Map> makeArticleTitles(qint64 apiId, const QStringList &ask)
{
    Map request;
    request.insert(QStringLiteral("method"), QStringLiteral("article.title.make"));
    request.insert(QStringLiteral("api_id"), apiId);
    request.insert(QStringLiteral("ask"), textList(ask));
    return callService(request);
}

// The list is taken by value because it is sorted here. Ids 7, 4 and 5 give minimum 4, maximum 7
// and the excluded id 6.
PublishRange publishRangeOf(QList<qint64> newIds)
{
    PublishRange range;
    if (newIds.isEmpty())
        return range;
    std::sort(newIds.begin(), newIds.end());
    range.minId = newIds.first();
    range.maxId = newIds.last();
    // The set makes the lookup cheap and absorbs duplicates: 4 and 4 give the range 4 to 4 with
    // nothing excluded.
    const QSet<qint64> fresh(newIds.cbegin(), newIds.cend());
    // Walks the whole span, so the cost grows with the distance between the ids and not with their
    // number. The maximum can be left out because it is a new id itself.
    for (qint64 id = range.minId; id < range.maxId; ++id) {
        if (!fresh.contains(id))
            range.excludeIds.append(id);
    }
    return range;
}
