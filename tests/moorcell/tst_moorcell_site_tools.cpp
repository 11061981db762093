// The site tools of the reference service over its real wire with a
// signed-in session: a server panel's sites and their import, cover pictures
// and package export, batch SQL with its Excel workbooks, batch TDK, the
// folders of a site and the site groups. Sites and servers are put in with
// the test-only seed methods; tasks and exports last a few milliseconds.

#include "service/Map.h"
#include "support/MoorcellCalls.h"
#include "support/MoorcellRunner.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

#include <memory>
#include <optional>

namespace {

using namespace MoorcellCalls;

// An unreadable file and an empty one both come back as empty bytes, so callers that need the file
// to exist check its content, for instance that a workbook starts with "PK".
QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Truncate drops what a longer file of the same name left behind. The result is true only when
// write() took every byte, and the file is closed on return, before a caller passes its path to
// the service.
bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

// Sets up the first administrator and signs in.
std::optional<SignedIn> signIn(const MoorcellRunner &service)
{
    // The service must accept api.init before the sign-in goes on; any other code ends in nullopt,
    // which initTestCase() turns into a failure of the whole run.
    if (codeOf(call(service.apiUrl(), QStringLiteral("api.init"))) != 0)
        return std::nullopt;
    // trimmed() keeps a line end in the key file from becoming part of the key.
    const QString key = QString::fromLatin1(readAll(service.serviceKeyFile())).trimmed();
    return signInFirstAdministrator(service.apiUrl(), key, QStringLiteral("boss"), QStringLiteral("Pw-boss-4410"));
}

// Writes the low bytes of the value, highest first: bigEndian(400, 4) gives 00 00 01 90. Higher
// bits that do not fit are dropped silently, and more than 4 bytes would shift a 32-bit value too
// far.
QByteArray bigEndian(quint32 value, int bytes)
{
    QByteArray out;
    for (int i = bytes - 1; i >= 0; --i)
        out.append(char((value >> (8 * i)) & 0xFF));
    return out;
}

// The mirror of bigEndian(), lowest byte first: littleEndian(1024, 2) gives 00 04. The gif, webp
// and zip builders use it because those formats store their numbers this way round.
QByteArray littleEndian(quint32 value, int bytes)
{
    QByteArray out;
    for (int i = 0; i < bytes; ++i)
        out.append(char((value >> (8 * i)) & 0xFF));
    return out;
}

// Picture headers of each kind for width x height (the service reads no further).
QByteArray pngHeader(int width, int height)
{
    // Signature, then an IHDR chunk whose 13 bytes are width, height and five bytes of format. The
    // last four zeros stand where the chunk's checksum belongs, so this serves a reader that does
    // not verify it. The explicit lengths are needed for the embedded zero bytes, at which a plain
    // C string would end.
    return QByteArray("\x89PNG\r\n\x1a\n", 8) + bigEndian(13, 4) + "IHDR" + bigEndian(width, 4) + bigEndian(height, 4)
           + QByteArray("\x08\x02\x00\x00\x00", 5) + QByteArray(4, '\0');
}

// Segment lengths count their own two bytes: 16 is 2 + 14 for the APP0 data, and 17 is 2 + 1 + 2 +
// 2 + 10 for the frame header. The frame header holds the height before the width, the reverse of
// the other builders here.
QByteArray jpegHeader(int width, int height)
{
    // SOI, an APP0 segment, then a baseline frame header.
    return QByteArray("\xFF\xD8\xFF\xE0", 4) + bigEndian(16, 2) + QByteArray("JFIF\0\x01\x01\0\0\x01\0\x01\0\0", 14)
           + QByteArray("\xFF\xC0", 2) + bigEndian(17, 2) + QByteArray(1, '\x08') + bigEndian(height, 2)
           + bigEndian(width, 2) + QByteArray(10, '\x01');
}

QByteArray gifHeader(int width, int height)
{
    return QByteArray("GIF89a") + littleEndian(width, 2) + littleEndian(height, 2) + QByteArray(3, '\0');
}

// The chunk name picks one of three layouts, and any name other than "VP8 " and "VP8L" gets the
// extended one. The lossy layout stores the sizes as they are; the other two store them less one.
// For lossless, 300 x 225 is packed as 299 | (224 << 14), 14 bits for each side.
QByteArray webpHeader(const QByteArray &chunk, int width, int height)
{
    QByteArray body;
    if (chunk == "VP8 ")
        body = QByteArray("\x10\x02\x00\x9d\x01\x2a", 6) + littleEndian(width, 2) + littleEndian(height, 2);
    else if (chunk == "VP8L")
        body = QByteArray(1, '\x2f') + littleEndian(quint32(width - 1) | (quint32(height - 1) << 14), 4);
    else
        body = QByteArray(4, '\0') + littleEndian(width - 1, 3) + littleEndian(height - 1, 3);
    // A chunk is its name, the length of its body and the body. The RIFF length that follows also
    // counts the four bytes of "WEBP": an extended body of 10 bytes makes 18 bytes of data and a
    // RIFF length of 22.
    const QByteArray data = chunk + littleEndian(body.size(), 4) + body;
    return "RIFF" + littleEndian(data.size() + 4, 4) + "WEBP" + data;
}

// The CRC-32 that zip entries carry, worked out bit by bit without a table. Empty data gives 0,
// since the start value is inverted again at the end.
quint32 crc32(const QByteArray &data)
{
    quint32 crc = 0xFFFFFFFFu;
    for (const char c : data) {
        // char may be signed; without the cast a byte from 0x80 up would be sign-extended and
        // disturb the upper 24 bits.
        crc ^= quint8(c);
        // 0u - (crc & 1u) is all ones when the lowest bit is set and zero otherwise, so the
        // polynomial is mixed in exactly when a 1 is shifted out.
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// A zip archive of stored (uncompressed) parts, as other spreadsheet programs
// may write a workbook.
QByteArray storedZip(const QList<QPair<QByteArray, QByteArray>> &parts)
{
    // Two buffers grow side by side: the parts with their headers, and the directory that
    // describes them. They are joined at the end with the parts first, which is what makes the
    // recorded offsets right.
    QByteArray local;
    QByteArray central;
    for (const auto &[name, content] : parts) {
        // Taken before the part is appended, so it is where this part's header starts: 0 for the
        // first part, and for the second the full length of the first with its header.
        const quint32 offset = quint32(local.size());
        // The 26 bytes that both the local header and the directory entry contain. Method 0 means
        // stored, so the compressed and plain sizes are the same number, and date 0x21 is 1
        // January 1980, the earliest a zip can hold.
        const QByteArray common = littleEndian(20, 2) + littleEndian(0, 2) + littleEndian(0, 2) + littleEndian(0, 2)
                                  + littleEndian(0x21, 2) + littleEndian(crc32(content), 4)
                                  + littleEndian(content.size(), 4) + littleEndian(content.size(), 4)
                                  + littleEndian(name.size(), 2) + littleEndian(0, 2);
        local += QByteArray("PK\x03\x04", 4) + common + name + content;
        // The directory entry wraps the same common fields in a version before them and zeroed
        // comment, disk and attribute fields after them, then points back to the part by its
        // offset. Adding a field to only one of the two headers would make the archive unreadable.
        central += QByteArray("PK\x01\x02", 4) + littleEndian(20, 2) + common + littleEndian(0, 2)
                   + littleEndian(0, 2) + littleEndian(0, 2) + littleEndian(0, 4) + littleEndian(offset, 4) + name;
    }
    // The closing record gives the number of parts twice, for this disk and in total, then the
    // size of the directory and its start. That start equals local.size() because nothing is
    // written before the parts.
    return local + central + QByteArray("PK\x05\x06", 4) + littleEndian(0, 2) + littleEndian(0, 2)
           + littleEndian(parts.size(), 2) + littleEndian(parts.size(), 2) + littleEndian(central.size(), 4)
           + littleEndian(local.size(), 4) + littleEndian(0, 2);
}

// Lets a list from a reply be compared with a QStringList in one QCOMPARE. A value that has no
// text form becomes an empty string, so the lengths still match the reply.
QStringList textsOf(const QVariantList &values)
{
    QStringList texts;
    for (const QVariant &value : values)
        texts.append(value.toString());
    return texts;
}

} // namespace

// Qt Test runs the private slots in the order they are declared, each once per row of its _data
// slot, with initTestCase() first. All tests talk to the one service started there, and what they
// add stays. A test that counts something therefore seeds its own server, filters by it, or takes
// the number beforehand; keep to this when adding tests, or results will depend on the order.
class MoorcellSiteToolsTest final : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void panelSitesPage_data();
    void panelSitesPage();
    void importAddsTheSiteOnce();
    void importRefusals_data();
    void importRefusals();
    void imagesByContent_data();
    void imagesByContent();
    void exportAddsALocalPackage();
    void exportRefusals_data();
    void exportRefusals();
    void sqlMakeGivesASectionPerSite();
    void sqlRun_data();
    void sqlRun();
    void sqlWorkbookRoundTrip();
    void sqlWorkbookWithSharedStrings();
    void sqlWorkbookRefusals_data();
    void sqlWorkbookRefusals();
    void tdkMakeAndRun();
    void tdkRunAppliesNothingOnABadLine_data();
    void tdkRunAppliesNothingOnABadLine();
    void fileTreeIsStable();
    void fileSearchRefusals_data();
    void fileSearchRefusals();
    void groupsAddUpdateDelete();
    void groupRefusals_data();
    void groupRefusals();

private:
    // Sends the session's token with each call, so it works only once initTestCase() has stored
    // m_session. seed() below calls without a token.
    Map api(const QString &method, const Fields &fields = {})
    {
        return call(m_service.apiUrl(), method, fields, m_session.token);
    }
    // Gives the new record's id, or -1 when the service refuses. Most callers do not look at it,
    // so a failed seed tends to show up later as a failed check.
    qint64 seed(const QString &method, const Fields &fields)
    {
        const Map reply = call(m_service.apiUrl(), method, fields);
        return codeOf(reply) == 0 ? reply.integer(QStringLiteral("id")) : -1;
    }
    // The generated name comes first and the given fields after it. The counter is shared with
    // newSite(), so the names have gaps but do not repeat.
    qint64 newHost(const Fields &fields = {})
    {
        return seed(QStringLiteral("test.seed.host"), Fields{{"name", QStringLiteral("10.9.0.%1").arg(++m_serial)}} + fields);
    }
    // A site on the first server; its domain is unique unless given.
    qint64 newSite(const Fields &fields = {});
    // Asks the service afresh at every call, which is what lets QTRY_COMPARE poll site(id) until a
    // task has ended.
    Map site(qint64 id) { return api(QStringLiteral("web.get"), {{"web_id", QString::number(id)}}).map(QStringLiteral("web")); }
    // Only the first domain; a site without any gives an empty string.
    QString domainOf(qint64 id) { return site(id).list(QStringLiteral("domain")).value(0).toString(); }
    // Returns an empty path when the file could not be written. Using a name again overwrites the
    // earlier file.
    QString file(const QString &name, const QByteArray &bytes)
    {
        const QString path = m_files.filePath(name);
        return writeFile(path, bytes) ? path : QString();
    }
    // An explicit selection as the list page sends it. Fields keeps repeated names, so two sites
    // become check_all=false, check_ids=1, check_ids=2, and an empty list leaves just
    // check_all=false.
    static Fields checked(const QList<qint64> &ids)
    {
        Fields fields{{"check_all", "false"}};
        for (const qint64 id : ids)
            fields.append({"check_ids", QString::number(id)});
        return fields;
    }
    // The service lists the recorded SQL of all sites together, so this keeps the entries of one
    // site, one string for each. An empty list means that nothing was recorded for it.
    QStringList sqlOf(qint64 id)
    {
        QStringList statements;
        for (const QVariant &item : api(QStringLiteral("test.site.sql")).list(QStringLiteral("sql_list"))) {
            if (toMap(item).integer(QStringLiteral("web_id")) == id)
                statements.append(toMap(item).text(QStringLiteral("statements")));
        }
        return statements;
    }

    MoorcellRunner m_service;
    SignedIn m_session;
    // Pictures and workbooks that the tests write for the service to read.
    QTemporaryDir m_files;
    // Stands in for the user's download folder; the workbook templates are expected here.
    QTemporaryDir m_downloads;
    // The server newSite() uses when no host_id is given, so no site can be seeded this way before
    // initTestCase() has set it.
    qint64 m_host = 0;
    // Seeded with bt_status 0 and kept in that state for the whole run, for the import that must
    // be refused.
    qint64 m_installing = 0;
    // Raised before each use, so no two generated names share a number.
    int m_serial = 0;
};

// A given field wins because a default is added only when its name is absent. Giving "domain"
// twice makes a site with two domains, of which the first is the one domainOf() returns. A fully
// default site uses two numbers, for example tool3.example.com with the title 站点4.
qint64 MoorcellSiteToolsTest::newSite(const Fields &fields)
{
    Fields all = fields;
    // Captures the list by reference and scans it, as Fields is a list of pairs and has no lookup
    // by name.
    const auto has = [&all](const char *name) {
        return std::any_of(all.begin(), all.end(), [name](const auto &field) { return field.first == QLatin1String(name); });
    };
    if (!has("domain"))
        all.append({"domain", QStringLiteral("tool%1.example.com").arg(++m_serial)});
    if (!has("host_id"))
        all.append({"host_id", QString::number(m_host)});
    if (!has("title"))
        all.append({"title", QStringLiteral("站点%1").arg(++m_serial)});
    return seed(QStringLiteral("test.seed.site"), all);
}

void MoorcellSiteToolsTest::initTestCase()
{
    QVERIFY(m_files.isValid() && m_downloads.isValid());
    // The environment and the settings are put in place before start(), so that the service has
    // them from its first moment.
    m_service.setEnvironmentValue(QStringLiteral("MOORCELL_TEST_ECHO"), QStringLiteral("1"));
    // Sends exported workbooks to a temporary folder and keeps the real download folder of whoever
    // runs the tests untouched.
    m_service.setEnvironmentValue(QStringLiteral("XDG_DOWNLOAD_DIR"), m_downloads.path());
    m_service.setSetting(QStringLiteral("site_task_step_ms"), QStringLiteral("5"));
    // Has to be long enough for exportAddsALocalPackage() to catch the "generating" message with
    // its next call, and short enough for QTRY_COMPARE to see it end.
    m_service.setSetting(QStringLiteral("site_export_ms"), QStringLiteral("50"));
    // 250 sites make pages of 100, 100 and 50. The page tests, the "SITE25" row and the page 3
    // check after an import are built on this number.
    m_service.setSetting(QStringLiteral("panel_site_count"), QStringLiteral("250"));
    // More than a day, so the installing server cannot finish while the tests run.
    m_service.setSetting(QStringLiteral("host_install_seconds"), QStringLiteral("100000"));
    QVERIFY2(m_service.start(), qPrintable(m_service.errorText()));
    const auto session = signIn(m_service);
    QVERIFY(session);
    m_session = *session;
    m_host = newHost();
    // bt_status 0 makes a server whose panel is still being installed; importRefusals() expects
    // both importing from it and listing its sites to fail.
    m_installing = newHost({{"bt_status", "0"}});
    QVERIFY(m_host > 0 && m_installing > 0);
}

void MoorcellSiteToolsTest::panelSitesPage_data()
{
    QTest::addColumn<QString>("page");
    QTest::addColumn<QString>("keyword");
    QTest::addColumn<int>("count");
    QTest::addColumn<QString>("firstName"); // "%1" = the server's id

    // With 100 sites to a page, page p starts at site (p - 1) * 100 + 1, hence 1, 101 and 201.
    QTest::newRow("page 1") << "1" << "" << 100 << "bt%1-site1.example.net";
    QTest::newRow("page 2") << "2" << "" << 100 << "bt%1-site101.example.net";
    QTest::newRow("page 3, the short last one") << "3" << "" << 50 << "bt%1-site201.example.net";
    // A page past the end is a normal answer with an empty list, not an error.
    QTest::newRow("past the end") << "4" << "" << 0 << "";
    // Two matches among 250 sites: site25 and site250. site125 is no match, as "site" must stand
    // right before the 25. The capitals show that case is ignored.
    QTest::newRow("keyword, any case") << "1" << "SITE25" << 2 << "bt%1-site25.example.net";
    QTest::newRow("keyword without match") << "1" << "nothing" << 0 << "";
}

// The server is a static local: it is seeded when the first row runs, by which time the service is
// up, and the other rows reuse it. Each expected name contains the id of that server, filled in
// for %1.
void MoorcellSiteToolsTest::panelSitesPage()
{
    QFETCH(QString, page);
    QFETCH(QString, keyword);
    QFETCH(int, count);
    QFETCH(QString, firstName);
    // A server of its own: no other site is built or imported on it.
    static const qint64 host = newHost();
    const Fields fields{{"host_id", QString::number(host)}, {"page", page}, {"keyword", keyword}};
    const Map reply = api(QStringLiteral("host.web.search"), fields);
    QCOMPARE(codeOf(reply), 0);
    const QVariantList sites = reply.list(QStringLiteral("web_list"));
    QCOMPARE(sites.size(), count);
    // The rows that expect nothing have no first entry to look at.
    if (count > 0) {
        const Map first = toMap(sites.first());
        QCOMPARE(first.text(QStringLiteral("name")), firstName.arg(host));
        QCOMPARE(first.text(QStringLiteral("path")), "/www/wwwroot/" + firstName.arg(host));
        QVERIFY(first.integer(QStringLiteral("id")) > 0);
    }
    // The same page again is the same.
    QCOMPARE(api(QStringLiteral("host.web.search"), fields).list(QStringLiteral("web_list")), sites);
}

void MoorcellSiteToolsTest::importAddsTheSiteOnce()
{
    // A fresh server, so that the search by host_id below can expect a total of exactly 1.
    const qint64 host = newHost();
    const Map page = api(QStringLiteral("host.web.search"), {{"host_id", QString::number(host)}, {"page", "1"}});
    // An entry from the middle of the page, so that an import which simply took the panel's first
    // site would be noticed.
    const Map panelSite = toMap(page.list(QStringLiteral("web_list")).value(7));
    // The id, name and path are copied from the panel's own answer, because importRefusals() shows
    // that a mismatch in any one of them is refused.
    const Fields import{{"host_id", QString::number(host)},
                        {"bt_sid", QString::number(panelSite.integer(QStringLiteral("id")))},
                        {"bt_web_name", panelSite.text(QStringLiteral("name"))},
                        {"path", panelSite.text(QStringLiteral("path"))}};
    QCOMPARE(codeOf(api(QStringLiteral("web.import"), import)), 0);

    const Map found = api(QStringLiteral("web.search"), {{"page", "1"}, {"limit", "20"}, {"host_id", QString::number(host)}});
    QCOMPARE(found.integer(QStringLiteral("total")), 1);
    const Map record = toMap(found.list(QStringLiteral("web_list")).value(0));
    // The panel knows only a name, so the new record takes it both as title and as its single
    // domain.
    QCOMPARE(record.text(QStringLiteral("title")), panelSite.text(QStringLiteral("name")));
    QCOMPARE(textsOf(record.list(QStringLiteral("domain"))), QStringList{panelSite.text(QStringLiteral("name"))});
    QCOMPARE(record.text(QStringLiteral("path")), panelSite.text(QStringLiteral("path")));
    QCOMPARE(record.integer(QStringLiteral("host_id")), host);
    // Group 1 is the default group, the one groupsAddUpdateDelete() finds sites in after their own
    // group is deleted.
    QCOMPARE(record.integer(QStringLiteral("gid")), 1);
    QCOMPARE(record.integer(QStringLiteral("status")), 1);

    // The very same request again has to fail with a message saying the site is already imported.
    // The page 3 count after it, still 50, shows that importing leaves the panel's list at 250
    // entries.
    const Map again = api(QStringLiteral("web.import"), import);
    QCOMPARE(codeOf(again), -1);
    QVERIFY(again.text(QStringLiteral("msg")).contains(QStringLiteral("已导入")));
    // The imported site stays one panel site.
    QCOMPARE(api(QStringLiteral("host.web.search"), {{"host_id", QString::number(host)}, {"page", "3"}})
                 .list(QStringLiteral("web_list")).size(), 50);
}

void MoorcellSiteToolsTest::importRefusals_data()
{
    QTest::addColumn<QString>("change"); // what differs from the panel's first site

    // m_host is a valid server, but the id, name and path sent with it belong to another server's
    // panel, where the names carry that server's own id.
    QTest::newRow("another server") << "host";
    QTest::newRow("server still installing its panel") << "installing";
    QTest::newRow("unknown server") << "no host";
    QTest::newRow("unknown panel id") << "bt_sid";
    QTest::newRow("other name") << "name";
    QTest::newRow("other path") << "path";
}

// Starts from a correct import and alters one value per row, so a refusal can come only from that
// value. Each row has its own server and therefore its own site name.
void MoorcellSiteToolsTest::importRefusals()
{
    QFETCH(QString, change);
    const qint64 host = newHost();
    const Map first = toMap(api(QStringLiteral("host.web.search"), {{"host_id", QString::number(host)}, {"page", "1"}})
                                .list(QStringLiteral("web_list")).value(0));
    QString hostId = QString::number(host);
    QString sid = QString::number(first.integer(QStringLiteral("id")));
    QString name = first.text(QStringLiteral("name"));
    QString path = first.text(QStringLiteral("path"));
    if (change == QLatin1String("host"))
        hostId = QString::number(m_host);
    else if (change == QLatin1String("installing"))
        hostId = QString::number(m_installing);
    else if (change == QLatin1String("no host"))
        hostId = QStringLiteral("999999");
    else if (change == QLatin1String("bt_sid"))
        sid = QStringLiteral("77");
    else if (change == QLatin1String("name"))
        name += QStringLiteral(".cn");
    else
        path += QStringLiteral("/sub");
    const Map reply = api(QStringLiteral("web.import"), {{"host_id", hostId}, {"bt_sid", sid}, {"bt_web_name", name}, {"path", path}});
    QVERIFY(codeOf(reply) != 0);
    QVERIFY(!reply.text(QStringLiteral("msg")).isEmpty());
    // The search covers all servers, so a record created on the wrong one would show as well. In
    // the "name" row the altered name still contains the searched one and would be found too.
    QCOMPARE(api(QStringLiteral("web.search"), {{"page", "1"}, {"limit", "20"}, {"keywords", first.text(QStringLiteral("name"))}})
                 .integer(QStringLiteral("total")), 0);
    // For this row the listing itself must fail as well, not just the import.
    if (change == QLatin1String("installing")) {
        QVERIFY(codeOf(api(QStringLiteral("host.web.search"), {{"host_id", hostId}, {"page", "1"}})) != 0);
    }
}

void MoorcellSiteToolsTest::imagesByContent_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("content"); // "dir": a folder; "fifo": a named pipe; "missing": no file
    QTest::addColumn<qint64>("size");        // appended zeros make the file this long (0: as it is)
    QTest::addColumn<int>("width");          // 0: refused
    QTest::addColumn<int>("height");

    QTest::newRow("png") << "a.png" << pngHeader(400, 300) << qint64(0) << 400 << 300;
    // Content decides the kind: a jpeg called b.png is accepted with its jpeg dimensions.
    QTest::newRow("jpeg named .png") << "b.png" << jpegHeader(640, 480) << qint64(0) << 640 << 480;
    QTest::newRow("gif") << "c.gif" << gifHeader(800, 600) << qint64(0) << 800 << 600;
    QTest::newRow("webp lossy") << "d.webp" << webpHeader("VP8 ", 1024, 768) << qint64(0) << 1024 << 768;
    QTest::newRow("webp lossless") << "e.webp" << webpHeader("VP8L", 300, 225) << qint64(0) << 300 << 225;
    QTest::newRow("webp extended") << "f.webp" << webpHeader("VP8X", 4000, 3000) << qint64(0) << 4000 << 3000;
    // The limit is inclusive: 10485760 bytes pass, and one byte more in the next row is refused
    // although its header is fine.
    QTest::newRow("exactly 10 MB") << "g.png" << pngHeader(400, 400) << qint64(10 * 1024 * 1024) << 400 << 400;
    QTest::newRow("over 10 MB") << "h.png" << pngHeader(400, 300) << qint64(10 * 1024 * 1024 + 1) << 0 << 0;
    QTest::newRow("text named .png") << "i.png" << QByteArray("not a picture") << qint64(0) << 0 << 0;
    QTest::newRow("bmp") << "j.bmp" << QByteArray("BM\x36\x00\x0c\x00", 6) << qint64(0) << 0 << 0;
    // The signature, chunk length and name take 16 bytes, so 18 leave only half of the width and
    // no height.
    QTest::newRow("cut-short png") << "k.png" << pngHeader(400, 300).left(18) << qint64(0) << 0 << 0;
    QTest::newRow("folder") << "l.png" << QByteArray("dir") << qint64(0) << 0 << 0;
    // Opening a pipe that nobody writes to would normally block, so the service has to look at the
    // kind of file before reading; otherwise this row would hang instead of failing neatly.
    QTest::newRow("named pipe") << "m.png" << QByteArray("fifo") << qint64(0) << 0 << 0;
    QTest::newRow("missing") << "n.png" << QByteArray("missing") << qint64(0) << 0 << 0;
}

void MoorcellSiteToolsTest::imagesByContent()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, content);
    QFETCH(qint64, size);
    QFETCH(int, width);
    QFETCH(int, height);
    const QString path = m_files.filePath(name);
    // Three content words are instructions for what to create at the path; any other content is
    // written as a file.
    if (content == "dir") {
        QVERIFY(QDir().mkpath(path));
    } else if (content == "fifo") {
        // mkfifo() takes bytes, so encodeName() turns the path into the encoding of the file
        // system.
        QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    } else if (content != "missing") {
        QVERIFY(writeFile(path, content));
        // Growing a file this way appends zeros, so the header stays in front and only the length
        // changes.
        if (size > 0)
            QVERIFY(QFile::resize(path, size));
    }
    const Map reply = api(QStringLiteral("image.base64.get"), {{"image_path", path}});
    // Width 0 marks a row that must be refused. It returns early because a refusal has no picture
    // data to compare.
    if (width == 0) {
        QCOMPARE(codeOf(reply), -1);
        QVERIFY(!reply.text(QStringLiteral("msg")).isEmpty());
        return;
    }
    QCOMPARE(codeOf(reply), 0);
    QCOMPARE(reply.integer(QStringLiteral("width")), width);
    QCOMPARE(reply.integer(QStringLiteral("height")), height);
    // The whole file has to come back, including the zeros added for the 10 MB row, and not just
    // the header the size was read from.
    QCOMPARE(QByteArray::fromBase64(reply.text(QStringLiteral("base64")).toLatin1()), readAll(path));
}

void MoorcellSiteToolsTest::exportAddsALocalPackage()
{
    // The app_base set here is expected again as "base" of the finished package.
    const qint64 id = newSite({{"app_base", "ZBlog"}});
    const QString cover = file(QStringLiteral("cover.png"), pngHeader(400, 300));
    const Map reply = api(QStringLiteral("web.export"), {{"web_id", QString::number(id)}, {"name", "我的站包"},
                                                         {"version", "1.0.2"}, {"desc", "简介"},
                                                         {"image_path", cover}, {"dep_name", "开发者"},
                                                         {"dep_site", "https://dev.example.com"}});
    QCOMPARE(codeOf(reply), 0);
    // The service keeps a copy: the operator's file may go.
    const QByteArray coverBytes = readAll(cover);
    // The file goes right after the reply, while the export may still be running, so the copy must
    // have been made before the service answered. Its bytes were read just before, for the
    // comparison with the served picture.
    QVERIFY(QFile::remove(cover));
    // The site shows the export until the package is there.
    QCOMPARE(site(id).text(QStringLiteral("msg")), QStringLiteral("正在生成站包"));
    // An empty message is the sign that the export has ended; the package list is read only after
    // that.
    QTRY_COMPARE(site(id).text(QStringLiteral("msg")), QString());

    Map pack;
    // Reads the list until its end and keeps the entry with this name. No other test exports
    // successfully under it, so at this point there is just one.
    for (const QVariant &item : api(QStringLiteral("app.pack.search")).list(QStringLiteral("app_pack_list"))) {
        if (toMap(item).text(QStringLiteral("name")) == QStringLiteral("我的站包"))
            pack = toMap(item);
    }
    QVERIFY(!pack.isEmpty());
    QCOMPARE(pack.text(QStringLiteral("version")), QStringLiteral("1.0.2"));
    QCOMPARE(pack.text(QStringLiteral("desc")), QStringLiteral("简介"));
    QCOMPARE(pack.text(QStringLiteral("dep_name")), QStringLiteral("开发者"));
    QCOMPARE(pack.text(QStringLiteral("dep_site")), QStringLiteral("https://dev.example.com"));
    QCOMPARE(pack.text(QStringLiteral("base")), QStringLiteral("ZBlog"));
    QVERIFY(pack.text(QStringLiteral("image")).startsWith(QStringLiteral("/static/pack/")));
    QVERIFY(pack.text(QStringLiteral("image")).endsWith(QStringLiteral(".png")));
    QNetworkAccessManager manager;
    // Keeps a proxy configured on the machine from catching the request to the local service.
    manager.setProxy(QNetworkProxy::NoProxy);
    // The caller owns the reply. It is declared after the manager and so destroyed before it.
    std::unique_ptr<QNetworkReply> served(manager.get(QNetworkRequest(QUrl(m_service.baseUrl() + pack.text(QStringLiteral("image"))))));
    // The request proceeds only while the event loop runs, which QTRY_VERIFY lets happen between
    // its checks.
    QTRY_VERIFY(served->isFinished());
    QCOMPARE(served->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 200);
    QCOMPARE(served->readAll(), coverBytes);

    // A package is addressed by the md5 from its list entry, not by its name, which two packages
    // may share.
    const Map path = api(QStringLiteral("app.pack.path.get"), {{"md5", pack.text(QStringLiteral("md5"))}});
    QCOMPARE(codeOf(path), 0);
    const QString packFile = path.text(QStringLiteral("pack_path"));
    QVERIFY(QFileInfo(packFile).isFile());
    QVERIFY(packFile.endsWith(QStringLiteral(".zmo.gz")));
    // 1f 8b is how gzip data starts. A missing file reads as empty and fails here too.
    QVERIFY(readAll(packFile).startsWith("\x1f\x8b"));

    // A second export of the same site is a package of its own.
    QCOMPARE(codeOf(api(QStringLiteral("web.export"), {{"web_id", QString::number(id)}, {"name", "我的站包"}})), 0);
    QTRY_COMPARE(site(id).text(QStringLiteral("msg")), QString());
    int named = 0;
    // Counts the packages with the name: two means the second export neither replaced the first
    // nor was refused for using its name. That request also shows that the id and a name are
    // enough.
    for (const QVariant &item : api(QStringLiteral("app.pack.search")).list(QStringLiteral("app_pack_list")))
        named += toMap(item).text(QStringLiteral("name")) == QStringLiteral("我的站包") ? 1 : 0;
    QCOMPARE(named, 2);
}

void MoorcellSiteToolsTest::exportRefusals_data()
{
    QTest::addColumn<QString>("site");  // "ok", "busy" (a task runs on it), "none"
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("cover"); // empty: none

    QTest::newRow("unknown site") << "none" << "包" << QByteArray();
    QTest::newRow("empty name") << "ok" << "" << QByteArray();
    // Spaces alone count as no name, just like the empty one above.
    QTest::newRow("blank name") << "ok" << "   " << QByteArray();
    // The site is made busy by seeding it with a message, so no real task has to be timed.
    QTest::newRow("site running a task") << "busy" << "包" << QByteArray();
    QTest::newRow("cover is no picture") << "ok" << "包" << QByteArray("text");
}

void MoorcellSiteToolsTest::exportRefusals()
{
    // This local hides the method site(), which is why the check below needs this->site().
    QFETCH(QString, site);
    QFETCH(QString, name);
    QFETCH(QByteArray, cover);
    const qint64 id = site == QLatin1String("none") ? 999999
                                                   : newSite(site == QLatin1String("busy") ? Fields{{"msg", "正在同步"}} : Fields{});
    // Packages from earlier tests are still there, so the list is compared with its size before
    // the attempt and not with zero.
    const int before = api(QStringLiteral("app.pack.search")).list(QStringLiteral("app_pack_list")).size();
    const QString coverPath = cover.isEmpty() ? QString() : file(QStringLiteral("bad-cover.png"), cover);
    const Map reply = api(QStringLiteral("web.export"), {{"web_id", QString::number(id)}, {"name", name}, {"image_path", coverPath}});
    QCOMPARE(codeOf(reply), -1);
    QVERIFY(!reply.text(QStringLiteral("msg")).isEmpty());
    // A refusal must leave the site's message alone: the busy one keeps its text and an idle one
    // stays empty. The unknown id has no site to look at.
    if (site != QLatin1String("none"))
        QCOMPARE(this->site(id).text(QStringLiteral("msg")), site == QLatin1String("busy") ? QStringLiteral("正在同步") : QString());
    QCOMPARE(api(QStringLiteral("app.pack.search")).list(QStringLiteral("app_pack_list")).size(), before);
}

void MoorcellSiteToolsTest::sqlMakeGivesASectionPerSite()
{
    // Two domains but one section: the script is headed by the first domain.
    const qint64 a = newSite({{"domain", "sql-a.example.com"}, {"domain", "www.sql-a.example.com"}});
    const qint64 b = newSite({{"domain", "sql-b.example.com"}});
    const QString example = QStringLiteral("-- update `table` set `key`='value' where `id` = 1;");
    // The sites are ticked as b, a and yet come back as a, b, so the order of the script does not
    // follow the order of ticking.
    const Map reply = api(QStringLiteral("web.sql.make"), checked({b, a}) + Fields{{"script", ""}});
    QCOMPARE(codeOf(reply), 0);
    QCOMPARE(textsOf(reply.list(QStringLiteral("domain_list"))), (QStringList{"sql-a.example.com", "sql-b.example.com"}));
    // A section is the domain line followed by a commented example, with a blank line between
    // sections. Running it unedited records nothing, as the "comments only" row of sqlRun() shows.
    QCOMPARE(reply.text(QStringLiteral("script")),
             "sql-a.example.com\n" + example + "\n\nsql-b.example.com\n" + example);

    // Select-all under the list's filter, one site unticked.
    const Map filtered = api(QStringLiteral("web.sql.make"),
                             {{"check_all", "true"}, {"keywords", "sql-"}, {"uncheck_ids", QString::number(a)}});
    // The filter "sql-" matches a and b, and unticking a leaves b. This holds while no other test
    // seeds a site whose data matches that text.
    QCOMPARE(textsOf(filtered.list(QStringLiteral("domain_list"))), QStringList{"sql-b.example.com"});
    // Nothing ticked is an error, not an empty script.
    QCOMPARE(codeOf(api(QStringLiteral("web.sql.make"), {{"check_all", "false"}})), -1);
}

void MoorcellSiteToolsTest::sqlRun_data()
{
    QTest::addColumn<bool>("allSame");
    QTest::addColumn<QString>("script"); // "%1", "%2": the two sites' domains
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("sqlA"); // what each site records ("" = nothing)
    QTest::addColumn<QString>("sqlB");

    // With one script for all sites, blank lines vanish and each line loses its outer spaces, so
    // both sites record the same two clean statements.
    QTest::newRow("same for all") << true << "update a set x=1;\n\n  update b set y=2;  \n" << 0
                                  << "update a set x=1;\nupdate b set y=2;" << "update a set x=1;\nupdate b set y=2;";
    // Only the second site is named. The blank line before its domain is skipped and the comment
    // is not recorded.
    QTest::newRow("one site's section") << false << "\n%2\n-- example\nupdate c set z=3;" << 0 << ""
                                        << "update c set z=3;";
    QTest::newRow("section by another domain of the site, any case") << false << "WWW.%1\ndelete from t;" << 0
                                                                      << "delete from t;" << "";
    // Accepted with code 0 though nothing is recorded, unlike the script of mere white space in
    // the last row, which is refused.
    QTest::newRow("comments only") << false << "%1\n-- update t set k=1;" << 0 << "" << "";
    QTest::newRow("domain not selected") << false << "other.example.com\nupdate t set k=1;" << -1 << "" << "";
    QTest::newRow("statement as domain line") << false << "update t set k=1;" << -1 << "" << "";
    QTest::newRow("empty script") << true << "\n \n" << -1 << "" << "";
}

void MoorcellSiteToolsTest::sqlRun()
{
    QFETCH(bool, allSame);
    QFETCH(QString, script);
    QFETCH(int, code);
    QFETCH(QString, sqlA);
    QFETCH(QString, sqlB);
    // The first site gets a known main domain plus its www form, which the "another domain" row
    // relies on.
    const QString domainA = QStringLiteral("run%1.example.com").arg(++m_serial);
    const qint64 a = newSite({{"domain", domainA}, {"domain", "www." + domainA}});
    const qint64 b = newSite();
    // replace() is used instead of arg(), which fills the lowest marker present: in a script
    // holding only %2 it would put the first site's domain there. The copy is needed because
    // replace() changes the string in place.
    const Map reply = api(QStringLiteral("web.sql.run"),
                          checked({a, b}) + Fields{{"script", QString(script).replace("%1", domainA).replace("%2", domainOf(b))},
                                                   {"all_same", allSame ? "true" : "false"}});
    QCOMPARE(codeOf(reply), code);
    // One string for each run, however many statements it holds. In the refused rows both lists
    // must be empty, so an error may not leave half of the work done.
    QCOMPARE(sqlOf(a), sqlA.isEmpty() ? QStringList() : QStringList{sqlA});
    QCOMPARE(sqlOf(b), sqlB.isEmpty() ? QStringList() : QStringList{sqlB});
    // A site that got statements shows a short task.
    for (const qint64 id : {a, b})
        QTRY_COMPARE(site(id).text(QStringLiteral("msg")), QString());
}

void MoorcellSiteToolsTest::sqlWorkbookRoundTrip()
{
    const Fields domains{{"domain_list", "book-a.example.com"}, {"domain_list", "book-b.example.com"}};
    const Map first = api(QStringLiteral("web.sql.excel.demo"), domains);
    QCOMPARE(codeOf(first), 0);
    const QString path = first.text(QStringLiteral("excel_path"));
    QCOMPARE(QFileInfo(path).absolutePath(), QDir(m_downloads.path()).absolutePath());
    QVERIFY(path.endsWith(QStringLiteral(".xlsx")));
    const QByteArray saved = readAll(path);
    QVERIFY(saved.startsWith("PK"));

    // A second template never replaces the first.
    const Map second = api(QStringLiteral("web.sql.excel.demo"), {{"domain_list", "other.example.com"}});
    QCOMPARE(codeOf(second), 0);
    const QString secondPath = second.text(QStringLiteral("excel_path"));
    // completeBaseName() cuts just the last suffix, so a template called x.xlsx is followed by "x
    // (1).xlsx", and the third one by "x (2).xlsx".
    QCOMPARE(QFileInfo(secondPath).fileName(), QFileInfo(path).completeBaseName() + " (1).xlsx");
    // Compared byte for byte with what was read before the second export.
    QCOMPARE(readAll(path), saved);
    const Map third = api(QStringLiteral("web.sql.excel.demo"), {{"domain_list", "third.example.com"}});
    QCOMPARE(QFileInfo(third.text(QStringLiteral("excel_path"))).fileName(), QFileInfo(path).completeBaseName() + " (2).xlsx");

    const QString example = QStringLiteral("-- update `table` set `key`='value' where `id` = 1;");
    // Reading the untouched template back gives the same form of script as web.sql.make, which
    // shows that writer and reader agree on the columns.
    const Map script = api(QStringLiteral("web.sql.excel.make"), {{"excel_path", path}});
    QCOMPARE(codeOf(script), 0);
    QCOMPARE(script.text(QStringLiteral("script")),
             "book-a.example.com\n" + example + "\n\nbook-b.example.com\n" + example);
}

void MoorcellSiteToolsTest::sqlWorkbookWithSharedStrings()
{
    // Shared strings (one in rich-text runs), an inline string, a number, rows
    // without a domain continuing the site above, a repeated domain.
    const QByteArray shared = "<?xml version=\"1.0\"?><sst xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">"
                              "<si><t>x-a.example.com</t></si>"
                              "<si><r><t>update t set </t></r><r><rPr><b/></rPr><t>k=1;</t></r></si>"
                              "<si><t>x-b.example.com</t></si></sst>";
    // The strings above count from 0: x-a, "update t set k=1;" joined from its two runs, and x-b.
    // Row 2 has no column A and so belongs to x-a. Row 4 names x-a again, and its C cell stands
    // before its B cell, so cells have to be placed by their reference and not by their position.
    const QByteArray sheet = "<?xml version=\"1.0\"?><worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><sheetData>"
                             "<row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c><c r=\"B1\" t=\"s\"><v>1</v></c></row>"
                             "<row r=\"2\"><c r=\"B2\" t=\"inlineStr\"><is><t>delete from u;</t></is></c></row>"
                             "<row r=\"3\"><c r=\"A3\" t=\"s\"><v>2</v></c><c r=\"B3\"><v>42</v></c></row>"
                             "<row r=\"4\"><c r=\"A4\" t=\"s\"><v>0</v></c><c r=\"C4\" t=\"inlineStr\"><is><t>ignored</t></is></c>"
                             "<c r=\"B4\" t=\"str\"><v>update v set w=2;</v></c></row>"
                             "</sheetData></worksheet>";
    // The archive has no workbook part, so the sheet and the strings must be found by their own
    // part names.
    const QString path = file(QStringLiteral("filled.xlsx"),
                              storedZip({{"[Content_Types].xml", "<Types/>"},
                                         {"xl/sharedStrings.xml", shared},
                                         {"xl/worksheets/sheet1.xml", sheet}}));
    const Map reply = api(QStringLiteral("web.sql.excel.make"), {{"excel_path", path}});
    QCOMPARE(codeOf(reply), 0);
    // Row 4 joins the first x-a section instead of opening another. The number 42 is taken over as
    // text, and column C leaves no trace.
    QCOMPARE(reply.text(QStringLiteral("script")),
             QStringLiteral("x-a.example.com\nupdate t set k=1;\ndelete from u;\nupdate v set w=2;\n\nx-b.example.com\n42"));
}

void MoorcellSiteToolsTest::sqlWorkbookRefusals_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("content"); // "dir": a folder; "missing": no file

    QTest::newRow("text named .xlsx") << "plain.xlsx" << QByteArray("domain,sql\n");
    QTest::newRow("zip without a worksheet") << "empty.xlsx" << storedZip({{"[Content_Types].xml", "<Types/>"}});
    // A proper archive whose sheet ends with its tags still open, so the failure has to come from
    // the XML.
    QTest::newRow("broken worksheet") << "broken.xlsx"
                                      << storedZip({{"xl/worksheets/sheet1.xml", "<worksheet><sheetData><row>"}});
    // Well-formed but without a single row: no data counts as an error and not as an empty script.
    QTest::newRow("worksheet without rows") << "norows.xlsx"
                                            << storedZip({{"xl/worksheets/sheet1.xml", "<worksheet><sheetData/></worksheet>"}});
    QTest::newRow("folder") << "folder.xlsx" << QByteArray("dir");
    QTest::newRow("missing") << "gone.xlsx" << QByteArray("missing");
}

void MoorcellSiteToolsTest::sqlWorkbookRefusals()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, content);
    const QString path = m_files.filePath(name);
    if (content == "dir")
        QVERIFY(QDir().mkpath(path));
    else if (content != "missing")
        QVERIFY(writeFile(path, content));
    const Map reply = api(QStringLiteral("web.sql.excel.make"), {{"excel_path", path}});
    QCOMPARE(codeOf(reply), -1);
    QVERIFY(!reply.text(QStringLiteral("msg")).isEmpty());
}

void MoorcellSiteToolsTest::tdkMakeAndRun()
{
    const qint64 a = newSite({{"domain", "tdk-a.example.com"}, {"title", "甲站"}});
    const qint64 b = newSite({{"domain", "tdk-b.example.com"}, {"title", "乙站"}});
    const Map made = api(QStringLiteral("web.tdk.make"), checked({a, b}));
    QCOMPARE(codeOf(made), 0);
    // A line has five fields joined by "||": domain, title, subtitle, keywords and description.
    // The six bars after the title are the three separators around the empty last fields.
    QCOMPARE(textsOf(made.list(QStringLiteral("tdk_list"))),
             (QStringList{"tdk-a.example.com||甲站||||||", "tdk-b.example.com||乙站||||||"}));

    // Sent without a selection, so the domain alone finds the site, in any case. The single bar
    // inside the description is ordinary text, because only a double one separates.
    const Map run = api(QStringLiteral("web.tdk.run"), {{"tdk_list", "tdk-a.example.com||新甲站||副标题||关键词1,关键词2||描述 | 单竖线"},
                                                        {"tdk_list", "TDK-B.example.com||新乙站||||||"}});
    QCOMPARE(codeOf(run), 0);
    QCOMPARE(site(a).text(QStringLiteral("title")), QStringLiteral("新甲站"));
    QCOMPARE(site(b).text(QStringLiteral("title")), QStringLiteral("新乙站"));
    // web.get is asked just for the title here; the other three fields are proved by making the
    // lines again.
    QCOMPARE(textsOf(api(QStringLiteral("web.tdk.make"), checked({a, b})).list(QStringLiteral("tdk_list"))),
             (QStringList{"tdk-a.example.com||新甲站||副标题||关键词1,关键词2||描述 | 单竖线", "tdk-b.example.com||新乙站||||||"}));
    for (const qint64 id : {a, b})
        QTRY_COMPARE(site(id).text(QStringLiteral("msg")), QString());
}

void MoorcellSiteToolsTest::tdkRunAppliesNothingOnABadLine_data()
{
    QTest::addColumn<QString>("badLine"); // "%1": a selected site's domain
    QTest::addColumn<bool>("withSelection");

    QTest::newRow("four fields") << "%1||标题||副标题||关键词" << false;
    // A double bar inside the subtitle makes a sixth field, which is refused rather than guessed
    // at.
    QTest::newRow("six fields") << "%1||标题||副||标||关键词||描述" << false;
    QTest::newRow("empty line") << "" << false;
    QTest::newRow("unknown domain") << "nowhere.example.com||标题||||||" << false;
    // The title is one space, which counts as empty; the empty fields after it would be allowed.
    QTest::newRow("empty title") << "%1|| ||||||" << false;
    // The line itself is correct. It fails because the selection sent with it holds only the other
    // site.
    QTest::newRow("site outside the selection") << "%1||标题||||||" << true;
}

void MoorcellSiteToolsTest::tdkRunAppliesNothingOnABadLine()
{
    QFETCH(QString, badLine);
    QFETCH(bool, withSelection);
    const qint64 good = newSite({{"title", "原标题"}});
    const qint64 other = newSite({{"title", "另一个"}});
    // The good line goes first on purpose: a service that applied lines as it read them would have
    // changed that title before meeting the bad one.
    Fields fields{{"tdk_list", domainOf(good) + "||改过的||||||"}, {"tdk_list", QString(badLine).replace("%1", domainOf(other))}};
    if (withSelection)
        fields += checked({good});
    const Map reply = api(QStringLiteral("web.tdk.run"), fields);
    QCOMPARE(codeOf(reply), -1);
    // The message names the line, counted from 1, so the bad second line is 第2行.
    QVERIFY(reply.text(QStringLiteral("msg")).startsWith(QStringLiteral("第2行")));
    QCOMPARE(site(good).text(QStringLiteral("title")), QStringLiteral("原标题"));
    // No message on the good site means that no task was started for it either.
    QCOMPARE(site(good).text(QStringLiteral("msg")), QString());
    QCOMPARE(site(other).text(QStringLiteral("title")), QStringLiteral("另一个"));
}

void MoorcellSiteToolsTest::fileTreeIsStable()
{
    // The site is seeded for its path, which becomes a folder that may be browsed on m_host; its
    // id is not needed.
    const qint64 id = newSite({{"app_base", "WordPress"}, {"path", "/www/wwwroot/files.example.com"}});
    Q_UNUSED(id);
    const auto list = [this](const QString &path, bool refresh = false) {
        return api(QStringLiteral("host.file.search"),
                   {{"host_id", QString::number(m_host)}, {"path", path}, {"refresh", refresh ? "true" : "false"}});
    };
    const Map root = list(QStringLiteral("/www/wwwroot/files.example.com"));
    QCOMPARE(codeOf(root), 0);
    const QVariantList entries = root.list(QStringLiteral("file_list"));
    QStringList names;
    bool dirsFirst = true;
    bool seenFile = false;
    const QRegularExpression time(QStringLiteral("^\\d{4}-\\d{2}-\\d{2} \\d{2}:\\d{2}:\\d{2}$"));
    // One decimal at most and a space before the unit: "12 KB" and "1.5 MB" match, "1.25 MB" does
    // not.
    const QRegularExpression size(QStringLiteral("^\\d+(\\.\\d)? (B|KB|MB)$"));
    for (const QVariant &item : entries) {
        const Map entry = toMap(item);
        names.append(entry.text(QStringLiteral("name")));
        QVERIFY2(time.match(entry.text(QStringLiteral("up_time"))).hasMatch(), qPrintable(entry.text(QStringLiteral("up_time"))));
        QVERIFY2(size.match(entry.text(QStringLiteral("size"))).hasMatch(), qPrintable(entry.text(QStringLiteral("size"))));
        // Once a file has been seen, a later folder clears dirsFirst for good. seenFile is updated
        // first, which does no harm, since one entry cannot be both file and folder.
        seenFile = seenFile || !entry.flag(QStringLiteral("is_dir"));
        dirsFirst = dirsFirst && !(seenFile && entry.flag(QStringLiteral("is_dir")));
    }
    QVERIFY(dirsFirst);
    // These names come from the app_base "WordPress" given to the site.
    QVERIFY(names.contains(QStringLiteral("wp-admin")) && names.contains(QStringLiteral("wp-content"))
            && names.contains(QStringLiteral("index.php")));
    // The same tree on every call, a refresh included, a trailing slash too.
    QCOMPARE(list(QStringLiteral("/www/wwwroot/files.example.com"), true).list(QStringLiteral("file_list")), entries);
    QCOMPARE(list(QStringLiteral("/www/wwwroot/files.example.com/")).list(QStringLiteral("file_list")), entries);

    const Map themes = list(QStringLiteral("/www/wwwroot/files.example.com/wp-content/themes"));
    QCOMPARE(codeOf(themes), 0);
    QVERIFY(!themes.list(QStringLiteral("file_list")).isEmpty());
    const Map theme = toMap(themes.list(QStringLiteral("file_list")).first());
    QVERIFY(theme.flag(QStringLiteral("is_dir")));
    // Goes into a folder known only from the previous answer, so a listed folder must really open.
    // The same call again has to give the same list at this depth too.
    const Map deeper = list("/www/wwwroot/files.example.com/wp-content/themes/" + theme.text(QStringLiteral("name")));
    QCOMPARE(codeOf(deeper), 0);
    QVERIFY(!deeper.list(QStringLiteral("file_list")).isEmpty());
    QCOMPARE(list("/www/wwwroot/files.example.com/wp-content/themes/" + theme.text(QStringLiteral("name")))
                 .list(QStringLiteral("file_list")), deeper.list(QStringLiteral("file_list")));
}

void MoorcellSiteToolsTest::fileSearchRefusals_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("otherHost");
    QTest::addColumn<QString>("msg");

    // The exact texts are compared, because the point is which rule refuses the path and not just
    // that one does.
    const QString parent = QStringLiteral("目录路径不合法");
    const QString outside = QStringLiteral("只能浏览该服务器上网站根目录中的文件");
    const QString missing = QStringLiteral("目录不存在");
    QTest::newRow("parent segment") << "/www/wwwroot/refuse.example.com/../other.example.com" << false << parent;
    // Resolved, this path would be the site's own root. It is refused all the same, so a parent
    // segment is rejected as such.
    QTest::newRow("parent segment back into the root") << "/www/wwwroot/refuse.example.com/wp-admin/.." << false << parent;
    QTest::newRow("outside every root") << "/etc" << false << outside;
    QTest::newRow("above the root") << "/www/wwwroot" << false << outside;
    // A plain prefix comparison would let this through; the root has to end at a path separator.
    QTest::newRow("a sibling with the root as prefix") << "/www/wwwroot/refuse.example.com2" << false << outside;
    // The path is right but the server is one without sites, so roots count per server.
    QTest::newRow("root of a site on another server") << "/www/wwwroot/refuse.example.com" << true << outside;
    QTest::newRow("a folder the tree lacks") << "/www/wwwroot/refuse.example.com/no-such-folder" << false << missing;
    QTest::newRow("a file as folder") << "/www/wwwroot/refuse.example.com/index.php" << false << missing;
    QTest::newRow("relative") << "www/wwwroot/refuse.example.com" << false << QStringLiteral("请选择目录");
    QTest::newRow("empty") << "" << false << QStringLiteral("请选择目录");
}

void MoorcellSiteToolsTest::fileSearchRefusals()
{
    QFETCH(QString, path);
    QFETCH(bool, otherHost);
    QFETCH(QString, msg);
    // Static, so the site with this fixed path is seeded once for all rows. The server without
    // sites below is handled the same way.
    static const qint64 site = newSite({{"app_base", "WordPress"}, {"path", "/www/wwwroot/refuse.example.com"}});
    QVERIFY(site > 0);
    static const qint64 emptyHost = newHost();
    const Map reply = api(QStringLiteral("host.file.search"),
                          {{"host_id", QString::number(otherHost ? emptyHost : m_host)}, {"path", path}, {"refresh", "false"}});
    QCOMPARE(codeOf(reply), -1);
    QCOMPARE(reply.text(QStringLiteral("msg")), msg);
    QVERIFY(reply.list(QStringLiteral("file_list")).isEmpty());
}

void MoorcellSiteToolsTest::groupsAddUpdateDelete()
{
    // Fetches the groups anew at each call, so every use below sees the state at that moment.
    const auto groups = [this] {
        QMap<qint64, Map> byId;
        for (const QVariant &item : api(QStringLiteral("web.group.search")).list(QStringLiteral("group_list")))
            byId.insert(toMap(item).integer(QStringLiteral("id")), toMap(item));
        return byId;
    };
    // The spaces around the name must be gone in the answer.
    const Map added = api(QStringLiteral("web.group.add"), {{"id", "0"}, {"name", " 新分组 "}});
    QCOMPARE(codeOf(added), 0);
    const Map group = added.map(QStringLiteral("group"));
    const qint64 gid = group.integer(QStringLiteral("id"));
    QVERIFY(gid > 1);
    QCOMPARE(group.text(QStringLiteral("name")), QStringLiteral("新分组"));
    // The default of -1 tells a missing field from a real count of 0.
    QCOMPARE(group.integer(QStringLiteral("total_web"), -1), 0);

    const qint64 a = newSite({{"gid", QString::number(gid)}});
    const qint64 b = newSite({{"gid", QString::number(gid)}});
    QCOMPARE(groups().value(gid).integer(QStringLiteral("total_web")), 2);

    // The record as the page sends it: only "gid" and "name" count.
    const Map renamed = api(QStringLiteral("web.group.update"), {{"id", QString::number(gid)}, {"name", "改名"},
                                                                 {"total_web", "99"}, {"gid", QString::number(gid)}});
    QCOMPARE(codeOf(renamed), 0);
    QCOMPARE(renamed.map(QStringLiteral("group")).text(QStringLiteral("name")), QStringLiteral("改名"));
    QCOMPARE(groups().value(gid).text(QStringLiteral("name")), QStringLiteral("改名"));
    // Still 2, the number of sites in the group; the 99 sent with the rename has no effect.
    QCOMPARE(groups().value(gid).integer(QStringLiteral("total_web")), 2);

    // Sites from other tests are in the default group as well, so only the growth by two can be
    // checked.
    const qint64 defaultBefore = groups().value(1).integer(QStringLiteral("total_web"));
    QCOMPARE(codeOf(api(QStringLiteral("web.group.delete"), {{"gid", QString::number(gid)}})), 0);
    QVERIFY(!groups().contains(gid));
    // Deleting a group keeps its sites and moves them to group 1.
    QCOMPARE(site(a).integer(QStringLiteral("gid")), 1);
    QCOMPARE(site(b).integer(QStringLiteral("gid")), 1);
    QCOMPARE(groups().value(1).integer(QStringLiteral("total_web")), defaultBefore + 2);
}

void MoorcellSiteToolsTest::groupRefusals_data()
{
    QTest::addColumn<QString>("method");
    QTest::addColumn<QString>("gid");
    QTest::addColumn<QString>("name");

    QTest::newRow("add without name") << "web.group.add" << "" << "  ";
    // Aimed at the existing group 1, so only the empty name can be the reason for the refusal.
    QTest::newRow("rename to nothing") << "web.group.update" << "1" << "";
    QTest::newRow("rename an unknown group") << "web.group.update" << "999999" << "名";
    QTest::newRow("delete the default group") << "web.group.delete" << "1" << "";
    QTest::newRow("delete an unknown group") << "web.group.delete" << "999999" << "";
}

void MoorcellSiteToolsTest::groupRefusals()
{
    QFETCH(QString, method);
    QFETCH(QString, gid);
    QFETCH(QString, name);
    const int before = api(QStringLiteral("web.group.search")).list(QStringLiteral("group_list")).size();
    const Map reply = api(method, {{"gid", gid}, {"name", name}});
    QCOMPARE(codeOf(reply), -1);
    QVERIFY(!reply.text(QStringLiteral("msg")).isEmpty());
    QCOMPARE(api(QStringLiteral("web.group.search")).list(QStringLiteral("group_list")).size(), before);
    // The default group must still be first and keep its name, which covers the rows that try to
    // rename or delete it.
    QCOMPARE(toMap(api(QStringLiteral("web.group.search")).list(QStringLiteral("group_list")).value(0))
                 .text(QStringLiteral("name")), QStringLiteral("默认分组"));
}

// Runs on a QCoreApplication, so no display is needed. The .moc include below is required because
// the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(MoorcellSiteToolsTest)
#include "tst_moorcell_site_tools.moc"
