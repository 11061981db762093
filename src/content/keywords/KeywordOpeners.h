#pragma once

#include "service/Map.h"
#include "writing/instructions/GptInstructionDialog.h"

#include <QList>
#include <QString>

#include <functional>
#include <optional>

#include <qcoro/qcorotask.h>

class QWidget;

// The dialogs of the writing subsystem that the keyword pages open. Each
// defaults to the real dialog; tests put their own in place and restore the
// defaults with resetKeywordDialogOpeners().
struct KeywordDialogOpeners
{
    std::function<QCoro::Task<std::optional<Map>>(QWidget *, const QString &, GptInstructionPreset)> instruction;
    std::function<QCoro::Task<std::optional<Map>>(QWidget *, std::optional<Map>, bool)> publish;
    std::function<QCoro::Task<std::optional<QList<Map>>>(QWidget *, const Map &)> writeArticles;
};

KeywordDialogOpeners &keywordDialogOpeners();
void resetKeywordDialogOpeners();
