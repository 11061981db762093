/*
 * Supplies small helpers for the product tasks: a round close button, the name part of a dropped
 * path, and an id index over records. None of them keeps state between calls.
 */
#include "products/ProductTaskWidgets.h"

#include "controls/TextHelpers.h"
#include "controls/Theme.h"

#include <QToolButton>

namespace {

constexpr uint CloseIcon = 0xE16A;
constexpr int CloseButtonSize = 18;

} // namespace

QToolButton *taskCloseButton(const QString &tooltip, std::function<void()> onPressed, QWidget *parent)
{
    IconSpec icon;
    icon.code = CloseIcon;
    icon.size = 12;
    icon.color = Theme::Surface;
    IconButtonOptions options;
    options.size = CloseButtonSize;
    options.tooltip = tooltip;
    QToolButton *button = iconActionButton(icon, std::move(onPressed), options);
    button->setParent(parent);
    button->setIconSize(QSize(12, 12));
    button->setFixedSize(CloseButtonSize, CloseButtonSize);
    button->setAccessibleName(tooltip);
    // Half of the 18 pixel side gives a radius of 9, which makes the square button a circle; focus
    // looks like hover.
    button->setStyleSheet(QStringLiteral("QToolButton { border: none; padding: 0px; border-radius: %1px;"
                                         " background-color: %2; }"
                                         " QToolButton:hover, QToolButton:focus { background-color: %3; }")
                              .arg(CloseButtonSize / 2)
                              .arg(Theme::TextGrey.name(), Theme::Grey.name()));
    return button;
}

QString droppedFileName(const QString &path)
{
    // Without a separator both searches give -1 and the whole text returns; "C:\a\b.csv" cuts at 4
    // and leaves "b.csv".
    const qsizetype cut = std::max(path.lastIndexOf(QLatin1Char('\\')), path.lastIndexOf(QLatin1Char('/')));
    return path.mid(cut + 1);
}

QHash<qint64, int> indexById(const QList<Map> &records)
{
    QHash<qint64, int> index;
    index.reserve(records.size());
    // For a repeated id the last row wins.
    for (int i = 0; i < records.size(); ++i)
        index.insert(records.at(i).integer(QStringLiteral("id")), i);
    return index;
}
