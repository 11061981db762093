#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QWebSocketProtocol>

class QWebSocket;
class QWebSocketCorsAuthenticator;
class QWebSocketServer;

// A WebSocket service on 127.0.0.1 (free port) driven by a test: it records
// the request address of every connection and every text frame received, and
// lets the test send text frames to the current client, close it, refuse
// handshakes, or stop listening altogether.
class ScriptedSocketServer : public QObject
{
    Q_OBJECT
public:
    struct Connection
    {
        QUrl requestUrl;        // as the client asked for it: path and query
        QStringList texts;      // text frames received, in order
        bool open = true;       // false once the client went away
        QPointer<QWebSocket> socket;
    };

    explicit ScriptedSocketServer(QObject *parent = nullptr);
    ~ScriptedSocketServer() override;

    bool isListening() const;
    quint16 port() const;
    // "http://127.0.0.1:<port>": the base address a client derives the socket's address from.
    QString baseUrl() const;

    // Stops listening and drops every client: new connections are refused.
    void stop();
    // Listens again on the same port.
    bool resume();
    // While on, every handshake is answered with 403 and counted, not accepted.
    void setRefusing(bool refusing);
    int refusedCount() const { return m_refused; }

    // Accepted connections so far (closed ones included), in order.
    int connectionCount() const { return int(m_connections.size()); }
    const QList<Connection> &connections() const { return m_connections; }
    // Clients still connected.
    int openCount() const;
    QUrl requestUrl(int connection) const;
    QStringList texts(int connection) const;
    // Every text frame of every connection, in order.
    QStringList allTexts() const;

    // Sends a text frame to the latest connection; false when it is not open.
    bool sendText(const QString &text);
    // Closes the latest connection with a close frame.
    void closeClient(QWebSocketProtocol::CloseCode code = QWebSocketProtocol::CloseCodeNormal);

    // Wait (running the event loop) until the counts are reached.
    bool waitForConnections(int n, int timeoutMs = 5000);
    bool waitForTexts(int connection, int n, int timeoutMs = 5000);
    bool waitForOpenCount(int n, int timeoutMs = 5000);
    bool waitForRefused(int n, int timeoutMs = 5000);

signals:
    void textReceived(int connection, const QString &text);

private:
    void onNewConnection();
    void onOriginCheck(QWebSocketCorsAuthenticator *authenticator);

    QWebSocketServer *m_server = nullptr;
    quint16 m_port = 0;
    bool m_refusing = false;
    int m_refused = 0;
    QList<Connection> m_connections;
};
