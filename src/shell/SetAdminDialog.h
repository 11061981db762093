#pragma once

#include "service/Map.h"

#include <qcoro/qcorotask.h>

class QWidget;

// The alert "设置管理员" that creates the first administrator. It opens in the
// dialog layer and the call completes at once with true; the alert itself
// stays until the operator cancels it or the administrator has been saved.
QCoro::Task<bool> showSetAdminDialog(QWidget *context);
