#include "writing/publish/PublishSetupDialog.h"

QCoro::Task<std::optional<Map>> showPublishSetupDialog(QWidget *, std::optional<Map>, bool)
{
    co_return std::nullopt;
}
