#pragma once

#include "service/Map.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

// Service wrappers of the write articles dialog. Each sends one method with
// its parameters in a fixed order and returns the decoded reply unchanged (a
// transport failure arrives as code 101).

// "article.write.add" with "title", "keywords" (one field per keyword),
// "language", "api_id", "script" and "cate_keys". Reply: "article" (the
// queued ArticleRecord with its "id").
QCoro::Task<Map> addArticleWrite(const QString &title, const QStringList &keywords, const QString &language,
                                 qint64 apiId, const QString &script, const QStringList &cateKeys);

// "article.publish.start" with "min_id", "max_id", "exclude_ids" and
// "publish" (the PublishSettings as JSON text).
QCoro::Task<Map> startArticlePublish(qint64 minId, qint64 maxId, const QList<qint64> &excludeIds,
                                     const QString &publish);

// "article.title.make" with "api_id" and "ask" (the instruction lines).
// Reply: "title_list" (texts).
QCoro::Task<Map> makeArticleTitles(qint64 apiId, const QStringList &ask);

// The range a publish start covers for the new article ids: the smallest and
// the largest, and every id between them (the largest excluded) that is not
// new, ascending. No ids: all zero and nothing excluded.
struct PublishRange
{
    qint64 minId = 0;
    qint64 maxId = 0;
    QList<qint64> excludeIds;
};
PublishRange publishRangeOf(QList<qint64> newIds);
