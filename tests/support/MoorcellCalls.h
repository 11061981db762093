#pragma once

#include "service/Map.h"

#include <QList>
#include <QPair>
#include <QString>
#include <QUrl>

#include <optional>

class QHttpMultiPart;
class QNetworkReply;
class QObject;

// Plain calls to a running moorcell for its own tests, without the
// application's client: a multipart POST of text fields, and the decryption
// the application applies to what the service hands out encrypted.
namespace MoorcellCalls {

using Fields = QList<QPair<QString, QString>>;

// The multipart/form-data body of the fields (a name may repeat), for a test
// that posts it itself; the caller owns it.
QHttpMultiPart *multipartForm(const Fields &fields);

// A post of the fields (with "method" and "access_token" among them when
// wanted) on a connection of its own, not waited for: for calls that must run
// beside others. The reply and its network manager belong to owner.
QNetworkReply *postAlone(QObject *owner, const QUrl &url, const Fields &fields);

// One call: "method", the fields (a name may repeat: a list), and
// "access_token" when token is set. Waits at most 15 s for the reply.
Map call(const QUrl &url, const QString &method, const Fields &fields = {}, const QString &token = {});
// A file part of a call, sent as application/octet-stream.
struct FilePart
{
    QString field;
    QString fileName;
    QByteArray content;
};
// A call as above with the file part after the fields.
Map callWithFile(const QUrl &url, const QString &method, const Fields &fields, const FilePart &file,
                 const QString &token = {});
// The reply's "code" (-999 when missing).
int codeOf(const Map &reply);
// AES-CBC/PKCS#7 with the key text's bytes and its first 16 bytes as IV, base64
// in, two throw-away characters dropped; nullopt on any failure.
std::optional<QString> decrypt(const QString &keyText, const QString &base64);

// The package file of the catalogue's first site program, fetched for the
// service ("app.pack.path.get"); "" on any failure.
QString sitePackPath(const QUrl &url, const QString &token);
// Adds a site for the domain ("web.add") on the server from that package and
// waits at most timeoutMs for the service to build it (status 1). The site's
// id, 0 on any failure.
qint64 buildSite(const QUrl &url, const QString &token, qint64 hostId, const QString &packPath, const QString &domain,
                 int timeoutMs = 20000);

// A signed-in session: its "access_token" and the session key its values are
// encrypted with.
struct SignedIn
{
    QString token;
    QString sessionKey;
};
// On a moorcell without users ("api.init" already called): adds the first
// administrator through the setup session and signs in as them. keyText is
// the service key the sign-in data is encrypted with. nullopt on any failure.
std::optional<SignedIn> signInFirstAdministrator(const QUrl &url, const QString &keyText, const QString &username,
                                                 const QString &password);

} // namespace MoorcellCalls
