#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QWebSocketProtocol>

#include "support/ScriptedService.h"

class QTcpServer;
class QTcpSocket;
class QWebSocket;
class QWebSocketServer;

// A WebSocket service on 127.0.0.1 (free port) driven by a test: it records
// every opening handshake (request line and headers), the request address of
// every connection and every text frame received, and lets the test send text
// frames to the current client, close it, refuse handshakes with an HTTP
// status, or stop listening altogether.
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
    // While not 0, every handshake is answered with this HTTP status (and no
    // upgrade) and counted, not accepted.
    void refuseWith(int httpStatus);
    int refusedCount() const { return m_refused; }

    // Every opening handshake received (refused ones included), in order;
    // header names are lower-cased.
    const QList<RecordedRequest> &handshakes() const { return m_handshakes; }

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
    // Closes every open connection with a close frame.
    void closeAll(QWebSocketProtocol::CloseCode code);

    // Wait (running the event loop) until the counts are reached.
    bool waitForConnections(int n, int timeoutMs = 5000);
    bool waitForTexts(int connection, int n, int timeoutMs = 5000);
    bool waitForOpenCount(int n, int timeoutMs = 5000);
    bool waitForRefused(int n, int timeoutMs = 5000);

signals:
    void textReceived(int connection, const QString &text);

private:
    void onTcpConnection();
    void onHandshakeBytes(QTcpSocket *socket);
    void onNewConnection();

    // Takes the TCP connections and reads their handshakes; the WebSocket
    // server (which does not listen itself) upgrades the accepted ones.
    QTcpServer *m_listener = nullptr;
    QWebSocketServer *m_server = nullptr;
    quint16 m_port = 0;
    int m_refuseStatus = 0;
    int m_refused = 0;
    QList<RecordedRequest> m_handshakes;
    QList<QPointer<QTcpSocket>> m_handshaking;
    QList<Connection> m_connections;
};
