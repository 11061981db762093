// Replies on a kept-alive connection: the thread that answers writes what
// the socket takes and the reactor the rest, so a reply larger than the
// socket's buffers arrives whole and in order, and a request sent behind it
// on the same connection is answered after it.

#include "support/MoorcellCalls.h"
#include "support/MoorcellRunner.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpSocket>
#include <QTest>

#include <optional>

namespace {

struct RawReply
{
    int status = 0;
    QByteArray head;
    QByteArray body;
};

QByteArray formRequest(quint16 port, const QByteArray &body)
{
    return "POST /api_v1 HTTP/1.1\r\nHost: 127.0.0.1:" + QByteArray::number(port)
           + "\r\nContent-Type: application/x-www-form-urlencoded\r\nContent-Length: "
           + QByteArray::number(body.size()) + "\r\n\r\n" + body;
}

// Reads one reply (by its Content-Length) from what has come and what comes.
std::optional<RawReply> readReply(QTcpSocket &socket, QByteArray &buffer)
{
    qsizetype headEnd = -1;
    while ((headEnd = buffer.indexOf("\r\n\r\n")) < 0) {
        if (!socket.waitForReadyRead(20000))
            return std::nullopt;
        buffer += socket.readAll();
    }
    RawReply reply;
    reply.head = buffer.left(headEnd);
    reply.status = reply.head.mid(9, 3).toInt();
    qsizetype length = -1;
    for (const QByteArray &line : reply.head.split('\n')) {
        if (line.toLower().startsWith("content-length:"))
            length = line.mid(15).trimmed().toLongLong();
    }
    if (length < 0)
        return std::nullopt;
    buffer.remove(0, headEnd + 4);
    while (buffer.size() < length) {
        if (!socket.waitForReadyRead(20000))
            return std::nullopt;
        buffer += socket.readAll();
    }
    reply.body = buffer.left(length);
    buffer.remove(0, length);
    return reply;
}

} // namespace

class MoorcellRepliesTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        m_service.setEnvironmentValue(QStringLiteral("MOORCELL_TEST_ECHO"), QStringLiteral("1"));
        QVERIFY2(m_service.start(), qPrintable(m_service.errorText()));
        QCOMPARE(MoorcellCalls::codeOf(MoorcellCalls::call(m_service.apiUrl(), QStringLiteral("api.init"))), 0);
    }

    void largeReplyArrivesWholeBeforeTheNextOne_data()
    {
        QTest::addColumn<int>("valueBytes");
        QTest::newRow("small") << 100;
        // Echoed twice: far more than the socket takes at once.
        QTest::newRow("larger than the socket's buffers") << 6 * 1024 * 1024;
    }

    void largeReplyArrivesWholeBeforeTheNextOne()
    {
        QFETCH(int, valueBytes);
        QTcpSocket socket;
        socket.connectToHost(QStringLiteral("127.0.0.1"), m_service.port());
        QVERIFY(socket.waitForConnected(5000));

        // Both requests at once: the second waits behind the first's reply.
        const QByteArray value(valueBytes, 'v');
        socket.write(formRequest(m_service.port(), "method=test.echo&big=" + value)
                     + formRequest(m_service.port(), "method=test.echo&small=after"));
        QByteArray buffer;
        for (int round = 0; round < 2; ++round) {
            const auto reply = readReply(socket, buffer);
            QVERIFY2(reply, "no complete reply");
            QCOMPARE(reply->status, 200);
            QVERIFY(!reply->head.toLower().contains("connection: close"));
            const QJsonObject body = QJsonDocument::fromJson(reply->body).object();
            QCOMPARE(body.value(QLatin1String("code")).toInt(-1), 0);
            const QJsonObject params = body.value(QLatin1String("params")).toObject();
            if (round == 0) {
                QCOMPARE(params.value(QLatin1String("big")).toArray().first().toString().size(), valueBytes);
            } else {
                QCOMPARE(params.value(QLatin1String("small")).toArray().first().toString(), QStringLiteral("after"));
            }
        }
        QVERIFY(buffer.isEmpty());

        // The connection goes on.
        socket.write(formRequest(m_service.port(), "method=api.pid.get"));
        const auto last = readReply(socket, buffer);
        QVERIFY(last);
        QCOMPARE(QJsonDocument::fromJson(last->body).object().value(QLatin1String("code")).toInt(-1), 0);
    }

private:
    MoorcellRunner m_service;
};

QTEST_GUILESS_MAIN(MoorcellRepliesTest)
#include "tst_moorcell_replies.moc"
