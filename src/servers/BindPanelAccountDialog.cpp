// Stand-in until the real one lands.
#include "servers/BindPanelAccountDialog.h"

QCoro::Task<Map> showBindPanelAccountDialog(QWidget *, qint64) { co_return Map(); }
