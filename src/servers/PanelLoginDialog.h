#pragma once

#include <QtGlobal>

#include <qcoro/qcorotask.h>

class QWidget;

// The dialog "宝塔面板" of one server: its panel address, account and password
// or a temporary login link. Completes when it closes.
QCoro::Task<void> showPanelLoginDialog(QWidget *context, qint64 hostId);
