#pragma once

#include "service/Map.h"

#include <QString>
#include <QWidget>

#include <functional>

// A tappable chip that opens the product list narrowed to one category or one
// tag: the text in small black type on a light ground, corners of radius 10,
// no border.
QWidget *productFilterChip(const QString &text, std::function<void()> onTap);

// Opens a further product list on top with the filter map
// ({"title", "cate_id"} or {"title", "tag_id"}).
void openProductList(const Map &filter);
