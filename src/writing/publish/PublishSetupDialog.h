#pragma once

#include "service/Map.h"

#include <QWidget>

#include <optional>

#include <qcoro/qcorotask.h>

// Opens the publish settings dialog, starting from values when given and not
// empty (the caller's map is never changed), and returns the PublishSettings
// after a confirmed submit, or nothing when it was closed. scheduleRequired
// makes the daily schedule compulsory (settings of a scheduled job).
QCoro::Task<std::optional<Map>> showPublishSetupDialog(QWidget *context, std::optional<Map> values = std::nullopt,
                                                       bool scheduleRequired = false);
