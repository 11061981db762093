#pragma once

#include <QCache>
#include <QHash>
#include <QImage>
#include <QList>
#include <QPointer>
#include <QSize>
#include <QObject>
#include <QPixmap>
#include <QSet>
#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

class QLabel;
class QNetworkAccessManager;

// Loads pictures over HTTP for the screens (package covers, program pictures)
// and keeps every picture it loaded for the rest of the run.
//
// One long-lived network manager (never destroyed, no proxy, "identity"
// encoding) serves every request; a picture asked for while it is still on
// its way is fetched once and handed to every receiver. Delivery is bound to
// the receiver: one that is gone by then gets nothing. Only http and https
// addresses are fetched.
class ImageLoader : public QObject
{
    Q_OBJECT
public:
    static ImageLoader &instance();

    // The address of a picture a record names: a full http(s) address as it
    // stands, otherwise the path on the local service (base + path, with a
    // "/" between them when the path has none). "" gives an empty address.
    static QUrl resolve(const QString &image);
    static QUrl resolve(const QString &image, const QString &baseUrl);
    // Whether an address is one the loader fetches (http or https with a host).
    static bool isLoadable(const QUrl &url);

    // The picture of an address, when it has been loaded in this run.
    std::optional<QPixmap> cached(const QUrl &url) const;

    // Hands the picture of url to deliver, in the context of receiver: at once
    // when it is cached, otherwise once it has arrived, and never when the
    // receiver is gone by then or the picture could not be loaded.
    void load(const QUrl &url, QObject *receiver, std::function<void(const QPixmap &)> deliver);
    // The same for a picture drawn at one size (stretched to it): the bytes
    // are decoded at that size off the UI thread, and the sized picture is
    // kept only among the recently used ones (at most SizedCacheBytes), not
    // in the run-long cache. Lists of thousands of pictures use it.
    void loadSized(const QUrl &url, const QSize &size, QObject *receiver,
                   std::function<void(const QPixmap &)> deliver);
    static constexpr int SizedCacheBytes = 32 * 1024 * 1024;

    // The same for a label: the picture becomes its pixmap.
    void loadInto(const QUrl &url, QLabel *label);

    // How many requests went out so far (tests).
    int requestCount() const { return m_requestCount; }
    // Forgets every cached picture (tests).
    void clearCache()
    {
        m_pictures.clear();
        m_sized.clear();
    }

Q_SIGNALS:
    void loaded(const QUrl &url);
    void failed(const QUrl &url);

private:
    ImageLoader();
    void fetch(const QUrl &url);
    void fetchSized(const QUrl &url, const QSize &size, const QString &key);
    void sizedDecoded(const QString &key, const QImage &image);

    struct SizedWaiter
    {
        QPointer<QObject> receiver;
        std::function<void(const QPixmap &)> deliver;
    };

    QNetworkAccessManager *m_manager = nullptr;
    QHash<QUrl, QPixmap> m_pictures;
    QSet<QUrl> m_pending;
    QCache<QString, QPixmap> m_sized{SizedCacheBytes};
    QHash<QString, QList<SizedWaiter>> m_sizedWaiters;
    int m_requestCount = 0;
};
