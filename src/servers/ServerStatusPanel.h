#pragma once

#include "service/Map.h"

#include <QUrl>
#include <QElapsedTimer>
#include <QWidget>

#include <functional>
#include <optional>

class ElidedLabel;
class QGridLayout;
class QLabel;
class QScrollArea;
class QTimer;
class QWebSocket;
class StatusGauge;
class StatusLogBox;

// What the status panel shows of one server, read from its status messages.
struct HostStatus
{
    std::optional<double> load;   // 0.0 to 1.0; none = the ring spins
    std::optional<double> cpu;
    std::optional<double> memory;
    QString loadLabel = QStringLiteral("负载状态");
    QString memoryLabel = QStringLiteral("内存");
    Map log;                      // {"title", "content"}; empty = show the server's data
    bool panelBound = true;       // false shows the bind prompt

    bool operator==(const HostStatus &other) const = default;
};

// Reads one message of the status socket over the state shown before it. A
// message that is not a JSON object changes nothing. Figures that are missing,
// not numbers, or divide by a zero "memTotal" or "max" leave their gauge
// without a value (spinning); the load label then keeps its text.
HostStatus readHostStatus(const HostStatus &previous, const QString &message, const Map &host);
// The state after the socket failed: the log shows "连接失败01"; the gauges keep their values.
HostStatus withConnectionError(const HostStatus &previous, const QString &errorText);
// The status socket's address for the service's base address and access token.
QUrl hostStatusSocketUrl(const QString &serviceBaseUrl, const QString &accessToken);

// The HTTP status with which the service refused a socket's opening
// handshake, read from the socket's error text; 0 when the error was no
// refused handshake (a refused connection, a reset, a time-out).
int refusedHandshakeStatus(const QString &errorText);

// The lower half of a server card: load, CPU and memory gauges fed by the
// service's status WebSocket, the server's data or its latest log, and the
// prompt to bind a panel account. It keeps its own socket and reconnects
// every second after the socket ended, until the service says the session
// has ended (a handshake refused with 401 or 403, or a close with 1008): then
// it stops and the window signs out, once for all its cards.
class ServerStatusPanel : public QWidget
{
    Q_OBJECT
public:
    static constexpr int ReconnectIntervalMs = 1000;
    // A socket whose opening handshake has not finished after this long is
    // given up as failed (the toolkit's client never times it out).
    static int handshakeTimeoutMs();
    static void setHandshakeTimeoutMs(int ms);

    // onHover(false) when the pointer enters the log box, onHover(true) when it leaves.
    ServerStatusPanel(Map host, std::function<void(bool)> onHover, QWidget *parent = nullptr);
    ~ServerStatusPanel() override;

    // A new record for this card; reconnects when "name", "port" or "password" changed.
    void setHost(const Map &host);
    const Map &host() const { return m_host; }

    const HostStatus &status() const { return m_status; }
    // False once the service said the session has ended: the panel no longer reconnects.
    bool isReconnecting() const;
    StatusGauge *loadGauge() const { return m_loadGauge; }
    StatusGauge *cpuGauge() const { return m_cpuGauge; }
    StatusGauge *memoryGauge() const { return m_memoryGauge; }
    QWidget *serverData() const { return m_data; }
    StatusLogBox *logBox() const { return m_logBox; }
    QWidget *bindPrompt() const { return m_prompt; }

private:
    static QString connectionKeyOf(const Map &host);

    void connectStatusSocket();
    void closeStatusSocket();
    void onTick();
    void onMessage(const QString &message);
    void onSocketError();
    void onSocketEnded();
    void onSessionEnded();
    void showStatus();
    void showServerData();
    void bindPanelAccount();
    void reportHover(bool scrolling);

    Map m_host;
    std::function<void(bool)> m_onHover;
    QString m_connectionKey;
    QString m_socketToken; // the access token the current socket was opened with
    QWebSocket *m_socket = nullptr;
    bool m_streamOpen = false;
    QElapsedTimer m_opening; // since the current socket was opened
    QTimer *m_reconnectTimer = nullptr;
    HostStatus m_status;

    StatusGauge *m_loadGauge = nullptr;
    StatusGauge *m_cpuGauge = nullptr;
    StatusGauge *m_memoryGauge = nullptr;
    QWidget *m_data = nullptr;
    QLabel *m_hostLine = nullptr;
    QLabel *m_cpuLine = nullptr;
    QLabel *m_memLine = nullptr;
    ElidedLabel *m_osLine = nullptr;
    StatusLogBox *m_logBox = nullptr;
    QWidget *m_prompt = nullptr;
};

// The black log box: the title on a blue-grey label at the top left, the
// content under it, scrolled to its end. A tap on either copies the content.
class StatusLogBox : public QWidget
{
    Q_OBJECT
public:
    StatusLogBox(std::function<void()> onCopy, std::function<void(bool)> onInside, QWidget *parent = nullptr);

    void setLog(const QString &title, const QString &content);
    QString title() const;
    QString content() const;
    QLabel *titleLabel() const { return m_title; }
    QLabel *contentLabel() const { return m_content; }
    QWidget *contentArea() const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    std::function<void()> m_onCopy;
    std::function<void(bool)> m_onInside;
    QScrollArea *m_scroll = nullptr;
    QLabel *m_title = nullptr;
    QLabel *m_content = nullptr;
    QObject *m_pressedOn = nullptr;
    bool m_stickToEnd = true;
};
