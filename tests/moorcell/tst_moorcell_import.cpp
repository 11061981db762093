// Importing articles into the reference service over its real wire: text
// files and folders dropped by the operator, spreadsheets (CSV and XLSX)
// uploaded under a handle of the session, column marks, hostile workbooks
// and the template workbook; every file reader's memory budget, and imports
// (text files and spreadsheets) that write in batches, all or nothing.

#include "service/Json.h"
#include "service/Map.h"
#include "support/MoorcellCalls.h"
#include "support/MoorcellHelpers.h"
#include "support/MoorcellRunner.h"
#include "support/ProcessMemory.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QHttpMultiPart>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QStringEncoder>
#include <QTemporaryDir>
#include <QTest>

#include <array>
#include <memory>
#include <optional>

#include <signal.h>

namespace {

using namespace MoorcellCalls;

// A file that cannot be opened reads as empty, just like an empty one, so callers that need
// content check for it themselves, as the template test does with firstBytes.
QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Makes the missing parent folders first, so tests can name nested paths directly. An existing
// file is replaced, and a short write counts as a failure.
bool writeFile(const QString &path, const QByteArray &content)
{
    // The result is not looked at here: without its folder the file cannot be opened below, and
    // that gives false.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
}

// The encoder hands back a lazy result that refers to it. The declared return type turns that into
// bytes while the encoder still exists; with auto as the return type it would dangle.
QByteArray gb18030(const QString &text)
{
    QStringEncoder encoder("GB18030");
    return encoder.encode(text);
}

// A ZIP archive of the entries (name, content), each deflated or stored.
struct ZipEntry
{
    QByteArray name;
    QByteArray content;
    // An entry given as just a name and content is deflated, which is what keeps the workbooks
    // with huge repetitive content small on the wire.
    bool deflate = true;
};

// CRC-32 as ZIP asks for it: the reflected polynomial, a start value of all ones and a final
// inversion. The ASCII digits "123456789" give 0xCBF43926, and empty data gives 0.
quint32 crc32(const QByteArray &data)
{
    // Built at the first call and kept for the later ones. Each slot holds the remainder of one
    // byte value, so the loop over the data takes a byte per step instead of a bit.
    static const auto table = [] {
        std::array<quint32, 256> t{};
        for (quint32 n = 0; n < 256; ++n) {
            quint32 c = n;
            // 0u - (c & 1u) is all ones when the low bit is set and zero otherwise, so the
            // polynomial is mixed in only for a set bit, without a branch.
            for (int bit = 0; bit < 8; ++bit)
                c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1u)));
            t[n] = c;
        }
        return t;
    }();
    quint32 crc = 0xFFFFFFFFu;
    for (const char byte : data)
        crc = table[(crc ^ quint8(byte)) & 0xFF] ^ (crc >> 8);
    return ~crc;
}

// Appends the low bytes of the value, lowest first, the byte order of every ZIP field. For example
// 0x04034b50 in 4 bytes becomes 50 4B 03 04, the "PK" signature. Higher bytes that do not fit are
// dropped, and bytes must not exceed 4, the width of the value.
void put(QByteArray &out, quint32 value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out.append(char((value >> (8 * i)) & 0xFF));
}

// Writes each entry's local header and data to the output while collecting its directory record on
// the side, then appends the directory and the end record. Names are written as given, without any
// check, so a test can build an archive whose entry points outside it.
QByteArray zipOf(const QList<ZipEntry> &entries)
{
    QByteArray out;
    QByteArray directory;
    for (const ZipEntry &entry : entries) {
        // qCompress: 4 bytes of size, then a zlib stream (2 bytes of header,
        // raw deflate, 4 bytes of checksum).
        const QByteArray zlib = qCompress(entry.content, 9);
        // ZIP's method 8 wants the bare deflate stream. The 4 + 2 bytes in front and the 4 behind
        // are cut, 10 in all, hence mid(6, size - 10).
        const QByteArray data = entry.deflate ? zlib.mid(6, zlib.size() - 10) : entry.content;
        const quint32 crc = crc32(entry.content);
        // Taken before the local header is appended, because the directory record must point at
        // the start of that header.
        const quint32 offset = quint32(out.size());
        // The local header and the directory record share this run of fields in the same order.
        // Writing both through one lambda keeps them equal, as readers may compare them.
        const auto common = [&](QByteArray &to) {
            put(to, 20, 2);                    // version needed
            // Bit 11 of the flags. Without it a reader may take the names for an older code page.
            put(to, 0x0800, 2);                // UTF-8 names
            put(to, entry.deflate ? 8 : 0, 2); // method
            put(to, 0, 2);                     // time
            // Packed as years since 1980 from bit 9, the month from bit 5 and the day below: 0, 1
            // and 1 give 32 + 1 = 0x21. With the time and date fixed, equal entries give equal
            // bytes.
            put(to, 0x21, 2);                  // date: 1980-01-01
            put(to, crc, 4);
            // The compressed size comes before the plain size. For a stored entry both are the
            // same number.
            put(to, quint32(data.size()), 4);
            put(to, quint32(entry.content.size()), 4);
            put(to, quint32(entry.name.size()), 2);
            put(to, 0, 2); // extra
        };
        put(out, 0x04034b50, 4);
        common(out);
        // The extra field has length 0, so the data follows the name directly.
        out += entry.name + data;
        put(directory, 0x02014b50, 4);
        put(directory, 20, 2); // made by
        common(directory);
        put(directory, 0, 2); // comment
        put(directory, 0, 2); // disk
        put(directory, 0, 2); // internal attributes
        put(directory, 0, 4); // external attributes
        // The last fixed field of the record; the name has to come right after it.
        put(directory, offset, 4);
        directory += entry.name;
    }
    // Must be read before the directory is appended, since the end record gives the place where
    // the directory begins.
    const quint32 directoryOffset = quint32(out.size());
    out += directory;
    put(out, 0x06054b50, 4);
    // Two 2-byte disk numbers in one go, both 0 for an archive in a single piece.
    put(out, 0, 4);
    // The entries on this disk and then the entries in total, which are equal in an archive of one
    // piece.
    put(out, quint32(entries.size()), 2);
    put(out, quint32(entries.size()), 2);
    put(out, quint32(directory.size()), 4);
    put(out, directoryOffset, 4);
    put(out, 0, 2);
    return out;
}

// The sheet is reachable only through rId3: its number is 7 and its part is called data.xml. A
// reader that assumes xl/worksheets/sheet1.xml finds nothing in these archives.
const QByteArray workbookXml =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?><workbook "
    "xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
    "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\"><sheets>"
    "<sheet name=\"文章\" sheetId=\"7\" r:id=\"rId3\"/></sheets></workbook>";
// Targets are relative to the xl folder. The test for a sheet target outside the archive replaces
// the text "worksheets/data.xml" in here, so a change of that path has to be made there too.
const QByteArray workbookRels =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Relationships "
    "xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
    "<Relationship Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/"
    "sharedStrings\" Target=\"sharedStrings.xml\"/>"
    "<Relationship Id=\"rId3\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/"
    "worksheet\" Target=\"worksheets/data.xml\"/></Relationships>";

// A workbook as spreadsheet programs write it: shared strings (one with rich
// runs and a phonetic run), an inline string, a number, a sparse row and the
// sheet named through the relationships.
QByteArray articleWorkbook(const QByteArray &sheet = {})
{
    // Cells name these strings by position, from 0 to 4. String 3 must read as its two runs
    // joined, "富文本 标题", with the preserved space and without the phonetic reading. String 4 is
    // escaped markup that has to come out as a paragraph.
    const QByteArray shared =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?><sst "
        "xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">"
        "<si><t>标题</t></si><si><t>内容</t></si><si><t>发布时间</t></si>"
        "<si><r><t>富文本</t></r><r><t xml:space=\"preserve\"> 标题</t></r><rPh><t>ふりがな</t></rPh></si>"
        "<si><t>&lt;p&gt;正文&lt;/p&gt;</t></si></sst>";
    // An empty argument selects the sample rows. Row 2 leaves out C2, so its later D2 must stay in
    // the fourth column. Row 3 does not exist, and row 5 has content but no title, so two articles
    // are expected. A given sheet replaces the rows and lands inside sheetData unchecked.
    const QByteArray rows = sheet.isEmpty()
        ? QByteArray("<row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c><c r=\"B1\" t=\"s\"><v>1</v></c>"
                     "<c r=\"C1\" t=\"inlineStr\"><is><t>摘要</t></is></c><c r=\"D1\" t=\"s\"><v>2</v></c></row>"
                     "<row r=\"2\"><c r=\"A2\" t=\"s\"><v>3</v></c><c r=\"B2\" t=\"s\"><v>4</v></c>"
                     "<c r=\"D2\"><v>45658.5</v></c></row>"
                     "<row r=\"4\"><c r=\"A4\" t=\"str\"><f>A1</f><v>第二篇</v></c>"
                     "<c r=\"B4\" t=\"inlineStr\"><is><t>正文二</t></is></c></row>"
                     "<row r=\"5\"><c r=\"B5\" t=\"inlineStr\"><is><t>没有标题</t></is></c></row>")
        : sheet;
    return zipOf({{"[Content_Types].xml", "<Types/>"},
                  {"xl/workbook.xml", workbookXml},
                  {"xl/_rels/workbook.xml.rels", workbookRels},
                  {"xl/sharedStrings.xml", shared},
                  {"xl/worksheets/data.xml",
                   "<?xml version=\"1.0\" encoding=\"UTF-8\"?><worksheet "
                   "xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><sheetData>"
                       + rows + "</sheetData></worksheet>"}});
}

// A workbook whose one shared string of sharedBytes is shown by every cell
// but the first of each row: rows of an inline text (prefix and the row's
// number) and sharedCells cells of that string, below a row of titles when
// titled. Small on disk: the string deflates to almost nothing.
QByteArray sharedStringWorkbook(int sharedBytes, int rows, int sharedCells, const QByteArray &prefix, bool titled)
{
    // Rows and cells carry no reference such as A1, so their position follows from their order
    // alone.
    QByteArray sheet;
    if (titled)
        sheet += "<row><c t=\"inlineStr\"><is><t>标题</t></is></c><c t=\"inlineStr\"><is><t>内容</t></is></c></row>";
    // The same cells serve each row. Index 0 is the only shared string, so the text shown adds up
    // to sharedBytes * rows * sharedCells, while the file holds that string once.
    QByteArray cells;
    for (int c = 0; c < sharedCells; ++c)
        cells += "<c t=\"s\"><v>0</v></c>";
    for (int r = 0; r < rows; ++r)
        sheet += "<row><c t=\"inlineStr\"><is><t>" + prefix + QByteArray::number(r) + "</t></is></c>" + cells + "</row>";
    return zipOf({{"[Content_Types].xml", "<Types/>"},
                  {"xl/workbook.xml", workbookXml},
                  {"xl/_rels/workbook.xml.rels", workbookRels},
                  {"xl/sharedStrings.xml",
                   "<sst xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><si><t>"
                       + QByteArray(sharedBytes, 'x') + "</t></si></sst>"},
                  {"xl/worksheets/data.xml",
                   "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><sheetData>" + sheet
                       + "</sheetData></worksheet>"}});
}

// count text files of about size bytes each in the folder (lines of Chinese
// text); false when one cannot be written.
bool writeTextFiles(const QString &folder, int count, int size)
{
    // The sentence is 12 characters or 36 bytes, so a line is 8 * 36 + 4 = 292 bytes. The closing
    // "<&>" gives the import something to escape in each line.
    const QByteArray line = QStringLiteral("这是一行用来导入的文字，").repeated(8).toUtf8() + "<&>\n";
    // Whole lines only, so no character is cut in the middle. For 1 MiB that is 3591 lines or
    // 1,048,572 bytes; a size below one line would give empty files.
    const QByteArray content = line.repeated(size / line.size());
    // Numbers are padded to four digits so that the order of the names' bytes is the order of the
    // numbers. The expected first and last titles, 文章0000 and 文章0159, depend on it.
    for (int i = 0; i < count; ++i) {
        if (!writeFile(folder + QStringLiteral("/文章%1.txt").arg(i, 4, 10, QLatin1Char('0')), content))
            return false;
    }
    return true;
}

// A value that is missing or is no list gives an empty list, so a comparison with an empty list
// also passes when the reply lacks the field.
QStringList textsOf(const QVariant &value)
{
    QStringList texts;
    for (const QVariant &item : value.toList())
        texts.append(item.toString());
    return texts;
}

// Consecutive ids: range(4, 3) gives 4, 5 and 6, and a count of 0 gives none.
QList<int> range(int first, int count)
{
    QList<int> ids;
    for (int i = 0; i < count; ++i)
        ids.append(first + i);
    return ids;
}

} // namespace

// The tests share one service, one signed-in administrator and one counter of article ids, and
// they run in the order they are declared. A test that imports into the shared service has to
// claim its articles with takeIds, or the ids expected by the tests after it no longer match. The
// two tests of large imports that measure memory or fill the disk start a service of their own
// instead.
class MoorcellImportTest final : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void textFilesAndFoldersAreRead();
    void textImportWithEveryFileReadSaysNothing();
    void textImportRefusesWhatIsNoText();
    void spreadsheetIsUploadedReadAndImported_data();
    void spreadsheetIsUploadedReadAndImported();
    void marksAreChecked_data();
    void marksAreChecked();
    void handlesAreTheSessionsOwn();
    void hostileWorkbooksAreRefused_data();
    void hostileWorkbooksAreRefused();
    void templateIsNeverOverwrittenAndMarksItself();
    void hostileFilesStayWithinTheReadBudget_data();
    void hostileFilesStayWithinTheReadBudget();
    // The large import tests run over the same two rows, one for text files and one for a
    // spreadsheet, so a change to those rows reaches each of them.
    void importHoldsLittleAndLetsWritesThrough_data() { largeImports(); }
    void importHoldsLittleAndLetsWritesThrough();
    void importThatCannotFinishLeavesNothing_data() { largeImports(); }
    void importThatCannotFinishLeavesNothing();
    void unfinishedImportIsTakenBackAtStart_data() { largeImports(); }
    void unfinishedImportIsTakenBackAtStart();

private:
    // Calls the shared service as the administrator. The token exists only once initTestCase has
    // signed in, and calls to another service or session have to use call directly.
    Map callAs(const QString &method, const Fields &fields = {}) { return call(m_service.apiUrl(), method, fields, m_session.token); }
    // Without a token the file goes up under the administrator's session. The reply's "file" field
    // is the handle that later calls pass on.
    Map upload(const QString &fileName, const QByteArray &content, const QString &token = {});
    // The articles with these ids, as "article.get" hands them out.
    QList<Map> articles(const QList<int> &ids);
    // The next article id; advances by count.
    int takeIds(int count)
    {
        // With the counter at 1, takeIds(3) returns 1 and leaves 4. The tests count on the service
        // numbering stored articles without gaps and on rejected rows using up no number.
        const int first = m_nextId;
        m_nextId += count;
        return first;
    }

    // The imports that take a while: column "method" ("article.import.txt"
    // or "article.import.excel"), the articles' count and first and last titles.
    static void largeImports();
    // The fields of the large import of the method on the service (a
    // spreadsheet is uploaded for it first); none when its files cannot be made.
    Fields largeImport(const MoorcellRunner &service, const QString &token, const QString &method);
    // A call of the fields, answered later.
    QNetworkReply *startCall(const MoorcellRunner &service, const Fields &fields);
    // A folder of many text files for the imports that take a while.
    QString manyTextFiles();
    // A spreadsheet (CSV) of many rows for the imports that take a while.
    const QByteArray &manyRows();

    // Source files for the imports. Both temporary folders are declared before m_service and are
    // therefore removed after it is destroyed.
    QTemporaryDir m_files;
    // Filled by manyRows at its first call and kept, since the large imports use the same content.
    QByteArray m_manyRows;
    // For requests that must stay open while the test does something else; see startCall.
    QNetworkAccessManager m_network;
    QTemporaryDir m_downloads;
    MoorcellRunner m_service;
    SignedIn m_session;
    // The service's key as text, needed for the first sign-in and to decrypt the answer of a later
    // login.
    QString m_keyText;
    // The id the next imported article is expected to get. Tests also look it up to prove that a
    // refused import stored nothing.
    int m_nextId = 1;
};

Map MoorcellImportTest::upload(const QString &fileName, const QByteArray &content, const QString &token)
{
    // is_cache is sent with each spreadsheet upload here, and the answer carries a handle of the
    // session rather than a path.
    return callWithFile(m_service.apiUrl(), QStringLiteral("file.upload"), {{"is_cache", "true"}},
                        {QStringLiteral("file"), fileName, content}, token.isEmpty() ? m_session.token : token);
}

// Returns one map per id, in the order asked for. An article that does not exist gives an empty
// map, so callers can index the list freely and test for absence with isEmpty.
QList<Map> MoorcellImportTest::articles(const QList<int> &ids)
{
    QList<Map> found;
    for (const int id : ids)
        found.append(callAs(QStringLiteral("article.get"), {{"article_id", QString::number(id)}})
                         .map(QStringLiteral("article")));
    return found;
}

void MoorcellImportTest::largeImports()
{
    // Test functions fetch only the columns they need, but each row has to fill all of them.
    QTest::addColumn<QString>("method");
    QTest::addColumn<int>("count");
    QTest::addColumn<QString>("firstTitle");
    QTest::addColumn<QString>("lastTitle");
    // The slowest write beside the import takes less than this share of it
    // (1/N). A sheet's import is short and syncs the log for each of its 100
    // batches: a sync that the machine's other work holds up weighs more.
    QTest::addColumn<int>("slowestWriteShare");
    // The count and titles must match what manyTextFiles writes: 160 files numbered from 0. The
    // share of 4 means that the slowest write may take less than a quarter of the import's time.
    QTest::newRow("text files") << "article.import.txt" << 160 << "文章0000" << "文章0159" << 4;
    // The count and titles must match manyRows. The share of 2 allows a single write up to half of
    // the import's time.
    QTest::newRow("spreadsheet") << "article.import.excel" << 20000 << "表格文章00000" << "表格文章19999" << 2;
}

// Takes the service and token as arguments because some tests run their own service. An empty
// result means that the preparation failed, which callers check before they start the import.
Fields MoorcellImportTest::largeImport(const MoorcellRunner &service, const QString &token, const QString &method)
{
    Fields fields{{"method", method}, {"access_token", token}};
    if (method == QLatin1String("article.import.txt")) {
        const QString folder = manyTextFiles();
        if (folder.isEmpty())
            return {};
        // One folder stands for all the files, so the import itself has to find and order them.
        fields.append({"txt_list", folder});
    } else {
        // Uploaded to the very service and session that will import it, since a handle is of no
        // use to another session.
        const Map uploaded = callWithFile(service.apiUrl(), QStringLiteral("file.upload"), {{"is_cache", "true"}},
                                          {QStringLiteral("file"), QStringLiteral("文章.csv"), manyRows()}, token);
        if (codeOf(uploaded) != 0)
            return {};
        // One mark per column, in column order: 0 makes the first column the title and 2 makes the
        // second the content.
        fields += {{"file", uploaded.text(QStringLiteral("file"))}, {"mark", "0"}, {"mark", "2"}};
    }
    return fields;
}

// Posts the form and returns at once; the caller has to keep handling events until the reply is
// finished, and then dispose of it with deleteLater.
QNetworkReply *MoorcellImportTest::startCall(const MoorcellRunner &service, const Fields &fields)
{
    QHttpMultiPart *form = multipartForm(fields);
    QNetworkReply *reply = m_network.post(QNetworkRequest(service.apiUrl()), form);
    // The form has to live as long as the request reads from it. As a child of the reply it is
    // deleted together with it.
    form->setParent(reply);
    return reply;
}

QString MoorcellImportTest::manyTextFiles()
{
    const QString folder = m_files.filePath(QStringLiteral("many"));
    // The folder is written once, about 160 MiB, and reused by later tests, so nothing may change
    // its files.
    if (!QFileInfo::exists(folder) && !writeTextFiles(folder, 160, 1 << 20))
        return {};
    return folder;
}

// The reference is to the member, so it stays valid as long as the test object does.
const QByteArray &MoorcellImportTest::manyRows()
{
    if (m_manyRows.isEmpty()) {
        // 20,000 articles of about 1.5 KB: 30 MB.
        const QByteArray content = "<p>" + QStringLiteral("这是一行用来导入的文字，").repeated(40).toUtf8() + "</p>";
        m_manyRows = QByteArrayLiteral("标题,内容\n");
        // Five digits keep the titles the same length, from 表格文章00000 to 表格文章19999. A row comes to
        // 1466 bytes, and 20,000 of them to about 29.3 MB.
        for (int row = 0; row < 20000; ++row)
            m_manyRows += QStringLiteral("表格文章%1,").arg(row, 5, 10, QLatin1Char('0')).toUtf8() + content + '\n';
    }
    return m_manyRows;
}

// A failure in here makes Qt Test skip the test functions, so they may rely on a running service
// and a valid session.
void MoorcellImportTest::initTestCase()
{
    // Requests go straight to the service, whatever proxy the machine is set up with.
    m_network.setProxy(QNetworkProxy::NoProxy);
    QVERIFY(m_files.isValid() && m_downloads.isValid());
    // Set before the start, so that the service runs with it. The template test expects its
    // workbook in this folder.
    m_service.setSetting(QStringLiteral("download_dir"), m_downloads.path());
    QVERIFY2(m_service.start(), qPrintable(m_service.errorText()));
    QCOMPARE(codeOf(call(m_service.apiUrl(), QStringLiteral("api.init"))), 0);
    // Trimmed so that a line break at the end of the key file does not become part of the key.
    m_keyText = QString::fromLatin1(readAll(m_service.serviceKeyFile())).trimmed();
    const auto session =
        signInFirstAdministrator(m_service.apiUrl(), m_keyText, QStringLiteral("boss"), QStringLiteral("Pw-boss-4410"));
    QVERIFY(session);
    m_session = *session;
}

// One import mixes files that can be read with ones that cannot. The readable ones are stored, the
// others are listed in the message, and the call as a whole still succeeds.
void MoorcellImportTest::textFilesAndFoldersAreRead()
{
    const QString root = m_files.filePath(QStringLiteral("txt"));
    // Three things at once: a byte order mark that must not reach the text, an empty line that
    // must not become a paragraph, and markup that must be escaped.
    QVERIFY(writeFile(root + "/春天.txt", "\xEF\xBB\xBF第一段\n\n第二段 <b>&</b>\n"));
    // Another encoding and an upper-case extension, both of which have to be accepted.
    QVERIFY(writeFile(root + "/文件夹/国标.TXT", gb18030(QStringLiteral("国标编码的文章"))));
    // One folder deeper than the dropped one, to prove that folders are read all the way down.
    QVERIFY(writeFile(root + "/文件夹/下一层/三.txt", "third"));
    QVERIFY(writeFile(root + "/文件夹/说明.pdf", "%PDF-1.4"));
    QVERIFY(writeFile(root + "/outside.txt", "not to be read through a link"));
    // A link inside a folder and, below, a link dropped directly. Both are refused, even though
    // the second leads to a file that the same import reads.
    QVERIFY(QFile::link(root + "/outside.txt", root + "/文件夹/链接.txt"));
    QVERIFY(QFile::link(root + "/春天.txt", root + "/dropped-link.txt"));

    // The id 0 creates a new category, whose key is then expected on each article of the import.
    const Map cate = callAs(QStringLiteral("article.cate.save"), {{"id", "0"}, {"name", "导入"}, {"parent_id", "0"}})
                         .map(QStringLiteral("cate"));
    const QString key = cate.text(QStringLiteral("uni_key"));
    QVERIFY(!key.isEmpty());

    // The key txt_list repeats, once for each dropped path, and the order matters: the file named
    // first gets the first id.
    const Map reply = callAs(QStringLiteral("article.import.txt"),
                             {{"txt_list", root + "/春天.txt"},
                              {"txt_list", root + "/文件夹/"},
                              {"txt_list", root + "/dropped-link.txt"},
                              {"txt_list", "relative/x.txt"},
                              {"cate_keys", key}});
    QCOMPARE(codeOf(reply), 0);
    const QString msg = reply.text(QStringLiteral("msg"));
    QVERIFY2(msg.startsWith(QStringLiteral("已导入3篇文章，以下文件未导入：")), qPrintable(msg));
    // A file found in a folder is named with the folder's name in front, a file dropped directly
    // by its bare name. The texts for links stop before the closing bracket, so more words may
    // follow there.
    for (const char *skipped : {"文件夹/链接.txt（符号链接", "文件夹/说明.pdf（不是txt文件）", "dropped-link.txt（符号链接",
                                "x.txt（路径无效）"})
        QVERIFY2(msg.contains(QString::fromUtf8(skipped)), qPrintable(msg));
    QVERIFY(!msg.contains(QStringLiteral("国标")));

    // 春天 was dropped first. Within the folder 下一层 starts with the byte E4 and 国标 with E5, so the
    // file one level down comes before the one beside it.
    const QList<Map> read = articles(range(takeIds(3), 3));
    QStringList titles;
    for (const Map &article : read) {
        titles.append(article.text(QStringLiteral("title")));
        QCOMPARE(textsOf(article.value(QStringLiteral("cate_keys"))), QStringList{key});
    }
    // A folder's entries in the order of their names' bytes.
    QCOMPARE(titles, QStringList({"春天", "三", "国标"}));
    QCOMPARE(read[0].text(QStringLiteral("content")), QStringLiteral("<p>第一段</p><p>第二段 &lt;b&gt;&amp;&lt;/b&gt;</p>"));
    QCOMPARE(read[2].text(QStringLiteral("content")), QStringLiteral("<p>国标编码的文章</p>"));
}

// The counterpart of the mixed import: when nothing was skipped the message stays empty, and
// without a chosen category the article has none.
void MoorcellImportTest::textImportWithEveryFileReadSaysNothing()
{
    // The test of the handles later passes this path in place of a handle, so it has to name the
    // same file there.
    const QString path = m_files.filePath(QStringLiteral("one/单篇.txt"));
    QVERIFY(writeFile(path, "正文"));
    const Map reply = callAs(QStringLiteral("article.import.txt"), {{"txt_list", path}});
    QCOMPARE(codeOf(reply), 0);
    QCOMPARE(reply.text(QStringLiteral("msg")), QString());
    const Map article = articles({takeIds(1)}).front();
    QCOMPARE(article.text(QStringLiteral("title")), QStringLiteral("单篇"));
    QCOMPARE(textsOf(article.value(QStringLiteral("cate_keys"))), QStringList());
}

// With not a single readable file the import fails as a whole, while one readable file among
// others is enough for success. No article is stored, so no ids are taken.
void MoorcellImportTest::textImportRefusesWhatIsNoText()
{
    const QString binary = m_files.filePath(QStringLiteral("bad/binary.txt"));
    // The length is given because the literal starts with a zero byte and would otherwise end
    // there.
    QVERIFY(writeFile(binary, QByteArray("\x00\x01\x02\xFF", 4)));
    const QString empty = m_files.filePath(QStringLiteral("bad/empty.txt"));
    QVERIFY(writeFile(empty, "  \n"));
    const Map reply = callAs(QStringLiteral("article.import.txt"),
                             {{"txt_list", binary}, {"txt_list", empty}, {"txt_list", "/dev/null"}});
    QVERIFY(codeOf(reply) != 0);
    const QString msg = reply.text(QStringLiteral("msg"));
    QVERIFY2(msg.contains(QStringLiteral("binary.txt（不是文本文件）")) && msg.contains(QStringLiteral("empty.txt（内容为空）"))
                 && msg.contains(QStringLiteral("null（不是普通文件）")),
             qPrintable(msg));
    // A call without any path is an error as well, not an import of nothing.
    QVERIFY(codeOf(callAs(QStringLiteral("article.import.txt"))) != 0);
}

void MoorcellImportTest::spreadsheetIsUploadedReadAndImported_data()
{
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QStringList>("marks");
    QTest::addColumn<QStringList>("head");
    QTest::addColumn<QStringList>("example");
    QTest::addColumn<QStringList>("titles");
    QTest::addColumn<QStringList>("contents");
    QTest::addColumn<QString>("extraKey");
    QTest::addColumn<QString>("extraValue");

    // Doubled quotes stand for one, and commas and line breaks inside quotes belong to the field.
    // The row without a title is passed over, so two articles remain. The keywords are split at
    // the full-width comma, and the lines end in both CRLF and LF.
    QTest::newRow("csv with byte order mark, quotes and line breaks")
        << "文章.csv"
        << QByteArray("\xEF\xBB\xBF标题,内容,关键词\r\n\"Hello, \"\"world\"\"\",\"<p>一</p>\n<p>二</p>\",\"k1，k2\"\r\n"
                      ",无标题的行,\r\n第二篇,正文二,x\n")
        << QStringList({"0", "2", "5"}) << QStringList({"标题", "内容", "关键词"})
        << QStringList({"Hello, \"world\"", "<p>一</p>\n<p>二</p>", "k1，k2"})
        << QStringList({"Hello, \"world\"", "第二篇"}) << QStringList({"<p>一</p>\n<p>二</p>", "正文二"})
        << "keywords" << "k1,k2";
    // Nothing in the upload names the encoding, so the reader has to find it out from the bytes.
    QTest::newRow("csv in GB18030")
        << "gbk.csv" << gb18030(QStringLiteral("标题,内容\n国标标题,国标正文\n"))
        << QStringList({"0", "2"}) << QStringList({"标题", "内容"}) << QStringList({"国标标题", "国标正文"})
        << QStringList({"国标标题"}) << QStringList({"国标正文"}) << QString() << QString();
    // The name is a whole Windows path, as some clients send it. The marks are title, content,
    // summary and publishing time. Day 45658 is 2025-01-01 and the fraction .5 is noon; the head
    // shows the raw number, the import the date.
    QTest::newRow("xlsx") << "C:\\表格.xlsx" << articleWorkbook() << QStringList({"0", "2", "1", "8"})
                          << QStringList({"标题", "内容", "摘要", "发布时间"})
                          << QStringList({"富文本 标题", "<p>正文</p>", "", "45658.5"})
                          << QStringList({"富文本 标题", "第二篇"}) << QStringList({"<p>正文</p>", "正文二"})
                          << "publish_time" << "2025-01-01 12:00:00";
}

// Follows one spreadsheet through its whole life: upload, a look at titles and example row, import
// with marks, and the end of its handle.
void MoorcellImportTest::spreadsheetIsUploadedReadAndImported()
{
    QFETCH(QString, fileName);
    QFETCH(QByteArray, content);
    QFETCH(QStringList, marks);
    QFETCH(QStringList, titles);
    QFETCH(QStringList, contents);
    QFETCH(QString, extraKey);
    QFETCH(QString, extraValue);

    const Map uploaded = upload(fileName, content);
    QCOMPARE(codeOf(uploaded), 0);
    const QString handle = uploaded.text(QStringLiteral("file"));
    // The handle must not look like a path and must be too long to guess.
    QVERIFY(!handle.contains('/'));
    QVERIFY(handle.size() >= 32);

    const Map head = callAs(QStringLiteral("file.excel.head"), {{"file", handle}});
    QCOMPARE(codeOf(head), 0);
    const Map excel = head.map(QStringLiteral("excel"));
    // QTEST fetches the expected column by its name, which is why head and example have no QFETCH
    // above.
    QTEST(textsOf(excel.value(QStringLiteral("head"))), "head");
    QTEST(textsOf(excel.value(QStringLiteral("example"))), "example");

    Fields fields{{"file", handle}};
    // One mark for each column from left to right; their order is what ties a mark to its column.
    for (const QString &mark : marks)
        fields.append({"mark", mark});
    const Map imported = callAs(QStringLiteral("article.import.excel"), fields);
    QCOMPARE(codeOf(imported), 0);

    // Only rows with a title count, so as many ids are taken as titles are expected.
    const QList<Map> read = articles(range(takeIds(titles.size()), titles.size()));
    for (int i = 0; i < titles.size(); ++i) {
        QCOMPARE(read[i].text(QStringLiteral("title")), titles[i]);
        QCOMPARE(read[i].text(QStringLiteral("content")), contents[i]);
    }
    // Keywords come back as a list and are joined for the comparison; other fields are plain text.
    if (extraKey == QLatin1String("keywords"))
        QCOMPARE(textsOf(read[0].value(extraKey)).join(','), extraValue);
    else if (!extraKey.isEmpty())
        QCOMPARE(read[0].text(extraKey), extraValue);
    // The next id is still free, so the row without a title was not stored.
    QVERIFY(articles({m_nextId}).front().isEmpty());

    // A spreadsheet is imported once: its handle goes with the import.
    QCOMPARE(callAs(QStringLiteral("file.excel.head"), {{"file", handle}}).text(QStringLiteral("msg")),
             QStringLiteral("文件不存在或已过期，请重新上传"));
}

void MoorcellImportTest::marksAreChecked_data()
{
    QTest::addColumn<QStringList>("marks");
    QTest::addColumn<QString>("message");
    // The mark -1 leaves a column out and is no error in itself. What is refused here is that no
    // column is marked as the title.
    QTest::newRow("no title") << QStringList({"2", "-1", "5"}) << "请标记文章标题";
    QTest::newRow("no content") << QStringList({"0", "-1", "5"}) << "请标记文章内容";
    // Title and content are both present, so the repeated 0 is the only thing wrong.
    QTest::newRow("title on two columns") << QStringList({"0", "2", "0"}) << "字段标记重复";
    // Valid marks run from 0 to 8, one for each of the template's nine columns, so 9 is the first
    // one beyond them.
    QTest::newRow("unknown mark") << QStringList({"0", "2", "9"}) << "字段标记无效";
    QTest::newRow("no marks") << QStringList() << "请标记文章标题";
}

void MoorcellImportTest::marksAreChecked()
{
    QFETCH(QStringList, marks);
    // Three columns, as many as the longest list of marks, and a complete data row, so only the
    // marks can be the cause of a refusal.
    const QString handle = upload(QStringLiteral("m.csv"), "标题,内容,关键词\na,b,c\n").text(QStringLiteral("file"));
    Fields fields{{"file", handle}};
    for (const QString &mark : marks)
        fields.append({"mark", mark});
    const Map reply = callAs(QStringLiteral("article.import.excel"), fields);
    QVERIFY(codeOf(reply) != 0);
    QTEST(reply.text(QStringLiteral("msg")), "message");
    // The marks are checked before anything is stored, and no id is used up.
    QVERIFY(articles({m_nextId}).front().isEmpty());
}

// A handle works only in the session that uploaded it. Whatever else is passed gets the same
// message as an expired file, so the answer does not tell whether a handle or path exists.
void MoorcellImportTest::handlesAreTheSessionsOwn()
{
    const QString handle = upload(QStringLiteral("own.csv"), "标题,内容\na,b\n").text(QStringLiteral("file"));
    QVERIFY(!handle.isEmpty());

    // The same user signed in a second time is another session.
    const Map login = call(m_service.apiUrl(), QStringLiteral("admin.login"),
                           {{"version", "25.04.09"}, {"username", "boss"}, {"password", "Pw-boss-4410"}});
    QCOMPARE(codeOf(login), 0);
    // The login answer is encrypted with the service key. If decryption fails, the empty text does
    // not parse and the check below catches it.
    const auto data = Json::parseObject(decrypt(m_keyText, login.text(QStringLiteral("data"))).value_or(QString()));
    QVERIFY(data);
    const QString otherToken = data->text(QStringLiteral("access_token"));
    QVERIFY(!otherToken.isEmpty() && otherToken != m_session.token);

    const QString missing = QStringLiteral("文件不存在或已过期，请重新上传");
    // Swapping the first character for one that surely differs gives a handle of the right form
    // that was never issued. The others are a relative path, an absolute path to a file that
    // exists, and nothing at all.
    for (const QString &file : {handle, QString(handle).replace(0, 1, handle.startsWith('0') ? "1" : "0"),
                                QStringLiteral("../moorcell.db"), m_service.dataDir() + "/moorcell.db", QString()}) {
        const Map foreign = call(m_service.apiUrl(), QStringLiteral("file.excel.head"), {{"file", file}}, otherToken);
        QCOMPARE(foreign.text(QStringLiteral("msg")), missing);
    }
    // The owner of the session gets no further with an altered handle or a real path than a
    // stranger does.
    for (const QString &file : {QString(handle).replace(0, 1, handle.startsWith('0') ? "1" : "0"),
                                m_files.filePath(QStringLiteral("one/单篇.txt"))})
        QCOMPARE(callAs(QStringLiteral("file.excel.head"), {{"file", file}}).text(QStringLiteral("msg")), missing);
    // The foreign attempts have not used up the handle or spoiled it for its owner.
    QCOMPARE(codeOf(callAs(QStringLiteral("file.excel.head"), {{"file", handle}})), 0);
}

void MoorcellImportTest::hostileWorkbooksAreRefused_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("message");
    // Three different refusals: content that is not allowed, content beyond the limit, and files
    // that cannot be read as a workbook at all.
    const QString unsafe = QStringLiteral("Excel文件包含不安全的内容，已拒绝读取");
    const QString tooLarge = QStringLiteral("Excel文件内容过多，无法读取");
    const QString unreadable = QStringLiteral("Excel文件无法读取，请确认它是.xlsx或.csv文件");

    // The odd entry is not used by the workbook, yet its name alone is enough for the whole file
    // to be refused.
    QTest::newRow("entry name out of the archive")
        << zipOf({{"xl/workbook.xml", workbookXml}, {"../../evil.xml", "x"}}) << unsafe;
    // Here the entry names are fine and the path leaves the archive through the relationship of
    // the sheet.
    QTest::newRow("sheet target out of the archive")
        << zipOf({{"xl/workbook.xml", workbookXml},
                  {"xl/_rels/workbook.xml.rels", QByteArray(workbookRels).replace("worksheets/data.xml", "../../x.xml")}})
        << unsafe;
    // Fully expanded, b is only 4 * 10 = 40 characters, so the refusal comes from the declaration
    // and not from the size.
    QTest::newRow("entity declarations")
        << articleWorkbook("<!DOCTYPE r [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;\">]>"
                           "<row r=\"1\"><c t=\"inlineStr\"><is><t>&b;</t></is></c></row>")
        << unsafe;
    QTest::newRow("external entity")
        << articleWorkbook("<!DOCTYPE r [<!ENTITY x SYSTEM \"file:///etc/passwd\">]><row><c><v>&x;</v></c></row>")
        << unsafe;
    // A single cell of 70 MiB that deflates to very little, so the limit has to be applied to the
    // inflated bytes and not to the upload.
    const QByteArray huge = "<row r=\"1\"><c t=\"inlineStr\"><is><t>" + QByteArray(70 << 20, 'a') + "</t></is></c></row>";
    QTest::newRow("inflates beyond the cap") << articleWorkbook(huge) << tooLarge;
    QTest::newRow("broken archive") << QByteArray("PK\x03\x04garbage that is no archive", 31) << unreadable;
    // Starts with the signature of the old compound files. It gets its own message, which tells
    // the operator how to convert the workbook.
    QTest::newRow("old binary workbook") << QByteArray("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8) + QByteArray(512, '\0')
                                         << QStringLiteral("不支持旧版.xls文件，请另存为.xlsx或.csv后导入");
}

void MoorcellImportTest::hostileWorkbooksAreRefused()
{
    QFETCH(QByteArray, content);
    // The upload accepts any of these files; the refusal comes when the content is first read,
    // below.
    const Map uploaded = upload(QStringLiteral("evil.xlsx"), content);
    QCOMPARE(codeOf(uploaded), 0);
    const Map head = callAs(QStringLiteral("file.excel.head"), {{"file", uploaded.text(QStringLiteral("file"))}});
    QCOMPARE(codeOf(head), -1);
    QTEST(head.text(QStringLiteral("msg")), "message");
}

void MoorcellImportTest::templateIsNeverOverwrittenAndMarksItself()
{
    const Map first = callAs(QStringLiteral("article.excel.demo"));
    QCOMPARE(codeOf(first), 0);
    const QString firstPath = first.text(QStringLiteral("excel_path"));
    // The path has to be the plain name in the configured folder, with no number or suffix added.
    QCOMPARE(firstPath, m_downloads.filePath(QStringLiteral("文章导入范本.xlsx")));
    const QByteArray firstBytes = readAll(firstPath);
    QVERIFY(!firstBytes.isEmpty());

    // The same template again is the file written before.
    const Map second = callAs(QStringLiteral("article.excel.demo"));
    QCOMPARE(codeOf(second), 0);
    QCOMPARE(second.text(QStringLiteral("excel_path")), firstPath);
    // The second call gave the same path, and the bytes there have not changed.
    QCOMPARE(readAll(firstPath), firstBytes);

    const QString handle = upload(QStringLiteral("文章导入范本.xlsx"), firstBytes).text(QStringLiteral("file"));
    const Map head = callAs(QStringLiteral("file.excel.head"), {{"file", handle}});
    QCOMPARE(codeOf(head), 0);
    const QStringList titles = textsOf(head.map(QStringLiteral("excel")).value(QStringLiteral("head")));
    // The titles stand in the order of the marks, 0 to 8, which the labels and the import further
    // down rely on.
    QCOMPARE(titles, QStringList({"标题", "摘要", "内容", "缩略图", "分类", "关键词", "来源网址", "发布到网站", "发布时间"}));

    // Each title is found in its own mark's label only (the import dialog's
    // automatic marks).
    const QStringList labels = {"将当前字段标记为文章标题", "将当前字段标记为文章摘要", "将当前字段标记为文章内容",
                                "将当前字段标记为文章缩略图", "将当前字段标记为文章分类",
                                "将当前字段标记为文章关键词 多个用，隔开", "将当前字段标记为来源网址",
                                "将当前字段标记为发布到网站", "将当前字段标记为发布时间"};
    // Checks each title against each label: only the pair with equal numbers may match. 标题, for
    // example, occurs in the label of mark 0 and in no other, so a match by substring picks
    // exactly one mark.
    for (int column = 0; column < titles.size(); ++column) {
        for (int mark = 0; mark < labels.size(); ++mark)
            QCOMPARE(labels[mark].contains(titles[column]), mark == column);
    }
    // The category column names categories: the sample's is found by its name.
    const Map cate = callAs(QStringLiteral("article.cate.save"), {{"id", "0"}, {"name", "分类名称"}, {"parent_id", "0"}})
                         .map(QStringLiteral("cate"));
    const QString key = cate.text(QStringLiteral("uni_key"));
    QVERIFY(!key.isEmpty());
    Fields fields{{"file", handle}};
    // Column and mark have the same number in the template, so the marks are simply counted up.
    for (int mark = 0; mark < titles.size(); ++mark)
        fields.append({"mark", QString::number(mark)});
    QCOMPARE(codeOf(callAs(QStringLiteral("article.import.excel"), fields)), 0);
    // The template holds one sample row, hence a single id.
    const Map sample = articles({takeIds(1)}).front();
    QCOMPARE(sample.text(QStringLiteral("title")), QStringLiteral("示例文章标题"));
    QCOMPARE(textsOf(sample.value(QStringLiteral("keywords"))), QStringList({"关键词1", "关键词2"}));
    QCOMPARE(textsOf(sample.value(QStringLiteral("cate_keys"))), QStringList{key});
    QCOMPARE(sample.text(QStringLiteral("source_url")), QStringLiteral("https://example.com/source"));
}

// Every file reader counts what the cells hold and show against one budget
// (a shared string at each cell that shows it): a small file that expands
// past it is refused, and the service's memory hardly grows reading it.
void MoorcellImportTest::hostileFilesStayWithinTheReadBudget_data()
{
    QTest::addColumn<QString>("method");
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("message");

    const QString excelTooLarge = QStringLiteral("Excel文件内容过多，无法读取");
    const QString csvTooLarge = QStringLiteral("CSV文件内容过多，无法读取");
    // 8 MiB, shown 40 times: 320 MiB of text from a file of a few KiB.
    const int shared = 8 << 20;
    QTest::newRow("shared string in every cell of the titles") << "file.excel.head"
        << sharedStringWorkbook(shared, 1, 40, "标题", false) << excelTooLarge;
    QTest::newRow("shared string in every article") << "article.import.excel"
        << sharedStringWorkbook(shared, 40, 1, "标题", true) << excelTooLarge;
    // No row of titles here: this reader is given its data from the first row on.
    QTest::newRow("shared string in every site's statements") << "web.sql.excel.make"
        << sharedStringWorkbook(shared, 40, 1, "site.example.com", false) << excelTooLarge;
    // 8 million empty fields.
    const QByteArray commas = QByteArray(8 << 20, ',') + "\n";
    QTest::newRow("commas: titles") << "file.excel.head" << commas << csvTooLarge;
    QTest::newRow("commas: articles") << "article.import.excel" << "标题,内容\n" + commas << csvTooLarge;
    QTest::newRow("commas: products") << "product.import.csv" << "标题\n" + commas << csvTooLarge;
}

void MoorcellImportTest::hostileFilesStayWithinTheReadBudget()
{
    QFETCH(QString, method);
    QFETCH(QByteArray, content);

    // How each reader is given its file: an upload's handle, a path, a file part.
    Fields fields;
    std::optional<MoorcellCalls::FilePart> part;
    // Both methods take the handle of an upload; the marks are title and content, as for the other
    // sheets.
    if (method == QLatin1String("file.excel.head") || method == QLatin1String("article.import.excel")) {
        const QString fileName = content.startsWith("PK") ? QStringLiteral("hostile.xlsx") : QStringLiteral("hostile.csv");
        const Map uploaded = upload(fileName, content);
        QCOMPARE(codeOf(uploaded), 0);
        fields = {{"file", uploaded.text(QStringLiteral("file"))}, {"mark", "0"}, {"mark", "2"}};
    } else if (method == QLatin1String("web.sql.excel.make")) {
        const QString path = m_files.filePath(QStringLiteral("hostile-sql.xlsx"));
        QVERIFY(writeFile(path, content));
        fields = {{"excel_path", path}};
    } else {
        part = MoorcellCalls::FilePart{QStringLiteral("file"), QStringLiteral("hostile.csv"), content};
    }

    Map reply;
    // Runs the call and measures by how much the service's peak memory rises meanwhile. The upload
    // lies before it and is not part of the measurement for the readers that work with a handle.
    const qint64 rise = ProcessMemory::peakRiseKiB(m_service.pid(), [&] {
        reply = part ? callWithFile(m_service.apiUrl(), method, {}, *part, m_session.token) : callAs(method, fields);
    });
    qInfo("the peak resident size rose by %lld KiB", rise);
    QCOMPARE(codeOf(reply), -1);
    QTEST(reply.text(QStringLiteral("msg")), "message");
    // A negative result would slip through the upper limit below, so it is ruled out first.
    QVERIFY(rise >= 0);
    // 64 MiB, a fifth of the 320 MiB that the shared strings would expand to. A reader that
    // expands first and counts afterwards fails here.
    QVERIFY2(rise < 64 * 1024, qPrintable(QString::number(rise)));
    QVERIFY(articles({m_nextId}).front().isEmpty());
}

// An import writes in batches: other writes go on between them, and a text
// import, which reads a file at a time, holds little. On a service of its
// own, whose memory is the import's.
void MoorcellImportTest::importHoldsLittleAndLetsWritesThrough()
{
    QFETCH(QString, method);
    QFETCH(int, count);
    MoorcellRunner service;
    // Has to be set before the start, because a process reads its environment as it begins.
    service.setEnvironmentValue(QStringLiteral("ASAN_OPTIONS"), ProcessMemory::asanOptionsForMeasuring());
    QVERIFY2(service.start(), qPrintable(service.errorText()));
    const auto session = MoorcellHelpers::signInFresh(service);
    QVERIFY(session);

    const Fields fields = largeImport(service, session->token, method);
    QVERIFY(!fields.isEmpty());
    // Empty for an article that does not exist yet, which serves below as the sign that no batch
    // is in the store. Ids start at 1 on the fresh service.
    const auto title = [&](int id) {
        return call(service.apiUrl(), QStringLiteral("article.get"), {{"article_id", QString::number(id)}},
                    session->token)
            .map(QStringLiteral("article"))
            .text(QStringLiteral("title"));
    };

    QNetworkReply *import = nullptr;
    QElapsedTimer importClock;
    qint64 importMs = 0;
    qint64 slowestWrite = 0;
    int writesDuring = 0;
    // Writes begun once a batch of the import was in the store, and answered
    // before the import.
    int writesBetweenBatches = 0;
    const qint64 rise = ProcessMemory::peakRiseKiB(service.pid(), [&] {
        importClock.start();
        import = startCall(service, fields);
        // Takes the time when the reply arrives, not when the loop below notices it after its
        // current write.
        connect(import, &QNetworkReply::finished, this, [&] { importMs = importClock.elapsed(); });
        // Writes, one after another, while the import runs.
        bool batchWritten = false;
        // The import's reply moves on only while this thread handles events, so the calls in the
        // loop have to let events through as they wait.
        while (!import->isFinished()) {
            // Asked before the write begins and kept once true, so a write counts as between
            // batches only if it started after the first batch was visible.
            batchWritten = batchWritten || !title(1).isEmpty();
            QElapsedTimer write;
            write.start();
            const Map saved = call(service.apiUrl(), QStringLiteral("article.cate.save"),
                                   {{"id", "0"}, {"name", QStringLiteral("并行%1").arg(writesDuring)}, {"parent_id", "0"}},
                                   session->token);
            // A failed write ends the loop and is not counted; the minimum numbers of writes
            // further down then decide.
            if (codeOf(saved) != 0)
                break;
            slowestWrite = std::max(slowestWrite, write.elapsed());
            ++writesDuring;
            // The import must still be running once the write is answered, otherwise the write may
            // have gone through only after the last batch.
            if (batchWritten && !import->isFinished())
                ++writesBetweenBatches;
        }
        QTRY_VERIFY_WITH_TIMEOUT(import->isFinished(), 120000);
    });
    // From here on the reply, and the form with it, is disposed of however the test ends.
    const std::unique_ptr<QNetworkReply, void (*)(QNetworkReply *)> owned(import, [](QNetworkReply *r) { r->deleteLater(); });
    qInfo("import of %d articles: %lld ms, %d writes beside it (%d between its batches), the slowest %lld ms; "
          "peak resident size rose by %lld KiB",
          count, importMs, writesDuring, writesBetweenBatches, slowestWrite, rise);
    const Map reply = Json::parseObject(QString::fromUtf8(import->readAll())).value_or(Map{});
    QVERIFY2(codeOf(reply) == 0, qPrintable(reply.text(QStringLiteral("msg"))));
    if (method == QLatin1String("article.import.txt"))
        QCOMPARE(reply.text(QStringLiteral("msg")), QString());
    else
        QCOMPARE(reply.text(QStringLiteral("msg")), QStringLiteral("成功导入%1篇文章").arg(count));
    QTEST(title(1), "firstTitle");
    QTEST(title(count), "lastTitle");
    // The store ends exactly at the expected count.
    QCOMPARE(title(count + 1), QString());

    // One transaction for the whole import would keep a write waiting for
    // most of it, and show its articles only at its end.
    QVERIFY2(writesDuring >= 3, qPrintable(QString::number(writesDuring)));
    // The stricter of the two counts: these writes prove that the import gives way between its
    // batches, not just before the first.
    QVERIFY2(writesBetweenBatches >= 3, qPrintable(QString::number(writesBetweenBatches)));
    QFETCH(int, slowestWriteShare);
    // With a share of 4, an import of 2000 ms allows a slowest write of less than 500 ms.
    QVERIFY2(slowestWrite * slowestWriteShare < importMs, qPrintable(QString::number(slowestWrite)));
    // Holding the whole text import takes more than the 160 MiB of its
    // files. (A sheet is read whole before its rows are written.)
    if (method == QLatin1String("article.import.txt")) {
        QVERIFY(rise >= 0);
        // 96 MiB, well below the 160 MiB of the files, so the import cannot have held them all at
        // once.
        QVERIFY2(rise < 96 * 1024, qPrintable(QString::number(rise)));
    }
}

// An import whose later batch finds the disk full takes back the batches
// written before it.
void MoorcellImportTest::importThatCannotFinishLeavesNothing()
{
    QFETCH(QString, method);
    MoorcellRunner full;
    full.setEnvironmentValue(QStringLiteral("MOORCELL_TEST_ECHO"), QStringLiteral("1"));
    // Room for about two batches of text files (pages of 4 KiB), or two
    // thirds of the sheet.
    full.setSetting(QStringLiteral("test.store_spare_pages"), QStringLiteral("5000"));
    QVERIFY2(full.start(), qPrintable(full.errorText()));
    const auto session = MoorcellHelpers::signInFresh(full);
    QVERIFY(session);

    const Fields fields = largeImport(full, session->token, method);
    QVERIFY(!fields.isEmpty());
    const std::unique_ptr<QNetworkReply, void (*)(QNetworkReply *)> import(startCall(full, fields),
                                                                            [](QNetworkReply *r) { r->deleteLater(); });
    QTRY_VERIFY_WITH_TIMEOUT(import->isFinished(), 120000);
    const Map refused = Json::parseObject(QString::fromUtf8(import->readAll())).value_or(Map{});
    // The reason is reported as the full disk, so the failure is not one of the input.
    QCOMPARE(refused.text(QStringLiteral("msg")), QStringLiteral("磁盘空间不足"));
    // The lowest ids would belong to the first batch, the one surely written before the space ran
    // out.
    for (int id = 1; id <= 10; ++id) {
        const Map article = call(full.apiUrl(), QStringLiteral("article.get"), {{"article_id", QString::number(id)}},
                                 session->token);
        QVERIFY2(article.map(QStringLiteral("article")).isEmpty(), qPrintable(QString::number(id)));
    }
    const Map listed = call(full.apiUrl(), QStringLiteral("article.search"), {}, session->token);
    QCOMPARE(codeOf(listed), 0);
    // With -1 as the default, a reply that has no total cannot pass for an empty store.
    QCOMPARE(listed.integer(QStringLiteral("total"), -1), 0);
}

// Last: kills the service (each row). The articles of an import that a stop
// cut short are taken away at the next start.
void MoorcellImportTest::unfinishedImportIsTakenBackAtStart()
{
    QFETCH(QString, method);
    // A small import that completes before the large one starts. It must survive the restart, so
    // that the clean-up is seen to remove only what was unfinished.
    const QString single = m_files.filePath(QStringLiteral("kept/完成的导入.txt"));
    QVERIFY(writeFile(single, "导入完成的文章"));
    QCOMPARE(codeOf(callAs(QStringLiteral("article.import.txt"), {{"txt_list", single}})), 0);
    const int finished = takeIds(1);
    // Read without advancing the counter, because these articles are to vanish. The next row
    // expects its finished import under this very id, so the service has to hand the freed ids out
    // again.
    const int first = m_nextId;
    const Fields fields = largeImport(m_service, m_session.token, method);
    QVERIFY(!fields.isEmpty());
    const std::unique_ptr<QNetworkReply, void (*)(QNetworkReply *)> import(startCall(m_service, fields),
                                                                            [](QNetworkReply *r) { r->deleteLater(); });
    // Waits until the first article can be seen, which means that a batch is in the store and
    // there is something to take back.
    QTRY_VERIFY_WITH_TIMEOUT(!articles({first}).front().isEmpty(), 60000);
    // If the import were already finished, its articles would rightly stay and the checks below
    // would mean nothing.
    QVERIFY(!import->isFinished());
    // SIGKILL cannot be caught, so the service gets no chance to tidy up and the work is left to
    // its next start.
    QCOMPARE(::kill(pid_t(m_service.pid()), SIGKILL), 0);
    // The old process must be gone before a new one is started on the same data.
    QVERIFY(m_service.waitForExit());

    QVERIFY2(m_service.start(), qPrintable(m_service.errorText()));
    QCOMPARE(codeOf(call(m_service.apiUrl(), QStringLiteral("api.init"))), 0);
    // Uses the token from before the kill. The title found for the finished import shows that both
    // the call and the session still work, so the empty maps after it mean absent articles.
    const QList<Map> after = articles({finished, first, first + 1, first + 2});
    QCOMPARE(after[0].text(QStringLiteral("title")), QStringLiteral("完成的导入"));
    for (int i = 1; i < after.size(); ++i)
        QVERIFY(after[i].isEmpty());
}

// Provides a main function with a core application, enough for network and events without a
// display. The class is declared in a source file, so its generated moc code has to be included
// below.
QTEST_GUILESS_MAIN(MoorcellImportTest)
#include "tst_moorcell_import.moc"
