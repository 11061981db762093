#include "shell/AppRoot.h"

#include "controls/Overlay.h"
#include "controls/Theme.h"

#include <QPalette>

AppRoot::AppRoot(QWidget *parent, Navigator::RouteBuilder builder)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("appRoot"));
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Theme::Background);
    setPalette(pal);

    // Created in stacking order: pages, then dialogs, then the overlay on top.
    m_pageArea = new QWidget(this);
    m_pageArea->setObjectName(QStringLiteral("pageArea"));
    m_dialogArea = new QWidget(this);
    m_dialogArea->setObjectName(QStringLiteral("dialogArea"));
    m_overlay = new OverlayHost(this);
    m_navigator = new Navigator(m_pageArea, m_dialogArea, this);
    m_navigator->setRouteBuilder(std::move(builder));

    m_dialogArea->raise();
    m_overlay->raise();
}

AppRoot::~AppRoot()
{
    // The navigator goes first, so that it does not follow its pages as they die.
    delete m_navigator;
    m_navigator = nullptr;
}

void AppRoot::start(const QString &initialRoute)
{
    m_navigator->replaceAll(initialRoute);
}

void AppRoot::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    m_pageArea->setGeometry(rect());
    m_dialogArea->setGeometry(rect());
    m_overlay->setGeometry(rect());
    m_dialogArea->raise();
    m_overlay->raise();
}
