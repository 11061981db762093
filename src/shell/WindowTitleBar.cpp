/*
 * Draws the window buttons and moves, minimizes, maximizes or closes the window they belong to.
 * The bar looks up its host window, installs an event filter on it and mirrors its maximized state
 * in m_maximized, from which the middle button's icon and tip follow. It repeats the lookup when
 * it is shown or reparented, because it can be built before it is inside a window. Dragging is
 * independent of this: WindowDragArea records the start of a press and either hands the move to
 * the system or positions the window itself.
 */
#include "shell/WindowTitleBar.h"

#include "controls/Icons.h"
#include "controls/Theme.h"
#include "shell/Navigator.h"

#include <QAbstractButton>
#include <QEvent>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QWindow>

#include <cmath>

namespace {

constexpr int BoxRadius = 5;
constexpr int ChromeButtonWidth = 30;
// With three buttons of 30 and this padding on both sides the box is 4 + 90 + 4 = 98 wide.
constexpr int BoxPadding = 4;
const QColor ChromeIconColor{0x42, 0x42, 0x42};

QPoint rounded(const QPointF &point)
{
    // lround takes halves away from zero, so 17.5 becomes 18 and -0.5 becomes -1.
    return QPoint(int(std::lround(point.x())), int(std::lround(point.y())));
}

// A small button of the title bar drawing one window-chrome glyph: the
// window glyphs of "Material Design Icons" when installed, else the mapped
// glyph of "Material Icons".
class ChromeButton final : public QAbstractButton
{
public:
    ChromeButton(uint code, const QString &tip, QWidget *parent)
        : QAbstractButton(parent)
    {
        // Reachable with the Tab key, while a click leaves the keyboard focus where it was.
        setFocusPolicy(Qt::TabFocus);
        setCursor(Qt::ArrowCursor);
        setFixedSize(ChromeButtonWidth, WindowTitleBar::Height);
        // Makes Qt repaint the button when the pointer enters or leaves, which the hover colour in
        // paintEvent depends on.
        setAttribute(Qt::WA_Hover);
        setIconCode(code, tip);
    }

    uint iconCode() const { return m_code; }

    void setIconCode(uint code, const QString &tip)
    {
        m_code = code;
        setToolTip(tip);
        setAccessibleName(tip);
        update();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // A pressed button is usually under the pointer too, so the pressed state is tested first.
        // The focus colour is laid over either one.
        if (isDown())
            p.fillRect(rect(), Theme::PressedOverlay);
        else if (underMouse())
            p.fillRect(rect(), Theme::HoverOverlay);
        if (hasFocus())
            p.fillRect(rect(), Theme::FocusOverlay);
        // The font and the glyph must come from the same choice: an empty chrome glyph selects the
        // fallback for both.
        const QString chrome = Icons::chromeGlyph(m_code);
        if (!chrome.isEmpty())
            p.setFont(Icons::chromeFont(WindowTitleBar::IconSize));
        else
            p.setFont(Icons::font(WindowTitleBar::IconSize));
        p.setPen(ChromeIconColor);
        p.drawText(rect(), Qt::AlignCenter, chrome.isEmpty() ? Icons::glyph(m_code) : chrome);
    }

private:
    uint m_code = 0;
};

QString maximizeTip(bool maximized)
{
    return maximized ? QStringLiteral("还原") : QStringLiteral("最大化");
}

} // namespace

// ---------------------------------------------------------------------------
// WindowDragArea

WindowDragArea::WindowDragArea(QWidget *child, QWidget *parent)
    : QWidget(parent)
{
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    setChild(child);
}

void WindowDragArea::setChild(QWidget *child)
{
    // Without this return, setting the current child again would schedule it for deletion and then
    // put it back in the layout.
    if (child == m_child)
        return;
    if (m_child) {
        layout()->removeWidget(m_child);
        m_child->hide();
        // Deferred deletion lets the old child finish an event handler that may have led to this
        // call. It is hidden at once because it still exists until then.
        m_child->deleteLater();
    }
    m_child = child;
    if (m_child)
        layout()->addWidget(m_child);
}

void WindowDragArea::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    event->accept();
    m_pressed = true;
    m_dragging = false;
    m_startPointer = rounded(event->globalPosition());
    // Start positions are taken once per press; each later step is computed from them.
    m_startWindowPos = window()->pos();
}

void WindowDragArea::mouseMoveEvent(QMouseEvent *event)
{
    // The button state is checked as well as the flag, so a release that never arrived here does
    // not leave the window stuck to the pointer.
    if (!m_pressed || !(event->buttons() & Qt::LeftButton)) {
        QWidget::mouseMoveEvent(event);
        return;
    }
    event->accept();
    QWidget *win = window();
    if (!m_dragging) {
        // The system moves the window itself where it can (and then the
        // press ends here); otherwise the window follows the pointer.
        QWindow *handle = win->windowHandle();
        if (handle && handle->startSystemMove()) {
            // The system now handles the drag, and the release may not be delivered here, so the
            // press is ended now.
            m_pressed = false;
            return;
        }
        // From here on the system move is not tried again until the next press.
        m_dragging = true;
    }
    dragWindow(win, m_startWindowPos, m_startPointer, event->globalPosition());
}

void WindowDragArea::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton && m_pressed) {
        event->accept();
        m_pressed = false;
        m_dragging = false;
        return;
    }
    QWidget::mouseReleaseEvent(event);
}

void dragWindow(QWidget *window, const QPoint &windowPosAtStart, const QPointF &startPointer,
                const QPointF &currentPointer)
{
    if (!window)
        return;
    // With the window at (100, 50), a pointer going from (10.4, 20) to (25.6, 17.5) is rounded to
    // (10, 20) and (26, 18), so the window goes to (116, 48).
    window->move(windowPosAtStart + rounded(currentPointer) - rounded(startPointer));
}

bool toggleMaximize(QWidget *window)
{
    if (!window)
        return false;
    if (window->isMaximized())
        window->showNormal();
    else
        window->showMaximized();
    return window->isMaximized();
}

// ---------------------------------------------------------------------------
// WindowTitleBar

WindowTitleBar::WindowTitleBar(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("windowTitleBar"));
    setFixedHeight(Height);
    setAttribute(Qt::WA_TranslucentBackground);

    // The area starts without a child; setChild can fill it later.
    m_dragArea = new WindowDragArea(nullptr, this);
    m_dragArea->setObjectName(QStringLiteral("titleBarDragArea"));

    m_box = new QWidget(this);
    m_box->setObjectName(QStringLiteral("titleBarButtons"));
    m_minimize = new ChromeButton(MinimizeIcon, QStringLiteral("最小化"), m_box);
    m_maximize = new ChromeButton(MaximizeIcon, maximizeTip(false), m_box);
    m_close = new ChromeButton(CloseIcon, QStringLiteral("关闭"), m_box);
    auto *boxLayout = new QHBoxLayout(m_box);
    boxLayout->setContentsMargins(BoxPadding, 0, BoxPadding, 0);
    boxLayout->setSpacing(0);
    boxLayout->addWidget(m_minimize);
    boxLayout->addWidget(m_maximize);
    boxLayout->addWidget(m_close);

    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_dragArea, 1);
    layout->addWidget(m_box);

    connect(m_minimize, &QAbstractButton::clicked, this, [this] {
        // The host is looked up at each click, so the button acts on the window the bar is in at
        // that time.
        if (QWidget *w = hostWindow())
            w->showMinimized();
    });
    connect(m_maximize, &QAbstractButton::clicked, this, &WindowTitleBar::toggleMaximize);
    connect(m_close, &QAbstractButton::clicked, this, [this] {
        // The window answers a close request with the application's exit request.
        if (QWidget *w = hostWindow())
            w->close();
    });

    // Has to come last, because reading the window state updates the maximize button.
    followWindow();
}

WindowTitleBar::~WindowTitleBar()
{
    // m_window is a QPointer and is null if the window was destroyed first.
    if (m_window)
        m_window->removeEventFilter(this);
}

uint WindowTitleBar::maximizeButtonIcon() const
{
    return m_maximized ? RestoreIcon : MaximizeIcon;
}

uint WindowTitleBar::iconOf(const QAbstractButton *button)
{
    // ChromeButton has no Q_OBJECT macro, so qobject_cast could not tell it from other buttons. A
    // null pointer or another kind of button gives 0.
    if (auto *chrome = dynamic_cast<const ChromeButton *>(button))
        return chrome->iconCode();
    return 0;
}

void WindowTitleBar::toggleMaximize()
{
    QWidget *w = hostWindow();
    if (!w)
        return;
    if (m_maximized != w->isMaximized())
        readWindowState(); // the flag follows the window before acting on it
    ::toggleMaximize(w);
    // Updates the icon at once; if the window system applies the change later, the event filter
    // reads the state again.
    readWindowState();
}

QWidget *WindowTitleBar::hostWindow() const
{
    QWidget *own = window();
    // The bar's own window counts only if it is a native top-level window without a parent widget.
    // A bar that is still its own window, or one inside a child dialog, falls through to the
    // navigator's window.
    if (own && own != this && own->isWindow() && own->windowHandle() && !own->parentWidget())
        return own;
    if (Navigator *nav = Navigator::current()) {
        if (auto *root = qobject_cast<QWidget *>(nav->parent()))
            return root->window();
    }
    return nullptr;
}

void WindowTitleBar::followWindow()
{
    QWidget *w = hostWindow();
    // The filter moves only when the host has changed, so one window at a time is watched. A null
    // host is allowed and reads as not maximized.
    if (w != m_window) {
        if (m_window)
            m_window->removeEventFilter(this);
        m_window = w;
        if (m_window)
            m_window->installEventFilter(this);
    }
    readWindowState();
}

void WindowTitleBar::readWindowState()
{
    m_maximized = m_window && m_window->isMaximized();
    // The cast holds because the constructor creates m_maximize as a ChromeButton.
    static_cast<ChromeButton *>(m_maximize)->setIconCode(maximizeButtonIcon(), maximizeTip(m_maximized));
}

bool WindowTitleBar::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_window && event->type() == QEvent::WindowStateChange)
        readWindowState();
    // The event is only observed; passing it to the base class leaves its normal handling to the
    // window.
    return QWidget::eventFilter(watched, event);
}

bool WindowTitleBar::event(QEvent *event)
{
    // Shown inside a window (a page put on the stack): follow that window.
    if (event->type() == QEvent::Show || event->type() == QEvent::ParentChange)
        followWindow();
    return QWidget::event(event);
}

void WindowTitleBar::paintEvent(QPaintEvent *)
{
    // The white box behind the buttons, its lower-left corner rounded.
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF box = m_box->geometry();
    QPainterPath path;
    path.moveTo(box.topLeft());
    path.lineTo(box.topRight());
    path.lineTo(box.bottomRight());
    path.lineTo(box.left() + BoxRadius, box.bottom());
    // The arc runs clockwise from the bottom of a 10 by 10 square (270 degrees) to its left side
    // (180). For a box with left 200 and bottom 25 it joins (205, 25), where the last line ended,
    // to (200, 20), and closing the path draws the left edge.
    path.arcTo(QRectF(box.left(), box.bottom() - 2 * BoxRadius, 2 * BoxRadius, 2 * BoxRadius), 270, -90);
    path.closeSubpath();
    p.fillPath(path, Theme::Surface);
}
