#include "service/Json.h"
#include "service/Map.h"

#include <QtTest>

// The JSON layer keeps key order (requests and the re-encoded reply depend on
// it) and reads numbers, nulls and escapes the way the service writes them.
class TestJson final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void roundTripKeepsText_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("key order") << R"({"z":1,"a":2,"m":{"y":true,"b":null}})";
        QTest::newRow("code last") << R"({"msg":"","code":17})";
        QTest::newRow("arrays") << R"({"ids":[4,7],"rows":[{"a":1},[]],"e":{}})";
        QTest::newRow("chinese") << R"({"msg":"网络连接失败01:x : web.search"})";
        QTest::newRow("negative and double") << R"({"a":-3,"b":1.5,"c":0.1})";
        // (moc of Qt 6.4 misreads raw strings that hold \" or a lone quote)
        QTest::newRow("escapes") << "{\"s\":\"a\\\"b\\\\c\\nd\\u0001\"}";
    }
    void roundTripKeepsText()
    {
        QFETCH(QString, text);
        bool ok = false;
        const QVariant v = Json::parse(text, &ok);
        QVERIFY(ok);
        QCOMPARE(Json::stringify(v), text);
    }

    void compactsWhiteSpaceAndEscapes()
    {
        const auto map = Json::parseObject(" {\n \"code\" : 17 ,\t\"msg\": \"\\u4e2d\\/\" } ");
        QVERIFY(map);
        QCOMPARE(Json::stringify(*map), QStringLiteral(R"({"code":17,"msg":"中/"})"));
    }

    void typesOfValues()
    {
        const auto map = Json::parseObject(
            R"({"i":12,"big":12345678901234,"d":2.0,"e":1e3,"t":true,"n":null,"s":"x","l":[1],"m":{"k":"v"}})");
        QVERIFY(map);
        QCOMPARE(map->value("i").typeId(), int(QMetaType::LongLong));
        QCOMPARE(map->integer("big"), 12345678901234LL);
        QCOMPARE(map->value("d").typeId(), int(QMetaType::Double));
        QCOMPARE(map->value("e").toDouble(), 1000.0);
        QCOMPARE(map->flag("t"), true);
        QVERIFY(isNullValue(map->value("n")));
        QCOMPARE(map->text("n", "fallback"), QStringLiteral("fallback"));
        QCOMPARE(map->list("l").size(), 1);
        QCOMPARE(map->map("m").text("k"), QStringLiteral("v"));
    }

    void rejectsMalformed_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("empty") << "";
        QTest::newRow("html") << "<html>502</html>";
        QTest::newRow("trailing") << R"({"a":1} x)";
        QTest::newRow("unterminated") << "{\"a\":\"b";
        QTest::newRow("trailing comma") << R"({"a":1,})";
        QTest::newRow("leading zero") << R"({"a":01})";
        QTest::newRow("bare word") << R"({"a":nul})";
        QTest::newRow("control char") << "{\"a\":\"\x01\"}";
        QTest::newRow("deep") << QString(600, QLatin1Char('[')) + QString(600, QLatin1Char(']'));
    }
    void rejectsMalformed()
    {
        QFETCH(QString, text);
        bool ok = true;
        Json::parse(text, &ok);
        QVERIFY(!ok);
        QVERIFY(!Json::parseObject(text));
    }

    void arrayIsNotAnObject()
    {
        QVERIFY(!Json::parseObject("[1,2]"));
    }

    void mapInsertKeepsPositionAndEqualityIgnoresOrder()
    {
        Map a{{"x", 1}, {"y", 2}};
        a.insert("x", 3);
        QCOMPARE(a.keys(), (QStringList{"x", "y"}));
        a["z"] = 4;
        QCOMPARE(a.keys(), (QStringList{"x", "y", "z"}));
        const Map b{{"z", 4}, {"y", 2}, {"x", 3}};
        QVERIFY(a == b);
        QVERIFY(!a.sameOrder(b));
        QVERIFY(a.remove("y"));
        QVERIFY(!a.contains("y"));
    }

    void typedReads()
    {
        const Map m{{"s", "42"}, {"d", 3.9}, {"b", "true"}, {"n", jsonNull()}, {"vm", QVariantMap{{"k", 1}}}};
        QCOMPARE(m.integer("s"), 42);
        QCOMPARE(m.integer("d"), 3);
        QCOMPARE(m.integer("missing", 9), 9);
        QCOMPARE(m.integer("n", 5), 5);
        QVERIFY(m.flag("b"));
        QCOMPARE(m.map("vm").integer("k"), 1);
        QCOMPARE(m.map("s"), Map{});
    }
};

QTEST_APPLESS_MAIN(TestJson)
#include "tst_json.moc"
