/*
 * Builds the main window, brings up the interface and then the local service, and later takes the
 * application down again. Start-up runs straight through and returns the window, while closing is
 * a coroutine that waits for the service to exit before it lets the window go. The window's
 * "exiting" property carries the state between close requests.
 */
#include "shell/Startup.h"

#include "controls/Overlay.h"
#include "controls/Theme.h"
#include "service/Preferences.h"
#include "service/ServiceStarter.h"
#include "service/SystemApi.h"
#include "shell/AppRoot.h"
#include "shell/MainWindow.h"

#include <QApplication>
#include <QPointer>
#include <QTimer>

#include <cstdio>

namespace {

// TARNWICK_EXIT_AFTER_FIRST_PAINT=1 makes the application print "first-paint"
// once the window has painted and quit (used by the start-up benchmark).
class FirstPaintProbe : public QObject
{
public:
    explicit FirstPaintProbe(QWidget *window) : QObject(window), m_window(window)
    {
        qApp->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (!m_done && event->type() == QEvent::Paint) {
            auto *widget = qobject_cast<QWidget *>(watched);
            // The filter sits on the application and sees events of all its widgets, so paints in
            // other top-level windows are ruled out here.
            if (widget && widget->window() == m_window) {
                m_done = true;
                // The zero timer lets the current paint event finish before the application quits.
                QTimer::singleShot(0, qApp, [] {
                    std::printf("first-paint\n");
                    std::fflush(stdout);
                    QCoreApplication::exit(0);
                });
            }
        }
        return false;
    }

private:
    QWidget *m_window;
    bool m_done = false;
};

} // namespace

void configureLoadingOverlay() {}

MainWindow *startApplication(QApplication &app)
{
    preloadServiceLibrary();
    Theme::apply(app);

    auto *window = new MainWindow;
    window->setAttribute(Qt::WA_DeleteOnClose);
    connectExitRequest(window);
    if (qEnvironmentVariableIntValue("TARNWICK_EXIT_AFTER_FIRST_PAINT") == 1)
        new FirstPaintProbe(window);
    configureMainWindow(window);

    configureLoadingOverlay();

    // Must precede the interface start: a successful start-up attempt stores its access token
    // through appPreferences().
    setAppPreferences(createSettingsPreferenceStore());
    startInterfaceAndService(window);
    return window;
}

void startInterfaceAndService(MainWindow *window, ServiceStartOptions options)
{
    announceLocalServiceStart();
    window->root()->start(QStringLiteral("/"));
    startLocalService(std::move(options));
}

QCoro::Task<void> onAppExitRequested(MainWindow *window)
{
    // A second request while the first is answered changes nothing.
    if (window->property("exiting").toBool())
        co_return;
    // Set before the first co_await, so a request arriving during the wait already finds it.
    window->setProperty("exiting", true);
    // The window deletes itself on close, so it may be gone when the coroutine resumes; the guard
    // is then null.
    QPointer<MainWindow> guard(window);
    showLoadingToast(QStringLiteral("正在关闭软件"));
    co_await exitService();
    co_await dismissLoadingToast();
    if (guard) {
        guard->allowClose();
        guard->close(); // the last window closing ends the application
    }
}

void connectExitRequest(MainWindow *window)
{
    QObject::connect(window, &MainWindow::exitRequested, window, [window] { onAppExitRequested(window); });
}
