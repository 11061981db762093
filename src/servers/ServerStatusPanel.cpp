/*
 * Turns the messages of one server's status WebSocket into gauges, a data or log area and a bind
 * prompt, and keeps that socket alive. Each message goes through readHostStatus, which builds a
 * new HostStatus from the previous one, and showStatus then copies that state to the widgets. A
 * one-second timer does the reconnecting: errors, closes and changed records merely mark the
 * stream as not open, and the next tick opens a new socket. A session refused by the service stops
 * the timer and signs the window out from the event loop. The log box reports taps and hovering
 * through callbacks and knows nothing of the panel.
 */
#include "servers/ServerStatusPanel.h"

#include "controls/ElidedLabel.h"
#include "controls/Overlay.h"
#include "controls/TextHelpers.h"
#include "controls/Theme.h"
#include "servers/BindPanelAccountDialog.h"
#include "servers/StatusGauge.h"
#include "service/AppSettings.h"
#include "service/Json.h"
#include "service/Preferences.h"
#include "service/Utf8.h"
#include "shell/StartupAuth.h"

#include <QClipboard>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QNetworkProxy>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>
#include <QWebSocket>

#include <cmath>
#include <utility>

namespace {

const QString SocketPath = QStringLiteral("/socket.host.system");
// Serves twice: as the preference the token is read from and as the name of the query parameter
// that carries it.
const QString AccessTokenKey = QStringLiteral("access_token");
// Shared by every panel and not constant, as setHandshakeTimeoutMs writes it. onTick reads it
// afresh, so a new value also applies to a handshake already under way.
int handshakeTimeout = 10000;
// On the window: the access token whose end the window has already acted on.
const char EndedTokenProperty[] = "tarnwickEndedSessionToken";

// The label under the log box's title.
const QColor LogTitleBackground{0x60, 0x7D, 0x8B}; // blue grey
constexpr int LogBoxRadius = 6;
// Keeps the scrolled content below the title label, which lies over the box's top left corner.
constexpr int LogContentTop = 22;
constexpr int LogContentSide = 8;
constexpr int LogContentBottom = 6;
constexpr int LogTitleTextSize = 13;
constexpr int LogContentTextSize = 12;
constexpr int PromptRadius = 5;
constexpr int DataTextSize = 13;
constexpr int DataColumnGap = 30;
constexpr int DataLineGap = 6;
// Stretch factors of the panel's row: three gauges of 1 and an area of 3 make 6 parts. At 600
// pixels each gauge is allotted about 100 and the area 300, as long as minimum sizes allow it.
constexpr int GaugeShare = 1;
constexpr int AreaShare = 3;

// A JSON number as a double; text, booleans, null and the rest give none.
std::optional<double> numberOf(const QVariant &value)
{
    if (isIntegerValue(value))
        return double(value.toLongLong());
    if (value.typeId() == QMetaType::Double || value.typeId() == QMetaType::Float) {
        const double number = value.toDouble();
        // NaN and infinity are turned away here, so callers can calculate with the result without
        // testing it again.
        if (std::isfinite(number))
            return number;
    }
    return std::nullopt;
}

// The integer nearest to a share, a half going away from zero; none when not finite.
std::optional<double> roundedShare(double part, double whole, double scale)
{
    // Tested before dividing, since a floating-point division by zero gives infinity or NaN, not
    // an error.
    if (whole == 0)
        return std::nullopt;
    // The scale sets the precision kept: 1000 of 3000 at scale 1000 is 333.33, rounded to 333,
    // which the caller turns into 0.333. The result is not clamped, so a part larger than the
    // whole gives more than the scale.
    const double share = std::round(part / whole * scale);
    if (!std::isfinite(share))
        return std::nullopt;
    return share;
}

// No bind prompt for a panel that is still being installed ("bt_status" 0)
// or is not the Chinese edition ("panel_name" other than "bt").
bool accountNotRequired(const Map &host)
{
    // A null "bt_status" must not pass for 0, which would hide the prompt for a server that is not
    // being installed.
    const bool installing = !isNullValue(host.value(QStringLiteral("bt_status")))
        && host.integer(QStringLiteral("bt_status"), -1) == 0;
    return installing || host.text(QStringLiteral("panel_name")) != QLatin1String("bt");
}

QLabel *dataLine(QWidget *parent)
{
    auto *label = new QLabel(parent);
    label->setFont(Theme::uiFont(DataTextSize));
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, Theme::Text);
    label->setPalette(palette);
    return label;
}

// The dark layer over the panel's area while no panel account is bound.
class BindPromptLayer : public QWidget
{
public:
    BindPromptLayer(std::function<void()> onBind, QWidget *parent)
        : QWidget(parent)
    {
        auto *text = new QLabel(QStringLiteral("宝塔面板已安装，但是没有绑定账号！"), this);
        text->setFont(Theme::uiFont(14));
        text->setAlignment(Qt::AlignCenter);
        text->setWordWrap(true);
        QPalette palette = text->palette();
        palette.setColor(QPalette::WindowText, Qt::white);
        text->setPalette(palette);
        // The callback is moved into the button, so the layer keeps no copy of it.
        QPushButton *button = primaryButton(QStringLiteral("马上绑定"), std::move(onBind));
        button->setParent(this);
        auto *layout = new QVBoxLayout(this);
        layout->setContentsMargins(10, 4, 10, 4);
        layout->setSpacing(8);
        layout->setAlignment(Qt::AlignVCenter);
        layout->addWidget(text);
        layout->addWidget(button, 0, Qt::AlignHCenter);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(Theme::Black87);
        painter.drawRoundedRect(QRectF(rect()), PromptRadius, PromptRadius);
    }
    // Taps on the layer stay on it (the card under it opens the site list on a tap).
    void mousePressEvent(QMouseEvent *event) override { event->accept(); }
    void mouseReleaseEvent(QMouseEvent *event) override { event->accept(); }
};

} // namespace

// Works on a copy and returns it, so the caller's state changes in one assignment. Values for the
// gauges and the log start afresh with each JSON object, while the labels and panelBound carry
// over until a message sets them.
HostStatus readHostStatus(const HostStatus &previous, const QString &message, const Map &host)
{
    const std::optional<Map> parsed = Json::parseObject(message);
    if (!parsed)
        return previous;
    const Map &object = *parsed;

    HostStatus status = previous;
    const QVariant logs = object.value(QStringLiteral("logs"));
    // A message without a "logs" object empties the log, which also clears an earlier connection
    // error and brings the server's data back.
    status.log = isMapValue(logs) ? toMap(logs) : Map();
    // Cleared before reading, so a figure absent from this message leaves its gauge without a
    // value and does not show an old one as current.
    status.load.reset();
    status.cpu.reset();
    status.memory.reset();

    const QVariant systemValue = object.value(QStringLiteral("system"));
    // Without a "system" object the gauges stay empty, and panelBound keeps its previous value
    // because the checks at the end are not reached.
    if (!isMapValue(systemValue))
        return status;
    const Map system = toMap(systemValue);

    // A "msg" stands in place of the figures: it overrides the log taken from "logs" above, and
    // neither the gauges nor panelBound are read from this message.
    if (system.contains(QStringLiteral("msg"))) {
        status.log = Map{{QStringLiteral("title"), QStringLiteral("宝塔日志")},
                         {QStringLiteral("content"), plainText(system.value(QStringLiteral("msg")))}};
    } else {
        const QVariantList cpu = system.list(QStringLiteral("cpu"));
        if (!cpu.isEmpty()) {
            // Just the first entry of the list is used, as a percentage: 12.5 becomes 0.125.
            if (const auto percent = numberOf(cpu.first()))
                status.cpu = *percent / 100.0;
        }

        const Map mem = system.map(QStringLiteral("mem"));
        const QVariant usedValue = mem.value(QStringLiteral("memRealUsed"));
        const QVariant totalValue = mem.value(QStringLiteral("memTotal"));
        const auto used = numberOf(usedValue);
        const auto total = numberOf(totalValue);
        if (used && total) {
            // The label is set before the share is tried, so a total of 0 still updates the text
            // while the gauge stays without a value. With 1536 used of 2048 the label reads
            // "1536/2048(MB)" and the gauge gets 750 / 1000 = 0.75.
            status.memoryLabel = plainText(usedValue) + QLatin1Char('/') + plainText(totalValue) + QStringLiteral("(MB)");
            if (const auto thousandths = roundedShare(*used, *total, 1000))
                status.memory = *thousandths / 1000.0;
        }

        const Map load = system.map(QStringLiteral("load"));
        const auto one = numberOf(load.value(QStringLiteral("one")));
        const auto max = numberOf(load.value(QStringLiteral("max")));
        if (one && max) {
            // Load as a whole percentage of "max": 1.7 of 2 gives 85, so the gauge gets 0.85 and
            // the label passes the tests for 30 and 80 but not 90, ending as "运行缓慢".
            if (auto percent = roundedShare(*one, *max, 100)) {
                // Load can exceed "max"; it is limited to 0 to 100 before the gauge value and the
                // label are derived, so both rest on the same number.
                if (*percent > 100)
                    *percent = 100;
                if (*percent < 0)
                    *percent = 0;
                status.load = *percent / 100.0;
                // Each test that holds replaces the text before it.
                status.loadLabel = QStringLiteral("运行流畅");
                // The limits are exclusive: exactly 30 keeps "运行流畅", and exactly 90 is still
                // "运行缓慢".
                if (*percent > 30)
                    status.loadLabel = QStringLiteral("运行正常");
                if (*percent > 80)
                    status.loadLabel = QStringLiteral("运行缓慢");
                if (*percent > 90)
                    status.loadLabel = QStringLiteral("运行阻塞");
            }
        }

        // The fallback is false, so figures that arrive without "bt_authed" bring up the bind
        // prompt unless the test below lifts it.
        status.panelBound = system.flag(QStringLiteral("bt_authed"), false);
    }
    // Comes after "bt_authed" so that it wins: a server that needs no account shows no prompt
    // whatever the message said.
    if (accountNotRequired(host))
        status.panelBound = true;
    return status;
}

HostStatus withConnectionError(const HostStatus &previous, const QString &errorText)
{
    // Starting from the previous state keeps gauges, labels and panelBound; the log alone is
    // replaced, and it stays until the next readable message.
    HostStatus status = previous;
    status.log = Map{{QStringLiteral("title"), QStringLiteral("连接失败01")},
                     {QStringLiteral("content"), QStringLiteral("正在尝试重新连接") + QStringLiteral("，") + errorText}};
    return status;
}

int refusedHandshakeStatus(const QString &errorText)
{
    // The toolkit (Qt 6.4) reports a handshake answered with anything but 101
    // only in its error text: "...Unhandled http status code: 401 (Unauthorized)."
    static const QRegularExpression status(QStringLiteral("\\b([1-5][0-9][0-9]) \\("));
    // The pattern wants three digits followed by a space and an opening parenthesis, so "401
    // (Unauthorized)" yields 401, while other numbers in the text, such as a port, do not match
    // without that parenthesis.
    const QRegularExpressionMatch match = status.match(errorText);
    return match.hasMatch() ? match.captured(1).toInt() : 0;
}

QUrl hostStatusSocketUrl(const QString &serviceBaseUrl, const QString &accessToken)
{
    const QUrl base(serviceBaseUrl);
    QUrl url;
    url.setScheme(QStringLiteral("ws"));
    url.setHost(base.host());
    // A port written in the base address wins; otherwise 443 is used for https and 80 for any
    // other scheme, so the socket goes to the same port as the service's HTTP requests.
    url.setPort(base.port(base.scheme() == QLatin1String("https") ? 443 : 80));
    url.setPath(SocketPath);
    if (!accessToken.isEmpty()) {
        // The token is percent-encoded first, so characters such as "&" or "+" cannot split or
        // alter the query ("+" becomes "%2B"). Strict mode then takes the text as already encoded.
        url.setQuery(AccessTokenKey + QLatin1Char('=') + QString::fromLatin1(QUrl::toPercentEncoding(accessToken)),
                     QUrl::StrictMode);
    }
    return url;
}

// ---------------------------------------------------------------------------

StatusLogBox::StatusLogBox(std::function<void()> onCopy, std::function<void(bool)> onInside, QWidget *parent)
    : QWidget(parent)
    , m_onCopy(std::move(onCopy))
    , m_onInside(std::move(onInside))
{
    setObjectName(QStringLiteral("statusLogBox"));

    m_scroll = new QScrollArea(this);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setStyleSheet(QStringLiteral(
        "QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"
        "QScrollBar:vertical { background: transparent; width: 4px; margin: 0; }"
        "QScrollBar::handle:vertical { background: rgba(255, 255, 255, 90); border-radius: 2px; min-height: 12px; }"
        "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0; }"
        "QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: transparent; }"));
    m_scroll->viewport()->setAutoFillBackground(false);

    m_content = new QLabel;
    m_content->setObjectName(QStringLiteral("statusLogContent"));
    m_content->setFont(Theme::uiFont(LogContentTextSize));
    m_content->setWordWrap(true);
    m_content->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // Log text comes from outside, so it is shown literally; automatic detection could render
    // parts of it as rich text.
    m_content->setTextFormat(Qt::PlainText);
    QPalette contentPalette = m_content->palette();
    contentPalette.setColor(QPalette::WindowText, Qt::white);
    m_content->setPalette(contentPalette);
    m_content->setAutoFillBackground(false);
    m_content->setCursor(Qt::PointingHandCursor);
    m_scroll->setWidget(m_content);
    m_scroll->viewport()->setCursor(Qt::PointingHandCursor);

    m_title = new QLabel(this);
    m_title->setObjectName(QStringLiteral("statusLogTitle"));
    m_title->setFont(Theme::uiFont(LogTitleTextSize));
    m_title->setTextFormat(Qt::PlainText);
    m_title->setCursor(Qt::PointingHandCursor);
    m_title->setStyleSheet(QStringLiteral("QLabel { color: white; background: %1; padding: 1px 8px;"
                                          " border-top-left-radius: %2px; border-bottom-right-radius: %2px; }")
                               .arg(LogTitleBackground.name())
                               .arg(LogBoxRadius));
    // The title overlaps the scroll area's parent corner without a layout, so it is put on top of
    // its siblings explicitly.
    m_title->raise();

    // The content stays anchored at its end unless the operator scrolls up.
    QScrollBar *bar = m_scroll->verticalScrollBar();
    // A new text changes the scroll range only once the label has been laid out again, possibly
    // after setLog has returned. Following the range here brings the view to the real end.
    connect(bar, &QScrollBar::rangeChanged, this, [this, bar](int, int maximum) {
        if (m_stickToEnd)
            bar->setValue(maximum);
    });
    connect(bar, &QScrollBar::actionTriggered, this, [this, bar] {
        // actionTriggered fires before the bar's value has been updated, so the position is read
        // one event-loop turn later. Only user actions emit this signal; the setValue calls here
        // do not, so they cannot change the flag.
        QTimer::singleShot(0, this, [this, bar] { m_stickToEnd = bar->value() >= bar->maximum(); });
    });

    // The filter sees taps on the title and on the viewport. The content label needs none, since a
    // plain text label ignores mouse presses and they pass on to the viewport, its parent.
    m_title->installEventFilter(this);
    m_scroll->viewport()->installEventFilter(this);
}

void StatusLogBox::setLog(const QString &title, const QString &content)
{
    m_title->setText(title);
    m_title->setAccessibleName(title);
    m_title->adjustSize();
    // Status messages may repeat the same log every time. Only a changed text returns the view to
    // the end, so someone who scrolled up to read is not pulled away by repeats.
    if (content != m_content->text()) {
        m_content->setText(content);
        m_content->setAccessibleName(content);
        m_stickToEnd = true;
    }
    QScrollBar *bar = m_scroll->verticalScrollBar();
    if (m_stickToEnd)
        bar->setValue(bar->maximum());
}

QString StatusLogBox::title() const
{
    return m_title->text();
}

QString StatusLogBox::content() const
{
    return m_content->text();
}

QWidget *StatusLogBox::contentArea() const
{
    return m_scroll->viewport();
}

void StatusLogBox::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::black);
    painter.drawRoundedRect(QRectF(rect()), LogBoxRadius, LogBoxRadius);
}

void StatusLogBox::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // Children are placed by hand, as the box has no layout. A box of 300 by 100 gives the scroll
    // area 284 by 72 at (8, 22); the lower limit of 0 avoids negative sizes while the box is very
    // small.
    m_scroll->setGeometry(LogContentSide, LogContentTop, std::max(0, width() - 2 * LogContentSide),
                          std::max(0, height() - LogContentTop - LogContentBottom));
    m_title->adjustSize();
    m_title->move(0, 0);
}

// Qt sends no leave event to a parent when the pointer moves onto its child, so crossing the title
// or the content does not report the pointer as gone.
void StatusLogBox::enterEvent(QEnterEvent *event)
{
    QWidget::enterEvent(event);
    if (m_onInside)
        m_onInside(true);
}

void StatusLogBox::leaveEvent(QEvent *event)
{
    QWidget::leaveEvent(event);
    if (m_onInside)
        m_onInside(false);
}

void StatusLogBox::mousePressEvent(QMouseEvent *event)
{
    // The box takes its taps: the card around it opens the site list on a tap.
    event->accept();
}

void StatusLogBox::mouseReleaseEvent(QMouseEvent *event)
{
    event->accept();
}

// Recognises a tap as a left press and release on the same watched widget, with the release inside
// it. Dragging from the title to the content is no tap, because the title keeps the mouse until
// the release.
bool StatusLogBox::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::MouseButtonPress) {
        const auto *mouse = static_cast<QMouseEvent *>(event);
        if (mouse->button() == Qt::LeftButton)
            m_pressedOn = watched;
    } else if (event->type() == QEvent::MouseButtonRelease) {
        const auto *mouse = static_cast<QMouseEvent *>(event);
        // The cast holds because the constructor installs this filter on widgets only.
        auto *widget = static_cast<QWidget *>(watched);
        const bool tapped = mouse->button() == Qt::LeftButton && m_pressedOn == watched
            && widget->rect().contains(mouse->position().toPoint());
        // Cleared on every left release, tap or not. The second press of a double click arrives as
        // a different event type and does not set it again, so a double click copies once.
        if (mouse->button() == Qt::LeftButton)
            m_pressedOn = nullptr;
        if (tapped && m_onCopy)
            m_onCopy();
    }
    // The event is not consumed, so it still reaches the widget and then the handlers above that
    // accept it.
    return QWidget::eventFilter(watched, event);
}

// ---------------------------------------------------------------------------

ServerStatusPanel::ServerStatusPanel(Map host, std::function<void(bool)> onHover, QWidget *parent)
    : QWidget(parent)
    , m_host(std::move(host))
    , m_onHover(std::move(onHover))
{
    setObjectName(QStringLiteral("serverStatusPanel"));

    m_loadGauge = new StatusGauge(m_status.loadLabel, this);
    m_loadGauge->setObjectName(QStringLiteral("loadGauge"));
    m_cpuGauge = new StatusGauge(QString(), this);
    m_cpuGauge->setObjectName(QStringLiteral("cpuGauge"));
    m_memoryGauge = new StatusGauge(m_status.memoryLabel, this);
    m_memoryGauge->setObjectName(QStringLiteral("memoryGauge"));

    auto *area = new QWidget(this);
    area->setObjectName(QStringLiteral("statusArea"));
    auto *areaLayout = new QGridLayout(area);
    areaLayout->setContentsMargins(0, 0, 0, 0);

    m_data = new QWidget(area);
    m_data->setObjectName(QStringLiteral("serverData"));
    m_hostLine = dataLine(m_data);
    m_cpuLine = dataLine(m_data);
    m_memLine = dataLine(m_data);
    m_osLine = new ElidedLabel(QString(), m_data);
    m_osLine->setFont(Theme::uiFont(DataTextSize));
    m_osLine->setTextColor(Theme::Text);
    m_osLine->setMaxLines(1);
    auto *figures = new QHBoxLayout;
    figures->setContentsMargins(0, 0, 0, 0);
    figures->setSpacing(DataColumnGap);
    figures->addWidget(m_cpuLine);
    figures->addWidget(m_memLine);
    figures->addStretch(1);
    auto *dataLayout = new QVBoxLayout(m_data);
    dataLayout->setContentsMargins(0, 0, 0, 0);
    dataLayout->setSpacing(DataLineGap);
    dataLayout->setAlignment(Qt::AlignVCenter);
    dataLayout->addWidget(m_hostLine);
    dataLayout->addLayout(figures);
    dataLayout->addWidget(m_osLine);

    // Hovering is inverted on its way out: pointer inside the log box means reportHover(false), so
    // the owner can stop its own scrolling while the log is being scrolled.
    m_logBox = new StatusLogBox(
        [this] {
            QGuiApplication::clipboard()->setText(m_logBox->content());
            showSuccessToast(QStringLiteral("日志已复制到粘贴板"));
        },
        [this](bool inside) { reportHover(!inside); }, area);
    m_logBox->hide();

    m_prompt = new BindPromptLayer([this] { bindPanelAccount(); }, area);
    m_prompt->setObjectName(QStringLiteral("bindPrompt"));
    m_prompt->hide();

    // One cell: the prompt layer lies over the data or the log box.
    areaLayout->addWidget(m_data, 0, 0);
    areaLayout->addWidget(m_logBox, 0, 0);
    areaLayout->addWidget(m_prompt, 0, 0);

    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_loadGauge, GaugeShare, Qt::AlignVCenter);
    layout->addWidget(m_cpuGauge, GaugeShare, Qt::AlignVCenter);
    layout->addWidget(m_memoryGauge, GaugeShare, Qt::AlignVCenter);
    layout->addWidget(area, AreaShare);

    // Fills every widget from the record and the default state, so the panel is complete before
    // the first message arrives.
    showServerData();
    showStatus();

    m_connectionKey = connectionKeyOf(m_host);
    m_reconnectTimer = new QTimer(this);
    m_reconnectTimer->setInterval(ReconnectIntervalMs);
    connect(m_reconnectTimer, &QTimer::timeout, this, &ServerStatusPanel::onTick);
    // The first connection is opened at once; the timer would otherwise delay it by a full
    // interval.
    connectStatusSocket();
    m_reconnectTimer->start();
}

// The socket has no parent, so it must be released here. Closing it also cuts its connections to
// the panel before the members they use are destroyed.
ServerStatusPanel::~ServerStatusPanel()
{
    m_reconnectTimer->stop();
    closeStatusSocket();
}

// The last status stays on display under the new record until a message replaces it. When the
// connection fields are unchanged the socket is left running.
void ServerStatusPanel::setHost(const Map &host)
{
    m_host = host;
    showServerData();
    showStatus();
    const QString key = connectionKeyOf(host);
    if (key != m_connectionKey) {
        m_connectionKey = key;
        // The timer opens the socket for the new record on its next tick.
        closeStatusSocket();
    }
}

QString ServerStatusPanel::connectionKeyOf(const Map &host)
{
    return host.text(QStringLiteral("name")) + host.text(QStringLiteral("port")) + host.text(QStringLiteral("password"));
}

void ServerStatusPanel::connectStatusSocket()
{
    // Dropping any earlier socket first keeps the panel to one socket at a time, including one
    // that failed but was never closed.
    closeStatusSocket();
    auto *socket = new QWebSocket;
    socket->setProxy(QNetworkProxy::NoProxy);
    m_socket = socket;
    m_streamOpen = true;
    connect(socket, &QWebSocket::connected, this, [this, socket] {
        // Each handler compares its own socket with the current one, so a signal from a replaced
        // socket cannot touch the new connection's state.
        if (socket == m_socket)
            socket->sendTextMessage(m_host.text(QStringLiteral("name")));
    });
    connect(socket, &QWebSocket::textMessageReceived, this, [this, socket](const QString &message) {
        if (socket == m_socket && m_streamOpen)
            onMessage(message);
    });
    connect(socket, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error), this,
            [this, socket](QAbstractSocket::SocketError error) {
                if (socket != m_socket)
                    return;
                // Qt reports a refused handshake with the same code as a refused TCP connection.
                // The error text tells them apart: 401 or 403 ends the session, while anything
                // else counts as a failure to retry.
                if (error == QAbstractSocket::ConnectionRefusedError) {
                    const int status = refusedHandshakeStatus(socket->errorString());
                    if (status == 401 || status == 403) {
                        onSessionEnded();
                        return;
                    }
                }
                // The service dropping the connection ends the stream like a close does.
                if (error == QAbstractSocket::RemoteHostClosedError)
                    onSocketEnded();
                else
                    onSocketError();
            });
    connect(socket, &QWebSocket::disconnected, this, [this, socket] {
        if (socket == m_socket)
            onSocketEnded();
    });
    // Read again for every attempt, so a reconnect uses the token stored at that moment. The copy
    // is kept because onSessionEnded must know which token was refused, even if the preference has
    // changed since.
    m_socketToken = appPreferences().text(AccessTokenKey).value_or(QString());
    m_opening.start();
    socket->open(hostStatusSocketUrl(AppSettings::serviceBaseUrl(), m_socketToken));
}

void ServerStatusPanel::closeStatusSocket()
{
    m_streamOpen = false;
    // The member is emptied before the socket is closed, so code that runs during the closing
    // already sees no current socket.
    QWebSocket *socket = std::exchange(m_socket, nullptr);
    if (!socket)
        return;
    // Nothing of the old socket reaches the panel any more; it is deleted
    // from the event loop, so closing it from inside one of its own signals is safe.
    socket->disconnect(this);
    // An open connection gets a proper closing handshake; one still connecting has nobody to
    // exchange it with and is dropped at once.
    if (socket->state() == QAbstractSocket::ConnectedState)
        socket->close();
    else
        socket->abort();
    socket->deleteLater();
}

bool ServerStatusPanel::isReconnecting() const
{
    return m_reconnectTimer->isActive();
}

int ServerStatusPanel::handshakeTimeoutMs()
{
    return handshakeTimeout;
}

void ServerStatusPanel::setHandshakeTimeoutMs(int ms)
{
    handshakeTimeout = ms;
}

void ServerStatusPanel::onTick()
{
    // A service that took the connection but never completed the handshake
    // would hold this panel forever: count it as a failed attempt.
    if (m_streamOpen && m_socket && m_socket->state() != QAbstractSocket::ConnectedState
        && m_opening.isValid() && m_opening.elapsed() >= handshakeTimeout) {
        m_status = withConnectionError(m_status, QStringLiteral("连接超时"));
        showStatus();
        closeStatusSocket();
    }
    // Runs in the same tick as the time-out above, so a handshake given up there is followed by a
    // new attempt immediately.
    if (!m_streamOpen)
        connectStatusSocket();
}

void ServerStatusPanel::onMessage(const QString &message)
{
    m_status = readHostStatus(m_status, message, m_host);
    showStatus();
}

void ServerStatusPanel::onSocketError()
{
    // The failed socket stays current until the next tick replaces it; with the flag down, late
    // messages from it are ignored. Its error text is read here, so callers must have checked that
    // m_socket is set.
    m_streamOpen = false;
    m_status = withConnectionError(m_status, m_socket->errorString());
    showStatus();
}

void ServerStatusPanel::onSocketEnded()
{
    // An ordinary close leaves the display as it was and waits for the next tick. Close code 1008
    // is the service rejecting the session, which ends the attempts instead.
    m_streamOpen = false;
    if (m_socket && m_socket->closeCode() == QWebSocketProtocol::CloseCodePolicyViolated)
        onSessionEnded();
}

void ServerStatusPanel::onSessionEnded()
{
    // No more attempts: the token no longer opens a session.
    m_reconnectTimer->stop();
    closeStatusSocket();

    // Every card of the window hears of the same end: sign out once. The
    // sign-out replaces the pages (this panel with them), so it runs from the
    // event loop, never inside this panel's socket handling.
    QWidget *window = this->window();
    // The mark is the token, not a plain flag: with five cards on one refused token the first
    // signs out and the other four return here, yet a later session with a new token can end in
    // its turn.
    if (window->property(EndedTokenProperty) == QVariant(m_socketToken))
        return;
    window->setProperty(EndedTokenProperty, m_socketToken);
    // The window is the context object, so the queued call does not depend on this panel still
    // existing and is dropped if the window goes first.
    QMetaObject::invokeMethod(
        window, [window] { logout(window); }, Qt::QueuedConnection);
}

void ServerStatusPanel::showServerData()
{
    const QString name = m_host.text(QStringLiteral("name"));
    const QString port = m_host.text(QStringLiteral("port"));
    const QString cpu = m_host.text(QStringLiteral("cpu"));
    m_hostLine->setText(QStringLiteral("主机：") + name + QLatin1Char(':') + port);
    m_cpuLine->setText(QStringLiteral("CPU：") + cpu);
    m_memLine->setText(QStringLiteral("内存：") + m_host.text(QStringLiteral("mem")) + QLatin1Char('G'));
    m_osLine->setText(QStringLiteral("操作系统：") + m_host.text(QStringLiteral("os")));
    // The CPU gauge's label comes from the server record, not from status messages, so showStatus
    // leaves it alone. A "cpu" of 4 reads "4核CPU".
    m_cpuGauge->setLabel(cpu + QStringLiteral("核CPU"));
}

void ServerStatusPanel::showStatus()
{
    m_loadGauge->setValue(m_status.load);
    m_loadGauge->setLabel(m_status.loadLabel);
    m_cpuGauge->setValue(m_status.cpu);
    m_memoryGauge->setValue(m_status.memory);
    m_memoryGauge->setLabel(m_status.memoryLabel);

    // Data and log box share one grid cell, so exactly one of them is shown. The prompt is
    // independent and may cover either.
    const bool hasLog = !m_status.log.isEmpty();
    if (hasLog)
        m_logBox->setLog(m_status.log.text(QStringLiteral("title")), m_status.log.text(QStringLiteral("content")));
    m_data->setVisible(!hasLog);
    m_logBox->setVisible(hasLog);
    m_prompt->setVisible(!m_status.panelBound);
    if (!m_status.panelBound)
        m_prompt->raise();
}

void ServerStatusPanel::bindPanelAccount()
{
    // The values are parameters, not captures: a coroutine copies its parameters into its own
    // frame, whereas captures would be gone with this temporary lambda at the first suspension.
    [](QPointer<ServerStatusPanel> panel, qint64 hostId) -> QCoro::Task<void> {
        const Map result = co_await showBindPanelAccountDialog(panel, hostId);
        // The panel may have been deleted while the dialog was open; the guarded pointer is then
        // null.
        if (!panel)
            co_return;
        // An empty result shows no message. The prompt is not hidden here: it goes when a status
        // message reports the account as bound.
        if (!result.isEmpty())
            showSuccessToast(str("宝塔账号绑定成功"));
    }(QPointer<ServerStatusPanel>(this), m_host.integer(QStringLiteral("id")));
}

void ServerStatusPanel::reportHover(bool scrolling)
{
    // The card may rebuild or drop this panel in the callback: call it from
    // the event loop, never from inside this panel's own event handling.
    QMetaObject::invokeMethod(
        this,
        [this, scrolling] {
            // Called through a copy, because the callback may delete this panel and with it the
            // member function object that would still be running.
            const std::function<void(bool)> callback = m_onHover;
            if (callback)
                callback(scrolling);
        },
        Qt::QueuedConnection);
}
