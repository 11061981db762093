#pragma once

#include <QWidget>

#include <qcoro/qcorotask.h>

// Opens the article import dialog (ArticleImportDialog) over the context.
// Completes with true once an import was accepted by the service, false when
// the dialog was closed without importing.
QCoro::Task<bool> showArticleImportDialog(QWidget *context);
