/*
 * Turns the key pair operations into service requests, with call() supplying the method name.
 * saveKeyPair chooses between update and add by the form's id, and answers an add without a name
 * or private key locally instead of sending it.
 */
#include "servers/KeyPairApi.h"

#include "service/LocalServiceClient.h"
#include "service/ServiceReply.h"

namespace {

Map call(const char *method)
{
    Map request;
    request.insert(QStringLiteral("method"), QString::fromLatin1(method));
    return request;
}

// Lets a plain function return a ready reply as a task; the by-value parameter keeps the reply
// alive in the coroutine frame.
QCoro::Task<Map> answeredLocally(Map reply)
{
    co_return reply;
}

} // namespace

QCoro::Task<Map> searchKeyPairs()
{
    return callService(call("ssh.search"));
}

QCoro::Task<Map> saveKeyPair(Map form)
{
    const qint64 id = form.integer(QStringLiteral("id"));
    if (id > 0) {
        form.insert(QStringLiteral("method"), QStringLiteral("ssh.update"));
        // The service gets the id twice, as the record's own "id" and as "ssh_id". An update is
        // not checked here, so an empty name goes out as it is.
        form.insert(QStringLiteral("ssh_id"), id);
        return callService(form);
    }
    if (form.text(QStringLiteral("name")).isEmpty())
        return answeredLocally(ServiceReply::localFailure(QStringLiteral("请输入密钥对名称")));
    if (form.text(QStringLiteral("private_key")).isEmpty())
        return answeredLocally(ServiceReply::localFailure(QStringLiteral("RSA私钥不正确")));
    form.insert(QStringLiteral("method"), QStringLiteral("ssh.add"));
    return callService(form);
}

QCoro::Task<Map> deleteKeyPair(qint64 id)
{
    Map request = call("ssh.delete");
    request.insert(QStringLiteral("ssh_id"), id);
    return callService(request);
}

QCoro::Task<Map> makeKeyPair()
{
    return callService(call("rsa.make"));
}
