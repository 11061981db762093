/*
 * Works out a task's status line from its map, the polled messages and the current time.
 * workOutStatusLine finds the polled text under taskMessageKey, lets isSendTimePast supply a
 * waiting text when there is none, then picks an icon, or tags when the text stays empty. The text
 * is written back into the task, so a later call starts from it even when the messages no longer
 * hold the key.
 */
#include "writing/tasks/PublishTaskStatus.h"

#include <QCryptographicHash>

namespace {

const QString ErrorMark = QStringLiteral("error");

} // namespace

QString taskMessageKey(const Map &task)
{
    const QString text = QString::number(task.integer(QStringLiteral("id"))) + QLatin1Char('_')
                         + task.text(QStringLiteral("title")) + QLatin1Char('_')
                         + QString::number(task.integer(QStringLiteral("article_id")));
    return QString::fromLatin1(QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Md5).toHex().left(16));
}

bool isSendTimePast(const QString &sendTime, const QDateTime &now)
{
    const QString text = sendTime.trimmed();
    if (text.isEmpty())
        return false;
    QDateTime at = QDateTime::fromString(text, Qt::ISODateWithMs);
    // A text that did not parse gets a second try with "T" at index 10, just after a ten-character
    // date: "2030-05-01 08:00:00" is tried as "2030-05-01T08:00:00". The size test keeps at(10) in
    // range.
    if (!at.isValid() && text.size() > 10 && text.at(10) == QLatin1Char(' ')) {
        QString withT = text;
        withT[10] = QLatin1Char('T');
        at = QDateTime::fromString(withT, Qt::ISODateWithMs);
    }
    return at.isValid() && at < now;
}

TaskStatusLine workOutStatusLine(Map &task, const QHash<QString, QString> &messages, const QDateTime &now)
{
    const QString msgKey = QStringLiteral("msg");
    const auto found = messages.constFind(taskMessageKey(task));
    if (found != messages.cend())
        task.insert(msgKey, found.value());
    QString msg = task.text(msgKey);
    if (msg.isEmpty() && isSendTimePast(task.text(QStringLiteral("send_time")), now)) {
        msg = QStringLiteral("准备发布文章到网站");
        task.insert(msgKey, msg);
    }
    // Comes after the lookup so that status 1 overrides a polled text, even one holding "error";
    // failure then stays false.
    const qint64 status = task.integer(QStringLiteral("status"));
    if (status == 1) {
        msg = QStringLiteral("发布完成");
        task.insert(msgKey, msg);
    }

    TaskStatusLine line;
    line.text = msg;
    if (msg.isEmpty()) {
        if (!task.text(QStringLiteral("trans_name")).isEmpty())
            line.tags.append(QStringLiteral("翻译"));
        if (task.value(QStringLiteral("img_every")).toDouble() > 0 || task.flag(QStringLiteral("img_replace")))
            line.tags.append(QStringLiteral("插入图片"));
        if (task.value(QStringLiteral("code_every")).toDouble() > 0)
            line.tags.append(QStringLiteral("插入代码"));
        return line;
    }
    line.failure = msg.contains(ErrorMark, Qt::CaseSensitive);
    // Status -1 gives the Error icon even when the text lacks "error"; failure is false in that
    // case, because it follows the text alone.
    if (status == 1 || msg == QStringLiteral("发布完成"))
        line.icon = TaskStatusLine::Icon::Done;
    else if (status != -1 && !line.failure)
        line.icon = TaskStatusLine::Icon::Busy;
    else
        line.icon = TaskStatusLine::Icon::Error;
    return line;
}
