/*
 * Opens the import dialog through the current Navigator and waits for its result; no Navigator, or
 * a close without a value, counts as false.
 */
#include "content/import/ArticleImport.h"

#include "content/import/ArticleImportDialog.h"
#include "shell/Navigator.h"

QCoro::Task<bool> showArticleImportDialog(QWidget *context)
{
    Q_UNUSED(context);
    Navigator *nav = Navigator::current();
    if (!nav)
        co_return false;
    auto *dialog = new ArticleImportDialog;
    const QVariant result = co_await nav->openDialog(dialog);
    co_return result.isValid() && result.toBool();
}
