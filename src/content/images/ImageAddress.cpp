/*
 * Joins a path from the service to the scheme, host and port of a base address, and returns an
 * empty QUrl as soon as either part fails a check.
 */
#include "content/images/ImageAddress.h"

#include "service/AppSettings.h"

QUrl imageAddress(const QString &path, const QString &baseUrl)
{
    if (!path.startsWith(QLatin1Char('/')) || path.startsWith(QLatin1String("//")))
        return {};
    // What would end the path or change its meaning is not a path the service gave.
    for (const QChar c : path) {
        if (c.unicode() <= 0x20 || c == QLatin1Char('\\') || c == QLatin1Char('?') || c == QLatin1Char('#')
            || c.unicode() == 0x7F)
            return {};
    }
    const QUrl base(baseUrl, QUrl::StrictMode);
    const QString scheme = base.scheme().toLower();
    if (!base.isValid() || base.host().isEmpty() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")))
        return {};
    QUrl url;
    url.setScheme(scheme);
    url.setHost(base.host());
    // port() is -1 when the base names none, and setPort(-1) leaves it out again.
    url.setPort(base.port());
    url.setPath(path, QUrl::TolerantMode);
    // The built address must still point at the base's host.
    if (!url.isValid() || url.host() != base.host())
        return {};
    return url;
}

QUrl imageAddress(const QString &path)
{
    return imageAddress(path, AppSettings::serviceBaseUrl());
}
