#pragma once

#include "service/Map.h"

#include <optional>

#include <qcoro/qcorotask.h>

class QWidget;

// The add ("添加密钥对") and edit ("编辑密钥对") dialog of an SSH key pair.
// Editing works on a copy of the record. Completes with the reply's "ssh"
// after a successful save, nothing when closed otherwise.
QCoro::Task<std::optional<Map>> showKeyPairDialog(QWidget *context, std::optional<Map> values = std::nullopt);
