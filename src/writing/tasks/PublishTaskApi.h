#pragma once

#include "service/Map.h"

#include <QList>
#include <QString>

#include <qcoro/qcorotask.h>

// Service wrappers of the publish task page. Each sends one method and
// returns the decoded reply unchanged (a transport failure arrives as code
// 101); none checks or shows anything. "keywords" is always the search text
// split at every single space (an empty text gives one empty word).

// "article.publish.search": "limit" 20, "page", "gid", "status", "keywords".
// The reply carries "publish_list" and "total".
QCoro::Task<Map> searchPublishTasks(qint64 gid, const QString &keyword, int page, const QList<qint64> &status);

// "article.publish.retry": "publish_id" (0: every failed task).
QCoro::Task<Map> retryPublishTask(qint64 publishId);

// What "article.publish.delete" deletes; the defaults are what is sent when a
// caller leaves a parameter out.
struct PublishTaskDeletion
{
    bool checkAll = false;
    QList<qint64> checkIds;
    QList<qint64> uncheckIds;
    qint64 gid = 0;
    QString keyword;
    QList<qint64> status;
    bool draft = false;       // true: the articles go back among the unpublished ones
};

// "article.publish.delete": "check_all", "check_ids", "uncheck_ids", "gid",
// "keywords", "status", "draft".
QCoro::Task<Map> deletePublishTasks(const PublishTaskDeletion &deletion);

// "article.publish.log" without parameters. The reply carries "cron_msg", a
// map from taskMessageKey to the task's current message.
QCoro::Task<Map> getPublishLog();
