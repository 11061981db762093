// Every kind of task of the reference service across a restart on the same
// data folder: HTTPS on and off, domain replacement, code insertion, update
// and removal, SQL and TDK runs, package export, product import and product
// publishing. The first run starts them with steps too long to end; the run
// then dies (kill -9) or closes as the application closes it ("api.exit"),
// with or without a full disk under the next run. Afterwards each task ends
// as it would have without the restart, and a site whose work nothing stored
// can carry on ends with the restart tip: nothing stays running.

#include "service/Map.h"
#include "support/MoorcellCalls.h"
#include "support/MoorcellHelpers.h"
#include "support/MoorcellRunner.h"

#include <QTest>

#include <algorithm>

namespace {

using namespace MoorcellCalls;

const QString interruptedTip = QStringLiteral("任务因服务重启而中断，请重新执行");
const QString packName = QStringLiteral("重启站包");

// Steps no task of the first run reaches the end of, and steps short enough
// for the runs after it.
const QStringList stepSettings = {QStringLiteral("site_task_step_ms"), QStringLiteral("site_export_ms"),
                                  QStringLiteral("product_step_ms")};
constexpr int longStepMs = 60000;
constexpr int shortStepMs = 40;
// Generous for a loaded machine under the sanitizers: the tasks need a few
// short steps.
constexpr int settleMs = 30000;

enum class Stop { Kill, Exit };

// The sites of the tasks, by kind.
struct Sites
{
    qint64 ssl = 0;
    qint64 sslClose = 0;
    qint64 edit = 0;
    qint64 codeInsert = 0;
    qint64 codeUpdate = 0;
    qint64 codeRemove = 0;
    qint64 sql = 0;
    qint64 tdk = 0;
    qint64 exported = 0;
    qint64 productImport = 0;
    qint64 productPublish = 0;
    // Shows a "msg" that no stored work carries.
    qint64 orphan = 0;
};

} // namespace

class MoorcellRestartsTest : public QObject
{
    Q_OBJECT

private slots:
    void everyTaskEndsAfterARestart_data();
    void everyTaskEndsAfterARestart();

private:
    Map api(const MoorcellRunner &service, const QString &method, const Fields &fields = {}) const
    {
        return call(service.apiUrl(), method, fields, m_token);
    }
    // Starts a run on the folder of the first (its own when first is null).
    bool startRun(MoorcellRunner &run, const MoorcellRunner *first, int stepMs, bool fullDisk) const
    {
        run.setEnvironmentValue(QStringLiteral("MOORCELL_TEST_ECHO"), QStringLiteral("1"));
        if (first)
            run.setDataDir(first->dataDir());
        for (const QString &setting : stepSettings)
            run.setSetting(setting, QString::number(stepMs));
        // Stored like every --set: each run says it.
        run.setSetting(QStringLiteral("test.disk_full"), fullDisk ? QStringLiteral("1") : QStringLiteral("0"));
        return run.start() && (!first || codeOf(call(run.apiUrl(), QStringLiteral("api.init"))) == 0);
    }
    Sites seedSites(const MoorcellRunner &service);
    void startEveryTask(const MoorcellRunner &service, const Sites &sites);
    // Site id -> "msg" of every site that shows one.
    QMap<qint64, QString> siteMessages(const MoorcellRunner &service) const;
    // Task type -> site id -> "msg" of every product task.
    QMap<QString, QMap<qint64, QString>> productMessages(const MoorcellRunner &service) const;
    Map site(const MoorcellRunner &service, qint64 id) const
    {
        return api(service, QStringLiteral("web.get"), {{"web_id", QString::number(id)}}).map(QStringLiteral("web"));
    }
    bool nothingRuns(const MoorcellRunner &service) const;
    void checkEnds(const MoorcellRunner &service, const Sites &sites);

    QString m_token;
    QList<qint64> m_products;
};

Sites MoorcellRestartsTest::seedSites(const MoorcellRunner &service)
{
    const qint64 host = api(service, QStringLiteral("test.seed.host"), {{"name", "10.9.0.1"}}).integer(QStringLiteral("id"));
    const auto add = [&](const QString &name, const Fields &more = {}) {
        return api(service, QStringLiteral("test.seed.site"),
                   Fields{{"title", name}, {"domain", name + QStringLiteral(".example.com")},
                          {"host_id", QString::number(host)}, {"status", "1"}} + more)
            .integer(QStringLiteral("id"));
    };
    Sites sites;
    sites.ssl = add(QStringLiteral("ssl"));
    sites.sslClose = add(QStringLiteral("close"), {{"ssl", "1"}, {"ssl_auto", "-1"}});
    sites.edit = add(QStringLiteral("edit"));
    sites.codeInsert = add(QStringLiteral("insert"));
    sites.codeUpdate = add(QStringLiteral("update"));
    sites.codeRemove = add(QStringLiteral("remove"));
    sites.sql = add(QStringLiteral("sql"));
    sites.tdk = add(QStringLiteral("tdk"));
    sites.exported = add(QStringLiteral("export"));
    sites.productImport = add(QStringLiteral("import"));
    sites.productPublish = add(QStringLiteral("publish"));
    sites.orphan = add(QStringLiteral("orphan"), {{"msg", "正在同步网站数据"}});

    const Map imported = callWithFile(service.apiUrl(), QStringLiteral("product.import.csv"), {},
                                      {QStringLiteral("file"), QStringLiteral("products.csv"),
                                       QByteArray("标题,最低价\n碎花连衣裙,29\n纯棉T恤,19.9\n")},
                                      m_token);
    m_products.clear();
    if (codeOf(imported) == 0) {
        for (const QVariant &item : api(service, QStringLiteral("product.search"), {{"limit", "100"}})
                                        .list(QStringLiteral("product_list")))
            m_products.append(toMap(item).integer(QStringLiteral("id")));
    }
    std::sort(m_products.begin(), m_products.end());
    return sites;
}

void MoorcellRestartsTest::startEveryTask(const MoorcellRunner &service, const Sites &sites)
{
    const auto id = [](qint64 value) { return QString::number(value); };
    const QList<QPair<QString, Fields>> calls = {
        {"web.ssl.apply", {{"check_ids", id(sites.ssl)}, {"ssl_auto", "-1"}}},
        {"web.ssl.close", {{"web_id", id(sites.sslClose)}}},
        {"web.edit", {{"web_id", id(sites.edit)}, {"title", "改名的站"}, {"domain", "edit2.example.com"}, {"gid", "0"}}},
        {"code.web.insert", {{"check_ids", id(sites.codeInsert)}, {"code_id", "1"}}},
        {"code.web.insert", {{"check_ids", id(sites.codeUpdate)}, {"check_ids", id(sites.codeRemove)}, {"code_id", "2"}}},
        // The sites carrying code 2 get its update, the last of them its removal.
        {"code.web.save", {{"id", "2"}, {"base", "自定义"}, {"setup", ""}, {"script", "<div class=\"float-ad\">新</div>"}}},
        {"code.web.remove", {{"code_id", "2"}, {"web_id", id(sites.codeRemove)}}},
        {"web.sql.run", {{"check_ids", id(sites.sql)}, {"all_same", "true"}, {"script", "UPDATE wp_options SET option_value = 'x';"}}},
        {"web.tdk.run", {{"check_ids", id(sites.tdk)}, {"tdk_list", "tdk.example.com||新标题||副标题||关键词||描述"}}},
        {"web.export", {{"web_id", id(sites.exported)}, {"name", packName}}},
        {"product.cron.add", {{"type", "import"}, {"web_list", id(sites.productImport)}}},
    };
    for (const auto &[method, fields] : calls) {
        const Map reply = api(service, method, fields);
        QVERIFY2(codeOf(reply) == 0, qPrintable(method + QStringLiteral(": ") + reply.text(QStringLiteral("msg"))));
    }
    Fields publish{{"type", "publish"}, {"web_list", id(sites.productPublish)},
                   {"price_list", id(sites.productPublish) + QStringLiteral("-1-")}};
    for (const qint64 product : m_products)
        publish.append({"product_check", id(product)});
    QCOMPARE(codeOf(api(service, QStringLiteral("product.cron.add"), publish)), 0);
}

QMap<qint64, QString> MoorcellRestartsTest::siteMessages(const MoorcellRunner &service) const
{
    QMap<qint64, QString> messages;
    const Map reply = api(service, QStringLiteral("web.search"), {{"tap", "task"}, {"limit", "100"}});
    for (const QVariant &item : reply.list(QStringLiteral("web_list")))
        messages.insert(toMap(item).integer(QStringLiteral("id")), toMap(item).text(QStringLiteral("msg")));
    if (codeOf(reply) != 0)
        messages.insert(-1, reply.text(QStringLiteral("msg")));
    return messages;
}

QMap<QString, QMap<qint64, QString>> MoorcellRestartsTest::productMessages(const MoorcellRunner &service) const
{
    QMap<QString, QMap<qint64, QString>> messages;
    const Map logs = api(service, QStringLiteral("product.cron.log.search"), {{"type", "import"}}).map(QStringLiteral("log_list"));
    for (const auto &[site, entry] : logs)
        messages[QStringLiteral("import")].insert(site.toLongLong(), toMap(entry).text(QStringLiteral("msg")));
    const Map tasks = api(service, QStringLiteral("product.cron.search"), {{"type", "publish"}});
    for (const QVariant &item : tasks.list(QStringLiteral("web_list")))
        messages[QStringLiteral("publish")].insert(toMap(item).integer(QStringLiteral("web_id")),
                                                   toMap(item).text(QStringLiteral("msg")));
    return messages;
}

bool MoorcellRestartsTest::nothingRuns(const MoorcellRunner &service) const
{
    const auto products = productMessages(service);
    const QStringList publishing = products.value(QStringLiteral("publish")).values();
    return siteMessages(service).isEmpty() && products.value(QStringLiteral("import")).isEmpty()
           && std::all_of(publishing.begin(), publishing.end(),
                          [](const QString &msg) { return msg.startsWith(QStringLiteral("发布完成")); });
}

void MoorcellRestartsTest::checkEnds(const MoorcellRunner &service, const Sites &sites)
{
    QTRY_VERIFY_WITH_TIMEOUT(nothingRuns(service), settleMs);

    // Every task ended as it would have without the restart.
    for (const qint64 id : {sites.ssl, sites.sslClose, sites.edit, sites.codeInsert, sites.codeUpdate, sites.codeRemove,
                            sites.sql, sites.tdk, sites.exported}) {
        const Map web = site(service, id);
        QVERIFY2(web.text(QStringLiteral("tip")).isEmpty(),
                 qPrintable(web.text(QStringLiteral("title")) + QStringLiteral(": ") + web.text(QStringLiteral("tip"))));
    }
    QCOMPARE(site(service, sites.ssl).flag(QStringLiteral("ssl")), true);
    QCOMPARE(site(service, sites.sslClose).flag(QStringLiteral("ssl")), false);
    QCOMPARE(site(service, sites.edit).list(QStringLiteral("domain")), QVariantList{QStringLiteral("edit2.example.com")});
    QCOMPARE(site(service, sites.tdk).text(QStringLiteral("title")), QStringLiteral("新标题"));
    const auto carriers = [&](const QString &code) {
        QList<qint64> ids;
        for (const QVariant &item :
             api(service, QStringLiteral("code.web.relation"), {{"code_id", code}, {"limit", "100"}}).list(QStringLiteral("web_list")))
            ids.append(toMap(item).integer(QStringLiteral("id")));
        return ids;
    };
    QCOMPARE(carriers(QStringLiteral("1")), QList<qint64>{sites.codeInsert});
    QCOMPARE(carriers(QStringLiteral("2")), QList<qint64>{sites.codeUpdate});
    // One package: a finish that was taken again made no second one.
    int packs = 0;
    for (const QVariant &item : api(service, QStringLiteral("app.pack.search")).list(QStringLiteral("app_pack_list")))
        packs += toMap(item).text(QStringLiteral("name")) == packName ? 1 : 0;
    QCOMPARE(packs, 1);

    // The site's products arrived, the published prices are there.
    int imported = 0;
    for (const QVariant &item : api(service, QStringLiteral("product.search"), {{"limit", "100"}}).list(QStringLiteral("product_list")))
        imported += toMap(item).text(QStringLiteral("sku")).startsWith(QStringLiteral("W%1-").arg(sites.productImport)) ? 1 : 0;
    QCOMPARE(imported, 6);
    QCOMPARE(productMessages(service).value(QStringLiteral("publish")).value(sites.productPublish),
             QStringLiteral("发布完成：共发布%1个商品").arg(m_products.size()));
    QStringList prices;
    for (const QVariant &item : api(service, QStringLiteral("test.product.published"),
                                    {{"web_id", QString::number(sites.productPublish)}})
                                    .list(QStringLiteral("publish_list")))
        prices.append(toMap(item).text(QStringLiteral("price")));
    QCOMPARE(prices, (QStringList{QStringLiteral("30"), QStringLiteral("20.9")}));

    // Work that nothing stored could carry on ended with the restart tip.
    const Map orphan = site(service, sites.orphan);
    QCOMPARE(orphan.text(QStringLiteral("msg")), QString());
    QCOMPARE(orphan.text(QStringLiteral("tip")), interruptedTip);
}

void MoorcellRestartsTest::everyTaskEndsAfterARestart_data()
{
    QTest::addColumn<int>("stop");
    // The run after the stop starts on a full disk, which gets room again...
    QTest::addColumn<bool>("fullDisk");
    // ... or dies while the disk is full, and a third run has room.
    QTest::addColumn<bool>("killedWhileFull");

    QTest::newRow("kill -9") << int(Stop::Kill) << false << false;
    QTest::newRow("api.exit") << int(Stop::Exit) << false << false;
    QTest::newRow("full disk, then room") << int(Stop::Exit) << true << false;
    QTest::newRow("full disk, then kill -9") << int(Stop::Kill) << true << true;
}

void MoorcellRestartsTest::everyTaskEndsAfterARestart()
{
    QFETCH(int, stop);
    QFETCH(bool, fullDisk);
    QFETCH(bool, killedWhileFull);

    MoorcellRunner first;
    QVERIFY2(startRun(first, nullptr, longStepMs, false), qPrintable(first.errorText()));
    const auto session = MoorcellHelpers::signInFresh(first);
    QVERIFY(session);
    m_token = session->token;
    const Sites sites = seedSites(first);
    QCOMPARE(m_products.size(), 2);
    startEveryTask(first, sites);
    if (QTest::currentTestFailed())
        return;

    // Every task runs: the sites show their first steps, the product tasks theirs.
    const QMap<qint64, QString> running = {
        {sites.ssl, "正在验证域名解析"}, {sites.edit, "正在替换整站域名"}, {sites.codeInsert, "正在上传代码"},
        {sites.codeUpdate, "正在上传代码"}, {sites.codeRemove, "正在移除代码"}, {sites.sql, "正在执行SQL脚本"},
        {sites.tdk, "正在设置网站TDK"}, {sites.exported, "正在生成站包"}, {sites.orphan, "正在同步网站数据"},
    };
    QCOMPARE(siteMessages(first), running);
    const QMap<QString, QMap<qint64, QString>> productsRunning = {
        {"import", {{sites.productImport, "等待导入"}}},
        {"publish", {{sites.productPublish, "等待发布"}}},
    };
    QCOMPARE(productMessages(first), productsRunning);

    if (Stop(stop) == Stop::Kill) {
        first.kill();
    } else {
        QCOMPARE(codeOf(call(first.apiUrl(), QStringLiteral("api.exit"))), 0);
        QVERIFY(first.waitForExit());
    }

    MoorcellRunner second;
    QVERIFY2(startRun(second, &first, shortStepMs, fullDisk), qPrintable(second.errorText()));
    if (!fullDisk) {
        checkEnds(second, sites);
        return;
    }

    // On the full disk every step's write fails, many times over; the tasks
    // lose nothing of where they were.
    const auto refused = [&] {
        return api(second, QStringLiteral("test.disk.full")).integer(QStringLiteral("refused"));
    };
    QTRY_VERIFY_WITH_TIMEOUT(refused() >= 20, settleMs);
    QMap<qint64, QString> stillRunning = running;
    stillRunning.remove(sites.orphan); // ended by the start, before the disk filled
    QCOMPARE(siteMessages(second), stillRunning);
    QCOMPARE(productMessages(second), productsRunning);

    if (!killedWhileFull) {
        QCOMPARE(codeOf(api(second, QStringLiteral("test.disk.full"), {{"full", "false"}})), 0);
        checkEnds(second, sites);
        return;
    }
    second.kill();
    MoorcellRunner third;
    QVERIFY2(startRun(third, &first, shortStepMs, false), qPrintable(third.errorText()));
    checkEnds(third, sites);
}

QTEST_GUILESS_MAIN(MoorcellRestartsTest)
#include "tst_moorcell_restarts.moc"
