/*
 * Keeps two stacks, pages in a QStackedLayout and dialogs in scrim frames above them, and ties
 * each entry to a completion that its opener waits on. push and openDialog register an entry, tell
 * it that it is shown and opened, then suspend. close and pop take the entry off, repair what lies
 * below (current page, enabled layers, focus), emit the change signal and only then hand over the
 * result. A page destroyed from elsewhere goes through forget, which completes its waiter with an
 * invalid QVariant.
 */
#include "shell/Navigator.h"

#include "controls/Page.h"
#include "service/Completion.h"

#include <QApplication>
#include <QEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QStackedLayout>
#include <QVariantAnimation>
#include <QWidget>

#include <algorithm>
#include <cmath>

namespace {

int s_dialogAnimationMs = 400;

// Dialogs keep this far from the window's edges.
constexpr int DialogInsetH = 40;
constexpr int DialogInsetV = 24;
constexpr qreal ScrimAlpha = 0.87;
constexpr int DialogRadius = 4;

// One open dialog: a scrim over the whole window with the dialog centred on a
// white panel. Clicks on the scrim are taken and do nothing.
class DialogFrame final : public QWidget
{
public:
    // The dialog becomes a child, so deleting the frame deletes it too. Later resizes of the frame
    // come from LayerWatcher.
    DialogFrame(Page *dialog, QWidget *parent)
        : QWidget(parent), m_dialog(dialog)
    {
        setObjectName(QStringLiteral("dialogFrame"));
        setAttribute(Qt::WA_NoSystemBackground);
        setFocusPolicy(Qt::ClickFocus);
        dialog->setParent(this);
        m_slide = new QVariantAnimation(this);
        m_slide->setStartValue(0.0);
        m_slide->setEndValue(1.0);
        m_slide->setEasingCurve(QEasingCurve::OutCubic);
        // The value runs from 0 to 1 and drives both the dialog's position and the scrim's
        // opacity.
        QObject::connect(m_slide, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
            m_progress = value.toReal();
            place();
            update();
        });
        setGeometry(parent->rect());
        dialog->show();
    }

    Page *dialog() const { return m_dialog; }

    void slideIn()
    {
        if (s_dialogAnimationMs <= 0) {
            m_progress = 1.0;
            place();
            return;
        }
        m_progress = 0.0;
        place();
        m_slide->setDuration(s_dialogAnimationMs);
        m_slide->start();
    }

    // Where the dialog stands once it has slid in.
    QRect finalGeometry() const
    {
        if (!m_dialog)
            return {};
        // Example: a 1000x700 window leaves room of 920x652 from (40, 24). A dialog of 400x300
        // then stands at x = 40 + (920 - 400) / 2 = 300 and y = 24 + (652 - 300) / 2 = 200.
        const QRect room = rect().adjusted(DialogInsetH, DialogInsetV, -DialogInsetH, -DialogInsetV);
        const QSize hint = m_dialog->sizeHint();
        const QSize minHint = m_dialog->minimumSizeHint();
        int w = std::max(hint.width(), minHint.width());
        // std::clamp needs an upper bound no smaller than the lower one, so the maximum is raised
        // to the minimum if they cross.
        w = std::clamp(w, m_dialog->minimumWidth(), std::max(m_dialog->minimumWidth(), m_dialog->maximumWidth()));
        w = std::max(1, std::min(w, room.width()));
        // The height is asked for only once the width is settled, since wrapped content grows
        // taller as it gets narrower.
        int h = m_dialog->hasHeightForWidth() ? m_dialog->heightForWidth(w) : hint.height();
        h = std::max(h, minHint.height());
        h = std::clamp(h, m_dialog->minimumHeight(), std::max(m_dialog->minimumHeight(), m_dialog->maximumHeight()));
        h = std::max(1, std::min(h, room.height()));
        return QRect(room.left() + (room.width() - w) / 2, room.top() + (room.height() - h) / 2, w, h);
    }

    void place()
    {
        if (!m_dialog)
            return;
        QRect g = finalGeometry();
        // Slides down from above the window's top edge.
        const int travel = g.bottom() + 1;
        // QRect::bottom() is top + height - 1, so with y = 200 and height 300 travel is 500:
        // progress 0 puts the top at -300, just out of sight, and progress 0.5 puts it at -50.
        g.translate(0, -int(std::lround((1.0 - m_progress) * travel)));
        m_dialog->setGeometry(g);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QColor scrim(Qt::black);
        scrim.setAlphaF(float(ScrimAlpha * m_progress));
        p.fillRect(rect(), scrim);
        if (m_dialog) {
            QPainterPath panel;
            // Half a pixel outside the dialog, the 1-pixel outline fills the pixels right next to
            // it, where the dialog cannot paint over it.
            panel.addRoundedRect(QRectF(m_dialog->geometry()).adjusted(-0.5, -0.5, 0.5, 0.5), DialogRadius,
                                 DialogRadius);
            p.fillPath(panel, Qt::white);
            p.setPen(QPen(QColor(0xBD, 0xBD, 0xBD), 1));
            p.drawPath(panel);
        }
    }

    void resizeEvent(QResizeEvent *) override { place(); }
    void mousePressEvent(QMouseEvent *event) override { event->accept(); }
    void mouseReleaseEvent(QMouseEvent *event) override { event->accept(); }
    void mouseDoubleClickEvent(QMouseEvent *event) override { event->accept(); }
    void wheelEvent(QWheelEvent *event) override { event->accept(); }

    bool event(QEvent *e) override
    {
        // A dialog that changes its content gets its new size.
        if (e->type() == QEvent::LayoutRequest)
            place();
        return QWidget::event(e);
    }

private:
    // Clears itself when the dialog dies before its frame, as it does between forget and the
    // frame's deferred deletion.
    QPointer<Page> m_dialog;
    QVariantAnimation *m_slide = nullptr;
    qreal m_progress = 1.0;
};

// Keeps every dialog frame as large as the dialog layer.
class LayerWatcher final : public QObject
{
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // Frames are in no layout, so the resize is passed on by hand. The cast holds because only
        // the dialog area gets this filter.
        if (event->type() == QEvent::Resize) {
            auto *layer = static_cast<QWidget *>(watched);
            for (QObject *child : layer->children()) {
                if (auto *frame = dynamic_cast<DialogFrame *>(child))
                    frame->setGeometry(layer->rect());
            }
        }
        return false;
    }
};

} // namespace

struct Navigator::Private
{
    struct Entry
    {
        // Qt clears QPointers before it emits destroyed, so forget can recognise a dying page only
        // by this plain address.
        Page *raw = nullptr;
        QPointer<Page> page;
        // The opener awaits a copy of this. Code that removes the entry has to set it, or the
        // opener stays suspended.
        Completion<QVariant> done;
        DialogFrame *frame = nullptr;          // dialogs only
        QPointer<QWidget> focusBefore;         // dialogs only
    };

    Navigator *q = nullptr;
    QPointer<QWidget> pageArea;
    QPointer<QWidget> dialogArea;
    QStackedLayout *stack = nullptr;
    QList<Entry> pages;
    QList<Entry> dialogs;
    RouteBuilder builder;

    Page *build(const QString &route, const std::optional<Map> &argument)
    {
        if (!builder)
            return nullptr;
        return builder(route, argument);
    }

    // Entries are watched while they are on a stack. The lambda uses this Private, so the
    // connection must be cut before Private is freed.
    void watch(Page *page)
    {
        QObject::connect(page, &QObject::destroyed, q, [this](QObject *object) { forget(object); });
    }

    void unwatch(Page *page)
    {
        QObject::disconnect(page, &QObject::destroyed, q, nullptr);
    }

    // A page or dialog deleted from outside: take it off its stack, and let
    // its waiter go with no value.
    void forget(QObject *object)
    {
        for (int i = 0; i < pages.size(); ++i) {
            if (pages[i].raw == object) {
                // The object is already being destroyed, so only its address is used. The entry
                // leaves the list before the waiter and the signal run, as both may call back in.
                Entry e = pages.takeAt(i);
                if (i == pages.size() && !pages.isEmpty())
                    reveal(pages.last());
                e.done.set(QVariant());
                Q_EMIT q->pagesChanged();
                return;
            }
        }
        for (int i = 0; i < dialogs.size(); ++i) {
            if (dialogs[i].raw == object) {
                Entry e = dialogs.takeAt(i);
                if (e.frame)
                    e.frame->deleteLater();
                updateLayers();
                e.done.set(QVariant());
                Q_EMIT q->dialogsChanged();
                return;
            }
        }
    }

    void reveal(const Entry &e)
    {
        if (!e.page)
            return;
        stack->setCurrentWidget(e.page);
        e.page->uncovered();
    }

    Completion<QVariant> addPage(Page *page, bool coverBelow = true)
    {
        Entry e;
        e.raw = page;
        e.page = page;
        // coverBelow is false when replaceTop has just removed the top page: the one below was
        // told covered() before and must not hear it twice.
        if (coverBelow && !pages.isEmpty() && pages.last().page)
            pages.last().page->covered();
        stack->addWidget(page);
        stack->setCurrentWidget(page);
        page->setShown(true);
        pages.append(e);
        watch(page);
        // Called once the entry is listed and marked as shown, because close() checks for both
        // when a page closes itself from here.
        page->opened();
        Q_EMIT q->pagesChanged();
        return e.done;
    }

    // Takes a page off the stack without touching its waiter.
    Entry takePage(int index, bool revealBelow)
    {
        Entry e = pages.takeAt(index);
        if (e.page) {
            unwatch(e.page);
            e.page->setShown(false);
            stack->removeWidget(e.page);
            e.page->hide();
            // Deferred, because the close may come from a handler of this very page, such as its
            // back button.
            e.page->deleteLater();
        }
        // takeAt has shrunk the list, so index equals the new size only for the former top. Of
        // three pages, removing index 2 leaves size 2 and reveals; removing index 1 also leaves
        // size 2, and the visible page stays.
        if (revealBelow && index == pages.size() && !pages.isEmpty())
            reveal(pages.last());
        return e;
    }

    Entry takeDialog(int index)
    {
        Entry e = dialogs.takeAt(index);
        if (e.page) {
            unwatch(e.page);
            e.page->setShown(false);
        }
        if (e.frame) {
            e.frame->hide();
            e.frame->deleteLater();
        }
        updateLayers();
        // This has to follow updateLayers, which re-enables the layer below. When a lower dialog
        // closes under an open one, its earlier focus widget is still disabled, and the check
        // leaves the focus alone.
        if (e.focusBefore && e.focusBefore->isEnabled() && e.focusBefore->isVisible())
            e.focusBefore->setFocus(Qt::OtherFocusReason);
        return e;
    }

    // Only the top dialog takes input; pages take none while a dialog is open.
    void updateLayers()
    {
        if (pageArea)
            pageArea->setEnabled(dialogs.isEmpty());
        for (int i = 0; i < dialogs.size(); ++i) {
            if (dialogs[i].frame)
                dialogs[i].frame->setEnabled(i == dialogs.size() - 1);
        }
        if (dialogArea)
            dialogArea->setVisible(!dialogs.isEmpty());
    }

    void removeEverything()
    {
        QList<Entry> removed;
        while (!dialogs.isEmpty())
            removed.append(takeDialog(int(dialogs.size()) - 1));
        while (!pages.isEmpty())
            removed.append(takePage(int(pages.size()) - 1, false));
        // Waiters are completed once both stacks have been emptied, so code they resume does not
        // meet a half-cleared navigator.
        for (Entry &e : removed)
            e.done.set(QVariant());
        if (!removed.isEmpty()) {
            Q_EMIT q->dialogsChanged();
            Q_EMIT q->pagesChanged();
        }
    }
};

Navigator::Navigator(QWidget *pageArea, QWidget *dialogArea, QObject *parent)
    : QObject(parent), d(std::make_unique<Private>())
{
    d->q = this;
    d->pageArea = pageArea;
    d->dialogArea = dialogArea;
    d->stack = new QStackedLayout(pageArea);
    d->stack->setContentsMargins(0, 0, 0, 0);
    d->stack->setStackingMode(QStackedLayout::StackOne);
    dialogArea->installEventFilter(new LayerWatcher(this));
    dialogArea->hide();
}

Navigator::~Navigator()
{
    withdraw();
    // Waiters of pages still on the stack are not resumed: the window is going away.
    for (const auto &e : std::as_const(d->pages)) {
        // d is freed before QObject drops its connections, so the destroyed handlers, which use
        // Private, are cut here.
        if (e.page)
            disconnect(e.page, nullptr, this, nullptr);
    }
    for (const auto &e : std::as_const(d->dialogs)) {
        if (e.page)
            disconnect(e.page, nullptr, this, nullptr);
    }
}

Navigator *Navigator::current()
{
    return dynamic_cast<Navigator *>(PageHost::current());
}

// The check exists in debug builds only; code that may run without a window uses
// Navigator::current() and tests for null.
Navigator &navigator()
{
    Navigator *nav = Navigator::current();
    Q_ASSERT_X(nav, "navigator()", "no window is open");
    return *nav;
}

void Navigator::setRouteBuilder(RouteBuilder builder)
{
    d->builder = std::move(builder);
}

void Navigator::setDialogAnimationDuration(int ms)
{
    s_dialogAnimationMs = std::max(0, ms);
}

int Navigator::dialogAnimationDuration()
{
    return s_dialogAnimationMs;
}

// QCoro tasks start running on the call, so the page is on the stack by the time the caller gets
// the task. route is a reference and is used only before the suspension.
QCoro::Task<QVariant> Navigator::push(const QString &route, std::optional<Map> argument)
{
    Page *page = d->build(route, argument);
    if (!page)
        co_return QVariant();
    Completion<QVariant> done = d->addPage(page);
    co_return co_await done;
}

QCoro::Task<void> Navigator::replaceAll(const QString &route, std::optional<Map> argument)
{
    d->removeEverything();
    if (Page *page = d->build(route, argument))
        d->addPage(page);
    co_return;
}

QCoro::Task<void> Navigator::replaceTop(const QString &route, std::optional<Map> argument)
{
    // Built first, so a route that yields no page leaves the current top untouched.
    Page *page = d->build(route, argument);
    if (!page)
        co_return;
    std::optional<Private::Entry> old;
    if (!d->pages.isEmpty())
        old = d->takePage(int(d->pages.size()) - 1, false);
    // With pages A and B, B has been taken off without revealing A, and coverBelow is false. B's
    // waiter is completed only after the new page is in place.
    d->addPage(page, !old);
    if (old)
        old->done.set(QVariant());
    co_return;
}

QCoro::Task<QVariant> Navigator::openDialog(Page *dialog)
{
    if (!dialog || !d->dialogArea)
        co_return QVariant();
    Private::Entry e;
    e.raw = dialog;
    e.page = dialog;
    e.focusBefore = QApplication::focusWidget();
    e.frame = new DialogFrame(dialog, d->dialogArea);
    d->dialogs.append(e);
    d->watch(dialog);
    dialog->setShown(true);
    d->updateLayers();
    e.frame->show();
    e.frame->raise();
    e.frame->slideIn();
    e.frame->setFocus(Qt::OtherFocusReason);
    // Comes after the frame has taken the focus, so a dialog that picks its own focus widget here
    // keeps it.
    dialog->opened();
    Q_EMIT dialogsChanged();
    Completion<QVariant> done = e.done;
    co_return co_await done;
}

void Navigator::close(Page *pageOrDialog, const QVariant &result)
{
    // takePage and takeDialog clear the shown mark, so a second close while the deletion is
    // pending ends here.
    if (!pageOrDialog || !pageOrDialog->isShown())
        return;
    for (int i = 0; i < d->dialogs.size(); ++i) {
        if (d->dialogs[i].raw == pageOrDialog) {
            Private::Entry e = d->takeDialog(i);
            Q_EMIT dialogsChanged();
            e.done.set(result);
            return;
        }
    }
    for (int i = 0; i < d->pages.size(); ++i) {
        if (d->pages[i].raw == pageOrDialog) {
            if (d->pages.size() == 1)
                return; // the window always shows a page
            Private::Entry e = d->takePage(i, true);
            Q_EMIT pagesChanged();
            e.done.set(result);
            return;
        }
    }
}

void Navigator::pop(const QVariant &result)
{
    if (!d->dialogs.isEmpty())
        close(d->dialogs.last().raw, result);
    else if (d->pages.size() > 1)
        close(d->pages.last().raw, result);
}

Page *Navigator::topPage() const
{
    return d->pages.isEmpty() ? nullptr : d->pages.last().page.data();
}

Page *Navigator::topDialog() const
{
    return d->dialogs.isEmpty() ? nullptr : d->dialogs.last().page.data();
}

// Ordered bottom to top; PageFrame counts on index 0 being the bottom page.
QList<Page *> Navigator::pages() const
{
    QList<Page *> list;
    for (const auto &e : d->pages)
        list.append(e.page.data());
    return list;
}

QList<Page *> Navigator::dialogs() const
{
    QList<Page *> list;
    for (const auto &e : d->dialogs)
        list.append(e.page.data());
    return list;
}

// Counts pages alone: with one page and an open dialog it is false, though pop() would close the
// dialog.
bool Navigator::canPop() const
{
    return d->pages.size() > 1;
}
