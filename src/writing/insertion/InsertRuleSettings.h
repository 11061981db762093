#pragma once

#include "service/Map.h"

#include <QString>

#include <optional>

#include <qcoro/qcorotask.h>

// The insertion rules the two dialogs build, their defaults and the
// preferences the image dialog keeps. No widgets.
namespace InsertRules {

// The JSON text of the last ImageInsertSettings inserted.
inline const QString ImageSettingsKey = QStringLiteral("article_insert_img");
// The JSON text of the image model last chosen (an account without "api").
inline const QString ImageModelKey = QStringLiteral("image_select_gpt");

// ImageInsertSettings from the stored text: {"album_ids", "every", "replace",
// "align"} in this order. Absent or not a JSON object, the default
// {"album_ids":[],"every":100,"replace":true,"align":""}; a key that is
// missing or of another kind takes its default.
Map imageSettingsFromText(const std::optional<QString> &text);

// The model items' local entry {"id": 0, "name": "使用本地图库"}.
Map localModel();
// The stored image model: the JSON object of the text, or the local entry
// when it is absent or not an object with an "id".
Map chosenModelFromText(const std::optional<QString> &text);

// CodeInsertSettings as the code dialog always opens: {"group_ids": [],
// "every": 100, "max": 1}.
Map defaultCodeSettings();

// A number field's value as the whole number the rules hold (the fraction dropped).
qint64 wholeNumber(double value);

// A load that did not run (its dialog was gone): completes with false.
QCoro::Task<bool> noLoad();

} // namespace InsertRules
