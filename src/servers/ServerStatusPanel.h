#pragma once

#include "service/Map.h"

#include <QWidget>

#include <functional>

// The lower half of a server card: load, CPU and memory gauges fed by the
// service's status WebSocket, the server's data or its latest log, and the
// prompt to bind a panel account. It keeps its own socket and reconnects
// every second after the socket ended.
class ServerStatusPanel : public QWidget
{
    Q_OBJECT
public:
    // onHover(false) when the pointer enters the log box, onHover(true) when it leaves.
    ServerStatusPanel(Map host, std::function<void(bool)> onHover, QWidget *parent = nullptr);
    ~ServerStatusPanel() override;

    // A new record for this card; reconnects when "name", "port" or "password" changed.
    void setHost(const Map &host);
    const Map &host() const { return m_host; }

private:
    Map m_host;
    std::function<void(bool)> m_onHover;
};
