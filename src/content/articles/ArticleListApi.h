#pragma once

#include "service/Map.h"

#include <QList>
#include <QString>

#include <qcoro/qcorotask.h>

// Service wrappers of the article list. Each sends one method and returns the
// decoded reply unchanged (a transport failure arrives as code 101); none
// checks or shows anything.

// What "article.search" asks for; the defaults are what is sent when a caller
// leaves a parameter out ("limit" is always given by the caller).
struct ArticleSearch
{
    qint64 page = 1;
    qint64 limit = 20;
    qint64 keywordId = 0;
    qint64 cateId = 0;
    QList<qint64> status{0, 1, 2};
    QString keywords;       // the search text, sent split at every single space ("" gives [])
    QList<qint64> ids;
};

// "article.search" with "page", "limit", "keyword_id", "cate_id", "status",
// "keywords" and "ids". The reply carries "article_list" and "total".
QCoro::Task<Map> searchArticles(const ArticleSearch &search);

// "article.task.search" without parameters: the articles with a running task.
// The reply carries "article_list" and "total".
QCoro::Task<Map> searchArticleTasks();
