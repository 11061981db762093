#pragma once

#include <QString>
#include <QUrl>

// The address a picture of the image library is drawn from: a record's
// "path" or "thumbnail" that begins with a single "/" becomes the path of the
// service's base address (scheme, host and port of the base, nothing else of
// it). Anything else (empty, relative, "//host/x", "@host/x", a full address,
// a backslash) gives an empty address: the screen draws "(>_<)" in its place.
QUrl imageAddress(const QString &path, const QString &baseUrl);
// The same against the service's base address (AppSettings::serviceBaseUrl()).
QUrl imageAddress(const QString &path);
