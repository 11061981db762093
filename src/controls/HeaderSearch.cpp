/*
 * Builds a header's search field and its icon button from one set of options and returns both
 * unparented by this code, so the caller places them and connects nothing further for the two
 * callbacks.
 */
#include "controls/HeaderSearch.h"

#include "controls/FormControls.h"
#include "controls/TextHelpers.h"

#include <QToolButton>

namespace {

constexpr int PaddingX = 10;
constexpr int PaddingY = 6;
constexpr uint SearchIcon = 0xE8B6;

} // namespace

QMargins headerFieldPadding(int right)
{
    return QMargins(PaddingX, PaddingY, right, PaddingY);
}

HeaderSearch headerSearch(HeaderSearchOptions options)
{
    // One text serves as the field's hint, accessible name and accessible description.
    const QString hint = options.hint;
    AppTextFieldOptions fieldOptions;
    fieldOptions.hint = hint;
    fieldOptions.value = options.value;
    fieldOptions.contentPadding = headerFieldPadding(options.rightPadding);
    fieldOptions.onChanged = std::move(options.onChanged);
    HeaderSearch search;
    search.field = new AppTextField(std::move(fieldOptions));
    search.field->setFixedWidth(options.width);
    search.field->editor()->setAccessibleName(hint);
    search.field->editor()->setAccessibleDescription(hint);
    IconSpec icon;
    icon.code = SearchIcon;
    // A size of 0 or less, like an invalid colour below, leaves the default of IconSpec in place.
    if (options.iconSize > 0)
        icon.size = options.iconSize;
    if (options.iconColor.isValid())
        icon.color = options.iconColor;
    IconButtonOptions buttonOptions;
    buttonOptions.tooltip = QStringLiteral("搜索");
    search.button = iconActionButton(icon, std::move(options.onSearch), buttonOptions);
    search.button->setAccessibleName(QStringLiteral("搜索"));
    return search;
}
