/*
 * Runs a small HTTP server on the loopback address for tests. Bytes from a socket collect in that
 * connection's buffer; processBuffer() cuts one complete request off the front, parses its form
 * fields, records it and picks a reply, which a timer then writes. One request per connection is
 * in progress at a time, marked by the busy flag, and the next is taken from the buffer once the
 * reply is out. m_pending counts the replies still owed, held ones included. All this happens in
 * the event loop, so a test has to let the loop run to see progress.
 */
#include "support/ScriptedService.h"

#include "service/Json.h"

#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>
#include <QUrl>

namespace {

// The phrase is only for people reading the traffic, since clients go by the number. An unlisted
// code still gives a complete status line: 418 becomes "HTTP/1.1 418 Status".
QByteArray reasonPhrase(int status)
{
    switch (status) {
    case 200: return "OK";
    case 204: return "No Content";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 500: return "Internal Server Error";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    default: return "Status";
    }
}

// A parameter of a header value such as: form-data; name="a"; filename="b"
QByteArray headerParameter(const QByteArray &value, const QByteArray &parameter)
{
    // The leading piece of a value, such as "form-data", has no '=' and is passed over by the
    // loop.
    const QList<QByteArray> pieces = value.split(';');
    for (const QByteArray &piece : pieces) {
        const QByteArray trimmed = piece.trimmed();
        const qsizetype eq = trimmed.indexOf('=');
        // Only the name found in the header is lower-cased, so callers must pass the wanted
        // parameter in lower case.
        if (eq < 0 || trimmed.left(eq).trimmed().toLower() != parameter)
            continue;
        QByteArray v = trimmed.mid(eq + 1).trimmed();
        // The size check keeps a single quote character from counting as both the opening and the
        // closing one. An unquoted value, common for a boundary, is returned as it stands.
        if (v.size() >= 2 && v.startsWith('"') && v.endsWith('"'))
            v = v.mid(1, v.size() - 2);
        return v;
    }
    return {};
}

// Undoes the three escapes form encoders use for characters that would break a quoted header
// value. This is not general percent-decoding: a name holding "%20" keeps those three characters.
QString unescapeName(QByteArray name)
{
    name.replace("%22", "\"");
    name.replace("%0D", "\r");
    name.replace("%0A", "\n");
    return QString::fromUtf8(name);
}

// At the top of each round pos stands on a delimiter, and the round takes the one part behind it.
// A missing header end or a missing next delimiter ends the loop, and the parts read up to then
// are returned.
QList<FormPart> parseMultipart(const QByteArray &body, const QByteArray &boundary)
{
    QList<FormPart> parts;
    const QByteArray delimiter = "--" + boundary;
    // The first delimiter may be the very start of the body, so it is searched for without a line
    // break in front. The later search includes the line break, because that CRLF belongs to the
    // delimiter and must not end up in the content.
    qsizetype pos = body.indexOf(delimiter);
    while (pos >= 0) {
        pos += delimiter.size();
        if (body.mid(pos, 2) == "--")
            break; // closing delimiter
        if (body.mid(pos, 2) == "\r\n")
            pos += 2;
        const qsizetype headerEnd = body.indexOf("\r\n\r\n", pos);
        if (headerEnd < 0)
            break;
        // Searching from headerEnd + 4 also finds a delimiter that follows at once, which gives a
        // part with empty content.
        const qsizetype next = body.indexOf("\r\n" + delimiter, headerEnd + 4);
        if (next < 0)
            break;
        FormPart part;
        // Splitting at '\n' leaves a '\r' on each line, which trimmed() removes below.
        const QList<QByteArray> headerLines = body.mid(pos, headerEnd - pos).split('\n');
        for (const QByteArray &raw : headerLines) {
            const QByteArray line = raw.trimmed();
            const qsizetype colon = line.indexOf(':');
            if (colon < 0)
                continue;
            const QByteArray name = line.left(colon).trimmed().toLower();
            const QByteArray value = line.mid(colon + 1).trimmed();
            if (name == "content-disposition") {
                part.name = unescapeName(headerParameter(value, "name"));
                // The presence of the parameter decides, not its value: filename="" still makes
                // the part a file, with an empty file name.
                if (value.contains("filename=")) {
                    part.isFile = true;
                    part.fileName = unescapeName(headerParameter(value, "filename"));
                }
            } else if (name == "content-type") {
                part.contentType = value;
            }
        }
        // With headerEnd at 50 and next at 60, the content starts at 54 and is 60 - 50 - 4 = 6
        // bytes long.
        part.content = body.mid(headerEnd + 4, next - headerEnd - 4);
        // Bytes that are not valid UTF-8 are altered in value, so binary uploads have to be
        // compared through content.
        part.value = QString::fromUtf8(part.content);
        parts.append(part);
        // next points at the CRLF before the delimiter; skipping those two bytes puts pos on the
        // delimiter itself, as the next round expects.
        pos = next + 2;
    }
    return parts;
}

// "a=1&b&&c=" gives a with "1", then b and c with empty values; the empty pair between the two '&'
// is skipped.
QList<FormPart> parseUrlEncoded(const QByteArray &body)
{
    QList<FormPart> parts;
    if (body.isEmpty())
        return parts;
    const QList<QByteArray> pairs = body.split('&');
    for (const QByteArray &pair : pairs) {
        if (pair.isEmpty())
            continue;
        // The pair is split before decoding, so an encoded "%26" or "%3D" stays part of the name
        // or value.
        const qsizetype eq = pair.indexOf('=');
        auto decode = [](QByteArray text) {
            // Plus signs are replaced before percent-decoding. The other way round, a real plus
            // sent as "%2B" would turn into a space: "1+1%2B" has to become "1 1+".
            text.replace('+', ' ');
            return QByteArray::fromPercentEncoding(text);
        };
        FormPart part;
        part.name = QString::fromUtf8(decode(eq < 0 ? pair : pair.left(eq)));
        part.content = eq < 0 ? QByteArray() : decode(pair.mid(eq + 1));
        part.value = QString::fromUtf8(part.content);
        parts.append(part);
    }
    return parts;
}

// Decodes a chunked body. Returns false while it is incomplete; sets *consumed on success.
bool decodeChunked(const QByteArray &data, qsizetype start, QByteArray *body, qsizetype *consumed)
{
    // Each round reads a hexadecimal size line and then that many bytes with their CRLF. For
    // "5\r\nhello\r\n0\r\n\r\n" the body is "hello" and *consumed is 3 + 7 + 3 + 2 = 15.
    qsizetype pos = start;
    // The caller tries again with a longer buffer after an incomplete attempt, so each call
    // decodes from the start and must drop what an earlier one left.
    body->clear();
    for (;;) {
        const qsizetype lineEnd = data.indexOf("\r\n", pos);
        if (lineEnd < 0)
            return false;
        QByteArray sizeText = data.mid(pos, lineEnd - pos);
        // Anything after ';' is a chunk extension, which has no bearing on the size.
        const qsizetype semi = sizeText.indexOf(';');
        if (semi >= 0)
            sizeText.truncate(semi);
        bool ok = false;
        const qsizetype size = sizeText.trimmed().toLongLong(&ok, 16);
        if (!ok)
            return false;
        pos = lineEnd + 2;
        if (size == 0) {
            // Trailers, then an empty line.
            for (;;) {
                // A line that ends where it begins is the empty one that closes the message;
                // trailer lines before it are skipped without being recorded.
                const qsizetype end = data.indexOf("\r\n", pos);
                if (end < 0)
                    return false;
                const bool empty = end == pos;
                pos = end + 2;
                if (empty)
                    break;
            }
            *consumed = pos - start;
            return true;
        }
        // The extra two bytes are the CRLF that follows the chunk's data, so a chunk is taken only
        // once that has arrived too.
        if (data.size() < pos + size + 2)
            return false;
        body->append(data.mid(pos, size));
        pos += size + 2;
    }
}

} // namespace

// ---------------------------------------------------------------------------

RecordedRequest readRequestHead(const QByteArray &head)
{
    RecordedRequest request;
    const QList<QByteArray> lines = head.split('\n');
    // value() yields an empty array for a missing piece, so a short or empty request line leaves
    // the method or path empty instead of reading out of range.
    const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
    request.httpMethod = requestLine.value(0);
    const QByteArray target = requestLine.value(1);
    // The query is cut off before decoding, so an encoded "%3F" remains part of the path.
    request.path = QUrl::fromPercentEncoding(target.left(target.indexOf('?') < 0 ? target.size() : target.indexOf('?')));
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines.at(i).trimmed();
        const qsizetype colon = line.indexOf(':');
        if (colon > 0)
            request.headers.append({line.left(colon).trimmed().toLower(), line.mid(colon + 1).trimmed()});
    }
    return request;
}

// The stored names are lower case already, so lowering the argument makes the lookup ignore case.
// With a repeated header the first one wins.
QByteArray RecordedRequest::header(const QByteArray &name) const
{
    const QByteArray lower = name.toLower();
    for (const auto &[key, value] : headers) {
        if (key == lower)
            return value;
    }
    return {};
}

// A field that is present but empty returns the empty string, not the fallback; hasField() tells
// the two cases apart. File parts match as well.
QString RecordedRequest::field(const QString &name, const QString &fallback) const
{
    for (const FormPart &part : parts) {
        if (part.name == name)
            return part.value;
    }
    return fallback;
}

QStringList RecordedRequest::fields(const QString &name) const
{
    QStringList values;
    for (const FormPart &part : parts) {
        if (part.name == name)
            values.append(part.value);
    }
    return values;
}

bool RecordedRequest::hasField(const QString &name) const
{
    for (const FormPart &part : parts) {
        if (part.name == name)
            return true;
    }
    return false;
}

QStringList RecordedRequest::names() const
{
    QStringList result;
    for (const FormPart &part : parts)
        result.append(part.name);
    return result;
}

QList<std::pair<QString, QString>> RecordedRequest::textFields() const
{
    QList<std::pair<QString, QString>> result;
    for (const FormPart &part : parts) {
        if (!part.isFile)
            result.append({part.name, part.value});
    }
    return result;
}

// Builds on textFields(), so uploaded files do not appear in the lines.
QStringList RecordedRequest::fieldLines() const
{
    QStringList lines;
    for (const auto &[name, value] : textFields())
        lines << name + QLatin1Char('=') + value;
    return lines;
}

// The pointer leads into this request's own parts, so it must not outlive the request. Keep the
// result of last() in a variable before asking it for a file.
const FormPart *RecordedRequest::file(const QString &name) const
{
    for (const FormPart &part : parts) {
        if (part.isFile && part.name == name)
            return &part;
    }
    return nullptr;
}

// Keeping the first value of a repeated name makes the map agree with field(). File parts are
// included, with their content as text.
Map RecordedRequest::fieldMap() const
{
    Map map;
    for (const FormPart &part : parts) {
        if (!map.contains(part.name))
            map.insert(part.name, part.value);
    }
    return map;
}

// ---------------------------------------------------------------------------

ScriptedReply ScriptedReply::json(const QString &text)
{
    ScriptedReply reply;
    reply.body = text.toUtf8();
    return reply;
}

ScriptedReply ScriptedReply::json(const Map &object)
{
    return json(Json::stringify(object));
}

ScriptedReply ScriptedReply::raw(const QByteArray &body, const QByteArray &contentType)
{
    ScriptedReply reply;
    reply.body = body;
    reply.contentType = contentType;
    return reply;
}

ScriptedReply ScriptedReply::httpStatus(int status, const QByteArray &body)
{
    ScriptedReply reply;
    reply.status = status;
    reply.body = body;
    reply.contentType = "text/plain; charset=utf-8";
    return reply;
}

// sendReply() looks at closeConnection first, so the status and body of this reply do not matter.
ScriptedReply ScriptedReply::closed()
{
    ScriptedReply reply;
    reply.closeConnection = true;
    return reply;
}

// Works on a copy, so a reply kept by a test can be scripted both with and without the delay.
ScriptedReply ScriptedReply::delayed(int ms) const
{
    ScriptedReply copy = *this;
    copy.delayMs = ms;
    return copy;
}

// ---------------------------------------------------------------------------

struct ScriptedService::Connection
{
    // Bytes received but not yet taken as a request: perhaps part of one, perhaps several in a
    // row.
    QByteArray buffer;
    bool busy = false; // a reply is on its way; later requests wait their turn
};

ScriptedService::ScriptedService(QObject *parent) : QObject(parent), m_server(new QTcpServer(this))
{
    m_defaultReply = ScriptedReply::json(QStringLiteral(R"({"code":0,"msg":""})"));
    m_initConfig = Map{{QStringLiteral("site_url"), QString()},
                       {QStringLiteral("open_user_api"), true},
                       {QStringLiteral("logo"), QString()},
                       {QStringLiteral("show_version"), true},
                       {QStringLiteral("auto_upgrade"), true},
                       {QStringLiteral("open_article"), true},
                       {QStringLiteral("open_product"), true}};
    connect(m_server, &QTcpServer::newConnection, this, &ScriptedService::onNewConnection);
    // Port 0 lets the system choose a free port, so parallel test runs do not collide; port()
    // reports the choice. A failure to listen shows only through isListening().
    m_server->listen(QHostAddress::LocalHost, 0);
}

// The Connection records are plain pointers without an owner object, so stop() has to free them
// here.
ScriptedService::~ScriptedService()
{
    stop();
}

bool ScriptedService::isListening() const
{
    return m_server->isListening();
}

quint16 ScriptedService::port() const
{
    return m_server->serverPort();
}

QString ScriptedService::baseUrl() const
{
    return QStringLiteral("http://127.0.0.1:") + QString::number(port());
}

void ScriptedService::stop()
{
    m_server->close();
    // The loop runs over a copy, and the member is emptied first, so a reply timer that fires
    // later finds no connection for its socket and writes nothing.
    const auto connections = m_connections;
    m_connections.clear();
    for (auto it = connections.cbegin(); it != connections.cend(); ++it) {
        // abort() can emit disconnected at once. Cutting the link first keeps the handler from
        // onNewConnection() from running in the middle of this loop.
        it.key()->disconnect(this);
        it.key()->abort();
        it.key()->deleteLater();
        delete it.value();
    }
}

void ScriptedService::reply(const QString &method, const QString &jsonText)
{
    reply(method, ScriptedReply::json(jsonText));
}

// Replaces an earlier default for the method and stays in force until replaced again or forgotten.
void ScriptedService::reply(const QString &method, const ScriptedReply &reply)
{
    m_defaults.insert(method, reply);
}

void ScriptedService::replyOnce(const QString &method, const QString &jsonText)
{
    replyOnce(method, ScriptedReply::json(jsonText));
}

// Each call adds one more reply to the method's queue, and each is used for one request, in the
// order they were added.
void ScriptedService::replyOnce(const QString &method, const ScriptedReply &reply)
{
    m_once[method].enqueue(reply);
}

void ScriptedService::replyWith(const QString &method, Handler handler)
{
    m_handlers.insert(method, std::move(handler));
}

// A hold set on the method is left in place, as are replies already held.
void ScriptedService::forget(const QString &method)
{
    m_once.remove(method);
    m_handlers.remove(method);
    m_defaults.remove(method);
}

void ScriptedService::setDefaultReply(const ScriptedReply &reply)
{
    m_defaultReply = reply;
}

// Only the built-in answer to "api.init" uses this map; a reply scripted for that method takes
// precedence over it.
void ScriptedService::setInitConfig(const Map &config)
{
    m_initConfig = config;
}

// The key is compared with the decoded path without its query. A reply stored for "/api_v1" is not
// consulted, because that path is answered by method.
void ScriptedService::replyPath(const QString &path, const ScriptedReply &reply)
{
    m_paths.insert(path, reply);
}

// Requests without a "method" field, such as a plain image download, are found under the empty
// string.
QList<RecordedRequest> ScriptedService::requests(const QString &method) const
{
    QList<RecordedRequest> result;
    for (const RecordedRequest &request : m_requests) {
        if (request.method == method)
            result.append(request);
    }
    return result;
}

QStringList ScriptedService::methods() const
{
    QStringList result;
    for (const RecordedRequest &request : m_requests)
        result.append(request.method);
    return result;
}

int ScriptedService::count(const QString &method) const
{
    int n = 0;
    for (const RecordedRequest &request : m_requests)
        n += request.method == method ? 1 : 0;
    return n;
}

RecordedRequest ScriptedService::last(const QString &method) const
{
    for (auto it = m_requests.crbegin(); it != m_requests.crend(); ++it) {
        if (it->method == method)
            return *it;
    }
    return {};
}

// Scripts, holds and replies under way are untouched; only the record starts afresh, so counts
// begin at 0 again.
void ScriptedService::clearRequests()
{
    m_requests.clear();
}

// A request counts as soon as it is parsed, so this can return before the client has its reply.
bool ScriptedService::waitForRequest(const QString &method, int n, int timeoutMs)
{
    return QTest::qWaitFor([&] { return count(method) >= n; }, timeoutMs);
}

// Returns true at once if no request has arrived yet, so wait for the request first. Held replies
// count as pending, which makes this time out until they are released.
bool ScriptedService::waitForIdle(int timeoutMs)
{
    return QTest::qWaitFor([&] { return m_pending == 0; }, timeoutMs);
}

void ScriptedService::onNewConnection()
{
    // One signal may stand for several waiting connections, hence the loop.
    while (QTcpSocket *socket = m_server->nextPendingConnection()) {
        // Sends small replies at once instead of letting the system gather them into larger
        // packets.
        socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        m_connections.insert(socket, new Connection);
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onReadyRead(socket); });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
            // take() removes the entry as well as handing it over, so a timer still carrying this
            // socket finds no record that has been deleted.
            delete m_connections.take(socket);
            socket->deleteLater();
        });
        // Bytes that arrived before readyRead was connected would bring no signal of their own, so
        // they are read here.
        if (socket->bytesAvailable() > 0)
            onReadyRead(socket);
    }
}

void ScriptedService::onReadyRead(QTcpSocket *socket)
{
    Connection *connection = m_connections.value(socket);
    if (!connection)
        return;
    connection->buffer += socket->readAll();
    processBuffer(socket);
}

// Called when bytes arrive and again after each reply. An incomplete request returns without
// changing the buffer, so the next call simply starts over from its front.
void ScriptedService::processBuffer(QTcpSocket *socket)
{
    Connection *connection = m_connections.value(socket);
    // While a reply is due, further requests stay in the buffer. This keeps replies in request
    // order, even when a client sends several without waiting.
    if (!connection || connection->busy)
        return;
    QByteArray &buffer = connection->buffer;
    const qsizetype headerEnd = buffer.indexOf("\r\n\r\n");
    if (headerEnd < 0)
        return;

    // The query and the HTTP version are not kept in RecordedRequest, so the request line is read
    // once more for them.
    const QList<QByteArray> requestLine = buffer.left(buffer.indexOf('\n')).trimmed().split(' ');
    const QByteArray target = requestLine.value(1);
    const QByteArray version = requestLine.value(2);
    RecordedRequest request = readRequestHead(buffer.left(headerEnd));

    qsizetype consumed = headerEnd + 4;
    if (request.header("transfer-encoding").toLower().contains("chunked")) {
        qsizetype bodyBytes = 0;
        if (!decodeChunked(buffer, consumed, &request.body, &bodyBytes))
            return;
        consumed += bodyBytes;
    } else {
        // A missing header reads as 0, so a request without a body is complete at the blank line.
        // With headerEnd at 120 and a length of 30, the buffer must hold 120 + 4 + 30 = 154 bytes.
        const qsizetype length = request.header("content-length").toLongLong();
        if (buffer.size() < consumed + length)
            return;
        request.body = buffer.mid(consumed, length);
        consumed += length;
    }
    // Only this request's bytes go; the start of a following one stays for the next call.
    buffer.remove(0, consumed);

    request.parts = parseFormBody(request.body, request.header("content-type"));
    // Query fields come after those from the body. Without a '?' the offset is the full length,
    // which leaves an empty string and adds no parts.
    if (request.httpMethod == "GET")
        request.parts += parseUrlEncoded(target.mid(target.indexOf('?') < 0 ? target.size() : target.indexOf('?') + 1));
    // Must follow both steps that fill parts, because field() searches them. A GET with
    // "?method=a" is thus recorded under "a".
    request.method = request.field(QStringLiteral("method"));

    const QByteArray connectionHeader = request.header("connection").toLower();
    // HTTP/1.0 closes unless the client asks to keep the connection; later versions keep it unless
    // the client asks to close.
    const bool keepAlive = version == "HTTP/1.0" ? connectionHeader.contains("keep-alive")
                                                 : !connectionHeader.contains("close");

    // Server cards open status sockets to whatever service the test runs;
    // those attempts are refused here and kept out of the recorded calls.
    const bool statusSocket = request.path == QLatin1String("/socket.host.system");
    if (!statusSocket) {
        // Recording comes before the reply is chosen, so a handler that calls count() sees its own
        // request included, and a directly connected slot can still script the answer.
        m_requests.append(request);
        emit requestReceived(request);
    }
    const ScriptedReply reply = statusSocket ? ScriptedReply::httpStatus(404) : replyFor(request);

    // Set before the check for a hold, so a held reply blocks its connection and counts as pending
    // like any other.
    connection->busy = true;
    ++m_pending;
    // The reply was chosen on arrival; changing the script during the hold does not alter it.
    if (m_holding.contains(request.method)) {
        m_held[request.method].append({QPointer<QTcpSocket>(socket), reply, keepAlive});
        return;
    }
    schedule(socket, reply, keepAlive);
}

void ScriptedService::schedule(QPointer<QTcpSocket> socket, const ScriptedReply &reply, bool keepAlive)
{
    // Even a delay of 0 goes through the timer, so the reply leaves in a later turn of the event
    // loop.
    QTimer::singleShot(reply.delayMs, this, [this, socket, reply, keepAlive] {
        // Counted down before the socket is checked; otherwise a client that hung up early would
        // keep waitForIdle() from succeeding.
        --m_pending;
        // The pointer is null once the socket is destroyed. The map check covers the time before
        // that, when the socket is disconnected but its deletion is still queued.
        if (!socket || !m_connections.contains(socket.data()))
            return;
        sendReply(socket.data(), reply, keepAlive);
        // Looked up again because sending may close the socket, and the disconnected handler then
        // deletes the record.
        if (Connection *connection = m_connections.value(socket.data())) {
            connection->busy = false;
            processBuffer(socket.data());
        }
    });
}

// Affects requests that arrive from now on; a reply already handed to its timer still goes out.
void ScriptedService::hold(const QString &method)
{
    m_holding.insert(method);
}

void ScriptedService::release(const QString &method)
{
    // Lifting the hold first lets new requests be answered directly. take() empties the list, so a
    // second release() sends nothing twice.
    m_holding.remove(method);
    const QList<HeldReply> held = m_held.take(method);
    for (const HeldReply &entry : held)
        schedule(entry.socket, entry.reply, entry.keepAlive);
}

int ScriptedService::heldCount(const QString &method) const
{
    return int(m_held.value(method).size());
}

// Changes state, since a queued reply is used up. With A and B queued and C as default, four calls
// are answered A, B, C, C.
ScriptedReply ScriptedService::replyFor(const RecordedRequest &request)
{
    if (request.path != QLatin1String("/api_v1")) {
        if (m_paths.contains(request.path))
            return m_paths.value(request.path);
        return ScriptedReply::httpStatus(404, "not found");
    }
    auto once = m_once.find(request.method);
    // A queue stays in the hash after its last reply is taken, so finding the entry is not enough.
    if (once != m_once.end() && !once->isEmpty())
        return once->dequeue();
    // value() gives an empty function when no handler is set, and that tests as false.
    if (const auto handler = m_handlers.value(request.method))
        return handler(request);
    // Comes before the built-in "api.init" answer so that a test can replace it.
    if (m_defaults.contains(request.method))
        return m_defaults.value(request.method);
    if (request.method == QLatin1String("api.init")) {
        return ScriptedReply::json(Map{{QStringLiteral("code"), qint64(0)},
                                       {QStringLiteral("msg"), QString()},
                                       {QStringLiteral("config"), QVariant::fromValue(m_initConfig)}});
    }
    return m_defaultReply;
}

void ScriptedService::sendReply(QTcpSocket *socket, const ScriptedReply &reply, bool keepAlive)
{
    if (reply.closeConnection) {
        // Nothing is written, so the client sees the connection end without a response.
        socket->disconnectFromHost();
        return;
    }
    QByteArray head = "HTTP/1.1 " + QByteArray::number(reply.status) + ' ' + reasonPhrase(reply.status) + "\r\n";
    if (!reply.contentType.isEmpty())
        head += "Content-Type: " + reply.contentType + "\r\n";
    // The length is in bytes of the encoded body. On a kept connection it is what tells the client
    // where this reply ends.
    head += "Content-Length: " + QByteArray::number(reply.body.size()) + "\r\n";
    head += keepAlive ? "Connection: keep-alive\r\n" : "Connection: close\r\n";
    head += "\r\n";
    socket->write(head + reply.body);
    // disconnectFromHost() waits for the written bytes to go out before it closes, so the reply is
    // not cut short.
    if (!keepAlive)
        socket->disconnectFromHost();
}

QList<FormPart> parseFormBody(const QByteArray &body, const QByteArray &contentType)
{
    const QByteArray type = contentType.toLower();
    if (type.startsWith("multipart/form-data")) {
        // Read from the original header, not the lower-cased copy: boundaries are case-sensitive
        // and must match the body exactly.
        const QByteArray boundary = headerParameter(contentType, "boundary");
        if (boundary.isEmpty())
            return {};
        return parseMultipart(body, boundary);
    }
    if (type.startsWith("application/x-www-form-urlencoded"))
        return parseUrlEncoded(body);
    // Other content types, JSON for instance, yield no fields; the raw bytes remain in the
    // request's body.
    return {};
}
