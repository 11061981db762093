/*
 * Feeds JSON text to parse, parseObject and readObject and checks the values, their types and the
 * text that stringify writes back. Most checks come in pairs: a _data function fills rows, and
 * QtTest runs the function of the same name once per row. Rejection tests start ok at true and
 * acceptance tests at false, so a parser that leaves the flag alone fails. The typesOf helpers
 * turn a tree of values into text, so two readers can be compared by type as well as by value. The
 * last tests leave JSON and check Map itself.
 */
#include "service/Json.h"
#include "service/Map.h"

#include <QtTest>

#include <limits>

// The JSON layer keeps key order (requests and the re-encoded reply depend on
// it) and reads numbers, nulls and escapes the way the service writes them.
namespace {

// The type of every value, depth first, as text (the values may compare equal across types).
QString typesOf(const QVariant &value)
{
    // Maps and lists recurse and anything else ends in its metatype name, so {"a":[1,2.0]} gives
    // {a=[qlonglong,double]}. Entries come in the map's own order, so a difference in key order
    // shows as well.
    if (isMapValue(value)) {
        QStringList parts;
        for (const auto &[key, entry] : toMap(value))
            parts << key + "=" + typesOf(entry);
        return "{" + parts.join(',') + "}";
    }
    if (isListValue(value)) {
        QStringList parts;
        for (const QVariant &entry : value.toList())
            parts << typesOf(entry);
        return "[" + parts.join(',') + "]";
    }
    return QString::fromLatin1(value.metaType().name());
}

QString typesOf(const Map &map)
{
    // Wrapping the map in a QVariant sends it through the overload above, so the top level is
    // written the same way as nested maps.
    return typesOf(QVariant::fromValue(map));
}

} // namespace

class TestJson final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void roundTripKeepsText_data()
    {
        // Input and expected output are the same string, so each row must already be in the
        // compact form stringify writes. One space after a colon would fail the row.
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
        // The spelling decides the type: 2.0 is a double although its value is whole, while 12
        // above is an integer.
        QCOMPARE(map->value("d").typeId(), int(QMetaType::Double));
        QCOMPARE(map->value("e").toDouble(), 1000.0);
        QCOMPARE(map->flag("t"), true);
        QVERIFY(isNullValue(map->value("n")));
        // A key that is present but null counts as missing for text(), so the fallback comes back
        // and not an empty string.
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
        // The brackets balance, so depth is the one thing wrong here: 600 levels against the 513
        // that nesting_data allows.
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

    void numbers_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("type");
        QTest::addColumn<QVariant>("value");
        // The "type" column holds int, and QtTest checks the type of each streamed cell, so the
        // enum values are first stored as int.
        const int integer = QMetaType::LongLong, real = QMetaType::Double;
        QTest::newRow("zero") << "0" << integer << QVariant(qint64(0));
        // Without a fraction or exponent this is an integer, and integers have no negative zero,
        // so the sign is lost.
        QTest::newRow("minus zero") << "-0" << integer << QVariant(qint64(0));
        QTest::newRow("largest integer") << "9223372036854775807" << integer
                                         << QVariant(std::numeric_limits<qint64>::max());
        QTest::newRow("smallest integer") << "-9223372036854775808" << integer
                                          << QVariant(std::numeric_limits<qint64>::min());
        // One more than the largest qint64. The parser must notice the overflow and fall back to
        // double instead of wrapping round to a negative number.
        QTest::newRow("beyond qint64") << "9223372036854775808" << real << QVariant(9223372036854775808.0);
        QTest::newRow("far beyond qint64") << "-123456789012345678901" << real << QVariant(-123456789012345678901.0);
        QTest::newRow("fraction") << "-1.25" << real << QVariant(-1.25);
        QTest::newRow("whole with fraction") << "2.0" << real << QVariant(2.0);
        QTest::newRow("exponent") << "1E+3" << real << QVariant(1000.0);
        // The smallest positive double is still accepted; at the other end, 1e400 in
        // rejectsNumbers is refused because it exceeds the double range.
        QTest::newRow("negative exponent") << "5e-324" << real << QVariant(5e-324);
    }
    void numbers()
    {
        QFETCH(QString, text);
        QFETCH(int, type);
        QFETCH(QVariant, value);
        bool ok = false;
        // Inside an array the number is ended by a bracket and not by the end of the input.
        const QVariant list = Json::parse("[" + text + "]", &ok);
        QVERIFY(ok);
        const QVariant v = list.toList().value(0);
        // The type is compared separately because variants of different numeric types can be
        // equal, as 2.0 and 2 are.
        QCOMPARE(v.typeId(), type);
        QCOMPARE(v, value);
    }

    void rejectsNumbers_data()
    {
        QTest::addColumn<QString>("text");
        // The text doubles as the row name. Most rows break the JSON number grammar; 1e400 obeys
        // it but has no finite double value.
        for (const char *text : {"-", "1.", ".5", "1e", "1e+", "+1", "00", "-01", "0x10", "1e400", "Infinity"})
            QTest::newRow(text) << QString::fromLatin1(text);
    }
    void rejectsNumbers()
    {
        QFETCH(QString, text);
        bool ok = true;
        Json::parse("[" + text + "]", &ok);
        QVERIFY(!ok);
    }

    void strings_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QString>("expected");
        QTest::newRow("plain") << QByteArray("\"abc\"") << QStringLiteral("abc");
        // A null and an empty QString compare equal, so either result passes.
        QTest::newRow("empty") << QByteArray("\"\"") << QString();
        QTest::newRow("raw UTF-8") << QByteArray("\"中文😀\"") << QStringLiteral("中文😀");
        QTest::newRow("BMP escape between raw runs") << QByteArray("\"中\\u6587x\\u00e9\"") << QStringLiteral("中文xé");
        // The two escapes are halves of one character: 0x10000 + (0x3d << 10) + 0x200 = 0x1f600.
        // In the QString they stay two UTF-16 units.
        QTest::newRow("surrogate pair") << QByteArray("\"a\\ud83d\\ude00b\"") << QStringLiteral("a😀b");
        QTest::newRow("upper-case hex") << QByteArray("\"\\u00C9\\uD83D\\uDE00\"") << QStringLiteral("É😀");
        // Half a pair is neither refused nor replaced: the single unit 0xd83d is kept and the x
        // after it is read normally.
        QTest::newRow("lone high surrogate") << QByteArray("\"\\ud83dx\"") << QString(QChar(0xd83d)) + "x";
        QTest::newRow("every short escape") << QByteArray("\"\\\"\\\\\\/\\b\\f\\n\\r\\t\"") << QStringLiteral("\"\\/\b\f\n\r\t");
        // The length of 3 is given because a view made from the literal alone would stop at the
        // NUL.
        QTest::newRow("escaped NUL") << QByteArray("\"a\\u0000b\"") << QStringView(u"a\0b", 3).toString();
    }
    void strings()
    {
        QFETCH(QByteArray, json);
        QFETCH(QString, expected);
        bool ok = false;
        // The parse inside the comparison also sets ok, so the flag can be tested only afterwards.
        QCOMPARE(Json::parse(json, &ok).toString(), expected);
        QVERIFY(ok);
        // Keys are read the same way.
        const auto map = Json::readObject("{" + json + ":1}");
        QVERIFY(map);
        QCOMPARE(map->keys(), QStringList{expected});
    }

    void rejectsStrings_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::newRow("short \\u") << QByteArray("\"\\u12\"");
        QTest::newRow("bad hex") << QByteArray("\"\\u12g4\"");
        QTest::newRow("unknown escape") << QByteArray("\"\\x\"");
        QTest::newRow("backslash at the end") << QByteArray("\"\\");
        // The first \\n is a valid escape and the \n after it a real line break, so the check for
        // raw control characters must still work once an escape has been read.
        QTest::newRow("raw line break after an escape") << QByteArray("\"\\n\n\"");
        QTest::newRow("unterminated key") << QByteArray("{\"a");
    }
    void rejectsStrings()
    {
        QFETCH(QByteArray, json);
        bool ok = true;
        Json::parse(json, &ok);
        QVERIFY(!ok);
    }

    // A repeated key keeps its first place and its last value, at every level
    // and whatever the other objects hold.
    void repeatedKeys_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QString>("compact");
        QTest::newRow("flat") << QByteArray(R"({"b":1,"a":2,"b":3})") << R"({"b":3,"a":2})";
        // The last value of "a" replaces a whole object with 5, yet "a" stays in front of "b". The
        // inner objects use the same names without counting as repeats of the outer ones.
        QTest::newRow("same keys in the inner object")
            << QByteArray(R"({"a":{"a":1,"b":2},"b":{"b":1},"a":5})") << R"({"a":5,"b":{"b":1}})";
        QTest::newRow("inner repeat only") << QByteArray(R"({"a":{"b":1,"b":2},"b":[{"a":1},{"a":2}]})")
                                           << R"({"a":{"b":2},"b":[{"a":1},{"a":2}]})";
        QTest::newRow("records with the same keys in other orders")
            << QByteArray(R"([{"a":1,"b":2},{"b":3,"a":4},{"a":5,"a":6}])") << R"([{"a":1,"b":2},{"b":3,"a":4},{"a":6}])";
        const QByteArray longKey(100, 'k');
        QTest::newRow("long key") << QByteArray("{\"" + longKey + "\":1,\"x\":2,\"" + longKey + "\":3}")
                                  << QString::fromLatin1("{\"" + longKey + "\":3,\"x\":2}");
        QTest::newRow("escaped key") << QByteArray(R"({"a":1,"\u0061":2})") << R"({"a":2})";
        // More different keys than are shared: the later ones are compared as text.
        QByteArray many = "{";
        QString manyCompact = "{";
        // Both texts are built together. The input gets k4999 twice, first with 4999 and then with
        // -1; the expected text has it once, in its first place, with -1.
        for (int i = 0; i < 5000; ++i) {
            many += "\"k" + QByteArray::number(i) + "\":" + QByteArray::number(i) + ',';
            manyCompact += "\"k" + QString::number(i) + "\":" + (i == 4999 ? QString("-1") : QString::number(i)) + ',';
        }
        many += "\"k4999\":-1}";
        // Overwrites the comma left by the last pass of the loop.
        manyCompact.back() = '}';
        QTest::newRow("many keys") << many << manyCompact;
    }
    void repeatedKeys()
    {
        QFETCH(QByteArray, json);
        QFETCH(QString, compact);
        bool ok = false;
        QCOMPARE(Json::stringify(Json::parse(json, &ok)), compact);
        QVERIFY(ok);
    }

    void nesting_data()
    {
        QTest::addColumn<int>("depth");
        QTest::addColumn<bool>("accepted");
        // These two rows fix the exact limit: 513 open containers pass and 514 do not.
        QTest::newRow("deepest accepted") << 513 << true;
        QTest::newRow("one deeper") << 514 << false;
    }
    void nesting()
    {
        QFETCH(int, depth);
        QFETCH(bool, accepted);
        QByteArray arrays = QByteArray(depth, '[') + QByteArray(depth, ']');
        // Starts at the opposite of the expected result, so parse has to write the flag in both
        // cases.
        bool ok = !accepted;
        Json::parse(arrays, &ok);
        QCOMPARE(ok, accepted);
        // Objects nest the same way.
        QByteArray objects;
        // The innermost {} is one level itself, hence depth - 1 wrappers: depth 3 gives
        // {"a":{"a":{}}}.
        for (int i = 0; i < depth - 1; ++i)
            objects += "{\"a\":";
        objects += "{}" + QByteArray(depth - 1, '}');
        QCOMPARE(Json::readObject(objects).has_value(), accepted);
        if (accepted)
            QCOMPARE(Json::stringify(*Json::readObject(objects)), QString::fromLatin1(objects));
    }

    // readObject reads what parseObject reads; AsCompacted gives what
    // stringify() and parsing again give, value types included.
    void readObject_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::newRow("key order and types")
            << QByteArray(R"({"z":1,"a":[true,null,"x",{"k":-2}],"m":{"y":1.5,"b":{}},"s":"中\u6587😀"})");
        // Whole doubles are where the two number modes part. stringify writes 2.0 as 2, which
        // parses again as an integer, so AsCompacted must return an integer where the plain mode
        // keeps the double.
        QTest::newRow("whole doubles") << QByteArray(R"({"a":2.0,"b":1e3,"c":-0.0,"d":1e15,"e":1e21,"f":-1.0E2})");
        QTest::newRow("other doubles") << QByteArray(R"({"a":0.1,"b":1.5e-7,"c":9223372036854775808,"d":1e300})");
        QTest::newRow("spaced") << QByteArray(" {\n  \"a\" : [ 1 , 2.50 ] ,\r\n\t\"b\" : { } } ");
        QTest::newRow("not an object") << QByteArray("[1]");
        QTest::newRow("malformed") << QByteArray(R"({"a":1,})");
        QTest::newRow("empty") << QByteArray();
    }
    void readObject()
    {
        QFETCH(QByteArray, json);
        const auto parsed = Json::parseObject(QString::fromUtf8(json));
        const auto read = Json::readObject(json);
        QCOMPARE(read.has_value(), parsed.has_value());
        const auto compacted = Json::readObject(json, Json::Numbers::AsCompacted);
        QCOMPARE(compacted.has_value(), parsed.has_value());
        // For refused input it is enough that the three readers agree; past this point the
        // optionals are dereferenced.
        if (!parsed)
            return;
        QVERIFY(read->sameOrder(*parsed));
        QCOMPARE(Json::stringify(*read), Json::stringify(*parsed));
        QCOMPARE(typesOf(*read), typesOf(*parsed));

        // Builds the reference for AsCompacted the long way, by writing the map and parsing the
        // text again.
        const auto again = Json::parseObject(Json::stringify(*parsed));
        QVERIFY(again);
        QVERIFY(compacted->sameOrder(*again));
        QCOMPARE(typesOf(*compacted), typesOf(*again));
    }

    void arrayIsNotAnObject()
    {
        QVERIFY(!Json::parseObject("[1,2]"));
    }

    void mapInsertKeepsPositionAndEqualityIgnoresOrder()
    {
        Map a{{"x", 1}, {"y", 2}};
        // Inserting an existing key changes its value in place, while operator[] with a new key
        // appends it.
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
        // The fraction is cut off, not rounded: 3.9 gives 3.
        QCOMPARE(m.integer("d"), 3);
        QCOMPARE(m.integer("missing", 9), 9);
        // A JSON null gives the fallback, just as a missing key does.
        QCOMPARE(m.integer("n", 5), 5);
        QVERIFY(m.flag("b"));
        QCOMPARE(m.map("vm").integer("k"), 1);
        // Text where a map is asked for gives an empty map, not an error.
        QCOMPARE(m.map("s"), Map{});
    }
};

QTEST_APPLESS_MAIN(TestJson)
#include "tst_json.moc"
