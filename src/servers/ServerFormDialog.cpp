// Stand-in until the real one lands.
#include "servers/ServerFormDialog.h"

QCoro::Task<std::optional<Map>> showServerFormDialog(QWidget *, std::optional<Map>) { co_return std::nullopt; }
