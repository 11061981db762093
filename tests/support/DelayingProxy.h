#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QTcpServer>

#include <functional>

// A loopback HTTP relay in front of a local service, for end-to-end tests
// that need a slow reply: each request is passed on at once (its Host field
// rewritten to the service's address), and the reply to a request that the
// predicate picks is held for the given time before it goes back. The rest
// pass straight through, in order per connection.
class DelayingProxy : public QObject
{
    Q_OBJECT
public:
    // upstreamPort: the service's port on 127.0.0.1.
    explicit DelayingProxy(quint16 upstreamPort, QObject *parent = nullptr);

    // Listens on a free loopback port; false when it cannot.
    bool listen();
    QString baseUrl() const; // "http://127.0.0.1:PORT"

    // Replies to requests whose bytes the predicate accepts are held for ms.
    void delayWhen(std::function<bool(const QByteArray &request)> predicate, int ms);
    // How many replies have been held so far.
    int heldCount() const { return m_held; }

    // For the relays of the connections.
    bool delays(const QByteArray &request) const { return m_predicate && m_predicate(request); }
    int delayMs() const { return m_delayMs; }
    void noteHeld() { ++m_held; }

private:
    void accept();

    quint16 m_upstreamPort = 0;
    QTcpServer m_server;
    std::function<bool(const QByteArray &)> m_predicate;
    int m_delayMs = 0;
    int m_held = 0;
};
