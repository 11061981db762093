#pragma once

#include <QList>

#include <qcoro/qcorotask.h>

class QWidget;

// The product publish dialog over the product list's selection: the ticked
// ids, or (select-all) every product of the filter but the unticked ids.
// cateId and tagId are the list's filter (0 = none). Completes when the
// dialog closes.
QCoro::Task<void> showProductPublishDialog(QWidget *context, const QList<qint64> &checkIds,
                                           const QList<qint64> &uncheckIds, qint64 cateId, qint64 tagId);
