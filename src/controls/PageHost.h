#pragma once

#include <QList>
#include <QVariant>

#include <qcoro/qcorotask.h>

class Page;

// What the controls need of the window's navigation: opening an in-window
// dialog, closing a page or dialog, and knowing what is on top. The window's
// navigator implements it; the controls reach it only through current().
class PageHost
{
public:
    PageHost(const PageHost &) = delete;
    PageHost &operator=(const PageHost &) = delete;

    // The host of the window (the last one constructed and alive).
    static PageHost *current();

    // Opens dialog in the current host and completes with the value it
    // closes with; without a host the dialog is deleted and the value invalid.
    static QCoro::Task<QVariant> openInCurrent(Page *dialog);

    // Opens an in-window dialog above the pages (the host takes ownership)
    // and completes with the value it closes with.
    virtual QCoro::Task<QVariant> openDialog(Page *dialog) = 0;
    // Closes a page or dialog with a result; nothing for one that is not shown.
    virtual void close(Page *pageOrDialog, const QVariant &result = {}) = 0;

    virtual Page *topPage() const = 0;
    virtual Page *topDialog() const = 0;
    virtual QList<Page *> dialogs() const = 0;
    // More than one page is open.
    virtual bool canPop() const = 0;

protected:
    PageHost();
    virtual ~PageHost();
    // Stops being current() (the destructor does it too; a host that goes
    // away calls it first, before its own state goes).
    void withdraw();
};
