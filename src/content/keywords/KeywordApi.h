#pragma once

#include "service/Map.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

// Service wrappers for the keyword library: keyword groups and their
// keywords. Each sends one method and returns the decoded reply unchanged (a
// transport failure arrives as code 101).

// "article.keyword.group.search" with no parameters. Reply: "group_list".
QCoro::Task<Map> searchKeywordGroups();

// "article.keyword.group.save" with every key of the group (a new group: "id"
// 0 and "name"). The group is taken by value: "method" and "access_token" go
// into the copy sent, never into the caller's record. Reply: "group".
QCoro::Task<Map> saveKeywordGroup(Map group);

// "article.keyword.group.delete" with "id"; the group's keywords go with it.
QCoro::Task<Map> deleteKeywordGroup(qint64 id);

// "article.keyword.group.task" with no parameters. Reply: "task_list", a map
// from a group id (decimal text) to {"msg", "day_written"}.
QCoro::Task<Map> getKeywordGroupTasks();

// The search text as the keyword methods send it: split at every single
// space, so "" gives one empty text.
QStringList keywordSearchWords(const QString &text);

// Which keywords a batch method acts on.
struct KeywordSelection
{
    bool checkAll = false;
    QList<qint64> checkIds;
    QList<qint64> uncheckIds;

    bool isEmpty() const { return !checkAll && checkIds.isEmpty() && uncheckIds.isEmpty(); }
};

// The page size that searchKeywords asks for ("limit").
constexpr int KeywordPageSize = 100;

// "article.keyword.search" with "gid", "page", "limit" 100 and "keywords".
// Reply: "keyword_list", "total".
QCoro::Task<Map> searchKeywords(qint64 gid, qint64 page, const QStringList &keywords);

// "article.keyword.add" with "gid" and "keywords" (at most 100 texts).
QCoro::Task<Map> addKeywords(qint64 gid, const QStringList &keywords);

// "article.keyword.delete" with "check_all", "check_ids", "uncheck_ids", "gid"
// and "keywords".
QCoro::Task<Map> deleteKeywords(const KeywordSelection &selection, qint64 gid, const QStringList &keywords);

// "article.keyword.articles" with the parameters of deleteKeywords. Reply: "total".
QCoro::Task<Map> countKeywordArticles(const KeywordSelection &selection, qint64 gid, const QStringList &keywords);

// "article.keyword.write" with the selection, "api_id", "script", "gid",
// "keywords", "cate_keys" and "publish". Reply: "total".
QCoro::Task<Map> addKeywordWritingTasks(const KeywordSelection &selection, qint64 apiId, const QString &script,
                                        qint64 gid, const QStringList &keywords, const QVariantList &cateKeys,
                                        const QString &publish);
