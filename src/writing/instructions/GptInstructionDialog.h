#pragma once

#include "service/Map.h"

#include <QStringList>
#include <QWidget>

#include <optional>

#include <qcoro/qcorotask.h>

// What a writing instruction dialog may start from; every field is optional.
struct GptInstructionPreset {
    std::optional<qint64> apiId;      // preselects that account when greater than 0
    std::optional<QStringList> cateKeys; // preselects those categories
    std::optional<QString> script;    // taken only with five lines or more
};

// Opens the writing instruction dialog under one of its titles ("智能辅写",
// "智能改写", "写作设置", "关键词写文章"; the title decides its rows) and returns
// the WritingSettings map on submit, or nothing when it was closed.
QCoro::Task<std::optional<Map>> showGptInstructionDialog(QWidget *context, const QString &title,
                                                         GptInstructionPreset preset = {});
