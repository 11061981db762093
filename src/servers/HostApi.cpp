/*
 * Builds the request map for each server operation and passes it to callService, whose task goes
 * straight back to the caller. The operations on an existing server share hostCall for the method
 * name and id. saveHost alone can finish without the service: it picks add or update from the
 * form's id and answers an incomplete add itself.
 */
#include "servers/HostApi.h"

#include "service/Json.h"
#include "service/LocalServiceClient.h"
#include "service/ServiceReply.h"

namespace {

Map hostCall(const char *method, qint64 hostId)
{
    Map request;
    request.insert(QStringLiteral("method"), QString::fromLatin1(method));
    request.insert(QStringLiteral("host_id"), hostId);
    return request;
}

// A reply decided before anything is sent.
QCoro::Task<Map> answeredLocally(Map reply)
{
    // Being a coroutine, this wraps a finished reply in a task, so saveHost can return it just
    // like a service call. The reply is taken by value and lives in the coroutine's own frame.
    co_return reply;
}

} // namespace

QCoro::Task<Map> searchHosts(const QString &keyword)
{
    Map request;
    request.insert(QStringLiteral("method"), QStringLiteral("host.search"));
    // The default argument is a null QString; it is swapped for an empty, non-null one.
    request.insert(QStringLiteral("keyword"), keyword.isNull() ? QStringLiteral("") : keyword);
    return callService(request);
}

QCoro::Task<Map> getHost(qint64 hostId)
{
    return callService(hostCall("host.get", hostId));
}

QCoro::Task<Map> deleteHost(qint64 hostId)
{
    return callService(hostCall("host.delete", hostId));
}

QCoro::Task<Map> setHostConfig(qint64 hostId, const Map &fail2ban)
{
    Map request = hostCall("host.config.set", hostId);
    request.insert(QStringLiteral("fail2ban"), Json::stringify(fail2ban));
    return callService(request);
}

QCoro::Task<Map> saveHost(Map form)
{
    // A missing id counts as an add, assuming integer() yields 0 for it; an update skips the
    // checks below.
    const bool update = form.integer(QStringLiteral("id")) > 0;
    if (!update) {
        QString failure;
        // The chain stops at the first gap, so one message is shown at a time. Key pair and
        // password are alternatives: ssh_id 5 with no password passes, ssh_id 0 with no password
        // fails.
        if (form.text(QStringLiteral("name")).isEmpty())
            failure = QStringLiteral("请输入服务器IP");
        else if (form.text(QStringLiteral("port")).isEmpty())
            failure = QStringLiteral("请输入端口");
        else if (form.text(QStringLiteral("user")).isEmpty())
            failure = QStringLiteral("请输入SSH账号");
        else if (form.integer(QStringLiteral("ssh_id")) == 0 && form.text(QStringLiteral("password")).isEmpty())
            failure = QStringLiteral("请输入密钥或者选择私钥");
        if (!failure.isEmpty())
            return answeredLocally(ServiceReply::localFailure(failure));
    }
    form.insert(QStringLiteral("method"), update ? QStringLiteral("host.update") : QStringLiteral("host.add"));
    if (!update)
        form.insert(QStringLiteral("fail2ban_status"), false);
    return callService(form);
}
