#include "products/publish/ProductPublishDialog.h"

QCoro::Task<void> showProductPublishDialog(QWidget *, const QList<qint64> &, const QList<qint64> &, qint64, qint64)
{
    co_return;
}
