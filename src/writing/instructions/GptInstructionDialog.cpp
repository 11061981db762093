#include "writing/instructions/GptInstructionDialog.h"

QCoro::Task<std::optional<Map>> showGptInstructionDialog(QWidget *, const QString &, GptInstructionPreset)
{
    co_return std::nullopt;
}
