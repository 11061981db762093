/*
 * Sends a map to the local service as a multipart form and turns the answer into JSON text or a
 * Map. Both request() and call() add the stored token and hand over to send(), which repeats
 * post() and runs apiInit() between rounds for as long as a re-initialisation is due. post()
 * flattens the map into fields, picks a boundary absent from them, borrows a manager from the
 * shared pool and gives it back once the reply has finished. A JSON object body is parsed once,
 * and the marker test, the text and the decoded map all work from that one object.
 */
#include "service/LocalServiceClient.h"

#include "service/AppSettings.h"
#include "service/Json.h"
#include "service/Preferences.h"
#include "service/ServiceConfig.h"
#include "service/ServiceReply.h"
#include "service/SystemApi.h"

#include <QMetaEnum>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRandomGenerator>
#include <QUrl>

#include <qcoro/qcoronetworkreply.h>

#include <memory>

namespace {

const QString MethodKey = QStringLiteral("method");
const QString TokenKey = QStringLiteral("access_token");
const QString InitMethod = QStringLiteral("api.init");
const QByteArray ReinitMarkerBytes = "\"code\":17,";

// A manager queues requests beyond this many connections to one host.
constexpr int ConnectionsPerManager = 6;

bool isFilePart(const QVariant &value)
{
    return value.metaType() == QMetaType::fromType<FilePart>();
}

// Flattens nested values into bracketed names, depth first and in order. For
// {"a":{"b":[1,{"c":2}]}} it yields a[b]=1 and a[b][1][c]=2. An empty map or list adds no field at
// all, while a null adds one with empty text.
void appendFields(QList<std::pair<QString, QVariant>> &out, const QString &name, const QVariant &value)
{
    if (isMapValue(value)) {
        for (const auto &[key, entry] : toMap(value))
            appendFields(out, name + QLatin1Char('[') + key + QLatin1Char(']'), entry);
        return;
    }
    if (isListValue(value)) {
        const QVariantList list = value.toList();
        for (qsizetype i = 0; i < list.size(); ++i) {
            const QVariant &element = list.at(i);
            // Only nested elements carry their index, which keeps the fields of one element apart
            // from those of the next; plain elements and files repeat the bare name.
            if (isMapValue(element) || isListValue(element))
                appendFields(out, name + QLatin1Char('[') + QString::number(i) + QLatin1Char(']'), element);
            else
                appendFields(out, name, element);
        }
        return;
    }
    if (isFilePart(value)) {
        out.append({name, value});
        return;
    }
    out.append({name, plainText(value)});
}

// Names and file names sit inside a quoted header parameter: a quote or a line
// break there would end the header, so those (and only those) are escaped.
QByteArray headerParameter(const QString &text)
{
    QByteArray bytes = text.toUtf8();
    bytes.replace('"', "%22");
    bytes.replace('\r', "%0D");
    bytes.replace('\n', "%0A");
    return bytes;
}

// Without a stored token the map keeps whatever access_token it already had. A replaced token
// stays at its old position, so the field order does not change.
void applyToken(Map &map)
{
    if (const auto token = appPreferences().text(TokenKey))
        map.insert(TokenKey, *token);
}

// Whether a value's compact JSON holds "code":17, (the re-initialisation
// marker), decided on the value itself. In compact JSON a quote inside a text
// is always written \", so the marker's second quote ends a key and its colon
// follows that key: the marker stands exactly where an object has an entry,
// other than its last (the comma), whose key is "code" or ends in a quote and
// "code" (written \"code), with a number written 17.
bool holdsReinitMarker(const Map &map);

// A double 17.0 counts because its compact form is 17 as well. The text "17" does not, since it
// would be written with quotes.
bool writtenAsSeventeen(const QVariant &value)
{
    switch (value.typeId()) {
    case QMetaType::Double:
    case QMetaType::Float:
        return value.toDouble() == 17.0;
    default:
        return isIntegerValue(value) && value.toLongLong() == 17;
    }
}

// Accepts code itself and a key such as x"code, but not barcode, where the character before the
// last four is an r.
bool endsInCodeKey(const QString &key)
{
    const qsizetype n = key.size();
    if (n < 4 || key.at(n - 1) != QLatin1Char('e')) // the cheap test first: every key of a reply comes here
        return false;
    return QStringView(key).right(4) == QLatin1String("code") && (n == 4 || key.at(n - 5) == QLatin1Char('"'));
}

// Reads maps and lists in place through constData() instead of copying them out, as the whole
// reply is walked. The metatype checks are what make these casts valid.
bool holdsReinitMarker(const QVariant &value)
{
    if (value.metaType() == QMetaType::fromType<Map>())
        return holdsReinitMarker(*static_cast<const Map *>(value.constData()));
    if (value.typeId() == QMetaType::QVariantList) {
        for (const QVariant &item : *static_cast<const QVariantList *>(value.constData())) {
            if (holdsReinitMarker(item))
                return true;
        }
        return false;
    }
    return value.typeId() == QMetaType::QVariantMap && holdsReinitMarker(toMap(value));
}

bool holdsReinitMarker(const Map &map)
{
    const QList<Map::Entry> &entries = map.entries();
    for (qsizetype i = 0; i < entries.size(); ++i) {
        const auto &[key, value] = entries[i];
        // The last entry has no comma after it, so {"code":17,"msg":"x"} matches and
        // {"msg":"x","code":17} does not. Its value is still searched below, because a nested
        // object may hold the marker.
        if (i + 1 < entries.size() && endsInCodeKey(key) && writtenAsSeventeen(value))
            return true;
        if (holdsReinitMarker(value))
            return true;
    }
    return false;
}

// Fills only the object and leaves the body empty, so text() and decoded() treat a failure like
// any JSON reply. Kind HttpStatus503 for api.init ends the message with "HttpStatus503 :
// api.init".
LocalServiceClient::Reply failureReply(const QString &kind, const QString &method)
{
    LocalServiceClient::Reply reply;
    reply.object = Map{{QStringLiteral("code"), qint64(101)},
                       {QStringLiteral("msg"), QStringLiteral("网络连接失败01:") + kind + QStringLiteral(" : ") + method}};
    return reply;
}

// Deletion is left to the event loop because the awaiting coroutine can be resumed from the
// reply's own finished signal, where deleting the sender at once would crash.
struct ReplyDeleter
{
    void operator()(QNetworkReply *reply) const { reply->deleteLater(); }
};

} // namespace

LocalServiceClient::LocalServiceClient(QObject *parent) : QObject(parent) {}

LocalServiceClient &LocalServiceClient::instance()
{
    // Never destroyed: a manager must outlive every reply that a suspended
    // call may still be waiting for, up to the very end of the process.
    static LocalServiceClient *client = new LocalServiceClient;
    return *client;
}

QList<std::pair<QString, QVariant>> LocalServiceClient::formFields(const Map &map)
{
    QList<std::pair<QString, QVariant>> fields;
    for (const auto &[key, value] : map)
        appendFields(fields, key, value);
    return fields;
}

QByteArray LocalServiceClient::chooseBoundary(const QList<std::pair<QString, QVariant>> &fields)
{
    // Sixteen random bytes become 32 hex digits after the prefix. A clash with any field draws a
    // completely new boundary, so the loop ends only with one that cannot cut a value short.
    for (;;) {
        QByteArray boundary = "tarnwick-";
        quint32 words[4];
        QRandomGenerator::global()->fillRange(words);
        boundary += QByteArray(reinterpret_cast<const char *>(words), sizeof words).toHex();
        bool clash = false;
        for (const auto &[name, value] : fields) {
            if (name.toUtf8().contains(boundary)) {
                clash = true;
            } else if (isFilePart(value)) {
                const FilePart part = value.value<FilePart>();
                clash = part.content.contains(boundary) || part.fileName.toUtf8().contains(boundary);
            } else {
                clash = value.toString().toUtf8().contains(boundary);
            }
            // Stopping here matters: the next field would assign clash again and could wipe out
            // the hit.
            if (clash)
                break;
        }
        if (!clash)
            return boundary;
    }
}

// The boundary is used as given, so the caller must pass one that does not occur in the fields.
LocalServiceClient::Encoded LocalServiceClient::encode(const Map &map, const QByteArray &boundary)
{
    return encodeFields(formFields(map), boundary);
}

// With boundary B, the field a=1 becomes --B, the disposition line, an empty line, 1, and then the
// closing --B--, each line ending in CR LF. No fields at all give just the closing line.
LocalServiceClient::Encoded LocalServiceClient::encodeFields(const QList<std::pair<QString, QVariant>> &fields,
                                                             const QByteArray &boundary)
{
    Encoded encoded;
    encoded.contentType = "multipart/form-data; boundary=" + boundary;
    QByteArray &body = encoded.body;
    // Only an estimate for the delimiters and headers; long values and file contents make the body
    // grow beyond it.
    body.reserve(qsizetype(fields.size()) * (boundary.size() + 64) + 256);
    for (const auto &[name, value] : fields) {
        body += "--";
        body += boundary;
        body += "\r\nContent-Disposition: form-data; name=\"";
        body += headerParameter(name);
        body += '"';
        if (isFilePart(value)) {
            const FilePart &part = *static_cast<const FilePart *>(value.constData());
            body += "; filename=\"";
            body += headerParameter(part.fileName);
            body += "\"\r\nContent-Type: application/octet-stream\r\n\r\n";
            body += part.content;
        } else {
            body += "\r\n\r\n";
            body += value.toString().toUtf8();
        }
        body += "\r\n";
    }
    body += "--";
    body += boundary;
    body += "--\r\n";
    return encoded;
}

QString LocalServiceClient::transportFailure(const QString &kind, const QString &method)
{
    return failureReply(kind, method).text();
}

LocalServiceClient::Reply LocalServiceClient::readReply(const QByteArray &body, const QByteArray &contentType)
{
    Reply reply;
    reply.body = body;
    if (contentType.toLower().contains("json"))
        reply.object = Json::readObject(body, Json::Numbers::AsCompacted);
    return reply;
}

QString LocalServiceClient::Reply::text() const
{
    return object ? Json::stringify(*object) : QString::fromUtf8(body);
}

Map LocalServiceClient::Reply::decoded() const
{
    return object ? *object : ServiceReply::decode(QString::fromUtf8(body));
}

bool LocalServiceClient::Reply::asksReinit() const
{
    // A body that is not an object is looked at as it came (the marker is
    // ASCII, so its UTF-8 bytes are the same test as on the text).
    return object ? holdsReinitMarker(*object) : body.contains(ReinitMarkerBytes);
}

QString LocalServiceClient::replyText(const QByteArray &body, const QByteArray &contentType)
{
    return readReply(body, contentType).text();
}

// Takes the first manager with a free place and counts the request at once, so overlapping calls
// see it. With six requests in flight on the only manager, the seventh call creates a second one.
QNetworkAccessManager *LocalServiceClient::acquireManager()
{
    for (Slot &slot : m_managers) {
        if (slot.inFlight < ConnectionsPerManager) {
            ++slot.inFlight;
            return slot.manager;
        }
    }
    auto *manager = new QNetworkAccessManager(this);
    manager->setProxy(QNetworkProxy::NoProxy);
    manager->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
    // The count starts at 1 for the request the caller is about to post.
    m_managers.append({manager, 1});
    return manager;
}

// Must run exactly once for each acquireManager(). The slot itself stays in the list, so an idle
// manager is reused by later calls.
void LocalServiceClient::releaseManager(QNetworkAccessManager *manager)
{
    for (Slot &slot : m_managers) {
        if (slot.manager == manager) {
            --slot.inFlight;
            return;
        }
    }
}

QCoro::Task<QString> LocalServiceClient::request(Map &map)
{
    // Runs synchronously up to the first suspension inside send(): the
    // caller's map is touched here only.
    applyToken(map);
    const Reply reply = co_await send(map);
    co_return reply.text();
}

QCoro::Task<Map> LocalServiceClient::call(Map map)
{
    applyToken(map);
    const Reply reply = co_await send(std::move(map));
    co_return reply.decoded();
}

// Takes the map by value so that it lives in the coroutine frame across every suspension and
// resend.
QCoro::Task<LocalServiceClient::Reply> LocalServiceClient::send(Map map)
{
    const QString method = map.text(MethodKey);
    for (;;) {
        // Applied anew in each round, so a token stored during re-initialisation goes out with the
        // resent call.
        applyToken(map);
        bool transportFailed = false;
        Reply reply = co_await post(map, &transportFailed);
        // Must come before the test below: with an empty configuration, a failed exchange would
        // otherwise lead to api.init and a resend instead of returning to the caller.
        if (transportFailed)
            co_return reply;

        // The test follows the exchange, so with an empty configuration the first reply is dropped
        // and the map is posted again. The method api.init is exempt from the empty-configuration
        // test, as its own reply brings the configuration.
        const bool reinit = (serviceConfig().isEmpty() && method != InitMethod) || reply.asksReinit();
        if (!reinit)
            co_return reply;

        const Map init = co_await apiInit();
        const QVariant config = init.value(QStringLiteral("config"));
        if (isMapValue(config))
            setServiceConfig(toMap(config));
        // Then the same call again, from the token on.
    }
}

// The map is read only before the suspension, but transportFailed is written after it and must
// stay valid until the task ends. It is left untouched on success.
QCoro::Task<LocalServiceClient::Reply> LocalServiceClient::post(const Map &map, bool *transportFailed)
{
    const QString method = map.text(MethodKey);
    const auto fields = formFields(map);
    const Encoded encoded = encodeFields(fields, chooseBoundary(fields));

    QNetworkRequest request(QUrl(AppSettings::serviceBaseUrl() + QStringLiteral("/api_v1")));
    request.setHeader(QNetworkRequest::ContentTypeHeader, encoded.contentType);
    // Asks for an uncompressed body; setting this header by hand also turns off Qt's own
    // decompression.
    request.setRawHeader("Accept-Encoding", "identity");
    // A redirect is not followed, so a 302 arrives here and is reported as HttpStatus302.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    request.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
    // Zero switches the transfer timeout off, so a slow call is not aborted for taking long.
    request.setTransferTimeout(0);

    QNetworkAccessManager *manager = acquireManager();
    std::unique_ptr<QNetworkReply, ReplyDeleter> reply(manager->post(request, encoded.body));
    co_await reply.get();
    // Placed ahead of every return below, so failed exchanges free their place too.
    releaseManager(manager);

    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    const int statusCode = status.isValid() ? status.toInt() : 0;
    QString kind;
    // The status goes first because Qt also sets an error for codes such as 404, which would then
    // be reported under its enum name instead of HttpStatus404. A 2xx reply that broke off midway
    // still fails through the second branch.
    if (status.isValid() && (statusCode < 200 || statusCode > 299)) {
        kind = QStringLiteral("HttpStatus") + QString::number(statusCode);
    } else if (reply->error() != QNetworkReply::NoError) {
        const char *key = QMetaEnum::fromType<QNetworkReply::NetworkError>().valueToKey(reply->error());
        // valueToKey() gives null for a value without an enumerator; the number then stands in for
        // the name.
        kind = key ? QString::fromLatin1(key) : QStringLiteral("NetworkError") + QString::number(reply->error());
    }
    if (!kind.isEmpty()) {
        *transportFailed = true;
        co_return failureReply(kind, method);
    }
    co_return readReply(reply->readAll(), reply->rawHeader("Content-Type"));
}

QCoro::Task<Map> callService(Map map)
{
    return LocalServiceClient::instance().call(std::move(map));
}
