/*
 * Runs the batch operations of the article list's bottom bar as coroutines. Each one checks the
 * page and its selection, lets the user confirm or fill in a dialog where it has one, copies the
 * selection into a BatchSelection and sends it to the service. Most requests go through
 * sendUnderOverlay(), which on success leaves the loading overlay up for the caller to end. The
 * page can be closed during any wait, so it is reached through a QPointer that is tested again
 * after each co_await. Two registries of running pages keep humanizing and code insertion from
 * overlapping with themselves.
 */
#include "content/articles/ArticleBatchActions.h"

#include "content/articles/ArticleBatchApi.h"
#include "content/articles/ArticleListApi.h"
#include "content/articles/ArticleListPage.h"
#include "content/articles/dialogs/ArticleDialogs.h"
#include "controls/Dialogs.h"
#include "controls/Overlay.h"
#include "service/Json.h"
#include "service/ServiceReply.h"
#include "service/Utf8.h"
#include "writing/insertion/InsertRuleDialogs.h"
#include "writing/instructions/GptInstructionDialog.h"
#include "writing/publish/PublishSetupDialog.h"

#include <QPointer>
#include <QSet>

#include <functional>
#include <optional>

namespace {

// At most this many changed rows are fetched again after a code insertion;
// beyond it the list is opened anew.
constexpr int RefreshLimit = 100;

using PageGuard = QPointer<ArticleListPage>;

// Covers two ways of losing the page during a wait: the object is destroyed, which turns the
// QPointer null, or it still exists but is no longer shown. The null test has to come first,
// because isShown() needs an object.
bool alive(const PageGuard &page)
{
    return page && page->isShown();
}

// False (after "请选择文章") when nothing is selected.
bool hasSelection(ArticleListPage *page)
{
    if (!page)
        return false;
    if (page->isSelectionEmpty()) {
        showInfoToast(str("请选择文章"));
        return false;
    }
    return true;
}

// Takes a copy of the page's filter and ticks, so the request and later steps keep the same ids
// even if the user changes ticks or the page goes away. Callers take it after their dialog has
// closed, not before, so that ticks changed meanwhile are counted.
BatchSelection selectionOf(const ArticleListPage *page)
{
    BatchSelection selection;
    selection.checkAll = page->checkAll();
    selection.checkIds = page->checkIds();
    selection.uncheckIds = page->uncheckIds();
    selection.status = page->tab() + 1;
    selection.routeCateId = page->routeCateId();
    selection.keywordId = page->keywordId();
    selection.keywords = page->keyword();
    return selection;
}

// Asks with a confirmation alert; true when its confirm button was pressed
// and the page is still shown.
QCoro::Task<bool> confirmed(ArticleListPage *page, QString title, QString text, QString confirmLabel)
{
    PageGuard guard(page);
    bool yes = false;
    // The callback writes to a local by reference. That holds because the local lives in this
    // coroutine's frame, which stays in place while the dialog is awaited below. Closing the alert
    // any other way leaves the answer false.
    const std::function<void(Alert *)> onConfirm = [&yes](Alert *alert) {
        yes = true;
        alert->close();
    };
    ConfirmDialogOptions options;
    options.desc = text;
    options.confirmLabel = confirmLabel;
    co_await showConfirmDialog(page, onConfirm, title, std::move(options));
    co_return yes && alive(guard);
}

// Ends an action that showed the loading overlay when its page went away
// meanwhile: the overlay goes, nothing else happens.
bool leftWithOverlay(const PageGuard &page)
{
    if (alive(page))
        return false;
    dismissLoadingToast();
    return true;
}

// Chooses the toast for a failed request: deleting and publishing use Error, the other actions
// here use Info.
enum class FailureToast { Info, Error };

void showFailure(const Map &reply, FailureToast toast)
{
    if (toast == FailureToast::Error)
        showErrorToast(ServiceReply::message(reply));
    else
        showInfoToast(ServiceReply::message(reply));
}

// Sends a request under the loading overlay (with the status text, when one
// is given). The reply when it succeeded and the page is still shown; a
// failure shows "msg" in place of the overlay, and a page gone meanwhile
// takes the overlay with it.
QCoro::Task<std::optional<Map>> sendUnderOverlay(PageGuard page, QString status,
                                                 std::function<QCoro::Task<Map>()> send, FailureToast toast)
{
    // All parameters are taken by value, so the coroutine's frame owns them across the wait. The
    // send closure in particular stays alive until the reply is there, and with it the captured
    // copies that a request wrapper receives by reference.
    showLoadingToast(status);
    const Map reply = co_await send();
    // Tested before the reply's code, so a failure that arrives after the page has gone shows no
    // message on whatever is displayed by then.
    if (leftWithOverlay(page))
        co_return std::nullopt;
    if (!ServiceReply::ok(reply)) {
        showFailure(reply, toast);
        co_return std::nullopt;
    }
    // The overlay is still up at this point. The caller must end it with dismissLoadingToast() or
    // with a toast of its own once the rows are updated.
    co_return reply;
}

// Keeps one kind of action from starting twice on a page while it runs: the
// action holds a RunOnce for its whole life and stops when it is not the first.
class RunOnce
{
public:
    // The registry is held by reference and must outlive this object; the two used here are
    // function-local statics. The first start inserts the page and remembers that it did; a second
    // start finds the page already there, gets first() == false and inserts nothing.
    RunOnce(QSet<const ArticleListPage *> &running, const ArticleListPage *page)
        : m_running(running), m_page(page)
    {
        m_first = !m_running.contains(page);
        if (m_first)
            m_running.insert(page);
    }
    // Only the start that made the entry removes it. Without this test the refused second start
    // would delete the first one's entry on its way out, and a third start could run beside the
    // first. The page pointer serves only as a key and is never dereferenced, so this also works
    // after the page has been destroyed.
    ~RunOnce()
    {
        if (m_first)
            m_running.remove(m_page);
    }
    // A copy would remove the same entry when it is destroyed, while the original action is still
    // running.
    RunOnce(const RunOnce &) = delete;
    RunOnce &operator=(const RunOnce &) = delete;

    bool first() const { return m_first; }

private:
    QSet<const ArticleListPage *> &m_running;
    const ArticleListPage *m_page;
    bool m_first = false;
};

// The pages whose humanizing action is under way. It is separate from insertingCode(), so the two
// kinds of action do not block each other on the same page.
QSet<const ArticleListPage *> &humanizing()
{
    static QSet<const ArticleListPage *> pages;
    return pages;
}

QSet<const ArticleListPage *> &insertingCode()
{
    static QSet<const ArticleListPage *> pages;
    return pages;
}

// "改写" and "配图": settings from a dialog, then "article.task.add" under the
// overlay; the selected rows are marked queued.
QCoro::Task<void> queueArticleTask(ArticleListPage *page, std::optional<Map> settings, const QString &name,
                                   const QString &queueText)
{
    PageGuard guard(page);
    // Empty settings mean that the dialog gave no result. The page is tested here too, because
    // callers pass their QPointer straight after the dialog and it may have turned null by then.
    if (!settings || !alive(guard))
        co_return;
    const BatchSelection selection = selectionOf(guard);
    const QString arg = Json::stringify(*settings);
    const std::function<QCoro::Task<Map>()> send = [selection, name, arg] { return addArticleTask(selection, name, arg); };
    const QString status;
    const std::optional<Map> reply = co_await sendUnderOverlay(guard, status, send, FailureToast::Info);
    if (!reply)
        co_return;
    dismissLoadingToast();
    // Marks by the ids that were sent, not by the ticks the page has now, so the marked rows match
    // the request. If both id lists are empty, as in select-all mode with nothing unticked, every
    // loaded row is marked.
    guard->markQueuedRows(queueText, selection.checkIds, selection.uncheckIds);
    guard->clearSelection();
    guard->redraw();
}

// The ids whose rows a code insertion changed: the ticked ids when there are
// any, otherwise every loaded row not unticked.
QList<qint64> changedIds(const ArticleListPage *page, const BatchSelection &sent)
{
    // In select-all mode only loaded rows are collected, since there is no row to refresh for an
    // article not loaded yet. Loaded rows 5, 6 and 7 with 6 unticked give 5 and 7.
    if (!sent.checkIds.isEmpty())
        return sent.checkIds;
    QList<qint64> ids;
    for (const Map &row : page->rows()) {
        const qint64 id = row.integer(str("id"));
        if (!sent.uncheckIds.contains(id))
            ids.append(id);
    }
    return ids;
}

} // namespace

QCoro::Task<void> deleteSelectedArticles(ArticleListPage *page)
{
    if (!hasSelection(page))
        co_return;
    PageGuard guard(page);
    const QString title = str("删除文章");
    const QString text = str("此操作无法撤销，是否确认删除选中文章？");
    const QString confirmLabel = str("确定");
    const bool yes = co_await confirmed(page, title, text, confirmLabel);
    if (!yes)
        co_return;
    // Read after the confirmation, so it holds the ticks as they stand when the user agrees.
    const ArticleDeletion deletion = selectionOf(guard).deletion();
    const std::function<QCoro::Task<Map>()> send = [deletion] { return deleteArticles(deletion); };
    const QString status;
    const std::optional<Map> reply = co_await sendUnderOverlay(guard, status, send, FailureToast::Error);
    if (!reply)
        co_return;
    // Removal goes by the page's current ticks, so it has to come before clearSelection(); the
    // other way round no row would match. The overlay is dismissed last, when the list is already
    // redrawn.
    guard->removeSelectedRows();
    guard->clearSelection();
    guard->redraw();
    dismissLoadingToast();
}

QCoro::Task<void> publishSelectedArticles(ArticleListPage *page)
{
    if (!hasSelection(page))
        co_return;
    PageGuard guard(page);
    const std::optional<Map> initial;
    const std::optional<Map> settings = co_await showPublishSetupDialog(page, initial);
    if (!settings || !alive(guard))
        co_return;
    const BatchSelection selection = selectionOf(guard);
    // The closure holds its own copies of the selection and the settings map, so it depends
    // neither on the page nor on the dialog's result.
    const std::function<QCoro::Task<Map>()> send = [selection, publish = *settings] {
        return addPublishTasks(selection, publish);
    };
    const QString status = str("正在加入发布任务");
    const std::optional<Map> reply = co_await sendUnderOverlay(guard, status, send, FailureToast::Error);
    if (!reply)
        co_return;
    showSuccessToast(str("成功添加发布任务"));
    // Drafts leave the list once they are handed to publishing. On the other tabs the rows stay
    // and only the ticks go.
    if (guard->tab() == 0)
        guard->removeSelectedRows();
    guard->clearSelection();
    guard->redraw();
}

QCoro::Task<void> exportSelectedArticles(ArticleListPage *page)
{
    if (!hasSelection(page))
        co_return;
    PageGuard guard(page);
    const std::optional<Map> form = co_await showArticleExportDialog(page);
    if (!form || !alive(guard))
        co_return;
    const QString format = form->text(str("ext"));
    // Keeps two cases apart: a form without "field" leaves this empty and exportArticles() falls
    // back to its four default columns, while a form with an empty list sends that empty list.
    std::optional<QStringList> fields;
    if (form->contains(str("field"))) {
        QStringList names;
        for (const QVariant &name : form->list(str("field")))
            names.append(name.toString());
        fields = names;
    }
    const BatchSelection selection = selectionOf(guard);
    // The fallbacks for missing keys match the default arguments of exportArticles(): HTML is kept
    // and the prefix is on.
    const bool clearHtml = form->flag(str("clear_html"), false);
    const bool prefix = form->flag(str("prefix"), true);
    const std::function<QCoro::Task<Map>()> send = [selection, format, fields, clearHtml, prefix] {
        return exportArticles(selection, format, fields, clearHtml, prefix);
    };
    const QString status = str("导出并保存") + format;
    const std::optional<Map> reply = co_await sendUnderOverlay(guard, status, send, FailureToast::Info);
    if (!reply)
        co_return;
    showInfoToast(str("导出完成，文件保存在 ") + reply->text(str("export_path")));
    if (guard->tab() == 0) {
        // A ticked row without a title is not exported: it stays.
        guard->removeSelectedRows([](const Map &row) { return !row.text(str("title")).trimmed().isEmpty(); });
    }
    guard->clearSelection();
    guard->redraw();
}

QCoro::Task<void> categorizeSelectedArticles(ArticleListPage *page)
{
    if (!hasSelection(page))
        co_return;
    PageGuard guard(page);
    const std::optional<Map> form = co_await showArticleCategoryDialog(page);
    if (!form || !alive(guard))
        co_return;
    const BatchSelection selection = selectionOf(guard);
    const bool reset = form->flag(str("reset"));
    const QVariantList keys = form->list(str("cate_keys"));
    const std::function<QCoro::Task<Map>()> send = [selection, reset, keys] {
        return setArticleCategories(selection, reset, keys);
    };
    const QString status;
    // The reply's content is not needed, only that there is one. After a failure the overlay has
    // already been replaced by the message, so it is dismissed on success only.
    const std::optional<Map> reply = co_await sendUnderOverlay(guard, status, send, FailureToast::Info);
    if (reply)
        dismissLoadingToast();
}

QCoro::Task<void> humanizeSelectedArticles(ArticleListPage *page)
{
    if (!page)
        co_return;
    // Created before the confirmation is shown, so a second click is ignored while the dialog is
    // open as well as while the request runs. The page is tested for null above because it becomes
    // the registry key before hasSelection() gets to test it.
    const RunOnce once(humanizing(), page);
    // first() is asked before the selection, so a repeated start ends silently instead of showing
    // the "请选择文章" toast.
    if (!once.first() || !hasSelection(page))
        co_return;
    PageGuard guard(page);
    const QString title = str("文章人性化");
    const QString text = str("人性化所选文章防止AI检测，提升收录。");
    const QString confirmLabel = str("确定");
    const bool yes = co_await confirmed(page, title, text, confirmLabel);
    if (!yes)
        co_return;
    // No overlay: the list stays usable while the task is queued, so there is
    // no overlay of this action to dismiss afterwards either.
    const BatchSelection selection = selectionOf(guard);
    const QString name = str("人性化");
    const QString noSettings = str("");
    const Map reply = co_await addArticleTask(selection, name, noSettings);
    if (!alive(guard))
        co_return;
    if (!ServiceReply::ok(reply)) {
        showFailure(reply, FailureToast::Info);
        co_return;
    }
    // The list stayed usable during the request, so the ticks may differ by now. The copy taken
    // before sending still names the articles that were queued.
    guard->markQueuedRows(str("准备人性化"), selection.checkIds, selection.uncheckIds);
    guard->clearSelection();
    guard->redraw();
}

// Collects the writing settings and leaves the rest to queueArticleTask(), which also handles a
// cancelled dialog and a closed page. After the dialog only the guard is passed on, never the raw
// pointer, which may dangle by then.
QCoro::Task<void> rewriteSelectedArticles(ArticleListPage *page)
{
    if (!hasSelection(page))
        co_return;
    PageGuard guard(page);
    const QString title = str("智能改写");
    const GptInstructionPreset preset;
    std::optional<Map> settings = co_await showGptInstructionDialog(page, title, preset);
    const QString name = str("改写");
    const QString queueText = str("准备改写");
    co_await queueArticleTask(guard, std::move(settings), name, queueText);
}

QCoro::Task<void> illustrateSelectedArticles(ArticleListPage *page)
{
    if (!hasSelection(page))
        co_return;
    PageGuard guard(page);
    std::optional<Map> settings = co_await showImageInsertDialog(page);
    const QString name = str("配图");
    const QString queueText = str("准备配图");
    co_await queueArticleTask(guard, std::move(settings), name, queueText);
}

QCoro::Task<void> insertCodeIntoSelectedArticles(ArticleListPage *page)
{
    if (!page)
        co_return;
    const RunOnce once(insertingCode(), page);
    // As with humanizing, the entry is made before the dialog opens, so the settings dialog cannot
    // be opened twice for one page.
    if (!once.first() || !hasSelection(page))
        co_return;
    PageGuard guard(page);
    const std::optional<Map> settings = co_await showCodeInsertDialog(page);
    if (!settings || !alive(guard))
        co_return;
    const BatchSelection sent = selectionOf(guard);
    const QVariantList groupIds = settings->list(str("group_ids"));
    const qint64 every = settings->integer(str("every"), 100);
    const qint64 max = settings->integer(str("max"), 1);
    const Map reply = co_await insertCodeIntoArticles(sent, groupIds, every, max);
    if (!alive(guard))
        co_return;
    if (!ServiceReply::ok(reply)) {
        showFailure(reply, FailureToast::Info);
        co_return;
    }
    const QList<qint64> ids = changedIds(guard, sent);
    // The bound is inclusive: 100 changed rows are still fetched one by one in a single search
    // whose limit is also 100, while 101 reopen the list.
    if (ids.size() > RefreshLimit) {
        guard->reopenOnCurrentTab();
        co_return;
    }
    // Nothing is fetched when no loaded row changed, for example in select-all mode with every
    // loaded row unticked; a search with an empty id list would not be narrowed to any rows.
    if (!ids.isEmpty()) {
        ArticleSearch search;
        search.limit = RefreshLimit;
        search.ids = ids;
        const Map fresh = co_await searchArticles(search);
        // The insertion itself has succeeded by now, so a failed refresh shows no message; the
        // rows and ticks simply stay as they are.
        if (!alive(guard) || !ServiceReply::ok(fresh))
            co_return;
        guard->replaceRecords(mapsOf(fresh.list(str("article_list"))));
    }
    guard->clearSelection();
    guard->redraw();
}

QCoro::Task<void> stopSelectedArticleTasks(ArticleListPage *page)
{
    if (!page)
        co_return;
    // Asked before the selection, so an empty task list gets its own message rather than a request
    // to select something.
    if (page->rows().isEmpty()) {
        showInfoToast(str("暂无任务 不需要停止"));
        co_return;
    }
    if (!hasSelection(page))
        co_return;
    PageGuard guard(page);
    const QString title = str("停止任务");
    const QString text = str("是否停止所选任务？");
    const bool yes = co_await confirmed(page, title, text, title);
    if (!yes)
        co_return;
    // Stopped before the request goes out. In select-all mode the ticked list is empty, so
    // takeTasks() would accept a poll's reply and exchange the rows while the stop is under way.
    guard->stopPoll();
    const BatchSelection selection = selectionOf(guard);
    const std::function<QCoro::Task<Map>()> send = [selection] { return stopArticleTasks(selection); };
    const QString status = str("正在停止任务");
    const std::optional<Map> reply = co_await sendUnderOverlay(guard, status, send, FailureToast::Info);
    // After a failure the poll stays stopped; the page starts it again with its next drawn row.
    if (!reply)
        co_return;
    // Same order as in deletion: the rows leave while the ticks still name them. The poll starts
    // again only after the stopped tasks are gone from the list.
    guard->removeSelectedRows();
    guard->clearSelection();
    guard->redraw();
    dismissLoadingToast();
    guard->startPoll();
}
