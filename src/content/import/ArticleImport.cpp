#include "content/import/ArticleImport.h"

QCoro::Task<bool> showArticleImportDialog(QWidget *context)
{
    Q_UNUSED(context);
    co_return false;
}
