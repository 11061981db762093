#pragma once

#include <QColor>
#include <QMargins>
#include <QString>

#include <functional>

class AppTextField;
class QToolButton;

// The padding of a one-line field in a page header: with it the field is
// 28 pixels high, as the header's other fields; `right` leaves room at the
// right (for an icon laid over the field).
QMargins headerFieldPadding(int right = 10);

struct HeaderSearchOptions
{
    QString hint;
    QString value;
    int width = 240;
    std::function<void(const QString &)> onChanged; // the text at every change
    std::function<void()> onSearch;                 // the search icon button
    // Room kept at the field's right: wider when the icon lies over the field.
    int rightPadding = 10;
    int iconSize = 0;  // the icon button's default size when 0
    QColor iconColor;  // the icon button's default colour when invalid
};

// The search of a page header: a one-line field of the header's height whose
// hint is also its accessible name and description, and beside it the search
// icon button ("搜索").
struct HeaderSearch
{
    AppTextField *field = nullptr;
    QToolButton *button = nullptr;
};
HeaderSearch headerSearch(HeaderSearchOptions options);
