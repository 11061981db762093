/*
 * Runs the batch actions of the site list: deleting, opening the TDK and SQL pages, inserting
 * code, clearing tips and stopping tasks. Apart from stopping, the actions started from the list
 * first need a selection; those that change data then ask or let the operator pick, send one
 * request and act on its reply. Dialogs and requests suspend the coroutine, so the page is held in
 * a QPointer and tested again before it is used. finishSiteBatch ends the code and tip actions,
 * while deletion and stopping handle their replies themselves.
 */
#include "sites/list/SiteBatchActions.h"

#include "code/sites/SiteCodeApi.h"
#include "controls/Dialogs.h"
#include "controls/Overlay.h"
#include "controls/Page.h"
#include "controls/TextHelpers.h"
#include "service/ServiceReply.h"
#include "service/Utf8.h"
#include "shell/Navigator.h"
#include "sites/list/SiteListApi.h"
#include "sites/list/SiteListPage.h"

#include <QPointer>

#include <functional>

namespace {

// False (after the guard's information toast) when nothing is selected.
bool hasSelection(SiteListPage *page, const char *guardMessage)
{
    // A null page ends the action silently; just an empty selection is worth a toast.
    if (!page)
        return false;
    if (page->batchSelection().isEmpty()) {
        showInfoToast(str(guardMessage));
        return false;
    }
    return true;
}

// The page or dialog a widget belongs to.
Page *pageOf(QWidget *widget)
{
    // The search starts with the widget itself, so a Page passed in is its own answer.
    for (QWidget *w = widget; w; w = w->parentWidget()) {
        if (auto *page = qobject_cast<Page *>(w))
            return page;
    }
    return nullptr;
}

// Both texts are taken as plain pointers and kept across the coroutine, so callers must pass
// string literals or other text that outlives it.
QCoro::Task<void> openBatchPage(SiteListPage *page, const char *guardMessage, const char *route)
{
    if (!hasSelection(page, guardMessage))
        co_return;
    Navigator *nav = Navigator::current();
    if (!nav)
        co_return;
    // The list's own arguments are the base to which the selection is added, so the opened page
    // receives both.
    const Map argument = page->batchSelection().toRouteArguments(page->arguments());
    nav->push(str(route), argument);
}

// Asks with a confirmation alert; true when its confirm button was pressed
// and the page is still shown.
QCoro::Task<bool> confirmed(SiteListPage *page, const char *title, const char *text, const char *confirmLabel)
{
    QPointer<SiteListPage> guard(page);
    bool yes = false;
    // The callback writes to a local of this coroutine by reference. That holds because the frame
    // stays suspended until the dialog has ended. Closing the alert in another way leaves yes
    // false.
    const std::function<void(Alert *)> onConfirm = [&yes](Alert *alert) {
        yes = true;
        alert->close();
    };
    ConfirmDialogOptions options;
    options.desc = str(text);
    options.confirmLabel = str(confirmLabel);
    const QString heading = str(title);
    co_await showConfirmDialog(page, onConfirm, heading, std::move(options));
    co_return yes && guard && guard->isShown();
}

// The choice of a two-way delete alert: its confirm button, its cancel button
// (which leads on), or its close button.
enum class DeleteStep { Closed, Confirm, LeadOn };

// The step starts as Closed and only the two buttons change it, each before it closes the alert.
// Any other way out is therefore reported as Closed.
QCoro::Task<DeleteStep> deleteStep(QWidget *context, const QString &title, const QString &text,
                                   const QString &confirmLabel, const QString &leadOnLabel)
{
    DeleteStep step = DeleteStep::Closed;
    const std::function<void(Alert *)> onConfirm = [&step](Alert *alert) {
        step = DeleteStep::Confirm;
        alert->close();
    };
    ConfirmDialogOptions options;
    options.closeButton = true;
    options.desc = text;
    options.confirmLabel = confirmLabel;
    options.cancelLabel = leadOnLabel;
    options.onCancel = [&step](Alert *alert) {
        step = DeleteStep::LeadOn;
        alert->close();
    };
    co_await showConfirmDialog(context, onConfirm, title, std::move(options));
    co_return step;
}

QCoro::Task<bool> confirmedPermanently(QWidget *context, const QString &what)
{
    bool yes = false;
    const std::function<void()> onConfirmed = [&yes] { yes = true; };
    co_await showPermanentDeleteDialog(context, onConfirmed, what);
    co_return yes;
}

// The selection a deletion sends: the options' filter, mode and unticked ids
// with exactly the given ids ticked.
SiteBatchSelection deletedSelection(const SiteBatchSelection &selection, const QList<qint64> &ids)
{
    // The selection is rebuilt by way of its route arguments, so that just one key changes. With
    // ids 7 and 9, "check_ids" becomes [7, 9] whatever was ticked before, and the other arguments
    // pass through unchanged.
    Map arguments = selection.toRouteArguments(Map{});
    QVariantList checkIds;
    for (const qint64 id : ids)
        checkIds.append(id);
    arguments.insert(QStringLiteral("check_ids"), checkIds);
    return SiteBatchSelection::fromArguments(arguments);
}

} // namespace

// Called once the reply is in, with the guard and not a raw page, because the page may have gone
// during the request. A refusal leaves the list as it is and shows the message in the kind of
// toast the caller chose.
void finishSiteBatch(const QPointer<SiteListPage> &page, const Map &reply, const QString &tab,
                     BatchFailureToast failureToast)
{
    if (!ServiceReply::ok(reply)) {
        if (failureToast == BatchFailureToast::Error)
            showErrorToast(ServiceReply::message(reply));
        else
            showInfoToast(ServiceReply::message(reply));
        return;
    }
    // The request succeeded but there is no list to return to, so the loading overlay is all that
    // is left to end.
    if (!page) {
        dismissLoadingToast();
        return;
    }
    returnToSiteList(page.data(), tab);
}

QCoro::Task<void> deleteSelectedSites(SiteListPage *page)
{
    if (!hasSelection(page, "请勾选需要删除的站点"))
        co_return;
    // Selection, ids and list arguments are copied before the dialog opens, so the deletion covers
    // what was ticked when it was started.
    const SiteBatchSelection selection = page->batchSelection();
    const QList<qint64> ids = selection.checkIds();
    DeleteSitesOptions options;
    options.listArguments = page->arguments();
    options.selection = selection;
    co_await showDeleteSitesDialog(page, ids, std::move(options));
}

QCoro::Task<void> showDeleteSitesDialog(QWidget *context, const QList<qint64> &ids, DeleteSitesOptions options)
{
    // The guard stands for the context between the dialogs. A context outside any Page gives a
    // null guard, and the deletion then stops after the first alert.
    const QPointer<Page> page(pageOf(context));
    // ids is a reference, so it is used up before the first co_await, here and in the count below.
    const SiteBatchSelection sent = deletedSelection(options.selection, ids);
    const bool one = ids.size() == 1;
    const QString title = one ? str("删除当前网站") : str("删除已选中网站");
    const QString text = str("可以选择仅删除本地网站或同时将服务器上的网站一起删除。");
    const QString localOnly = str("仅删除本地");
    const QString onServer = str("同时删除服务器");
    const DeleteStep where = co_await deleteStep(context, title, text, localOnly, onServer);
    if (where == DeleteStep::Closed || !page)
        co_return;

    bool deleteOnServer = false;
    bool deleteDatabase = false;
    QString what;
    // The first alert's confirm button means local only, and both flags stay false. Its cancel
    // button leads on to the database question, where confirm keeps the database and cancel
    // deletes it. Cancel twice thus gives deleteOnServer and deleteDatabase both true.
    if (where == DeleteStep::Confirm) {
        what = one ? str("网站(仅本地)") : str("批量删除已选中网站(仅本地)");
    } else {
        const QString databaseTitle = str("删除数据库");
        const QString databaseText = str("请选择保留或者删除网站数据库？");
        const QString keep = str("保留数据库");
        const DeleteStep database = co_await deleteStep(context, databaseTitle, databaseText, keep, databaseTitle);
        if (database == DeleteStep::Closed || !page)
            co_return;
        deleteOnServer = true;
        deleteDatabase = database == DeleteStep::LeadOn;
        if (deleteDatabase)
            what = one ? str("网站及该网站数据库") : str("已选中网站及网站数据库");
        else
            what = one ? str("网站") : str("批量删除已选中网站");
    }
    // A last confirmation that names exactly what goes. Nothing has been sent before this point,
    // so each earlier exit leaves the sites untouched.
    const bool confirmed = co_await confirmedPermanently(context, what);
    if (!confirmed || !page)
        co_return;

    showLoadingToast(deleteDatabase ? str("正在删除网站及数据库") : str("正在删除网站"));
    const Map reply = co_await deleteSites(sent, deleteOnServer, deleteDatabase);
    if (!ServiceReply::ok(reply)) {
        // The list keeps its tab and selection for another try.
        showErrorToast(ServiceReply::message(reply));
        co_return;
    }
    dismissLoadingToast();
    Navigator *nav = Navigator::current();
    // The sites are already accepted for deletion here; a page that is gone or hidden only means
    // that the operator is not taken back to the list.
    if (!page || !page->isShown() || !nav)
        co_return;
    // The deleted sites leave in the background: the list follows them on its task tab.
    if (options.listArguments) {
        // The caller's arguments are kept, so the list reopens with its filter, and just the tab
        // is overwritten. Without them the list opens with no arguments.
        Map argument = *options.listArguments;
        argument.insert(str("tap"), str("task"));
        nav->replaceAll(str("/site/web"), argument);
    } else {
        nav->replaceAll(str("/site/web"));
    }
}

QCoro::Task<void> openSiteTdkPage(SiteListPage *page)
{
    // Not a coroutine itself: it hands the helper's task straight to the caller.
    return openBatchPage(page, "请勾选需要设置TDK的站点", "/site/web_run_tdk");
}

QCoro::Task<void> openSiteSqlPage(SiteListPage *page)
{
    return openBatchPage(page, "请勾选需要执行SQL的站点", "/site/web_run_sql");
}

QCoro::Task<void> insertCodeIntoSelection(SiteListPage *page)
{
    if (!hasSelection(page, "请勾选需要插入代码的站点"))
        co_return;
    QPointer<SiteListPage> guard(page);
    showLoadingToast();
    const Map codes = co_await searchSiteCodes();
    if (!ServiceReply::ok(codes)) {
        showInfoToast(ServiceReply::message(codes));
        co_return;
    }
    dismissLoadingToast();
    if (!guard || !guard->isShown())
        co_return;
    auto *empty = new EmptyStateView(str("暂无代码，请先添加广告和统计代码"));
    const QString title = str("选择代码");
    const QVariantList items = codes.list(str("code_list"));
    // No value means that the picker closed without a choice. The page is tested again as well,
    // since the picker can stay open for any length of time.
    const std::optional<Map> code = co_await showItemPicker(guard.data(), title, empty, items);
    if (!code || !guard || !guard->isShown())
        co_return;

    showLoadingToast(str("正在插入代码"));
    // Read after the picker, so the request carries the selection as it is now and not as it was
    // when the action began.
    const SiteBatchSelection selection = guard->batchSelection();
    const qint64 codeId = code->integer(str("id"));
    const Map reply = co_await insertSiteCode(selection, codeId);
    finishSiteBatch(guard, reply, str("task"), BatchFailureToast::Info);
}

QCoro::Task<void> clearSelectedTips(SiteListPage *page)
{
    if (!hasSelection(page, "请勾选需要清除消息的站点"))
        co_return;
    QPointer<SiteListPage> guard(page);
    const bool yes = co_await confirmed(page, "清除消息", "清除所选站点提示消息", "清除");
    // A refusal and a page no longer shown both arrive as false from confirmed().
    if (!yes || !guard)
        co_return;
    showLoadingToast();
    const SiteBatchSelection selection = guard->batchSelection();
    const Map reply = co_await clearSiteTips(selection);
    // The guard may have become null during the request; finishSiteBatch deals with that case. On
    // success the list returns on its "tip" tab.
    finishSiteBatch(guard, reply, str("tip"), BatchFailureToast::Info);
}

QCoro::Task<void> stopAllSiteTasks(SiteListPage *page)
{
    if (!page)
        co_return;
    // This action looks at the rows the list holds, not at ticked ones, because it works on the
    // whole filter.
    if (page->rows().isEmpty()) {
        showInfoToast(str("暂无任务 不需要停止"));
        co_return;
    }
    QPointer<SiteListPage> guard(page);
    const bool yes = co_await confirmed(page, "停止所有任务", "是否停止执行所有任务？", "停止任务");
    if (!yes || !guard)
        co_return;
    // Every task under the list's filter: no ids.
    const SiteBatchSelection filter = SiteBatchSelection::fromArguments(guard->arguments());
    const Map reply = co_await stopSiteTasks(filter);
    if (!ServiceReply::ok(reply)) {
        showInfoToast(ServiceReply::message(reply));
        co_return;
    }
    // The rows are emptied in place, without opening the list anew. A page that is gone or hidden
    // is left alone, though the stop request has already been accepted.
    if (guard && guard->isShown())
        guard->clearRows();
}
