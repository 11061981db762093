/*
 * Opens an insertion dialog on the current Navigator, waits for its result and hands it back as a
 * map, or as nothing when there is no navigator.
 */
#include "writing/insertion/InsertRuleDialogs.h"

#include "shell/Navigator.h"
#include "writing/insertion/CodeInsertDialog.h"
#include "writing/insertion/ImageInsertDialog.h"

namespace {

std::optional<Map> resultOf(const QVariant &result)
{
    // A dialog that ends with no value or with something other than a map yields nullopt, so
    // callers have one case to test.
    if (!result.isValid() || !isMapValue(result))
        return std::nullopt;
    return toMap(result);
}

} // namespace

QCoro::Task<std::optional<Map>> showImageInsertDialog(QWidget *context)
{
    Q_UNUSED(context);
    Navigator *nav = Navigator::current();
    if (!nav)
        co_return std::nullopt;
    const QVariant result = co_await nav->openDialog(new ImageInsertDialog);
    co_return resultOf(result);
}

QCoro::Task<std::optional<Map>> showCodeInsertDialog(QWidget *context)
{
    Q_UNUSED(context);
    Navigator *nav = Navigator::current();
    if (!nav)
        co_return std::nullopt;
    const QVariant result = co_await nav->openDialog(new CodeInsertDialog);
    co_return resultOf(result);
}
