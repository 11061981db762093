#include "content/categories/CategoryPicker.h"

QCoro::Task<std::optional<Map>> showCategoryPicker(QWidget *)
{
    co_return std::nullopt;
}
