#include "writing/insertion/InsertRuleDialogs.h"

QCoro::Task<std::optional<Map>> showImageInsertDialog(QWidget *)
{
    co_return std::nullopt;
}

QCoro::Task<std::optional<Map>> showCodeInsertDialog(QWidget *)
{
    co_return std::nullopt;
}
