/*
 * Keeps the living page hosts in order of construction and opens dialogs on the last one.
 */
#include "controls/PageHost.h"

#include "controls/Page.h"

namespace {

QList<PageHost *> &hosts()
{
    static QList<PageHost *> list;
    return list;
}

} // namespace

PageHost::PageHost()
{
    hosts().append(this);
}

PageHost::~PageHost()
{
    withdraw();
}

// Can run before the destructor, whose repeated call then removes nothing.
void PageHost::withdraw()
{
    hosts().removeAll(this);
}

PageHost *PageHost::current()
{
    return hosts().isEmpty() ? nullptr : hosts().constLast();
}

QCoro::Task<QVariant> PageHost::openInCurrent(Page *dialog)
{
    PageHost *host = current();
    if (!dialog)
        co_return QVariant();
    if (!host) {
        // Without a host nobody takes over the dialog, so it is deleted here.
        delete dialog;
        co_return QVariant();
    }
    co_return co_await host->openDialog(dialog);
}
