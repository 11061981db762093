#pragma once

#include "service/Map.h"

#include <optional>

#include <qcoro/qcorotask.h>

class QWidget;

// The dialog "Fail2ban-批量设置" of one server. It edits a copy of the
// server's "config"."fail2Ban" (defaults filled in for 0 and "" values) and
// completes, when it closes, with the configuration the service last accepted
// ("执行" answered code 0), or nothing when no apply succeeded.
QCoro::Task<std::optional<Map>> showAntiBruteForceDialog(QWidget *context, Map host);
