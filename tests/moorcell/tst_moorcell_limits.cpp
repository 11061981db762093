// moorcell's connection layer at its limits, over raw sockets where Qt's
// clients cannot send such requests: many idle connections and load sockets,
// stalled and idle connections, foreign web pages, refused bodies and heads,
// spooled bodies, and load sockets whose session ends.

#include "service/Json.h"
#include "service/Map.h"
#include "support/MoorcellCalls.h"
#include "support/MoorcellRunner.h"
#include "support/ProcessMemory.h"
#include "support/ProcessWakeUps.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QNetworkProxy>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QWebSocket>

#include <algorithm>
#include <chrono>
#include <memory>
#include <optional>
#include <vector>

using namespace MoorcellCalls;

namespace {

// One reply read off a raw connection.
struct RawReply
{
    int status = 0;
    QByteArray head;
    QByteArray body;
    // The server closed the connection after the reply.
    bool closed = false;

    Map json() const { return Json::parseObject(QString::fromUtf8(body)).value_or(Map{}); }
};

std::unique_ptr<QTcpSocket> connectTo(quint16 port)
{
    auto socket = std::make_unique<QTcpSocket>();
    socket->setProxy(QNetworkProxy::NoProxy);
    socket->connectToHost(QStringLiteral("127.0.0.1"), port);
    if (!socket->waitForConnected(5000))
        return nullptr;
    return socket;
}

// The reply when data holds all of it: its head and a body of
// Content-Length bytes.
std::optional<RawReply> completeReply(const QByteArray &data)
{
    const qsizetype headEnd = data.indexOf("\r\n\r\n");
    if (headEnd < 0)
        return std::nullopt;
    RawReply reply;
    reply.head = data.left(headEnd);
    reply.status = reply.head.split(' ').value(1).toInt();
    qint64 length = 0;
    for (const QByteArray &line : reply.head.split('\n')) {
        if (line.toLower().startsWith("content-length:"))
            length = line.mid(15).trimmed().toLongLong();
    }
    if (data.size() - headEnd - 4 < length)
        return std::nullopt;
    reply.body = data.mid(headEnd + 4);
    return reply;
}

// Reads one reply (its head and a body of Content-Length bytes), then waits
// up to closeWaitMs for the server to close.
RawReply readReply(QTcpSocket &socket, int closeWaitMs = 1000)
{
    QByteArray data;
    QElapsedTimer clock;
    clock.start();
    std::optional<RawReply> complete;
    while (clock.elapsed() < 10000) {
        data += socket.readAll();
        if ((complete = completeReply(data)) || socket.state() != QAbstractSocket::ConnectedState)
            break;
        socket.waitForReadyRead(200);
    }
    RawReply reply = complete.value_or(RawReply());
    if (!complete)
        reply.body = data.mid(data.indexOf("\r\n\r\n") + 4);
    if (socket.state() == QAbstractSocket::ConnectedState)
        socket.waitForDisconnected(closeWaitMs);
    reply.closed = socket.state() != QAbstractSocket::ConnectedState;
    return reply;
}

RawReply exchange(quint16 port, const QByteArray &request)
{
    const auto socket = connectTo(port);
    if (!socket)
        return {};
    socket->write(request);
    socket->waitForBytesWritten(5000);
    return readReply(*socket);
}

QByteArray hostLine(quint16 port)
{
    return "Host: 127.0.0.1:" + QByteArray::number(port) + "\r\n";
}

QByteArray formPost(quint16 port, const QByteArray &form, const QByteArray &extraHeaders = {},
                    const QByteArray &contentType = "application/x-www-form-urlencoded")
{
    return "POST /api_v1 HTTP/1.1\r\n" + hostLine(port) + extraHeaders + "Content-Type: " + contentType
           + "\r\nContent-Length: " + QByteArray::number(form.size()) + "\r\n\r\n" + form;
}

// "api.pid.get" (open to anyone) with a text field "pad" of size bytes,
// URL-encoded or multipart.
QByteArray paddedPost(quint16 port, bool multipart, qsizetype size)
{
    if (!multipart)
        return formPost(port, "method=api.pid.get&pad=" + QByteArray(size, 'x'));
    const QByteArray part = "--XyZ\r\nContent-Disposition: form-data; name=\"";
    return formPost(port,
                    part + "method\"\r\n\r\napi.pid.get\r\n" + part + "pad\"\r\n\r\n" + QByteArray(size, 'x')
                        + "\r\n--XyZ--\r\n",
                    {}, "multipart/form-data; boundary=XyZ");
}

// Sends the request on count connections at once, the event loop writing
// them side by side, and gives the replies (in connection order) once all
// have come; an empty list when not all came within a minute.
QList<RawReply> sendAtOnce(quint16 port, const QByteArray &request, int count)
{
    std::vector<std::unique_ptr<QTcpSocket>> sockets;
    for (int i = 0; i < count; ++i) {
        auto socket = std::make_unique<QTcpSocket>();
        socket->setProxy(QNetworkProxy::NoProxy);
        socket->connectToHost(QStringLiteral("127.0.0.1"), port);
        socket->write(request);
        sockets.push_back(std::move(socket));
    }
    QList<QByteArray> received(count);
    QList<RawReply> replies;
    const auto allCame = [&] {
        replies.clear();
        for (int i = 0; i < count; ++i) {
            received[i] += sockets[std::size_t(i)]->readAll();
            if (const auto reply = completeReply(received[i]))
                replies.append(*reply);
        }
        return replies.size() == count;
    };
    QDeadlineTimer deadline(60000);
    while (!allCame() && !deadline.hasExpired())
        QTest::qWait(20);
    return replies.size() == count ? replies : QList<RawReply>();
}

// Waits, without a fixed sleep, for the server to close a silent connection.
// The time it took, or -1 when it stayed open for waitMs.
qint64 msUntilClosed(QTcpSocket &socket, const QElapsedTimer &since, int waitMs)
{
    while (socket.state() == QAbstractSocket::ConnectedState && since.elapsed() < waitMs)
        socket.waitForDisconnected(waitMs - int(since.elapsed()));
    return socket.state() == QAbstractSocket::ConnectedState ? -1 : since.elapsed();
}

// A load socket that names its server and counts the frames it gets.
struct LoadSocket
{
    QWebSocket socket;
    int frames = 0;
    bool closed = false;

    void open(quint16 port, const QString &token, const QString &name)
    {
        socket.setProxy(QNetworkProxy::NoProxy);
        QObject::connect(&socket, &QWebSocket::connected, &socket, [this, name] { socket.sendTextMessage(name); });
        QObject::connect(&socket, &QWebSocket::textMessageReceived, &socket, [this] { ++frames; });
        QObject::connect(&socket, &QWebSocket::disconnected, &socket, [this] { closed = true; });
        socket.open(QUrl(QStringLiteral("ws://127.0.0.1:%1/socket.host.system?access_token=%2").arg(port).arg(token)));
    }
};

constexpr int shortTimeoutMs = 400;

} // namespace

class MoorcellLimitsTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void callsStayPromptBesideManyConnections();
    void stalledRequestIsDropped_data();
    void stalledRequestIsDropped();
    void idleKeptAliveConnectionCloses();
    void openConnectionsLetTheServiceSleep_data();
    void openConnectionsLetTheServiceSleep();
    void foreignPagesAreRefused_data();
    void foreignPagesAreRefused();
    void refusedRequestsCloseTheConnection_data();
    void refusedRequestsCloseTheConnection();
    void refusedFormsChangeNothing_data();
    void refusedFormsChangeNothing();
    void largeBodiesAreSpooledAndRemoved();
    void largeTextFieldsAreRefused_data();
    void largeTextFieldsAreRefused();
    void memoryReturnsAfterLargeBodies();
    void socketAnswersPingsAndRefusesLargeFrames();
    void loadSocketClosesWhenItsSessionEnds();
    void stoppingClosesSocketsAsGoingAway();

private:
    static QString signIn(const MoorcellRunner &service, const QString &method, const Fields &fields = {},
                          const QString &token = {});
    QString login(const QString &password);
    bool stillAnswers(const MoorcellRunner &service) const
    {
        return codeOf(call(service.apiUrl(), QStringLiteral("api.pid.get"))) == 0;
    }

    // Default time-outs, a body cap of 1 MiB.
    MoorcellRunner m_service;
    // Short time-outs; its data folder had a leftover in tmp/ before the start.
    QTemporaryDir m_shortData;
    MoorcellRunner m_short;
    // Default limits, for the memory that large bodies take.
    MoorcellRunner m_roomy;
    QString m_token;
    QString m_password = QStringLiteral("Pw-boss-4410");
    qint64 m_adminId = 0;
};

// The "access_token" of a sign-in method's reply (its data is encrypted with
// the service key).
QString MoorcellLimitsTest::signIn(const MoorcellRunner &service, const QString &method, const Fields &fields,
                                   const QString &token)
{
    QFile keyFile(service.serviceKeyFile());
    if (!keyFile.open(QIODevice::ReadOnly))
        return {};
    const QString key = QString::fromLatin1(keyFile.readAll()).trimmed();
    const Map reply = call(service.apiUrl(), method, Fields{{"version", "25.04.09"}} + fields, token);
    const auto data = Json::parseObject(decrypt(key, reply.text(QStringLiteral("data"))).value_or(QString()));
    return data ? data->text(QStringLiteral("access_token")) : QString();
}

QString MoorcellLimitsTest::login(const QString &password)
{
    return signIn(m_service, QStringLiteral("admin.login"), {{"username", "boss"}, {"password", password}});
}

void MoorcellLimitsTest::initTestCase()
{
    m_service.setSetting(QStringLiteral("max_body_mb"), QStringLiteral("1"));
    QVERIFY2(m_service.start(), qPrintable(m_service.errorText()));
    const QUrl url = m_service.apiUrl();
    QCOMPARE(codeOf(call(url, QStringLiteral("api.init"))), 0);

    // The set-up session creates the first administrator.
    const QString setup = signIn(m_service, QStringLiteral("admin.auth"));
    QVERIFY(!setup.isEmpty());
    const Map added = call(url, QStringLiteral("admin.add"), {{"username", "boss"}, {"password", m_password}, {"email", ""}},
                           setup);
    QCOMPARE(codeOf(added), 0);
    m_adminId = added.map(QStringLiteral("admin")).integer(QStringLiteral("id"));
    QVERIFY(m_adminId > 0);
    m_token = login(m_password);
    QVERIFY(!m_token.isEmpty());

    QVERIFY(m_shortData.isValid());
    QVERIFY(QDir(m_shortData.path()).mkpath(QStringLiteral("tmp")));
    QFile leftover(m_shortData.filePath(QStringLiteral("tmp/body-left-over")));
    QVERIFY(leftover.open(QIODevice::WriteOnly));
    leftover.close();
    m_short.setDataDir(m_shortData.path());
    m_short.setSetting(QStringLiteral("request_timeout_ms"), QString::number(shortTimeoutMs));
    m_short.setSetting(QStringLiteral("keepalive_timeout_ms"), QString::number(shortTimeoutMs));
    QVERIFY2(m_short.start(), qPrintable(m_short.errorText()));
    QCOMPARE(codeOf(call(m_short.apiUrl(), QStringLiteral("api.init"))), 0);

    m_roomy.setEnvironmentValue(QStringLiteral("ASAN_OPTIONS"), ProcessMemory::asanOptionsForMeasuring());
    QVERIFY2(m_roomy.start(), qPrintable(m_roomy.errorText()));
    QCOMPARE(codeOf(call(m_roomy.apiUrl(), QStringLiteral("api.init"))), 0);
}

// Connections that send a request line and nothing more, and load sockets
// that stream, take no request thread: a call beside them answers at once.
void MoorcellLimitsTest::callsStayPromptBesideManyConnections()
{
    const quint16 port = m_service.port();
    // The baseline of this run: a call with no other connection open.
    qint64 alone = 0;
    for (int i = 0; i < 3; ++i) {
        QElapsedTimer clock;
        clock.start();
        QVERIFY(stillAnswers(m_service));
        alone = std::max(alone, clock.elapsed());
    }
    std::vector<std::unique_ptr<QTcpSocket>> halfOpen;
    for (int i = 0; i < 200; ++i) {
        auto socket = connectTo(port);
        QVERIFY(socket);
        socket->write("POST /api_v1 HTTP/1.1\r\n");
        QVERIFY(socket->waitForBytesWritten(5000));
        halfOpen.push_back(std::move(socket));
    }
    std::vector<std::unique_ptr<LoadSocket>> sockets;
    for (int i = 0; i < 300; ++i) {
        sockets.push_back(std::make_unique<LoadSocket>());
        sockets.back()->open(port, m_token, QStringLiteral("10.0.%1.%2").arg(i / 250).arg(i % 250));
    }
    QTRY_VERIFY_WITH_TIMEOUT(std::all_of(sockets.begin(), sockets.end(), [](const auto &s) { return s->frames > 0; }),
                             20000);

    // Were the connections to hold request threads, the call would wait for
    // them to time out (many seconds); beside them it may be slower than alone
    // (the service is busy streaming), not stalled.
    for (int i = 0; i < 3; ++i) {
        QElapsedTimer clock;
        clock.start();
        QVERIFY(stillAnswers(m_service));
        QVERIFY2(clock.elapsed() < 1000 + 10 * alone,
                 qPrintable(QStringLiteral("%1 ms, %2 ms alone").arg(clock.elapsed()).arg(alone)));
    }
    for (const auto &socket : halfOpen)
        QCOMPARE(socket->state(), QAbstractSocket::ConnectedState);
    QVERIFY(std::none_of(sockets.begin(), sockets.end(), [](const auto &s) { return s->closed; }));
    for (const auto &socket : sockets)
        socket->socket.close();
}

void MoorcellLimitsTest::stalledRequestIsDropped_data()
{
    QTest::addColumn<QByteArray>("sent");
    QTest::newRow("request line only") << QByteArray("POST /api_v1 HTTP/1.1\r\n");
    QTest::newRow("part of the body") << QByteArray("POST /api_v1 HTTP/1.1\r\nHost: 127.0.0.1:%PORT%\r\n"
                                                     "Content-Length: 100\r\n\r\nmethod=api.pid");
}

void MoorcellLimitsTest::stalledRequestIsDropped()
{
    QFETCH(QByteArray, sent);
    const auto socket = connectTo(m_short.port());
    QVERIFY(socket);
    socket->write(sent.replace("%PORT%", QByteArray::number(m_short.port())));
    QVERIFY(socket->waitForBytesWritten(5000));
    QElapsedTimer clock;
    clock.start();
    const qint64 closedAfter = msUntilClosed(*socket, clock, shortTimeoutMs + 3000);
    QVERIFY2(closedAfter >= shortTimeoutMs * 3 / 4, qPrintable(QString::number(closedAfter)));
    QVERIFY(socket->readAll().isEmpty());
    QVERIFY(stillAnswers(m_short));
}

void MoorcellLimitsTest::idleKeptAliveConnectionCloses()
{
    const auto socket = connectTo(m_short.port());
    QVERIFY(socket);
    for (int i = 0; i < 2; ++i) {
        socket->write(formPost(m_short.port(), "method=api.pid.get"));
        const RawReply reply = readReply(*socket, 0);
        QCOMPARE(reply.status, 200);
        QCOMPARE(codeOf(reply.json()), 0);
        QVERIFY(!reply.closed);
    }
    QElapsedTimer clock;
    clock.start();
    const qint64 closedAfter = msUntilClosed(*socket, clock, shortTimeoutMs + 3000);
    QVERIFY2(closedAfter >= shortTimeoutMs * 3 / 4, qPrintable(QString::number(closedAfter)));
}

void MoorcellLimitsTest::openConnectionsLetTheServiceSleep_data()
{
    QTest::addColumn<bool>("answered");
    QTest::newRow("kept alive after a reply") << true;
    QTest::newRow("request head begun") << false;
}

// A connection far from its time-out wakes nobody: the service sleeps until
// the time-out is due instead of looking at its connections again and again.
void MoorcellLimitsTest::openConnectionsLetTheServiceSleep()
{
    using namespace std::chrono_literals;
    QFETCH(bool, answered);
    MoorcellRunner service;
    service.setSetting(QStringLiteral("request_timeout_ms"), QStringLiteral("60000"));
    service.setSetting(QStringLiteral("keepalive_timeout_ms"), QStringLiteral("60000"));
    QVERIFY2(service.start(), qPrintable(service.errorText()));
    const auto socket = connectTo(service.port());
    QVERIFY(socket);
    if (answered) {
        socket->write(formPost(service.port(), "method=api.pid.get"));
        const RawReply reply = readReply(*socket, 0);
        QCOMPARE(reply.status, 200);
        QVERIFY(!reply.closed);
    } else {
        socket->write("POST /api_v1 HTTP/1.1\r\n");
        QVERIFY(socket->waitForBytesWritten(5000));
    }
    // The reply's own work ends within a second or two; then it is quiet.
    const auto window = 3s;
    const qint64 wakeUps = ProcessWakeUps::onceQuiet(service.pid(), window, 5);
    QVERIFY2(wakeUps >= 0, "moorcell never became idle");
    QVERIFY2(wakeUps < 2 * window.count(), qPrintable(QStringLiteral("%1 wake-ups in %2 s").arg(wakeUps).arg(window.count())));
    QCOMPARE(socket->state(), QAbstractSocket::ConnectedState);
    service.stop();
}

void MoorcellLimitsTest::foreignPagesAreRefused_data()
{
    QTest::addColumn<bool>("socket");
    QTest::addColumn<QByteArray>("host");
    QTest::addColumn<QByteArray>("origin");
    QTest::addColumn<bool>("allowed");

    const QByteArray own = "127.0.0.1:%PORT%";
    for (const bool socket : {false, true}) {
        const char *kind = socket ? "socket: " : "call: ";
        QTest::addRow("%sforeign origin", kind) << socket << own << QByteArray("http://evil.example") << false;
        QTest::addRow("%sforeign origin on our port", kind) << socket << own << QByteArray("http://evil.example:%PORT%") << false;
        QTest::addRow("%snull origin", kind) << socket << own << QByteArray("null") << false;
        QTest::addRow("%sforeign host", kind) << socket << QByteArray("evil.example") << QByteArray() << false;
        QTest::addRow("%sforeign host on our port", kind) << socket << QByteArray("evil.example:%PORT%") << QByteArray() << false;
        QTest::addRow("%shost without port", kind) << socket << QByteArray("127.0.0.1") << QByteArray() << false;
        QTest::addRow("%sno host", kind) << socket << QByteArray() << QByteArray() << false;
        QTest::addRow("%sown origin", kind) << socket << own << QByteArray("http://127.0.0.1:%PORT%") << true;
        QTest::addRow("%slocalhost", kind) << socket << QByteArray("localhost:%PORT%") << QByteArray("http://localhost:%PORT%")
                                          << true;
        QTest::addRow("%sno origin", kind) << socket << own << QByteArray() << true;
    }
}

// A page in a browser may reach the loopback address: what it sends (a
// foreign Origin or Host) has no effect. "api.exit" shows it: the service
// keeps running.
void MoorcellLimitsTest::foreignPagesAreRefused()
{
    QFETCH(bool, socket);
    QFETCH(QByteArray, host);
    QFETCH(QByteArray, origin);
    QFETCH(bool, allowed);

    const QByteArray port = QByteArray::number(m_service.port());
    QByteArray headers;
    if (!host.isEmpty())
        headers += "Host: " + host.replace("%PORT%", port) + "\r\n";
    if (!origin.isEmpty())
        headers += "Origin: " + origin.replace("%PORT%", port) + "\r\n";
    QByteArray request;
    if (socket) {
        request = "GET /socket.host.system?access_token=" + m_token.toLatin1() + " HTTP/1.1\r\n" + headers
                  + "Upgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Version: 13\r\n"
                    "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n\r\n";
    } else {
        const QByteArray method = allowed ? "api.pid.get" : "api.exit";
        const QByteArray form = "method=" + method;
        request = "POST /api_v1 HTTP/1.1\r\n" + headers + "Content-Type: application/x-www-form-urlencoded\r\n"
                  + "Content-Length: " + QByteArray::number(form.size()) + "\r\n\r\n" + form;
    }

    const auto connection = connectTo(m_service.port());
    QVERIFY(connection);
    connection->write(request);
    if (socket && allowed) {
        QTRY_VERIFY_WITH_TIMEOUT(connection->peek(4096).contains("\r\n\r\n"), 5000);
        const QByteArray head = connection->readAll();
        QVERIFY2(head.startsWith("HTTP/1.1 101 "), head.constData());
        QVERIFY(head.contains("Sec-WebSocket-Accept: s3pPLMBiTxaQ9kYGzzhZRbK+xOo=\r\n"));
        return;
    }
    const RawReply reply = readReply(*connection);
    if (allowed) {
        QCOMPARE(reply.status, 200);
        QCOMPARE(codeOf(reply.json()), 0);
        return;
    }
    QCOMPARE(reply.status, 403);
    QCOMPARE(reply.body, QByteArray("{\"code\":403,\"msg\":\"拒绝访问\"}"));
    QVERIFY(reply.closed);
    QVERIFY(m_service.isRunning());
    QVERIFY(stillAnswers(m_service));
}

void MoorcellLimitsTest::refusedRequestsCloseTheConnection_data()
{
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<int>("status");

    const QByteArray head = "POST /api_v1 HTTP/1.1\r\nHost: 127.0.0.1:%PORT%\r\n"
                            "Content-Type: application/x-www-form-urlencoded\r\n";
    QTest::newRow("no Content-Length") << head + "\r\nmethod=api.pid.get" << 411;
    QTest::newRow("chunked body") << head + "Transfer-Encoding: chunked\r\n\r\n12\r\nmethod=api.pid.get\r\n0\r\n\r\n"
                                  << 411;
    QTest::newRow("body over the cap") << head + "Content-Length: 1048577\r\n\r\n" << 413;
    QTest::newRow("head over 64 KiB") << head + "X-Padding: " + QByteArray(65 * 1024, 'a') + "\r\n\r\n" << 431;
    QTest::newRow("malformed request line") << QByteArray("POST /api_v1 HTTP/9\r\n\r\n") << 400;
}

void MoorcellLimitsTest::refusedRequestsCloseTheConnection()
{
    QFETCH(QByteArray, request);
    QFETCH(int, status);

    const RawReply reply = exchange(m_service.port(), request.replace("%PORT%", QByteArray::number(m_service.port())));
    QCOMPARE(reply.status, status);
    QCOMPARE(codeOf(reply.json()), status);
    if (status == 413)
        QCOMPARE(reply.body, QByteArray("{\"code\":413,\"msg\":\"请求体过大\"}"));
    QVERIFY(reply.closed);
    QVERIFY(stillAnswers(m_service));
}

// A form with text that is not clean UTF-8, or with too many fields, is
// refused as a whole: the method never runs.
void MoorcellLimitsTest::refusedFormsChangeNothing_data()
{
    QTest::addColumn<QByteArray>("alias");
    QTest::addColumn<int>("extraFields");
    QTest::addColumn<QString>("msg");

    const QString invalid = QStringLiteral("请求包含无效字符");
    // The same form, clean, is taken: the refusals below are the text's.
    QTest::newRow("clean Chinese alias") << QByteArray("%E7%BD%91%E7%AB%99") << 0 << QString();
    QTest::newRow("invalid byte") << QByteArray("web%FF") << 0 << invalid;
    QTest::newRow("overlong slash") << QByteArray("a%C0%AFb") << 0 << invalid;
    QTest::newRow("surrogate") << QByteArray("a%ED%A0%80") << 0 << invalid;
    QTest::newRow("NUL inside") << QByteArray("a%00b") << 0 << invalid;
    QTest::newRow("10,001 fields") << QByteArray("plain") << 10001 - 11 << QStringLiteral("请求字段过多");
}

void MoorcellLimitsTest::refusedFormsChangeNothing()
{
    QFETCH(QByteArray, alias);
    QFETCH(int, extraFields);
    QFETCH(QString, msg);

    static int serial = 0;
    const QByteArray name = "10.9.8." + QByteArray::number(++serial);
    QByteArray form = "method=host.add&name=" + name + "&port=22&user=root&password=Pw-7731-host&ssh_id=0"
                      "&panel_name=installed&bt_username=&fail2ban_status=false&alias=" + alias
                      + "&access_token=" + m_token.toLatin1();
    for (int i = 0; i < extraFields; ++i)
        form += "&x" + QByteArray::number(i) + "=1";
    const RawReply reply = exchange(m_service.port(), formPost(m_service.port(), form));
    QCOMPARE(reply.status, 200);
    QCOMPARE(codeOf(reply.json()), msg.isEmpty() ? 0 : 400);
    if (!msg.isEmpty())
        QCOMPARE(reply.json().text(QStringLiteral("msg")), msg);

    const Map found = call(m_service.apiUrl(), QStringLiteral("host.search"),
                           {{"keyword", QString::fromLatin1(name)}}, m_token);
    QCOMPARE(codeOf(found), 0);
    QCOMPARE(found.list(QStringLiteral("host_list")).size(), msg.isEmpty() ? 1 : 0);
}

// A body over 1 MiB goes through a file in <data>/tmp, which is gone once
// the request is answered; what an earlier run left there went at the start.
void MoorcellLimitsTest::largeBodiesAreSpooledAndRemoved()
{
    const QDir tmp(m_shortData.filePath(QStringLiteral("tmp")));
    QCOMPARE(QFileInfo(tmp.path()).permissions() & (QFile::ReadGroup | QFile::ReadOther | QFile::ExeOther), 0);
    QCOMPARE(tmp.entryList(QDir::NoDotAndDotDot | QDir::AllEntries), QStringList());

    const QByteArray request = formPost(m_short.port(), "method=api.pid.get&pad=" + QByteArray(1536 * 1024, 'x'),
                                        "Connection: close\r\n");
    const auto socket = connectTo(m_short.port());
    QVERIFY(socket);
    const qsizetype part = request.size() - 1000;
    socket->write(request.left(part));
    QTRY_COMPARE_WITH_TIMEOUT(tmp.entryList(QDir::Files).size(), 1, 5000);
    const QFileInfo spooled(tmp.filePath(tmp.entryList(QDir::Files).constFirst()));
    QCOMPARE(spooled.permissions() & ~(QFile::ReadUser | QFile::WriteUser | QFile::ExeUser),
             QFile::ReadOwner | QFile::WriteOwner);
    socket->write(request.mid(part));
    const RawReply reply = readReply(*socket);
    QCOMPARE(reply.status, 200);
    QCOMPARE(codeOf(reply.json()), 0);
    QTRY_COMPARE_WITH_TIMEOUT(tmp.entryList(QDir::NoDotAndDotDot | QDir::AllEntries), QStringList(), 5000);
}

// Text fields are held in memory: more than 16 MiB of them is refused as a
// body over the cap is, read no further than the cap, while file parts
// (spooled) may be as large as the body.
void MoorcellLimitsTest::largeTextFieldsAreRefused_data()
{
    QTest::addColumn<bool>("multipart");
    QTest::newRow("URL-encoded") << false;
    QTest::newRow("multipart") << true;
}

void MoorcellLimitsTest::largeTextFieldsAreRefused()
{
    QFETCH(bool, multipart);
    const QByteArray request = paddedPost(m_roomy.port(), multipart, qsizetype(64) << 20);
    RawReply reply;
    const qint64 rise = ProcessMemory::peakRiseKiB(m_roomy.pid(), [&] {
        const auto socket = connectTo(m_roomy.port());
        if (!socket)
            return;
        socket->write(request);
        while (socket->bytesToWrite() > 0 && socket->waitForBytesWritten(10000)) {
        }
        reply = readReply(*socket, 0);
    });
    qInfo("a 64 MiB text field raised the peak resident size by %lld KiB", rise);
    QCOMPARE(reply.status, 413);
    QCOMPARE(reply.body, QByteArray("{\"code\":413,\"msg\":\"请求体过大\"}"));
    QVERIFY(rise >= 0);
    QVERIFY2(rise < 48 * 1024, qPrintable(QString::number(rise)));
    QCOMPARE(codeOf(call(m_roomy.apiUrl(), QStringLiteral("api.pid.get"), {{"pad", QString(1000, 'y')}})), 0);
}

// Requests with large text fields, many at once, leave the service about as
// small as it was before them.
void MoorcellLimitsTest::memoryReturnsAfterLargeBodies()
{
    const qint64 pid = m_roomy.pid();
    QVERIFY(stillAnswers(m_roomy));
    const qint64 idle = ProcessMemory::kib(pid, "VmRSS");
    QVERIFY(idle > 0);
    const QList<RawReply> replies = sendAtOnce(m_roomy.port(), paddedPost(m_roomy.port(), false, 12 << 20), 16);
    QCOMPARE(replies.size(), 16);
    for (const RawReply &reply : replies) {
        QCOMPARE(reply.status, 200);
        QCOMPARE(codeOf(reply.json()), 0);
    }
    const auto held = [&] { return ProcessMemory::kib(pid, "VmRSS") - idle; };
    qInfo("resident %lld KiB when idle, %lld KiB more after the requests", idle, held());
    QTRY_VERIFY2_WITH_TIMEOUT(held() < 20 * 1024, qPrintable(QString::number(held())), 5000);
}

// The reactor owns the socket: pings are answered with their payload, and a
// frame over 4 KiB closes it with 1009.
void MoorcellLimitsTest::socketAnswersPingsAndRefusesLargeFrames()
{
    LoadSocket socket;
    QByteArray pong;
    connect(&socket.socket, &QWebSocket::pong, this, [&pong](quint64, const QByteArray &payload) { pong = payload; });
    socket.open(m_service.port(), m_token, QStringLiteral("10.9.9.9"));
    QTRY_VERIFY_WITH_TIMEOUT(socket.frames > 0, 5000);
    socket.socket.ping("are you there");
    QTRY_COMPARE_WITH_TIMEOUT(pong, QByteArray("are you there"), 5000);
    socket.socket.sendTextMessage(QString(5000, QLatin1Char('n')));
    QTRY_VERIFY_WITH_TIMEOUT(socket.closed, 5000);
    QCOMPARE(socket.socket.closeCode(), QWebSocketProtocol::CloseCodeTooMuchData);
}

// A password change signs the other sessions out: a load socket of such a
// session closes with 1008 (policy violation) within a frame interval.
void MoorcellLimitsTest::loadSocketClosesWhenItsSessionEnds()
{
    const QString other = login(m_password);
    QVERIFY(!other.isEmpty());
    LoadSocket kept;
    LoadSocket ended;
    kept.open(m_service.port(), m_token, QStringLiteral("10.9.9.1"));
    ended.open(m_service.port(), other, QStringLiteral("10.9.9.2"));
    QTRY_VERIFY_WITH_TIMEOUT(kept.frames > 0 && ended.frames > 0, 5000);

    const QString newPassword = QStringLiteral("Pw-boss-9902");
    const Map changed = call(m_service.apiUrl(), QStringLiteral("admin.update"),
                             {{"admin_id", QString::number(m_adminId)}, {"username", "boss"}, {"password", newPassword}},
                             m_token);
    QCOMPARE(codeOf(changed), 0);
    m_password = newPassword;
    // The socket of the ended session closes at its next frame: before the
    // other socket, sent its frames on the same beat, has had two more.
    const int framesAtChange = kept.frames;
    QTRY_VERIFY_WITH_TIMEOUT(ended.closed, 30000);
    QVERIFY2(kept.frames - framesAtChange <= 2, qPrintable(QString::number(kept.frames - framesAtChange)));
    QCOMPARE(ended.socket.closeCode(), QWebSocketProtocol::CloseCodePolicyViolated);
    const int framesBefore = kept.frames;
    QTRY_VERIFY_WITH_TIMEOUT(kept.frames > framesBefore, 5000);
    QVERIFY(!kept.closed);
}

// Last: stops the service with short time-outs.
void MoorcellLimitsTest::stoppingClosesSocketsAsGoingAway()
{
    // A set-up session opens load sockets too.
    const QString token = signIn(m_short, QStringLiteral("admin.auth"));
    QVERIFY(!token.isEmpty());
    LoadSocket socket;
    socket.open(m_short.port(), token, QStringLiteral("10.9.9.3"));
    QTRY_VERIFY_WITH_TIMEOUT(socket.frames > 0, 5000);
    m_short.stop();
    QCOMPARE(m_short.exitStatus(), QProcess::NormalExit);
    QTRY_VERIFY_WITH_TIMEOUT(socket.closed, 5000);
    QCOMPARE(socket.socket.closeCode(), QWebSocketProtocol::CloseCodeGoingAway);
}

QTEST_GUILESS_MAIN(MoorcellLimitsTest)
#include "tst_moorcell_limits.moc"
