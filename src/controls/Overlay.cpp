/*
 * Runs a modal overlay as a small state machine: hidden, fading in, shown, fading out. The free
 * functions at the end pass their calls to the current host, where showOverlay and dismissOverlay
 * set the phase, store a completion in a waiter list and start a fade. The end of the fade moves
 * the phase on and releases the waiters; after a fade-out, clear() resets the state and hides the
 * widget. While the overlay is up, a filter on the application object keeps input from the rest of
 * the window. Painting uses rectangles and a text layout that relayout() prepares beforehand.
 */
#include "controls/Overlay.h"

#include "controls/Icons.h"
#include "controls/Theme.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QTextLayout>
#include <QTimer>
#include <QVariantAnimation>

#include <cmath>
#include <utility>

namespace {

// Time of a full fade between 0 and 1, shared by all hosts; startFade() shortens it for a partial
// one.
int s_fadeMs = 200;

constexpr int IndicatorSize = 45;
constexpr int PanelRadius = 10;
constexpr int PaddingH = 20;
constexpr int PaddingV = 15;
constexpr int TextGap = 12;
constexpr int TextPixelSize = 15;
constexpr int MinTextWidth = 120;
constexpr qreal TextWidthShare = 0.6; // of the window's width
constexpr int SpinPeriodMs = 1200;
constexpr int SpinTickMs = 60;
constexpr int SpinDots = 12;

const QColor MaskColor(0, 0, 0, 128);
const QColor PanelColor(0x33, 0x33, 0x33, 230);

// Living hosts in order of construction; the last entry is the current one.
QList<OverlayHost *> &hosts()
{
    static QList<OverlayHost *> list;
    return list;
}

// True when `widget` sits inside `window`, across nested top-level widgets
// (popups and tool windows opened from the window count as inside).
bool belongsTo(const QWidget *widget, const QWidget *window)
{
    for (const QWidget *w = widget; w; w = w->parentWidget()) {
        if (w == window)
            return true;
    }
    return false;
}

bool isPointerEvent(QEvent::Type type)
{
    switch (type) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::Wheel:
    case QEvent::ContextMenu:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TabletPress:
    case QEvent::TabletRelease:
    case QEvent::TabletMove:
    case QEvent::DragEnter:
    case QEvent::DragMove:
    case QEvent::Drop:
        return true;
    default:
        return false;
    }
}

// ShortcutOverride belongs here because Qt sends it ahead of the key press to ask whether a widget
// wants the key for itself.
bool isKeyboardEvent(QEvent::Type type)
{
    switch (type) {
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ShortcutOverride:
    case QEvent::InputMethod:
        return true;
    default:
        return false;
    }
}

} // namespace

struct OverlayHost::Private
{
    enum class Phase { Hidden, FadingIn, Shown, FadingOut };

    OverlayHost *q = nullptr;
    OverlayState state;
    Phase phase = Phase::Hidden;
    qreal opacity = 0;
    int durationMs = 0;
    int spinStep = 0;
    bool pressed = false;
    // Mirrors whether the application-wide filter is installed; changed only by setFiltering().
    bool filtering = false;

    QVariantAnimation *fade = nullptr;
    QTimer *closeTimer = nullptr;
    QTimer *spinTimer = nullptr;
    QWidget *panel = nullptr;

    // Completions handed out and not yet set. They are released when their phase is reached, when
    // another overlay takes over, or when the host is destroyed.
    QList<Signal> appearWaiters;
    QList<Signal> goneWaiters;
    // Guarded pointer, since the widget may be deleted while the overlay is up.
    QPointer<QWidget> previousFocus;

    QRect panelRect;
    QRect iconRect;
    QPointF textOrigin;
    std::unique_ptr<QTextLayout> text;

    // Empties the list before setting anything, so a waiter added in reaction to set() lands in
    // the fresh list and neither disturbs the loop nor is released too early.
    static void setAll(QList<Signal> &waiters)
    {
        const QList<Signal> pending = std::exchange(waiters, {});
        for (Signal s : pending)
            s.set();
    }

    // Fades from the present opacity, with the time scaled to the distance left: with 200 ms for a
    // full fade, going from 0.4 to 1 takes 120 ms. A distance or duration of zero finishes inside
    // this call, so the phase and the waiter must be in place before it.
    void startFade(qreal to)
    {
        fade->stop();
        const int ms = int(std::lround(s_fadeMs * std::abs(to - opacity)));
        if (ms <= 0) {
            opacity = to;
            q->update();
            fadeFinished();
            return;
        }
        fade->setStartValue(opacity);
        fade->setEndValue(to);
        fade->setDuration(ms);
        fade->start();
    }

    void fadeFinished()
    {
        if (phase == Phase::FadingIn) {
            phase = Phase::Shown;
            // The display time starts only after the fade-in: 2000 ms after a 200 ms fade means
            // the closing begins about 2200 ms after the call.
            if (durationMs > 0)
                closeTimer->start(durationMs);
            setAll(appearWaiters);
        } else if (phase == Phase::FadingOut) {
            clear();
        }
    }

    // Returns to the hidden state. Waiters are released last, so code resumed by them finds the
    // overlay fully gone and can show a new one.
    void clear()
    {
        closeTimer->stop();
        spinTimer->stop();
        fade->stop();
        phase = Phase::Hidden;
        state = OverlayState{};
        opacity = 0;
        pressed = false;
        text.reset();
        panelRect = {};
        panel->setAccessibleName(QString());
        setFiltering(false);
        // Read before hide(), because hiding a widget takes its focus away. Focus goes back only
        // if the overlay still held it and the earlier widget is alive and visible.
        const bool hadFocus = q->hasFocus();
        q->hide();
        if (hadFocus && previousFocus && previousFocus->isVisible())
            previousFocus->setFocus(Qt::OtherFocusReason);
        previousFocus = nullptr;
        setAll(appearWaiters);
        setAll(goneWaiters);
    }

    // Installs or removes the filter only on a change. On the application object it sees the
    // events of every window, so eventFilter() has to narrow them down.
    void setFiltering(bool on)
    {
        if (on == filtering)
            return;
        filtering = on;
        if (on)
            qApp->installEventFilter(q);
        else
            qApp->removeEventFilter(q);
    }

    // Computes the panel, icon and text positions from the host's size. It must run after a change
    // of text or size, because painting reads only the results.
    void relayout()
    {
        text.reset();
        if (state.kind == OverlayState::Kind::None) {
            panelRect = {};
            panel->setGeometry(QRect());
            return;
        }
        int textW = 0;
        int textH = 0;
        if (!state.text.isEmpty()) {
            // Room for the text inside the padding: a 1000-pixel window gives 600 - 40 = 560. A
            // 200-pixel one would give 80, so the minimum of 120 applies and the panel exceeds its
            // share of the width.
            const int maxW = std::max(MinTextWidth, int(q->width() * TextWidthShare) - 2 * PaddingH);
            // A line break of the message starts a new line of the panel.
            QString shown = state.text;
            // QTextLayout handles a single paragraph and does not break at a newline, but does at
            // a line separator.
            shown.replace(QLatin1Char('\n'), QChar::LineSeparator);
            text = std::make_unique<QTextLayout>(shown, Theme::uiFont(TextPixelSize));
            QTextOption option;
            option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
            text->setTextOption(option);
            text->beginLayout();
            qreal y = 0;
            qreal widest = 0;
            // Lines are collected because centring needs the widest one, known only after the last
            // line is laid out.
            QList<QTextLine> lines;
            for (QTextLine line = text->createLine(); line.isValid(); line = text->createLine()) {
                line.setLineWidth(maxW);
                line.setPosition(QPointF(0, y));
                y += line.height();
                widest = std::max(widest, line.naturalTextWidth());
                lines.append(line);
            }
            text->endLayout();
            // Centre each line under the icon.
            for (QTextLine &line : lines)
                line.setPosition(QPointF((widest - line.naturalTextWidth()) / 2, line.position().y()));
            textW = int(std::ceil(widest));
            textH = int(std::ceil(y));
        }
        const int contentW = std::max(IndicatorSize, textW);
        // The gap counts only when there is text. A text of 100 by 20 gives a content of 100 by 77
        // and a panel of 140 by 107; without text the panel is 85 by 75.
        const int contentH = IndicatorSize + (textH > 0 ? TextGap + textH : 0);
        const QSize panelSize(contentW + 2 * PaddingH, contentH + 2 * PaddingV);
        panelRect = QRect(QPoint((q->width() - panelSize.width()) / 2, (q->height() - panelSize.height()) / 2),
                          panelSize);
        iconRect = QRect(panelRect.left() + (panelSize.width() - IndicatorSize) / 2, panelRect.top() + PaddingV,
                         IndicatorSize, IndicatorSize);
        // QRect::bottom() is the last row inside the rectangle, hence the + 1 to get below the
        // icon.
        textOrigin = QPointF(panelRect.left() + (panelSize.width() - textW) / 2.0,
                             iconRect.bottom() + 1 + TextGap);
        panel->setGeometry(panelRect);
    }

    void paintIndicator(QPainter &p) const
    {
        // A fading circle: twelve dots, the lit one running clockwise.
        const qreal dotRadius = IndicatorSize * 0.075;
        // Radius to the dot centres, reduced by the dot's own radius so that the dots stay inside
        // the icon square: 22.5 - 3.375 = 19.125.
        const qreal ring = IndicatorSize / 2.0 - dotRadius;
        const QPointF centre = QRectF(iconRect).center();
        // Position of the lit dot as a fraction of a turn. A turn has 1200 / 60 = 20 ticks, so
        // step 5 gives 0.25.
        const qreal head = qreal(spinStep % (SpinPeriodMs / SpinTickMs)) / (SpinPeriodMs / SpinTickMs);
        p.setPen(Qt::NoPen);
        for (int i = 0; i < SpinDots; ++i) {
            // How far the dot trails the head, wrapped into 0 to 1. With the head at 0.25, dot 3
            // has age 0 and is opaque, dot 2 has 0.08 and is nearly so, and dot 4 wraps to 0.92
            // and is almost invisible.
            qreal age = head - qreal(i) / SpinDots;
            age -= std::floor(age);
            QColor c(Qt::white);
            c.setAlphaF(float(std::max(0.0, 1.0 - age)));
            p.setBrush(c);
            const qreal angle = 2 * M_PI * i / SpinDots;
            // Sine for x and negated cosine for y put dot 0 at the top and run clockwise, as y
            // grows downwards.
            const QPointF dot(centre.x() + ring * std::sin(angle), centre.y() - ring * std::cos(angle));
            p.drawEllipse(dot, dotRadius, dotRadius);
        }
    }
};

OverlayHost::OverlayHost(QWidget *parent)
    : QWidget(parent), d(std::make_unique<Private>())
{
    d->q = this;
    setObjectName(QStringLiteral("overlayHost"));
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::ClickFocus);
    setAccessibleDescription(QStringLiteral("overlay"));

    d->panel = new QWidget(this);
    d->panel->setObjectName(QStringLiteral("overlayPanel"));
    // Clicks on the panel fall through to the host, so a tap there counts like one on the mask.
    d->panel->setAttribute(Qt::WA_TransparentForMouseEvents);
    d->panel->setAttribute(Qt::WA_NoSystemBackground);

    d->fade = new QVariantAnimation(this);
    d->fade->setEasingCurve(QEasingCurve::OutCubic);
    connect(d->fade, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
        d->opacity = value.toReal();
        update();
    });
    connect(d->fade, &QVariantAnimation::finished, this, [this] { d->fadeFinished(); });

    d->closeTimer = new QTimer(this);
    d->closeTimer->setSingleShot(true);
    connect(d->closeTimer, &QTimer::timeout, this, [this] { dismissOverlay(); });

    d->spinTimer = new QTimer(this);
    d->spinTimer->setInterval(SpinTickMs);
    connect(d->spinTimer, &QTimer::timeout, this, [this] {
        ++d->spinStep;
        // Repaints the icon square alone, not the whole mask, on each tick.
        update(d->iconRect);
    });

    if (parent) {
        setGeometry(parent->rect());
        // Separate from the application-wide filter and installed for good: the host follows its
        // parent's size even while hidden.
        parent->installEventFilter(this);
    }
    hide();
    hosts().append(this);
}

// Leaves the list first, so that code resumed by the released waiters no longer gets this host
// from current(). Releasing them keeps awaiting coroutines from hanging.
OverlayHost::~OverlayHost()
{
    hosts().removeAll(this);
    d->setFiltering(false);
    Private::setAll(d->appearWaiters);
    Private::setAll(d->goneWaiters);
}

OverlayHost *OverlayHost::current()
{
    return hosts().isEmpty() ? nullptr : hosts().constLast();
}

void OverlayHost::setFadeDuration(int ms)
{
    s_fadeMs = std::max(0, ms);
}

int OverlayHost::fadeDuration()
{
    return s_fadeMs;
}

Signal OverlayHost::showOverlay(OverlayState::Kind kind, const QString &text, uint icon, bool closeOnTap,
                                int durationMs)
{
    // The shown overlay goes at once: no fade-out, its timer cancelled; whoever
    // waited for it to appear or to go is released.
    d->closeTimer->stop();
    d->fade->stop();
    Private::setAll(d->appearWaiters);
    Private::setAll(d->goneWaiters);

    // Must be read before the phase is overwritten below.
    const bool wasHidden = d->phase == Private::Phase::Hidden;
    d->state = OverlayState{kind, text, icon, closeOnTap, false};
    d->durationMs = durationMs;
    d->phase = Private::Phase::FadingIn;
    d->pressed = false;
    d->spinStep = 0;
    if (kind == OverlayState::Kind::Loading)
        d->spinTimer->start();
    else
        d->spinTimer->stop();

    d->panel->setAccessibleName(text);
    if (QWidget *parent = parentWidget())
        setGeometry(parent->rect());
    // Needed even after setGeometry(), which causes no resize event when the size is unchanged,
    // while the text may be new.
    d->relayout();

    // A replacement skips this block and keeps its opacity and the saved focus. Over a fully shown
    // overlay the fade has no distance left, so the new one appears at once.
    if (wasHidden) {
        d->opacity = 0;
        QWidget *focus = QApplication::focusWidget();
        // Focus in another window is not remembered, so closing the overlay does not pull it back
        // there.
        d->previousFocus = (focus && belongsTo(focus, window()) && focus != this) ? focus : nullptr;
        if (QWidget *popup = QApplication::activePopupWidget())
            popup->close();
        d->setFiltering(true);
        show();
    }
    raise();
    setFocus(Qt::OtherFocusReason);
    update();

    Signal appeared;
    // Added before the fade starts, since a zero-length fade releases the waiters within
    // startFade().
    d->appearWaiters.append(appeared);
    d->startFade(1.0);
    return appeared;
}

// When nothing is shown the completion is already set. A call during the fade-out joins the
// running one instead of restarting it. Dismissing halfway through a fade-in fades from that
// opacity, so it takes about half the time.
Signal OverlayHost::dismissOverlay()
{
    Signal gone;
    if (d->phase == Private::Phase::Hidden) {
        gone.set();
        return gone;
    }
    d->goneWaiters.append(gone);
    if (d->phase == Private::Phase::FadingOut)
        return gone;
    d->closeTimer->stop();
    Private::setAll(d->appearWaiters);
    d->phase = Private::Phase::FadingOut;
    // The rest of the state stays until clear(), so the content is still painted while it fades.
    d->state.fadingOut = true;
    d->startFade(0.0);
    return gone;
}

OverlayState OverlayHost::state() const
{
    return d->state;
}

bool OverlayHost::isOverlayShown() const
{
    return d->phase != Private::Phase::Hidden;
}

QRect OverlayHost::panelRect() const
{
    return d->panelRect;
}

QWidget *OverlayHost::panel() const
{
    return d->panel;
}

void OverlayHost::paintEvent(QPaintEvent *)
{
    if (d->state.kind == OverlayState::Kind::None)
        return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Scales the mask, panel, icon and text together: at 0.5 the mask's alpha of 128 acts like 64.
    p.setOpacity(d->opacity);
    p.fillRect(rect(), MaskColor);

    QPainterPath panel;
    panel.addRoundedRect(QRectF(d->panelRect), PanelRadius, PanelRadius);
    p.fillPath(panel, PanelColor);

    if (d->state.kind == OverlayState::Kind::Loading) {
        d->paintIndicator(p);
    } else {
        p.setPen(Qt::white);
        p.setFont(Icons::font(IndicatorSize));
        p.drawText(d->iconRect, Qt::AlignCenter, Icons::glyph(d->state.icon));
    }
    if (d->text) {
        p.setPen(Qt::white);
        d->text->draw(&p, d->textOrigin);
    }
}

void OverlayHost::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    d->relayout();
}

void OverlayHost::mousePressEvent(QMouseEvent *event)
{
    // showOverlay() clears this flag, so a press begun on a replaced overlay cannot close the new
    // one on release.
    d->pressed = event->button() == Qt::LeftButton;
    event->accept();
}

void OverlayHost::mouseReleaseEvent(QMouseEvent *event)
{
    event->accept();
    // A tap is a left press on the host followed by a left release inside it; dragging out cancels
    // it.
    const bool tapped = d->pressed && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint());
    d->pressed = false;
    if (tapped && d->state.closeOnTap && d->phase != Private::Phase::FadingOut)
        dismissOverlay();
}

void OverlayHost::keyPressEvent(QKeyEvent *event)
{
    event->accept();
}

// Serves both the parent's filter and the application-wide one. Returning true stops the event;
// false lets it reach its target.
bool OverlayHost::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == parentWidget() && event->type() == QEvent::Resize) {
        setGeometry(parentWidget()->rect());
        return false;
    }
    if (!d->filtering)
        return false;

    const QEvent::Type type = event->type();
    // Tested before the widget cast, because the receiver of a shortcut event may be an action,
    // which is not a widget.
    if (type == QEvent::Shortcut) {
        // No shortcut of the window fires while the overlay is shown.
        return true;
    }
    auto *widget = qobject_cast<QWidget *>(watched);
    if (!widget || !belongsTo(widget, window()))
        return false;
    if (isKeyboardEvent(type)) {
        // Nothing types, tabs or triggers a shortcut, the overlay included.
        event->accept();
        return true;
    }
    // The host and its children still get pointer events, or taps could not reach
    // mouseReleaseEvent().
    if (isPointerEvent(type) && widget != this && !isAncestorOf(widget)) {
        // An ignored drag event tells the drag source that nothing can be dropped here.
        if (type == QEvent::DragEnter || type == QEvent::DragMove)
            event->ignore();
        return true;
    }
    return false;
}

// --- Free functions -------------------------------------------------------

void showErrorToast(const QString &message)
{
    if (OverlayHost *host = OverlayHost::current())
        host->showOverlay(OverlayState::Kind::Error, message, Icon::ErrorOutline, true);
}

void showInfoToast(const QString &message)
{
    if (OverlayHost *host = OverlayHost::current())
        host->showOverlay(OverlayState::Kind::Info, message, Icon::InfoOutline, true);
}

void showSuccessToast(const QString &message, int durationMs)
{
    // At least 1 ms, because a duration of 0 means no automatic closing: a passed 0 closes right
    // after the fade-in.
    if (OverlayHost *host = OverlayHost::current())
        host->showOverlay(OverlayState::Kind::Success, message, Icon::Done, true, std::max(1, durationMs));
}

void showIconToast(const QString &message, uint icon, bool closeOnTap)
{
    if (OverlayHost *host = OverlayHost::current())
        host->showOverlay(OverlayState::Kind::Icon, message, icon, closeOnTap);
}

// The task starts running when called, so the overlay is up even if the caller never awaits the
// result.
QCoro::Task<void> showLoadingToast(const QString &status)
{
    OverlayHost *host = OverlayHost::current();
    if (!host)
        co_return;
    Signal appeared = host->showOverlay(OverlayState::Kind::Loading, status, 0, false);
    co_await appeared;
}

QCoro::Task<void> dismissLoadingToast()
{
    OverlayHost *host = OverlayHost::current();
    if (!host)
        co_return;
    // The completion is a local of the coroutine, so the wait does not touch the host again and
    // ends even if the host is destroyed.
    Signal gone = host->dismissOverlay();
    co_await gone;
}

bool isOverlayShown()
{
    const OverlayHost *host = OverlayHost::current();
    return host && host->isOverlayShown();
}

OverlayState overlayState()
{
    const OverlayHost *host = OverlayHost::current();
    return host ? host->state() : OverlayState{};
}
