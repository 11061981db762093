// Stand-in until the real one lands.
#include "servers/AntiBruteForceDialog.h"

QCoro::Task<std::optional<Map>> showAntiBruteForceDialog(QWidget *, Map) { co_return std::nullopt; }
