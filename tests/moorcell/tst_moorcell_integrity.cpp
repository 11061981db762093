// What moorcell keeps sound against races and hostile input, over its real
// wire: a reference to another record is checked in the write that stores it
// (moves racing a group's deletion, unknown references refused), a model
// task never writes over an edit made while it ran, CSV rows that do not fit
// the header are skipped and named, replies say the cause in Chinese (a full
// disk, an over-long search word) and never an exception's text, a package
// export that finds no room waits for it, a template is written once, and no
// method reads a path through a symbolic link.

#include "service/Json.h"
#include "service/Map.h"
#include "support/MoorcellCalls.h"
#include "support/MoorcellHelpers.h"
#include "support/MoorcellRunner.h"
#include "support/TestPictures.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHttpMultiPart>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/statvfs.h>

#include <algorithm>
#include <memory>
#include <vector>

using namespace MoorcellCalls;

namespace {

bool writeFile(const QString &path, const QByteArray &content)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
}

QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QString json(const QVariantMap &map)
{
    return QString::fromUtf8(QJsonDocument::fromVariant(map).toJson(QJsonDocument::Compact));
}

Map replyOf(QNetworkReply *reply)
{
    return Json::parseObject(QString::fromUtf8(reply->readAll())).value_or(Map());
}

// The file size limit of a running program, so that its writes fail as on a
// full disk; RLIM_INFINITY lifts it (up to the hard limit).
bool limitFileSize(qint64 pid, rlim_t bytes)
{
    rlimit current = {};
    if (::prlimit(pid_t(pid), RLIMIT_FSIZE, nullptr, &current) != 0)
        return false;
    const rlimit wanted = {std::min(bytes, current.rlim_max), current.rlim_max};
    return ::prlimit(pid_t(pid), RLIMIT_FSIZE, &wanted, nullptr) == 0;
}

// A file system of the test's own (tmpfs) on a folder, in a mount namespace
// that only this process and the programs it starts from now on share, so
// that it can be left without room for another file or folder as a full disk
// leaves it. Mounting takes the right to (root): isMounted() says whether it
// came.
class OwnFileSystem
{
public:
    explicit OwnFileSystem(const QString &folder)
        : m_folder(QFile::encodeName(folder))
    {
        // Once per process, on the thread that starts the programs: mounts
        // made from here on stay in this process's namespace.
        static const bool own =
            ::unshare(CLONE_NEWNS) == 0 && ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
        m_mounted = own && QDir().mkpath(folder)
                    && ::mount("tmpfs", m_folder.constData(), "tmpfs", 0, "size=256m,mode=0700") == 0;
    }
    ~OwnFileSystem()
    {
        if (m_mounted)
            ::umount2(m_folder.constData(), MNT_DETACH);
    }
    OwnFileSystem(const OwnFileSystem &) = delete;
    OwnFileSystem &operator=(const OwnFileSystem &) = delete;

    bool isMounted() const { return m_mounted; }
    // No room for another file or folder (the files there still grow), or room again.
    bool setFull(bool full)
    {
        struct statvfs info = {};
        if (!m_mounted || ::statvfs(m_folder.constData(), &info) != 0)
            return false;
        const unsigned long long used = info.f_files - info.f_ffree;
        const QByteArray options = "nr_inodes=" + QByteArray::number(full ? used : used + 10000);
        return ::mount("tmpfs", m_folder.constData(), "tmpfs", MS_REMOUNT, options.constData()) == 0;
    }

private:
    QByteArray m_folder;
    bool m_mounted = false;
};

} // namespace

class MoorcellIntegrityTest final : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void movesRacingAGroupDeleteLeaveEverySiteInAGroup();
    void unknownReferencesAreRefused_data();
    void unknownReferencesAreRefused();
    void saveDuringARewriteSurvives();

    void csvRowsThatDoNotFitTheHeaderAreSkipped_data();
    void csvRowsThatDoNotFitTheHeaderAreSkipped();
    void repliesSayTheCause_data();
    void repliesSayTheCause();
    void packageExportWaitsForRoom();
    void sameTemplateIsWrittenOnce_data();
    void sameTemplateIsWrittenOnce();
    void symbolicLinksAreRefused_data();
    void symbolicLinksAreRefused();

private:
    Map api(const QString &method, const Fields &fields = {})
    {
        return call(m_service.apiUrl(), method, fields, m_token);
    }
    qint64 seed(const QString &method, const Fields &fields)
    {
        return api(method, fields).integer(QStringLiteral("id"), -1);
    }
    Map site(qint64 id)
    {
        return api(QStringLiteral("web.get"), {{"web_id", QString::number(id)}}).map(QStringLiteral("web"));
    }
    qint64 textAccount()
    {
        for (const QVariant &item : api(QStringLiteral("api.account.search"), {{"type", "text"}})
                                        .list(QStringLiteral("account_list"))) {
            const Map account = toMap(item);
            if (account.text(QStringLiteral("name")) != QStringLiteral("通义千问"))
                continue;
            const qint64 id = account.integer(QStringLiteral("id"));
            const Map saved = api(QStringLiteral("api.account.save"),
                                  {{"id", QString::number(id)},
                                   {"name", account.text(QStringLiteral("name"))},
                                   {"type", "text"},
                                   {"api", "{\"API_KEY\":\"k\",\"MODEL\":\"qwen-max\"}"}});
            return codeOf(saved) == 0 ? id : -1;
        }
        return -1;
    }

    QTemporaryDir m_files;
    QTemporaryDir m_downloads;
    MoorcellRunner m_service;
    QString m_token;
    qint64 m_host = 0;
    qint64 m_site = 0;
};

void MoorcellIntegrityTest::initTestCase()
{
    QVERIFY(m_files.isValid() && m_downloads.isValid());
    m_service.setEnvironmentValue(QStringLiteral("MOORCELL_TEST_ECHO"), QStringLiteral("1"));
    m_service.setEnvironmentValue(QStringLiteral("XDG_DOWNLOAD_DIR"), m_downloads.path());
    // A rewrite answers long after it began: an edit made meanwhile comes
    // before its result whatever the machine's load.
    m_service.setSetting(QStringLiteral("model_delay_ms"), QStringLiteral("3000"));
    m_service.setSetting(QStringLiteral("article_task_step_ms"), QStringLiteral("100"));
    QVERIFY2(m_service.start(), qPrintable(m_service.errorText()));
    const auto session = MoorcellHelpers::signInFresh(m_service);
    QVERIFY(session);
    m_token = session->token;
    m_host = seed(QStringLiteral("test.seed.host"), {{"name", "10.20.0.1"}});
    m_site = seed(QStringLiteral("test.seed.site"),
                  {{"title", "引用站"}, {"domain", "refs.example.com"}, {"host_id", QString::number(m_host)}});
    QVERIFY(m_host > 0 && m_site > 0);
}

// Sites moved into a group ("web.update", "web.edit") while the group is
// deleted: every move is either refused or lands before the deletion (which
// then takes the site to the default group), so no site is left in a group
// that no longer exists.
void MoorcellIntegrityTest::movesRacingAGroupDeleteLeaveEverySiteInAGroup()
{
    QList<qint64> sites;
    for (int i = 0; i < 6; ++i) {
        sites.append(seed(QStringLiteral("test.seed.site"), {{"title", QStringLiteral("搬家%1").arg(i)},
                                                             {"domain", QStringLiteral("mover-%1.example.com").arg(i)},
                                                             {"host_id", QString::number(m_host)}}));
        QVERIFY(sites.last() > 0);
    }
    int landed = 0;
    int refused = 0;
    for (int round = 0; round < 30; ++round) {
        const qint64 group = api(QStringLiteral("web.group.add"), {{"name", QStringLiteral("临时组%1").arg(round)}})
                                 .map(QStringLiteral("group"))
                                 .integer(QStringLiteral("id"));
        QVERIFY(group > 1);
        const QString gid = QString::number(group);
        QObject owner;
        std::vector<QNetworkReply *> moves;
        for (int i = 0; i < sites.size(); ++i) {
            const QString id = QString::number(sites.at(i));
            Fields fields = i % 2 == 0 ? Fields{{"method", "web.update"}, {"web_id", id}, {"gid", gid}}
                                       : Fields{{"method", "web.edit"},
                                                {"web_id", id},
                                                {"title", QStringLiteral("搬家%1").arg(i)},
                                                {"domain", QStringLiteral("mover-%1.example.com").arg(i)},
                                                {"gid", gid}};
            fields.append({"access_token", m_token});
            moves.push_back(postAlone(&owner, m_service.apiUrl(), fields));
        }
        QNetworkReply *removal = postAlone(
            &owner, m_service.apiUrl(), {{"method", "web.group.delete"}, {"gid", gid}, {"access_token", m_token}});
        QTRY_VERIFY_WITH_TIMEOUT(removal->isFinished() && std::all_of(moves.begin(), moves.end(), [](QNetworkReply *r) {
                                     return r->isFinished();
                                 }),
                                 30000);
        QCOMPARE(codeOf(replyOf(removal)), 0);
        for (QNetworkReply *move : moves) {
            const Map reply = replyOf(move);
            if (codeOf(reply) == 0) {
                ++landed;
            } else {
                QCOMPARE(reply.text(QStringLiteral("msg")), QStringLiteral("分组不存在"));
                ++refused;
            }
        }
    }
    qInfo("%d moves landed before the deletion, %d were refused", landed, refused);

    QSet<qint64> groups;
    qint64 counted = 0;
    for (const QVariant &item : api(QStringLiteral("web.group.search")).list(QStringLiteral("group_list"))) {
        groups.insert(toMap(item).integer(QStringLiteral("id")));
        counted += toMap(item).integer(QStringLiteral("total_web"));
    }
    const Map all = api(QStringLiteral("web.search"), {{"limit", "100"}});
    QCOMPARE(counted, all.integer(QStringLiteral("total")));
    for (const qint64 id : sites)
        QVERIFY2(groups.contains(site(id).integer(QStringLiteral("gid"))), qPrintable(QString::number(id)));
}

void MoorcellIntegrityTest::unknownReferencesAreRefused_data()
{
    QTest::addColumn<QString>("method");
    QTest::addColumn<Fields>("fields"); // "@site": the fixture's site
    QTest::addColumn<QString>("message");
    QTest::newRow("site moved to an unknown group")
        << "web.update" << Fields{{"web_id", "@site"}, {"gid", "999999"}} << "分组不存在";
    QTest::newRow("HTTPS by an unknown cloudflare account")
        << "web.ssl.apply" << Fields{{"check_ids", "@site"}, {"ssl_auto", "999999"}}
        << "所选的cloudflare账号不存在或已被删除，请重新选择。";
    QTest::newRow("server with an unknown key pair")
        << "host.add"
        << Fields{{"name", "10.20.0.9"}, {"port", "22"}, {"user", "root"}, {"ssh_id", "999999"}, {"panel_name", ""}}
        << "密钥对不存在";
    QTest::newRow("snippets into an unknown group")
        << "code.add" << Fields{{"gid", "999999"}, {"content_list", "<p>x</p>"}} << "分组不存在或已被删除";
    QTest::newRow("keywords into an unknown group")
        << "article.keyword.add" << Fields{{"gid", "999999"}, {"keywords", "新词"}} << "关键词分组不存在";
    QTest::newRow("keyword group writing with an unknown account")
        << "article.keyword.group.save" << Fields{{"id", "1"}, {"api_id", "999999"}} << "接口账号不存在或已被删除";
}

// A refused write leaves the store as it was.
void MoorcellIntegrityTest::unknownReferencesAreRefused()
{
    QFETCH(QString, method);
    QFETCH(Fields, fields);
    QFETCH(QString, message);
    for (auto &[name, value] : fields) {
        if (value == QLatin1String("@site"))
            value = QString::number(m_site);
    }
    const Map before = site(m_site);
    const qint64 servers = api(QStringLiteral("host.search"), {{"keyword", ""}}).list(QStringLiteral("host_list")).size();
    const QVariantList keywordGroups = api(QStringLiteral("article.keyword.group.search")).list(QStringLiteral("group_list"));

    const Map reply = api(method, fields);
    QCOMPARE(codeOf(reply), -1);
    QCOMPARE(reply.text(QStringLiteral("msg")), message);
    const Map after = site(m_site);
    QCOMPARE(after.integer(QStringLiteral("gid")), before.integer(QStringLiteral("gid")));
    QCOMPARE(after.integer(QStringLiteral("ssl_auto")), before.integer(QStringLiteral("ssl_auto")));
    QCOMPARE(after.text(QStringLiteral("msg")), QString());
    QCOMPARE(api(QStringLiteral("host.search"), {{"keyword", ""}}).list(QStringLiteral("host_list")).size(), servers);
    QCOMPARE(api(QStringLiteral("article.keyword.group.search")).list(QStringLiteral("group_list")), keywordGroups);
}

// The operator saves the article while "改写" runs on it: the save stays
// whole (the rewrite changes only the content, and not over this save) and
// the task ends with a message that says why its result was not kept.
void MoorcellIntegrityTest::saveDuringARewriteSurvives()
{
    const qint64 account = textAccount();
    QVERIFY(account > 0);
    const Map created = api(QStringLiteral("article.save"),
                            {{"id", "0"}, {"title", "原标题"}, {"content", "<p>原文</p>"}, {"description", "原摘要"},
                             {"keywords", "原词"}});
    const qint64 id = created.map(QStringLiteral("article")).integer(QStringLiteral("id"));
    QVERIFY(id > 0);
    const QString arg = json({{"api_id", account}, {"script", "01\n英语\n编辑\n\n更口语"}, {"rewrite", QStringList{"content"}}});
    QCOMPARE(codeOf(api(QStringLiteral("article.task.add"),
                        {{"check_ids", QString::number(id)}, {"name", "改写"}, {"arg", arg}})),
             0);
    const auto listed = [&] {
        return toMap(api(QStringLiteral("article.search"), {{"ids", QString::number(id)}})
                         .list(QStringLiteral("article_list"))
                         .value(0));
    };
    QTRY_COMPARE_WITH_TIMEOUT(listed().text(QStringLiteral("msg")), QStringLiteral("正在改写"), 10000);

    const Map saved = api(QStringLiteral("article.save"),
                          {{"id", QString::number(id)}, {"title", "新标题"}, {"content", "<p>运营者的正文</p>"},
                           {"description", "新摘要"}, {"keywords", "新词"}, {"status", "1"}});
    QCOMPARE(codeOf(saved), 0);
    QTRY_COMPARE_WITH_TIMEOUT(listed().text(QStringLiteral("msg")),
                              QStringLiteral("改写结果未保存：文章在任务期间已被修改"), 15000);
    const Map article =
        api(QStringLiteral("article.get"), {{"article_id", QString::number(id)}}).map(QStringLiteral("article"));
    QCOMPARE(article.text(QStringLiteral("title")), QStringLiteral("新标题"));
    QCOMPARE(article.text(QStringLiteral("content")), QStringLiteral("<p>运营者的正文</p>"));
    QCOMPARE(article.text(QStringLiteral("description")), QStringLiteral("新摘要"));
    QCOMPARE(article.list(QStringLiteral("keywords")), QVariantList{QStringLiteral("新词")});

    // Stopped, the task leaves the article as the operator saved it; a new
    // rewrite without an edit meanwhile writes the content alone.
    QCOMPARE(codeOf(api(QStringLiteral("article.task.stop"), {{"check_ids", QString::number(id)}})), 0);
    QCOMPARE(codeOf(api(QStringLiteral("article.task.add"),
                        {{"check_ids", QString::number(id)}, {"name", "改写"}, {"arg", arg}})),
             0);
    QTRY_COMPARE_WITH_TIMEOUT(listed().text(QStringLiteral("msg")), QString(), 15000);
    const Map rewritten =
        api(QStringLiteral("article.get"), {{"article_id", QString::number(id)}}).map(QStringLiteral("article"));
    QVERIFY(rewritten.text(QStringLiteral("content")).contains(QStringLiteral("更口语")));
    QCOMPARE(rewritten.text(QStringLiteral("title")), QStringLiteral("新标题"));
    QCOMPARE(rewritten.text(QStringLiteral("description")), QStringLiteral("新摘要"));
    QCOMPARE(rewritten.list(QStringLiteral("keywords")), QVariantList{QStringLiteral("新词")});
}

void MoorcellIntegrityTest::csvRowsThatDoNotFitTheHeaderAreSkipped_data()
{
    QTest::addColumn<QString>("method");
    QTest::addColumn<QByteArray>("csv");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QStringList>("stored"); // titles, then for products "currency|min_price"

    const QByteArray header = "标题,图片,货币,最低价,最高价,库存,SKU,分类,标签\n";
    QTest::newRow("product rows of 11 fields and an unquoted comma")
        << "product.import.csv"
        << header + "整齐的裙子,,USD,29,49,5,SK-1,服饰,新品\n"
                    "x,x,x,x,x,x,x,x,x,x,x\n"
                    "碎花连衣裙, 夏季款,,USD,29,49,5,SK-2,服饰,新品\n"
                    "\n"
                    "\"带引号, 的裙子\",,EUR,9,9,1,SK-3,服饰,\n"
        << 0 << "成功导入2个商品，跳过2行：第3、4行字段数与表头不符，已跳过"
        << QStringList{"整齐的裙子", "USD|29", "带引号, 的裙子", "EUR|9"};
    QTest::newRow("product rows that all fail")
        << "product.import.csv" << QByteArray("标题,货币\n甲,USD,1\n乙\n") << -1
        << "没有导入商品，跳过2行：第2、3行字段数与表头不符，已跳过" << QStringList{};
    QTest::newRow("article rows, one short")
        << "article.import.excel" << QByteArray("标题,内容\n第一篇,正文一\n第二篇\n\"第三篇\",\"正文,三\"\n") << 0
        << "成功导入2篇文章，跳过1行：第3行字段数与表头不符，已跳过" << QStringList{"第一篇", "第三篇"};
}

// A row with more or fewer fields than the header is never stored shifted:
// it is skipped, and the reply counts what was imported and names the rows
// skipped (as a spreadsheet numbers them: the header is row 1, blank lines
// count).
void MoorcellIntegrityTest::csvRowsThatDoNotFitTheHeaderAreSkipped()
{
    QFETCH(QString, method);
    QFETCH(QByteArray, csv);
    QFETCH(int, code);
    QFETCH(QString, message);
    QFETCH(QStringList, stored);

    Map reply;
    if (method == QLatin1String("product.import.csv")) {
        QCOMPARE(codeOf(api(QStringLiteral("product.delete"))), 0);
        reply = callWithFile(m_service.apiUrl(), method, {}, {QStringLiteral("file"), QStringLiteral("p.csv"), csv},
                             m_token);
    } else {
        QCOMPARE(codeOf(api(QStringLiteral("article.delete"), {{"check_all", "true"}, {"check_ids", "0"}})), 0);
        const Map uploaded = callWithFile(m_service.apiUrl(), QStringLiteral("file.upload"), {},
                                          {QStringLiteral("file"), QStringLiteral("a.csv"), csv}, m_token);
        QCOMPARE(codeOf(uploaded), 0);
        reply = api(method, {{"file", uploaded.text(QStringLiteral("file"))}, {"mark", "0"}, {"mark", "2"}});
    }
    QCOMPARE(codeOf(reply), code);
    QCOMPARE(reply.text(QStringLiteral("msg")), message);

    QStringList found;
    if (method == QLatin1String("product.import.csv")) {
        QVariantList products = api(QStringLiteral("product.search"), {{"limit", "100"}}).list(QStringLiteral("product_list"));
        std::reverse(products.begin(), products.end());
        for (const QVariant &item : products) {
            const Map product = toMap(item);
            found << product.text(QStringLiteral("title"))
                  << product.text(QStringLiteral("currency")) + QLatin1Char('|')
                         + product.value(QStringLiteral("min_price")).toString();
        }
    } else {
        QVariantList articles = api(QStringLiteral("article.search"), {{"limit", "100"}}).list(QStringLiteral("article_list"));
        std::reverse(articles.begin(), articles.end());
        for (const QVariant &item : articles)
            found << toMap(item).text(QStringLiteral("title"));
    }
    QCOMPARE(found, stored);
}

void MoorcellIntegrityTest::repliesSayTheCause_data()
{
    QTest::addColumn<QString>("method");
    QTest::addColumn<Fields>("fields");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("message");
    const QString longWord(60000, QLatin1Char('a'));
    const QString tooLong = QStringLiteral("搜索关键词过长，最多500个字");
    QTest::newRow("site search, 60000 letters") << "web.search" << Fields{{"keywords", longWord}} << -1 << tooLong;
    QTest::newRow("article search, 501 characters")
        << "article.search" << Fields{{"keywords", QString(501, QChar(0x6587))}} << -1 << tooLong;
    QTest::newRow("keyword search") << "article.keyword.search" << Fields{{"keywords", longWord}} << -1 << tooLong;
    QTest::newRow("publish task search") << "article.publish.search" << Fields{{"keywords", longWord}} << -1 << tooLong;
    QTest::newRow("site code search") << "code.web.search" << Fields{{"keywords", longWord}} << -1 << tooLong;
    QTest::newRow("server search") << "host.search" << Fields{{"keyword", longWord}} << -1 << tooLong;
    QTest::newRow("500 characters are searched") << "article.search"
                                                 << Fields{{"keywords", QString(500, QChar(0x6587))}} << 0 << "操作成功";
    QTest::newRow("a handler that throws") << "test.fail" << Fields{} << 500 << "服务内部错误";
    // "@full_disk": on a service whose files may not grow beyond its store, a
    // file part ("file") or a file of this machine ("pack_path") larger than that.
    QTest::newRow("upload on a full disk") << "file.upload" << Fields{{"@full_disk", "file"}} << 500 << "磁盘空间不足";
    QTest::newRow("package copy on a full disk")
        << "app.pack.add" << Fields{{"@full_disk", "pack_path"}} << 500 << "磁盘空间不足";
    // "@no_room": on a service whose data folder has no room for another file
    // or folder, the method's own folder (not made yet) cannot be made.
    QTest::newRow("package copy, no room for the packages' folder")
        << "app.pack.add" << Fields{{"@no_room", "pack_path"}} << 500 << "磁盘空间不足";
    QTest::newRow("article export, no room for the exports' folder")
        << "article.export.txt" << Fields{{"@no_room", ""}, {"check_all", "true"}} << 500 << "磁盘空间不足";
}

// The reply names the cause in Chinese; SQL and exception texts stay in the log.
void MoorcellIntegrityTest::repliesSayTheCause()
{
    QFETCH(QString, method);
    QFETCH(Fields, fields);
    QFETCH(int, code);
    QFETCH(QString, message);

    const QString fault = fields.value(0).first;
    if (!fault.startsWith(QLatin1Char('@'))) {
        const Map reply = api(method, fields);
        QCOMPARE(codeOf(reply), code);
        QCOMPARE(reply.text(QStringLiteral("msg")), message);
        QCOMPARE(codeOf(api(QStringLiteral("api.pid.get"))), 0);
        return;
    }
    // A fresh service whose files may not grow much beyond its store (what the
    // method writes, the upload's spooled part or the package's copy, finds no
    // room), or whose data folder takes no other file or folder.
    const bool noRoom = fault == QLatin1String("@no_room");
    const QString field = fields.value(0).second;
    std::unique_ptr<OwnFileSystem> own; // outlives the service
    MoorcellRunner service;
    if (noRoom) {
        const QString folder = m_files.filePath(QStringLiteral("own-") + QString::fromUtf8(QTest::currentDataTag()));
        own = std::make_unique<OwnFileSystem>(folder);
        if (!own->isMounted())
            QSKIP("a data folder without room takes a file system of the test's own (the right to mount)");
        service.setDataDir(folder);
    }
    QVERIFY2(service.start(), qPrintable(service.errorText()));
    const auto session = MoorcellHelpers::signInFresh(service);
    QVERIFY(session);
    if (noRoom) {
        // Something to export.
        const Map saved = call(service.apiUrl(), QStringLiteral("article.save"),
                               {{"id", "0"}, {"title", "导出"}, {"content", "正文"}}, session->token);
        QCOMPARE(codeOf(saved), 0);
    }
    qint64 largest = 0;
    for (const QFileInfo &file : QDir(service.dataDir()).entryInfoList(QDir::Files))
        largest = std::max(largest, file.size());
    const QByteArray content(noRoom ? 1024 : largest + 256 * 1024, 'x');
    QVERIFY2(content.size() < 1024 * 1024, "a part this large would not be spooled by the form's reader");
    const QString path = m_files.filePath(QStringLiteral("large.zmo.gz"));
    QVERIFY(writeFile(path, content));
    const auto send = [&] {
        if (field == QLatin1String("file"))
            return callWithFile(service.apiUrl(), method, {},
                                MoorcellCalls::FilePart{field, QStringLiteral("big.csv"), content}, session->token);
        return call(service.apiUrl(), method, field.isEmpty() ? fields.mid(1) : Fields{{field, path}}, session->token);
    };
    const auto setFull = [&](bool full) {
        return noRoom ? own->setFull(full) : limitFileSize(service.pid(), full ? rlim_t(largest + 128 * 1024) : RLIM_INFINITY);
    };
    QVERIFY(setFull(true));
    const Map reply = send();
    QVERIFY(setFull(false));
    QCOMPARE(codeOf(reply), code);
    QCOMPARE(reply.text(QStringLiteral("msg")), message);
    // With room again, the same call goes through.
    QCOMPARE(codeOf(send()), 0);
}

// A package export whose package finds no room (here: its folder cannot be
// made) is made once there is room: meanwhile its site shows the export
// running, and no failure.
void MoorcellIntegrityTest::packageExportWaitsForRoom()
{
    const QString folder = m_files.filePath(QStringLiteral("own-export"));
    OwnFileSystem own(folder);
    if (!own.isMounted())
        QSKIP("a data folder without room takes a file system of the test's own (the right to mount)");
    MoorcellRunner service;
    service.setDataDir(folder);
    service.setEnvironmentValue(QStringLiteral("MOORCELL_TEST_ECHO"), QStringLiteral("1"));
    // The export is due 2 s after it starts; a TDK run started after it ends
    // 3 s after that. The tasks take their turns by when they are due, so the
    // export's turn comes before the run's end.
    service.setSetting(QStringLiteral("site_export_ms"), QStringLiteral("2000"));
    service.setSetting(QStringLiteral("site_task_step_ms"), QStringLiteral("3000"));
    QVERIFY2(service.start(), qPrintable(service.errorText()));
    const auto session = MoorcellHelpers::signInFresh(service);
    QVERIFY(session);
    const auto api = [&](const QString &method, const Fields &fields) {
        return call(service.apiUrl(), method, fields, session->token);
    };
    const auto site = [&](qint64 id) {
        return api(QStringLiteral("web.get"), {{"web_id", QString::number(id)}}).map(QStringLiteral("web"));
    };
    const QString host = QString::number(api(QStringLiteral("test.seed.host"), {{"name", "10.20.0.9"}}).integer(QStringLiteral("id")));
    const qint64 exported = api(QStringLiteral("test.seed.site"),
                                {{"title", "导出站"}, {"domain", "export.example.com"}, {"host_id", host}, {"status", "1"}})
                                .integer(QStringLiteral("id"));
    const qint64 tdk = api(QStringLiteral("test.seed.site"),
                           {{"title", "TDK站"}, {"domain", "tdk.example.com"}, {"host_id", host}, {"status", "1"}})
                           .integer(QStringLiteral("id"));
    QVERIFY(exported > 0 && tdk > 0);

    QVERIFY(own.setFull(true));
    QCOMPARE(codeOf(api(QStringLiteral("web.export"), {{"web_id", QString::number(exported)}, {"name", "等空间的站包"}})), 0);
    QCOMPARE(codeOf(api(QStringLiteral("web.tdk.run"), {{"check_ids", QString::number(tdk)},
                                                        {"tdk_list", "tdk.example.com||新标题||副标题||关键词||描述"}})),
             0);
    QTRY_COMPARE_WITH_TIMEOUT(site(tdk).text(QStringLiteral("msg")), QString(), 30000);
    const Map waiting = site(exported);
    QCOMPARE(waiting.text(QStringLiteral("msg")), QStringLiteral("正在生成站包"));
    QCOMPARE(waiting.text(QStringLiteral("tip")), QString());

    QVERIFY(own.setFull(false));
    QTRY_COMPARE_WITH_TIMEOUT(site(exported).text(QStringLiteral("msg")), QString(), 30000);
    QCOMPARE(site(exported).text(QStringLiteral("tip")), QString());
    QStringList packs;
    for (const QVariant &item : api(QStringLiteral("app.pack.search"), {}).list(QStringLiteral("app_pack_list")))
        packs.append(toMap(item).text(QStringLiteral("name")));
    QCOMPARE(packs, QStringList{QStringLiteral("等空间的站包")});
}

void MoorcellIntegrityTest::sameTemplateIsWrittenOnce_data()
{
    QTest::addColumn<QString>("method");
    QTest::addColumn<Fields>("fields");
    QTest::addColumn<QString>("fileName");
    QTest::newRow("batch SQL template") << "web.sql.excel.demo" << Fields{{"domain_list", "refs.example.com"}}
                                        << "批量SQL范本";
    QTest::newRow("article import template") << "article.excel.demo" << Fields{} << "文章导入范本";
}

// Asked again, the same template is the file written before; a new file is
// written only beside one the operator changed (never over it).
void MoorcellIntegrityTest::sameTemplateIsWrittenOnce()
{
    QFETCH(QString, method);
    QFETCH(Fields, fields);
    QFETCH(QString, fileName);
    const QString first = api(method, fields).text(QStringLiteral("excel_path"));
    QCOMPARE(first, m_downloads.filePath(fileName + QStringLiteral(".xlsx")));
    const QByteArray bytes = readAll(first);
    QVERIFY(bytes.startsWith("PK"));
    for (int i = 0; i < 3; ++i)
        QCOMPARE(api(method, fields).text(QStringLiteral("excel_path")), first);
    QCOMPARE(QDir(m_downloads.path()).entryList({fileName + QStringLiteral("*")}, QDir::Files).size(), 1);

    QVERIFY(writeFile(first, bytes + "edited"));
    const QString beside = api(method, fields).text(QStringLiteral("excel_path"));
    QCOMPARE(beside, m_downloads.filePath(fileName + QStringLiteral(" (1).xlsx")));
    QCOMPARE(readAll(beside), bytes);
    QCOMPARE(readAll(first), bytes + "edited");
    QCOMPARE(api(method, fields).text(QStringLiteral("excel_path")), beside);
}

void MoorcellIntegrityTest::symbolicLinksAreRefused_data()
{
    QTest::addColumn<QString>("method");
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("linkName");
    QTest::addColumn<QByteArray>("target"); // the content the link points at
    QTest::addColumn<QString>("message");
    const QByteArray png = TestPictures::picture(QStringLiteral("png"));
    QTest::newRow("picture as base64") << "image.base64.get" << "image_path" << "b64.png" << png
                                       << "不支持符号链接，请选择图片文件本身";
    QTest::newRow("ad picture") << "image.url.get" << "image_path" << "ad.png" << png
                                << "不支持符号链接，请选择图片文件本身";
    QTest::newRow("package cover") << "web.export" << "image_path" << "cover.png" << png
                                   << "不支持符号链接，请选择图片文件本身";
    QTest::newRow("SQL workbook") << "web.sql.excel.make" << "excel_path" << "filled.xlsx" << QByteArray("PK\x03\x04")
                                  << "不支持符号链接，请选择EXCEL文档本身";
    QTest::newRow("local package") << "app.pack.add" << "pack_path" << "linked.zmo.gz" << QByteArray("\x1f\x8b package")
                                   << "不支持符号链接，请选择站包文件本身";
}

// Every method that reads a path the client names refuses a symbolic link as
// its last part, whatever it points at.
void MoorcellIntegrityTest::symbolicLinksAreRefused()
{
    QFETCH(QString, method);
    QFETCH(QString, field);
    QFETCH(QString, linkName);
    QFETCH(QByteArray, target);
    QFETCH(QString, message);
    const QString real = m_files.filePath(QStringLiteral("real-") + linkName);
    const QString link = m_files.filePath(linkName);
    QVERIFY(writeFile(real, target));
    QFile::remove(link);
    QVERIFY(QFile::link(real, link));

    Fields fields{{field, link}};
    if (method == QLatin1String("web.export"))
        fields += Fields{{"web_id", QString::number(m_site)}, {"name", "链接封面"}};
    const Map reply = api(method, fields);
    QCOMPARE(codeOf(reply), -1);
    QCOMPARE(reply.text(QStringLiteral("msg")), message);
}

QTEST_GUILESS_MAIN(MoorcellIntegrityTest)
#include "tst_moorcell_integrity.moc"
