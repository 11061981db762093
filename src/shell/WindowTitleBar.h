#pragma once

#include <QPoint>
#include <QPointF>
#include <QPointer>
#include <QWidget>

class QAbstractButton;

// Turns a piece of screen into a handle that moves the window: a press on it
// (where no control of its own takes the press) and a drag move the window.
// The system's own move is used where the platform offers it; elsewhere the
// window follows the pointer by the distance it has travelled.
class WindowDragArea : public QWidget
{
    Q_OBJECT
public:
    // The area takes ownership of child and lets it fill the area.
    explicit WindowDragArea(QWidget *child = nullptr, QWidget *parent = nullptr);

    QWidget *child() const { return m_child; }
    // Puts another child in place of the current one (the old one is deleted).
    void setChild(QWidget *child);

    // True while a drag moves the window by the pointer's distance.
    bool isDragging() const { return m_dragging; }

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    QWidget *m_child = nullptr;
    bool m_pressed = false;
    bool m_dragging = false;
    QPoint m_startPointer;     // global pointer position at the press, rounded
    QPoint m_startWindowPos;   // the window's position at the press
};

// One step of a drag: puts the window at the position it had when the drag
// started plus the distance the pointer has travelled since (both pointer
// positions taken to the nearest integer first). Working from the start
// position keeps overlapping steps from adding up.
void dragWindow(QWidget *window, const QPoint &windowPosAtStart, const QPointF &startPointer,
                const QPointF &currentPointer);

// Maximizes the window when it is not maximized, otherwise restores it;
// returns whether the window is maximized afterwards.
bool toggleMaximize(QWidget *window);

// The 25-high strip across the top of a page's content area: a transparent
// drag area over the free width and, at the right, a white box (lower-left
// corner rounded) with the minimize, maximize/restore and close buttons.
//
// The middle button shows 0xE158 (maximize) while the window is not maximized
// and 0xE190 (restore) while it is; the bar reads the window's state when it
// joins a window, after its own toggle, and whenever the state changes.
// Close asks the window to close: the window turns that into the
// application's exit request.
class WindowTitleBar : public QWidget
{
    Q_OBJECT
public:
    explicit WindowTitleBar(QWidget *parent = nullptr);
    ~WindowTitleBar() override;

    static constexpr int Height = 25;
    static constexpr int IconSize = 16;

    // Named icon code points of the three buttons.
    static constexpr uint MinimizeIcon = 0xE516;
    static constexpr uint MaximizeIcon = 0xE158;
    static constexpr uint RestoreIcon = 0xE190;
    static constexpr uint CloseIcon = 0xE16A;

    bool isMaximizedFlag() const { return m_maximized; }
    // The icon the middle button shows now (MaximizeIcon or RestoreIcon).
    uint maximizeButtonIcon() const;

    QAbstractButton *minimizeButton() const { return m_minimize; }
    QAbstractButton *maximizeButton() const { return m_maximize; }
    QAbstractButton *closeButton() const { return m_close; }
    WindowDragArea *dragArea() const { return m_dragArea; }
    // The named code point a button of the bar draws.
    static uint iconOf(const QAbstractButton *button);

    // The middle button's action.
    void toggleMaximize();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    bool event(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    // The window the bar belongs to: its own top-level window once it is in
    // one, before that the window of the application's navigator.
    QWidget *hostWindow() const;
    void followWindow();
    void readWindowState();

    WindowDragArea *m_dragArea;
    QWidget *m_box;
    QAbstractButton *m_minimize;
    QAbstractButton *m_maximize;
    QAbstractButton *m_close;
    QPointer<QWidget> m_window;
    bool m_maximized = false;
};
