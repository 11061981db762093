// The scripted service that page and dialog tests talk to: its HTTP layer and its script.

#include "service/AppSettings.h"
#include "service/LocalServiceClient.h"
#include "service/Preferences.h"
#include "service/ServiceConfig.h"
#include "support/ScriptedService.h"

#include <QTcpSocket>
#include <QTest>

namespace {

// Takes the map by value so that tests can pass a braced list, while request() gets a named map it
// may add to. waitFor runs an event loop until the task has finished.
QString call(Map map)
{
    return QCoro::waitFor(LocalServiceClient::instance().request(map));
}

// Sends raw bytes on one connection and collects what comes back until `replies` responses are complete.
QByteArray exchange(QTcpSocket &socket, const QByteArray &bytes, int replies)
{
    // The wait gives up after five seconds and its result is dropped; the caller then gets the
    // partial bytes and its own checks fail on them. Completion is judged by the number of status
    // lines and a closing brace, so this suits only replies whose body ends in one.
    socket.write(bytes);
    QByteArray received;
    (void)QTest::qWaitFor([&] {
        received += socket.readAll();
        return received.count("HTTP/1.1 ") >= replies && received.endsWith("}");
    }, 5000);
    return received;
}

// Content-Length is taken from the body, so rows cannot get it wrong. Lines in `extra` must each
// end with CRLF, because the next CRLF written is the blank line that closes the headers.
QByteArray post(const QByteArray &contentType, const QByteArray &body, const QByteArray &extra = {})
{
    return "POST /api_v1 HTTP/1.1\r\nHost: x\r\nContent-Type: " + contentType + "\r\nContent-Length: "
           + QByteArray::number(body.size()) + "\r\n" + extra + "\r\n" + body;
}

} // namespace

class TestScriptedService : public QObject
{
    Q_OBJECT

    std::unique_ptr<ScriptedService> m_service;

private slots:
    void init()
    {
        // The server comes first because the client's address is taken from it. The configuration
        // must not be empty: with an empty one the client adds an "api.init" and a resend to its
        // first call, which would upset the request counts below. The empty preference store means
        // no token is sent.
        m_service = std::make_unique<ScriptedService>();
        AppSettings::setServiceBaseUrl(m_service->baseUrl());
        setServiceConfig(Map{{"ready", true}});
        setAppPreferences(createMemoryPreferenceStore());
    }

    void cleanup() { m_service.reset(); }

    // Replies queued with replyOnce come first, oldest first, then a handler, then a fixed reply,
    // then the default. "api.init" has an answer of its own without any script.
    void replyPrecedence()
    {
        QCOMPARE(call({{"method", QStringLiteral("unknown.method")}}), QStringLiteral(R"({"code":0,"msg":""})"));
        QVERIFY(call({{"method", QStringLiteral("api.init")}}).contains(QStringLiteral("\"open_article\":true")));

        m_service->reply("m", R"({"code":0,"msg":"default"})");
        m_service->replyWith("m", [](const RecordedRequest &request) {
            return ScriptedReply::json(QStringLiteral(R"({"code":0,"msg":"handler %1"})").arg(request.field("n")));
        });
        m_service->replyOnce("m", R"({"code":0,"msg":"once 1"})");
        m_service->replyOnce("m", R"({"code":0,"msg":"once 2"})");
        QCOMPARE(call({{"method", QStringLiteral("m")}}), QStringLiteral(R"({"code":0,"msg":"once 1"})"));
        QCOMPARE(call({{"method", QStringLiteral("m")}}), QStringLiteral(R"({"code":0,"msg":"once 2"})"));
        // Both queued replies are used up, so the handler answers although a fixed reply exists
        // too. It reads the number 7 back as the text of the form field.
        QCOMPARE(call({{"method", QStringLiteral("m")}, {"n", qint64(7)}}),
                 QStringLiteral(R"({"code":0,"msg":"handler 7"})"));
        // Removes the handler, so the fixed reply set next is the one that answers.
        m_service->forget("m");
        m_service->reply("m", R"({"code":0,"msg":"default"})");
        QCOMPARE(call({{"method", QStringLiteral("m")}}), QStringLiteral(R"({"code":0,"msg":"default"})"));

        m_service->setDefaultReply(ScriptedReply::json(R"({"code":1,"msg":"nope"})"));
        QCOMPARE(call({{"method", QStringLiteral("other")}}), QStringLiteral(R"({"code":1,"msg":"nope"})"));
        // Three calls before forget() and one after it: forgetting the script keeps the recorded
        // requests.
        QCOMPARE(m_service->count("m"), 4);
        QCOMPARE(m_service->last("m").field("n"), QString());
    }

    void holdAndRelease()
    {
        m_service->hold("slow");
        Map request{{"method", QStringLiteral("slow")}};
        auto task = LocalServiceClient::instance().request(request);
        QVERIFY(m_service->waitForRequest("slow"));
        // Gives an answer that was wrongly let through time to arrive before the task is checked.
        QTest::qWait(50);
        QVERIFY(!task.isReady());
        QCOMPARE(m_service->heldCount("slow"), 1);
        // Other methods are not held.
        QCOMPARE(call({{"method", QStringLiteral("fast")}}), QStringLiteral(R"({"code":0,"msg":""})"));
        // Releasing sends the answer the script would have given at once, here the default one.
        m_service->release("slow");
        QCOMPARE(QCoro::waitFor(task), QStringLiteral(R"({"code":0,"msg":""})"));
        QVERIFY(m_service->waitForIdle());
    }

    // Two requests written at once on one connection get two answers, in order.
    void keepAliveAndPipelining()
    {
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, m_service->port());
        QVERIFY(socket.waitForConnected(5000));
        // "a" is answered 50 ms late and "b" is ready immediately, so the order holds only if the
        // server makes "b" wait its turn.
        m_service->reply("a", ScriptedReply::json(R"({"code":0,"msg":"a"})").delayed(50));
        m_service->reply("b", R"({"code":0,"msg":"b"})");
        const QByteArray bytes = post("application/x-www-form-urlencoded", "method=a")
                                 + post("application/x-www-form-urlencoded", "method=b");
        const QByteArray received = exchange(socket, bytes, 2);
        QVERIFY2(received.indexOf("\"msg\":\"a\"") < received.indexOf("\"msg\":\"b\""), received.constData());
        QCOMPARE(received.count("Connection: keep-alive"), 2);
        QCOMPARE(m_service->methods(), QStringList({"a", "b"}));
        QCOMPARE(socket.state(), QAbstractSocket::ConnectedState);
    }

    void bodies_data()
    {
        QTest::addColumn<QByteArray>("request");
        QTest::addColumn<QStringList>("fields");
        // Percent escapes are UTF-8 (%E4%B8%AD is 中) and a plus is a space. The repeated "ids"
        // stays two fields, and a field without a value is kept.
        QTest::newRow("urlencoded") << post("application/x-www-form-urlencoded",
                                            "method=x&title=%E4%B8%AD+a&ids=4&ids=7&empty=")
                                    << QStringList{"method=x", QStringLiteral("title=中 a"), "ids=4", "ids=7", "empty="};
        // The quotes belong to the header syntax and not to the boundary, so the body is split at
        // --zz. The second part has no content and must still appear as a field.
        QTest::newRow("multipart with quoted boundary")
            << post("multipart/form-data; boundary=\"zz\"",
                    "--zz\r\nContent-Disposition: form-data; name=\"method\"\r\n\r\nx\r\n"
                    "--zz\r\nContent-Disposition: form-data; name=\"a[b]\"\r\n\r\n\r\n--zz--\r\n")
            << QStringList{"method=x", "a[b]="};
        // Two chunks of 4 bytes cut the name "method" in the middle, so the body must be joined
        // before its fields are read. The chunk of size 0 ends it.
        QTest::newRow("chunked")
            << QByteArray("POST /api_v1 HTTP/1.1\r\nContent-Type: application/x-www-form-urlencoded\r\n"
                          "Transfer-Encoding: chunked\r\n\r\n4\r\nmeth\r\n4\r\nod=x\r\n0\r\n\r\n")
            << QStringList{"method=x"};
    }

    void bodies()
    {
        QFETCH(QByteArray, request);
        QFETCH(QStringList, fields);
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, m_service->port());
        QVERIFY(socket.waitForConnected(5000));
        const QByteArray received = exchange(socket, request, 1);
        QVERIFY(received.startsWith("HTTP/1.1 200 OK\r\n"));
        QCOMPARE(m_service->requests().size(), 1);
        QCOMPARE(m_service->requests().first().fieldLines(), fields);
        QCOMPARE(m_service->requests().first().method, QStringLiteral("x"));
    }

    void otherPaths()
    {
        m_service->replyPath("/upload/a.png", ScriptedReply::raw("PNGDATA", "image/png"));
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, m_service->port());
        QVERIFY(socket.waitForConnected(5000));
        // Both requests leave in one write. The second asks for the connection to be closed, and
        // that closing ends the wait below; exchange() would not do, as the image body has no
        // closing brace.
        socket.write("GET /upload/a.png HTTP/1.1\r\nHost: x\r\n\r\nGET /missing HTTP/1.1\r\nConnection: close\r\n\r\n");
        QByteArray received;
        QVERIFY(QTest::qWaitFor([&] {
            received += socket.readAll();
            return socket.state() == QAbstractSocket::UnconnectedState;
        }, 5000));
        QVERIFY(received.contains("Content-Type: image/png\r\n"));
        QVERIFY(received.contains("\r\n\r\nPNGDATA"));
        QVERIFY(received.contains("HTTP/1.1 404 Not Found"));
        // The request for the unknown path is recorded as well, although it got a 404.
        QCOMPARE(m_service->requests().size(), 2);
        QCOMPARE(m_service->requests()[0].path, QStringLiteral("/upload/a.png"));
        QCOMPARE(m_service->requests()[0].httpMethod, QByteArray("GET"));
    }

    void stopRefusesCalls()
    {
        m_service->stop();
        // A refused connection reaches the caller as reply text that names the error; the task
        // still finishes normally.
        QVERIFY(call({{"method", QStringLiteral("x")}}).contains(QStringLiteral("ConnectionRefusedError")));
    }
};

// Sockets and waitFor need an event loop, so a core application is created, but no GUI.
QTEST_GUILESS_MAIN(TestScriptedService)
#include "tst_scripted_service.moc"
