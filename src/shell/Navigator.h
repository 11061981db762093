#pragma once

#include "controls/PageHost.h"
#include "service/Map.h"

#include <QObject>
#include <QPointer>
#include <QVariant>

#include <functional>
#include <optional>

#include <qcoro/qcorotask.h>

class Page;
class QStackedLayout;
class QWidget;

// Navigation of the one window: a stack of pages (each keeps its state while
// covered) and above it a stack of in-window dialogs. Every page is built by
// route name through generateRoute. It is the window's PageHost: the controls
// open their dialogs through that interface.
class Navigator : public QObject, public PageHost
{
    Q_OBJECT
public:
    // pageArea holds the pages, dialogArea the dialogs (both owned by AppRoot).
    Navigator(QWidget *pageArea, QWidget *dialogArea, QObject *parent = nullptr);
    ~Navigator() override;

    // The navigator of the window (the last one constructed and alive).
    static Navigator *current();

    // Opens a page on top and completes with the value it closes with
    // (an invalid QVariant when it closes without one or is removed).
    QCoro::Task<QVariant> push(const QString &route, std::optional<Map> argument = std::nullopt);
    // Removes every page and dialog and opens one route; completes when it is shown.
    QCoro::Task<void> replaceAll(const QString &route, std::optional<Map> argument = std::nullopt);
    // Replaces the top page with a route.
    QCoro::Task<void> replaceTop(const QString &route, std::optional<Map> argument = std::nullopt);

    // Opens an in-window dialog above the pages (the navigator takes ownership)
    // and completes with the value it closes with.
    QCoro::Task<QVariant> openDialog(Page *dialog) override;

    // Closes a page or dialog with a result. Closing a page that is not on top
    // closes it alone. Does nothing for a page that is not shown.
    void close(Page *pageOrDialog, const QVariant &result = {}) override;
    // Closes the top dialog, else the top page (never the last page).
    void pop(const QVariant &result = {});

    Page *topPage() const override;
    Page *topDialog() const override;
    QList<Page *> pages() const;
    QList<Page *> dialogs() const override;
    bool canPop() const override; // more than one page

    // The builder used for routes; AppRoot installs generateRoute.
    using RouteBuilder = std::function<Page *(const QString &, const std::optional<Map> &)>;
    void setRouteBuilder(RouteBuilder builder);

    // How long a dialog takes to slide in from the top, in milliseconds
    // (400 by default; tests may set 0).
    static void setDialogAnimationDuration(int ms);
    static int dialogAnimationDuration();

Q_SIGNALS:
    void pagesChanged();
    void dialogsChanged();

public:
    struct Private;

private:
    std::unique_ptr<Private> d;
};

// Shorthand for Navigator::current().
Navigator &navigator();
