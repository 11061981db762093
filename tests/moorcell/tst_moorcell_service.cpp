// The reference service over its real wire: the program and the library,
// spoken to with Qt's HTTP client exactly as the application speaks to it.

#include "service/Json.h"
#include "service/Map.h"
#include "support/MoorcellRunner.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QHostAddress>
#include <QHttpMultiPart>
#include <QLibrary>
#include <QNetworkAccessManager>
#include <QNetworkInterface>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QProcess>
#include <QScopeGuard>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <algorithm>

namespace {

// One field of a form: a text field, or a file part when fileName is set.
struct Field
{
    // The name goes between double quotes in the part's Content-Disposition header exactly as it
    // stands, so it must not hold a double quote itself.
    QString name;
    QByteArray value;
    // The default lets a text field be written with two values, as in {"ids", "4"}. An empty file
    // name therefore cannot stand for an upload; postForm would send that part as text.
    QString fileName = {};
};

struct HttpResult
{
    // Stays false when await gives up after its ten seconds. A test that checks this first can
    // tell a silent service from one that sent a wrong answer.
    bool finished = false;
    QNetworkReply::NetworkError error = QNetworkReply::NoError;
    // Zero when no HTTP response arrived, because the reply then has no status attribute and an
    // empty variant converts to 0.
    int status = 0;
    QByteArray contentType;
    QByteArray contentEncoding;
    QByteArray body;
    // Empty when the body is not a JSON object, so a later look-up finds no key instead of failing
    // to parse. The raw bytes remain in body for the failure message.
    Map json;
    qint64 elapsedMs = 0;

    // A reply without a "code" reads as -1, so a missing or unreadable body cannot pass for the
    // success value 0.
    int code() const { return int(json.integer(QStringLiteral("code"), -1)); }
    QString msg() const { return json.text(QStringLiteral("msg")); }
};

// One long-lived manager for the whole test, as the application keeps one.
QNetworkAccessManager &manager()
{
    // The pointer keeps its value after cleanupTestCase deletes the object, so no request may be
    // sent from that point on. The application object must exist before the first call, since it
    // becomes the parent.
    static QNetworkAccessManager *instance = [] {
        auto *m = new QNetworkAccessManager(QCoreApplication::instance());
        m->setProxy(QNetworkProxy::NoProxy);
        return m;
    }();
    return *instance;
}

// Turns Qt's asynchronous reply into a plain value. The caller starts the clock before sending, so
// elapsedMs covers the sending as well as the wait. The reply is used up here and must not be
// touched afterwards.
HttpResult await(QNetworkReply *reply, const QElapsedTimer &clock)
{
    HttpResult result;
    // An event loop rather than QTest::qWaitFor, which sleeps in 10 ms steps.
    if (!reply->isFinished()) {
        // Entered just for a reply that is still running: one that has finished will not emit its
        // signal again, and the loop would sit out the full ten seconds. The loop is also the
        // timer's context object, so a timer left over from a quick reply goes with the loop.
        QEventLoop loop;
        QTimer::singleShot(10000, &loop, &QEventLoop::quit);
        QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
        loop.exec();
    }
    // The state is copied before abort() below. Aborting a reply that timed out would finish it
    // with a cancelled error and hide that it never answered.
    result.finished = reply->isFinished();
    result.elapsedMs = clock.elapsed();
    result.error = reply->error();
    result.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    result.contentType = reply->rawHeader("Content-Type");
    result.contentEncoding = reply->rawHeader("Content-Encoding");
    result.body = reply->readAll();
    result.json = Json::parseObject(QString::fromUtf8(result.body)).value_or(Map());
    reply->abort();
    // Deletion is left to the event loop, as Qt asks for replies. A multipart body that postForm
    // gave to the reply as a child goes with it.
    reply->deleteLater();
    return result;
}

QNetworkRequest request(const QUrl &url)
{
    QNetworkRequest r(url);
    // Setting this header by hand also switches off Qt's own decompression, so body and
    // contentEncoding show what the service really sent.
    r.setRawHeader("Accept-Encoding", "identity");
    return r;
}

// Sends the fields as multipart/form-data in list order. Repeated names stay separate parts, which
// the tests of lists and of several uploads depend on.
HttpResult postForm(const QUrl &url, const QList<Field> &fields)
{
    auto *multi = new QHttpMultiPart(QHttpMultiPart::FormDataType);
    for (const Field &field : fields) {
        QHttpPart part;
        QString disposition = QStringLiteral("form-data; name=\"%1\"").arg(field.name);
        if (!field.fileName.isEmpty()) {
            disposition += QStringLiteral("; filename=\"%1\"").arg(field.fileName);
            part.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/octet-stream"));
        }
        // Encoded as UTF-8 here so that a name such as "notes 中.bin" travels as UTF-8 bytes inside
        // the header.
        part.setHeader(QNetworkRequest::ContentDispositionHeader, disposition.toUtf8());
        part.setBody(field.value);
        multi->append(part);
    }
    QElapsedTimer clock;
    clock.start();
    QNetworkReply *reply = manager().post(request(url), multi);
    // The manager reads the parts while it sends, so they must live as long as the reply. Making
    // the reply their parent ties both to the deleteLater in await.
    multi->setParent(reply);
    return await(reply, clock);
}

// Puts the "method" field first and the other fields after it. Most tests speak to the API through
// this; postRaw serves those that need a body or content type of their own making.
HttpResult call(const QUrl &url, const QString &method, const QList<Field> &more = {})
{
    return postForm(url, QList<Field>{{QStringLiteral("method"), method.toUtf8()}} + more);
}

// Sends the bytes untouched, which allows bodies that QHttpMultiPart would never build. An empty
// content type leaves the header unset in this function.
HttpResult postRaw(const QUrl &url, const QByteArray &contentType, const QByteArray &body)
{
    QNetworkRequest r = request(url);
    if (!contentType.isEmpty())
        r.setHeader(QNetworkRequest::ContentTypeHeader, contentType);
    QElapsedTimer clock;
    clock.start();
    return await(manager().post(r, body), clock);
}

HttpResult get(const QUrl &url)
{
    QElapsedTimer clock;
    clock.start();
    return await(manager().get(request(url)), clock);
}

// Tests by binding, not by connecting, so no connection reaches a service that is still there. The
// probe closes on return and leaves the port as it was.
bool portIsFree(quint16 port)
{
    QTcpServer probe;
    return probe.listen(QHostAddress::LocalHost, port);
}

// Port 0 makes the system pick an unused number. It is not reserved once the probe closes, so
// callers use it soon; 0 as the result means that no port could be bound.
quint16 freePort()
{
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost, 0))
        return 0;
    return probe.serverPort();
}

// Sets environment values for one test and puts the old ones back.
class ScopedEnvironment
{
public:
    // Keeps the pointer to the name, not a copy, so the name must outlive this object; a string
    // literal does.
    void set(const char *name, const QByteArray &value)
    {
        // The old value is recorded before it is overwritten. Whether it was set at all is kept
        // apart, because qgetenv gives an empty array both for an unset variable and for an empty
        // one.
        m_saved.append({name, qEnvironmentVariableIsSet(name), qgetenv(name)});
        qputenv(name, value);
    }
    ~ScopedEnvironment()
    {
        // Newest first, so a name set twice ends at its oldest value. With nothing set at first,
        // then "a", then "b", undoing goes back to "a" and then to unset; the other order would
        // leave "a" behind.
        for (auto it = m_saved.crbegin(); it != m_saved.crend(); ++it) {
            if (it->wasSet)
                qputenv(it->name, it->value);
            else
                qunsetenv(it->name);
        }
    }

private:
    struct Saved
    {
        const char *name;
        bool wasSet;
        QByteArray value;
    };
    QList<Saved> m_saved;
};

// The library's "start", resolved the way the application resolves it.
using StartFunction = void (*)();
// The library stays loaded when the local QLibrary goes, since only unload() releases it, so the
// returned pointer remains usable. Null means that the library did not load or has no such symbol.
StartFunction libraryStart()
{
    QLibrary library(QStringLiteral(MOORCELL_LIBRARY));
    if (!library.load()) {
        qWarning() << library.errorString();
        return nullptr;
    }
    return reinterpret_cast<StartFunction>(library.resolve("start"));
}

bool startWithEcho(MoorcellRunner &runner)
{
    // Must come before start(), because the new process takes its environment at launch. It makes
    // the "test." methods available that many of these tests call.
    runner.setEnvironmentValue(QStringLiteral("MOORCELL_TEST_ECHO"), QStringLiteral("1"));
    if (!runner.start()) {
        qWarning() << runner.errorText();
        return false;
    }
    return true;
}

} // namespace

// The tests fall into two groups. Those that read replies share m_shared and must leave it running
// and initialised; those that stop, restart or configure a service make their own. The library
// tests run the service inside this very process, so they set its environment and wait for the
// port to be free before they end.
class MoorcellServiceTest final : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void onlyLifeMethodsAnswerBeforeInit();
    void initGivesConfigFromSettings();
    void badRequestsGetErrorReplies_data();
    void badRequestsGetErrorReplies();
    void failingHandlerLeavesServerUp();
    void formFieldsAndFilesReachHandler();
    void urlEncodedFieldsReachHandler();
    void otherPathsGetJsonErrors();
    void smallRepliesAreNotDelayed();
    void listensOnLoopbackOnly();
    void exitRepliesThenProgramEnds();
    void secondStartFindsSchemaAtItsVersion();
    void optionsWinOverEnvironment();
    void defaultDataFolderFollowsXdg();
    void libraryStartServesAndStops();
    void hostEndingWhileTheLibraryStopsEndsCleanly();
    void connectionBeforeSetUpFollowsTheStoredTimeout();
    void libraryStartReturnsBeforeSetUp();
    void libraryFailedSetUpGivesErrorReplies();

private:
    // Started once, with the echo methods, and initialised.
    MoorcellRunner m_shared;
};

void MoorcellServiceTest::initTestCase()
{
    // A failure here makes Qt Test skip the test functions, so they can rely on a shared service
    // that is up and initialised.
    QVERIFY(startWithEcho(m_shared));
    const HttpResult init = call(m_shared.apiUrl(), QStringLiteral("api.init"),
                                 {{QStringLiteral("agent_id"), "1000"}});
    QCOMPARE(init.code(), 0);
}

void MoorcellServiceTest::cleanupTestCase()
{
    m_shared.stop();
    // Replies and connection objects handed to deleteLater go now, with their
    // manager, rather than with whatever the event loop has left at exit.
    delete &manager();
    // A null receiver means the pending deletions of all objects in this thread. The event type is
    // named because ordinary event processing leaves deferred deletions for the event loop.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

void MoorcellServiceTest::onlyLifeMethodsAnswerBeforeInit()
{
    // A runner of its own, since the shared service has been initialised already.
    MoorcellRunner runner;
    QVERIFY(startWithEcho(runner));
    const QUrl url = runner.apiUrl();

    // The client looks for these exact characters to re-initialise.
    const HttpResult early = call(url, QStringLiteral("test.echo"));
    // On the API address a failure is told by "code" in the body while the HTTP status stays 200.
    QCOMPARE(early.status, 200);
    // Compared as raw bytes, not through the parsed map, because spaces or another key order would
    // make the same JSON unrecognisable to that client.
    QVERIFY2(early.body.startsWith("{\"code\":17,"), early.body.constData());
    QCOMPARE(early.msg(), QStringLiteral("服务未初始化"));
    QCOMPARE(early.contentType, QByteArrayLiteral("application/json; charset=utf-8"));
    QVERIFY(early.contentEncoding.isEmpty());

    const HttpResult pid = call(url, QStringLiteral("api.pid.get"));
    QCOMPARE(pid.code(), 0);
    QCOMPARE(pid.json.integer(QStringLiteral("pid")), runner.pid());
    QCOMPARE(pid.json.keys(), (QStringList{"code", "msg", "pid"}));

    // Repeated after the pid call to show that answering a life method does not count as
    // initialising.
    QCOMPARE(call(url, QStringLiteral("test.echo")).code(), 17);
    QCOMPARE(call(url, QStringLiteral("api.init"), {{QStringLiteral("agent_id"), "1000"}}).code(), 0);
    QCOMPARE(call(url, QStringLiteral("test.echo")).code(), 0);

    // A new start forgets the initialisation.
    runner.stop();
    // The same runner starts again with its echo setting kept, so code 17 here means a known
    // method that is refused, not an unknown one, which would give 404.
    QVERIFY(runner.start());
    QCOMPARE(call(runner.apiUrl(), QStringLiteral("test.echo")).code(), 17);
}

void MoorcellServiceTest::initGivesConfigFromSettings()
{
    // The shared service was initialised in initTestCase, so this also shows that a second
    // "api.init" succeeds.
    const HttpResult defaults = call(m_shared.apiUrl(), QStringLiteral("api.init"),
                                     {{QStringLiteral("agent_id"), "1000"}});
    QCOMPARE(defaults.code(), 0);
    const Map expected{{"open_article", true},    {"open_product", true}, {"auto_upgrade", false},
                       {"show_version", true},    {"open_user_api", false}, {"site_url", QString()},
                       {"logo", QString()}};
    const Map config = defaults.json.map(QStringLiteral("config"));
    // sameOrder is used because the order of the keys is part of what is checked, not just their
    // values.
    QVERIFY2(config.sameOrder(expected), defaults.body.constData());

    MoorcellRunner changed;
    // Settings are stored as text, yet the reply must carry real booleans: "false" here comes back
    // as false below.
    changed.setSetting(QStringLiteral("config.open_product"), QStringLiteral("false"));
    changed.setSetting(QStringLiteral("config.auto_upgrade"), QStringLiteral("true"));
    changed.setSetting(QStringLiteral("config.site_url"), QStringLiteral("https://example.test"));
    QVERIFY(changed.start());
    const Map changedConfig =
        call(changed.apiUrl(), QStringLiteral("api.init"), {{QStringLiteral("agent_id"), "1000"}})
            .json.map(QStringLiteral("config"));
    QCOMPARE(changedConfig.value(QStringLiteral("open_product")), QVariant(false));
    QCOMPARE(changedConfig.value(QStringLiteral("auto_upgrade")), QVariant(true));
    QCOMPARE(changedConfig.value(QStringLiteral("site_url")), QVariant(QStringLiteral("https://example.test")));
    // A setting that was not stored keeps its default beside the changed ones.
    QCOMPARE(changedConfig.value(QStringLiteral("open_article")), QVariant(true));
}

void MoorcellServiceTest::badRequestsGetErrorReplies_data()
{
    QTest::addColumn<QByteArray>("contentType");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("msg");

    // The boundary has to match the "--XyZ" lines that the form helper writes, or rows meant to
    // fail for one reason would fail for another.
    const QByteArray multipart = "multipart/form-data; boundary=XyZ";
    const auto form = [](const QByteArray &name, const QByteArray &value) {
        return "--XyZ\r\nContent-Disposition: form-data; name=\"" + name + "\"\r\n\r\n" + value + "\r\n--XyZ--\r\n";
    };

    QTest::newRow("unknown method") << multipart << form("method", "foo.bar") << 404
                                    << QStringLiteral("未知的方法：foo.bar");
    // This row and the next show that a missing method and an empty one get the same reply; both
    // bodies are well-formed forms.
    QTest::newRow("no method field") << multipart << form("x", "1") << 400 << QStringLiteral("缺少参数 method");
    QTest::newRow("empty method") << multipart << form("method", "") << 400 << QStringLiteral("缺少参数 method");
    QTest::newRow("JSON body") << QByteArray("application/json") << QByteArray("{\"method\":\"api.pid.get\"}") << 400
                               << QStringLiteral("请求格式错误");
    // The text would be a good URL-encoded form; it is refused because of its content type, not
    // its content.
    QTest::newRow("plain text body") << QByteArray("text/plain") << QByteArray("method=api.pid.get") << 400
                                     << QStringLiteral("请求格式错误");
    // The body is a complete form for a known method, so the missing boundary in the header is the
    // one thing wrong.
    QTest::newRow("multipart without boundary") << QByteArray("multipart/form-data") << form("method", "api.pid.get")
                                                << 400 << QStringLiteral("请求格式错误");
    QTest::newRow("garbage multipart") << multipart << QByteArray("no parts here") << 400
                                       << QStringLiteral("请求格式错误");
    // One nameless part spoils the whole request: the reply is the format error, not the
    // missing-method error that ignoring the part would give.
    QTest::newRow("part without name") << multipart
                                       << QByteArray("--XyZ\r\nContent-Disposition: form-data\r\n\r\nv\r\n--XyZ--\r\n")
                                       << 400 << QStringLiteral("请求格式错误");
    QTest::newRow("empty body") << multipart << QByteArray() << 400 << QStringLiteral("请求格式错误");
}

void MoorcellServiceTest::badRequestsGetErrorReplies()
{
    QFETCH(QByteArray, contentType);
    QFETCH(QByteArray, body);
    QFETCH(int, code);
    QFETCH(QString, msg);

    const HttpResult result = postRaw(m_shared.apiUrl(), contentType, body);
    QVERIFY(result.finished);
    QCOMPARE(result.status, 200);
    QCOMPARE(result.code(), code);
    QCOMPARE(result.msg(), msg);
    // An error reply carries these two keys and nothing else, in this order.
    QCOMPARE(result.json.keys(), (QStringList{"code", "msg"}));
    // After each bad request a good one must still be answered, which shows that the service has
    // survived it.
    QCOMPARE(call(m_shared.apiUrl(), QStringLiteral("api.pid.get")).code(), 0);
}

void MoorcellServiceTest::failingHandlerLeavesServerUp()
{
    const HttpResult failed = call(m_shared.apiUrl(), QStringLiteral("test.fail"));
    QCOMPARE(failed.status, 200);
    QCOMPARE(failed.code(), 500);
    // Just the start is compared, because the rest of the message depends on the failure.
    QVERIFY2(failed.msg().startsWith(QStringLiteral("服务内部错误")), failed.body.constData());
    QCOMPARE(call(m_shared.apiUrl(), QStringLiteral("api.pid.get")).code(), 0);
}

void MoorcellServiceTest::formFieldsAndFilesReachHandler()
{
    // The length is given because the first byte is NUL, at which a plain C string would end. It
    // adds up as 4 raw bytes, 7 for " binary", 2 for the line break, 16 for "--not a boundary" and
    // 2 for the last break: 31. The inner line looks like a boundary to catch a parser that splits
    // at any two dashes.
    const QByteArray binary("\x00\x01\xff\xfe binary\r\n--not a boundary\r\n", 31);
    const HttpResult echo = call(m_shared.apiUrl(), QStringLiteral("test.echo"),
                                 {{"access_token", "tok-1"},
                                  {"title", "中文 & = + [x]"},
                                  {"a[b]", "1"},
                                  {"a[b]", "2"},
                                  {"a[c][d]", "deep"},
                                  {"rows[0][a]", "x"},
                                  {"rows[1][a]", "y"},
                                  {"ids", "4"},
                                  {"ids", "7"},
                                  {"empty", ""},
                                  {"upload", binary, "notes 中.bin"},
                                  {"upload", "second", "b.txt"}});
    QCOMPARE(echo.code(), 0);
    QCOMPARE(echo.json.text("method"), QStringLiteral("test.echo"));
    QCOMPARE(echo.json.text("access_token"), QStringLiteral("tok-1"));

    // Every text field in order, "method" and "access_token" taken out.
    QStringList fields;
    for (const QVariant &pair : echo.json.list("fields")) {
        const QVariantList p = pair.toList();
        // value() gives an empty variant for a pair that is too short, so a malformed echo shows
        // up in the comparison below instead of stopping the test with an assertion.
        fields << p.value(0).toString() + QLatin1Char('=') + p.value(1).toString();
    }
    QCOMPARE(fields, (QStringList{"title=中文 & = + [x]", "a[b]=1", "a[b]=2", "a[c][d]=deep", "rows[0][a]=x",
                                  "rows[1][a]=y", "ids=4", "ids=7", "empty="}));

    // Bracketed names read back as nested groups; repeated names as lists.
    const QString nested = Json::stringify(echo.json.map("nested"));
    // Compared as text so that key order counts too. The two "a[b]" fields become the list
    // ["1","2"] under "a", "rows[0]" and "rows[1]" become a list and not an object with keys 0 and
    // 1, and numbers stay strings.
    QCOMPARE(nested, QStringLiteral(R"({"title":"中文 & = + [x]","a":{"b":["1","2"],"c":{"d":"deep"}},)"
                                    R"("rows":[{"a":"x"},{"a":"y"}],"ids":["4","7"],"empty":""})"));

    const QVariantList files = echo.json.list("files");
    // Two uploads under one name must both arrive. The check also guards the at() calls below,
    // which need the entries to exist.
    QCOMPARE(files.size(), 2);
    const Map first = toMap(files.at(0));
    QCOMPARE(first.text("name"), QStringLiteral("upload"));
    QCOMPARE(first.text("file_name"), QStringLiteral("notes 中.bin"));
    QCOMPARE(first.integer("size"), binary.size());
    // The handler sends the content as Base64 because JSON text cannot carry bytes such as 0xff.
    // Comparing the decoded bytes shows that the NUL and the line breaks came through whole.
    QCOMPARE(QByteArray::fromBase64(first.text("content_base64").toLatin1()), binary);
    QCOMPARE(QByteArray::fromBase64(toMap(files.at(1)).text("content_base64").toLatin1()), QByteArray("second"));

    // Without a token the handler sees none.
    QVERIFY(isNullValue(call(m_shared.apiUrl(), QStringLiteral("test.echo")).json.value("access_token")));
}

void MoorcellServiceTest::urlEncodedFieldsReachHandler()
{
    // Names are percent-decoded before the brackets are read: "a%5Bb%5D" becomes "a[b]" and then
    // the group {"b": ...}. In values, "%E4%B8%AD" is the UTF-8 of 中 and "+" stands for a space.
    const HttpResult echo = postRaw(m_shared.apiUrl(), "application/x-www-form-urlencoded",
                                    "method=test.echo&ids=1&ids=2&a%5Bb%5D=%E4%B8%AD&s=x+y");
    QCOMPARE(echo.code(), 0);
    QCOMPARE(Json::stringify(echo.json.map("nested")), QStringLiteral(R"({"ids":["1","2"],"a":{"b":"中"},"s":"x y"})"));
}

void MoorcellServiceTest::otherPathsGetJsonErrors()
{
    const HttpResult missing = get(QUrl(m_shared.baseUrl() + QStringLiteral("/no/such/path")));
    // Away from the API's own calls the HTTP status tells the error as well, and "code" repeats
    // it.
    QCOMPARE(missing.status, 404);
    QCOMPARE(missing.code(), 404);
    QVERIFY(!missing.msg().isEmpty());
    QCOMPARE(missing.contentType, QByteArrayLiteral("application/json; charset=utf-8"));

    // The right address with GET: the path is known, so the answer is 405 and not 404.
    const HttpResult wrongVerb = get(m_shared.apiUrl());
    QCOMPARE(wrongVerb.status, 405);
    QCOMPARE(wrongVerb.code(), 405);
}

void MoorcellServiceTest::smallRepliesAreNotDelayed()
{
    // A delayed ACK against Nagle holds every reply of a kept-alive connection
    // for at least the kernel's 40 ms delayed-ACK minimum; a sound round trip
    // on loopback takes well under that. The quickest of the round trips is
    // compared with that minimum, so a busy machine (a sanitizer build beside
    // a full test run) that slows some of them does not hide the difference.
    call(m_shared.apiUrl(), QStringLiteral("api.pid.get"));
    // The call above is not timed; it leaves a connection open, so that setting one up is not what
    // gets measured.
    QList<qint64> times;
    for (int i = 0; i < 30; ++i) {
        const HttpResult result = call(m_shared.apiUrl(), QStringLiteral("test.echo"), {{"n", QByteArray::number(i)}});
        QCOMPARE(result.code(), 0);
        times << result.elapsedMs;
    }
    std::sort(times.begin(), times.end());
    // After sorting, the first entry is the smallest. Times are whole milliseconds, so 39 passes
    // and 40 fails.
    QVERIFY2(times.first() < 40, qPrintable(QStringLiteral("quickest round trip %1 ms").arg(times.first())));
}

void MoorcellServiceTest::listensOnLoopbackOnly()
{
    // Stays null when the machine has no IPv4 address besides loopback, and the test is then
    // skipped rather than passed without having tried anything.
    QHostAddress outside;
    for (const QHostAddress &address : QNetworkInterface::allAddresses()) {
        if (!address.isLoopback() && address.protocol() == QAbstractSocket::IPv4Protocol) {
            outside = address;
            break;
        }
    }
    if (outside.isNull())
        QSKIP("no address besides loopback");
    // Straight to the address: a system proxy would answer in moorcell's
    // place (and its lookup starts Qt's proxy thread, which outlives the test).
    QTcpSocket socket;
    socket.setProxy(QNetworkProxy::NoProxy);
    socket.connectToHost(outside, m_shared.port());
    // Both a refusal and three seconds without an answer count as success; an accepted connection
    // fails the test.
    QVERIFY(!socket.waitForConnected(3000));
}

void MoorcellServiceTest::exitRepliesThenProgramEnds()
{
    MoorcellRunner runner;
    QVERIFY(runner.start());
    // Read while the program runs, to be tested for release once it has ended.
    const quint16 port = runner.port();

    // No "api.init" needed first.
    const HttpResult exit = call(runner.apiUrl(), QStringLiteral("api.exit"));
    // No network error means that the reply was delivered whole before the program closed its
    // connections.
    QCOMPARE(exit.error, QNetworkReply::NoError);
    QCOMPARE(exit.code(), 0);
    QVERIFY(runner.waitForExit(10000));
    QCOMPARE(runner.exitStatus(), QProcess::NormalExit);
    QCOMPARE(runner.exitCode(), 0);
    QVERIFY(portIsFree(port));
}

void MoorcellServiceTest::secondStartFindsSchemaAtItsVersion()
{
    MoorcellRunner runner;
    runner.setSetting(QStringLiteral("config.logo"), QStringLiteral("/logo.png"));
    QVERIFY(startWithEcho(runner));
    QVERIFY(QFile::exists(QDir(runner.dataDir()).filePath(QStringLiteral("moorcell.db"))));
    QCOMPARE(call(runner.apiUrl(), QStringLiteral("api.init")).code(), 0);
    const Map first = call(runner.apiUrl(), QStringLiteral("test.store")).json;
    // Checked before the comparison below, so that two versions both reading as 0 cannot pass as
    // equal.
    QVERIFY(first.integer("schema_version") >= 1);
    QCOMPARE(first.integer("schema_version"), first.integer("latest_version"));
    QCOMPARE(first.text("journal_mode"), QStringLiteral("wal"));
    QCOMPARE(call(runner.apiUrl(), QStringLiteral("api.exit")).code(), 0);
    // The first program must be gone before the second opens the same store.
    QVERIFY(runner.waitForExit());

    // Same folder, no preset: the migrations must not run again (they would
    // fail on the existing tables) and what the first run stored is still there.
    MoorcellRunner again;
    again.setDataDir(runner.dataDir());
    QVERIFY(startWithEcho(again));
    const HttpResult init = call(again.apiUrl(), QStringLiteral("api.init"));
    QCOMPARE(init.json.map("config").text("logo"), QStringLiteral("/logo.png"));
    const Map second = call(again.apiUrl(), QStringLiteral("test.store")).json;
    QCOMPARE(second.integer("schema_version"), first.integer("schema_version"));
}

void MoorcellServiceTest::optionsWinOverEnvironment()
{
    QTemporaryDir elsewhere;
    QVERIFY(elsewhere.isValid());
    MoorcellRunner runner;
    // Port 1 cannot be bound by a test; --port 0 and --data-dir must win.
    runner.setEnvironmentValue(QStringLiteral("MOORCELL_PORT"), QStringLiteral("1"));
    runner.setEnvironmentValue(QStringLiteral("MOORCELL_DATA_DIR"), elsewhere.path());
    QVERIFY2(runner.start(), qPrintable(runner.errorText()));
    QCOMPARE(call(runner.apiUrl(), QStringLiteral("api.pid.get")).code(), 0);
    // Both folders are checked: the store must be in the one given by option, and the one named in
    // the environment must stay without it.
    QVERIFY(QFile::exists(QDir(runner.dataDir()).filePath(QStringLiteral("moorcell.db"))));
    QVERIFY(!QFile::exists(QDir(elsewhere.path()).filePath(QStringLiteral("moorcell.db"))));
}

void MoorcellServiceTest::defaultDataFolderFollowsXdg()
{
    QTemporaryDir xdg;
    QVERIFY(xdg.isValid());
    QProcess process;
    // Runs on every way out, including a failed check, so no program is left behind. It asks first
    // and kills after five seconds; once the process has ended normally it has nothing to do.
    auto stop = qScopeGuard([&process] {
        process.terminate();
        if (!process.waitForFinished(5000)) {
            process.kill();
            process.waitForFinished(5000);
        }
    });
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Either variable, inherited from the shell that runs the tests, could override the default
    // that is being tested.
    environment.remove(QStringLiteral("MOORCELL_DATA_DIR"));
    environment.remove(QStringLiteral("MOORCELL_PORT"));
    environment.insert(QStringLiteral("XDG_DATA_HOME"), xdg.path());
    process.setProcessEnvironment(environment);
    // Forwards the error output alone. Standard output stays readable here, which the wait for the
    // listening line needs.
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start(QStringLiteral(MOORCELL_PROGRAM), {QStringLiteral("--port"), QStringLiteral("0")});
    QVERIFY(process.waitForStarted());
    QVERIFY(QTest::qWaitFor([&process] { return process.canReadLine(); }, 10000));
    QVERIFY(process.readLine().startsWith("moorcell listening on 127.0.0.1:"));
    // Checked right after the listening line, so the store must already exist when the program
    // announces itself.
    QVERIFY(QFile::exists(xdg.filePath(QStringLiteral("moorcell/moorcell.db"))));

    // A termination request must lead to an orderly end: a process killed by the signal would be
    // reported as a crash exit.
    process.terminate();
    QVERIFY(process.waitForFinished(10000));
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), 0);
}

void MoorcellServiceTest::libraryStartServesAndStops()
{
    QTemporaryDir data;
    QVERIFY(data.isValid());
    const quint16 port = freePort();
    QVERIFY(port != 0);
    // The library runs in this process and takes its configuration from this process's
    // environment, so the values must be in place before start() is called.
    qputenv("MOORCELL_PORT", QByteArray::number(port));
    qputenv("MOORCELL_DATA_DIR", data.path().toUtf8());
    // The set-up held back a little: start must return before it opens the store.
    qputenv("MOORCELL_TEST_ECHO", "1");
    qputenv("MOORCELL_TEST_SETUP_DELAY_MS", "500");
    auto restore = qScopeGuard([] {
        qunsetenv("MOORCELL_PORT");
        qunsetenv("MOORCELL_DATA_DIR");
        qunsetenv("MOORCELL_TEST_ECHO");
        qunsetenv("MOORCELL_TEST_SETUP_DELAY_MS");
    });

    QLibrary library(QStringLiteral(MOORCELL_LIBRARY));
    QVERIFY2(library.load(), qPrintable(library.errorString()));
    using StartFunction = void (*)();
    const auto start = reinterpret_cast<StartFunction>(library.resolve("start"));
    QVERIFY(start);
    const QUrl url(QStringLiteral("http://127.0.0.1:%1/api_v1").arg(port));

    // Twice: a stopped library service can be started again.
    for (int round = 0; round < 2; ++round) {
        start();
        // The store's log exists only while the store is open (a clean stop
        // removes it): its absence shows that start returned at once.
        QVERIFY2(!QFile::exists(QDir(data.path()).filePath(QStringLiteral("moorcell.db-wal"))),
                 "start must return at once");

        const HttpResult pid = call(url, QStringLiteral("api.pid.get"));
        QCOMPARE(pid.code(), 0);
        // The pid is the test's own, which shows that the service answers from inside this process
        // and not from a separate program.
        QCOMPARE(pid.json.integer("pid"), QCoreApplication::applicationPid());
        // Comes before "api.init" in both rounds, so the method must be refused each time.
        QVERIFY(call(url, QStringLiteral("web.search")).code() != 0);
        QCOMPARE(call(url, QStringLiteral("api.init"), {{"agent_id", "1000"}}).code(), 0);

        QCOMPARE(call(url, QStringLiteral("api.exit")).code(), 0);
        // "api.exit" is answered before the service has stopped, so the port is polled. The next
        // round, or the next test, could not bind it sooner.
        QTRY_VERIFY_WITH_TIMEOUT(portIsFree(port), 10000);
    }
    QVERIFY(QFile::exists(QDir(data.path()).filePath(QStringLiteral("moorcell.db"))));
}

// The application ends as soon as "api.exit" is answered, while the library
// service stops on a thread of its own: the process's end waits for that stop
// (or stops the service itself) before what the service uses is destroyed.
void MoorcellServiceTest::hostEndingWhileTheLibraryStopsEndsCleanly()
{
    QTemporaryDir data;
    QVERIFY(data.isValid());
    // Repeated because the outcome depends on how two threads happen to be timed; one good run
    // would prove little. The rounds share a data folder, so each one also opens the store its
    // predecessor left.
    for (int round = 0; round < 8; ++round) {
        const quint16 port = freePort();
        QVERIFY(port != 0);
        QProcess host;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("MOORCELL_PORT"), QString::number(port));
        environment.insert(QStringLiteral("MOORCELL_DATA_DIR"), data.path());
        // Under the address sanitizer the host is checked for memory errors
        // (a double free at its end), not for what its threads still hold
        // when the process goes.
        const QString sanitizer = environment.value(QStringLiteral("ASAN_OPTIONS"));
        // Options are joined with a colon, so "a=1" becomes "a=1:detect_leaks=0", while an empty
        // value gets no leading colon.
        environment.insert(QStringLiteral("ASAN_OPTIONS"),
                           sanitizer + (sanitizer.isEmpty() ? "" : ":") + QStringLiteral("detect_leaks=0"));
        host.setProcessEnvironment(environment);
        host.setProcessChannelMode(QProcess::ForwardedChannels);
        host.start(QStringLiteral(LIBRARY_EXIT_HOST), {QStringLiteral(MOORCELL_LIBRARY)});
        QVERIFY(host.waitForFinished(30000));
        // A crash while the host ends would show here, even if its work had been done by then.
        QCOMPARE(host.exitStatus(), QProcess::NormalExit);
        QCOMPARE(host.exitCode(), 0);
    }
}

// A connection opened while the library sets up (default limits) follows the
// keep-alive time-out of the store once the set-up has read it: it closes soon
// after, not at the end of the default time-out.
void MoorcellServiceTest::connectionBeforeSetUpFollowsTheStoredTimeout()
{
    // The numbers keep the two outcomes apart. Set-up ends about 1500 ms after the start and the
    // stored 300 ms follow, so the close is expected near 1800 ms; the default would close at
    // about 5000 ms. The limit of 4500 ms lies between.
    constexpr int setupDelayMs = 1500;
    constexpr int storedTimeoutMs = 300;
    QTemporaryDir data;
    QVERIFY(data.isValid());
    {
        // The program is used just to put the setting into the store. It has to stop before the
        // library opens the same folder.
        MoorcellRunner program;
        program.setDataDir(data.path());
        program.setSetting(QStringLiteral("keepalive_timeout_ms"), QString::number(storedTimeoutMs));
        QVERIFY2(program.start(), qPrintable(program.errorText()));
        program.stop();
    }
    const quint16 port = freePort();
    QVERIFY(port != 0);
    // Declared before the stop guard, so it is destroyed after it: the service is asked to stop
    // while its environment is still in place.
    ScopedEnvironment environment;
    environment.set("MOORCELL_PORT", QByteArray::number(port));
    environment.set("MOORCELL_DATA_DIR", QFile::encodeName(data.path()));
    environment.set("MOORCELL_TEST_ECHO", "1");
    environment.set("MOORCELL_TEST_SETUP_DELAY_MS", QByteArray::number(setupDelayMs));
    environment.set("TARNWICK_SERVICE_KEY_FILE", QFile::encodeName(data.filePath(QStringLiteral("service.key"))));
    const StartFunction start = libraryStart();
    QVERIFY(start);
    start();
    const QUrl url(QStringLiteral("http://127.0.0.1:%1/api_v1").arg(port));
    // Stopped also when a check fails, so that the next test finds the port free.
    auto stop = qScopeGuard([&] {
        call(url, QStringLiteral("api.exit"));
        Q_UNUSED(QTest::qWaitFor([port] { return portIsFree(port); }, 10000));
    });
    QTcpSocket socket;
    socket.setProxy(QNetworkProxy::NoProxy);
    QElapsedTimer sinceConnect;
    // Connects straight after start(), while set-up is still held back, and sends nothing, so the
    // connection counts as idle from the beginning.
    socket.connectToHost(QHostAddress::LocalHost, port);
    QVERIFY(socket.waitForConnected(5000));
    sinceConnect.start();
    // The default keep-alive time-out is 5 s.
    QTRY_VERIFY_WITH_TIMEOUT(socket.state() == QAbstractSocket::UnconnectedState, 4500);
    QVERIFY2(sinceConnect.elapsed() < 4500, qPrintable(QString::number(sinceConnect.elapsed())));

    // From here the exit is checked for real. The guard is dismissed so that a second "api.exit"
    // is not sent to a service that has already gone.
    stop.dismiss();
    QCOMPARE(call(url, QStringLiteral("api.exit")).code(), 0);
    QTRY_VERIFY_WITH_TIMEOUT(portIsFree(port), 10000);
}

// "start" binds the port and returns; the set-up (held back here by the
// test-only delay) runs on the service's own thread. A request sent at once
// waits for the set-up and is then answered normally, by then the service key
// exists.
void MoorcellServiceTest::libraryStartReturnsBeforeSetUp()
{
    // Long enough to be told apart from a slow start, yet well under the ten seconds that await
    // allows for the reply.
    constexpr int setupDelayMs = 3000;
    QTemporaryDir data;
    QVERIFY(data.isValid());
    // The folders "config/tarnwick" do not exist yet, so set-up has to make them along with the
    // key.
    const QString keyFile = data.filePath(QStringLiteral("config/tarnwick/service.key"));
    const quint16 port = freePort();
    QVERIFY(port != 0);
    ScopedEnvironment environment;
    environment.set("MOORCELL_PORT", QByteArray::number(port));
    environment.set("MOORCELL_DATA_DIR", QFile::encodeName(data.filePath(QStringLiteral("service"))));
    environment.set("MOORCELL_TEST_ECHO", "1");
    environment.set("MOORCELL_TEST_SETUP_DELAY_MS", QByteArray::number(setupDelayMs));
    environment.set("TARNWICK_SERVICE_KEY_FILE", QFile::encodeName(keyFile));
    const StartFunction start = libraryStart();
    QVERIFY(start);
    const QUrl url(QStringLiteral("http://127.0.0.1:%1/api_v1").arg(port));

    QElapsedTimer sinceStart;
    // Started before start(), so the time checked below cannot come out shorter than the delay
    // when set-up really was waited for.
    sinceStart.start();
    start();
    // Nothing of the set-up has happened yet: neither the key nor the store.
    QVERIFY(!QFile::exists(keyFile));
    QVERIFY(!QFile::exists(data.filePath(QStringLiteral("service/moorcell.db"))));

    const HttpResult pid = call(url, QStringLiteral("api.pid.get"));
    QVERIFY(pid.finished);
    QCOMPARE(pid.error, QNetworkReply::NoError);
    QCOMPARE(pid.code(), 0);
    QCOMPARE(pid.json.integer("pid"), QCoreApplication::applicationPid());
    QVERIFY2(sinceStart.elapsed() >= setupDelayMs, "answered before the set-up had finished");
    QVERIFY(QFile::exists(keyFile));

    QCOMPARE(call(url, QStringLiteral("api.init"), {{QStringLiteral("agent_id"), "1000"}}).code(), 0);
    const Map store = call(url, QStringLiteral("test.store")).json;
    QCOMPARE(store.integer("code"), 0);
    QCOMPARE(store.integer("schema_version"), store.integer("latest_version"));

    QCOMPARE(call(url, QStringLiteral("api.exit")).code(), 0);
    QTRY_VERIFY_WITH_TIMEOUT(portIsFree(port), 10000);
}

// A set-up that fails (the data folder cannot be made) leaves the port bound and
// every request answered with the internal error reply; a later "start"
// tries again.
void MoorcellServiceTest::libraryFailedSetUpGivesErrorReplies()
{
    QTemporaryDir data;
    QVERIFY(data.isValid());
    const QString notAFolder = data.filePath(QStringLiteral("not-a-folder"));
    {
        // A plain file takes the place of the parent folder, so making "not-a-folder/service" has
        // to fail, whatever rights the test runs with.
        QFile file(notAFolder);
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    const quint16 port = freePort();
    QVERIFY(port != 0);
    ScopedEnvironment environment;
    environment.set("MOORCELL_PORT", QByteArray::number(port));
    environment.set("MOORCELL_DATA_DIR", QFile::encodeName(notAFolder + QStringLiteral("/service")));
    environment.set("TARNWICK_SERVICE_KEY_FILE", QFile::encodeName(data.filePath(QStringLiteral("service.key"))));
    const StartFunction start = libraryStart();
    QVERIFY(start);
    const QUrl base(QStringLiteral("http://127.0.0.1:%1").arg(port));
    const QUrl url = base.resolved(QUrl(QStringLiteral("/api_v1")));

    start();
    // "api.exit" is in the list on purpose: after a failed set-up it too gets the error and does
    // not stop the service, as the port check below confirms.
    for (const QString &method : {QStringLiteral("api.pid.get"), QStringLiteral("api.exit")}) {
        const HttpResult reply = call(url, method);
        QVERIFY(reply.finished);
        QCOMPARE(reply.status, 200);
        QCOMPARE(reply.code(), 500);
        QVERIFY2(reply.msg().startsWith(QStringLiteral("服务内部错误：")), qPrintable(reply.msg()));
    }
    const HttpResult other = get(base.resolved(QUrl(QStringLiteral("/socket.host.system"))));
    QVERIFY(other.finished);
    // Outside the API address the HTTP status is 500 as well, where the calls above got 200 with
    // the error in "code".
    QCOMPARE(other.status, 500);
    QCOMPARE(other.code(), 500);
    QVERIFY(!portIsFree(port));

    // The second value for this name within the test; the destructor first puts back the bad
    // folder and then what was there before the test.
    environment.set("MOORCELL_DATA_DIR", QFile::encodeName(data.filePath(QStringLiteral("service"))));
    // Called while the failed service still holds the port, with no exit in between, so the retry
    // has to cope with the earlier start.
    start();
    const HttpResult pid = call(url, QStringLiteral("api.pid.get"));
    QCOMPARE(pid.code(), 0);
    QCOMPARE(pid.json.integer("pid"), QCoreApplication::applicationPid());
    QCOMPARE(call(url, QStringLiteral("api.exit")).code(), 0);
    QTRY_VERIFY_WITH_TIMEOUT(portIsFree(port), 10000);
}

// Creates a QCoreApplication and needs no display. That object is the parent of the network
// manager, and the event loops in await depend on it.
QTEST_GUILESS_MAIN(MoorcellServiceTest)
#include "tst_moorcell_service.moc"
