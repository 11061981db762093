#include "sites/install/BindDomainsDialog.h"

// Stand-in until the dialog lands.
QCoro::Task<std::optional<QList<Map>>> showBindDomainsDialog(QWidget *, const Map &, const QList<Map> &)
{
    co_return std::nullopt;
}
