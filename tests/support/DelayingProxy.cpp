/*
 * Accepts loopback connections and gives each one a relay that owns a second connection to the
 * service. Requests go up as they arrive; replies gather in a buffer that is either written back
 * at once or kept until a timer fires. The proxy holds the predicate, the delay and the count that
 * its relays share.
 */
#include "support/DelayingProxy.h"

#include <QHostAddress>
#include <QPointer>
#include <QTcpSocket>
#include <QTimer>


namespace {

// One client connection and its own connection to the service. QNetwork-
// AccessManager sends one request at a time on a connection, so the reply
// that arrives is the one of the last request sent.
class Relay : public QObject
{
public:
    Relay(QTcpSocket *client, quint16 upstreamPort, quint16 ownPort, DelayingProxy *proxy)
        : QObject(client), m_client(client), m_upstream(new QTcpSocket(this)), m_proxy(proxy),
          m_ownHost("Host: 127.0.0.1:" + QByteArray::number(ownPort)),
          m_serviceHost("Host: 127.0.0.1:" + QByteArray::number(upstreamPort))
    {
        m_upstream->connectToHost(QHostAddress::LocalHost, upstreamPort);
        connect(client, &QTcpSocket::readyRead, this, &Relay::forwardRequest);
        connect(m_upstream, &QTcpSocket::readyRead, this, [this] {
            m_pending += m_upstream->readAll();
            passBack();
        });
        // While a reply is held, the service's hang-up is not passed on, or the client would lose
        // the reply. The timer below closes the connection afterwards.
        connect(m_upstream, &QTcpSocket::disconnected, this, [this] {
            if (!m_holding)
                m_client->disconnectFromHost();
        });
        // The relay is the client's child, so this also frees the relay and its upstream socket
        // and cancels a running timer.
        connect(client, &QTcpSocket::disconnected, client, &QObject::deleteLater);
    }

private:
    void forwardRequest()
    {
        QByteArray data = m_client->readAll();
        // Only bytes that begin a request reset the mark. Later pieces of a body leave it alone
        // but are still shown to the predicate, which sees one piece at a time.
        if (data.startsWith("POST ") || data.startsWith("GET ")) {
            data.replace(m_ownHost, m_serviceHost);
            m_slow = false;
        }
        if (m_proxy && m_proxy->delays(data))
            m_slow = true;
        m_upstream->write(data);
    }

    void passBack()
    {
        if (m_holding || m_pending.isEmpty())
            return;
        if (m_slow) {
            // Cleared before the wait, so the call from the timer writes the bytes instead of
            // holding them again. Whatever arrives meanwhile joins the buffer and keeps its order.
            m_slow = false;
            m_holding = true;
            if (m_proxy)
                m_proxy->noteHeld();
            QTimer::singleShot(m_proxy ? m_proxy->delayMs() : 0, this, [this] {
                m_holding = false;
                passBack();
                if (m_upstream->state() != QAbstractSocket::ConnectedState)
                    m_client->disconnectFromHost();
            });
            return;
        }
        m_client->write(std::exchange(m_pending, {}));
    }

    QTcpSocket *m_client;
    QTcpSocket *m_upstream;
    QPointer<DelayingProxy> m_proxy;
    QByteArray m_ownHost;
    QByteArray m_serviceHost;
    QByteArray m_pending;
    bool m_slow = false;
    bool m_holding = false;
};

} // namespace

DelayingProxy::DelayingProxy(quint16 upstreamPort, QObject *parent)
    : QObject(parent), m_upstreamPort(upstreamPort)
{
    connect(&m_server, &QTcpServer::newConnection, this, &DelayingProxy::accept);
}

bool DelayingProxy::listen()
{
    // Port 0 lets the system choose, so baseUrl() is meaningful only after this succeeds.
    return m_server.listen(QHostAddress::LocalHost, 0);
}

QString DelayingProxy::baseUrl() const
{
    return QStringLiteral("http://127.0.0.1:%1").arg(m_server.serverPort());
}

void DelayingProxy::delayWhen(std::function<bool(const QByteArray &)> predicate, int ms)
{
    m_predicate = std::move(predicate);
    m_delayMs = ms;
}

void DelayingProxy::accept()
{
    // One signal can stand for several waiting connections.
    while (QTcpSocket *client = m_server.nextPendingConnection())
        new Relay(client, m_upstreamPort, m_server.serverPort(), this);
}
