#include "shell/SetAdminDialog.h"

QCoro::Task<bool> showSetAdminDialog(QWidget *context)
{
    Q_UNUSED(context);
    co_return true;
}
