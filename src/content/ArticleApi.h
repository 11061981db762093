#pragma once

#include "service/Map.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantList>

#include <qcoro/qcorotask.h>

// Service wrappers for single articles and the model tools that work on an
// article's text. Each sends one method with its parameters in a fixed order
// and returns the decoded reply unchanged (a transport failure arrives as
// code 101); none of them checks or shows anything.

// "article.get" with "article_id". Reply: "article" (an ArticleRecord).
QCoro::Task<Map> getArticle(qint64 articleId);

// "article.save" with every key of the record (a copy: the caller's record
// never gets "method"). Id 0 stores a new article. Reply: "article".
QCoro::Task<Map> saveArticle(const Map &record);

// Which articles "article.delete" removes: the ticked ids, or in select-all
// mode every article of the list's filter but the unticked ones.
struct ArticleDeletion
{
    QList<qint64> checkIds;
    bool checkAll = false;
    QList<qint64> uncheckIds;
    qint64 status = 0;
    qint64 cateId = 0;
    qint64 keywordId = 0;
    QString keywords;      // the list's search text, sent split at every single space
};

// "article.delete" with "status", "check_all", "check_ids", "uncheck_ids",
// "cate_id", "keyword_id" and "keywords" ("" goes as the one-element list [""]).
QCoro::Task<Map> deleteArticles(const ArticleDeletion &selection);

// "article.title.take" with "api_id" and "content". Reply: "title".
QCoro::Task<Map> takeArticleTitle(qint64 apiId, const QString &content);

// "article.desc.take" with "api_id" and "content". Reply: "desc".
QCoro::Task<Map> takeArticleDescription(qint64 apiId, const QString &content);

// "article.keywords.take" with "api_id" and "content". Reply: "keywords" (texts).
QCoro::Task<Map> takeArticleKeywords(qint64 apiId, const QString &content);

// "article.keyword.take" with "content": keywords of the local keyword library
// found in the text. Reply: "keywords".
QCoro::Task<Map> takeLocalKeywords(const QString &content);

// "article.write" with "api_id", "title", "keywords" (one field per keyword)
// and "script". Reply: "content".
QCoro::Task<Map> writeArticle(qint64 apiId, const QString &title, const QStringList &keywords,
                              const QString &script);

// "ai.trans" with "trans_name", "query", "from" and "to". Reply: "res". An
// empty query sends nothing and completes with {"code": 0, "res": ""}.
QCoro::Task<Map> translateText(const QString &transName, const QString &query, const QString &from,
                               const QString &to);

// "article.img.insert" with "content", "album_ids", "keywords", "every",
// "replace" and "align". Reply: "res" (the content with the images).
QCoro::Task<Map> insertArticleImages(const QString &content, const QVariantList &albumIds,
                                     const QStringList &keywords, qint64 every = 0, bool replace = false,
                                     const QString &align = QString());

// "article.code.insert" with "content", "gid_list" (code group ids), "every"
// and "max". Reply: "res" (the content with the snippets).
QCoro::Task<Map> insertArticleCode(const QString &content, const QVariantList &groupIds, qint64 every = 100,
                                   qint64 max = 1);

// The article's keywords as the list the record holds (texts only).
QStringList articleKeywords(const Map &record);
