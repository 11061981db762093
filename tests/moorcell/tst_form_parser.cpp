// moorcell's form parser on its own: multipart and URL-encoded bodies from
// memory and from a spooled file, text checks, the field cap, time linear in
// the body, file parts streamed to temporary files.

#include "ApiRequest.h"
#include "FormParser.h"
#include "support/ProcessMemory.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <string>

using moorcell::FormError;
using moorcell::ParsedForm;
using moorcell::RequestBody;
namespace FormLimits = moorcell::FormLimits;

namespace {

// The boundary "XyZ" is written out again in partText(), multipartBody() and the hand-made bodies
// below, so a change here must be made there too.
const std::string multipartType = "multipart/form-data; boundary=XyZ";
const std::string urlEncodedType = "application/x-www-form-urlencoded";

// A part without fileName is written as a text field. With one, even an empty one, it becomes a
// file part, so the optional carries more than the string alone could.
struct Part
{
    std::string name;
    std::string value;
    std::optional<std::string> fileName = {};
};

// Name, file name and value go in as they are, without escaping, so a quote or a delimiter in them
// changes the body's structure. The CRLF at the end belongs to the next delimiter and not to the
// value; what follows must therefore start with "--XyZ".
std::string partText(const Part &part)
{
    std::string text = "--XyZ\r\nContent-Disposition: form-data; name=\"" + part.name + '"';
    if (part.fileName)
        text += "; filename=\"" + *part.fileName + "\"\r\nContent-Type: application/x-gzip";
    return text + "\r\n\r\n" + part.value + "\r\n";
}

// Adds the closing boundary that partText() leaves out; an empty list gives just "--XyZ--\r\n".
std::string multipartBody(const std::vector<Part> &parts)
{
    std::string body;
    for (const Part &part : parts)
        body += partText(part);
    return body + "--XyZ--\r\n";
}

// n text fields "f0"="v0", ...
std::string manyFields(int n)
{
    // No closing boundary is added: callers append "--XyZ--", further parts or a broken tail.
    std::string body;
    for (int i = 0; i < n; ++i)
        body += partText({"f" + std::to_string(i), "v" + std::to_string(i)});
    return body;
}

// Fields as "name=value", then files as "file:name/file name/type=content", joined by '|'.
QByteArray describe(const ParsedForm &form)
{
    // Fields come out grouped by name, not in the order of the body: "a=1&b=2&a=3" gives
    // "a=1|a=3|b=2". Files follow all the fields, even when a file part came first in the body.
    QByteArrayList out;
    for (const auto &[name, values] : form.fields.entries()) {
        for (const std::string &value : values)
            out << QByteArray::fromStdString(name + "=" + value);
    }
    for (const moorcell::FileUpload &file : form.files) {
        out << QByteArray::fromStdString("file:" + file.fieldName + "/" + file.fileName + "/" + file.contentType + "="
                                         + file.readAll());
    }
    // A form with nothing in it gives an empty array. For others the number of '|' plus one is the
    // number of values and files, as long as none of them contains a '|';
    // expectAcceptedOrRefused() counts that way.
    return out.join('|');
}

// Turns success and refusal into one kind of text, so a data row needs a single expected column
// for both. The form is a temporary that dies inside this call, and its uploads with it; callers
// can look for leftover files as soon as it returns. Exceptions other than FormError pass through.
QByteArray outcome(const std::function<ParsedForm()> &parse)
{
    try {
        return describe(parse());
    } catch (const FormError &e) {
        return "error " + QByteArray::number(e.code()) + ": " + e.what();
    }
}

// These must match, byte for byte, what outcome() builds from a FormError: "error ", the code, ":
// " and the message.
const QByteArray malformedError = QByteArray("error 400: ") + FormLimits::malformed;
const QByteArray invalidTextError = QByteArray("error 400: ") + FormLimits::invalidText;
const QByteArray tooManyFieldsError = QByteArray("error 400: ") + FormLimits::tooManyFields;

// Keeps the nine permission bits and drops the file type, so the result compares with an octal
// mode such as 0600. A failed stat gives -1, which equals no mode.
int permissions(const QString &path)
{
    struct stat info {};
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? int(info.st_mode & 0777) : -1;
}

// The fastest of five runs of each, in nanoseconds. The two take turns, so
// that both meet the same load of a busy machine: the one is the other's
// baseline.
std::pair<qint64, qint64> fastestOfEach(const std::function<void()> &first, const std::function<void()> &second)
{
    // -1 means no run yet; the first time measured replaces it, and later ones only when they are
    // shorter.
    qint64 best[2] = {-1, -1};
    for (int i = 0; i < 5; ++i) {
        for (int which = 0; which < 2; ++which) {
            QElapsedTimer clock;
            clock.start();
            (which == 0 ? first : second)();
            const qint64 took = clock.nsecsElapsed();
            best[which] = best[which] < 0 ? took : std::min(best[which], took);
        }
    }
    return {best[0], best[1]};
}

} // namespace

// QtTest runs the private slots as tests, calling init() before each one and before each data row,
// and takes the rows from the slot of the same name ending in _data. Rows therefore start with an
// empty folder of their own, and a check that no temporary file is left sees only what its own row
// did.
class FormParserTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void multipartShapes_data();
    void multipartShapes();
    void delimiterAcrossReads();
    void escapeAcrossReads();
    void urlEncoded_data();
    void urlEncoded();
    void invalidText_data();
    void invalidText();
    void fieldCap_data();
    void fieldCap();
    void textCap_data();
    void textCap();
    void timeIsLinear();
    void largeFilePartStaysOutOfMemory();
    void tempFilesGoWithTheLastUpload();

private:
    // Only the parent folder is made by init(); this one does not exist until a parse needs it.
    QString spoolDir() const { return m_dir->path() + "/spool"; }
    // A body is given either as text or as the path of a file, the other being empty; the size in
    // bytes is set in both cases. spooled() is the counterpart with the path.
    RequestBody inMemory(const std::string &body) const { return {body, {}, body.size()}; }
    RequestBody spooled(const std::string &body);
    ParsedForm parse(const std::string &type, const RequestBody &body)
    {
        return moorcell::parseForm(type, body, spoolDir().toStdString());
    }
    // The spool folder's files.
    QStringList spooledFiles() const;
    // Parses the row's body (columns contentType, body, accepted) from memory:
    // accepted, with that many fields when fields > 0, or refused with refusal.
    // No temporary file is left either way.
    void expectAcceptedOrRefused(const QByteArray &refusal, int fields = 0);

    // Optional so that init() can replace it: a QTemporaryDir cannot be assigned, but emplace()
    // destroys the old one, which deletes its folder, and makes a new one.
    std::optional<QTemporaryDir> m_dir;
    // Number of the last body file written by spooled(). It goes on counting through the whole
    // run, and the loops over many sizes use it to name the file they delete.
    int m_bodies = 0;
};

void FormParserTest::init()
{
    m_dir.emplace();
    QVERIFY(m_dir->isValid());
}

// Writes the body to "body-N" beside the spool folder, not in it, so spooledFiles() does not count
// it. The file is closed, and with that flushed, before the caller gets to use the path. A failed
// write ends the program through qFatal, since QVERIFY returns without a value and cannot be used
// in a function that returns one.
RequestBody FormParserTest::spooled(const std::string &body)
{
    const QString path = m_dir->filePath("body-" + QString::number(++m_bodies));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(body.data(), qint64(body.size())) != qint64(body.size()))
        qFatal("cannot write %s", qPrintable(path));
    return {{}, path.toStdString(), body.size()};
}

// Hidden files are included so that a temporary file with a leading dot is not missed. A folder
// that does not exist gives an empty list, which suits parses that stored nothing.
QStringList FormParserTest::spooledFiles() const
{
    return QDir(spoolDir()).entryList(QDir::Files | QDir::Hidden);
}

// QFETCH reads the current row here as it would in the test function itself. A failed QCOMPARE
// leaves only this helper, not its caller, so callers should do nothing after it that relies on
// success.
void FormParserTest::expectAcceptedOrRefused(const QByteArray &refusal, int fields)
{
    QFETCH(QByteArray, contentType);
    QFETCH(QByteArray, body);
    QFETCH(bool, accepted);
    const QByteArray result = outcome([&] { return parse(contentType.toStdString(), inMemory(body.toStdString())); });
    // An accepted form is reduced to one word, so a failure does not print a huge body, while an
    // unexpected error shows in full. This needs rows whose first field name does not begin with
    // "error".
    QCOMPARE(result.startsWith("error") ? result : QByteArray("accepted"), accepted ? QByteArray("accepted") : refusal);
    // One '|' stands between two entries, so three fields give two of them. File parts count here
    // as well, since describe() lists them in the same way.
    if (accepted && fields > 0)
        QCOMPARE(result.count('|') + 1, fields);
    QCOMPARE(spooledFiles(), QStringList());
}

// Rows hold a content type, a body and what outcome() should return, either the described form or
// an error text. multipartShapes() runs each of them from memory and from a file.
void FormParserTest::multipartShapes_data()
{
    QTest::addColumn<QByteArray>("contentType");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QByteArray>("expected");

    const QByteArray type = QByteArray::fromStdString(multipartType);
    // A complete part, so rows can place it before or after others. filePart below stops after its
    // headers, and each row adds the content and the delimiter.
    const QByteArray textPart = "--XyZ\r\nContent-Disposition: form-data; name=\"a\"\r\n\r\n1\r\n";
    const QByteArray filePart = "--XyZ\r\nContent-Disposition: form-data; name=\"up\"; filename=\"站包.zmo.gz\"\r\n"
                                "Content-Type: application/x-gzip\r\n\r\n";
    const QByteArray fileOf = "file:up/站包.zmo.gz/application/x-gzip=";

    QTest::newRow("fields in order, repeated names kept")
        << type
        << textPart + "--XyZ\r\nContent-Disposition: form-data; name=\"中文\"\r\n\r\n值\r\n" + textPart
               + "--XyZ\r\nContent-Disposition: form-data; name=\"e\"\r\n\r\n\r\n--XyZ--\r\n"
        << QByteArray("a=1|a=1|中文=值|e=");
    // The length is given because the content starts with a zero byte, where a plain C string
    // would end. The bytes are 00, 01, "zip", CRLF, "--x", CRLF, "--": 14 in all.
    const QByteArray binary("\x00\x01zip\r\n--x\r\n--", 14);
    // The content's own "\r\n--" is directly followed by the real "\r\n--XyZ--". A search that
    // gives up on the first match without looking again from the second CR would miss the
    // delimiter.
    QTest::newRow("file ending in CRLF--") << type << filePart + binary + "\r\n--XyZ--\r\n" << fileOf + binary;
    // Of the three CRLFs after "end" only the last belongs to the delimiter, so two stay in the
    // content. The body also ends right at "--", without a line end.
    QTest::newRow("file ending in CRLF") << type << filePart + "end\r\n\r\n\r\n--XyZ--" << fileOf + "end\r\n\r\n";
    QTest::newRow("empty file") << type << filePart + "\r\n--XyZ--\r\n" << fileOf;
    // Each piece fails as a delimiter for a reason of its own: the first has no CRLF of the
    // content before it, "-XyZ" lacks a dash, "--Xy" is cut short, "--XyZZ" goes on, "--XyZ-x" has
    // one closing dash, "--XyZ \tz" has text after the padding and "--XyZ\rq" has a CR without LF.
    // All of it must stay in the file.
    QTest::newRow("boundary-like text in content")
        << type << filePart + "--XyZ\r\n-XyZ\r\n--Xy\r\n--XyZZ\r\n--XyZ-x\r\n--XyZ \tz\r\n--XyZ\rq\r\n--XyZ--\r\n"
        << fileOf + "--XyZ\r\n-XyZ\r\n--Xy\r\n--XyZZ\r\n--XyZ-x\r\n--XyZ \tz\r\n--XyZ\rq";
    // The order of name and filename must not matter, and a file part without a type gets
    // application/octet-stream. The field is expected first only because describe() lists fields
    // before files.
    QTest::newRow("file name without type, field after")
        << type
        << "--XyZ\r\nContent-Disposition: form-data; filename=\"a b.txt\"; name=\"f\"\r\n\r\nx\r\n" + textPart
               + "--XyZ--"
        << QByteArray("a=1|file:f/a b.txt/application/octet-stream=x");
    // Bytes that are not UTF-8 in a part's type lead to the default type, whereas in a name or
    // file name they refuse the whole form, as the invalidText rows show.
    QTest::newRow("type that is not text dropped")
        << type << QByteArray("--XyZ\r\nContent-Disposition: form-data; name=\"f\"; filename=\"n\"\r\n"
                              "Content-Type: image/\xFF\r\n\r\nx\r\n--XyZ--")
        << QByteArray("file:f/n/application/octet-stream=x");
    QTest::newRow("empty file name is a file part")
        << type << QByteArray("--XyZ\r\nContent-Disposition: form-data; name=\"f\"; filename=\"\"\r\n\r\n\r\n--XyZ--")
        << QByteArray("file:f//application/octet-stream=");
    // The first "--XyZ" stands in the middle of a line and so opens nothing. After the closing
    // boundary even a well-formed "--XyZ" line is ignored.
    QTest::newRow("preamble and epilogue ignored")
        << type << "preamble --XyZ\r\nmore\r\n" + textPart + "--XyZ--\r\nepilogue\r\n--XyZ\r\n" << QByteArray("a=1");
    QTest::newRow("CRLF before the first boundary") << type << "\r\n" + textPart + "--XyZ--" << QByteArray("a=1");
    // Mixes the tolerated variants: an unquoted name, header names and values in any case, folded
    // lines and a semicolon before the fold. The values still end in CRLF before the boundary,
    // which is required; the row with LF throughout is refused.
    QTest::newRow("padding after boundaries, LF line ends in headers")
        << type
        << QByteArray("--XyZ \t\ncontent-disposition:form-data;name=a\nX-Other: 1\n  folded\n\n1\r\n--XyZ  \r\n"
                      "Content-Disposition: FORM-DATA; NAME=\"b\";\r\n\tfilename=\"c\"\r\n\r\n2\r\n--XyZ--")
        << QByteArray("a=1|file:b/c/application/octet-stream=2");
    QTest::newRow("quoted boundary with a space")
        << QByteArray("Multipart/Form-Data; charset=utf-8; boundary=\"a b\"")
        << QByteArray("--a b\r\nContent-Disposition: form-data; name=\"k\"\r\n\r\nv\r\n--a b--\r\n") << QByteArray("k=v");
    // A closing boundary alone makes a valid, empty form, unlike the empty body further down.
    QTest::newRow("no parts") << type << QByteArray("--XyZ--\r\n") << QByteArray();

    QTest::newRow("missing final boundary") << type << textPart + "--XyZ\r\nContent-Disposition: form-data; name=\"b\"\r\n\r\n2"
                                            << malformedError;
    // After a boundary there must be a line end or "--"; here the body stops before either.
    QTest::newRow("cut after a boundary") << type << textPart + "--XyZ" << malformedError;
    QTest::newRow("cut in the headers") << type << QByteArray("--XyZ\r\nContent-Disposition: form-data; name=\"a\"\r\n")
                                        << malformedError;
    QTest::newRow("no boundary in the body") << type << QByteArray("a=1&b=2") << malformedError;
    QTest::newRow("empty body") << type << QByteArray() << malformedError;
    // The value is never ended, since a delimiter inside the body has to begin with CRLF.
    QTest::newRow("LF line ends throughout")
        << type << QByteArray("--XyZ\nContent-Disposition: form-data; name=\"a\"\n\n1\n--XyZ--\n") << malformedError;
    QTest::newRow("part without a name")
        << type << QByteArray("--XyZ\r\nContent-Disposition: form-data; filename=\"x\"\r\n\r\n1\r\n--XyZ--") << malformedError;
    QTest::newRow("part without disposition")
        << type << QByteArray("--XyZ\r\nContent-Type: text/plain\r\n\r\n1\r\n--XyZ--") << malformedError;
    QTest::newRow("disposition not form-data")
        << type << QByteArray("--XyZ\r\nContent-Disposition: attachment; name=\"a\"\r\n\r\n1\r\n--XyZ--") << malformedError;
    QTest::newRow("unclosed quote")
        << type << QByteArray("--XyZ\r\nContent-Disposition: form-data; name=\"a\r\n\r\n1\r\n--XyZ--") << malformedError;
    QTest::newRow("header line without colon")
        << type << QByteArray("--XyZ\r\nContent-Disposition: form-data; name=\"a\"\r\nbroken\r\n\r\n1\r\n--XyZ--")
        << malformedError;
    QTest::newRow("oversized part header")
        << type << "--XyZ\r\nContent-Disposition: form-data; name=\"a\"\r\nX: " + QByteArray(20000, 'h') + "\r\n\r\n1\r\n--XyZ--"
        << malformedError;
    QTest::newRow("endless padding after a boundary") << type << "--XyZ" + QByteArray(100, ' ') + "\r\n" << malformedError;
    QTest::newRow("no boundary parameter") << QByteArray("multipart/form-data") << textPart << malformedError;
    // The body is nothing but its closing boundary, a form that the "no parts" row accepts with a
    // short boundary. Only the length of 71 is left as a reason to refuse it.
    QTest::newRow("boundary over 70 characters")
        << "multipart/form-data; boundary=" + QByteArray(71, 'b') << "--" + QByteArray(71, 'b') + "--" << malformedError;
    QTest::newRow("other content type") << QByteArray("text/plain") << QByteArray("a=1") << malformedError;
    QTest::newRow("no content type") << QByteArray() << QByteArray("a=1") << malformedError;
}

void FormParserTest::multipartShapes()
{
    QFETCH(QByteArray, contentType);
    QFETCH(QByteArray, body);
    QFETCH(QByteArray, expected);
    const std::string type = contentType.toStdString();
    const std::string text = body.toStdString();
    // The same text goes through both sources, because a spooled body reaches the parser in
    // several reads and one in memory does not have to.
    QCOMPARE(outcome([&] { return parse(type, inMemory(text)); }), expected);
    QCOMPARE(outcome([&] { return parse(type, spooled(text)); }), expected);
    QCOMPARE(spooledFiles(), QStringList());
}

void FormParserTest::delimiterAcrossReads()
{
    // The parser searches 32 KiB at a time and reads a spooled body 256 KiB at
    // a time: every split of the delimiter between two searches and between two
    // reads, after content that ends like the delimiter's start.
    const std::string head = "--XyZ\r\nContent-Disposition: form-data; name=\"f\"; filename=\"x\"\r\n\r\n";
    // The second edge subtracts the head so that the content's end, not its length, passes the 256
    // KiB offset of the body. The sizes start 80 bytes below the edge, more than the head's 65
    // bytes, so for the 32 KiB edge the delimiter crosses it whether counted from the start of the
    // content or of the body.
    for (const std::size_t edge : {std::size_t(32 * 1024), 256 * 1024 - head.size()}) {
        for (std::size_t size = edge - 80; size < edge + 4; ++size) {
            // Four bytes are left for "\r\n--", so the content is exactly size bytes long and ends
            // in a false start of the delimiter.
            const std::string content = std::string(size - 4, 'c') + "\r\n--";
            const std::string body = head + content + "\r\n--XyZ\r\n"
                                     + "Content-Disposition: form-data; name=\"after\"\r\n\r\n1\r\n--XyZ--";
            for (const RequestBody &source : {inMemory(body), spooled(body)}) {
                const ParsedForm form = parse(multipartType, source);
                QCOMPARE(form.files.size(), std::size_t(1));
                QVERIFY2(form.files.front().readAll() == content, qPrintable(QString::number(size)));
                // The field after the file shows that parsing went on at the right byte after the
                // split delimiter.
                QCOMPARE(form.fields.find("after")->front(), std::string("1"));
            }
            // spooled() ran once in this round, so m_bodies still names its file. Deleting it
            // keeps the quarter-megabyte bodies from piling up.
            QFile::remove(m_dir->filePath("body-" + QString::number(m_bodies)));
        }
    }
}

void FormParserTest::escapeAcrossReads()
{
    // Every split of "%E4%B8%AD" between two reads of a spooled body.
    for (std::size_t size = 256 * 1024 - 12; size < 256 * 1024 + 2; ++size) {
        // "v=" takes two bytes, so the '%' lands at offset size. The escapes are nine bytes long,
        // and sizes from 8 to 1 below 256 KiB put the read's edge between each two of them; the
        // others leave them whole on one side.
        const std::string value = std::string(size - 2, 'a');
        const ParsedForm form = parse(urlEncodedType, spooled("v=" + value + "%E4%B8%AD&w=1"));
        QCOMPARE(form.fields.find("v")->front(), value + "中");
        QCOMPARE(form.fields.find("w")->front(), std::string("1"));
        QFile::remove(m_dir->filePath("body-" + QString::number(m_bodies)));
    }
}

void FormParserTest::urlEncoded_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QByteArray>("expected");

    // Pairs are split before escapes are decoded: "x+y%2B%26%3d" keeps its escaped '&' and '=' as
    // text and becomes "x y+&=", with '+' read as a space and hex digits taken in either case.
    QTest::newRow("plus, escapes, repeats")
        << QByteArray("a=1&b=x+y%2B%26%3d&a=2&%E4%B8%AD=%e6%96%87") << QByteArray("a=1|a=2|b=x y+&=|中=文");
    // Empty pairs between '&' signs are skipped, but a pair with only a name or only a value is
    // kept. The first '=' splits, so "q=1=2" has the value "1=2".
    QTest::newRow("no value, empty pairs, second equals sign")
        << QByteArray("&&k&e=&=v&q=1=2&") << QByteArray("k=|e=|=v|q=1=2");
    QTest::newRow("empty body") << QByteArray() << QByteArray();
    QTest::newRow("bad escape") << QByteArray("a=%zz") << malformedError;
    QTest::newRow("cut escape") << QByteArray("a=%4") << malformedError;
    // The '&' must not be swallowed as the second hex digit, nor "%4" kept as text.
    QTest::newRow("cut escape before the next pair") << QByteArray("a=%4&b=1") << malformedError;
}

void FormParserTest::urlEncoded()
{
    QFETCH(QByteArray, body);
    QFETCH(QByteArray, expected);
    const std::string text = body.toStdString();
    // The media type is given with a parameter here and without one below, so both spellings are
    // covered.
    QCOMPARE(outcome([&] { return parse(urlEncodedType + "; charset=UTF-8", inMemory(text)); }), expected);
    QCOMPARE(outcome([&] { return parse(urlEncodedType, spooled(text)); }), expected);
}

void FormParserTest::invalidText_data()
{
    QTest::addColumn<QByteArray>("contentType");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<bool>("accepted");

    // valid goes straight into the accepted column; bytes is a QByteArray so that a sample can
    // contain a zero byte.
    struct Sample
    {
        const char *label;
        QByteArray bytes;
        bool valid;
    };
    // The valid samples sit at the edges of what UTF-8 allows: U+D7FF and U+E000 enclose the
    // surrogates, of which ED A0 80 is the first, and F4 8F BF BF is the last code point, with F4
    // 90 80 80 one above it. NUL is refused although it is valid UTF-8, and so is C0 80, its
    // overlong form.
    const Sample samples[] = {
        {"Chinese", "中文", true},
        {"emoji", "\xF0\x9F\x98\x80", true},
        {"U+0080", "\xC2\x80", true},
        {"U+D7FF", "\xED\x9F\xBF", true},
        {"U+E000", "\xEE\x80\x80", true},
        {"U+10FFFF", "\xF4\x8F\xBF\xBF", true},
        {"NUL", QByteArray("a\0b", 3), false},
        {"overlong 2 bytes", "\xC0\x80", false},
        {"overlong C1", "\xC1\xBF", false},
        {"overlong 3 bytes", "\xE0\x80\x80", false},
        {"overlong 4 bytes", "\xF0\x80\x80\x80", false},
        {"surrogate", "\xED\xA0\x80", false},
        {"above U+10FFFF", "\xF4\x90\x80\x80", false},
        {"F5", "\xF5\x80\x80\x80", false},
        {"FF", "a\xFF", false},
        {"truncated", "\xE4\xB8", false},
        {"truncated before ASCII", "\xE4\xB8x", false},
        {"stray continuation", "a\x80", false},
    };
    // Each sample is put in five places, as the text check has to hold for names, values and file
    // names alike and for both encodings.
    for (const Sample &sample : samples) {
        const QByteArray &s = sample.bytes;
        const QByteArray disposition = "--XyZ\r\nContent-Disposition: form-data; name=\"";
        const QByteArray type = QByteArray::fromStdString(multipartType);
        QTest::addRow("%s in a value", sample.label) << type << disposition + "v\"\r\n\r\n" + s + "\r\n--XyZ--" << sample.valid;
        QTest::addRow("%s in a name", sample.label) << type << disposition + s + "\"\r\n\r\nv\r\n--XyZ--" << sample.valid;
        // The suffix puts an ASCII dot after the sample, so a truncated sequence is here cut by
        // more text instead of by the end of the string.
        QTest::addRow("%s in a file name", sample.label)
            << type << disposition + "f\"; filename=\"" + s + ".zmo.gz\"\r\n\r\nv\r\n--XyZ--" << sample.valid;
        // Percent-encoding hides the bad bytes from a check of the raw body; they appear only once
        // the escapes are decoded.
        QTest::addRow("%s in a URL-encoded value", sample.label)
            << QByteArray::fromStdString(urlEncodedType) << "a=b&v=" + s.toPercentEncoding() << sample.valid;
        QTest::addRow("%s in a URL-encoded name", sample.label)
            << QByteArray::fromStdString(urlEncodedType) << s.toPercentEncoding() + "=v" << sample.valid;
    }
}

void FormParserTest::invalidText()
{
    // The number of fields is left at 0, so these rows check acceptance alone and not the
    // resulting text.
    expectAcceptedOrRefused(invalidTextError);
}

void FormParserTest::fieldCap_data()
{
    QTest::addColumn<QByteArray>("contentType");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<bool>("accepted");

    const int cap = FormLimits::maxFields;
    const QByteArray type = QByteArray::fromStdString(multipartType);
    const auto fields = [](int n) { return QByteArray::fromStdString(manyFields(n)); };
    const QByteArray file = QByteArray::fromStdString(partText({"up", "data", "p.zmo.gz"}));
    QTest::newRow("at the cap") << type << fields(cap) + "--XyZ--" << true;
    QTest::newRow("one over") << type << fields(cap + 1) + "--XyZ--" << false;
    // Two files on top of cap - 2 fields make exactly cap parts; one more field, in the next row,
    // makes cap + 1 and the second file is the one refused. By then the first file has been
    // parsed, and the helper checks that nothing of it stays behind.
    QTest::newRow("file parts count") << type << fields(cap - 2) + file + file + "--XyZ--" << true;
    QTest::newRow("file part over the cap") << type << fields(cap - 1) + file + file + "--XyZ--" << false;
    // Refused at the part over the cap: the rest is never read.
    QTest::newRow("refused before the body's end") << type << fields(cap + 1) + "--XyZ\r\nbroken" << false;

    // The encoded text ends in '&', and the empty pair after it does not count as a field.
    // Appending "x" therefore makes exactly one field too many.
    QByteArray encoded;
    for (int i = 0; i < cap; ++i)
        encoded += "k" + QByteArray::number(i) + "=" + QByteArray::number(i) + "&";
    const QByteArray urlType = QByteArray::fromStdString(urlEncodedType);
    QTest::newRow("URL-encoded at the cap") << urlType << encoded << true;
    QTest::newRow("URL-encoded one over") << urlType << encoded + "x" << false;
    // The bad escape would give the malformed error if it were decoded, so the expected error
    // shows that the cap is checked first.
    QTest::newRow("URL-encoded refused before the body's end") << urlType << encoded + "x=%zz" << false;
}

void FormParserTest::fieldCap()
{
    // The accepted rows hold exactly maxFields entries, so a parser that silently dropped fields
    // at the cap would fail here too.
    expectAcceptedOrRefused(tooManyFieldsError, FormLimits::maxFields);
}

void FormParserTest::textCap_data()
{
    QTest::addColumn<QByteArray>("contentType");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<bool>("accepted");

    // Names and values count; "a" and the value fill the cap exactly.
    const int cap = int(FormLimits::maxTextBytes);
    const QByteArray type = QByteArray::fromStdString(multipartType);
    // partText() closes the value with CRLF, but that is part of the delimiter and does not count
    // towards the cap.
    const auto part = [](const char *name, int size) {
        return QByteArray::fromStdString(partText({name, std::string(std::size_t(size), 'v')}));
    };
    QTest::newRow("at the cap") << type << part("a", cap - 1) + "--XyZ--" << true;
    QTest::newRow("one over") << type << part("a", cap) + "--XyZ--" << false;
    // Two halves fit on their own; with the two one-letter names the sum is at least cap + 1. The
    // cap is for the whole form and not for a single field.
    QTest::newRow("fields together over") << type << part("a", cap / 2) + part("b", cap / 2) + "--XyZ--" << false;
    // Refused as it grows over the cap: the rest is never read.
    QTest::newRow("refused before the body's end") << type << part("a", cap) + "--XyZ\r\nbroken" << false;
    // The file's content alone is as long as the cap, and the row adds text that fills the cap as
    // well, so counting any of the file would refuse it.
    const QByteArray largeFile = QByteArray::fromStdString(partText({"up", std::string(std::size_t(cap), 'f'), "p.bin"}));
    QTest::newRow("file parts do not count") << type << largeFile + part("a", cap - 1) + "--XyZ--" << true;

    const QByteArray urlType = QByteArray::fromStdString(urlEncodedType);
    // The '=' is not counted: one byte of name and cap - 1 of value make the cap.
    QTest::newRow("URL-encoded at the cap") << urlType << "a=" + QByteArray(cap - 1, 'v') << true;
    QTest::newRow("URL-encoded one over") << urlType << "a=" + QByteArray(cap, 'v') << false;
    // What the escapes stand for counts, not how they are written.
    QTest::newRow("URL-encoded escapes at the cap") << urlType << "a=" + QByteArray("%76").repeated(cap - 1) << true;
}

void FormParserTest::textCap()
{
    // Too much text is refused with code 413, unlike the other refusals here, which have 400.
    expectAcceptedOrRefused(QByteArray("error 413: ") + FormLimits::tooMuchText);
}

void FormParserTest::timeIsLinear()
{
    // Five times the input takes about five times as long (a quadratic step
    // would take 25 times); generous bounds for a busy machine and caches.
    const auto checkRatio = [](const char *what, std::pair<qint64, qint64> times) {
        const auto [small, large] = times;
        // The divisor is at least 1 ns, so a time of zero cannot cause a division by zero.
        const double ratio = double(large) / double(std::max<qint64>(small, 1));
        qInfo("%s: %.2f ms vs %.2f ms, ratio %.1f", what, small / 1e6, large / 1e6, ratio);
        // On failure this returns from the lambda only; the test is marked as failed and the
        // remaining measurements still run.
        QVERIFY2(ratio < 15, what);
    };

    // Both counts must stay within FormLimits::maxFields. Beyond it parse() would throw a
    // FormError out of the timed run, where nothing catches it.
    const std::string fewFields = manyFields(2000) + "--XyZ--";
    const std::string moreFields = manyFields(10000) + "--XyZ--";
    checkRatio("fields", fastestOfEach([&] { parse(multipartType, inMemory(fewFields)); },
                                       [&] { parse(multipartType, inMemory(moreFields)); }));

    // Content full of near-delimiters.
    std::string pattern;
    // Each repeat has a whole delimiter followed by a wrong character, one cut short and a bare
    // "\r\n-", 17 bytes together. A pattern is thus 17,000 bytes, and the two files below are 1.7
    // MB and 8.5 MB.
    for (int i = 0; i < 1000; ++i)
        pattern += "\r\n--XyZ!\r\n--Xy\r\n-";
    // The content goes into a file part because as a text field it would count towards the text
    // cap.
    const auto fileBody = [&](int copies) {
        std::string content;
        for (int i = 0; i < copies; ++i)
            content += pattern;
        return multipartBody({{"f", content, "x"}});
    };
    const std::string smallFile = fileBody(100);
    const std::string largeFile = fileBody(500);
    checkRatio("boundary search", fastestOfEach([&] { parse(multipartType, inMemory(smallFile)); },
                                                [&] { parse(multipartType, inMemory(largeFile)); }));

    // Nesting many rows (beyond what one request may hold).
    const auto rows = [](int n) {
        // The list is filled directly and not by parsing a body, so the parser's field cap does
        // not apply.
        moorcell::ParamList list;
        for (int i = 0; i < n; ++i) {
            const std::string row = "rows[" + std::to_string(i) + "]";
            list.add(row + "[name]", "x");
            list.add(row + "[size]", "1");
        }
        return list;
    };
    const moorcell::ParamList few = rows(10000);
    const moorcell::ParamList more = rows(50000);
    checkRatio("nested fields", fastestOfEach([&] { few.nested(); }, [&] { more.nested(); }));
    // Confirms that the call timed above really builds all the rows and is not fast because it
    // drops some.
    QCOMPARE(more.nested()->getArray("rows")->size(), std::size_t(50000));

    // Adding to a name, and finding it, costs the same among 10,000 names as
    // among 50,000 (a search through the list would take five times as long).
    std::vector<moorcell::ParamList> lists{few, few, few, few, few, more, more, more, more, more};
    // Each call changes its list, so it takes the next unused copy. fastestOfEach() runs either
    // side five times, which uses up the five copies of few (0 to 4) and of more (5 to 9); raising
    // the number of runs there needs more copies here, or the index leaves its group.
    const auto addToLastNames = [&lists](std::size_t &next) {
        moorcell::ParamList &list = lists[next++];
        // Taken before the loop: values are added only to names that exist, so the last eight
        // entries stay the targets.
        const std::size_t count = list.entries().size();
        for (int i = 0; i < 20000; ++i) {
            // i % 8 goes round the last eight names, which a search from the front would reach
            // last.
            const std::string &name = list.entries()[count - 1 - std::size_t(i % 8)].first;
            list.add(name, "v");
            if (!list.find(name))
                qFatal("added name not found");
        }
    };
    std::size_t nextFew = 0;
    std::size_t nextMore = 5;
    const auto [among10k, among50k] =
        fastestOfEach([&] { addToLastNames(nextFew); }, [&] { addToLastNames(nextMore); });
    const double ratio = double(among50k) / double(std::max<qint64>(among10k, 1));
    qInfo("adding to a name: %.2f ms vs %.2f ms, ratio %.1f", among10k / 1e6, among50k / 1e6, ratio);
    // A cost that does not depend on the number of names gives a ratio near 1, a search through
    // the list one near 5; 2.5 tells them apart and leaves room for noise.
    QVERIFY(ratio < 2.5);
    // The last name is the target whenever i % 8 is 0, so it has gained 2,500 values in addition
    // to its first "1": 2,501.
    QCOMPARE(lists.back().find("rows[49999][size]")->size(), std::size_t(1 + 20000 / 8));
}

void FormParserTest::largeFilePartStaysOutOfMemory()
{
    const std::size_t partSize = 64 * 1024 * 1024;
    const QString path = m_dir->filePath("large-body");
    {
        // The inner block closes the file before its size is read below; until then part of it may
        // still be in QFile's buffer.
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // With an empty value partText() ends in the headers' blank line and the closing CRLF.
        // Cutting those last two bytes lets the content follow the headers directly.
        file.write(QByteArray::fromStdString(partText({"f", "", "big.bin"})).chopped(2));
        // One block of 1 MiB is written 64 times, so the test does not itself hold the whole part
        // in memory and raise the peak it is about to measure.
        const QByteArray block(1024 * 1024, 'z');
        for (std::size_t done = 0; done < partSize; done += std::size_t(block.size()))
            file.write(block);
        file.write("\r\n--XyZ--\r\n");
    }
    const RequestBody body{{}, path.toStdString(), std::uint64_t(QFileInfo(path).size())};

    // Declared outside the measured call so that the upload, and its file, outlive it for the
    // checks below.
    ParsedForm form;
    const qint64 rise = ProcessMemory::peakRiseKiB(0, [&] { form = parse(multipartType, body); });
    qInfo("peak resident size rose by %lld KiB while parsing", rise);
    QVERIFY(rise >= 0);
    // The bound is 16 MiB, a quarter of the part: room for buffers, but not for the content.
    QVERIFY2(rise < 16 * 1024, "the part was taken into memory");

    QCOMPARE(form.files.size(), std::size_t(1));
    QCOMPARE(form.files.front().size, std::uint64_t(partSize));
    QFile stored(QString::fromStdString(form.files.front().path()));
    QCOMPARE(stored.size(), qint64(partSize));
    QVERIFY(stored.open(QIODevice::ReadOnly));
    // Together with the exact size, the last four bytes show that the file ends with the content
    // and that nothing of the delimiter was written to it.
    QVERIFY(stored.seek(qint64(partSize) - 4));
    QCOMPARE(stored.readAll(), QByteArray("zzzz"));
}

void FormParserTest::tempFilesGoWithTheLastUpload()
{
    const std::string body = multipartBody({{"a", "one", "a.txt"}, {"b", "two", "b.txt"}});
    // Optional so that reset() can destroy the form at a chosen point while copy lives on.
    std::optional<ParsedForm> form = parse(multipartType, spooled(body));
    // Uploaded content must be readable by the owner only: 0700 for the folder the parser made and
    // 0600 for the files in it.
    QCOMPARE(permissions(spoolDir()), 0700);
    QCOMPARE(spooledFiles().size(), 2);
    // Kept as a string, since the form it comes from is gone when the name is compared again.
    const QString path = QString::fromStdString(form->files.front().path());
    QCOMPARE(QFileInfo(path).absolutePath(), spoolDir());
    QCOMPARE(permissions(path), 0600);
    QVERIFY(form->files.front().path() != form->files.back().path());

    // The copy shares the stored file instead of duplicating it. After form.reset() the second
    // upload's file is gone, while the first remains because this copy still refers to it.
    std::optional<moorcell::FileUpload> copy = form->files.front();
    form.reset();
    QCOMPARE(spooledFiles(), QStringList{QFileInfo(path).fileName()});
    QCOMPARE(copy->readAll(), std::string("one"));
    QCOMPARE(copy->size, std::uint64_t(3));
    // The last object referring to the file goes here, and the file is deleted with it.
    copy.reset();
    QCOMPARE(spooledFiles(), QStringList());

    // A body refused after its first file part leaves no file behind.
    QCOMPARE(outcome([&] { return parse(multipartType, inMemory(partText({"a", "one", "a.txt"}) + "--XyZ\r\n")); }),
             malformedError);
    QCOMPARE(spooledFiles(), QStringList());
}

// Runs the tests with a QCoreApplication, so no display is needed. The moc output is included
// after the class because Q_OBJECT is used in a source file, and the generated code needs the
// class definition.
QTEST_GUILESS_MAIN(FormParserTest)
#include "tst_form_parser.moc"
