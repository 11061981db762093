#pragma once

#include "controls/Overlay.h"
#include "service/Map.h"
#include "shell/MainWindow.h"

#include <QApplication>
#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QList>
#include <QString>
#include <QWidget>

#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

class QLineEdit;

// Helpers for tests that drive real widgets offscreen.
//
// Finders look at visible widgets only (a covered page is hidden, so its
// widgets are not found), under `root` or, without one, in every top-level
// window. Clicks and typing go through the same event path as the
// operator's, so the overlay and open dialogs block them as they block the
// operator.
class Page;

namespace Ui {

// Text: QLabel text, QAbstractButton text (without its '&' mnemonic marks),
// or accessible name, equal to `text`.
QList<QWidget *> findAllByText(const QString &text, QWidget *root = nullptr);
QWidget *findByText(const QString &text, QWidget *root = nullptr);
// Hint: placeholder text of QLineEdit, QTextEdit, QPlainTextEdit or QComboBox.
QWidget *findByHint(const QString &hint, QWidget *root = nullptr);
QWidget *findByToolTip(const QString &toolTip, QWidget *root = nullptr);
QWidget *findByName(const QString &objectName, QWidget *root = nullptr);
// Every visible widget of a type under root (in creation order).
template<typename T>
QList<T *> findAll(QWidget *root = nullptr);

// True when a click at the widget's centre would reach it: it is visible and
// enabled, and the widget under that point is this widget or inside it (not
// the overlay, not a dialog's scrim).
bool isReachable(QWidget *widget);
// Clicks the widget's centre when it is reachable; returns whether it was.
// Use as QVERIFY(Ui::click(w)); a blocked click sends nothing.
bool click(QWidget *widget, Qt::MouseButton button = Qt::LeftButton);
// Clicks the point `at` of `area` (in its own coordinates) as the operator
// would: the click goes to the widget under that point. Returns that widget,
// or nullptr (nothing sent) when area is hidden or disabled or the point is
// not on area or a widget inside it (outside it, or under the overlay or a
// dialog's scrim).
QWidget *clickAt(QWidget *area, const QPoint &at);
// findByText + click; false when nothing visible has the text or it is blocked.
bool clickText(const QString &text, QWidget *root = nullptr);

// Types into a text field as the operator would (Chinese included): focuses
// it, selects what it holds and commits `text` through the input method, so
// the field emits textEdited/textChanged. `field` may also be a composite
// control that holds one line edit. Returns whether the field then holds
// the text (false when the overlay or a dialog blocked the typing).
bool typeText(QWidget *field, const QString &text);
// The QLineEdit of a field or composite control (itself, or its first child).
QLineEdit *lineEditOf(QWidget *field);

// The overlay of the current window.
OverlayState overlay();
// Waits until the overlay shows `kind` (and `text`, when given).
bool waitForOverlay(OverlayState::Kind kind, const QString &text = QString(), int timeoutMs = 5000);
// Waits until no overlay is shown.
bool waitForOverlayGone(int timeoutMs = 5000);
// Taps the overlay's mask near the window's top-left corner, off the panel.
void tapOverlay();

// A route builder that builds a plain empty page for every route (dialog tests).
Page *blankPage(const QString &route, const std::optional<Map> &argument);

// Whether an awaited dialog (or any task) has completed, and with what.
template<typename T>
struct Outcome
{
    bool done = false;
    T value{};
};

// Runs the task and records its completion (and result) in out.
template<typename T>
QCoro::Task<void> track(QCoro::Task<T> task, std::shared_ptr<Outcome<T>> out)
{
    out->value = co_await std::move(task);
    out->done = true;
}
inline QCoro::Task<void> track(QCoro::Task<void> task, std::shared_ptr<Outcome<bool>> out)
{
    co_await std::move(task);
    out->done = true;
}

// A PNG file of one opaque colour, as a service would serve a picture.
QByteArray pngBytes(const QColor &color, const QSize &size);

// What the window's backing store holds over the widget (the pixels the
// operator sees, scrolled ones included), and the count of its pixels that
// differ from the widget drawn afresh (its grab); -1 when the sizes differ.
QImage shownOnScreen(QWidget *widget);
int pixelsUnlikeAFreshPaint(QWidget *widget);

// Saves a grab of the widget to shots/<name>.png of the source tree when the
// environment variable TARNWICK_SHOTS is set (to a folder: there instead).
// Returns the path written, or an empty string.
QString saveShot(QWidget *widget, const QString &name);

// One application window for a test, offscreen at 1024 by 750: fades and
// dialog animations off, an in-memory preference store, the theme applied.
// Without a builder, routes are built by the route table.
class TestApp
{
public:
    explicit TestApp(Navigator::RouteBuilder builder = generateRoute);
    ~TestApp();

    TestApp(const TestApp &) = delete;
    TestApp &operator=(const TestApp &) = delete;

    MainWindow *window() const { return m_window.get(); }
    AppRoot *root() const { return m_window->root(); }
    Navigator *navigator() const { return m_window->root()->navigator(); }
    OverlayHost *overlayHost() const { return m_window->root()->overlay(); }

    // Removes every page and dialog and opens one route.
    void open(const QString &route, std::optional<Map> argument = std::nullopt);
    Page *topPage() const;
    Page *topDialog() const;

private:
    std::unique_ptr<MainWindow> m_window;
};

// Applies the theme once per process (fonts, palette, style sheet).
void applyTheme();
// Lets pending deferred deletions (deleteLater) run.
void flushDeletes();

template<typename T>
QList<T *> findAll(QWidget *root)
{
    QList<T *> out;
    QList<QWidget *> roots;
    if (root)
        roots.append(root);
    else
        roots = QApplication::topLevelWidgets();
    for (QWidget *r : std::as_const(roots)) {
        if (auto *self = qobject_cast<T *>(r); self && r->isVisible())
            out.append(self);
        for (T *w : r->template findChildren<T *>()) {
            if (w->isVisible())
                out.append(w);
        }
    }
    return out;
}

} // namespace Ui
