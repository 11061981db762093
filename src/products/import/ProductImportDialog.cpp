#include "products/import/ProductImportDialog.h"

QCoro::Task<void> showProductImportDialog(QWidget *)
{
    co_return;
}
