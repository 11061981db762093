// The service client against the scripted service: token, re-initialisation,
// transport failures, reply text, overlapping calls.

#include "service/AppSettings.h"
#include "service/Json.h"
#include "service/LocalServiceClient.h"
#include "service/Preferences.h"
#include "service/ServiceConfig.h"
#include "service/ServiceReply.h"
#include "service/SystemApi.h"
#include "support/ScriptedService.h"

#include <QTcpServer>
#include <QTest>

#include <memory>
#include <vector>

namespace {

// The client adds the token to the map it is given. Here that happens to a copy, so tests that
// look at the changed map call request() themselves.
QString call(Map map)
{
    return QCoro::waitFor(LocalServiceClient::instance().request(map));
}

// Any configuration that is not empty stops the extra initialisation of a run's first call, and
// tests set OldConfig for that. NewConfig is what "api.init" hands out; its key order matters
// because it is compared with sameOrder.
const Map OldConfig{{"old", true}};
const Map NewConfig{{"open_article", true}, {"open_product", false}, {"site_url", QStringLiteral("http://x")}};

} // namespace

class TestServiceClient : public QObject
{
    Q_OBJECT

    std::unique_ptr<ScriptedService> m_service;

private slots:
    // Address, configuration and preferences are global, so they are set anew before each test.
    // The empty configuration is the state at the start of a run: the first successful call will
    // then initialise and be sent again. Tests that want a single exchange set OldConfig first.
    void init()
    {
        m_service = std::make_unique<ScriptedService>();
        QVERIFY(m_service->isListening());
        AppSettings::setServiceBaseUrl(m_service->baseUrl());
        setServiceConfig({});
        setAppPreferences(createMemoryPreferenceStore());
    }

    void cleanup() { m_service.reset(); }

    void token_data()
    {
        // QVariant columns keep "no token" (invalid) apart from "an empty token" (a valid empty
        // string), which the client treats differently.
        QTest::addColumn<QVariant>("stored");       // invalid: nothing stored
        QTest::addColumn<QVariant>("callerToken");  // invalid: the caller puts none
        QTest::addColumn<QVariant>("expected");     // invalid: no token sent
        QTest::addColumn<QStringList>("names");

        QTest::newRow("nothing stored, nothing sent")
            << QVariant() << QVariant() << QVariant() << QStringList{"method", "page"};
        QTest::newRow("nothing stored keeps the caller's value")
            << QVariant() << QVariant("mine") << QVariant("mine") << QStringList{"method", "access_token", "page"};
        // A new key goes to the end of the map: method, page becomes method, page, access_token.
        // In the next row the caller already has the key, so its place is kept and only the value
        // changes.
        QTest::newRow("stored token is added at the end")
            << QVariant("tok") << QVariant() << QVariant("tok") << QStringList{"method", "page", "access_token"};
        QTest::newRow("stored token replaces the caller's in place")
            << QVariant("tok") << QVariant("mine") << QVariant("tok") << QStringList{"method", "access_token", "page"};
        // A stored empty string still counts as stored, so the field is sent with no text instead
        // of being left out.
        QTest::newRow("stored empty token is sent empty")
            << QVariant("") << QVariant() << QVariant("") << QStringList{"method", "page", "access_token"};
    }

    void token()
    {
        QFETCH(QVariant, stored);
        QFETCH(QVariant, callerToken);
        QFETCH(QVariant, expected);
        QFETCH(QStringList, names);

        if (stored.isValid())
            appPreferences().setText("access_token", stored.toString());
        // The caller's token goes between the other two keys, so the order of names shows whether
        // it was replaced in place or removed and appended.
        Map request{{"method", QStringLiteral("web.search")}};
        if (callerToken.isValid())
            request.insert("access_token", callerToken.toString());
        request.insert("page", qint64(1));

        // The map must be a named variable, since the client writes the token into it. It is
        // checked before the task is awaited, which shows that the token is added before the first
        // wait and not when the reply arrives.
        auto task = LocalServiceClient::instance().request(request);
        // The caller's map carries the token as soon as the call has started.
        QCOMPARE(request.keys(), names);
        if (expected.isValid())
            QCOMPARE(request.text("access_token"), expected.toString());
        QCoro::waitFor(task);

        // The first call of the run goes out twice with "api.init" between; all carry the same token.
        QCOMPARE(m_service->methods(), QStringList({"web.search", "api.init", "web.search"}));
        for (const RecordedRequest &sent : m_service->requests()) {
            // "api.init" is a map of the client's own: it carries only a stored token.
            const QVariant token = sent.method == "api.init" ? stored : expected;
            // Three things are checked per request: the field is there only when expected, exactly
            // once, and with the right text. A token appended beside the caller's own would give
            // two fields.
            QCOMPARE(sent.hasField("access_token"), token.isValid());
            QCOMPARE(sent.fields("access_token").size(), token.isValid() ? 1 : 0);
            if (token.isValid())
                QCOMPARE(sent.field("access_token"), token.toString());
        }
        // The form fields leave in the order of the map's keys.
        QCOMPARE(m_service->requests().first().names(), names);
    }

    // The token is looked up at each call, so removing it from the store is enough for the next
    // request to go without it.
    void tokenRemovedAfterLogout()
    {
        setServiceConfig(OldConfig);
        appPreferences().setText("access_token", "tok");
        call({{"method", QStringLiteral("a")}});
        appPreferences().remove("access_token");
        call({{"method", QStringLiteral("b")}});
        QCOMPARE(m_service->last("a").field("access_token"), QStringLiteral("tok"));
        QVERIFY(!m_service->last("b").hasField("access_token"));
    }

    void firstCallOfRunIsSentTwice()
    {
        m_service->setInitConfig(NewConfig);
        // Two different answers to the same method show which one the caller gets: the first is
        // dropped and the one to the resent request is returned.
        m_service->replyOnce("web.search", R"({"code":0,"msg":"first"})");
        m_service->replyOnce("web.search", R"({"code":0,"msg":"second","web_list":[]})");

        // The list becomes one "ids" field per element, as the check of the sent fields shows.
        const QString text = call({{"method", QStringLiteral("web.search")},
                                   {"page", qint64(2)},
                                   {"ids", QVariantList{qint64(4), qint64(7)}}});
        QCOMPARE(text, QStringLiteral(R"({"code":0,"msg":"second","web_list":[]})"));
        QCOMPARE(m_service->methods(), QStringList({"web.search", "api.init", "web.search"}));
        const auto sent = m_service->requests();
        // "api.init" carries its own two fields and nothing from the call that set it off.
        QCOMPARE(sent[1].fieldLines(), QStringList({"method=api.init", "agent_id=1000"}));
        // The resent request must match the first field by field, including both "ids".
        QCOMPARE(sent[2].fieldLines(), sent[0].fieldLines());
        QCOMPARE(sent[0].fieldLines(), QStringList({"method=web.search", "page=2", "ids=4", "ids=7"}));
        QVERIFY(serviceConfig().sameOrder(NewConfig));

        // Later calls go out once.
        m_service->clearRequests();
        // The configuration is filled by now, so one request is enough. The queued replies are
        // used up, which leaves the default answer.
        QCOMPARE(call({{"method", QStringLiteral("web.search")}}), QStringLiteral(R"({"code":0,"msg":""})"));
        QCOMPARE(m_service->methods(), QStringList({"web.search"}));
    }

    // A caller's own "api.init" goes out once even with an empty configuration; otherwise it would
    // first trigger another "api.init".
    void apiInitIsNotReinitialisedBeforeItself()
    {
        const QString text = call({{"method", QStringLiteral("api.init")}, {"agent_id", qint64(1000)}});
        QCOMPARE(m_service->methods(), QStringList({"api.init"}));
        QVERIFY(text.contains(QStringLiteral("\"config\":{")));
        // The reply holds a configuration, but a plain request() does not store it. That happens
        // only when the client initialises by itself.
        QVERIFY(serviceConfig().isEmpty());
    }

    // The marker is the exact text "code":17, with its comma, searched for in the reply text. With
    // 17 as the last value a brace follows instead, and in 170 another digit does, so neither
    // matches.
    void reinitMarker_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QByteArray>("contentType");
        QTest::addColumn<bool>("reinit");
        QTest::addColumn<QString>("firstText"); // what the caller gets without re-initialisation

        const QByteArray json = "application/json";
        QTest::newRow("code 17 first") << QByteArray(R"({"code":17,"msg":"expired"})") << json << true << QString();
        QTest::newRow("code 17 as the last key") << QByteArray(R"({"msg":"expired","code":17})") << json << false
                                                 << QStringLiteral(R"({"msg":"expired","code":17})");
        QTest::newRow("code 170") << QByteArray(R"({"code":170,"msg":""})") << json << false
                                  << QStringLiteral(R"({"code":170,"msg":""})");
        // A JSON object is rewritten as {"code":17,"msg":""} before the search, so the spaces do
        // not hide the marker.
        QTest::newRow("spaced JSON is compacted first") << QByteArray("{ \"code\" : 17 , \"msg\" : \"\" }") << json
                                                        << true << QString();
        QTest::newRow("marker inside a text body") << QByteArray(R"(x "code":17, y)") << QByteArray("text/plain")
                                                   << true << QString();
        // Text that is not declared as JSON is searched as it came, and here the space after the
        // colon breaks the match.
        QTest::newRow("spaced text body is not compacted")
            << QByteArray(R"({"code": 17, "msg": ""})") << QByteArray("text/plain") << false
            << QStringLiteral(R"({"code": 17, "msg": ""})");
    }

    void reinitMarker()
    {
        QFETCH(QByteArray, body);
        QFETCH(QByteArray, contentType);
        QFETCH(bool, reinit);
        QFETCH(QString, firstText);

        // With a configuration in place, the marker alone can cause a second sending.
        setServiceConfig(OldConfig);
        m_service->setInitConfig(NewConfig);
        // The queue serves the first sending and then the resent one. If no resend happens, the
        // second reply is simply left over.
        m_service->replyOnce("x", ScriptedReply::raw(body, contentType));
        m_service->replyOnce("x", R"({"code":0,"msg":"again"})");

        const QString text = call({{"method", QStringLiteral("x")}, {"k", QStringLiteral("v")}});
        if (reinit) {
            QCOMPARE(text, QStringLiteral(R"({"code":0,"msg":"again"})"));
            QCOMPARE(m_service->methods(), QStringList({"x", "api.init", "x"}));
            // The caller's own fields must survive the detour through "api.init".
            QCOMPARE(m_service->requests()[2].field("k"), QStringLiteral("v"));
            QVERIFY(serviceConfig().sameOrder(NewConfig));
        } else {
            QCOMPARE(text, firstText);
            QCOMPARE(m_service->methods(), QStringList({"x"}));
            // Without the marker the configuration stays as it was and the caller gets the first
            // text.
            QVERIFY(serviceConfig().sameOrder(OldConfig));
        }
    }

    // The marker rule is about the compact text in received key order; the
    // client decides it on the decoded reply. Every row is also checked
    // against the text itself.
    void reinitMarkerOfReadReply_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QByteArray>("contentType");
        QTest::addColumn<bool>("reinit");

        const QByteArray json = "application/json; charset=utf-8";
        QTest::newRow("compact") << QByteArray(R"({"code":17,"msg":""})") << json << true;
        QTest::newRow("spaced") << QByteArray("{ \"code\" : 17 , \"msg\" : \"\" }") << json << true;
        // The marker counts at any depth: compacted, the inner object holds "code":17,"x":1.
        QTest::newRow("pretty-printed, nested") << QByteArray("{\n  \"data\": {\n    \"code\": 17,\n    \"x\": 1\n  }\n}")
                                                << json << true;
        QTest::newRow("in a list") << QByteArray(R"({"list":[{"a":1},{"code":17,"a":1}]})") << json << true;
        QTest::newRow("last key") << QByteArray(R"({"msg":"","code":17})") << json << false;
        QTest::newRow("last key, spaced") << QByteArray("{\"msg\":\"\", \"code\" : 17 }") << json << false;
        QTest::newRow("170") << QByteArray(R"({"code":170,"msg":""})") << json << false;
        QTest::newRow("-17") << QByteArray(R"({"code":-17,"msg":""})") << json << false;
        // The quotes round the value are part of the text, so "code":"17", does not match.
        QTest::newRow("text 17") << QByteArray(R"({"code":"17","msg":""})") << json << false;
        // Whole doubles are written without a fraction, so 17.0 and 1.7e1 both become 17 in the
        // compact text; 17.5 keeps its fraction and fails.
        QTest::newRow("17.0 is written 17") << QByteArray(R"({"code":17.0,"msg":""})") << json << true;
        QTest::newRow("1.7e1 is written 17") << QByteArray(R"({"code":1.7e1,"msg":""})") << json << true;
        QTest::newRow("17.5") << QByteArray(R"({"code":17.5,"msg":""})") << json << false;
        QTest::newRow("escaped key") << QByteArray(R"({"\u0063ode":17,"msg":""})") << json << true;
        // The key is x"code and is written as "x\"code". Its escaped quote followed by code":17,
        // contains the marker, so comparing whole keys with "code" would miss this row. In the
        // next row no quote stands before code.
        QTest::newRow("key ending in a quote and code") << QByteArray("{\"x\\\"code\":17,\"m\":1}") << json << true;
        QTest::newRow("key ending in code") << QByteArray(R"({"xcode":17,"m":1})") << json << false;
        // Quotes inside a text are written with a backslash, so the second one reads \" and the
        // marker is never complete. The real "code" is 0.
        QTest::newRow("escaped marker inside a text")
            << QByteArray("{\"msg\":\"\\\"code\\\":17,\",\"code\":0}") << json << false;
        // Neither "code" in the received text matches, but the merged object is
        // {"code":17,"m":""}, which does.
        QTest::newRow("repeated key: first place, last value") << QByteArray(R"({"code":1,"m":"","code":17})")
                                                               << json << true;
        // The reverse case: the received text contains the marker, but merging gives
        // {"m":1,"code":17}, where a brace follows 17.
        QTest::newRow("repeated key: the received marker ends up last")
            << QByteArray(R"({"m":"","code":17,"m":1,"code":17})") << json << false;
        QTest::newRow("text body") << QByteArray(R"(x "code":17, y)") << QByteArray("text/plain") << true;
        QTest::newRow("spaced text body") << QByteArray(R"({"code": 17, "msg": ""})") << QByteArray("text/plain")
                                          << false;
        // Only JSON objects are compacted. An array is searched as received, so this row matches
        // and the spaced one below does not.
        QTest::newRow("JSON array as it came") << QByteArray(R"([{"code":17,"a":1}])") << json << true;
        QTest::newRow("spaced JSON array as it came") << QByteArray(R"([{"code": 17, "a":1}])") << json << false;
    }

    void reinitMarkerOfReadReply()
    {
        QFETCH(QByteArray, body);
        QFETCH(QByteArray, contentType);
        QFETCH(bool, reinit);
        // No server is involved, since readReply takes the raw body and content type. The quick
        // decision and a search of the full text are held against the same expected value, so a
        // change to one that misses the other fails here.
        const LocalServiceClient::Reply reply = LocalServiceClient::readReply(body, contentType);
        QCOMPARE(reply.asksReinit(), reinit);
        QCOMPARE(reply.text().contains(QStringLiteral("\"code\":17,")), reinit);
    }

    // The map callers get is the map the text would decode to, types and key order included.
    void decodedReplyMatchesItsText_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QByteArray>("contentType");
        const QByteArray json = "application/json";
        // These values may change type on their way through the text: 2.0 is written 2 and comes
        // back as an integer. 12345678901234567890 does not fit qint64 and becomes a double, while
        // the last number is exactly the smallest qint64.
        QTest::newRow("numbers") << QByteArray(R"({"code":0,"a":2.0,"b":1e3,"c":-0.0,"d":1.5,"e":1e21,"f":12345678901234567890,"g":-9223372036854775808})")
                                 << json;
        QTest::newRow("texts") << QByteArray(R"({"msg":"中\u6587\ud83d\ude00","k":{"z":null,"a":[true,{}]}})") << json;
        QTest::newRow("spaced") << QByteArray("{ \"b\" : 1 ,\n \"a\" : [ 1.0 ] }") << json;
        // The text of this reply is not compacted because of its content type, yet it can still be
        // decoded as an object.
        QTest::newRow("JSON as text") << QByteArray(R"({"code": 3, "msg": "x"})") << QByteArray("text/plain");
        // Broken JSON and HTML cannot be decoded; both ways must then end in the same substitute
        // map.
        QTest::newRow("broken") << QByteArray(R"({"code":0,)") << json;
        QTest::newRow("HTML") << QByteArray("<html></html>") << QByteArray("text/html");
    }

    void decodedReplyMatchesItsText()
    {
        QFETCH(QByteArray, body);
        QFETCH(QByteArray, contentType);
        const LocalServiceClient::Reply reply = LocalServiceClient::readReply(body, contentType);
        // decoded() may use the map read from the body, while fromText always goes through the
        // text, so the second serves as the reference.
        const Map decoded = reply.decoded();
        const Map fromText = ServiceReply::decode(reply.text());
        QVERIFY(decoded.sameOrder(fromText));
        // Equal values may still differ in type (2.0 against 2): the texts of the types tell.
        for (const auto &[key, value] : fromText) {
            QCOMPARE(decoded.value(key).typeId(), value.typeId());
            // Lists are compared by their first element only. On an empty list value(0) gives an
            // invalid variant on both sides, so nothing is read out of range.
            if (isListValue(value))
                QCOMPARE(decoded.list(key).value(0).typeId(), value.toList().value(0).typeId());
        }
    }

    // An "api.init" reply without a usable "config" leaves the configuration alone; the call is still resent.
    void initReplyWithoutUsableConfig_data()
    {
        QTest::addColumn<QString>("initReply");
        // Four ways to have no usable configuration: the key is absent, it holds text, it holds a
        // list, or the initialisation itself reports an error.
        QTest::newRow("no config") << QStringLiteral(R"({"code":0,"msg":""})");
        QTest::newRow("config is text") << QStringLiteral(R"({"code":0,"msg":"","config":"bad"})");
        QTest::newRow("config is a list") << QStringLiteral(R"({"code":0,"msg":"","config":[1]})");
        QTest::newRow("init fails") << QStringLiteral(R"({"code":5,"msg":"no"})");
    }

    void initReplyWithoutUsableConfig()
    {
        QFETCH(QString, initReply);
        setServiceConfig(OldConfig);
        m_service->reply("api.init", initReply);
        // This reply carries the marker, so initialisation starts although a configuration exists.
        // The next queued reply answers the resend.
        m_service->replyOnce("x", R"({"code":17,"msg":""})");
        m_service->replyOnce("x", R"({"code":0,"msg":"again"})");
        QCOMPARE(call({{"method", QStringLiteral("x")}}), QStringLiteral(R"({"code":0,"msg":"again"})"));
        QCOMPARE(m_service->methods(), QStringList({"x", "api.init", "x"}));
        // A failed initialisation must not replace a good configuration with an empty one.
        QVERIFY(serviceConfig().sameOrder(OldConfig));
    }

    void transportFailure_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("message");
        // The message is a fixed prefix, the name of the error, " : " and the method, so a user
        // report shows which call failed.
        QTest::newRow("refused") << "refused" << QStringLiteral("网络连接失败01:ConnectionRefusedError : admin.auth");
        QTest::newRow("HTTP 500") << "500" << QStringLiteral("网络连接失败01:HttpStatus500 : admin.auth");
        QTest::newRow("HTTP 404") << "404" << QStringLiteral("网络连接失败01:HttpStatus404 : admin.auth");
        // A redirect counts as a failure with its own status and is not followed to another
        // address.
        QTest::newRow("HTTP 302 is not followed") << "302" << QStringLiteral("网络连接失败01:HttpStatus302 : admin.auth");
        QTest::newRow("connection closed") << "closed"
                                           << QStringLiteral("网络连接失败01:RemoteHostClosedError : admin.auth");
    }

    void transportFailure()
    {
        QFETCH(QString, kind);
        QFETCH(QString, message);

        if (kind == "refused") {
            m_service->stop();
        } else if (kind == "closed") {
            m_service->reply("admin.auth", ScriptedReply::closed());
        } else {
            // The body looks like a successful reply and is marked as JSON, so the test fails if
            // the client reads it without regard to the HTTP status.
            ScriptedReply reply = ScriptedReply::httpStatus(kind.toInt(), R"({"code":0,"msg":""})");
            reply.contentType = "application/json";
            m_service->reply("admin.auth", reply);
        }

        const QString text = call({{"method", QStringLiteral("admin.auth")}, {"version", QStringLiteral("25.04.09")}});
        // A failed exchange is turned into an ordinary reply with code 101, which callers can
        // decode like one from the service.
        QCOMPARE(text, Json::stringify(Map{{"code", qint64(101)}, {"msg", message}}));
        // No re-initialisation after a failed exchange.
        QVERIFY(serviceConfig().isEmpty());
        // The configuration is still empty here, which would make a successful first call
        // initialise. The transport error must end the call before that.
        QCOMPARE(m_service->count("api.init"), 0);
    }

    void nonJsonBodyUnchanged_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QByteArray>("contentType");
        QTest::newRow("html") << QByteArray("<html>中文</html>") << QByteArray("text/html; charset=utf-8");
        // The space after the comma must survive: valid JSON, but not an object, so it is not
        // rewritten.
        QTest::newRow("JSON array") << QByteArray("[1, 2]") << QByteArray("application/json");
        QTest::newRow("broken JSON") << QByteArray("{\"code\":0,") << QByteArray("application/json");
        // This is a JSON object, but the content type does not say so, and its spaces therefore
        // stay.
        QTest::newRow("JSON text not marked as JSON") << QByteArray(R"({"code": 0, "msg": "a"})")
                                                      << QByteArray("text/plain");
        QTest::newRow("no content type") << QByteArray(R"({"code": 0})") << QByteArray();
        QTest::newRow("empty body") << QByteArray() << QByteArray("application/json");
    }

    void nonJsonBodyUnchanged()
    {
        QFETCH(QByteArray, body);
        QFETCH(QByteArray, contentType);
        setServiceConfig(OldConfig);
        // A fixed reply and not a queued one, because the two checks below each make a call.
        m_service->reply("x", ScriptedReply::raw(body, contentType));
        QCOMPARE(call({{"method", QStringLiteral("x")}}), QString::fromUtf8(body));
        // A body that runs from { to } decodes and has code 0. The others, among them the broken
        // object that ends in a comma and the empty body, give -102.
        QCOMPARE(ServiceReply::code(QCoro::waitFor(callService({{"method", QStringLiteral("x")}}))),
                 body.startsWith('{') && body.endsWith('}') ? 0 : -102);
    }

    void replyKeyOrderKept()
    {
        setServiceConfig(OldConfig);
        // The keys are in no sorted order on either level, so a container that sorts its keys
        // would be noticed. The spaces outside the strings are expected to go.
        m_service->reply("x", ScriptedReply::raw(
                                  R"({ "z": 1, "code": 0, "a": {"y": 2, "b": [1, {"k": null}]}, "msg": "中文", "d": 1.5, "t": true })",
                                  "application/json; charset=utf-8"));
        QCOMPARE(call({{"method", QStringLiteral("x")}}),
                 QStringLiteral(R"({"z":1,"code":0,"a":{"y":2,"b":[1,{"k":null}]},"msg":"中文","d":1.5,"t":true})"));
        const Map reply = QCoro::waitFor(callService({{"method", QStringLiteral("x")}}));
        QCOMPARE(reply.keys(), QStringList({"z", "code", "a", "msg", "d", "t"}));
        QCOMPARE(ServiceReply::code(reply), 0);
        QCOMPARE(ServiceReply::message(reply), QStringLiteral("中文"));
    }

    // A nested map becomes fields named album[id] and album[name], and the file part turns the
    // whole request into multipart.
    void requestShape()
    {
        setServiceConfig(OldConfig);
        appPreferences().setText("access_token", "tok");
        // The file has a NUL as its first byte, so its length is given; without it the array would
        // be empty.
        const Map request{{"method", QStringLiteral("image.upload")},
                          {"album", QVariant::fromValue(Map{{"id", qint64(3)}, {"name", QStringLiteral("相册")}})},
                          {"file", QVariant::fromValue(FilePart{QStringLiteral("图.png"), QByteArray("\0\x01\xff", 3)})}};
        // call() works on a copy, so this const map never gets the token, though the sent request
        // ends with it.
        call(request);
        const RecordedRequest sent = m_service->last("image.upload");
        QCOMPARE(sent.httpMethod, QByteArray("POST"));
        QCOMPARE(sent.path, QStringLiteral("/api_v1"));
        // Identity asks the server to send the body without compression.
        QCOMPARE(sent.header("accept-encoding"), QByteArray("identity"));
        QVERIFY(sent.header("content-type").startsWith("multipart/form-data; boundary="));
        QCOMPARE(sent.names(), QStringList({"method", "album[id]", "album[name]", "file", "access_token"}));
        QCOMPARE(sent.field("album[name]"), QStringLiteral("相册"));
        const FormPart *file = sent.file("file");
        QVERIFY(file);
        QCOMPARE(file->fileName, QStringLiteral("图.png"));
        QCOMPARE(file->content, QByteArray("\0\x01\xff", 3));
    }

    // One client instance serves both calls. Had it kept the first address, "b" would have reached
    // m_service as well.
    void baseUrlReadAtEachCall()
    {
        setServiceConfig(OldConfig);
        ScriptedService other;
        call({{"method", QStringLiteral("a")}});
        AppSettings::setServiceBaseUrl(other.baseUrl());
        call({{"method", QStringLiteral("b")}});
        QCOMPARE(m_service->methods(), QStringList({"a"}));
        QCOMPARE(other.methods(), QStringList({"b"}));
    }

    // Calls overlap freely: none waits for another to be answered.
    void overlappingCalls()
    {
        setServiceConfig(OldConfig);
        m_service->replyWith("slow", [](const RecordedRequest &request) {
            // Echoes the call's number, so that a reply handed to the wrong caller is noticed, and
            // holds it back for 1.5 seconds.
            return ScriptedReply::json(QStringLiteral(R"({"code":0,"msg":"","n":%1})").arg(request.field("n")))
                .delayed(1500);
        });
        constexpr int Calls = 10;
        std::vector<QCoro::Task<QString>> tasks;
        for (int i = 0; i < Calls; ++i) {
            // Each map is gone at the end of its pass while the task still runs, so a call must
            // not depend on the caller's map once request() has returned.
            Map request{{"method", QStringLiteral("slow")}, {"n", qint64(i)}};
            tasks.push_back(LocalServiceClient::instance().request(request));
        }
        // The limit of 1200 ms is shorter than the reply delay of 1500 ms. If calls waited for
        // each other, only one request would have arrived by then, so raising the limit past the
        // delay would defeat the test.
        QVERIFY(m_service->waitForRequest("slow", Calls, 1200));
        for (int i = 0; i < Calls; ++i)
            QCOMPARE(QCoro::waitFor(tasks[i]), QStringLiteral(R"({"code":0,"msg":"","n":%1})").arg(i));
    }

    void overlappingFirstCallsEachInitialise()
    {
        // Both first replies arrive before either "api.init" is answered.
        m_service->reply("api.init", ScriptedReply::json(Map{{"code", qint64(0)},
                                                             {"msg", QString()},
                                                             {"config", QVariant::fromValue(NewConfig)}})
                                         .delayed(300));
        // Fixed replies, because each method is sent twice and must be answered the same both
        // times.
        m_service->reply("a", R"({"code":0,"msg":"a"})");
        m_service->reply("b", R"({"code":0,"msg":"b"})");
        Map a{{"method", QStringLiteral("a")}};
        Map b{{"method", QStringLiteral("b")}};
        // Both tasks are started before either is awaited, so both find the configuration empty.
        auto first = LocalServiceClient::instance().request(a);
        auto second = LocalServiceClient::instance().request(b);
        QCOMPARE(QCoro::waitFor(first), QStringLiteral(R"({"code":0,"msg":"a"})"));
        QCOMPARE(QCoro::waitFor(second), QStringLiteral(R"({"code":0,"msg":"b"})"));
        // The calls do not share one initialisation. Each sends its method, then "api.init", then
        // its method again, six requests together.
        QCOMPARE(m_service->count("api.init"), 2);
        QCOMPARE(m_service->count("a"), 2);
        QCOMPARE(m_service->count("b"), 2);
        QVERIFY(serviceConfig().sameOrder(NewConfig));
    }

    void callServiceDecodes()
    {
        setServiceConfig(OldConfig);
        m_service->reply("x", R"({"code":3,"msg":"bad","item":{"id":1}})");
        const Map reply = QCoro::waitFor(callService({{"method", QStringLiteral("x")}}));
        QCOMPARE(ServiceReply::code(reply), 3);
        QCOMPARE(reply.map("item").integer("id"), 1);

        // From here the same call meets a closed port. callService returns a decoded map for that
        // too, so callers read code and message in one way for both kinds of error.
        m_service->stop();
        const Map failed = QCoro::waitFor(callService({{"method", QStringLiteral("x")}}));
        QCOMPARE(ServiceReply::code(failed), 101);
        QVERIFY(ServiceReply::message(failed).startsWith(QStringLiteral("网络连接失败01:")));
        QVERIFY(ServiceReply::message(failed).endsWith(QStringLiteral(" : x")));
    }

    void lifeMethods()
    {
        // With a configuration set, each function sends just its own request, which makes the list
        // of methods below exact.
        setServiceConfig(OldConfig);
        m_service->reply("api.pid.get", R"({"code":0,"msg":"","pid":4321})");
        QCOMPARE(QCoro::waitFor(getServicePid()).integer("pid"), 4321);
        // No reply is scripted for this method, so the default answer completes the task.
        QCoro::waitFor(exitService());
        const Map init = QCoro::waitFor(apiInit());
        // apiInit() returns the whole reply, with the configuration under "config" in the order
        // the service sent it.
        QVERIFY(init.map("config").sameOrder(m_service->initConfig()));
        QCOMPARE(m_service->methods(), QStringList({"api.pid.get", "api.exit", "api.init"}));
        // No token is stored in this test, so "method" is the only field; "api.init" below adds
        // its agent_id.
        QCOMPARE(m_service->last("api.pid.get").names(), QStringList({"method"}));
        QCOMPARE(m_service->last("api.exit").names(), QStringList({"method"}));
        QCOMPARE(m_service->last("api.init").fieldLines(), QStringList({"method=api.init", "agent_id=1000"}));
    }
};

// The client and the scripted server need a running event loop, which the core application
// provides without a display.
QTEST_GUILESS_MAIN(TestServiceClient)
#include "tst_service_client.moc"
