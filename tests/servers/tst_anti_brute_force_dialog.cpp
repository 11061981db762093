// The anti-brute-force dialog against the scripted service: the opening
// defaults, the "开启"/"停止" switch, the checks before "执行", what
// "host.config.set" carries, a refused apply that leaves the dialog open, and
// the configuration the dialog completes with.

#include "support/ScriptedService.h"
#include "support/UiHelpers.h"

#include "controls/FormControls.h"
#include "controls/Page.h"
#include "servers/AntiBruteForceDialog.h"
#include "service/AppSettings.h"
#include "service/Json.h"
#include "service/ServiceConfig.h"
#include "shell/Navigator.h"

#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QToolButton>
#include <QtTest>

#include <memory>
#include <optional>

using Kind = OverlayState::Kind;

// Lets std::optional<Map> travel in a QVariant, which addColumn() and QFETCH need for the "stored"
// column. It stands at global scope, as the macro requires.
Q_DECLARE_METATYPE(std::optional<Map>)

namespace {

// Builds a complete configuration in which the CC and SCAN halves share the same numbers and port.
// scan and web_old are on, the other switches off. Keys are spelled as the dialog reads and sends
// them, including "cc_band_time".
Map fail2ban(qint64 maxTry, qint64 findTime, qint64 banTime, const QString &port)
{
    return Map{{"status", false},          {"cc", false},
               {"scan", true},             {"web_old", true},
               {"web_new", false},         {"cc_max_try", maxTry},
               {"cc_find_time", findTime}, {"cc_band_time", banTime},
               {"cc_port", port},          {"scan_max_try", maxTry},
               {"scan_find_time", findTime}, {"scan_band_time", banTime},
               {"scan_port", port}};
}

// The host record always has a "config" map; without a configuration that map is just empty. Note
// the spelling: the record stores it under "fail2Ban", while the request field is "fail2ban".
Map hostWith(const std::optional<Map> &config, const QString &alias = QStringLiteral("web"))
{
    Map host{{"id", 9}, {"name", "10.0.0.5"}, {"port", 22}, {"alias", alias}, {"bt_status", 1}};
    Map settings;
    if (config)
        settings.insert(QStringLiteral("fail2Ban"), QVariant::fromValue(*config));
    host.insert(QStringLiteral("config"), QVariant::fromValue(settings));
    return host;
}

QString failure(int code, const QString &message)
{
    return Json::stringify(Map{{"code", code}, {"msg", message}});
}

// The order matters: opensWithDefaults() uses index % 3 to find the expected value, so both halves
// must list max try, period and ban time in that sequence.
const char *const NumberKeys[] = {"cc_max_try",   "cc_find_time",   "cc_band_time",
                                  "scan_max_try", "scan_find_time", "scan_band_time"};

} // namespace

// Each test opens the dialog on a host built by hostWith(), edits it through the real controls and
// looks at three things: the dialog's working configuration, the request recorded by the service,
// and the value the dialog completes with. The caller's host must stay as it was throughout.
// Toasts have to be tapped away before the next click, because they lie over the dialog.
class TestAntiBruteForceDialog final : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<ScriptedService> m_service;
    std::unique_ptr<Ui::TestApp> m_app;
    // done tells that the dialog has closed; value holds the accepted configuration, or nothing if
    // no apply succeeded.
    std::shared_ptr<Ui::Outcome<std::optional<Map>>> m_outcome;

    AntiBruteForceDialog *dialog() const { return qobject_cast<AntiBruteForceDialog *>(m_app->topDialog()); }

    // Starts a new outcome for the dialog and waits up to 2 seconds for it. Returns null if it
    // does not appear, so callers verify the pointer first.
    QPointer<AntiBruteForceDialog> open(const Map &host)
    {
        m_outcome = std::make_shared<Ui::Outcome<std::optional<Map>>>();
        Ui::track(showAntiBruteForceDialog(m_app->window(), host), m_outcome);
        if (!QTest::qWaitFor([this] { return dialog() != nullptr; }, 2000))
            return nullptr;
        return dialog();
    }

    // Closes a toast that waits for a tap.
    static bool dismissToast()
    {
        Ui::tapOverlay();
        return Ui::waitForOverlayGone();
    }

    // The "fail2ban" field of the last "host.config.set", decoded.
    Map sentConfig() const
    {
        // A field that cannot be parsed decodes to an empty map, so the comparison that follows
        // fails instead of the test crashing.
        return Json::parseObject(m_service->last("host.config.set").field("fail2ban")).value_or(Map());
    }

private Q_SLOTS:
    void init()
    {
        // The service is started first, since its address has to be in the settings before the app
        // exists.
        m_service = std::make_unique<ScriptedService>();
        AppSettings::setServiceBaseUrl(m_service->baseUrl());
        setServiceConfig(Map{{"site_url", "https://tarnwick.example/"}});
        m_app = std::make_unique<Ui::TestApp>(Ui::blankPage);
        m_app->open(QStringLiteral("/home"));
    }

    void cleanup()
    {
        // The app goes before the service it talks to. Deferred deletions are flushed last, so
        // nothing of this dialog is left for the next test.
        m_app.reset();
        m_service.reset();
        m_outcome.reset();
        Ui::flushDeletes();
    }

    void opensWithDefaults_data()
    {
        QTest::addColumn<std::optional<Map>>("stored");
        QTest::addColumn<QList<qint64>>("numbers"); // max try, period, ban time (both columns)
        QTest::addColumn<QString>("port");
        QTest::addColumn<bool>("scan");             // the switches as shown

        // A stored zero or an empty port counts as not set and is replaced: 0 tries become 12, a
        // period of 0 becomes 6, a ban time of 0 becomes 86400.
        QTest::newRow("zeros and empty ports") << std::optional<Map>(fail2ban(0, 0, 0, ""))
                                               << QList<qint64>{12, 6, 86400} << QStringLiteral("80,443") << true;
        // Values other than zero are kept even where they differ from the defaults.
        QTest::newRow("stored values stay") << std::optional<Map>(fail2ban(5, 5, 5, "8080"))
                                            << QList<qint64>{5, 5, 5} << QStringLiteral("8080") << true;
        // Numbers and ports get the same defaults as above, but the switches do not: a missing one
        // reads as false, so scan is off here while the other rows store it as on.
        QTest::newRow("no configuration") << std::optional<Map>() << QList<qint64>{12, 6, 86400}
                                          << QStringLiteral("80,443") << false;
    }

    void opensWithDefaults()
    {
        QFETCH(std::optional<Map>, stored);
        QFETCH(QList<qint64>, numbers);
        QFETCH(QString, port);
        QFETCH(bool, scan);
        const Map host = hostWith(stored);
        const QPointer<AntiBruteForceDialog> d = open(host);
        QVERIFY(d);

        for (int i = 0; i < 6; ++i) {
            const QString key = QLatin1String(NumberKeys[i]);
            // Index 4, scan_find_time, gives 4 % 3 = 1 and so the period, 6 in the default rows.
            // The next line checks that the default is in the configuration as well, not just in
            // the field.
            QCOMPARE(d->numberField(key)->text(), QString::number(numbers.at(i % 3)));
            QCOMPARE(d->config().integer(key), numbers.at(i % 3));
        }
        QCOMPARE(d->ccPortField()->text(), port);
        QCOMPARE(d->scanPortField()->text(), port);
        QCOMPARE(d->config().text("cc_port"), port);
        QCOMPARE(d->config().text("scan_port"), port);
        // Every switch is present, missing ones as false.
        for (const char *key : {"status", "cc", "scan", "web_old", "web_new"})
            QVERIFY2(d->config().value(QLatin1String(key)).typeId() == QMetaType::Bool, key);
        QCOMPARE(d->scanBox()->isChecked(), scan);
        // Compared with scan because the two agree in every row: both on in fail2ban(), both
        // missing without a configuration.
        QCOMPARE(d->webOldBox()->isChecked(), scan);
        QVERIFY(!d->ccBox()->isChecked());
        QVERIFY(!d->statusOnBox()->isChecked());
        // A stopped service is shown as a ticked "停止", not as two empty boxes.
        QVERIFY(d->statusOffBox()->isChecked());
        // The caller's record is not touched.
        QCOMPARE(host, hostWith(stored));
        // The dialog is filled from the host record alone; opening it asks the service nothing.
        QCOMPARE(m_service->requests().size(), 0);
    }

    void showsTheServerAndLayout_data()
    {
        QTest::addColumn<QString>("alias");
        QTest::addColumn<QString>("line");
        QTest::newRow("alias") << QStringLiteral("web") << QStringLiteral("web - 10.0.0.5");
        // Without an alias the separator goes too, leaving the bare address.
        QTest::newRow("no alias") << QString() << QStringLiteral("10.0.0.5");
    }

    void showsTheServerAndLayout()
    {
        QFETCH(QString, alias);
        QFETCH(QString, line);
        const QPointer<AntiBruteForceDialog> d = open(hostWith(fail2ban(0, 0, 0, ""), alias));
        QVERIFY(d);
        QVERIFY(Ui::findByText(QStringLiteral("Fail2ban-批量设置"), d));
        QCOMPARE(d->serverText(), line);
        QVERIFY(Ui::findByText(line, d));
        // The content has a fixed size, and the containment check further down relies on it: a
        // child that sticks out would be cut off.
        QCOMPARE(d->content()->size(), QSize(600, 350));
        for (const char *label : {"服务状态", "最大重试次数", "周期", "禁止时间", "端口", "保护模式", "适用范围"}) {
            QWidget *w = Ui::findByText(QString::fromUtf8(label), d);
            QVERIFY2(w, label);
            // One shared width keeps the two input columns aligned from row to row.
            QCOMPARE(w->width(), 110);
        }
        for (const char *hint : {"CC最大重试次数", "SCAN最大重试次数", "输入CC周期，单位秒", "输入SCAN周期，单位秒",
                                 "输入CC禁止时间，单位秒", "输入SCAN禁止时间，单位秒", "监听的CC端口：80,443",
                                 "监听的SCAN端口：80,443"}) {
            QWidget *w = Ui::findByHint(QString::fromUtf8(hint), d);
            QVERIFY2(w && Ui::isReachable(w), hint);
        }
        // Every field and check box stands inside the content.
        for (QWidget *w : Ui::findAll<QWidget>(d->content()))
            QVERIFY(d->content()->rect().contains(QRect(w->mapTo(d->content(), QPoint()), w->size())));
        QVERIFY(Ui::isReachable(d->applyButton()));
        QVERIFY(Ui::isReachable(d->cancelButton()));
        if (!alias.isEmpty())
            Ui::saveShot(m_app->window(), QStringLiteral("anti-brute-force-dialog"));

        // A click outside leaves it open; the close button closes it with nothing applied.
        QWidget *frame = Ui::findByName(QStringLiteral("dialogFrame"));
        // Stops here if the frame is missing, before the click below would use a null widget.
        QVERIFY(frame);
        // A point close to the frame's corner, outside the centred content.
        QTest::mouseClick(frame, Qt::LeftButton, {}, QPoint(5, 5));
        QVERIFY(dialog());
        QVERIFY(Ui::click(d->closeButton()));
        QTRY_VERIFY(m_outcome->done);
        // No apply was accepted, so the dialog completes without a configuration, not with the one
        // it opened with.
        QVERIFY(!m_outcome->value);
    }

    void stopAndStartActAsOneSwitch()
    {
        // fail2ban() stores status as false, so the test starts with "停止" ticked.
        const QPointer<AntiBruteForceDialog> d = open(hostWith(fail2ban(5, 5, 5, "80")));
        QVERIFY(d);
        // Unticking "停止" starts the service.
        QVERIFY(Ui::click(d->statusOffBox()));
        // One stored value stands behind both boxes. Clicking either flips it, and the other box
        // must follow, so that exactly one is ticked after each step.
        QCOMPARE(d->config().value("status"), QVariant(true));
        QVERIFY(d->statusOnBox()->isChecked());
        QVERIFY(!d->statusOffBox()->isChecked());
        // Unticking "开启" stops it again.
        QVERIFY(Ui::click(d->statusOnBox()));
        QCOMPARE(d->config().value("status"), QVariant(false));
        QVERIFY(d->statusOffBox()->isChecked());
        QVERIFY(!d->statusOnBox()->isChecked());
        // Ticking "开启" starts it.
        QVERIFY(Ui::click(d->statusOnBox()));
        // Reached by ticking this time, whereas the first start came from unticking the opposite
        // box; both ways must write the same value.
        QCOMPARE(d->config().value("status"), QVariant(true));
        QVERIFY(!d->statusOffBox()->isChecked());
    }

    void applySendsTheEditedConfiguration()
    {
        const Map host = hostWith(fail2ban(0, 0, 0, ""));
        const QPointer<AntiBruteForceDialog> d = open(host);
        QVERIFY(d);

        // Typing alone writes nothing until "执行"; an arrow writes at once.
        QVERIFY(Ui::typeText(d->numberField("cc_max_try"), QStringLiteral("30")));
        // Still the default that replaced the stored 0: the typed 30 is in the field but not yet
        // in the configuration.
        QCOMPARE(d->config().integer("cc_max_try"), 12);
        QVERIFY(Ui::click(d->numberField("scan_find_time")->upButton()));
        // One step up from the default period of 6.
        QCOMPARE(d->config().integer("scan_find_time"), 7);
        QVERIFY(Ui::typeText(d->ccPortField(), QStringLiteral("80,443,8080")));
        QVERIFY(Ui::click(d->ccBox()));
        QVERIFY(Ui::click(d->webNewBox()));
        // Unticking "停止" turns the status on, which is why the expected map has status true.
        QVERIFY(Ui::click(d->statusOffBox()));

        // The held answer keeps the apply running, so the loading overlay can be seen and a second
        // apply tried meanwhile.
        m_service->hold("host.config.set");
        QVERIFY(Ui::click(d->applyButton()));
        QVERIFY(m_service->waitForRequest("host.config.set"));
        QVERIFY(Ui::waitForOverlay(Kind::Loading, QStringLiteral("正在设置防爆破")));
        // A second "执行" while one runs sends nothing.
        d->applyAntiBruteForce();
        // The second apply was called directly because the loading overlay covers the button. The
        // check on methods() below shows that it sent nothing.
        m_service->release("host.config.set");
        QVERIFY(Ui::waitForOverlay(Kind::Success, QStringLiteral("防爆破设置成功")));
        QVERIFY(m_service->waitForIdle());
        // Exactly one request in the whole test, counting the opening as well.
        QCOMPARE(m_service->methods(), QStringList{"host.config.set"});

        const RecordedRequest sent = m_service->last("host.config.set");
        QCOMPARE(sent.names(), (QStringList{"method", "host_id", "fail2ban"}));
        QCOMPARE(sent.field("host_id"), QStringLiteral("9"));
        // The configuration travels as an ordinary text field, not as a file part.
        QVERIFY(!sent.file("fail2ban"));
        // Starts from the defaults, not the stored zeros, since those were replaced on opening.
        // The lines after it add the six edits made above.
        Map expected = fail2ban(12, 6, 86400, "80,443");
        expected.insert("cc_max_try", qint64(30));
        expected.insert("status", true);
        expected.insert("cc", true);
        expected.insert("web_new", true);
        expected.insert("scan_find_time", qint64(7));
        expected.insert("cc_port", QStringLiteral("80,443,8080"));
        QCOMPARE(Json::stringify(sentConfig()), Json::stringify(expected));
        QCOMPARE(d->config(), expected);

        // The dialog stays open; closing it hands back what the service accepted.
        QVERIFY(dismissToast());
        QVERIFY(dialog());
        // Success alone does not complete the dialog; the user closes it.
        QVERIFY(!m_outcome->done);
        // Cancel after an accepted apply still hands over the accepted configuration, because the
        // service already uses it.
        QVERIFY(Ui::click(d->cancelButton()));
        QTRY_VERIFY(m_outcome->done);
        QVERIFY(m_outcome->value);
        QCOMPARE(*m_outcome->value, expected);
        // Neither the editing nor the apply wrote into the caller's record. Taking over the new
        // configuration is left to the caller.
        QCOMPARE(host, hostWith(fail2ban(0, 0, 0, "")));
    }

    void refusedBeforeSending_data()
    {
        QTest::addColumn<QString>("clearPort"); // "cc", "scan" or ""
        QTest::addColumn<bool>("webOld");
        QTest::addColumn<QString>("toast");
        QTest::newRow("empty CC port") << QStringLiteral("cc") << true << QStringLiteral("请输入端口号");
        QTest::newRow("empty SCAN port") << QStringLiteral("scan") << true << QStringLiteral("请输入端口号");
        QTest::newRow("no scope") << QString() << false << QStringLiteral("请选择适用范围");
        // Both checks would fail here; the toast shows that the port is looked at first.
        QTest::newRow("empty port before scope") << QStringLiteral("cc") << false << QStringLiteral("请输入端口号");
    }

    void refusedBeforeSending()
    {
        QFETCH(QString, clearPort);
        QFETCH(bool, webOld);
        QFETCH(QString, toast);
        const QPointer<AntiBruteForceDialog> d = open(hostWith(fail2ban(5, 5, 5, "80")));
        QVERIFY(d);
        if (clearPort == QLatin1String("cc"))
            QVERIFY(Ui::typeText(d->ccPortField(), QString()));
        else if (clearPort == QLatin1String("scan"))
            QVERIFY(Ui::typeText(d->scanPortField(), QString()));
        // web_new is off in fail2ban(), so unticking web_old leaves no scope chosen.
        if (!webOld)
            QVERIFY(Ui::click(d->webOldBox()));
        QCOMPARE(d->config().flag("web_old"), webOld);

        QVERIFY(Ui::click(d->applyButton()));
        QVERIFY(Ui::waitForOverlay(Kind::Info, toast));
        // Gives a request sent by mistake a moment to arrive before the count; without the pause a
        // zero would prove little.
        QTest::qWait(50);
        QCOMPARE(m_service->count("host.config.set"), 0);
        QVERIFY(dialog());
    }

    void refusedApplyKeepsTheDialogOpen_data()
    {
        QTest::addColumn<QStringList>("replies"); // one reply per "执行": "ok" or a refusal message
        QTest::addColumn<bool>("closeWithX");
        // Index into replies. The dialog must complete with the map of that apply, not with the
        // values shown when it closes.
        QTest::addColumn<int>("accepted");        // index of the apply whose map is handed back, -1 = none
        QTest::newRow("refused, cancel") << QStringList{"主机连接失败"} << false << -1;
        QTest::newRow("refused twice, close button") << QStringList{"主机连接失败", "超时"} << true << -1;
        // An earlier refusal must not spoil a later success: the second map, index 1, is handed
        // back.
        QTest::newRow("refused, then accepted") << QStringList{"主机连接失败", "ok"} << false << 1;
        // The reverse: the fields show the second try, "80,8001", but the service took the first,
        // so the map with "80,8000" is handed back.
        QTest::newRow("accepted, then refused") << QStringList{"ok", "主机连接失败"} << true << 0;
    }

    void refusedApplyKeepsTheDialogOpen()
    {
        QFETCH(QStringList, replies);
        QFETCH(bool, closeWithX);
        QFETCH(int, accepted);
        const QPointer<AntiBruteForceDialog> d = open(hostWith(fail2ban(5, 5, 5, "80")));
        QVERIFY(d);
        // Holds the decoded configuration of each apply, refused ones included, so that accepted
        // can index it directly.
        QList<Map> sent;
        for (int i = 0; i < replies.size(); ++i) {
            const bool ok = replies.at(i) == QLatin1String("ok");
            // Scripted one round at a time, so an answer cannot be used up by another apply.
            m_service->replyOnce("host.config.set",
                                 ok ? Json::stringify(Map{{"code", 0}, {"msg", ""}}) : failure(-1, replies.at(i)));
            // Each apply carries the values as they stand, changed between the applies.
            QVERIFY(Ui::typeText(d->scanPortField(), QStringLiteral("80,%1").arg(8000 + i)));
            QVERIFY(Ui::click(d->applyButton()));
            // The count runs over the whole test, so round i waits for request i + 1. Waiting for
            // one request would pass at once in the second round.
            QVERIFY(m_service->waitForRequest("host.config.set", i + 1));
            if (ok) {
                QVERIFY(Ui::waitForOverlay(Kind::Success, QStringLiteral("防爆破设置成功")));
                QVERIFY(dismissToast());
            } else {
                // A refusal appears as an Info overlay with the service's own message, like the
                // checks before sending.
                QVERIFY(Ui::waitForOverlay(Kind::Info, replies.at(i)));
                QVERIFY(dismissToast());
            }
            // Taken before the next round, because sentConfig() reads the latest request.
            sent.append(sentConfig());
            QCOMPARE(sent.last().text("scan_port"), QStringLiteral("80,%1").arg(8000 + i));
            QVERIFY(dialog());
            QCOMPARE(d->scanPortField()->text(), QStringLiteral("80,%1").arg(8000 + i));
        }
        // The cast gives both branches of the conditional one type; the two buttons are not of the
        // same class.
        QVERIFY(Ui::click(closeWithX ? static_cast<QWidget *>(d->closeButton()) : d->cancelButton()));
        QTRY_VERIFY(m_outcome->done);
        if (accepted < 0) {
            QVERIFY(!m_outcome->value);
        } else {
            QVERIFY(m_outcome->value);
            // Compared with what was really sent, so a configuration changed after the accepted
            // apply would be noticed.
            QCOMPARE(*m_outcome->value, sent.at(accepted));
        }
    }
};

QTEST_MAIN(TestAntiBruteForceDialog)
#include "tst_anti_brute_force_dialog.moc"
