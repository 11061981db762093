// The server wrappers: the fields each sends, in order, and the reply handed back unchanged.

#include "servers/HostApi.h"
#include "service/AppSettings.h"
#include "service/Json.h"
#include "service/Preferences.h"
#include "service/ServiceConfig.h"
#include "support/ScriptedService.h"

#include <QTest>

#include <functional>
#include <memory>

using Call = std::function<QCoro::Task<Map>()>;
Q_DECLARE_METATYPE(Call)

namespace {

QStringList sentFields(const RecordedRequest &request)
{
    QStringList out;
    for (const auto &[name, value] : request.textFields())
        out << name + QLatin1Char('=') + value;
    return out;
}

// A stored anti-brute-force configuration, keys in the order the service keeps them.
Map fail2ban()
{
    return Map{{"status", true},
               {"cc", true},
               {"scan", false},
               {"web_old", true},
               {"web_new", false},
               {"cc_max_try", qint64(12)},
               {"cc_find_time", qint64(6)},
               {"cc_band_time", qint64(86400)},
               {"cc_port", QStringLiteral("80,443")},
               {"scan_max_try", qint64(20)},
               {"scan_find_time", qint64(60)},
               {"scan_band_time", qint64(3600)},
               {"scan_port", QStringLiteral("80,443,8888")}};
}

} // namespace

class TestHostApi : public QObject
{
    Q_OBJECT

    std::unique_ptr<ScriptedService> m_service;

private slots:
    void init()
    {
        m_service = std::make_unique<ScriptedService>();
        QVERIFY(m_service->isListening());
        AppSettings::setServiceBaseUrl(m_service->baseUrl());
        setServiceConfig(Map{{"ready", true}});
        setAppPreferences(createMemoryPreferenceStore());
    }

    void cleanup() { m_service.reset(); }

    void sendsFieldsInOrder_data()
    {
        QTest::addColumn<Call>("call");
        QTest::addColumn<QString>("method");
        QTest::addColumn<QStringList>("fields");

        QTest::newRow("searchHosts without keyword sends an empty one")
            << Call([] { return searchHosts(); }) << "host.search" << QStringList{"method=host.search", "keyword="};
        QTest::newRow("searchHosts with a null keyword")
            << Call([] { return searchHosts(QString()); }) << "host.search"
            << QStringList{"method=host.search", "keyword="};
        QTest::newRow("searchHosts with the typed text")
            << Call([] { return searchHosts(QStringLiteral("10.0.0.5 香港")); }) << "host.search"
            << QStringList{"method=host.search", QStringLiteral("keyword=10.0.0.5 香港")};
        QTest::newRow("getHost") << Call([] { return getHost(7); }) << "host.get"
                                 << QStringList{"method=host.get", "host_id=7"};
        QTest::newRow("deleteHost") << Call([] { return deleteHost(1234567890123); }) << "host.delete"
                                    << QStringList{"method=host.delete", "host_id=1234567890123"};
        QTest::newRow("setHostConfig")
            << Call([] { return setHostConfig(3, fail2ban()); }) << "host.config.set"
            << QStringList{"method=host.config.set", "host_id=3",
                           "fail2ban=" + Json::stringify(fail2ban())};
    }

    void sendsFieldsInOrder()
    {
        QFETCH(Call, call);
        QFETCH(QString, method);
        QFETCH(QStringList, fields);

        const QString replyText =
            QStringLiteral(R"({"msg":"服务器不存在","code":1,"host_list":[{"id":2,"alias":""}],"host":null})");
        m_service->reply(method, replyText);

        const Map reply = QCoro::waitFor(call());

        QCOMPARE(m_service->methods(), QStringList{method});
        QCOMPARE(sentFields(m_service->last(method)), fields);
        QCOMPARE(Json::stringify(reply), replyText);
    }

    // The settings travel as one text field holding the whole object, never as
    // fail2ban[...] fields, and read back to the same map in the same order.
    void setHostConfigSendsOneJsonField()
    {
        (void)QCoro::waitFor(setHostConfig(3, fail2ban()));
        const RecordedRequest sent = m_service->last("host.config.set");
        QCOMPARE(sent.names(), (QStringList{"method", "host_id", "fail2ban"}));
        const std::optional<Map> decoded = Json::parseObject(sent.field("fail2ban"));
        QVERIFY(decoded);
        QVERIFY(decoded->sameOrder(fail2ban()));
        QCOMPARE(decoded->value("status").typeId(), QMetaType::Bool);
        QCOMPARE(decoded->value("cc_band_time").typeId(), QMetaType::LongLong);
    }

    void transportFailureIsPassedOn_data()
    {
        QTest::addColumn<Call>("call");
        QTest::addColumn<QString>("method");

        QTest::newRow("searchHosts") << Call([] { return searchHosts(); }) << "host.search";
        QTest::newRow("getHost") << Call([] { return getHost(1); }) << "host.get";
        QTest::newRow("deleteHost") << Call([] { return deleteHost(1); }) << "host.delete";
        QTest::newRow("setHostConfig") << Call([] { return setHostConfig(1, fail2ban()); }) << "host.config.set";
    }

    void transportFailureIsPassedOn()
    {
        QFETCH(Call, call);
        QFETCH(QString, method);

        m_service->stop();
        const Map reply = QCoro::waitFor(call());
        QCOMPARE(reply.integer("code"), 101);
        QVERIFY2(reply.text("msg").endsWith(QStringLiteral(" : ") + method), qPrintable(reply.text("msg")));
    }
};

QTEST_GUILESS_MAIN(TestHostApi)
#include "tst_host_api.moc"
