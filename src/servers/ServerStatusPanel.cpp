// Stand-in until the real one lands.
#include "servers/ServerStatusPanel.h"

ServerStatusPanel::ServerStatusPanel(Map host, std::function<void(bool)> onHover, QWidget *parent)
    : QWidget(parent), m_host(std::move(host)), m_onHover(std::move(onHover))
{
}
ServerStatusPanel::~ServerStatusPanel() = default;
void ServerStatusPanel::setHost(const Map &host) { m_host = host; }
