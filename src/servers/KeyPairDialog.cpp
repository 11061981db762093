// Stand-in until the real one lands.
#include "servers/KeyPairDialog.h"

QCoro::Task<std::optional<Map>> showKeyPairDialog(QWidget *, std::optional<Map>) { co_return std::nullopt; }
