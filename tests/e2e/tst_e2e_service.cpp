/*
 * Sends requests through the client to a running service process and checks what comes back:
 * initialisation on the first call, the encoding of every kind of field, recovery after a restart,
 * and the error once the process has gone. Requests go through one blocking helper, apart from the
 * exit call. The tests share one process and one process-wide configuration, so their order
 * counts: the first fills the configuration that the restart test expects, and the last ends the
 * process.
 */
#include "support/MoorcellRunner.h"

#include "service/AppSettings.h"
#include "service/Json.h"
#include "service/LocalServiceClient.h"
#include "service/Preferences.h"
#include "service/ServiceConfig.h"
#include "service/ServiceReply.h"
#include "service/SystemApi.h"

#include <QtTest>

#include <qcoro/qcorotask.h>

// The application's client against the real moorcell: the form encoder meets
// moorcell's form parser, and the re-initialisation runs for real.
class TestE2eService final : public QObject
{
    Q_OBJECT

private:
    MoorcellRunner m_service;

    // Takes the request by value and moves it on, so a caller that passes a named map can still
    // read it afterwards, as the wire format test does.
    static Map call(Map request) { return QCoro::waitFor(callService(std::move(request))); }

private Q_SLOTS:
    void initTestCase()
    {
        // A process receives its environment when it is launched, so this has to precede start().
        m_service.setEnvironmentValue("MOORCELL_TEST_ECHO", "1");
        QVERIFY2(m_service.start(), qPrintable(m_service.errorText()));
        AppSettings::setServiceBaseUrl(m_service.baseUrl());
        setAppPreferences(createMemoryPreferenceStore());
    }

    void firstCallInitialisesThenResends()
    {
        // An empty configuration makes the client initialise before the request can succeed. The
        // pid in the reply then shows that the caller got the answer to its own request, and from
        // this very process.
        setServiceConfig({});
        const Map reply = call({{"method", "api.pid.get"}});
        QCOMPARE(ServiceReply::code(reply), 0);
        QCOMPARE(reply.integer("pid"), m_service.pid());
        // The configuration is the one moorcell handed out.
        QVERIFY(serviceConfig().contains("open_article"));
        QCOMPARE(serviceConfig().flag("open_article"), true);
    }

    void wireFormatSurvivesTheFormParser()
    {
        appPreferences().setText("access_token", "tok-1");
        // The file's bytes begin with NUL and contain line breaks and dashes like those of a
        // multipart boundary. Their length, 14, is passed explicitly, since a QByteArray built
        // from the bare literal would stop at the first byte and be empty.
        Map request{{"method", "test.echo"},
                    {"title", "中文标题 & <b>"},
                    {"page", 2},
                    {"ratio", 1.5},
                    {"on", true},
                    {"none", jsonNull()},
                    {"ids", QVariantList{4, 7}},
                    {"empty", QVariantList{}},
                    {"a", QVariant::fromValue(Map{{"b", QVariantList{1, 2}}, {"c", QVariant::fromValue(Map{{"d", "x"}})}})},
                    {"rows", QVariantList{QVariant::fromValue(Map{{"a", 1}}), QVariantList{"p", "q"}}},
                    {"upload", QVariant::fromValue(FilePart{"站包.zmo.gz", QByteArray("\x00\x01zip\r\n--x\r\n--", 14)})}};
        const Map reply = call(request);
        appPreferences().remove("access_token");
        QCOMPARE(ServiceReply::code(reply), 0);
        QCOMPARE(reply.text("access_token"), QStringLiteral("tok-1"));

        // Every text field arrives with its name and value, in the order sent.
        QVariantList expected;
        // The expectation comes from the client's own flattening of the same request. The method,
        // the token and the file are left out because they are checked separately.
        for (const auto &[name, value] : LocalServiceClient::formFields(request)) {
            if (name == "method" || name == "access_token" || value.metaType() == QMetaType::fromType<FilePart>())
                continue;
            expected.append(QVariant(QVariantList{name, value.toString()}));
        }
        // Comparing JSON text makes order and repetition count. The fixed samples below don't
        // depend on the encoder: the list under "b" becomes a[b] sent twice, the nested map
        // becomes a[c][d], null becomes an empty value, and an empty list sends no field.
        QCOMPARE(Json::stringify(reply.value("fields")), Json::stringify(QVariant(expected)));
        QVERIFY(Json::stringify(reply.value("fields")).contains(R"(["a[b]","1"],["a[b]","2"],["a[c][d]","x"])"));
        QVERIFY(Json::stringify(reply.value("fields")).contains(R"(["none",""])"));
        QVERIFY(!Json::stringify(reply.value("fields")).contains(R"("empty")"));

        const QVariantList files = reply.list("files");
        QCOMPARE(files.size(), 1);
        const Map file = toMap(files.first());
        QCOMPARE(file.text("name"), QStringLiteral("upload"));
        QCOMPARE(file.text("file_name"), QStringLiteral("站包.zmo.gz"));
        QCOMPARE(QByteArray::fromBase64(file.text("content_base64").toLatin1()), QByteArray("\x00\x01zip\r\n--x\r\n--", 14));
        QCOMPARE(file.integer("size"), 14);
    }

    void restartedServiceAsksForInitialisation()
    {
        // The configuration is kept from the old run; the new service answers
        // code 17 until it is initialised, and the caller sees only the resent reply.
        QVERIFY(!serviceConfig().isEmpty());
        m_service.stop();
        QVERIFY(m_service.start());
        // The address is read again because it belongs to the new run. The echoed method below
        // shows that the reply is to the resent request, not to the initialisation.
        AppSettings::setServiceBaseUrl(m_service.baseUrl());
        const Map reply = call({{"method", "test.echo"}, {"k", "v"}});
        QCOMPARE(ServiceReply::code(reply), 0);
        QCOMPARE(reply.text("method"), QStringLiteral("test.echo"));
    }

    // Has to stay the last slot, as it leaves no process for others to call.
    void exitStopsTheServiceAndLaterCallsFailAsTransport()
    {
        const Map reply = QCoro::waitFor(exitService());
        QCOMPARE(ServiceReply::code(reply), 0);
        QVERIFY(m_service.waitForExit());
        const Map after = call({{"method", "admin.auth"}});
        QCOMPARE(ServiceReply::code(after), 101);
        // The text between the two checked ends is left open, so the test does not depend on how
        // the failure is worded there.
        QVERIFY(ServiceReply::message(after).startsWith("网络连接失败01:"));
        QVERIFY(ServiceReply::message(after).endsWith(" : admin.auth"));
    }
};

// No widgets are used here, so a core application without a display is enough.
QTEST_GUILESS_MAIN(TestE2eService)
#include "tst_e2e_service.moc"
