/*
 * Signs in to a newly started service and sends single HTTP requests for tests. Both request
 * functions go through one shared network manager that uses no proxy, then hand their reply to the
 * same blocking step, which turns it into a status and a body and disposes of it.
 */
#include "MoorcellHelpers.h"

#include "MoorcellRunner.h"

#include <QCoreApplication>
#include <QFile>
#include <QHttpMultiPart>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QSignalSpy>

namespace MoorcellHelpers {

using namespace MoorcellCalls;

std::optional<SignedIn> signInFresh(const MoorcellRunner &service)
{
    if (codeOf(call(service.apiUrl(), QStringLiteral("api.init"))) != 0)
        return std::nullopt;
    QFile keyFile(service.serviceKeyFile());
    if (!keyFile.open(QIODevice::ReadOnly))
        return std::nullopt;
    // Trimmed so that a newline at the end of the file does not become part of the key.
    const QString key = QString::fromLatin1(keyFile.readAll()).trimmed();
    return signInFirstAdministrator(service.apiUrl(), key, QStringLiteral("boss"), QStringLiteral("Pw-boss-4410"));
}

namespace {

QNetworkAccessManager &network()
{
    // Made on first use and owned by the application object, so it is gone once that object is
    // destroyed.
    static QNetworkAccessManager *manager = [] {
        auto *m = new QNetworkAccessManager(QCoreApplication::instance());
        m->setProxy(QNetworkProxy::NoProxy);
        return m;
    }();
    return *manager;
}

QPair<int, QByteArray> finish(QNetworkReply *reply)
{
    QSignalSpy finished(reply, &QNetworkReply::finished);
    // A reply that has already finished emits nothing more, so waiting for it would only use up
    // the 15 s.
    if (!reply->isFinished())
        finished.wait(15000);
    // Without a response the attribute is an invalid QVariant, whose toInt() gives 0.
    const QPair<int, QByteArray> result{reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(),
                                        reply->readAll()};
    reply->deleteLater();
    return result;
}

} // namespace

QPair<int, QByteArray> httpGet(const QUrl &url)
{
    return finish(network().get(QNetworkRequest(url)));
}

QPair<int, QByteArray> httpPost(const QUrl &url, const Fields &fields)
{
    QHttpMultiPart *form = multipartForm(fields);
    QNetworkReply *reply = network().post(QNetworkRequest(url), form);
    // The form is read while the request is sent, so it must live as long as the reply and is
    // deleted with it.
    form->setParent(reply);
    return finish(reply);
}

} // namespace MoorcellHelpers
