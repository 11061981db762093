#include "controls/ImageLoader.h"

#include "service/AppSettings.h"

#include <QCoreApplication>
#include <QLabel>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>

namespace {

constexpr int TransferTimeoutMs = 15000;

} // namespace

ImageLoader &ImageLoader::instance()
{
    // Lives for the whole run: a network manager must never be destroyed
    // while one of its replies is still awaited.
    static auto *loader = new ImageLoader;
    return *loader;
}

ImageLoader::ImageLoader()
    : QObject(QCoreApplication::instance())
{
    m_manager = new QNetworkAccessManager(this);
    m_manager->setProxy(QNetworkProxy::NoProxy);
}

QUrl ImageLoader::resolve(const QString &image)
{
    return resolve(image, AppSettings::serviceBaseUrl());
}

QUrl ImageLoader::resolve(const QString &image, const QString &baseUrl)
{
    const QString text = image.trimmed();
    if (text.isEmpty())
        return {};
    if (text.startsWith(QLatin1String("http://"), Qt::CaseInsensitive)
        || text.startsWith(QLatin1String("https://"), Qt::CaseInsensitive))
        return QUrl(text);
    QString base = baseUrl;
    while (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    return QUrl(base + (text.startsWith(QLatin1Char('/')) ? QString() : QStringLiteral("/")) + text);
}

bool ImageLoader::isLoadable(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    return url.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https"))
           && !url.host().isEmpty();
}

std::optional<QPixmap> ImageLoader::cached(const QUrl &url) const
{
    const auto it = m_pictures.constFind(url);
    if (it == m_pictures.cend())
        return std::nullopt;
    return *it;
}

void ImageLoader::load(const QUrl &url, QObject *receiver, std::function<void(const QPixmap &)> deliver)
{
    if (!receiver || !deliver || !isLoadable(url))
        return;
    if (const std::optional<QPixmap> picture = cached(url)) {
        deliver(*picture);
        return;
    }
    // One connection per waiting receiver, dropped when the picture has come
    // (or failed) or with the receiver.
    auto connection = std::make_shared<QMetaObject::Connection>();
    auto failure = std::make_shared<QMetaObject::Connection>();
    const QPointer<QObject> guard(receiver);
    *connection = connect(this, &ImageLoader::loaded, receiver, [this, url, guard, deliver, connection, failure](const QUrl &done) {
        if (done != url)
            return;
        disconnect(*connection);
        disconnect(*failure);
        if (!guard)
            return;
        if (const std::optional<QPixmap> picture = cached(url))
            deliver(*picture);
    });
    *failure = connect(this, &ImageLoader::failed, receiver, [url, connection, failure](const QUrl &done) {
        if (done != url)
            return;
        disconnect(*connection);
        disconnect(*failure);
    });
    fetch(url);
}

void ImageLoader::loadInto(const QUrl &url, QLabel *label)
{
    const QPointer<QLabel> guard(label);
    load(url, label, [guard](const QPixmap &picture) {
        if (guard)
            guard->setPixmap(picture);
    });
}

void ImageLoader::fetch(const QUrl &url)
{
    if (m_pending.contains(url))
        return;
    m_pending.insert(url);
    ++m_requestCount;
    QNetworkRequest request(url);
    request.setRawHeader("Accept-Encoding", "identity");
    request.setTransferTimeout(TransferTimeoutMs);
    QNetworkReply *reply = m_manager->get(request);
    connect(reply, &QNetworkReply::finished, this, [this, reply, url] {
        reply->deleteLater();
        m_pending.remove(url);
        QPixmap picture;
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        if (reply->error() != QNetworkReply::NoError || (status != 0 && status != 200)
            || !picture.loadFromData(reply->readAll())) {
            // Not kept: the next screen that asks tries again.
            Q_EMIT failed(url);
            return;
        }
        m_pictures.insert(url, picture);
        Q_EMIT loaded(url);
    });
}
