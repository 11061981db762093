/*
 * Runs a WebSocket server for tests behind a plain TCP listener, so that each handshake can be
 * recorded and, if wanted, refused with an HTTP status. A new socket waits in m_handshaking until
 * its request head is complete; an accepted one then goes to the QWebSocketServer and comes back
 * through onNewConnection() as an entry in m_connections. The position in that list is the
 * connection's number, so entries stay after a close and are only marked as not open. The waiting
 * methods run the event loop, which all of this depends on.
 */
#include "support/ScriptedSocketServer.h"

#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QWebSocket>
#include <QWebSocketServer>

#include <utility>

namespace {

QByteArray reasonPhrase(int status)
{
    switch (status) {
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 500: return "Internal Server Error";
    case 503: return "Service Unavailable";
    default: return "Refused";
    }
}

} // namespace

ScriptedSocketServer::ScriptedSocketServer(QObject *parent)
    : QObject(parent)
{
    // This server does not listen itself; it only upgrades the sockets that onHandshakeBytes()
    // passes to it.
    m_server = new QWebSocketServer(QStringLiteral("scripted"), QWebSocketServer::NonSecureMode, this);
    connect(m_server, &QWebSocketServer::newConnection, this, &ScriptedSocketServer::onNewConnection);
    m_listener = new QTcpServer(this);
    connect(m_listener, &QTcpServer::newConnection, this, &ScriptedSocketServer::onTcpConnection);
    // The port is remembered apart from the listener, so baseUrl() stays the same while the server
    // is stopped and resume() can return to it.
    if (m_listener->listen(QHostAddress::LocalHost, 0))
        m_port = m_listener->serverPort();
}

// Cuts the sockets' signals off from this object before its members are destroyed.
ScriptedSocketServer::~ScriptedSocketServer()
{
    stop();
}

bool ScriptedSocketServer::isListening() const
{
    return m_listener->isListening();
}

quint16 ScriptedSocketServer::port() const
{
    return m_port;
}

QString ScriptedSocketServer::baseUrl() const
{
    return QStringLiteral("http://127.0.0.1:%1").arg(m_port);
}

void ScriptedSocketServer::stop()
{
    m_listener->close();
    // The list is emptied before the loop, which then works on its own copy.
    for (const QPointer<QTcpSocket> &socket : std::exchange(m_handshaking, {})) {
        if (socket) {
            socket->disconnect(this);
            socket->abort();
            socket->deleteLater();
        }
    }
    // The entries are kept, so received texts and request addresses can still be read after the
    // stop. The flag is cleared by hand because the disconnected handler has just been cut off.
    for (Connection &connection : m_connections) {
        if (connection.socket) {
            connection.socket->disconnect(this);
            connection.socket->abort();
            connection.socket->deleteLater();
        }
        connection.open = false;
    }
}

// Listens on the earlier port, so a client that keeps trying the same address can reconnect.
// Returns false if that port cannot be taken again.
bool ScriptedSocketServer::resume()
{
    if (m_listener->isListening())
        return true;
    return m_listener->listen(QHostAddress::LocalHost, m_port);
}

// A status of 0 accepts handshakes. The value is read when a handshake is complete, so open
// connections are not affected.
void ScriptedSocketServer::refuseWith(int httpStatus)
{
    m_refuseStatus = httpStatus;
}

int ScriptedSocketServer::openCount() const
{
    int count = 0;
    for (const Connection &connection : m_connections)
        count += connection.open ? 1 : 0;
    return count;
}

// A number outside the list gives an empty result, so a test may ask before the connection exists.
QUrl ScriptedSocketServer::requestUrl(int connection) const
{
    return connection >= 0 && connection < m_connections.size() ? m_connections[connection].requestUrl : QUrl();
}

QStringList ScriptedSocketServer::texts(int connection) const
{
    return connection >= 0 && connection < m_connections.size() ? m_connections[connection].texts : QStringList();
}

QStringList ScriptedSocketServer::allTexts() const
{
    QStringList all;
    for (const Connection &connection : m_connections)
        all += connection.texts;
    return all;
}

// Speaks to the newest connection only. If that one has closed, the result is false even when an
// older one is still open.
bool ScriptedSocketServer::sendText(const QString &text)
{
    if (m_connections.isEmpty())
        return false;
    Connection &latest = m_connections.last();
    if (!latest.open || !latest.socket)
        return false;
    latest.socket->sendTextMessage(text);
    // Pushes the message out now instead of waiting for the event loop.
    latest.socket->flush();
    return true;
}

// Starts the closing exchange. The connection counts as open until its disconnected signal
// arrives, so follow this with waitForOpenCount().
void ScriptedSocketServer::closeClient(QWebSocketProtocol::CloseCode code)
{
    if (m_connections.isEmpty())
        return;
    Connection &latest = m_connections.last();
    if (latest.socket)
        latest.socket->close(code);
}

void ScriptedSocketServer::closeAll(QWebSocketProtocol::CloseCode code)
{
    for (const Connection &connection : std::as_const(m_connections)) {
        if (connection.open && connection.socket)
            connection.socket->close(code);
    }
}

bool ScriptedSocketServer::waitForConnections(int n, int timeoutMs)
{
    return QTest::qWaitFor([&] { return connectionCount() >= n; }, timeoutMs);
}

bool ScriptedSocketServer::waitForTexts(int connection, int n, int timeoutMs)
{
    return QTest::qWaitFor([&] { return texts(connection).size() >= n; }, timeoutMs);
}

// Waits for the exact number, since the count of open connections can fall as well as rise.
bool ScriptedSocketServer::waitForOpenCount(int n, int timeoutMs)
{
    return QTest::qWaitFor([&] { return openCount() == n; }, timeoutMs);
}

bool ScriptedSocketServer::waitForRefused(int n, int timeoutMs)
{
    return QTest::qWaitFor([&] { return m_refused >= n; }, timeoutMs);
}

void ScriptedSocketServer::onTcpConnection()
{
    while (QTcpSocket *socket = m_listener->nextPendingConnection()) {
        m_handshaking.append(socket);
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onHandshakeBytes(socket); });
        // Bytes that came in before the signal was connected are handled here, as no signal would
        // announce them.
        if (socket->bytesAvailable() > 0)
            onHandshakeBytes(socket);
    }
}

void ScriptedSocketServer::onHandshakeBytes(QTcpSocket *socket)
{
    // Peek only: an accepted handshake is read again by the WebSocket server.
    const QByteArray bytes = socket->peek(socket->bytesAvailable());
    const qsizetype end = bytes.indexOf("\r\n\r\n");
    // Peeking left the bytes in the socket, so the next call sees the whole head from its
    // beginning.
    if (end < 0)
        return;
    // This object's readyRead handler has to be gone before the WebSocket server starts reading
    // from the same socket.
    socket->disconnect(this);
    m_handshaking.removeAll(socket);
    // Refused attempts are recorded here too, so a test can look at their headers.
    m_handshakes.append(readRequestHead(bytes.left(end)));
    if (m_refuseStatus != 0) {
        ++m_refused;
        // Closing a socket with unread input can reset the connection, and the client might then
        // lose the refusal.
        socket->readAll();
        // A refused socket does not reach the WebSocket server, so its deletion is arranged here,
        // before the close that triggers it.
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        socket->write("HTTP/1.1 " + QByteArray::number(m_refuseStatus) + ' ' + reasonPhrase(m_refuseStatus)
                      + "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
        socket->disconnectFromHost();
        return;
    }
    m_server->handleConnection(socket);
}

void ScriptedSocketServer::onNewConnection()
{
    while (QWebSocket *socket = m_server->nextPendingConnection()) {
        socket->setParent(this);
        // The handlers below keep this number rather than a reference, because appending further
        // connections may move the entries in memory.
        const int index = int(m_connections.size());
        Connection connection;
        connection.requestUrl = socket->requestUrl();
        connection.socket = socket;
        m_connections.append(connection);
        connect(socket, &QWebSocket::textMessageReceived, this, [this, index](const QString &text) {
            m_connections[index].texts.append(text);
            emit textReceived(index, text);
        });
        connect(socket, &QWebSocket::disconnected, this, [this, index, socket] {
            // Only the flag changes, so the numbers of later connections stay valid and the texts
            // remain readable.
            m_connections[index].open = false;
            socket->deleteLater();
        });
    }
}
