// How a request map becomes multipart/form-data fields.

#include "service/LocalServiceClient.h"
#include "support/ScriptedService.h"

#include <QTest>

namespace {

// "name=value" for text fields, "name=@fileName:content" for files.
QStringList describe(const QList<std::pair<QString, QVariant>> &fields)
{
    QStringList out;
    for (const auto &[name, value] : fields) {
        // The check is for the exact type, and it comes first because a file needs its name and
        // bytes shown, which the plain toString() branch would not give.
        if (value.metaType() == QMetaType::fromType<FilePart>()) {
            const FilePart part = value.value<FilePart>();
            // Bytes that are not valid UTF-8 turn into replacement characters here, so an expected
            // string for binary content has to be built with the same fromUtf8() call.
            out << name + QStringLiteral("=@") + part.fileName + QLatin1Char(':') + QString::fromUtf8(part.content);
        } else {
            out << name + QLatin1Char('=') + value.toString();
        }
    }
    return out;
}

// Same notation for parts read back from an encoded body. Both overloads must format alike,
// because fields() and bodyRoundTrip() compare against the same expected lists.
QStringList describe(const QList<FormPart> &parts)
{
    QStringList out;
    for (const FormPart &part : parts) {
        out << (part.isFile ? part.name + QStringLiteral("=@") + part.fileName + QLatin1Char(':') + part.value
                            : part.name + QLatin1Char('=') + part.value);
    }
    return out;
}

// Wraps a Map so that it can sit as a value inside another Map or a QVariantList.
QVariant m(const Map &map) { return QVariant::fromValue(map); }

} // namespace

// Qt Test runs each private slot as a test, and a slot with the suffix _data supplies the rows for
// the slot it is named after.
class TestFormEncoding : public QObject
{
    Q_OBJECT

private slots:
    // bodyRoundTrip_data() calls this too, so a row added here is checked both as a field list and
    // after encoding and parsing.
    void fields_data()
    {
        // Column names and types must match the QFETCH calls in both tests that use these rows.
        QTest::addColumn<Map>("request");
        QTest::addColumn<QStringList>("expected");

        QTest::newRow("plain values at the top")
            << Map{{"method", QStringLiteral("web.search")}, {"page", qint64(1)}}
            << QStringList{"method=web.search", "page=1"};
        QTest::newRow("nested map a[b]") << Map{{"a", m(Map{{"b", qint64(1)}})}} << QStringList{"a[b]=1"};
        QTest::newRow("deeper map a[b][c]")
            << Map{{"a", m(Map{{"b", m(Map{{"c", QStringLiteral("x")}})}})}} << QStringList{"a[b][c]=x"};
        QTest::newRow("list of plain values repeats the name")
            << Map{{"ids", QVariantList{qint64(4), qint64(7)}}} << QStringList{"ids=4", "ids=7"};
        QTest::newRow("string list repeats the name")
            << Map{{"s", QStringList{"a", "b"}}} << QStringList{"s=a", "s=b"};
        // The index goes between the list's name and the map's key, which keeps the two "a" values
        // apart: rows[0][a] and rows[1][a].
        QTest::newRow("list of maps gets indexes")
            << Map{{"rows", QVariantList{m(Map{{"a", qint64(1)}}), m(Map{{"a", qint64(2)}, {"b", QStringLiteral("y")}})}}}
            << QStringList{"rows[0][a]=1", "rows[1][a]=2", "rows[1][b]=y"};
        QTest::newRow("list inside a map keeps the map's name")
            << Map{{"a", m(Map{{"b", QVariantList{qint64(1), qint64(2)}}})}} << QStringList{"a[b]=1", "a[b]=2"};
        // Only the outer position becomes an index. The inner lists then act as plain lists named
        // m[0] and m[1], so 1 and 2 both appear as m[0].
        QTest::newRow("list of lists")
            << Map{{"m", QVariantList{QVariantList{qint64(1), qint64(2)}, QVariantList{qint64(3)}}}}
            << QStringList{"m[0]=1", "m[0]=2", "m[1]=3"};
        // The index is the position in the whole list, not a count of maps: the map follows one
        // plain value, so it gets 1.
        QTest::newRow("mixed list: plain values without index, maps with their index")
            << Map{{"l", QVariantList{qint64(1), m(Map{{"a", qint64(2)}}), qint64(3)}}}
            << QStringList{"l=1", "l[1][a]=2", "l=3"};
        QTest::newRow("QVariantMap counts as a map")
            << Map{{"q", QVariantMap{{"k", QStringLiteral("v")}}}} << QStringList{"q[k]=v"};
        QTest::newRow("null is an empty field")
            << Map{{"x", jsonNull()}, {"y", QVariant()}} << QStringList{"x=", "y="};
        QTest::newRow("null inside a list and a map")
            << Map{{"l", QVariantList{jsonNull()}}, {"a", m(Map{{"b", jsonNull()}})}} << QStringList{"l=", "a[b]="};
        // This holds below the top level as well: "n" contains only an empty list, so it leaves no
        // field either.
        QTest::newRow("empty list and empty map send nothing")
            << Map{{"l", QVariantList{}}, {"m", m(Map{})}, {"k", QStringLiteral("v")}, {"n", m(Map{{"e", QVariantList{}}})}}
            << QStringList{"k=v"};
        QTest::newRow("empty text is still a field") << Map{{"t", QString()}} << QStringList{"t="};
        QTest::newRow("booleans") << Map{{"t", true}, {"f", false}} << QStringList{"t=true", "f=false"};
        // 9007199254740993 is 2^53 + 1, which a double cannot hold. A detour through double would
        // end in 992.
        QTest::newRow("integers")
            << Map{{"i", 42}, {"n", qint64(-7)}, {"big", qint64(9007199254740993LL)}, {"z", qint64(0)}}
            << QStringList{"i=42", "n=-7", "big=9007199254740993", "z=0"};
        QTest::newRow("doubles in their shortest form")
            << Map{{"a", 0.1}, {"b", 2.5}, {"c", 3.0}, {"d", -0.75}}
            << QStringList{"a=0.1", "b=2.5", "c=3", "d=-0.75"};
        // Values are not percent-encoded: "%20" stays as it is, and the line break inside the text
        // must not end the part when the body is parsed.
        QTest::newRow("text unchanged, Chinese and form characters included")
            << Map{{"title", QStringLiteral("中文 标题 & a=b?c%20\"q\"\r\nline")}}
            << QStringList{QStringLiteral("title=中文 标题 & a=b?c%20\"q\"\r\nline")};
        // The explicit length 6 covers the byte 0x89, "PNG", CR and LF. 0x89 alone is not valid
        // UTF-8, so both sides show the same replacement character.
        QTest::newRow("file part")
            << Map{{"method", QStringLiteral("image.upload")},
                   {"file", QVariant::fromValue(FilePart{QStringLiteral("图片.png"), QByteArray("\x89PNG\r\n", 6)})}}
            << QStringList{"method=image.upload", QStringLiteral("file=@图片.png:") + QString::fromUtf8("\x89PNG\r\n", 6)};
        // The lists are compared in order, so sorting keys at either level, as QVariantMap does,
        // would fail this row.
        QTest::newRow("order is the map's insertion order, at every depth")
            << Map{{"z", qint64(1)}, {"a", qint64(2)}, {"m", m(Map{{"y", qint64(1)}, {"b", qint64(2)}})}, {"c", qint64(3)}}
            << QStringList{"z=1", "a=2", "m[y]=1", "m[b]=2", "c=3"};
    }

    // Looks at the flattened fields before any encoding, so a row failing only in bodyRoundTrip()
    // points to the encoding or the parsing.
    void fields()
    {
        QFETCH(Map, request);
        QFETCH(QStringList, expected);
        QCOMPARE(describe(LocalServiceClient::formFields(request)), expected);
    }

    // The body, parsed back the way a service parses it, gives the same fields.
    void bodyRoundTrip_data() { fields_data(); }
    void bodyRoundTrip()
    {
        QFETCH(Map, request);
        QFETCH(QStringList, expected);
        const auto fields = LocalServiceClient::formFields(request);
        // The boundary is chosen from the fields of the same request that is then encoded, since
        // it has to be absent from their content.
        const auto encoded = LocalServiceClient::encode(request, LocalServiceClient::chooseBoundary(fields));
        QVERIFY(encoded.contentType.startsWith("multipart/form-data; boundary="));
        QCOMPARE(describe(parseFormBody(encoded.body, encoded.contentType)), expected);
    }

    // A fixed boundary makes the whole body predictable, so it can be compared byte for byte.
    void exactBody()
    {
        const Map request{{"method", QStringLiteral("x")},
                          {"a", m(Map{{"b", qint64(1)}})},
                          {"f", QVariant::fromValue(FilePart{QStringLiteral("a.txt"), "hi"})},
                          {"n", jsonNull()}};
        const auto encoded = LocalServiceClient::encode(request, "BOUND");
        QCOMPARE(encoded.contentType, QByteArray("multipart/form-data; boundary=BOUND"));
        // Only the file part carries a Content-Type line. The null field still gets a full part:
        // its header, the blank line, then an empty value with its line end.
        QCOMPARE(encoded.body,
                 QByteArray("--BOUND\r\n"
                            "Content-Disposition: form-data; name=\"method\"\r\n\r\n"
                            "x\r\n"
                            "--BOUND\r\n"
                            "Content-Disposition: form-data; name=\"a[b]\"\r\n\r\n"
                            "1\r\n"
                            "--BOUND\r\n"
                            "Content-Disposition: form-data; name=\"f\"; filename=\"a.txt\"\r\n"
                            "Content-Type: application/octet-stream\r\n\r\n"
                            "hi\r\n"
                            "--BOUND\r\n"
                            "Content-Disposition: form-data; name=\"n\"\r\n\r\n"
                            "\r\n"
                            "--BOUND--\r\n"));
    }

    void emptyMapHasOnlyTheClosingDelimiter()
    {
        QCOMPARE(LocalServiceClient::encode(Map{}, "B").body, QByteArray("--B--\r\n"));
    }

    // A quote or line break in a name would end the part's header: only those are escaped.
    void namesCannotBreakTheHeader()
    {
        // The field name becomes a%22b%0D%0Ac in the header, and parsing must give back the
        // original quote and line break.
        const Map request{{"a\"b\r\nc", QStringLiteral("v")},
                          {"f", QVariant::fromValue(FilePart{QStringLiteral("x\".txt"), "c"})}};
        const auto encoded = LocalServiceClient::encode(request, "B");
        QVERIFY(encoded.body.contains("name=\"a%22b%0D%0Ac\""));
        QVERIFY(encoded.body.contains("filename=\"x%22.txt\""));
        const auto parts = parseFormBody(encoded.body, encoded.contentType);
        // QCOMPARE leaves the test on a mismatch, so the indexing below runs only when both parts
        // exist.
        QCOMPARE(parts.size(), 2);
        QCOMPARE(parts[0].name, QStringLiteral("a\"b\r\nc"));
        QCOMPARE(parts[1].fileName, QStringLiteral("x\".txt"));
    }

    void boundaryIsFreshAndAbsentFromTheBody()
    {
        const Map request{{"text", QStringLiteral("--tarnwick-")}};
        const auto fields = LocalServiceClient::formFields(request);
        const QByteArray first = LocalServiceClient::chooseBoundary(fields);
        const QByteArray second = LocalServiceClient::chooseBoundary(fields);
        // Both calls get the same fields, so the boundary cannot depend on the content alone.
        QVERIFY(first != second);
        QVERIFY(first.size() >= 24);
        const auto encoded = LocalServiceClient::encode(request, first);
        // One field gives one opening and one closing delimiter. A third match would mean that the
        // boundary also occurs in the content.
        QCOMPARE(encoded.body.count("--" + first), 2);
    }
};

// The guiless main creates a QCoreApplication, so the test runs without a display.
QTEST_GUILESS_MAIN(TestFormEncoding)
#include "tst_form_encoding.moc"
