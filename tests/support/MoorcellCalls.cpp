/*
 * Calls the service's form interface directly from end-to-end tests. Each named call becomes a
 * multipart form, goes through one shared network manager and blocks in a local event loop until
 * the reply is parsed into a map. On top of that stand longer sequences: finding an application
 * pack, building a site, and creating and signing in an administrator. The last one also needs the
 * decryption, since those replies carry their data encrypted.
 */
#include "support/MoorcellCalls.h"

#include "service/Json.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QHttpMultiPart>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QTest>
#include <QTimer>

#include <openssl/evp.h>

#include <memory>

namespace MoorcellCalls {

namespace {

// Made at the first call and owned by the application object, so that object must already exist
// then, and nothing here may be called after it is gone. The system's proxy settings are bypassed.
QNetworkAccessManager &manager()
{
    static QNetworkAccessManager *instance = [] {
        auto *m = new QNetworkAccessManager(QCoreApplication::instance());
        m->setProxy(QNetworkProxy::NoProxy);
        return m;
    }();
    return *instance;
}

} // namespace

QHttpMultiPart *multipartForm(const Fields &fields)
{
    auto *multi = new QHttpMultiPart(QHttpMultiPart::FormDataType);
    for (const auto &[name, value] : fields) {
        QHttpPart part;
        part.setHeader(QNetworkRequest::ContentDispositionHeader,
                       QStringLiteral("form-data; name=\"%1\"").arg(name).toUtf8());
        part.setBody(value.toUtf8());
        multi->append(part);
    }
    return multi;
}

// Uses a manager of its own, so the request shares no connection with other calls. It returns
// while the request is still running, and the caller waits for the reply. The manager lives as
// long as the owner, and the reply goes with it at the latest.
QNetworkReply *postAlone(QObject *owner, const QUrl &url, const Fields &fields)
{
    auto *network = new QNetworkAccessManager(owner);
    network->setProxy(QNetworkProxy::NoProxy);
    QHttpMultiPart *multi = multipartForm(fields);
    QNetworkReply *reply = network->post(QNetworkRequest(url), multi);
    // The network manager does not take over the form, which must outlive the upload, so the reply
    // owns it.
    multi->setParent(reply);
    return reply;
}

namespace {

// Puts the method first, then the caller's fields in their order, and the token last. An empty
// token is left out entirely, as the first sign-in calls need.
QHttpMultiPart *requestForm(const QString &method, const Fields &fields, const QString &token)
{
    Fields all{{QStringLiteral("method"), method}};
    all += fields;
    if (!token.isEmpty())
        all.append({QStringLiteral("access_token"), token});
    return multipartForm(all);
}

Map post(const QUrl &url, QHttpMultiPart *multi)
{
    QNetworkRequest request(url);
    // Setting this header by hand also turns off Qt's own decompression, so the body is read
    // exactly as sent.
    request.setRawHeader("Accept-Encoding", "identity");
    QNetworkReply *reply = manager().post(request, multi);
    multi->setParent(reply);
    // A reply that has already finished would not signal again, and the loop would then sit out
    // the full 15 seconds.
    if (!reply->isFinished()) {
        QEventLoop loop;
        QTimer::singleShot(15000, &loop, &QEventLoop::quit);
        QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
        loop.exec();
    }
    const QByteArray body = reply->readAll();
    // Stops a request that ran into the time limit; on a finished one it does nothing. A body that
    // is no JSON object, such as a partial or empty one, comes back as code -999 with the raw text
    // as its message.
    reply->abort();
    reply->deleteLater();
    return Json::parseObject(QString::fromUtf8(body)).value_or(Map{{"code", -999}, {"msg", QString::fromUtf8(body)}});
}

} // namespace

Map call(const QUrl &url, const QString &method, const Fields &fields, const QString &token)
{
    return post(url, requestForm(method, fields, token));
}

Map callWithFile(const QUrl &url, const QString &method, const Fields &fields, const FilePart &file,
                 const QString &token)
{
    QHttpMultiPart *multi = requestForm(method, fields, token);
    QHttpPart part;
    part.setHeader(QNetworkRequest::ContentDispositionHeader,
                   QStringLiteral("form-data; name=\"%1\"; filename=\"%2\"").arg(file.field, file.fileName).toUtf8());
    part.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/octet-stream"));
    part.setBody(file.content);
    // The file part is added after the token, so it is the last one in the form.
    multi->append(part);
    return post(url, multi);
}

// A reply without a code gives -999 too, so comparing with 0 is enough to detect each kind of
// failure.
int codeOf(const Map &reply)
{
    return int(reply.integer(QStringLiteral("code"), -999));
}

// The application's decryption: AES-CBC/PKCS#7, key = the key text's bytes,
// IV = its first 16 bytes, base64 in, two throw-away characters dropped.
QString sitePackPath(const QUrl &url, const QString &token)
{
    // Takes the first application listed. An empty list leads to an empty checksum and so to an
    // empty path, without a second call.
    const Map programs = call(url, QStringLiteral("app.basic.search"), {}, token);
    const QString md5 = toMap(programs.list(QStringLiteral("app_list")).value(0)).text(QStringLiteral("md5"));
    if (md5.isEmpty())
        return {};
    const Map pack = call(url, QStringLiteral("app.pack.path.get"),
                          {{"md5", md5}, {"is_basic", "true"}, {"is_agent", "false"}}, token);
    return codeOf(pack) == 0 ? pack.text(QStringLiteral("pack_path")) : QString();
}

// Adds a site and then asks for its status until it is 1. Gives the new id, or 0 both when the
// service refuses and when the time runs out; in the second case the site has still been added.
qint64 buildSite(const QUrl &url, const QString &token, qint64 hostId, const QString &packPath, const QString &domain,
                 int timeoutMs)
{
    const Map added = call(url, QStringLiteral("web.add"),
                           {{"gid", "1"},
                            {"host_id", QString::number(hostId)},
                            {"domain", domain},
                            {"app_base", "WordPress"},
                            {"app_pack", packPath},
                            {"title", domain},
                            {"image", ""},
                            {"a_user", "siteadmin"},
                            {"a_pwd", "Strong-Pass_2026"},
                            {"a_email", "admin@example.com"},
                            {"ssl", "false"},
                            {"ssl_auto", "0"}},
                           token);
    if (codeOf(added) != 0) {
        qWarning() << "web.add:" << added.text(QStringLiteral("msg"));
        return 0;
    }
    const qint64 id = added.map(QStringLiteral("web")).integer(QStringLiteral("id"));
    const bool built = QTest::qWaitFor(
        [&] {
            // Each question blocks for up to 15 seconds by itself, so the whole wait can exceed
            // the time limit given.
            const Map site = call(url, QStringLiteral("web.get"), {{"web_id", QString::number(id)}}, token);
            return site.map(QStringLiteral("web")).integer(QStringLiteral("status")) == 1;
        },
        timeoutMs);
    return built ? id : 0;
}

std::optional<QString> decrypt(const QString &keyText, const QString &base64)
{
    // The length counts UTF-8 bytes, not characters, and it alone picks the cipher: 16, 24 or 32.
    // Another length ends in no result.
    const QByteArray key = keyText.toUtf8();
    const EVP_CIPHER *cipher = key.size() == 16 ? EVP_aes_128_cbc()
                               : key.size() == 24 ? EVP_aes_192_cbc()
                               : key.size() == 32 ? EVP_aes_256_cbc()
                                                  : nullptr;
    // Strict decoding: a stray character fails the whole text instead of being skipped.
    const auto result = QByteArray::fromBase64Encoding(base64.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    const QByteArray *decoded = result ? &*result : nullptr;
    if (!cipher || !decoded || decoded->isEmpty())
        return std::nullopt;
    std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> context(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
    // OpenSSL may write up to one block more than it was given, hence the 16 extra bytes.
    QByteArray out(decoded->size() + 16, '\0');
    int length = 0;
    int finalLength = 0;
    const auto *keyBytes = reinterpret_cast<const unsigned char *>(key.constData());
    // The key is passed twice, as key and as IV, of which CBC reads the first 16 bytes. The last
    // step checks the padding, so a wrong key or a cut text usually fails there.
    if (EVP_DecryptInit_ex(context.get(), cipher, nullptr, keyBytes, keyBytes) != 1
        || EVP_DecryptUpdate(context.get(), reinterpret_cast<unsigned char *>(out.data()), &length,
                             reinterpret_cast<const unsigned char *>(decoded->constData()), int(decoded->size()))
               != 1
        || EVP_DecryptFinal_ex(context.get(), reinterpret_cast<unsigned char *>(out.data()) + length, &finalLength)
               != 1)
        return std::nullopt;
    // Update keeps back the last block until the padding is checked. For 12 bytes of text, padded
    // to 16, it gives 0 and the final step 12, so the sum is the true length. Dropping two
    // characters then leaves 10.
    out.truncate(length + finalLength);
    const QString text = QString::fromUtf8(out);
    if (text.size() < 2)
        return std::nullopt;
    return text.mid(2);
}

// Three calls that depend on each other: "admin.auth" gives a token, "admin.add" uses it to create
// the user, and "admin.login" signs that user in. The first one that fails ends the sequence with
// no result.
std::optional<SignedIn> signInFirstAdministrator(const QUrl &url, const QString &keyText, const QString &username,
                                                 const QString &password)
{
    // Opens the encrypted "data" of a reply. A code other than 0, a failed decryption and text
    // that is no JSON object all give nothing.
    const auto data = [&keyText](const Map &reply) -> std::optional<Map> {
        if (codeOf(reply) != 0)
            return std::nullopt;
        const auto text = decrypt(keyText, reply.text(QStringLiteral("data")));
        return text ? Json::parseObject(*text) : std::nullopt;
    };
    const Fields version{{QStringLiteral("version"), QStringLiteral("25.04.09")}};
    const auto setup = data(call(url, QStringLiteral("admin.auth"), version));
    if (!setup)
        return std::nullopt;
    const Fields user{{QStringLiteral("username"), username}, {QStringLiteral("password"), password}};
    if (codeOf(call(url, QStringLiteral("admin.add"), user + Fields{{QStringLiteral("email"), QString()}},
                    setup->text(QStringLiteral("access_token"))))
        != 0)
        return std::nullopt;
    const auto login = data(call(url, QStringLiteral("admin.login"), version + user));
    if (!login)
        return std::nullopt;
    // "uni_key" is "<random>_<session key>_<random>".
    const QStringList uni = decrypt(keyText, login->text(QStringLiteral("uni_key"))).value_or(QString()).split('_');
    // The key is encrypted once more inside the login data already decrypted. "ab_KEY_cd" gives
    // three parts, the middle one being wanted. A failed decryption leaves a single part and is
    // caught here as well.
    if (uni.size() != 3)
        return std::nullopt;
    return SignedIn{login->text(QStringLiteral("access_token")), uni.at(1)};
}

} // namespace MoorcellCalls
