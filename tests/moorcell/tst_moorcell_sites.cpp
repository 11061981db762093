// Site programs, the package catalogue with its covers, local packages, sites,
// site groups and servers of the reference service, over its real wire and
// with a signed-in session (first administrator, plus a second user for the
// rights). Sites and servers are put in with the test-only seed methods.

#include "service/Json.h"
#include "service/Map.h"
#include "support/MoorcellCalls.h"
#include "support/MoorcellRunner.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QHttpMultiPart>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QRegularExpression>
#include <QSet>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <openssl/evp.h>
#include <sys/stat.h>

#include <memory>
#include <optional>

namespace {

using namespace MoorcellCalls;
using IdList = QList<qint64>;

// The defaults double as the failure result: rawGet hands back status 0 with empty type and body
// when it cannot connect or never sees the end of the headers, so a comparison with 200 or 404
// then fails.
struct HttpResponse
{
    int status = 0;
    QByteArray contentType;
    QByteArray body;
};

// A GET sent byte for byte as given (no client normalises the path).
HttpResponse rawGet(quint16 port, const QByteArray &path)
{
    HttpResponse result;
    QTcpSocket socket;
    // A proxy set for the application must not take a loopback request, or the service would not
    // receive the path unchanged.
    socket.setProxy(QNetworkProxy::NoProxy);
    socket.connectToHost(QStringLiteral("127.0.0.1"), port);
    if (!socket.waitForConnected(5000))
        return result;
    // "Connection: close" asks the service to end the connection after the reply, and that is what
    // ends the read loop below. Without it the loop would sit out its five seconds of silence
    // before returning.
    socket.write("GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1:" + QByteArray::number(port) + "\r\nConnection: close\r\n\r\n");
    QByteArray data;
    // The loop ends when the peer closes or when nothing arrives for five seconds. The body is
    // taken as far as it came, without looking at a length header.
    while (socket.state() == QAbstractSocket::ConnectedState && socket.waitForReadyRead(5000))
        data += socket.readAll();
    // Bytes that arrived together with the close are still in the buffer although the socket has
    // left ConnectedState, so they are collected here.
    data += socket.readAll();
    const int headerEnd = data.indexOf("\r\n\r\n");
    if (headerEnd < 0)
        return result;
    // Splitting at '\n' leaves a '\r' at the end of the lines. It does no harm to the status,
    // which is the second word of the first line ("HTTP/1.1 404 Not Found" gives 404), and
    // trimmed() removes it from the header value.
    const QList<QByteArray> lines = data.left(headerEnd).split('\n');
    result.status = lines.value(0).split(' ').value(1).toInt();
    for (const QByteArray &line : lines) {
        // Header names are compared in lower case because HTTP does not fix their case. The 13 cut
        // off below is the length of "content-type:".
        if (line.toLower().startsWith("content-type:"))
            result.contentType = line.mid(13).trimmed();
    }
    result.body = data.mid(headerEnd + 4);
    return result;
}

// Keeps the order of the records, so comparing the result with a list of ids checks the sorting of
// a reply as well as its content.
QList<qint64> idsOf(const QVariantList &records)
{
    QList<qint64> ids;
    for (const QVariant &record : records)
        ids.append(toMap(record).integer(QStringLiteral("id")));
    return ids;
}

// An unreadable file and an empty one both give an empty array. Callers that draw a conclusion
// from what is absent have to check the size first, as passwordsAreNotStoredInClear does.
QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Replaces the content of an existing file, which localPackIsCopiedAndIdentifiedByContent uses to
// turn one file into a different package.
bool writeFile(const QString &path, const QByteArray &content)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
}

// These two are shared by the seed, by the checks that decrypt them from a reply and by the search
// through the stored files. The values have to stay distinctive, because that search looks for
// them as plain byte strings.
const QString sitePassword = QStringLiteral("Site-pw-8815");
const QString hostPassword = QStringLiteral("Ssh-pw-2290");

} // namespace

// Qt Test runs the private slots in the order of their declaration, against one service and one
// database filled by initTestCase. The slots therefore depend on each other: the package tests
// remove what they add because the next one expects an empty list, the server defaults are read
// before hostConfigStoresTheObject changes them, and hostDeleteRemovesItsSites comes last because
// it takes away three of the five sites. A new slot has to restore what it changes or be placed
// with this order in mind.
class MoorcellSitesTest final : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void siteProgramsAndCategories();
    void cataloguePagesDeliverTheTotal_data();
    void cataloguePagesDeliverTheTotal();
    void coversAreServedAsPng();
    void unknownStaticPathsAre404_data();
    void unknownStaticPathsAre404();
    void localPackIsCopiedAndIdentifiedByContent();
    void localPackRefusesWhatIsNoPackage_data();
    void localPackRefusesWhatIsNoPackage();
    void addingPacksBelongsToTheFirstAdministrator();
    void methodsNeedSignIn();

    void siteSearchFilters_data();
    void siteSearchFilters();
    void siteSearchPagesAndOrder();
    void siteRecordAndLookupByDomain();
    void groupsCountTheirSites();
    void hostSearchMatchesNameOrAlias_data();
    void hostSearchMatchesNameOrAlias();
    void hostConfigStoresTheObject();
    void hostConfigRefusesWhatIsNoObject_data();
    void hostConfigRefusesWhatIsNoObject();
    void passwordsAreNotStoredInClear();
    void hostDeleteRemovesItsSites();

private:
    // Calls as the first administrator. Tests that need the second user or no session use call()
    // directly with another token or none.
    Map api(const QString &method, const Fields &fields = {}) { return call(m_service.apiUrl(), method, fields, m_token); }
    // Reads the file anew at each call. The test never writes it and only passes its path to the
    // service, so the text is there once the service has created it; until then the result is
    // empty.
    QString keyText() const { return QString::fromLatin1(readAll(m_keyFile)).trimmed(); }
    std::optional<Map> signInData(const Map &reply) const;
    qint64 seed(const QString &method, const Fields &fields);
    QList<qint64> sites(const QList<qint64> &names) const;

    // Members are destroyed in reverse order, so the runner goes before the two folders, one of
    // which holds the key file it was given. Keep the folders declared ahead of m_service.
    QTemporaryDir m_config;
    QTemporaryDir m_files;
    QString m_keyFile;
    MoorcellRunner m_service;
    QString m_token;
    // Key of the first administrator's session, under which the replies to m_token carry
    // passwords. It belongs to that sign-in and is not the service key that keyText() reads.
    QString m_sessionKey;
    QString m_secondToken;
    qint64 m_host1 = 0;
    qint64 m_host2 = 0;
    qint64 m_group2 = 0;
    QList<qint64> m_sites; // S1..S5 in seed order
};

// Opens the "data" field of a sign-in reply: the text is decrypted with the service key and parsed
// as a JSON object. A refused sign-in, a text that does not decrypt and one that is no object all
// come back as nullopt, so the caller's QVERIFY covers the three cases.
std::optional<Map> MoorcellSitesTest::signInData(const Map &reply) const
{
    if (codeOf(reply) != 0)
        return std::nullopt;
    const auto text = decrypt(keyText(), reply.text(QStringLiteral("data")));
    if (!text)
        return std::nullopt;
    return Json::parseObject(*text);
}

// The seed methods are called without a token. A failure gives -1, which the callers catch by
// asking for an id above zero or for an exact one.
qint64 MoorcellSitesTest::seed(const QString &method, const Fields &fields)
{
    const Map reply = call(m_service.apiUrl(), method, fields);
    return codeOf(reply) == 0 ? reply.integer(QStringLiteral("id")) : -1;
}

// Site numbers 1..5 (as the table names them) to their ids.
QList<qint64> MoorcellSitesTest::sites(const QList<qint64> &names) const
{
    // The ids come out in the order of the given numbers, so sites({4, 2}) can be compared with a
    // sorted reply. A number outside 1..5 becomes -1, which matches no site because initTestCase
    // accepts only ids above zero.
    QList<qint64> ids;
    for (const qint64 name : names)
        ids.append(m_sites.value(int(name) - 1, -1));
    return ids;
}

// Brings the service to the state the other slots share. A failed check in here makes Qt Test skip
// them all, so they can use the tokens, keys and ids without checking them again.
void MoorcellSitesTest::initTestCase()
{
    QVERIFY(m_config.isValid());
    QVERIFY(m_files.isValid());
    m_keyFile = m_config.filePath(QStringLiteral("service.key"));
    // The environment is set ahead of start(), since a process receives it when it is launched.
    m_service.setEnvironmentValue(QStringLiteral("TARNWICK_SERVICE_KEY_FILE"), m_keyFile);
    m_service.setEnvironmentValue(QStringLiteral("MOORCELL_TEST_ECHO"), QStringLiteral("1"));
    QVERIFY2(m_service.start(), qPrintable(m_service.errorText()));
    const QUrl url = m_service.apiUrl();
    QCOMPARE(codeOf(call(url, QStringLiteral("api.init"))), 0);

    // First administrator through the setup session, then a second user.
    const Fields version{{"version", "25.04.09"}};
    // This sign-in sends no user name or password. On the fresh database it succeeds and its token
    // is good for adding the first administrator below.
    const auto setup = signInData(call(url, QStringLiteral("admin.auth"), version));
    QVERIFY(setup);
    const QString setupToken = setup->text(QStringLiteral("access_token"));
    QCOMPARE(codeOf(call(url, QStringLiteral("admin.add"),
                         {{"username", "boss"}, {"password", "Pw-boss-4410"}, {"email", ""}}, setupToken)),
             0);
    // From here on the real account is used: m_token comes from this sign-in and not from the
    // setup session.
    const auto first = signInData(call(url, QStringLiteral("admin.login"),
                                       version + Fields{{"username", "boss"}, {"password", "Pw-boss-4410"}}));
    QVERIFY(first);
    m_token = first->text(QStringLiteral("access_token"));
    // "uni_key" is encrypted with the service key as well, and its plain text has three parts
    // joined by '_', of which the middle one is the session key. If decryption fails, value_or
    // gives an empty string that splits into a single part, so the size check stops the test
    // before at(1) is reached.
    const QStringList uni = decrypt(keyText(), first->text(QStringLiteral("uni_key"))).value_or(QString()).split('_');
    QCOMPARE(uni.size(), 3);
    m_sessionKey = uni.at(1);
    QCOMPARE(codeOf(api(QStringLiteral("admin.add"), {{"username", "helper"}, {"password", "Pw-help-7781"}, {"email", ""}})),
             0);
    const auto second = signInData(call(url, QStringLiteral("admin.login"),
                                        version + Fields{{"username", "helper"}, {"password", "Pw-help-7781"}}));
    QVERIFY(second);
    // The rights tests rely on this account being the second one, and the id confirms it.
    QCOMPARE(second->map(QStringLiteral("admin")).integer(QStringLiteral("id")), 2);
    m_secondToken = second->text(QStringLiteral("access_token"));

    // Two servers, a second group and five sites:
    //   S1 "Alpha 博客"  alpha.com www.alpha.com  gid 1  host 1  status 1
    //   S2 "Beta 商城"   beta.cn                  gid 2  host 1  status 2  tip
    //   S3 "100% 纯净"   pure_site.net            gid 2  host 2  status 0        msg
    //   S4 "100x 纯净"   purexsite.net            gid 1  host 2  status 1  tip   msg
    //   S5 "gamma"       gamma.org alpha-mirror.org gid 1 host 2 status 1
    m_host1 = seed(QStringLiteral("test.seed.host"), {{"name", "10.0.0.1"}, {"alias", "东京机房"}, {"password", hostPassword},
                                                      {"cpu", "4"}, {"mem", "7.5"}, {"os", "Debian 12"}});
    // The first server was seeded without port and user, and hostSearchMatchesNameOrAlias reads
    // back 22 and "root" for it. This one sets a port of its own and leaves out alias and
    // password.
    m_host2 = seed(QStringLiteral("test.seed.host"), {{"name", "192.168.5.20"}, {"port", "2222"}});
    // The order of the two ids matters too: the search without a keyword is expected to list the
    // second server before the first.
    QVERIFY(m_host1 > 0 && m_host2 > m_host1);
    m_group2 = seed(QStringLiteral("test.seed.group"), {{"name", "客户站"}});
    // The site rows below and the "gid" filters write this group as a literal 2, so another id
    // would make their expectations wrong.
    QCOMPARE(m_group2, 2);
    const QString h1 = QString::number(m_host1);
    const QString h2 = QString::number(m_host2);
    // Fields is a list of pairs and may repeat a name, which is how S1 and S5 get two domains. S3
    // and S4 are a pair for the wildcard tests: "100%" and "100x", "pure_site" and "purexsite"
    // differ just where '%' or '_' would match anything. The up_time values 100, 300, 200, 400, 50
    // give an order that is neither that of the ids nor its reverse. Changing a row changes the
    // expected lists of the search tests.
    const QList<Fields> rows = {
        {{"title", "Alpha 博客"}, {"domain", "alpha.com"}, {"domain", "www.alpha.com"}, {"gid", "1"}, {"host_id", h1},
         {"status", "1"}, {"up_time", "100"}, {"a_user", "admin"}, {"a_pwd", sitePassword}, {"ssl", "true"},
         {"ssl_auto", "2"}, {"path", "/www/wwwroot/alpha.com"}, {"image", "/static/app/1.png"}},
        {{"title", "Beta 商城"}, {"domain", "beta.cn"}, {"gid", "2"}, {"host_id", h1}, {"status", "2"},
         {"tip", "证书即将过期"}, {"up_time", "300"}},
        {{"title", "100% 纯净"}, {"domain", "pure_site.net"}, {"gid", "2"}, {"host_id", h2}, {"status", "0"},
         {"msg", "正在安装"}, {"up_time", "200"}},
        {{"title", "100x 纯净"}, {"domain", "purexsite.net"}, {"gid", "1"}, {"host_id", h2}, {"status", "1"},
         {"tip", "t"}, {"msg", "m"}, {"up_time", "400"}},
        {{"title", "gamma"}, {"domain", "gamma.org"}, {"domain", "alpha-mirror.org"}, {"gid", "1"}, {"host_id", h2},
         {"status", "1"}, {"up_time", "50"}},
    };
    for (const Fields &row : rows) {
        const qint64 id = seed(QStringLiteral("test.seed.site"), row);
        QVERIFY(id > 0);
        // Appending in row order is what makes site number n the entry n - 1, on which sites()
        // depends.
        m_sites.append(id);
    }
}

void MoorcellSitesTest::siteProgramsAndCategories()
{
    const Map basic = api(QStringLiteral("app.basic.search"));
    QCOMPARE(codeOf(basic), 0);
    const QVariantList programs = basic.list(QStringLiteral("app_list"));
    QStringList names;
    for (const QVariant &item : programs) {
        const Map program = toMap(item);
        names.append(program.text("name"));
        QCOMPARE(program.text("base"), program.text("name"));
        QVERIFY(program.text("image").startsWith(QStringLiteral("/static/")));
        QVERIFY(QRegularExpression(QStringLiteral("^[0-9a-f]{32}$")).match(program.text("md5")).hasMatch());
        QCOMPARE(program.value("is_basic"), QVariant(true));
    }
    // Compares the whole list, so an added, dropped or moved program fails here.
    QCOMPARE(names, (QStringList{"WordPress", "ZBlog", "EYouCms"}));

    const Map categories = api(QStringLiteral("app.agent.cate.search"));
    QCOMPARE(codeOf(categories), 0);
    const QVariantList list = categories.list(QStringLiteral("cate_list"));
    QVERIFY(list.size() >= 3);
    for (const QVariant &item : list) {
        // Compares all the keys, so an entry that gains a further field fails as well as one that
        // loses a field.
        QCOMPARE(toMap(item).keys(), (QStringList{"id", "name"}));
        QVERIFY(!toMap(item).text("name").isEmpty());
    }
}

// The sizes range from one package a page to 50, so that full pages, a short last page and, with
// an unknown category, no page at all can occur.
void MoorcellSitesTest::cataloguePagesDeliverTheTotal_data()
{
    QTest::addColumn<int>("pageSize");
    QTest::addColumn<IdList>("categories");
    QTest::newRow("default size, all") << 50 << IdList{};
    QTest::newRow("size 7, all") << 7 << IdList{};
    QTest::newRow("size 1, one category") << 1 << IdList{4};
    QTest::newRow("size 4, two categories") << 4 << IdList{1, 3};
    QTest::newRow("size 5, one category") << 5 << IdList{2};
    QTest::newRow("unknown category") << 5 << IdList{99};
}

void MoorcellSitesTest::cataloguePagesDeliverTheTotal()
{
    QFETCH(int, pageSize);
    QFETCH(IdList, categories);
    // Categories are sent as repeated "cid_list" fields and widen the filter: with 1 and 3 a
    // package of either one is accepted below. No such field means the whole catalogue.
    Fields filter{{"page_size", QString::number(pageSize)}};
    for (const qint64 id : categories)
        filter.append({"cid_list", QString::number(id)});

    // Walk the pages the way the catalogue page does, until one comes back empty.
    qint64 total = -1;
    // Ids met so far, over all pages. Together with the count in "delivered" they show that paging
    // neither repeats nor loses a package.
    QSet<qint64> seen;
    int delivered = 0;
    bool sawNoImage = false;
    bool sawNoVersion = false;
    // The upper bound stops the walk if the service never answers with an empty page. The
    // comparison of delivered with total after the loop still decides in that case.
    for (int page = 1; page < 200; ++page) {
        const Map reply = api(QStringLiteral("app.agent.search"), filter + Fields{{"page", QString::number(page)}});
        QCOMPARE(codeOf(reply), 0);
        const qint64 pageTotal = reply.integer(QStringLiteral("total"), -1);
        // The first page sets the total, and the later pages, the empty one included, have to
        // repeat it.
        if (total < 0)
            total = pageTotal;
        QCOMPARE(pageTotal, total);
        const QVariantList list = reply.list(QStringLiteral("app_list"));
        if (list.isEmpty()) {
            // The division rounds up: a total of 23 at size 7 gives (23 + 6) / 7 = 4 filled pages,
            // so page 5 is the first empty one. With a total of 0 at size 5 it gives 4 / 5 = 0,
            // and page 1 is already empty.
            QCOMPARE(page, int((total + pageSize - 1) / pageSize) + 1); // the first page past the end
            break;
        }
        // A service that ignored page_size would fail here before the count of the pages is looked
        // at.
        QVERIFY(list.size() <= pageSize);
        // Only the last page may be short.
        if (list.size() < pageSize)
            QCOMPARE(delivered + list.size(), int(total));
        for (const QVariant &item : list) {
            const Map pack = toMap(item);
            QVERIFY2(!seen.contains(pack.integer("id")), "a package on two pages");
            seen.insert(pack.integer("id"));
            if (!categories.isEmpty())
                QVERIFY(categories.contains(pack.integer("cid")));
            QVERIFY(!pack.text("name").isEmpty());
            QVERIFY(QRegularExpression(QStringLiteral("^[0-9a-f]{32}$")).match(pack.text("md5")).hasMatch());
            QCOMPARE(pack.value("is_agent"), QVariant(true));
            // The two flags are gathered over the whole walk, because it does not matter on which
            // page a package without image or version turns up.
            sawNoImage = sawNoImage || pack.text("image").isEmpty();
            sawNoVersion = sawNoVersion || pack.text("version").isEmpty();
        }
        delivered += list.size();
    }
    // Equal counts are enough here, since the loop has already refused an id that appears twice.
    QCOMPARE(delivered, int(total));
    if (categories.isEmpty()) {
        QVERIFY(total >= 20);
        // The placeholders of the tiles are exercised by the seed.
        QVERIFY(sawNoImage);
        QVERIFY(sawNoVersion);
    }
    if (categories == IdList{99})
        QCOMPARE(total, 0);
}

// Takes the image paths from the replies and fetches them from the same service, so a path in the
// catalogue that has no picture behind it shows up as a status other than 200.
void MoorcellSitesTest::coversAreServedAsPng()
{
    QStringList images;
    for (const QVariant &item : api(QStringLiteral("app.basic.search")).list(QStringLiteral("app_list")))
        images.append(toMap(item).text("image"));
    for (const QVariant &item : api(QStringLiteral("app.agent.search"), {{"page_size", "100"}}).list(QStringLiteral("app_list")))
        images.append(toMap(item).text("image"));
    // Packages without a cover carry an empty image, which is allowed and cannot be fetched. They
    // are dropped before the count, so the 20 below are real paths.
    images.removeAll(QString());
    QVERIFY(images.size() >= 20);
    for (const QString &image : images) {
        const HttpResponse response = rawGet(m_service.port(), image.toUtf8());
        QCOMPARE(response.status, 200);
        QCOMPARE(response.contentType, QByteArray("image/png"));
        // The content type is just a header, so the body is checked for the eight-byte PNG
        // signature as well.
        QVERIFY2(response.body.startsWith("\x89PNG\r\n\x1a\n"), qPrintable(image));
    }
}

// The two rows with dot segments resolve to /static/app/1.png, a cover that exists. A 404 for them
// shows that such a path is refused and not first tidied up and then served; "%2e" is an encoded
// dot.
void MoorcellSitesTest::unknownStaticPathsAre404_data()
{
    QTest::addColumn<QByteArray>("path");
    QTest::newRow("unknown file") << QByteArray("/static/app/9999.png");
    QTest::newRow("the folder itself") << QByteArray("/static/");
    QTest::newRow("dot segments") << QByteArray("/static/app/../app/1.png");
    QTest::newRow("encoded dot segments") << QByteArray("/static/app/%2e%2e/app/1.png");
    QTest::newRow("into the data folder") << QByteArray("/static/../moorcell.db");
    QTest::newRow("absolute file") << QByteArray("/static//etc/passwd");
}

void MoorcellSitesTest::unknownStaticPathsAre404()
{
    QFETCH(QByteArray, path);
    // rawGet is needed here, because a client working with URLs may resolve "..", and the service
    // would then see a different path.
    const HttpResponse response = rawGet(m_service.port(), path);
    QCOMPARE(response.status, 404);
    QVERIFY(!response.body.startsWith("\x89PNG"));
    // The counter-check: the plain path of an existing cover still gives 200, so the 404 above
    // comes from the path and not from static files being unavailable.
    QCOMPARE(rawGet(m_service.port(), "/static/app/1.png").status, 200);
}

void MoorcellSitesTest::localPackIsCopiedAndIdentifiedByContent()
{
    // 5000 times 12 bytes plus the current time in milliseconds. The time gives the content, and
    // so its md5, a new value from run to run.
    const QByteArray content = QByteArray("zmo package ").repeated(5000) + QByteArray::number(QDateTime::currentMSecsSinceEpoch());
    // Worked out here independently of the service, which has to report the same value and name
    // its copy after it.
    const QString md5 = QString::fromLatin1(QCryptographicHash::hash(content, QCryptographicHash::Md5).toHex());
    const QString source = m_files.filePath(QStringLiteral("企业站.zmo.gz"));
    QVERIFY(writeFile(source, content));

    const Map added = api(QStringLiteral("app.pack.add"), {{"pack_path", source}});
    QCOMPARE(codeOf(added), 0);
    QVERIFY(!added.text("msg").isEmpty());
    // The service keeps its own copy: the operator's file may go.
    const QString copy = QDir(m_service.dataDir()).filePath(QStringLiteral("packs/%1.zmo.gz").arg(md5));
    QCOMPARE(readAll(copy), content);
    // The source goes before the list is read, so the record that follows is answered without the
    // operator's file.
    QVERIFY(QFile::remove(source));

    const Map listed = api(QStringLiteral("app.pack.search"));
    QCOMPARE(codeOf(listed), 0);
    QCOMPARE(listed.list(QStringLiteral("app_pack_list")).size(), 1);
    const Map pack = toMap(listed.list(QStringLiteral("app_pack_list")).first());
    // The name is the file name without ".zmo.gz". The non-Latin characters also have to survive
    // the way to the service and back.
    QCOMPARE(pack.text("name"), QStringLiteral("企业站"));
    QCOMPARE(pack.text("md5"), md5);
    QCOMPARE(pack.text("image"), QString());
    QCOMPARE(pack.text("version"), QString());
    // Image and version are empty for a local package, while the size is the number of bytes of
    // the file.
    QCOMPARE(pack.integer("size"), content.size());
    for (const char *key : {"id", "name", "image", "version", "md5", "path", "size", "create_time"})
        QVERIFY2(pack.contains(key), key);

    // The same content under another name is the same package.
    const QString again = m_files.filePath(QStringLiteral("renamed.zmo.gz.bak"));
    QVERIFY(writeFile(again, content));
    const Map duplicate = api(QStringLiteral("app.pack.add"), {{"path", again}});
    QCOMPARE(codeOf(duplicate), 0);
    // A known package is no error: the code stays 0, and the message alone tells the operator that
    // nothing was added.
    QCOMPARE(duplicate.text("msg"), QStringLiteral("站包已存在"));
    QCOMPARE(api(QStringLiteral("app.pack.search")).list(QStringLiteral("app_pack_list")).size(), 1);
    // ".zmo.gz" inside the name passes; the name drops it.
    QVERIFY(writeFile(again, content + "x"));
    // One more byte changes the md5, so the same path now counts as a new package. Its name
    // "renamed.zmo.gz.bak" loses ".zmo.gz" and becomes "renamed.bak".
    const Map other = api(QStringLiteral("app.pack.add"), {{"pack_path", again}});
    QCOMPARE(codeOf(other), 0);
    QCOMPARE(other.map(QStringLiteral("app_pack")).text("name"), QStringLiteral("renamed.bak"));
    const QString otherMd5 = other.map(QStringLiteral("app_pack")).text("md5");
    QCOMPARE(api(QStringLiteral("app.pack.search")).list(QStringLiteral("app_pack_list")).size(), 2);

    // Deleting removes the record and the copy; the other package stays.
    QCOMPARE(codeOf(api(QStringLiteral("app.pack.delete"), {{"md5", md5}})), 0);
    QVERIFY(!QFile::exists(copy));
    const QVariantList left = api(QStringLiteral("app.pack.search")).list(QStringLiteral("app_pack_list"));
    QCOMPARE(left.size(), 1);
    QCOMPARE(toMap(left.first()).text("md5"), otherMd5);
    // Deleting the same md5 again has to fail with a message and not pass silently.
    const Map gone = api(QStringLiteral("app.pack.delete"), {{"md5", md5}});
    QVERIFY(codeOf(gone) != 0);
    QVERIFY(!gone.text("msg").isEmpty());
    // An md5 is only ever looked up, never used as a path.
    QVERIFY(codeOf(api(QStringLiteral("app.pack.delete"), {{"md5", "../" + otherMd5}})) != 0);
    // The refused call carried the real md5 behind "../", so the copy of that package must still
    // be there.
    QVERIFY(QFile::exists(QDir(m_service.dataDir()).filePath(QStringLiteral("packs/%1.zmo.gz").arg(otherMd5))));
    // Removes the last package too. The following package tests expect an empty list when they
    // start.
    QCOMPARE(codeOf(api(QStringLiteral("app.pack.delete"), {{"md5", otherMd5}})), 0);
    // No temporary copies are left behind.
    QCOMPARE(QDir(QDir(m_service.dataDir()).filePath(QStringLiteral("packs"))).entryList(QDir::Files | QDir::Hidden),
             QStringList());
}

// The "kind" is used twice, as the file name inside m_files and as the selector for what the test
// puts there. Wrong names have a fixed message, while for the other cases some message is enough.
void MoorcellSitesTest::localPackRefusesWhatIsNoPackage_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("message"); // "" = any non-empty message
    QTest::newRow("wrong name") << "pack.zip" << "站包格式错误";
    // The suffix is compared with regard to case, so this name is refused like "pack.zip" although
    // the file exists.
    QTest::newRow("name in capitals") << "PACK.ZMO.GZ" << "站包格式错误";
    QTest::newRow("missing file") << "missing.zmo.gz" << "";
    QTest::newRow("folder") << "folder.zmo.gz" << "";
    QTest::newRow("fifo") << "fifo.zmo.gz" << "";
    QTest::newRow("empty file") << "empty.zmo.gz" << "";
    QTest::newRow("relative path") << "relative" << "";
    QTest::newRow("no path") << "" << "";
}

void MoorcellSitesTest::localPackRefusesWhatIsNoPackage()
{
    QFETCH(QString, kind);
    QFETCH(QString, message);
    QString path = m_files.filePath(kind);
    // Prepares the object the row is about. "missing.zmo.gz" matches no branch, so nothing is
    // created for it. The files with a wrong name do get content, which leaves the name as the
    // reason for the refusal.
    if (kind == QLatin1String("pack.zip") || kind == QLatin1String("PACK.ZMO.GZ"))
        QVERIFY(writeFile(path, "content"));
    else if (kind == QLatin1String("folder.zmo.gz"))
        QVERIFY(QDir(m_files.path()).mkpath(kind));
    else if (kind == QLatin1String("fifo.zmo.gz"))
        QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0); // must not block the service
    else if (kind == QLatin1String("empty.zmo.gz"))
        QVERIFY(writeFile(path, QByteArray()));
    else if (kind == QLatin1String("relative"))
        path = QStringLiteral("relative.zmo.gz");
    else if (kind.isEmpty())
        path.clear();

    const Map reply = api(QStringLiteral("app.pack.add"), {{"pack_path", path}});
    QVERIFY(codeOf(reply) != 0);
    if (message.isEmpty())
        QVERIFY(!reply.text("msg").isEmpty());
    else
        QCOMPARE(reply.text("msg"), message);
    // A refusal must leave no record. The expected 0 also relies on the earlier package test
    // having deleted its own packages.
    QCOMPARE(api(QStringLiteral("app.pack.search")).list(QStringLiteral("app_pack_list")).size(), 0);
}

// The same file and the same call are used for both users, so the refusal can only come from who
// is asking.
void MoorcellSitesTest::addingPacksBelongsToTheFirstAdministrator()
{
    const QString source = m_files.filePath(QStringLiteral("rights.zmo.gz"));
    QVERIFY(writeFile(source, "rights test package"));
    const QUrl url = m_service.apiUrl();

    // Here -1 stands for a signed-in user without the right, unlike the -2 for a call without a
    // session in methodsNeedSignIn.
    const Map refused = call(url, QStringLiteral("app.pack.add"), {{"pack_path", source}}, m_secondToken);
    QCOMPARE(codeOf(refused), -1);
    QCOMPARE(refused.text("msg"), QStringLiteral("权限不足"));
    QCOMPARE(codeOf(call(url, QStringLiteral("app.pack.search"), {}, m_secondToken)), 0);
    // Looks through the first administrator's session whether the refused call has stored anything
    // after all.
    QCOMPARE(api(QStringLiteral("app.pack.search")).list(QStringLiteral("app_pack_list")).size(), 0);

    const Map added = api(QStringLiteral("app.pack.add"), {{"pack_path", source}});
    QCOMPARE(codeOf(added), 0);
    const QString md5 = added.map(QStringLiteral("app_pack")).text("md5");
    QCOMPARE(api(QStringLiteral("app.pack.search")).list(QStringLiteral("app_pack_list")).size(), 1);
    // Deleting stays open to every signed-in user.
    QCOMPARE(codeOf(call(url, QStringLiteral("app.pack.delete"), {{"md5", md5}}, m_secondToken)), 0);
    QCOMPARE(api(QStringLiteral("app.pack.search")).list(QStringLiteral("app_pack_list")).size(), 0);
}

// Calls the methods with no token and no fields. The answer is -2 even where an id or path would
// be required, so the session is checked before the arguments.
void MoorcellSitesTest::methodsNeedSignIn()
{
    for (const char *method : {"app.basic.search", "app.agent.search", "app.pack.add", "app.pack.delete", "web.search",
                               "web.get", "web.group.search", "host.search", "host.get", "host.delete",
                               "host.config.set"}) {
        const Map reply = call(m_service.apiUrl(), QString::fromLatin1(method));
        QCOMPARE(codeOf(reply), -2);
    }
}

// Qt Test calls this after initTestCase, so the ids of the servers are known here. The expected
// lists follow from the site table there.
void MoorcellSitesTest::siteSearchFilters_data()
{
    QTest::addColumn<Fields>("fields");
    QTest::addColumn<IdList>("expected"); // site numbers 1..5

    const QString h1 = QString::number(m_host1);
    const QString h2 = QString::number(m_host2);
    QTest::newRow("no filter") << Fields{} << IdList{1, 2, 3, 4, 5};
    QTest::newRow("tap empty") << Fields{{"tap", ""}} << IdList{1, 2, 3, 4, 5};
    QTest::newRow("tap installed") << Fields{{"tap", "installed"}} << IdList{1, 2, 3, 4, 5};
    // Picks the sites with a non-empty tip, S2 and S4. "task" does the same with msg, which gives
    // S3 and S4; S4 has both and belongs to both lists.
    QTest::newRow("tap tip") << Fields{{"tap", "tip"}} << IdList{2, 4};
    QTest::newRow("tap task") << Fields{{"tap", "task"}} << IdList{3, 4};
    QTest::newRow("gid") << Fields{{"gid", "2"}} << IdList{2, 3};
    QTest::newRow("gid empty = all") << Fields{{"gid", ""}} << IdList{1, 2, 3, 4, 5};
    QTest::newRow("gid 0 = all") << Fields{{"gid", "0"}} << IdList{1, 2, 3, 4, 5};
    QTest::newRow("host_id") << Fields{{"host_id", h1}} << IdList{1, 2};
    QTest::newRow("host_id empty = all") << Fields{{"host_id", ""}, {"gid", ""}} << IdList{1, 2, 3, 4, 5};
    QTest::newRow("ids") << Fields{{"ids", "1"}, {"ids", "3"}} << IdList{1, 3};
    QTest::newRow("status one") << Fields{{"status", "1"}} << IdList{1, 4, 5};
    // Several status values widen the result, whereas several keywords narrow it.
    QTest::newRow("status two") << Fields{{"status", "0"}, {"status", "2"}} << IdList{2, 3};
    // S1 matches by title and domain, S5 by its second domain alpha-mirror.org alone.
    QTest::newRow("keyword in title or domain") << Fields{{"keywords", "alpha"}} << IdList{1, 5};
    QTest::newRow("keywords all must match") << Fields{{"keywords", "alpha"}, {"keywords", "mirror"}} << IdList{5};
    // S1 and S5 contain "alpha" and S2 contains "beta", but no site contains both.
    QTest::newRow("keyword matches no site") << Fields{{"keywords", "alpha"}, {"keywords", "beta"}} << IdList{};
    // As a wildcard '%' would match all five sites, and "100%" in the next row would bring in S4
    // with its "100x".
    QTest::newRow("percent is literal") << Fields{{"keywords", "%"}} << IdList{3};
    QTest::newRow("percent after text") << Fields{{"keywords", "100%"}} << IdList{3};
    // "pure_site.net" contains "e_s" literally. Read as a wildcard, '_' would also accept the
    // "exs" in "purexsite.net".
    QTest::newRow("underscore is literal") << Fields{{"keywords", "e_s"}} << IdList{3};
    QTest::newRow("empty keyword entries ignored") << Fields{{"keywords", ""}, {"keywords", "beta"}, {"keywords", ""}}
                                                   << IdList{2};
    QTest::newRow("chinese keyword") << Fields{{"keywords", "纯净"}} << IdList{3, 4};
    QTest::newRow("quote in keyword") << Fields{{"keywords", "'); DELETE FROM web; --"}} << IdList{};
    // Different filters are combined with "and": the tip leaves S2 and S4, server 2 leaves S3, S4
    // and S5, the keyword leaves S3 and S4, and S4 is the one in all three.
    QTest::newRow("combined") << Fields{{"tap", "tip"}, {"host_id", h2}, {"keywords", "纯净"}} << IdList{4};
}

void MoorcellSitesTest::siteSearchFilters()
{
    QFETCH(Fields, fields);
    QFETCH(IdList, expected);
    // "ids" rows name sites by number: map them to ids.
    Fields sent;
    // A row with ids 1 and 3 is sent with m_sites.at(0) and m_sites.at(2). The other fields pass
    // unchanged, repeats and empty values included.
    for (const auto &[name, value] : fields)
        sent.append({name, name == QLatin1String("ids") ? QString::number(sites({value.toLongLong()}).first()) : value});
    // The order is fixed to ascending ids, because the comparison below is sensitive to order. The
    // limit of 20 exceeds the five sites, so the total and the length of the list have to agree.
    const Map reply = api(QStringLiteral("web.search"), Fields{{"page", "1"}, {"limit", "20"}, {"order_by", "web.id asc"}} + sent);
    QCOMPARE(codeOf(reply), 0);
    QCOMPARE(idsOf(reply.list(QStringLiteral("web_list"))), sites(expected));
    QCOMPARE(reply.integer(QStringLiteral("total"), -1), expected.size());
    // Nothing the filter held touched the table.
    QCOMPARE(api(QStringLiteral("web.search"), {{"limit", "20"}}).integer(QStringLiteral("total")), 5);
}

void MoorcellSitesTest::siteSearchPagesAndOrder()
{
    // Newest change first, two per page: S4 S2 | S3 S1 | S5.
    QList<qint64> seen;
    for (int page = 1; page <= 4; ++page) {
        const Map reply = api(QStringLiteral("web.search"),
                              {{"page", QString::number(page)}, {"limit", "2"}, {"order_by", "web.up_time desc"}});
        QCOMPARE(codeOf(reply), 0);
        QCOMPARE(reply.integer(QStringLiteral("total")), 5);
        const QVariantList list = reply.list(QStringLiteral("web_list"));
        // Five sites at two a page give 2, 2, 1 and then an empty page, which is still answered
        // with code 0 and the full total.
        QCOMPARE(list.size(), page < 3 ? 2 : page == 3 ? 1 : 0);
        seen += idsOf(list);
    }
    // Descending up_time is 400, 300, 200, 100, 50. The ids are joined over the pages, so a site
    // repeated or lost at a page border would show.
    QCOMPARE(seen, sites({4, 2, 3, 1, 5}));

    // An order outside the known ones is the default (newest site first), not SQL.
    const Map odd = api(QStringLiteral("web.search"), {{"limit", "20"}, {"order_by", "web.title; DROP TABLE web"}});
    QCOMPARE(codeOf(odd), 0);
    QCOMPARE(idsOf(odd.list(QStringLiteral("web_list"))), sites({5, 4, 3, 2, 1}));
    // The known orders are recognised whatever their case; otherwise this would fall back to
    // newest first.
    QCOMPARE(idsOf(api(QStringLiteral("web.search"), {{"limit", "20"}, {"order_by", "WEB.ID ASC"}}).list("web_list")),
             sites({1, 2, 3, 4, 5}));
    // An id that is no number is answered with 400 and not quietly ignored, which would have
    // listed all sites.
    QCOMPARE(codeOf(api(QStringLiteral("web.search"), {{"limit", "20"}, {"ids", "x"}})), 400);
}

void MoorcellSitesTest::siteRecordAndLookupByDomain()
{
    const Map reply = api(QStringLiteral("web.get"), {{"web_id", QString::number(m_sites.at(0))}});
    QCOMPARE(codeOf(reply), 0);
    const Map site = reply.map(QStringLiteral("web"));
    QCOMPARE(site.integer("id"), m_sites.at(0));
    QCOMPARE(site.text("title"), QStringLiteral("Alpha 博客"));
    // The domains come back as a list in the order in which they were seeded.
    QCOMPARE(site.list("domain"), (QVariantList{"alpha.com", "www.alpha.com"}));
    QCOMPARE(site.integer("gid"), 1);
    QCOMPARE(site.integer("host_id"), m_host1);
    // The site was seeded with the id of its server alone; the reply adds the name of that server.
    QCOMPARE(site.text("host_name"), QStringLiteral("10.0.0.1"));
    QCOMPARE(site.text("app_base"), QStringLiteral("WordPress"));
    QCOMPARE(site.text("image"), QStringLiteral("/static/app/1.png"));
    QCOMPARE(site.integer("status"), 1);
    QCOMPARE(site.text("tip"), QString());
    QCOMPARE(site.text("msg"), QString());
    QCOMPARE(site.value("ssl"), QVariant(true));
    QCOMPARE(site.integer("ssl_auto"), 2);
    QCOMPARE(site.text("a_user"), QStringLiteral("admin"));
    QVERIFY(site.text("a_pwd") != sitePassword);
    // The password travels encrypted under the session key, so it can be read with the key that
    // belongs to the token used for the call. The line before makes sure that it is not sent as it
    // is.
    QCOMPARE(decrypt(m_sessionKey, site.text("a_pwd")), std::optional<QString>(sitePassword));
    QCOMPARE(site.text("path"), QStringLiteral("/www/wwwroot/alpha.com"));
    QVERIFY(site.contains("article_remain"));

    // Looked up by domain, as the bind-domains dialog checks for duplicates.
    const auto byDomain = [this](const QString &hostId, const QString &domain) {
        // A web_id of 0 switches web.get from the lookup by id to the one by server and domain.
        return api(QStringLiteral("web.get"), {{"web_id", "0"}, {"host_id", hostId}, {"domain", domain}});
    };
    const Map found = byDomain(QString::number(m_host1), QStringLiteral("new.com;WWW.ALPHA.COM"));
    QCOMPARE(codeOf(found), 0);
    QCOMPARE(found.map(QStringLiteral("web")).integer("id"), m_sites.at(0));
    // S1 is on server 1, so the same domain is not found on server 2. With host_id 0, as in the
    // next line, the server does not matter.
    QCOMPARE(codeOf(byDomain(QString::number(m_host2), QStringLiteral("www.alpha.com"))), -1);
    QCOMPARE(codeOf(byDomain(QStringLiteral("0"), QStringLiteral("www.alpha.com"))), 0);
    // The whole domain has to match: "alpha" is only a part of "alpha.com", and the '%' in the
    // next line is no wildcard.
    QCOMPARE(codeOf(byDomain(QStringLiteral("0"), QStringLiteral("alpha"))), -1);
    QCOMPARE(codeOf(byDomain(QStringLiteral("0"), QStringLiteral("%"))), -1);
    const Map missing = api(QStringLiteral("web.get"), {{"web_id", "99999"}});
    QCOMPARE(codeOf(missing), -1);
    QVERIFY(!missing.text("msg").isEmpty());
}

void MoorcellSitesTest::groupsCountTheirSites()
{
    const Map reply = api(QStringLiteral("web.group.search"));
    QCOMPARE(codeOf(reply), 0);
    const QVariantList groups = reply.list(QStringLiteral("group_list"));
    QCOMPARE(groups.size(), 2);
    // Group 1 exists without having been seeded. Its 3 sites are S1, S4 and S5, and the 2 of the
    // seeded group are S2 and S3.
    QVERIFY(toMap(groups.at(0)).sameOrder(Map{{"id", 1}, {"name", "默认分组"}, {"total_web", 3}}));
    QCOMPARE(toMap(groups.at(1)), (Map{{"id", 2}, {"name", "客户站"}, {"total_web", 2}}));
}

void MoorcellSitesTest::hostSearchMatchesNameOrAlias_data()
{
    QTest::addColumn<QString>("keyword");
    QTest::addColumn<IdList>("expected"); // 1 and 2: the two servers
    // Without a keyword both servers are listed, the newer one first. The rows use 1 and 2, which
    // the test turns into the real ids.
    QTest::newRow("all") << QString() << IdList{2, 1};
    QTest::newRow("address part") << QStringLiteral("10.0") << IdList{1};
    QTest::newRow("alias") << QStringLiteral("东京") << IdList{1};
    QTest::newRow("other address") << QStringLiteral("192.168") << IdList{2};
    QTest::newRow("percent is literal") << QStringLiteral("%") << IdList{};
    // Both addresses begin with '1', so '_' taken as a wildcard would find the two of them.
    // Literally "1_" occurs nowhere.
    QTest::newRow("underscore is literal") << QStringLiteral("1_") << IdList{};
}

void MoorcellSitesTest::hostSearchMatchesNameOrAlias()
{
    QFETCH(QString, keyword);
    QFETCH(IdList, expected);
    const Map reply = api(QStringLiteral("host.search"), {{"keyword", keyword}});
    QCOMPARE(codeOf(reply), 0);
    QList<qint64> ids;
    for (const qint64 n : expected)
        ids.append(n == 1 ? m_host1 : m_host2);
    QCOMPARE(idsOf(reply.list(QStringLiteral("host_list"))), ids);

    // The record is checked once, in the row that finds just the first server. Port and user were
    // not seeded for it, so 22 and "root" are the service's defaults.
    if (keyword == QLatin1String("10.0")) {
        const Map host = toMap(reply.list(QStringLiteral("host_list")).first());
        QCOMPARE(host.text("name"), QStringLiteral("10.0.0.1"));
        QCOMPARE(host.text("alias"), QStringLiteral("东京机房"));
        QCOMPARE(host.integer("port"), 22);
        QCOMPARE(host.text("user"), QStringLiteral("root"));
        QCOMPARE(host.integer("cpu"), 4);
        QCOMPARE(host.value("mem").toDouble(), 7.5);
        QCOMPARE(host.text("os"), QStringLiteral("Debian 12"));
        QVERIFY(host.contains("bt_status") && host.contains("panel_name") && host.contains("ssh_id"));
        QCOMPARE(decrypt(m_sessionKey, host.text("password")), std::optional<QString>(hostPassword));
        // Every server carries complete anti-brute-force settings.
        const Map fail2ban = host.map("config").map("fail2Ban");
        for (const char *flag : {"status", "cc", "scan", "web_old", "web_new"})
            QCOMPARE(fail2ban.value(flag), QVariant(false));
    }
}

void MoorcellSitesTest::hostConfigStoresTheObject()
{
    // Mixes the types a setting may have, namely switches, numbers and a port list as text, so
    // that the comparison below shows that they come back unchanged.
    const QString settings = QStringLiteral(
        "{\"status\":true,\"cc\":true,\"scan\":false,\"web_old\":true,\"web_new\":false,\"cc_max_try\":5,"
        "\"cc_find_time\":6,\"cc_band_time\":600,\"cc_port\":\"80,443\",\"scan_max_try\":12,\"scan_find_time\":6,"
        "\"scan_band_time\":86400,\"scan_port\":\"80\"}");
    const QString hostId = QString::number(m_host1);
    QCOMPARE(codeOf(api(QStringLiteral("host.config.set"), {{"host_id", hostId}, {"fail2ban", settings}})), 0);
    const Map host = api(QStringLiteral("host.get"), {{"host_id", hostId}}).map(QStringLiteral("host"));
    // The settings are sent as "fail2ban" but read back as "fail2Ban" inside "config".
    QCOMPARE(host.map("config").map("fail2Ban"), Json::parseObject(settings).value_or(Map()));

    // A switch left out is stored as off.
    QCOMPARE(codeOf(api(QStringLiteral("host.config.set"), {{"host_id", hostId}, {"fail2ban", "{\"cc\":true}"}})), 0);
    // The new object replaces the stored one and is not merged into it: "cc_max_try" and the other
    // numbers of the first call are gone, and "status", which was on, is off again.
    const Map partial = api(QStringLiteral("host.get"), {{"host_id", hostId}}).map(QStringLiteral("host")).map("config").map("fail2Ban");
    QCOMPARE(partial, (Map{{"cc", true}, {"status", false}, {"scan", false}, {"web_old", false}, {"web_new", false}}));

    const Map unknown = api(QStringLiteral("host.config.set"), {{"host_id", "99999"}, {"fail2ban", settings}});
    QCOMPARE(codeOf(unknown), -1);
    QVERIFY(!unknown.text("msg").isEmpty());
    // An unknown server gives -1 for reading as well, so the refused write has not created one.
    QCOMPARE(codeOf(api(QStringLiteral("host.get"), {{"host_id", "99999"}})), -1);
}

// The first two rows are valid JSON but no objects. The last one is an object, refused because the
// value of a switch is the text "yes".
void MoorcellSitesTest::hostConfigRefusesWhatIsNoObject_data()
{
    QTest::addColumn<QString>("text");
    QTest::newRow("list") << QStringLiteral("[1,2]");
    QTest::newRow("number") << QStringLiteral("12");
    QTest::newRow("not json") << QStringLiteral("status=true");
    QTest::newRow("empty") << QString();
    QTest::newRow("switch not boolean") << QStringLiteral("{\"status\":\"yes\"}");
}

void MoorcellSitesTest::hostConfigRefusesWhatIsNoObject()
{
    QFETCH(QString, text);
    const QString hostId = QString::number(m_host2);
    // Server 2 has never been configured by a test, so its defaults serve as the state that must
    // survive the refusal.
    const Map before = api(QStringLiteral("host.get"), {{"host_id", hostId}}).map(QStringLiteral("host")).map("config");
    const Map reply = api(QStringLiteral("host.config.set"), {{"host_id", hostId}, {"fail2ban", text}});
    QCOMPARE(codeOf(reply), -1);
    QVERIFY(!reply.text("msg").isEmpty());
    QCOMPARE(api(QStringLiteral("host.get"), {{"host_id", hostId}}).map(QStringLiteral("host")).map("config"), before);
}

void MoorcellSitesTest::passwordsAreNotStoredInClear()
{
    QByteArray stored;
    // The pattern also takes in side files whose names begin like the database, because recently
    // written data may be kept there and not yet in the main file.
    for (const QString &name : QDir(m_service.dataDir()).entryList({QStringLiteral("moorcell.db*")}, QDir::Files))
        stored += readAll(QDir(m_service.dataDir()).filePath(name));
    // Without this check the two searches below would pass on nothing if no file were found or
    // readable.
    QVERIFY(stored.size() > 0);
    QVERIFY(!stored.contains(sitePassword.toUtf8()));
    QVERIFY(!stored.contains(hostPassword.toUtf8()));
}

// Has to remain the last slot, as it removes server 2 together with S3, S4 and S5, which the
// search, group and server tests count on.
void MoorcellSitesTest::hostDeleteRemovesItsSites()
{
    const QString hostId = QString::number(m_host2);
    QCOMPARE(codeOf(api(QStringLiteral("host.delete"), {{"host_id", hostId}})), 0);
    QCOMPARE(idsOf(api(QStringLiteral("host.search"), {{"keyword", ""}}).list(QStringLiteral("host_list"))),
             QList<qint64>{m_host1});
    const Map left = api(QStringLiteral("web.search"), {{"limit", "20"}, {"order_by", "web.id asc"}});
    // S1 and S2 are on server 1 and stay. The total is checked next to the list, so a count that
    // still includes the removed sites would be noticed.
    QCOMPARE(idsOf(left.list(QStringLiteral("web_list"))), sites({1, 2}));
    QCOMPARE(left.integer(QStringLiteral("total")), 2);
    QCOMPARE(api(QStringLiteral("web.search"), {{"limit", "20"}, {"host_id", hostId}}).integer(QStringLiteral("total")), 0);
    // The server is already gone, so a second delete is an error, like the other calls with an
    // unknown server.
    QCOMPARE(codeOf(api(QStringLiteral("host.delete"), {{"host_id", hostId}})), -1);
}

// Starts the tests with a QCoreApplication, which gives the network calls their event loop without
// needing a display.
QTEST_GUILESS_MAIN(MoorcellSitesTest)
#include "tst_moorcell_sites.moc"
