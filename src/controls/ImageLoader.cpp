/*
 * Fetches pictures over HTTP and keeps them in memory, along two separate paths. load keeps
 * full-size pictures by URL and tells waiting receivers through the loaded and failed signals;
 * loadSized keeps scaled ones by URL and size, and lists its waiters per key. On both paths a kept
 * picture is delivered before the call returns, and requests for the same key share one transfer.
 * A failure delivers nothing and is not remembered. The containers have no lock, so calls belong
 * on the loader's thread; the decoding worker hands its result back there.
 */
#include "controls/ImageLoader.h"

#include "service/AppSettings.h"

#include <QBuffer>
#include <QImageReader>
#include <QLabel>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QThreadPool>

namespace {

constexpr int TransferTimeoutMs = 15000;

} // namespace

ImageLoader &ImageLoader::instance()
{
    // Lives for the whole process, past the application object: a network
    // manager destroyed while one of its replies is on its way leaves its
    // transfer thread's objects behind, and a decoding worker still running
    // at exit hands its result back to this loader.
    static auto *loader = new ImageLoader;
    return *loader;
}

ImageLoader::ImageLoader()
{
    m_manager = new QNetworkAccessManager(this);
    // Requests connect directly, whatever proxy the application or system has set.
    m_manager->setProxy(QNetworkProxy::NoProxy);
}

QUrl ImageLoader::resolve(const QString &image)
{
    return resolve(image, AppSettings::serviceBaseUrl());
}

// Joins base and path with exactly one slash: for a base ending in two slashes, both "pic/a.png"
// and "/pic/a.png" give the base, one slash and "pic/a.png". Blank text gives an empty URL, which
// isLoadable rejects, so loading it does nothing.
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

// Knows the full-size pictures only; those made by loadSized are kept in m_sized.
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
    // Each lambda drops both connections, but a handle is known only after its connect returns, so
    // the lambdas share the holders and read them later.
    auto failure = std::make_shared<QMetaObject::Connection>();
    const QPointer<QObject> guard(receiver);
    *connection = connect(this, &ImageLoader::loaded, receiver, [this, url, guard, deliver, connection, failure](const QUrl &done) {
        // The signal goes out for every URL the loader finishes, so each receiver waits for its
        // own.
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

void ImageLoader::loadSized(const QUrl &url, const QSize &size, QObject *receiver,
                            std::function<void(const QPixmap &)> deliver)
{
    // A size with a zero or negative side cannot be scaled to, so the full-size picture is
    // delivered instead.
    if (!size.isValid() || size.isEmpty()) {
        load(url, receiver, std::move(deliver));
        return;
    }
    if (!receiver || !deliver || !isLoadable(url))
        return;
    // For 64 by 48 the key is the URL followed by " 64x48". Two sizes of one picture are thus
    // fetched and kept separately.
    const QString key = url.toString(QUrl::FullyEncoded) + QLatin1Char(' ') + QString::number(size.width())
                        + QLatin1Char('x') + QString::number(size.height());
    if (const QPixmap *picture = m_sized.object(key)) {
        deliver(*picture);
        return;
    }
    auto waiting = m_sizedWaiters.find(key);
    // Must be worked out before the next line, whose operator[] creates the entry and would make
    // every request look started.
    const bool started = waiting != m_sizedWaiters.end();
    m_sizedWaiters[key].append(SizedWaiter{receiver, std::move(deliver)});
    if (!started)
        fetchSized(url, size, key);
}

void ImageLoader::fetchSized(const QUrl &url, const QSize &size, const QString &key)
{
    ++m_requestCount;
    QNetworkRequest request(url);
    // Asks the server for the bytes without HTTP compression.
    request.setRawHeader("Accept-Encoding", "identity");
    request.setTransferTimeout(TransferTimeoutMs);
    QNetworkReply *reply = m_manager->get(request);
    connect(reply, &QNetworkReply::finished, this, [this, reply, size, key] {
        reply->deleteLater();
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        // A missing status reads as 0 and is accepted; of the real codes only 200 is.
        if (reply->error() != QNetworkReply::NoError || (status != 0 && status != 200)) {
            // The null image clears the waiters, so the next loadSized for this key starts a new
            // request.
            sizedDecoded(key, QImage());
            return;
        }
        // Decoding and scaling take longer than the transfer: off the UI
        // thread. The loader lives for the whole run, so the worker may
        // hand its result back to it.
        const QByteArray bytes = reply->readAll();
        // The reply has been read on the loader's thread; the worker uses only its own copies of
        // the bytes, size and key.
        QThreadPool::globalInstance()->start([this, bytes, size, key] {
            QBuffer buffer;
            buffer.setData(bytes);
            buffer.open(QIODevice::ReadOnly);
            QImageReader reader(&buffer);
            reader.setScaledSize(size);
            QImage image = reader.read();
            // Guarantees the exact size without keeping proportions: a 400 by 300 picture asked
            // for at 100 by 100 comes out squeezed to 100 by 100.
            if (!image.isNull() && image.size() != size)
                image = image.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
            // A QImage crosses the threads because a QPixmap belongs to the GUI thread;
            // sizedDecoded converts it there.
            QMetaObject::invokeMethod(this, [this, key, image] { sizedDecoded(key, image); }, Qt::QueuedConnection);
        });
    });
}

void ImageLoader::sizedDecoded(const QString &key, const QImage &image)
{
    // Taken out before any delivery, so a receiver that calls loadSized again does not change the
    // list being walked.
    const QList<SizedWaiter> waiters = m_sizedWaiters.take(key);
    if (image.isNull())
        return;
    auto *picture = new QPixmap(QPixmap::fromImage(image));
    // Copied before the insert: the cache then owns the pointer and may delete it at any later
    // insert. The cost is in bytes, so 100 by 100 pixels at 4 bytes each count as 40000.
    const QPixmap delivered = *picture;
    m_sized.insert(key, picture, int(qMin<qint64>(image.sizeInBytes(), SizedCacheBytes)));
    for (const SizedWaiter &waiter : waiters) {
        if (waiter.receiver)
            waiter.deliver(delivered);
    }
}

void ImageLoader::loadInto(const QUrl &url, QLabel *label)
{
    const QPointer<QLabel> guard(label);
    // The label keeps its present content until the picture comes, and for good if the load fails.
    load(url, label, [guard](const QPixmap &picture) {
        if (guard)
            guard->setPixmap(picture);
    });
}

void ImageLoader::fetch(const QUrl &url)
{
    // A request for this URL is already on its way, and its signal will reach the new receiver
    // too.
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
        // Removed before either signal, so a receiver that reacts by asking again can start a new
        // request.
        m_pending.remove(url);
        QPixmap picture;
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        if (reply->error() != QNetworkReply::NoError || (status != 0 && status != 200)
            || !picture.loadFromData(reply->readAll())) {
            // Not kept: the next screen that asks tries again.
            Q_EMIT failed(url);
            return;
        }
        // Must come before the signal, since load's slot fetches the picture from m_pictures
        // through cached.
        m_pictures.insert(url, picture);
        Q_EMIT loaded(url);
    });
}
