#pragma once

#include "shell/AppRoot.h"

#include <QWidget>

#include <qcoro/qcorotask.h>

// The one window of the application: frameless (the pages draw their own
// title bar), with a transparent background, holding the AppRoot.
//
// A close request (the system's or the title bar's) does not close the
// window: it emits exitRequested(), and the application closes the window
// after allowClose() once the service has been told to exit.
class MainWindow : public QWidget
{
    Q_OBJECT
public:
    explicit MainWindow(Navigator::RouteBuilder builder = generateRoute, QWidget *parent = nullptr);
    ~MainWindow() override;

    AppRoot *root() const { return m_root; }

    // Lets the next close request close the window.
    void allowClose() { m_closeAllowed = true; }
    bool isCloseAllowed() const { return m_closeAllowed; }

Q_SIGNALS:
    void exitRequested();

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    AppRoot *m_root;
    bool m_closeAllowed = false;
};

// Initial and minimum size, position, title and look of the window; shows
// and activates it. Runs alongside the rest of start-up.
QCoro::Task<void> configureMainWindow(MainWindow *window);

inline constexpr int MainWindowWidth = 1024;
inline constexpr int MainWindowHeight = 750;
inline constexpr int MainWindowMinHeight = 550;
