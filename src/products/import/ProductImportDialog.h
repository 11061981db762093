#pragma once

#include <qcoro/qcorotask.h>

class QWidget;

// The product import dialog: products from a managed website (an import task
// per site, followed every second and stoppable) or from one dropped CSV file.
// Completes when the dialog closes.
QCoro::Task<void> showProductImportDialog(QWidget *context);
