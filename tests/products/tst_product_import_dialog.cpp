// The product import dialog against the scripted service: the opening loads
// and their failures, the task layer by site key, the CSV drops, importing a
// site and stopping its task, and the unguarded one-second poll under a slow
// service.

#include "support/ScriptedService.h"
#include "support/UiHelpers.h"

#include "content/import/ArticleImportDialog.h"
#include "controls/Dialogs.h"
#include "controls/ElidedLabel.h"
#include "controls/TextHelpers.h"
#include "products/import/ProductImportDialog.h"
#include "service/AppSettings.h"
#include "service/Json.h"
#include "service/ServiceConfig.h"
#include "service/Session.h"
#include "sites/LazyTileGrid.h"

#include <QDir>
#include <QFile>
#include <QPointer>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>
#include <QtTest>

using Kind = OverlayState::Kind;

namespace {

QString reply(const Map &map)
{
    return Json::stringify(map);
}

QString failure(int code, const QString &message)
{
    return reply(Map{{"code", code}, {"msg", message}});
}

// The domains become a list of plain strings, which the row later shows joined by spaces. Status
// is 1, one of the two states the dialog asks for.
Map site(qint64 id, const QString &title, const QStringList &domains)
{
    QVariantList list;
    for (const QString &domain : domains)
        list.append(domain);
    return Map{{"id", id}, {"title", title}, {"domain", list}, {"status", qint64(1)}};
}

QString sitesReply(const QList<Map> &sites)
{
    QVariantList list;
    for (const Map &s : sites)
        list.append(QVariant::fromValue(s));
    return reply(Map{{"code", 0}, {"msg", ""}, {"web_list", list}, {"total", qint64(sites.size())}});
}

// Takes any QVariant and not just a map, because the slow poll test also sends a list here to see
// an answer of the wrong type.
QString logsReply(const QVariant &logList)
{
    return reply(Map{{"code", 0}, {"msg", ""}, {"log_list", logList}});
}

// Builds the map of running tasks, keyed by the site's id as text. The entry {"7", 70, msg} puts
// task 70 on site 7; no entries at all give an empty map, which means that no task runs.
QVariant logs(const QList<std::tuple<QString, qint64, QString>> &entries)
{
    Map map;
    for (const auto &[key, id, msg] : entries)
        map.insert(key, QVariant::fromValue(Map{{"id", id}, {"msg", msg}}));
    return QVariant::fromValue(map);
}

// Also false when fewer bytes were taken than given. The file is closed, and so flushed, when it
// goes out of scope.
bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// The plain text of a small text (its break marks removed).
QString plain(ElidedLabel *label)
{
    // A missing label gives an empty string, so a comparison fails with a readable message instead
    // of a crash.
    return label ? label->accessibleName() : QString();
}

} // namespace

class TestProductImportDialog final : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<ScriptedService> m_service;
    std::unique_ptr<Ui::TestApp> m_app;
    // Filled when the dialog shown by open() has finished. closeDialog() waits on it, so it
    // belongs to the dialog opened last.
    std::shared_ptr<Ui::Outcome<bool>> m_outcome;
    // Lives as long as the test object: initTestCase() fills it once, and the drop tests only read
    // from it.
    QTemporaryDir m_dir;

    // Null while no dialog is on top or one of another type is, which open() uses to wait.
    ProductImportDialog *dialog() const { return qobject_cast<ProductImportDialog *>(m_app->topDialog()); }

    // Opens the dialog and waits until its opening loads have answered.
    QPointer<ProductImportDialog> open(bool waitForLoads = true)
    {
        // A fresh outcome for each dialog, so that one opened earlier cannot count as the end of
        // this one.
        m_outcome = std::make_shared<Ui::Outcome<bool>>();
        Ui::track(showProductImportDialog(m_app->window()), m_outcome);
        QPointer<ProductImportDialog> d;
        (void)QTest::qWaitFor([&] { return (d = dialog()) != nullptr; });
        // The poll starts only when the opening loads are over, whether they succeeded or failed,
        // so its active timer is the sign to wait for. The wait also ends if the dialog goes away.
        // Its result is dropped, since callers test the pointer and what they need next.
        if (d && waitForLoads)
            (void)QTest::qWaitFor([&] { return !d || d->pollTimer()->isActive(); }, 8000);
        return d;
    }

    void closeDialog(ProductImportDialog *d)
    {
        QVERIFY(Ui::click(d->closeButton()));
        QTRY_VERIFY(m_outcome->done);
    }

private Q_SLOTS:
    void initTestCase()
    {
        // Runs once before the tests. The names are the cases of csvDrops(); "gone.csv" is left
        // out on purpose there, as the file that cannot be read.
        QVERIFY(m_dir.isValid());
        QVERIFY(writeFile(m_dir.filePath("goods.csv"), "标题\n衬衫\n"));
        QVERIFY(writeFile(m_dir.filePath("X.CSV"), "标题\n"));
        QVERIFY(writeFile(m_dir.filePath("data.csv.txt"), "标题\n帽子\n"));
        // On Unix a backslash is an ordinary character in a file name, so this is a single file in
        // the directory and not one inside a folder "a".
        QVERIFY(writeFile(m_dir.filePath("a\\products.csv"), "标题\n鞋\n"));
        // A directory whose name alone would pass for a CSV file.
        QVERIFY(QDir(m_dir.path()).mkpath("x.csv"));
    }

    void init()
    {
        m_service = std::make_unique<ScriptedService>();
        AppSettings::setServiceBaseUrl(m_service->baseUrl());
        resetSession();
        setServiceConfig(Map{{"ready", true}, {"open_product", true}});
        // The ids 7 and 17 share a digit, so a task matched by part of its key would turn up on
        // the wrong row.
        m_service->reply("web.search", sitesReply({site(7, "七号站", {"a.example.com", "b.example.com"}),
                                                   site(17, "十七号站", {"c.example.com"})}));
        m_service->reply("product.cron.log.search", logsReply(logs({{"7", 70, "正在读取商品分类"}})));
        // The app starts on a blank page, so that the requests counted in the tests come from the
        // dialog and not from a page behind it.
        m_app = std::make_unique<Ui::TestApp>(Ui::blankPage);
        m_app->open(QStringLiteral("/blank"));
    }

    void cleanup()
    {
        m_app.reset();
        m_service.reset();
        Ui::flushDeletes();
    }

    // ------------------------------------------------------------ opening

    void openingLoadsSitesAndTasks()
    {
        QPointer<ProductImportDialog> d = open();
        QVERIFY(d);
        QVERIFY(Ui::waitForOverlayGone());

        const RecordedRequest sites = m_service->last("web.search");
        // The whole body is compared, order included. The status field goes out twice, once for
        // each state, and the unused filters are sent empty, not left out.
        QCOMPARE(sites.fieldLines(), (QStringList{"method=web.search", "status=1", "status=2", "gid=", "host_id=",
                                                  "keyword="}));
        QCOMPARE(m_service->last("product.cron.log.search").fieldLines(),
                 (QStringList{"method=product.cron.log.search", "type=import"}));

        QCOMPARE(d->source(), QStringLiteral("web"));
        // The rows may appear a little after the answer, so their number is polled before single
        // rows are fetched.
        QTRY_COMPARE(d->rows().size(), 2);
        ProductImportSiteRow *seven = d->row(7);
        ProductImportSiteRow *seventeen = d->row(17);
        QVERIFY(seven && seventeen);
        QCOMPARE(seven->titleLabel()->text(), QStringLiteral("七号站"));
        QCOMPARE(plain(seven->domainLabel()), QStringLiteral("域名:a.example.com b.example.com"));
        QCOMPARE(seven->importButton()->toolTip(), QStringLiteral("导入所有商品"));
        // The task under key "7" lies on site 7 only, not on 17.
        QVERIFY(seven->showsTask());
        QCOMPARE(plain(seven->taskText()), QStringLiteral("正在读取商品分类"));
        QVERIFY(!seventeen->showsTask());
        Ui::saveShot(m_app->window(), QStringLiteral("product_import_sites"));

        // The sources switch the right panel; the sites are kept.
        QVERIFY(Ui::click(d->sourceCard(1)));
        QCOMPARE(d->source(), QStringLiteral("csv"));
        QVERIFY(d->dropZone()->isVisible());
        QCOMPARE(d->dropZone()->textLabel()->text(), QStringLiteral("请将CSV文件拖到此处"));
        Ui::saveShot(m_app->window(), QStringLiteral("product_import_csv"));
        QVERIFY(Ui::click(d->sourceCard(0)));
        QVERIFY(d->scrollArea()->isVisible());
        // Still the one opening request: going to the CSV source and back did not load the sites
        // again.
        QCOMPARE(m_service->count("web.search"), 1);
        closeDialog(d);
    }

    void openingFailureKeepsItsToast_data()
    {
        QTest::addColumn<QString>("method");
        QTest::newRow("sites") << "web.search";
        QTest::newRow("import tasks") << "product.cron.log.search";
    }

    void openingFailureKeepsItsToast()
    {
        QFETCH(QString, method);
        // Only the first answer fails. Later polls get the good reply set in init(), which is what
        // could wrongly clear the toast.
        m_service->replyOnce(method, failure(-1, QStringLiteral("载入失败")));
        QPointer<ProductImportDialog> d = open();
        QVERIFY(d);
        QVERIFY(Ui::waitForOverlay(Kind::Error, QStringLiteral("载入失败")));
        // The next tick answers fine: the toast stays all the same.
        const int before = m_service->count("product.cron.log.search");
        QVERIFY(m_service->waitForRequest("product.cron.log.search", before + 1));
        // The request was only seen to arrive. Waiting until the service is idle lets its answer
        // go out before the toast is looked at again.
        QVERIFY(m_service->waitForIdle());
        QCOMPARE(Ui::overlay().kind, Kind::Error);
        QCOMPARE(Ui::overlay().text, QStringLiteral("载入失败"));
        // Without the site list there are no rows, so the empty view stands in for them. The row
        // of a failed task poll still has its sites.
        if (method == QLatin1String("web.search")) {
            QVERIFY(d->emptyView()->isVisible());
            QCOMPARE(d->emptyView()->titleLabel()->text(), QStringLiteral("暂无网站，请先添加网站。"));
        }
    }

    // ------------------------------------------------------------ CSV drops

    void csvDrops_data()
    {
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<QString>("refusal"); // "" = sent
        QTest::addColumn<QString>("sentName");
        const QString format = QStringLiteral("文件格式不正确，请确定文件后缀为.csv。");
        QTest::newRow("csv") << QStringList{"goods.csv"} << "" << "goods.csv";
        // Each of the two names would be accepted alone, so the refusal can only come from their
        // number.
        QTest::newRow("two files") << QStringList{"goods.csv", "data.csv.txt"}
                                   << QStringLiteral("每次最多只能导入一个文件") << "";
        // The name is searched for ".csv" in lower case, at any place: "X.CSV" is refused while
        // "data.csv.txt" in the next row is sent.
        QTest::newRow("capital CSV") << QStringList{"X.CSV"} << format << "";
        QTest::newRow(".csv inside the name") << QStringList{"data.csv.txt"} << "" << "data.csv.txt";
        // The name passes that search, so this refusal comes from its being a folder. It shares
        // the message for a wrong format.
        QTest::newRow("folder named x.csv") << QStringList{"x.csv"} << format << "";
        // The name is accepted and reading fails, which gives a message of its own that names the
        // file.
        QTest::newRow("unreadable") << QStringList{"gone.csv"} << QStringLiteral("读取文件失败：gone.csv") << "";
        // The name sent is what follows the last backslash, although the file on disk is called by
        // the whole of it.
        QTest::newRow("name after the last backslash") << QStringList{"a\\products.csv"} << "" << "products.csv";
    }

    void csvDrops()
    {
        QFETCH(QStringList, names);
        QFETCH(QString, refusal);
        QFETCH(QString, sentName);
        // Scripted for the refused rows as well, so that a file sent by mistake would be answered
        // and counted, not lost.
        m_service->reply("product.import.csv", reply(Map{{"code", 0}, {"msg", "成功导入1个商品"}}));
        QPointer<ProductImportDialog> d = open();
        QVERIFY(d);
        QVERIFY(Ui::waitForOverlayGone());
        QVERIFY(Ui::click(d->sourceCard(1)));
        QStringList paths;
        for (const QString &name : names)
            paths.append(m_dir.filePath(name));
        d->dropZone()->dropFiles(paths);
        if (!refusal.isEmpty()) {
            QVERIFY(Ui::waitForOverlay(Kind::Error, refusal));
            // A request could still be on its way when the toast shows, so the count of zero is
            // taken only when nothing is pending.
            QVERIFY(m_service->waitForIdle());
            QCOMPARE(m_service->count("product.import.csv"), 0);
            return;
        }
        QVERIFY(Ui::waitForOverlay(Kind::Success, QStringLiteral("成功导入1个商品")));
        const RecordedRequest sent = m_service->last("product.import.csv");
        const FormPart *file = sent.file("file");
        QVERIFY(file);
        // Name and content are checked apart: the name may be shortened, but the bytes must arrive
        // just as they are on disk.
        QCOMPARE(file->fileName, sentName);
        QFile original(paths.first());
        QVERIFY(original.open(QIODevice::ReadOnly));
        QCOMPARE(file->content, original.readAll());
        QVERIFY(d->isShown());
    }

    void csvRefusedByTheService()
    {
        m_service->reply("product.import.csv", failure(-1, QStringLiteral("没有找到标题列")));
        QPointer<ProductImportDialog> d = open();
        QVERIFY(d);
        QVERIFY(Ui::click(d->sourceCard(1)));
        d->dropZone()->dropFiles({m_dir.filePath("goods.csv")});
        // A refusal by the service is shown as information, unlike the dialog's own refusals in
        // csvDrops(), which are errors.
        QVERIFY(Ui::waitForOverlay(Kind::Info, QStringLiteral("没有找到标题列")));
        QVERIFY(d->isShown());
    }

    // ------------------------------------------------------------ import and stop

    void importFromSite_data()
    {
        QTest::addColumn<QString>("answer");
        // The toast kind travels through the test table as an int and is cast back where it is
        // compared.
        QTest::addColumn<int>("toast");
        QTest::addColumn<QString>("text");
        QTest::newRow("accepted") << reply(Map{{"code", 0}, {"msg", ""}}) << int(Kind::Success)
                                  << QStringLiteral("已成功加入计划任务");
        QTest::newRow("refused") << failure(-1, QStringLiteral("十七号站正在导入")) << int(Kind::Error)
                                 << QStringLiteral("十七号站正在导入");
    }

    void importFromSite()
    {
        QFETCH(QString, answer);
        QFETCH(int, toast);
        QFETCH(QString, text);
        m_service->reply("product.cron.add", answer);
        QPointer<ProductImportDialog> d = open();
        QVERIFY(d);
        QVERIFY(Ui::waitForOverlayGone());
        // The row must exist and its button must be reachable before the click; either can come
        // later than the answer to the load.
        QTRY_VERIFY(d->row(17) && Ui::isReachable(d->row(17)->importButton()));
        QVERIFY(Ui::click(d->row(17)->importButton()));
        // The assignment inside the check keeps the pointer from the try that succeeded, so the
        // alert examined is the one that was found.
        Alert *alert = nullptr;
        QTRY_VERIFY((alert = currentAlert()) != nullptr);
        QCOMPARE(alert->title(), QStringLiteral("导入商品"));
        QCOMPARE(alert->description(), QStringLiteral("即将从十七号站导入商品。"));
        // The import is sent only after this answer, and the alert must be gone by the time the
        // toast shows, for a refusal too.
        QVERIFY(answerAlert(alert, AlertAnswer::Confirm));
        QVERIFY(Ui::waitForOverlay(Kind(toast), text));
        QCOMPARE(currentAlert(), nullptr);
        // Type and site only: no price list and no product lists go out.
        QCOMPARE(m_service->last("product.cron.add").fieldLines(),
                 (QStringList{"method=product.cron.add", "type=import", "web_list=17", "product_cate=0",
                              "product_tag=0"}));
        QVERIFY(d->isShown());
    }

    // A stop that the service takes is not spoken of: the overlay goes and the
    // next poll shows the task gone. A refused one shows its message.
    void stopSendsTheTaskId_data()
    {
        QTest::addColumn<bool>("refused");
        QTest::newRow("stopped") << false;
        QTest::newRow("refused") << true;
    }
    void stopSendsTheTaskId()
    {
        QFETCH(bool, refused);
        // Only the refused case scripts an answer; the other leaves the request to the service's
        // default.
        if (refused)
            m_service->reply("product.cron.close", failure(-1, QStringLiteral("没有这个任务")));
        QPointer<ProductImportDialog> d = open();
        QVERIFY(d);
        QVERIFY(Ui::waitForOverlayGone());
        QTRY_VERIFY(d->row(7) && d->row(7)->showsTask() && Ui::isReachable(d->row(7)->stopButton()));
        QVERIFY(Ui::click(d->row(7)->stopButton()));
        QVERIFY(m_service->waitForRequest("product.cron.close"));
        // The id sent is that of the task, 70, and not that of the site, 7, whose row was clicked.
        QCOMPARE(m_service->last("product.cron.close").fieldLines(),
                 (QStringList{"method=product.cron.close", "cron_id=70"}));
        if (refused) {
            QVERIFY(Ui::waitForOverlay(Kind::Error, QStringLiteral("没有这个任务")));
            // The polls still list the task, so a refused stop must leave its layer on the row.
            QVERIFY(d->row(7)->showsTask());
            return;
        }
        QVERIFY(Ui::waitForOverlayGone());
        // The layer goes when a poll no longer lists the task.
        m_service->reply("product.cron.log.search", logsReply(logs({})));
        // The poll runs once a second, so four seconds leave room for a tick and its answer.
        QTRY_VERIFY_WITH_TIMEOUT(!d->row(7)->showsTask(), 4000);
        // No success toast may have come up in the meantime.
        QCOMPARE(Ui::overlay().kind, Kind::None);
    }

    // ------------------------------------------------------------ the poll

    void slowPollsOverlapAndEachAnswerReplaces()
    {
        // Every answer takes 2.5 seconds: the ticks do not wait for each other.
        auto served = std::make_shared<int>(0);
        // The reply function stays with the service after this method has returned, until
        // cleanup(). Shared pointers keep the counter and the flag alive for it, where references
        // to locals would dangle.
        auto failLate = std::make_shared<bool>(false);
        m_service->replyWith("product.cron.log.search", [served, failLate](const RecordedRequest &) {
            // Requests are numbered as they arrive, and the flag is read at the same moment.
            // Answers already on their way when it is set keep their old content.
            const int n = ++*served;
            if (*failLate)
                return ScriptedReply::json(failure(-1, QStringLiteral("关闭后的答复"))).delayed(2500);
            // Answer 3 is of another type: it counts as no task.
            const QVariant list = n == 3 ? QVariant(QVariantList{})
                                         : logs({{"7", 70, QStringLiteral("第%1步").arg(n)}});
            return ScriptedReply::json(logsReply(list)).delayed(2500);
        });
        // The opening loads are slow here too, so open() returns as soon as the dialog is there
        // and the longer wait is made below.
        QPointer<ProductImportDialog> d = open(false);
        QVERIFY(d);
        QTRY_VERIFY_WITH_TIMEOUT(d->pollTimer()->isActive(), 6000);
        QTRY_VERIFY(d->row(7));
        // Answer 1 belongs to the opening load, and the timer starts after it. With ticks at 1, 2
        // and 3 seconds and a delay of 2.5, answers 2, 3 and 4 come at about 3.5, 4.5 and 5.5
        // seconds.
        QCOMPARE(plain(d->row(7)->taskText()), QStringLiteral("第1步"));
        // Two more ticks are sent before the first of them is answered.
        QVERIFY(m_service->waitForRequest("product.cron.log.search", 3, 4000));
        QCOMPARE(plain(d->row(7)->taskText()), QStringLiteral("第1步"));
        // The answers now come about a second apart, each replacing the tasks of the one before:
        // text 2, then no task for the list in answer 3, then the task again with text 4.
        QTRY_COMPARE_WITH_TIMEOUT(plain(d->row(7)->taskText()), QStringLiteral("第2步"), 4000);
        QTRY_VERIFY_WITH_TIMEOUT(!d->row(7)->showsTask(), 4000);
        QTRY_VERIFY_WITH_TIMEOUT(d->row(7)->showsTask(), 4000);
        QCOMPARE(plain(d->row(7)->taskText()), QStringLiteral("第4步"));

        // Answers still out when the dialog closes are dropped, and no tick follows.
        *failLate = true;
        const int before = m_service->count("product.cron.log.search");
        // Makes sure that at least one request with the failing answer is out before the dialog
        // closes.
        QVERIFY(m_service->waitForRequest("product.cron.log.search", before + 1, 3000));
        closeDialog(d);
        // Closing may already have deleted the dialog, which leaves the pointer null. If it still
        // exists, its timer must have stopped.
        QVERIFY(!d || !d->pollTimer()->isActive());
        const int sent = m_service->count("product.cron.log.search");
        // Longer than the delay of 2.5 seconds, so the late answers have all been given. The count
        // shows that no tick followed, and the overlay that their failure was not shown.
        QVERIFY(m_service->waitForIdle(6000));
        QCOMPARE(m_service->count("product.cron.log.search"), sent);
        QCOMPARE(Ui::overlay().kind, Kind::None);
    }

    void failedTicksShowTheirToastAndKeepTheTasks()
    {
        QPointer<ProductImportDialog> d = open();
        QVERIFY(d);
        QVERIFY(Ui::waitForOverlayGone());
        // Replaces the reply for all later polls, so the toast must come from a tick and not from
        // the opening.
        m_service->reply("product.cron.log.search", failure(101, QStringLiteral("网络连接失败01:连接被拒绝")));
        QVERIFY(Ui::waitForOverlay(Kind::Error, QStringLiteral("网络连接失败01:连接被拒绝"), 4000));
        // A failed poll says nothing about the tasks, so the last good answer stays on the row. An
        // answer that succeeds without the task would remove it, as in stopSendsTheTaskId().
        QVERIFY(d->row(7)->showsTask());
        QCOMPARE(plain(d->row(7)->taskText()), QStringLiteral("正在读取商品分类"));
    }
};

// As a dialog test it needs a GUI application, which this main function creates before the first
// test runs.
QTEST_MAIN(TestProductImportDialog)
#include "tst_product_import_dialog.moc"
