#pragma once

#include "service/Completion.h"

#include <QString>
#include <QWidget>

#include <memory>

#include <qcoro/qcorotask.h>

// The one overlay of the window: the loading overlay and the four toasts.
//
// All functions are free and callable from anywhere on the UI thread; they act
// on the OverlayHost installed by AppRoot. Showing any overlay replaces the
// shown one at once (without its fade-out, cancelling its timer).

namespace Icon {
// Named code points of the icons the application draws (see controls/Icons.h).
inline constexpr uint ErrorOutline = 0xE238;
inline constexpr uint InfoOutline = 0xE33D;
inline constexpr uint Done = 0xE1F6;
inline constexpr uint Warning = 0xF889;
} // namespace Icon

void showErrorToast(const QString &message);
void showInfoToast(const QString &message);
void showSuccessToast(const QString &message, int durationMs = 2000);
void showIconToast(const QString &message, uint icon = Icon::Warning, bool closeOnTap = false);
// Completes when the overlay has appeared (after its fade-in). Callers need not await it.
QCoro::Task<void> showLoadingToast(const QString &status = {});
// Closes whatever overlay is shown with its fade-out; completes when it is gone.
QCoro::Task<void> dismissLoadingToast();
// True from the moment any overlay is shown until its closing has finished.
bool isOverlayShown();

// What the overlay shows, for tests and tools.
struct OverlayState
{
    enum class Kind { None, Loading, Error, Info, Success, Icon };
    Kind kind = Kind::None;
    QString text;
    uint icon = 0;           // named code point; 0 for the loading indicator
    bool closeOnTap = false;
    bool fadingOut = false;
};
OverlayState overlayState();

// The widget that draws the overlay: a black translucent mask over the whole
// window that takes every pointer and key event while shown, with a dark
// rounded panel holding the 45-pixel indicator or icon above the status text.
class OverlayHost : public QWidget
{
    Q_OBJECT
public:
    explicit OverlayHost(QWidget *parent);
    ~OverlayHost() override;

    // The host the free functions act on (the last one constructed and alive).
    static OverlayHost *current();

    // The operations behind the free functions. showOverlay's completion is
    // set when the overlay has appeared (or was replaced before that);
    // dismissOverlay's when it is gone. durationMs > 0 closes the overlay that
    // long after it appeared (the success toast).
    Signal showOverlay(OverlayState::Kind kind, const QString &text, uint icon, bool closeOnTap,
                       int durationMs = 0);
    Signal dismissOverlay();
    OverlayState state() const;
    bool isOverlayShown() const;

    // Fade durations in milliseconds (tests may set 0).
    static void setFadeDuration(int ms);
    static int fadeDuration();

    // Where the panel stands (host coordinates); empty while nothing is shown.
    QRect panelRect() const;
    // The panel: carries the shown text as its accessible name.
    QWidget *panel() const;

    struct Private;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    std::unique_ptr<Private> d;
};
