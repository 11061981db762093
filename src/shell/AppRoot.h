#pragma once

#include "shell/Navigator.h"
#include "shell/RouteTable.h"

#include <QWidget>

class OverlayHost;

// The root of the user interface inside the main window: the page area, the
// dialog layer above it and the overlay above everything, dialogs included.
// The initial route "/" is opened by start().
class AppRoot : public QWidget
{
    Q_OBJECT
public:
    // Every route is built by `builder`: generateRoute unless a caller (a
    // test) gives its own.
    explicit AppRoot(QWidget *parent = nullptr, Navigator::RouteBuilder builder = generateRoute);
    ~AppRoot() override;

    Navigator *navigator() const { return m_navigator; }
    OverlayHost *overlay() const { return m_overlay; }
    QWidget *pageArea() const { return m_pageArea; }
    QWidget *dialogArea() const { return m_dialogArea; }

    // Opens the initial route.
    void start(const QString &initialRoute = QStringLiteral("/"));

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    QWidget *m_pageArea;
    QWidget *m_dialogArea;
    OverlayHost *m_overlay;
    Navigator *m_navigator;
};
