#pragma once

#include "service/Map.h"

#include <QDateTime>
#include <QHash>
#include <QString>
#include <QStringList>

// What a publish task's card shows in its status line, worked out from the
// task (a PublishTaskRecord) and the service's message map.

// The first 16 characters of the lower-case hexadecimal MD5 of
// "<id>_<title>_<article_id>" (UTF-8): the task's key in "cron_msg".
QString taskMessageKey(const Map &task);

// True when "send_time" (ISO 8601, local time unless it names an offset)
// lies before now. An empty or unreadable time is not past.
bool isSendTimePast(const QString &sendTime, const QDateTime &now);

struct TaskStatusLine
{
    enum class Icon { None, Busy, Error, Done };
    QString text;          // the task's "msg" after the rules; "" shows the tags
    Icon icon = Icon::None;
    QStringList tags;      // "翻译", "插入图片", "插入代码" (only while text is "")
    bool failure = false;  // text holds "error": copy on tap, retry / put back / delete buttons

    bool operator==(const TaskStatusLine &other) const = default;
};

// The status line of a task. Writes the task's "msg" as the rules say: the
// message of its key when messages holds one, "准备发布文章到网站" when it is
// empty and its send time is past, "发布完成" when the task is published.
TaskStatusLine workOutStatusLine(Map &task, const QHash<QString, QString> &messages, const QDateTime &now);
