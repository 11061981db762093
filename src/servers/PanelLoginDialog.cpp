// Stand-in until the real one lands.
#include "servers/PanelLoginDialog.h"

QCoro::Task<void> showPanelLoginDialog(QWidget *, qint64) { co_return; }
