#include "shell/MainWindow.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QCloseEvent>
#include <QCursor>
#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QVBoxLayout>

namespace {

// The window is a window (a frame on the accessibility bus) for assistive
// technology, named by its title; a plain widget would count as a filler.
QAccessibleInterface *mainWindowAccessible(const QString &, QObject *object)
{
    if (auto *window = qobject_cast<MainWindow *>(object))
        return new QAccessibleWidget(window, QAccessible::Window);
    return nullptr;
}

} // namespace

MainWindow::MainWindow(Navigator::RouteBuilder builder, QWidget *parent)
    : QWidget(parent, Qt::Window | Qt::FramelessWindowHint | Qt::WindowMinMaxButtonsHint
                          | Qt::WindowCloseButtonHint | Qt::WindowSystemMenuHint)
{
    static const bool accessibleInstalled = [] {
        QAccessible::installFactory(mainWindowAccessible);
        return true;
    }();
    Q_UNUSED(accessibleInstalled);
    setObjectName(QStringLiteral("mainWindow"));
    setAttribute(Qt::WA_TranslucentBackground);
    setWindowTitle(QStringLiteral("Tarnwick"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_root = new AppRoot(this, std::move(builder));
    layout->addWidget(m_root);
}

MainWindow::~MainWindow() = default;

void MainWindow::closeEvent(QCloseEvent *event)
{
    if (m_closeAllowed) {
        event->accept();
        return;
    }
    event->ignore();
    Q_EMIT exitRequested();
}

QCoro::Task<void> configureMainWindow(MainWindow *window)
{
    QPointer<MainWindow> w(window);
    if (!w)
        co_return;

    // A window left full-screen, maximized or minimized starts as a normal one.
    const Qt::WindowStates special = Qt::WindowFullScreen | Qt::WindowMaximized | Qt::WindowMinimized;
    if (w->windowState() & special)
        w->setWindowState(w->windowState() & ~special);

    w->resize(MainWindowWidth, MainWindowHeight);

    // Centred on the display under the mouse pointer. The top edge stays on the
    // display: the title bar is the only handle to move a frameless window.
    QScreen *screen = QGuiApplication::screenAt(QCursor::pos());
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (screen) {
        const QRect room = screen->availableGeometry();
        const int x = room.left() + (room.width() - MainWindowWidth) / 2;
        const int y = room.top() + (room.height() - MainWindowHeight) / 2;
        w->move(std::max(room.left(), x), std::max(room.top(), y));
    }
    w->setMinimumSize(MainWindowWidth, MainWindowMinHeight);
    w->setWindowTitle(QStringLiteral("Tarnwick"));
    w->show();
    w->raise();
    w->activateWindow();
    co_return;
}
