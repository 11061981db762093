/*
 * Forwards close requests to the current page host and runs opening loads as coroutines nobody
 * awaits.
 */
#include "controls/Page.h"

#include "controls/Overlay.h"
#include "controls/PageHost.h"

#include <QPointer>

Page::Page(QWidget *parent)
    : QWidget(parent)
{
}

void Page::close(const QVariant &result)
{
    if (PageHost *host = PageHost::current())
        host->close(this, result);
}

namespace {

// Parameters are taken by value so they live in the coroutine across the wait; the guarded pointer
// becomes null if the page is deleted.
QCoro::Task<void> runLoad(QPointer<Page> page, std::function<QCoro::Task<bool>()> load, std::function<void()> rebuild)
{
    showLoadingToast();
    const bool loaded = co_await load();
    if (!page || !page->isShown())
        co_return;
    rebuild();
    if (loaded)
        dismissLoadingToast();
}

} // namespace

void loadUnderOverlay(Page *page, std::function<QCoro::Task<bool>()> load, std::function<void()> rebuild)
{
    runLoad(QPointer<Page>(page), std::move(load), std::move(rebuild));
}
