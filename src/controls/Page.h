#pragma once

#include "service/Map.h"

#include <QWidget>

#include <functional>
#include <optional>

#include <qcoro/qcorotask.h>

// The base of every page and in-window dialog.
//
// A page keeps its state in maps created with it, loads its data in opened()
// and redraws from that state. After any co_await a handler checks isShown()
// (or holds a QPointer to the page): a reply that arrives after its page or
// dialog closed is dropped.
class Page : public QWidget
{
    Q_OBJECT
public:
    explicit Page(QWidget *parent = nullptr);

    // True while the page is on the navigation stack (or the dialog is open).
    bool isShown() const { return m_shown; }

    // The argument the route table gave this page, as the page received it
    // (pages that read single keys store them here as a map of those keys).
    const std::optional<Map> &routeArgument() const { return m_routeArgument; }
    void setRouteArgument(std::optional<Map> argument) { m_routeArgument = std::move(argument); }

    // Called once after the page was put on the stack (or the dialog opened).
    virtual void opened() {}
    // Called when another page covers this one and when it is uncovered again.
    virtual void covered() {}
    virtual void uncovered() {}

    // Closes this page (or dialog) with a result (see PageHost::close).
    void close(const QVariant &result = {});

    // Used by the navigator.
    void setShown(bool shown) { m_shown = shown; }

private:
    bool m_shown = false;
    std::optional<Map> m_routeArgument;
};

// The opening load of a page: the loading overlay without text, then load();
// when the page is still shown, rebuild(), and the overlay is dismissed only
// when load() succeeded (after a failure its error toast stays).
void loadUnderOverlay(Page *page, std::function<QCoro::Task<bool>()> load, std::function<void()> rebuild);
