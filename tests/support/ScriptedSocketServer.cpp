#include "support/ScriptedSocketServer.h"

#include <QHostAddress>
#include <QTest>
#include <QWebSocket>
#include <QWebSocketCorsAuthenticator>
#include <QWebSocketServer>

ScriptedSocketServer::ScriptedSocketServer(QObject *parent)
    : QObject(parent)
{
    m_server = new QWebSocketServer(QStringLiteral("scripted"), QWebSocketServer::NonSecureMode, this);
    connect(m_server, &QWebSocketServer::newConnection, this, &ScriptedSocketServer::onNewConnection);
    // The authenticator lives on the server's stack: answer it at once.
    connect(m_server, &QWebSocketServer::originAuthenticationRequired, this, &ScriptedSocketServer::onOriginCheck,
            Qt::DirectConnection);
    if (m_server->listen(QHostAddress::LocalHost, 0))
        m_port = m_server->serverPort();
}

ScriptedSocketServer::~ScriptedSocketServer()
{
    stop();
}

bool ScriptedSocketServer::isListening() const
{
    return m_server->isListening();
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
    m_server->close();
    for (Connection &connection : m_connections) {
        if (connection.socket) {
            connection.socket->disconnect(this);
            connection.socket->abort();
            connection.socket->deleteLater();
        }
        connection.open = false;
    }
}

bool ScriptedSocketServer::resume()
{
    if (m_server->isListening())
        return true;
    return m_server->listen(QHostAddress::LocalHost, m_port);
}

void ScriptedSocketServer::setRefusing(bool refusing)
{
    m_refusing = refusing;
}

int ScriptedSocketServer::openCount() const
{
    int count = 0;
    for (const Connection &connection : m_connections)
        count += connection.open ? 1 : 0;
    return count;
}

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

bool ScriptedSocketServer::sendText(const QString &text)
{
    if (m_connections.isEmpty())
        return false;
    Connection &latest = m_connections.last();
    if (!latest.open || !latest.socket)
        return false;
    latest.socket->sendTextMessage(text);
    latest.socket->flush();
    return true;
}

void ScriptedSocketServer::closeClient(QWebSocketProtocol::CloseCode code)
{
    if (m_connections.isEmpty())
        return;
    Connection &latest = m_connections.last();
    if (latest.socket)
        latest.socket->close(code);
}

bool ScriptedSocketServer::waitForConnections(int n, int timeoutMs)
{
    return QTest::qWaitFor([&] { return connectionCount() >= n; }, timeoutMs);
}

bool ScriptedSocketServer::waitForTexts(int connection, int n, int timeoutMs)
{
    return QTest::qWaitFor([&] { return texts(connection).size() >= n; }, timeoutMs);
}

bool ScriptedSocketServer::waitForOpenCount(int n, int timeoutMs)
{
    return QTest::qWaitFor([&] { return openCount() == n; }, timeoutMs);
}

bool ScriptedSocketServer::waitForRefused(int n, int timeoutMs)
{
    return QTest::qWaitFor([&] { return m_refused >= n; }, timeoutMs);
}

void ScriptedSocketServer::onNewConnection()
{
    while (QWebSocket *socket = m_server->nextPendingConnection()) {
        socket->setParent(this);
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
            m_connections[index].open = false;
            socket->deleteLater();
        });
    }
}

void ScriptedSocketServer::onOriginCheck(QWebSocketCorsAuthenticator *authenticator)
{
    if (m_refusing) {
        ++m_refused;
        authenticator->setAllowed(false);
    }
}
