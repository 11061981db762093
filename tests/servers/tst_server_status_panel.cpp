// The server status panel: reading the status messages into gauges, labels,
// the log and the bind prompt; the gauge; and, against a scripted WebSocket
// service, the socket's address, the name sent first, live updates, the
// reconnects after a close, a failure or a new record, copying the log, the
// hover callback, the bind prompt's button and disposing of the panel; the
// sign-out when the service ends the session; no Origin on requests and
// sockets; and the socket against the reference service (moorcell).

#include "support/MoorcellCalls.h"
#include "support/MoorcellRunner.h"
#include "support/ScriptedService.h"
#include "support/ScriptedSocketServer.h"
#include "support/UiHelpers.h"

#include "controls/FormControls.h"
#include "controls/Page.h"
#include "controls/Theme.h"
#include "servers/BindPanelAccountDialog.h"
#include "servers/ServerStatusPanel.h"
#include "servers/StatusGauge.h"
#include "service/AppSettings.h"
#include "service/Json.h"
#include "service/LocalServiceClient.h"
#include "service/Preferences.h"
#include "service/Session.h"

#include <QClipboard>
#include <QFile>
#include <QElapsedTimer>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScopeGuard>
#include <QScrollArea>
#include <QScrollBar>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUrlQuery>
#include <QVBoxLayout>
#include <QtTest>

using Kind = OverlayState::Kind;

namespace {

// The name serves twice: it is part of the host record and it is the text a panel must send first,
// so tests compare what the socket service received with this constant.
const QString HostName = QStringLiteral("10.0.0.5");
const QString Token = QStringLiteral("tok-1");

// The record the tests start from. The defaults, panel "bt" with bt_status 1, describe the one
// case in the rows below where bt_authed decides whether the panel counts as bound.
Map hostRecord(const QString &panel = QStringLiteral("bt"), qint64 btStatus = 1)
{
    return Map{{"id", qint64(7)},
               {"name", HostName},
               {"port", qint64(22)},
               {"password", "enc-pass"},
               {"alias", ""},
               {"panel_name", panel},
               {"bt_status", btStatus},
               {"cpu", qint64(4)},
               {"mem", qint64(8)},
               {"os", "Ubuntu 22.04.3 LTS x86_64(Py3.7.16)"}};
}

// Turns the hostKind column into a record. "installing" is no panel name: it stands for "bt" with
// bt_status 0. Other kinds go in as the panel name with bt_status 1.
Map hostOfKind(const QString &kind)
{
    if (kind == QLatin1String("installing"))
        return hostRecord(QStringLiteral("bt"), 0);
    return hostRecord(kind);
}

// A status message with figures: load one/max, memory used/total (MB), CPU percent.
QString figures(const QVariant &one, const QVariant &max, const QVariant &used = qint64(512),
                const QVariant &total = qint64(8192), const QVariant &cpu = 12.5,
                const QVariant &btAuthed = true, const Map &logs = {})
{
    // The gauge is fed from the first entry of the cpu list, a percentage: 12.5 becomes 0.125 in
    // the rows below. The memory figures are both in MB, so their ratio needs no conversion.
    Map system{{"cpu", QVariantList{cpu, qint64(4)}},
               {"mem", QVariant::fromValue(Map{{"memRealUsed", used}, {"memTotal", total}})},
               {"load", QVariant::fromValue(Map{{"one", one}, {"max", max}})}};
    // An invalid QVariant leaves bt_authed out of the message altogether, which lets a row tell
    // "absent" from "false".
    if (btAuthed.isValid())
        system.insert(QStringLiteral("bt_authed"), btAuthed);
    Map message;
    // An empty map means no "logs" key at all. Such a message clears a log shown before, so tests
    // also use it to get the server's data back.
    if (!logs.isEmpty())
        message.insert(QStringLiteral("logs"), QVariant::fromValue(logs));
    message.insert(QStringLiteral("system"), QVariant::fromValue(system));
    return Json::stringify(message);
}

// A message with a log and no "system" part. It is enough to bring up the log box, which the tap,
// hover and disposal tests need.
QString logsMessage(const QString &title, const QString &content)
{
    return Json::stringify(Map{{"logs", QVariant::fromValue(Map{{"title", title}, {"content", content}})}});
}

// The state before a message arrives. The CPU and memory values, the memory label and the log
// differ from what the messages in the rows produce, so a row shows whether a field was kept,
// replaced or cleared. The figures agree with each other: 100 of 250 MB is 0.4.
HostStatus previousStatus(bool bound)
{
    HostStatus status;
    status.load = 0.5;
    status.cpu = 0.2;
    status.memory = 0.4;
    status.loadLabel = QStringLiteral("运行正常");
    status.memoryLabel = QStringLiteral("100/250(MB)");
    status.log = Map{{"title", "旧日志"}, {"content", "旧内容"}};
    status.panelBound = bound;
    return status;
}

// An empty optional becomes an invalid QVariant, the same mark the data columns use for "none", so
// one QCOMPARE covers both a missing figure and a figure's value.
QVariant optionalValue(const std::optional<double> &value)
{
    return value ? QVariant(*value) : QVariant();
}

// The page the panel is shown on; it counts the presses that reach it (a
// server card opens the site list on a tap that reaches it).
class PanelPage final : public Page
{
public:
    // The stretch stays the last item of the layout and takes the spare height, so panels keep
    // their fixed size at the top of the page.
    PanelPage()
    {
        m_layout = new QVBoxLayout(this);
        m_layout->setContentsMargins(20, 20, 20, 20);
        m_layout->addStretch();
    }

    // Inserting at count() - 1 puts the widget before the closing stretch: with only the stretch
    // present the index is 0. The layout also takes over the widget's parent, so the page owns the
    // panel and deletes it when the page goes.
    void add(QWidget *widget)
    {
        m_layout->insertWidget(m_layout->count() - 1, widget);
        widget->show();
        // Lays the page out at once instead of at the next turn of the event loop, so the panel
        // has its real geometry when the caller gets it back. Only layout requests are delivered
        // here; other posted events keep waiting.
        m_layout->activate();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    }

    int presses = 0;

protected:
    // Qt passes a press up to the page only when the child under the pointer ignores it. A count
    // of 0 therefore means that the child kept the tap.
    void mousePressEvent(QMouseEvent *) override { ++presses; }

private:
    QVBoxLayout *m_layout = nullptr;
};

// How many times "/" was opened (the sign-out returns the window to "/").
int rootPagesBuilt = 0;

// Each route gets a PanelPage, and page() depends on that: it casts the top page without checking
// its type.
Page *buildPanelPage(const QString &route, const std::optional<Map> &)
{
    // Only "/" is counted. init() opens "/panel", so the counter stays at 0 until a sign-out
    // brings the window back to "/".
    if (route == QLatin1String("/"))
        ++rootPagesBuilt;
    return new PanelPage;
}

} // namespace

// Qt Test calls init() before and cleanup() after each test function, and again for each data row,
// so each row gets its own window, socket service and session. A slot ending in _data fills the
// table for the slot of the same name.
class TestServerStatusPanel : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void readsMessages_data();
    void readsMessages();
    void connectionErrorKeepsFigures();
    void socketAddress_data();
    void socketAddress();
    void gauge_data();
    void gauge();

    void initialStateBeforeAnyMessage();
    void connectsWithTokenAndSendsName();
    void messagesUpdateWidgets();
    void serverCloseReconnects();
    void unreachableServiceShowsErrorAndRetries();
    void refusedHandshakeKeepsRetrying_data();
    void refusedHandshakeKeepsRetrying();
    void endedSessionSignsOutOnce_data();
    void endedSessionSignsOutOnce();
    void requestsAndSocketsCarryNoOrigin();
    void silentHandshakeTimesOut();
    void newRecordReconnects_data();
    void newRecordReconnects();
    void tapOnLogCopiesContent_data();
    void tapOnLogCopiesContent();
    void hoverReportsScrolling();
    void bindPromptOpensBinding();
    void disposingIsSafe_data();
    void disposingIsSafe();
    void reachesTheReferenceService();

private:
    // On the page, or (with a parent) elsewhere in the window, where page changes leave it.
    ServerStatusPanel *openPanel(const Map &host, std::function<void(bool)> onHover = {}, QWidget *parent = nullptr);
    // The page is looked up on each call because a sign-out replaces it; a pointer kept from
    // before would dangle.
    PanelPage *page() const { return static_cast<PanelPage *>(m_app->topPage()); }
    // Opens a panel and waits until its socket is connected and has sent the name.
    ServerStatusPanel *openConnectedPanel(const Map &host, std::function<void(bool)> onHover = {},
                                          QWidget *parent = nullptr);

    std::unique_ptr<Ui::TestApp> m_app;
    std::unique_ptr<ScriptedSocketServer> m_server;
};

// The order matters. The counter is cleared before the window exists, the service listens before
// its address is stored, and the address and token are stored before a test opens a panel. If a
// check fails here, Qt Test skips the test function.
void TestServerStatusPanel::init()
{
    rootPagesBuilt = 0;
    m_server = std::make_unique<ScriptedSocketServer>();
    QVERIFY(m_server->isListening());
    m_app = std::make_unique<Ui::TestApp>(buildPanelPage);
    AppSettings::setServiceBaseUrl(m_server->baseUrl());
    appPreferences().setText(QStringLiteral("access_token"), Token);
    m_app->open(QStringLiteral("/panel"));
    QVERIFY(page());
}

// The window goes first, so its panels are gone before the service closes and none of them takes
// that close for a lost connection and tries again. Deferred deletions are carried out last, so
// nothing is carried over into the next test.
void TestServerStatusPanel::cleanup()
{
    m_app.reset();
    m_server.reset();
    Ui::flushDeletes();
}

// Without a parent, the panel is handed to the current page, which then owns it. With a parent, it
// lies outside the pages and lives as long as that parent, so it outlasts a change of page.
ServerStatusPanel *TestServerStatusPanel::openPanel(const Map &host, std::function<void(bool)> onHover,
                                                    QWidget *parent)
{
    auto *panel = new ServerStatusPanel(host, std::move(onHover), parent);
    // The size the panel has in a server card.
    panel->setFixedSize(760, 130);
    // A child added to a window that is already visible stays hidden until it is shown. On the
    // page, add() takes care of that.
    if (parent)
        panel->show();
    else
        page()->add(panel);
    return panel;
}

ServerStatusPanel *TestServerStatusPanel::openConnectedPanel(const Map &host, std::function<void(bool)> onHover,
                                                             QWidget *parent)
{
    ServerStatusPanel *panel = openPanel(host, std::move(onHover), parent);
    // The socket opens asynchronously, so the count read here does not include the new connection
    // yet and is also the index it will get. With two panels already connected it is 2, and the
    // wait below is for a total of 3.
    const int index = m_server->connectionCount();
    // Failure is reported as a null pointer because QVERIFY contains a plain return and cannot be
    // used in a function with a result. Callers check the pointer before they use it.
    if (!m_server->waitForConnections(index + 1) || !m_server->waitForTexts(index, 1))
        return nullptr;
    return panel;
}

// ---------------------------------------------------------------------------
// Reading the messages

void TestServerStatusPanel::readsMessages_data()
{
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("hostKind");      // "bt", "aaPanel", "installed", "installing" (bt, bt_status 0)
    QTest::addColumn<bool>("previousBound");
    QTest::addColumn<QVariant>("load");         // invalid = none (spinning)
    QTest::addColumn<QString>("loadLabel");
    QTest::addColumn<QVariant>("cpu");
    QTest::addColumn<QVariant>("memory");
    QTest::addColumn<QString>("memoryLabel");
    QTest::addColumn<QString>("logTitle");      // "" with logContent "" = no log
    QTest::addColumn<QString>("logContent");
    QTest::addColumn<bool>("bound");

    const QString bt = QStringLiteral("bt");
    const QVariant none;
    const QString mem512 = QStringLiteral("512/8192(MB)");
    const QString oldLoad = QStringLiteral("运行正常");
    const QString oldMem = QStringLiteral("100/250(MB)");

    // Load thresholds: each test that holds replaces the text before it.
    QTest::newRow("load 30%") << figures(0.6, qint64(2)) << bt << true << QVariant(0.3) << "运行流畅"
                              << QVariant(0.125) << QVariant(0.063) << mem512 << "" << "" << true;
    // The limits are exclusive: exactly 30, 80 and 90 percent still belong to the calmer text, and
    // the next whole percent moves on to the following one. The rows come in pairs around each
    // limit for that reason.
    QTest::newRow("load 31%") << figures(qint64(31), qint64(100)) << bt << true << QVariant(0.31) << "运行正常"
                              << QVariant(0.125) << QVariant(0.063) << mem512 << "" << "" << true;
    QTest::newRow("load 80%") << figures(qint64(80), qint64(100)) << bt << true << QVariant(0.8) << "运行正常"
                              << QVariant(0.125) << QVariant(0.063) << mem512 << "" << "" << true;
    QTest::newRow("load 81%") << figures(qint64(81), qint64(100)) << bt << true << QVariant(0.81) << "运行缓慢"
                              << QVariant(0.125) << QVariant(0.063) << mem512 << "" << "" << true;
    QTest::newRow("load 90%") << figures(qint64(90), qint64(100)) << bt << true << QVariant(0.9) << "运行缓慢"
                              << QVariant(0.125) << QVariant(0.063) << mem512 << "" << "" << true;
    QTest::newRow("load 91%") << figures(qint64(91), qint64(100)) << bt << true << QVariant(0.91) << "运行阻塞"
                              << QVariant(0.125) << QVariant(0.063) << mem512 << "" << "" << true;
    // 3 / 2 is 1.5, but the gauge ends at a full ring, so the load is capped at 1.0.
    QTest::newRow("load above max") << figures(qint64(3), qint64(2)) << bt << true << QVariant(1.0) << "运行阻塞"
                                    << QVariant(0.125) << QVariant(0.063) << mem512 << "" << "" << true;
    // The load is rounded to whole percents: 61 / 200 is 30.5 percent and a half goes up, giving
    // 0.31.
    QTest::newRow("load half goes up") << figures(qint64(61), qint64(200)) << bt << true << QVariant(0.31)
                                       << "运行正常" << QVariant(0.125) << QVariant(0.063) << mem512 << "" << ""
                                       << true;
    // The lower end is bounded as well: -1 / 2 would be -0.5 and becomes 0.0, with the text for
    // the lowest load.
    QTest::newRow("negative load is 0") << figures(qint64(-1), qint64(2)) << bt << true << QVariant(0.0)
                                        << "运行流畅" << QVariant(0.125) << QVariant(0.063) << mem512 << "" << ""
                                        << true;

    // Memory: thousandths, a half going away from zero; the label as sent.
    QTest::newRow("memory half goes up") << figures(qint64(1), qint64(2), qint64(1), qint64(2000)) << bt << true
                                         << QVariant(0.5) << "运行正常" << QVariant(0.125) << QVariant(0.001)
                                         << "1/2000(MB)" << "" << "" << true;
    // Written out as text so that 1024.0 reaches the reader with its decimal part. The label drops
    // the empty decimals but keeps those of 512.5. The value is 512.5 / 1024 = 0.50049, which
    // gives 0.5 in thousandths.
    QTest::newRow("memory with decimals")
        << QStringLiteral("{\"system\":{\"cpu\":[45.7],\"mem\":{\"memRealUsed\":512.5,\"memTotal\":1024.0},"
                          "\"load\":{\"one\":1,\"max\":4},\"bt_authed\":true}}")
        << bt << true << QVariant(0.25) << "运行流畅" << QVariant(0.457) << QVariant(0.5) << "512.5/1024(MB)" << ""
        << "" << true;

    // Logs and the panel's own log.
    QTest::newRow("logs with figures")
        << figures(qint64(1), qint64(2), qint64(512), qint64(8192), 12.5, true,
                   Map{{"title", "正在安装面板"}, {"content", "第 1 步"}})
        << bt << true << QVariant(0.5) << "运行正常" << QVariant(0.125) << QVariant(0.063) << mem512
        << "正在安装面板" << "第 1 步" << true;
    // With system.msg the panel's own text becomes the log under a fixed title. bt_authed is true
    // in this message, yet the panel stays unbound as before: the field is not consulted when msg
    // is present. The gauges lose their values while the labels keep the old text.
    QTest::newRow("panel log, bound not read")
        << QStringLiteral("{\"system\":{\"msg\":\"面板已启动\",\"bt_authed\":true}}") << bt << false << none
        << oldLoad << none << none << oldMem << "宝塔日志" << "面板已启动" << false;
    // For a panel other than "bt" the bound flag does not depend on the message: it turns from
    // false to true here although bt_authed is missing.
    QTest::newRow("panel log on aaPanel") << QStringLiteral("{\"system\":{\"msg\":\"x\"}}") << "aaPanel" << false
                                          << none << oldLoad << none << none << oldMem << "宝塔日志" << "x" << true;
    // A valid object without known keys still counts as a message. It clears the figures and the
    // log, and leaves the labels and the bound flag alone.
    QTest::newRow("neither logs nor system") << QStringLiteral("{}") << bt << false << none << oldLoad << none
                                             << none << oldMem << "" << "" << false;
    // A "logs" value of the wrong type counts as no log, so the old log goes away just as it does
    // for an empty object.
    QTest::newRow("logs not an object") << QStringLiteral("{\"logs\":\"x\"}") << bt << true << none << oldLoad
                                        << none << none << oldMem << "" << "" << true;

    // Panel bound.
    const auto boundRow = [&](const char *name, const QVariant &btAuthed, const QString &kind, bool bound) {
        // The earlier state is bound, so a result of false can only come from this message. The
        // figures are the same in each of these rows; only bt_authed and the kind of panel vary.
        QTest::newRow(name) << figures(qint64(1), qint64(2), qint64(512), qint64(8192), 12.5, btAuthed) << kind
                            << true << QVariant(0.5) << "运行正常" << QVariant(0.125) << QVariant(0.063) << mem512
                            << "" << "" << bound;
    };
    boundRow("bt_authed false on bt", false, bt, false);
    // A missing bt_authed counts as false, so the field has to be present and true for a "bt"
    // panel to be bound.
    boundRow("bt_authed absent on bt", QVariant(), bt, false);
    boundRow("bt_authed false on aaPanel", false, QStringLiteral("aaPanel"), true);
    boundRow("bt_authed false on installed", false, QStringLiteral("installed"), true);
    // While bt_status is 0, a "bt" panel counts as bound too, so the bind prompt does not cover
    // the area during an installation.
    boundRow("bt_authed false while installing", false, QStringLiteral("installing"), true);
    boundRow("bt_authed true on bt", true, bt, true);

    // Messages the service should not send: nothing fails.
    const auto unchangedRow = [&](const char *name, const QString &message) {
        // Text that is not a JSON object is dropped as a whole: figures, labels, log and flag stay
        // as they were. This differs from "{}", which is accepted and clears the figures and the
        // log.
        QTest::newRow(name) << message << bt << false << QVariant(0.5) << oldLoad << QVariant(0.2) << QVariant(0.4)
                            << oldMem << "旧日志" << "旧内容" << false;
    };
    unchangedRow("not JSON", QStringLiteral("hello"));
    unchangedRow("empty text", QString());
    unchangedRow("JSON array", QStringLiteral("[1,2]"));
    unchangedRow("JSON null", QStringLiteral("null"));
    // The outer object is valid, so the message counts, but the "system" of the wrong type is
    // treated as missing. The bound flag therefore keeps its earlier value.
    QTest::newRow("system not an object") << QStringLiteral("{\"system\":5}") << bt << false << none << oldLoad
                                          << none << none << oldMem << "" << "" << false;
    // bt_authed is read even when the figures are missing: the flag turns from false to true while
    // the gauges go back to spinning.
    QTest::newRow("system without figures") << QStringLiteral("{\"system\":{\"bt_authed\":true}}") << bt << false
                                            << none << oldLoad << none << none << oldMem << "" << "" << true;
    // A total or maximum of 0 gives no value at all, since there is nothing to divide by. The
    // memory label needs no division and is still renewed, while the load text, which depends on
    // the value, stays.
    QTest::newRow("memTotal and max of 0")
        << figures(qint64(1), qint64(0), qint64(512), qint64(0)) << bt << true << none << oldLoad << QVariant(0.125)
        << none << "512/0(MB)" << "" << "" << true;
    // Only JSON numbers count as figures. Digits in quotes and null give no value, and the memory
    // label stays too because one of its two numbers is unusable, although memTotal is fine.
    QTest::newRow("figures as text")
        << QStringLiteral("{\"system\":{\"cpu\":[\"12\"],\"mem\":{\"memRealUsed\":\"512\",\"memTotal\":8192},"
                          "\"load\":{\"one\":null,\"max\":2},\"bt_authed\":true}}")
        << bt << true << none << oldLoad << none << none << oldMem << "" << "" << true;
    // An empty list has no first entry to read, and empty objects have no figures, so the three
    // gauges get no value and the labels stay.
    QTest::newRow("empty cpu list")
        << QStringLiteral("{\"system\":{\"cpu\":[],\"mem\":{},\"load\":{},\"bt_authed\":true}}") << bt << true
        << none << oldLoad << none << none << oldMem << "" << "" << true;
}

void TestServerStatusPanel::readsMessages()
{
    QFETCH(QString, message);
    QFETCH(QString, hostKind);
    QFETCH(bool, previousBound);
    QFETCH(QVariant, load);
    QFETCH(QString, loadLabel);
    QFETCH(QVariant, cpu);
    QFETCH(QVariant, memory);
    QFETCH(QString, memoryLabel);
    QFETCH(QString, logTitle);
    QFETCH(QString, logContent);
    QFETCH(bool, bound);

    // readHostStatus works on values alone: the earlier status, the message and the record go in,
    // and a new status comes out. No panel or socket is needed for these rows.
    const HostStatus status = readHostStatus(previousStatus(previousBound), message, hostOfKind(hostKind));
    QCOMPARE(optionalValue(status.load), load);
    QCOMPARE(status.loadLabel, loadLabel);
    QCOMPARE(optionalValue(status.cpu), cpu);
    QCOMPARE(optionalValue(status.memory), memory);
    QCOMPARE(status.memoryLabel, memoryLabel);
    QCOMPARE(status.log.text(QStringLiteral("title")), logTitle);
    QCOMPARE(status.log.text(QStringLiteral("content")), logContent);
    // Checked apart from title and content because a log with two empty texts would pass the two
    // comparisons above and still not be empty.
    QCOMPARE(status.log.isEmpty(), logTitle.isEmpty() && logContent.isEmpty());
    QCOMPARE(status.panelBound, bound);
}

void TestServerStatusPanel::connectionErrorKeepsFigures()
{
    const HostStatus before = previousStatus(false);
    const HostStatus after = withConnectionError(before, QStringLiteral("Connection refused"));
    QCOMPARE(after.log, (Map{{"title", "连接失败01"}, {"content", "正在尝试重新连接，Connection refused"}}));
    HostStatus figuresOnly = after;
    // With the old log put back, comparing the whole status shows that the log was the only part
    // the error changed.
    figuresOnly.log = before.log;
    QCOMPARE(figuresOnly, before);
}

void TestServerStatusPanel::socketAddress_data()
{
    QTest::addColumn<QString>("base");
    QTest::addColumn<QString>("token");
    QTest::addColumn<QString>("expected");

    QTest::newRow("loopback") << "http://127.0.0.1:17001" << "abc"
                              << "ws://127.0.0.1:17001/socket.host.system?access_token=abc";
    // The slash at the end of the base address must not be doubled in the path. The reserved
    // characters are percent-encoded: a bare "&" would end the value early, and a "+" is commonly
    // read as a space.
    QTest::newRow("token encoded") << "http://127.0.0.1:7001/" << "a+b/c=d&e f"
                                   << "ws://127.0.0.1:7001/socket.host.system?access_token=a%2Bb%2Fc%3Dd%26e%20f";
    // Without a token the query is left out completely, not sent as an empty access_token.
    QTest::newRow("no token") << "http://localhost:7001" << "" << "ws://localhost:7001/socket.host.system";
    // When the base address names no port, the HTTP default of 80 is written into the socket
    // address.
    QTest::newRow("no port") << "http://127.0.0.1" << "t" << "ws://127.0.0.1:80/socket.host.system?access_token=t";
}

void TestServerStatusPanel::socketAddress()
{
    QFETCH(QString, base);
    QFETCH(QString, token);
    QFETCH(QString, expected);
    const QUrl url = hostStatusSocketUrl(base, token);
    // The encoded form is compared because the usual string form of a QUrl decodes some characters
    // and could hide a missing escape.
    QCOMPARE(url.toString(QUrl::FullyEncoded), expected);
    // Reading the parameter back must give the original token, so the encoding loses nothing.
    // Without a token both sides are empty.
    QCOMPARE(QUrlQuery(url).queryItemValue(QStringLiteral("access_token"), QUrl::FullyDecoded), token);
}

void TestServerStatusPanel::gauge_data()
{
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<QString>("centre");
    QTest::addColumn<bool>("red");

    QTest::newRow("none spins") << QVariant() << "" << false;
    QTest::newRow("0") << QVariant(0.0) << "0.0%" << false;
    QTest::newRow("0.457") << QVariant(0.457) << "45.7%" << false;
    QTest::newRow("0.063") << QVariant(0.063) << "6.3%" << false;
    // The colour changes only above 0.8: exactly 80.0% keeps the primary colour and 80.1% is red.
    QTest::newRow("0.8 blue") << QVariant(0.8) << "80.0%" << false;
    QTest::newRow("0.801 red") << QVariant(0.801) << "80.1%" << true;
    QTest::newRow("1.0 red") << QVariant(1.0) << "100.0%" << true;
}

void TestServerStatusPanel::gauge()
{
    QFETCH(QVariant, value);
    QFETCH(QString, centre);
    QFETCH(bool, red);

    StatusGauge gauge(QStringLiteral("内存"));
    // An empty optional is the signal to spin; 0.0 is a real value and shows "0.0%".
    gauge.setValue(value.isValid() ? std::optional<double>(value.toDouble()) : std::nullopt);
    QCOMPARE(gauge.isSpinning(), !value.isValid());
    QCOMPARE(gauge.centreText(), centre);
    QCOMPARE(gauge.arcColor(), red ? Theme::Red : Theme::Primary);
    QCOMPARE(gauge.ring()->accessibleName(), centre);
    // The accessible name puts the value before the label, as in "45.7% 内存". While spinning there
    // is no value, and the label stands alone without a leading space.
    QCOMPARE(gauge.accessibleName(), centre.isEmpty() ? QStringLiteral("内存") : centre + QStringLiteral(" 内存"));
    QCOMPARE(gauge.ring()->size(), QSize(60, 60));
}

// ---------------------------------------------------------------------------
// The panel against the scripted socket service

void TestServerStatusPanel::initialStateBeforeAnyMessage()
{
    // When this returns, the service has received the name but has sent nothing, so what follows
    // is drawn from the host record alone.
    ServerStatusPanel *panel = openConnectedPanel(hostRecord());
    QVERIFY(panel);
    for (StatusGauge *gauge : {panel->loadGauge(), panel->cpuGauge(), panel->memoryGauge()})
        QVERIFY(gauge->isSpinning());
    QCOMPARE(panel->loadGauge()->label(), QStringLiteral("负载状态"));
    // The core count in this label comes from the record and not from a status message, so it is
    // there from the start and stays when figures arrive.
    QCOMPARE(panel->cpuGauge()->label(), QStringLiteral("4核CPU"));
    QCOMPARE(panel->memoryGauge()->label(), QStringLiteral("内存"));
    QVERIFY(panel->serverData()->isVisible());
    QVERIFY(Ui::findByText(QStringLiteral("主机：10.0.0.5:22"), panel));
    QVERIFY(Ui::findByText(QStringLiteral("CPU：4"), panel));
    QVERIFY(Ui::findByText(QStringLiteral("内存：8G"), panel));
    QVERIFY(Ui::findByText(QStringLiteral("操作系统：Ubuntu 22.04.3 LTS x86_64(Py3.7.16)"), panel));
    QVERIFY(!panel->logBox()->isVisible());
    QVERIFY(!panel->bindPrompt()->isVisible());
    Ui::saveShot(panel, QStringLiteral("status-panel-spinning"));
}

void TestServerStatusPanel::connectsWithTokenAndSendsName()
{
    // The token holds characters that would break a query if sent as they are, as well as a letter
    // outside ASCII and a space. It is stored before the panel opens, since the address is put
    // together for the connection.
    const QString token = QStringLiteral("tok+/=&é 1");
    appPreferences().setText(QStringLiteral("access_token"), token);
    QVERIFY(openConnectedPanel(hostRecord()));

    const QUrl url = m_server->requestUrl(0);
    QCOMPARE(url.path(), QStringLiteral("/socket.host.system"));
    QCOMPARE(QUrlQuery(url).queryItemValue(QStringLiteral("access_token"), QUrl::FullyDecoded), token);
    QCOMPARE(m_server->texts(0), QStringList{HostName});

    // Nothing else is sent, whatever arrives.
    QVERIFY(m_server->sendText(figures(qint64(1), qint64(2))));
    QVERIFY(m_server->sendText(QStringLiteral("{}")));
    QTRY_VERIFY(page()->findChild<ServerStatusPanel *>()->loadGauge()->isSpinning());
    QCOMPARE(m_server->allTexts(), QStringList{HostName});
    QCOMPARE(m_server->connectionCount(), 1);
}

void TestServerStatusPanel::messagesUpdateWidgets()
{
    ServerStatusPanel *panel = openConnectedPanel(hostRecord());
    QVERIFY(panel);

    // 8.1 of 10 is a load of 0.81: past 80 percent, so the text is the one for a slow server and
    // the arc is red. The CPU at 45.7 percent keeps the primary colour, which shows that each
    // gauge picks its own.
    QVERIFY(m_server->sendText(figures(8.1, qint64(10), qint64(512), qint64(8192), 45.7)));
    // Waiting is needed only for the first check, as the message arrives through the event loop.
    // One message updates the widgets together, so the following lines can compare directly.
    QTRY_COMPARE(panel->loadGauge()->centreText(), QStringLiteral("81.0%"));
    QCOMPARE(panel->loadGauge()->label(), QStringLiteral("运行缓慢"));
    QCOMPARE(panel->loadGauge()->arcColor(), Theme::Red);
    QCOMPARE(panel->cpuGauge()->centreText(), QStringLiteral("45.7%"));
    QCOMPARE(panel->cpuGauge()->arcColor(), Theme::Primary);
    QCOMPARE(panel->cpuGauge()->label(), QStringLiteral("4核CPU"));
    QCOMPARE(panel->memoryGauge()->centreText(), QStringLiteral("6.3%"));
    QCOMPARE(panel->memoryGauge()->label(), QStringLiteral("512/8192(MB)"));
    QVERIFY(Ui::findByText(QStringLiteral("6.3%"), panel));
    QVERIFY(Ui::findByText(QStringLiteral("512/8192(MB)"), panel));
    QVERIFY(panel->serverData()->isVisible());
    QVERIFY(!panel->bindPrompt()->isVisible());
    Ui::saveShot(panel, QStringLiteral("status-panel-figures"));

    // A log in place of the server's data, scrolled to its end.
    QStringList lines;
    // Twelve lines are more than the panel's height of 130 can show, so the log has something to
    // scroll.
    for (int i = 1; i <= 12; ++i)
        lines << QStringLiteral("第 %1 步：正在安装 nginx、mysql 与 php 组件").arg(i);
    QVERIFY(m_server->sendText(figures(qint64(1), qint64(4), qint64(512), qint64(8192), 45.7, true,
                                       Map{{"title", "正在安装面板"}, {"content", lines.join(QLatin1Char('\n'))}})));
    QTRY_VERIFY(panel->logBox()->isVisible());
    QVERIFY(!panel->serverData()->isVisible());
    QCOMPARE(panel->logBox()->title(), QStringLiteral("正在安装面板"));
    QCOMPARE(panel->logBox()->content(), lines.join(QLatin1Char('\n')));
    QCOMPARE(panel->loadGauge()->label(), QStringLiteral("运行流畅"));
    QScrollBar *bar = panel->logBox()->findChild<QScrollArea *>()->verticalScrollBar();
    // Without a scroll range, value and maximum would both be 0 and the next comparison would
    // prove nothing.
    QVERIFY(bar->maximum() > 0);
    QTRY_COMPARE(bar->value(), bar->maximum());
    QVERIFY(Ui::findByText(QStringLiteral("正在安装面板"), panel));
    Ui::saveShot(panel, QStringLiteral("status-panel-log"));

    // No account bound on a "bt" panel: the prompt covers the area.
    QVERIFY(m_server->sendText(figures(qint64(1), qint64(4), qint64(512), qint64(8192), 45.7, false)));
    QTRY_VERIFY(panel->bindPrompt()->isVisible());
    // The message has no log, so the server's data is back, and the prompt lies over it instead of
    // replacing it. Both are visible at the same time.
    QVERIFY(panel->serverData()->isVisible());
    // Being visible is not enough for the button: it must also not be covered by something else,
    // or a user could not press it.
    QVERIFY(Ui::isReachable(Ui::findByText(QStringLiteral("马上绑定"), panel)));
    QVERIFY(Ui::findByText(QStringLiteral("宝塔面板已安装，但是没有绑定账号！"), panel));
    Ui::saveShot(panel, QStringLiteral("status-panel-bind-prompt"));

    // A message without "system" leaves the prompt; a later bound one removes it.
    QVERIFY(m_server->sendText(QStringLiteral("{}")));
    QTRY_VERIFY(panel->loadGauge()->isSpinning());
    QVERIFY(panel->bindPrompt()->isVisible());
    QCOMPARE(panel->loadGauge()->label(), QStringLiteral("运行流畅"));
    // bt_authed is true by default in figures(), so this message reports a bound account.
    QVERIFY(m_server->sendText(figures(qint64(1), qint64(4))));
    QTRY_VERIFY(!panel->bindPrompt()->isVisible());
}

void TestServerStatusPanel::serverCloseReconnects()
{
    ServerStatusPanel *panel = openConnectedPanel(hostRecord());
    QVERIFY(panel);
    QVERIFY(m_server->sendText(figures(qint64(1), qint64(2))));
    QTRY_COMPARE(panel->loadGauge()->centreText(), QStringLiteral("50.0%"));

    QElapsedTimer clock;
    clock.start();
    m_server->closeClient();
    // The wait is longer than the limit checked next, so a slow reconnect fails there with the
    // measured time instead of as a bare timeout.
    QVERIFY(m_server->waitForConnections(2, 3000));
    QVERIFY2(clock.elapsed() <= 2000, qPrintable(QString::number(clock.elapsed())));
    QVERIFY(m_server->waitForTexts(1, 1));
    QCOMPARE(m_server->texts(1), QStringList{HostName});
    // connectionCount() adds up the sockets opened so far, while openCount() holds those open now:
    // two were made and only the new one is left.
    QCOMPARE(m_server->openCount(), 1);

    // The close is no failure: the figures stay, no log.
    QCOMPARE(panel->loadGauge()->centreText(), QStringLiteral("50.0%"));
    QVERIFY(!panel->logBox()->isVisible());
    QVERIFY(m_server->sendText(figures(qint64(3), qint64(4))));
    QTRY_COMPARE(panel->loadGauge()->centreText(), QStringLiteral("75.0%"));
}

void TestServerStatusPanel::unreachableServiceShowsErrorAndRetries()
{
    ServerStatusPanel *panel = openConnectedPanel(hostRecord());
    QVERIFY(panel);
    QVERIFY(m_server->sendText(figures(qint64(1), qint64(2))));
    QTRY_COMPARE(panel->loadGauge()->centreText(), QStringLiteral("50.0%"));

    // With the service down, the attempts after the close fail as well. That is what separates
    // this case from a plain close, which shows no log.
    m_server->stop();
    QTRY_VERIFY_WITH_TIMEOUT(panel->logBox()->isVisible(), 5000);
    QCOMPARE(panel->logBox()->title(), QStringLiteral("连接失败01"));
    const QString prefix = QStringLiteral("正在尝试重新连接，");
    QVERIFY2(panel->logBox()->content().startsWith(prefix), qPrintable(panel->logBox()->content()));
    // The part after the prefix is the socket's own error text, whose wording varies between
    // systems, so the test asks only that there is some.
    QVERIFY(panel->logBox()->content().size() > prefix.size());
    QCOMPARE(panel->loadGauge()->centreText(), QStringLiteral("50.0%"));
    Ui::saveShot(panel, QStringLiteral("status-panel-connection-failed"));

    // The timer keeps trying: once the service listens again, a socket opens.
    QVERIFY(m_server->resume());
    QVERIFY(m_server->waitForConnections(2, 4000));
    QVERIFY(m_server->waitForTexts(1, 1));
    QCOMPARE(m_server->texts(1), QStringList{HostName});
    // The log stays until the first message of the new socket.
    QVERIFY(panel->logBox()->isVisible());
    // This message carries no log, so it takes the error away and brings the server's data back.
    QVERIFY(m_server->sendText(figures(qint64(1), qint64(4))));
    QTRY_VERIFY(!panel->logBox()->isVisible());
    QVERIFY(panel->serverData()->isVisible());
}

void TestServerStatusPanel::refusedHandshakeKeepsRetrying_data()
{
    QTest::addColumn<int>("status");
    QTest::newRow("404") << 404;
    QTest::newRow("500") << 500;
}

// A refusal that does not end the session is one more failed attempt.
void TestServerStatusPanel::refusedHandshakeKeepsRetrying()
{
    QFETCH(int, status);
    // Set before the panel opens, so its very first attempt is refused and no socket ever opens.
    m_server->refuseWith(status);
    ServerStatusPanel *panel = openPanel(hostRecord());
    QTRY_COMPARE(panel->logBox()->title(), QStringLiteral("连接失败01"));
    QVERIFY2(panel->logBox()->content().contains(QString::number(status)), qPrintable(panel->logBox()->content()));
    // Three refusals show that a failed attempt schedules the next one; a single retry would stop
    // at two.
    QVERIFY(m_server->waitForRefused(3, 5000));
    QCOMPARE(m_server->connectionCount(), 0);
    QVERIFY(panel->isReconnecting());
    QCOMPARE(rootPagesBuilt, 0);

    // A status of 0 ends the refusals. The panel that was refused must then connect by itself,
    // without being opened again.
    m_server->refuseWith(0);
    QVERIFY(m_server->waitForConnections(1, 3000));
    QVERIFY(m_server->waitForTexts(0, 1));
}

void TestServerStatusPanel::endedSessionSignsOutOnce_data()
{
    QTest::addColumn<int>("refusal"); // the handshake's HTTP status; 0: open sockets closed with 1008
    QTest::newRow("handshake refused with 401") << 401;
    QTest::newRow("handshake refused with 403") << 403;
    QTest::newRow("open sockets closed with 1008") << 0;
}

// Every card of the window hears that the session ended; the window signs out
// once (back to "/"), the cards stop reconnecting, and the cards on the pages
// go with them. A later session that ends signs out again.
void TestServerStatusPanel::endedSessionSignsOutOnce()
{
    QFETCH(int, refusal);
    Map admin;
    admin.insert(QStringLiteral("id"), qint64(5));
    // A signed-in administrator with id 5 makes the reset visible: after the sign-out the id must
    // read 0.
    setCurrentAdmin(admin);
    // Two cards outside the pages, so both certainly hear the end, and one on the page.
    QList<QPointer<ServerStatusPanel>> outside;
    // QPointer turns null when its panel is deleted, so the test can ask about a panel that may be
    // gone already.
    QPointer<ServerStatusPanel> onPage;
    if (refusal) {
        // Refused panels never connect, so they are opened without waiting for a socket. In the
        // other branch each one must be connected first, or the close would not reach all three.
        m_server->refuseWith(refusal);
        outside = {openPanel(hostRecord(), {}, m_app->window()), openPanel(hostRecord(), {}, m_app->window())};
        onPage = openPanel(hostRecord());
    } else {
        outside = {openConnectedPanel(hostRecord(), {}, m_app->window()),
                   openConnectedPanel(hostRecord(), {}, m_app->window())};
        onPage = openConnectedPanel(hostRecord());
        QVERIFY(outside[0] && outside[1] && onPage);
        m_server->closeAll(QWebSocketProtocol::CloseCodePolicyViolated);
    }

    // These two can still be asked after the sign-out because the window owns them, not the page
    // that was replaced.
    QTRY_VERIFY(!outside[0]->isReconnecting() && !outside[1]->isReconnecting());
    QTRY_COMPARE(rootPagesBuilt, 1);
    // Delivers what is still posted, so a second sign-out waiting in the queue would raise the
    // count before it is compared again.
    QCoreApplication::sendPostedEvents();
    QCOMPARE(rootPagesBuilt, 1);
    QVERIFY(!onPage);
    QVERIFY(!appPreferences().text(QStringLiteral("access_token")));
    QCOMPARE(currentAdmin().integer(QStringLiteral("id"), -1), qint64(0));

    // Signed in again, and that session ends too.
    appPreferences().setText(QStringLiteral("access_token"), QStringLiteral("tok-2"));
    // The sign-out removed the token, so a new one was stored above; from here each handshake is
    // refused, whatever token it carries.
    m_server->refuseWith(401);
    // This panel sits on the "/" page the first sign-out built. When its session ends, "/" is
    // built anew, which makes the count 2 and removes this panel with its page.
    QPointer<ServerStatusPanel> later = openPanel(hostRecord());
    QTRY_COMPARE(rootPagesBuilt, 2);
    QVERIFY(!later);
}

// moorcell refuses requests and sockets that come with a foreign Origin: the
// application's own send none.
void TestServerStatusPanel::requestsAndSocketsCarryNoOrigin()
{
    QVERIFY(openConnectedPanel(hostRecord()));
    const RecordedRequest handshake = m_server->handshakes().constLast();
    QCOMPARE(handshake.path, QStringLiteral("/socket.host.system"));
    // A header that every WebSocket handshake must have. Finding it shows that headers were
    // recorded, so a missing Origin means it was not sent.
    QVERIFY(!handshake.header("sec-websocket-key").isEmpty());
    QVERIFY2(handshake.header("origin").isNull(), handshake.header("origin").constData());

    ScriptedService service;
    // The address is switched after the socket has opened, so the handshake above went to the
    // socket service and the call below goes to this one.
    AppSettings::setServiceBaseUrl(service.baseUrl());
    Map request;
    request.insert(QStringLiteral("method"), QStringLiteral("api.pid.get"));
    // The outcome is shared with the callback, so it stays valid for a reply that comes after a
    // failed check has left this function.
    auto outcome = std::make_shared<Ui::Outcome<Map>>();
    Ui::track(callService(request), outcome);
    QTRY_VERIFY(outcome->done);
    const RecordedRequest call = service.last(QStringLiteral("api.pid.get"));
    QVERIFY(call.header("content-type").startsWith("multipart/form-data"));
    // isNull() is stricter than isEmpty(): an Origin header sent with an empty value would fail
    // here too.
    QVERIFY2(call.header("origin").isNull(), call.header("origin").constData());
}

// A service that takes the connection but never answers the handshake.
void TestServerStatusPanel::silentHandshakeTimesOut()
{
    QTcpServer silent;
    QVERIFY(silent.listen(QHostAddress::LocalHost));
    QList<QTcpSocket *> accepted;
    // Connections are accepted and then ignored, so TCP succeeds and the handshake stays open
    // until the panel gives up. The sockets belong to the server object and are deleted with it;
    // the list only counts them.
    connect(&silent, &QTcpServer::newConnection, &silent, [&] {
        while (QTcpSocket *socket = silent.nextPendingConnection())
            accepted.append(socket);
    });
    AppSettings::setServiceBaseUrl(QStringLiteral("http://127.0.0.1:%1").arg(silent.serverPort()));
    const int former = ServerStatusPanel::handshakeTimeoutMs();
    ServerStatusPanel::setHandshakeTimeoutMs(300);
    // The timeout is static and applies to all panels. The guard puts it back even when a failed
    // check returns early, so later tests do not run with 300 ms.
    const auto restore = qScopeGuard([former] { ServerStatusPanel::setHandshakeTimeoutMs(former); });

    ServerStatusPanel *panel = openPanel(hostRecord());
    QTRY_VERIFY_WITH_TIMEOUT(panel->logBox()->isVisible(), 5000);
    QCOMPARE(panel->logBox()->title(), QStringLiteral("连接失败01"));
    QCOMPARE(panel->logBox()->content(), QStringLiteral("正在尝试重新连接，连接超时"));
    // Each timed-out attempt is followed by a new one.
    QTRY_VERIFY_WITH_TIMEOUT(accepted.size() >= 2, 5000);
}

void TestServerStatusPanel::newRecordReconnects_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<bool>("reconnects");

    // Name, port and password decide whether a new socket is needed. The other fields in these
    // rows only change what is shown.
    QTest::newRow("name") << "name" << QVariant("10.0.0.6") << true;
    QTest::newRow("port") << "port" << QVariant(qint64(2222)) << true;
    // The port is compared by content and not by variant type: the text "22" equals the number 22
    // in the first record, so the socket stays.
    QTest::newRow("port as text, same") << "port" << QVariant("22") << false;
    QTest::newRow("password") << "password" << QVariant("enc-other") << true;
    QTest::newRow("cpu") << "cpu" << QVariant(qint64(8)) << false;
    QTest::newRow("alias") << "alias" << QVariant("web") << false;
}

void TestServerStatusPanel::newRecordReconnects()
{
    QFETCH(QString, key);
    QFETCH(QVariant, value);
    QFETCH(bool, reconnects);

    ServerStatusPanel *panel = openConnectedPanel(hostRecord());
    QVERIFY(panel);
    QVERIFY(m_server->sendText(figures(qint64(1), qint64(2))));
    QTRY_COMPARE(panel->loadGauge()->centreText(), QStringLiteral("50.0%"));

    Map record = hostRecord();
    record.insert(key, value);
    panel->setHost(record);
    // setHost() redraws the record's part at once, with or without a reconnect, so no waiting is
    // needed here.
    QCOMPARE(panel->cpuGauge()->label(), record.text(QStringLiteral("cpu")) + QStringLiteral("核CPU"));
    QVERIFY(Ui::findByText(QStringLiteral("主机：") + record.text(QStringLiteral("name")) + QLatin1Char(':')
                               + record.text(QStringLiteral("port")),
                           panel));
    // The figures stay until the first message of the new socket.
    QCOMPARE(panel->loadGauge()->centreText(), QStringLiteral("50.0%"));

    if (reconnects) {
        // The new socket may open so soon that the moment with no open socket is missed. A second
        // connection in the count then proves the change just as well.
        QVERIFY(m_server->waitForOpenCount(0, 3000) || m_server->connectionCount() > 1);
        QVERIFY(m_server->waitForConnections(2, 3000));
        QVERIFY(m_server->waitForTexts(1, 1));
        QCOMPARE(m_server->texts(1), QStringList{record.text(QStringLiteral("name"))});
        QCOMPARE(panel->loadGauge()->centreText(), QStringLiteral("50.0%"));
    }
    // The current socket delivers to the panel: it stayed open, or is the new one.
    QVERIFY(m_server->sendText(figures(qint64(3), qint64(4))));
    QTRY_COMPARE(panel->loadGauge()->centreText(), QStringLiteral("75.0%"));
    // Counted after a message has gone through, so a reconnect that was not wanted would show up
    // as 2.
    QCOMPARE(m_server->connectionCount(), reconnects ? 2 : 1);
}

void TestServerStatusPanel::tapOnLogCopiesContent_data()
{
    QTest::addColumn<bool>("onTitle");
    QTest::newRow("title") << true;
    QTest::newRow("content") << false;
}

void TestServerStatusPanel::tapOnLogCopiesContent()
{
    QFETCH(bool, onTitle);
    // A known text in the clipboard first, so a match at the end cannot be left over from an
    // earlier row.
    QGuiApplication::clipboard()->setText(QStringLiteral("before"));
    ServerStatusPanel *panel = openConnectedPanel(hostRecord());
    QVERIFY(panel);
    QVERIFY(m_server->sendText(logsMessage(QStringLiteral("部署日志"), QStringLiteral("line 1\nline 2"))));
    QTRY_VERIFY(panel->logBox()->isVisible());

    // Title and label are both targets for the tap, and either way the content alone is copied,
    // without the title.
    QWidget *target = onTitle ? static_cast<QWidget *>(panel->logBox()->titleLabel())
                              : static_cast<QWidget *>(panel->logBox()->contentLabel());
    QVERIFY(Ui::click(target));
    QVERIFY(Ui::waitForOverlay(Kind::Success, QStringLiteral("日志已复制到粘贴板")));
    QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("line 1\nline 2"));
    // The tap stays in the log box (a card opens the site list on a tap that reaches it).
    QCOMPARE(page()->presses, 0);
}

void TestServerStatusPanel::hoverReportsScrolling()
{
    QList<bool> reports;
    ServerStatusPanel *panel = openConnectedPanel(hostRecord(), [&reports](bool scrolling) { reports << scrolling; });
    QVERIFY(panel);
    QVERIFY(m_server->sendText(logsMessage(QStringLiteral("部署日志"), QStringLiteral("line"))));
    QTRY_VERIFY(panel->logBox()->isVisible());

    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    // The event is sent straight to the log box, so the result does not depend on where the real
    // mouse pointer is.
    QCoreApplication::sendEvent(panel->logBox(), &enter);
    QTRY_COMPARE(reports, QList<bool>{false});
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(panel->logBox(), &leave);
    // Entering the log reports false and leaving it reports true, so the callback tells its owner
    // whether scrolling outside the log is allowed. Each crossing is reported once.
    QTRY_COMPARE(reports, (QList<bool>{false, true}));
}

void TestServerStatusPanel::bindPromptOpensBinding()
{
    ScriptedService service;
    ServerStatusPanel *panel = openConnectedPanel(hostRecord());
    QVERIFY(panel);
    QVERIFY(m_server->sendText(figures(qint64(1), qint64(2), qint64(512), qint64(8192), 12.5, false)));
    QTRY_VERIFY(panel->bindPrompt()->isVisible());

    // Cancelled: nothing is shown, the prompt stays.
    QVERIFY(Ui::clickText(QStringLiteral("马上绑定"), panel));
    // The dialog is awaited rather than expected at once, and looked up again after each opening
    // because the cancelled one is not used a second time.
    QTRY_VERIFY(qobject_cast<BindPanelAccountAlert *>(m_app->topDialog()));
    auto *alert = qobject_cast<BindPanelAccountAlert *>(m_app->topDialog());
    QCOMPARE(alert->hostId(), qint64(7));
    QVERIFY(Ui::click(alert->cancelButton()));
    QTRY_VERIFY(!m_app->topDialog());
    QCOMPARE(Ui::overlay().kind, Kind::None);
    QVERIFY(panel->bindPrompt()->isVisible());

    // Bound: the success toast (the binding calls go to a scripted service).
    AppSettings::setServiceBaseUrl(service.baseUrl());
    QVERIFY(Ui::clickText(QStringLiteral("马上绑定"), panel));
    QTRY_VERIFY(qobject_cast<BindPanelAccountAlert *>(m_app->topDialog()));
    alert = qobject_cast<BindPanelAccountAlert *>(m_app->topDialog());
    QVERIFY(Ui::typeText(alert->usernameField(), QStringLiteral("13800138000")));
    QVERIFY(Ui::typeText(alert->passwordField(), QStringLiteral("secret-1")));
    QVERIFY(Ui::click(alert->bindButton()));
    QVERIFY(Ui::waitForOverlay(Kind::Success, QStringLiteral("宝塔账号绑定成功")));
    // The id is compared as text because form fields carry no number type: the 7 of the record
    // arrives as "7".
    QCOMPARE(service.last(QStringLiteral("host.bt.bind")).field(QStringLiteral("host_id")), QStringLiteral("7"));
}

void TestServerStatusPanel::disposingIsSafe_data()
{
    QTest::addColumn<QString>("when");
    QTest::newRow("while connected") << "connected";
    QTest::newRow("while connecting") << "connecting";
    QTest::newRow("after a failure") << "failed";
    QTest::newRow("from the hover callback") << "hover";
}

void TestServerStatusPanel::disposingIsSafe()
{
    QFETCH(QString, when);

    QPointer<ServerStatusPanel> panel;
    std::function<void(bool)> onHover;
    // Deletes the panel from within its own callback, while the event that triggered it is still
    // being handled. The pointer is captured by reference because it is filled in only after this
    // line.
    if (when == QLatin1String("hover"))
        onHover = [&panel](bool) { delete panel.data(); };

    if (when == QLatin1String("connecting")) {
        panel = openPanel(hostRecord(), onHover);
        // The event loop has not run since the panel was opened, so the connection is still being
        // made when the panel goes.
        delete panel.data();
        Ui::flushDeletes();
        // The service may still have seen the handshake; no client stays.
        QVERIFY(m_server->waitForOpenCount(0));
        return;
    }

    panel = openConnectedPanel(hostRecord(), onHover);
    QVERIFY(panel);
    if (when == QLatin1String("failed")) {
        m_server->stop();
        QTRY_COMPARE_WITH_TIMEOUT(panel->logBox()->title(), QStringLiteral("连接失败01"), 5000);
        // Deleted after a failed attempt, when the panel is in its cycle of retries. The service
        // then listens again while the deferred deletions run.
        delete panel.data();
        QVERIFY(m_server->resume());
        Ui::flushDeletes();
        return;
    }
    if (when == QLatin1String("hover")) {
        QVERIFY(m_server->sendText(logsMessage(QStringLiteral("部署日志"), QStringLiteral("line"))));
        QTRY_VERIFY(panel->logBox()->isVisible());
        QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
        QCoreApplication::sendEvent(panel->logBox(), &enter);
        // The QPointer becomes null only through the deletion, so this shows that the callback ran
        // and that the panel went during the event.
        QTRY_VERIFY(!panel);
    } else {
        delete panel.data();
    }
    Ui::flushDeletes();
    // Deleting the panel must also close its socket on the service's side, or connections would
    // pile up as cards come and go.
    QVERIFY(m_server->waitForOpenCount(0));
    // Frames sent to the old connection go nowhere.
    QVERIFY(!m_server->sendText(figures(qint64(1), qint64(2))));
}

// The reference service takes the socket with the signed-in token and answers
// the name sent first; without a token it refuses the socket (401).
void TestServerStatusPanel::reachesTheReferenceService()
{
    using namespace MoorcellCalls;
    MoorcellRunner service;
    QVERIFY2(service.start(), qPrintable(service.errorText()));
    const QUrl url = service.apiUrl();
    // The steps up to the sign-in build on each other: initialise the service, read its key, get a
    // setup token, use it to add an account, then log in with that account.
    QCOMPARE(codeOf(call(url, QStringLiteral("api.init"))), 0);
    QFile keyFile(service.serviceKeyFile());
    QVERIFY(keyFile.open(QIODevice::ReadOnly));
    const QString key = QString::fromLatin1(keyFile.readAll()).trimmed();
    // The "data" field of these replies is encrypted with the service's key. When decryption
    // fails, an empty text goes to the parser, and the caller's check on the result stops the
    // test.
    const auto signIn = [&key](const Map &reply) {
        return Json::parseObject(decrypt(key, reply.text(QStringLiteral("data"))).value_or(QString()));
    };
    const Fields version{{"version", "25.04.09"}};
    const auto setup = signIn(call(url, QStringLiteral("admin.auth"), version));
    QVERIFY(setup);
    QCOMPARE(codeOf(call(url, QStringLiteral("admin.add"),
                         {{"username", "boss"}, {"password", "Pw-boss-4410"}, {"email", ""}},
                         setup->text(QStringLiteral("access_token")))),
             0);
    const auto admin = signIn(call(url, QStringLiteral("admin.login"),
                                   version + Fields{{"username", "boss"}, {"password", "Pw-boss-4410"}}));
    QVERIFY(admin);

    // Replaces the scripted service's address set in init(), so the panels below talk to the
    // reference service.
    AppSettings::setServiceBaseUrl(service.baseUrl());
    appPreferences().setText(QStringLiteral("access_token"), admin->text(QStringLiteral("access_token")));
    QPointer<ServerStatusPanel> panel = openPanel(hostRecord());
    // This host was never added to the service, so the reply says that the server does not exist.
    // The log then names the host, which proves that the name sent first arrived.
    QTRY_COMPARE_WITH_TIMEOUT(panel->logBox()->title(), QStringLiteral("服务器不存在"), 10000);
    QVERIFY(panel->logBox()->content().contains(HostName));

    // Refused for want of a session: the window signs out, taking the cards with it.
    appPreferences().remove(QStringLiteral("access_token"));
    QPointer<ServerStatusPanel> refused = openPanel(hostRecord());
    QTRY_COMPARE_WITH_TIMEOUT(rootPagesBuilt, 1, 10000);
    QVERIFY(!refused);
    // The first panel had a valid session, but it shares the page with the refused one and goes
    // when the sign-out replaces that page.
    QVERIFY(!panel);
    Ui::flushDeletes();
}

// Supplies main() with an application object for the widgets. The .moc file is included below
// because the Q_OBJECT class is declared in a source file, not in a header.
QTEST_MAIN(TestServerStatusPanel)
#include "tst_server_status_panel.moc"
