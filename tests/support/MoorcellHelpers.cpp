#include "MoorcellHelpers.h"

#include "MoorcellRunner.h"

#include <QCoreApplication>
#include <QFile>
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
    const QString key = QString::fromLatin1(keyFile.readAll()).trimmed();
    return signInFirstAdministrator(service.apiUrl(), key, QStringLiteral("boss"), QStringLiteral("Pw-boss-4410"));
}

QPair<int, QByteArray> httpGet(const QUrl &url)
{
    static QNetworkAccessManager *manager = [] {
        auto *m = new QNetworkAccessManager(QCoreApplication::instance());
        m->setProxy(QNetworkProxy::NoProxy);
        return m;
    }();
    QNetworkReply *reply = manager->get(QNetworkRequest(url));
    QSignalSpy finished(reply, &QNetworkReply::finished);
    if (!reply->isFinished())
        finished.wait(15000);
    const QPair<int, QByteArray> result{reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(),
                                        reply->readAll()};
    reply->deleteLater();
    return result;
}

} // namespace MoorcellHelpers
