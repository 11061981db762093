/*
 * Builds the chip shared by the category and tag pages and carries out its usual tap: pushing the
 * product list with a filter.
 */
#include "products/categories/ProductFilterChip.h"

#include "controls/TextHelpers.h"
#include "controls/Theme.h"
#include "shell/Navigator.h"

#include <QLabel>

QWidget *productFilterChip(const QString &text, std::function<void()> onTap)
{
    auto *label = new QLabel(text);
    label->setObjectName(QStringLiteral("productFilterChipText"));
    label->setFont(Theme::uiFont(12));
    label->setStyleSheet(QStringLiteral("color: %1;").arg(Theme::Black87.name(QColor::HexArgb)));
    auto *chip = new TapArea(label, std::move(onTap), QMargins(10, 4, 10, 4));
    chip->setObjectName(QStringLiteral("productFilterChip"));
    // Without this attribute a QWidget subclass may not paint its style sheet background.
    chip->setAttribute(Qt::WA_StyledBackground);
    chip->setStyleSheet(QStringLiteral("#productFilterChip { background-color: %1; border: none; border-radius: 10px; }")
                            .arg(Theme::LightGrey.name()));
    chip->setAccessibleName(text);
    return chip;
}

void openProductList(const Map &filter)
{
    // Without a current navigator the tap does nothing.
    if (Navigator *nav = Navigator::current())
        nav->push(QStringLiteral("/product"), filter);
}
