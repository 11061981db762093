/*
 * Builds an outlined frame with one push button per label and restyles the buttons when the
 * current tab changes. The two functions share only the caller's hash and the selectedTab property
 * on each button. buildTabBox marks no tab, so markCurrentTab must run once afterwards to give the
 * buttons their tab look.
 */
#include "controls/TabBox.h"

#include "controls/Theme.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QPushButton>

namespace {

// 34 is the button's 30 plus, above and below, 1 for the border and 1 for the row's margin; change
// them together.
constexpr int BoxHeight = 34;
constexpr int ButtonHeight = 30;

} // namespace

QFrame *buildTabBox(const QString &objectName, const QStringList &labels, int minimumWidth,
                    QHash<int, QPushButton *> &buttons, QWidget *parent)
{
    auto *box = new QFrame(parent);
    box->setObjectName(objectName);
    // Fixed heights: the application's style gives push buttons a taller
    // minimum, which would push them out of the box's outline.
    box->setFixedHeight(BoxHeight);
    box->setStyleSheet(QStringLiteral("#%1 { border: 1px solid %2; border-radius: 4px; background: #FFFFFF; }")
                           .arg(objectName, Theme::Primary.name()));
    auto *row = new QHBoxLayout(box);
    row->setContentsMargins(1, 1, 1, 1);
    row->setSpacing(0);
    QString stem = objectName;
    // A name without this ending is used whole: "tabs" gives "tabs0".
    if (stem.endsWith(QLatin1String("Box")))
        stem.chop(3);
    for (int tab = 0; tab < labels.size(); ++tab) {
        auto *button = new QPushButton(labels.at(tab), box);
        button->setObjectName(stem + QString::number(tab));
        button->setCursor(Qt::PointingHandCursor);
        button->setMinimumWidth(minimumWidth);
        button->setFixedHeight(ButtonHeight);
        row->addWidget(button);
        buttons.insert(tab, button);
    }
    return box;
}

void markCurrentTab(const QHash<int, QPushButton *> &buttons, int current)
{
    for (auto it = buttons.cbegin(); it != buttons.cend(); ++it) {
        const bool selected = it.key() == current;
        QPushButton *button = it.value();
        // A button never marked has no such property, and toBool would read it as false; without
        // the isValid test the unselected tabs would be skipped on the first call and stay
        // unstyled.
        if (button->property("selectedTab").isValid() && button->property("selectedTab").toBool() == selected)
            continue;
        button->setProperty("selectedTab", selected);
        button->setStyleSheet(
            QStringLiteral("QPushButton { background-color: %1; color: %2; border: none; padding: 0px 18px;"
                           " font-size: 14px; border-radius: 3px; min-height: 0px; }")
                .arg(selected ? Theme::Primary.name() : QStringLiteral("#FFFFFF"),
                     selected ? QStringLiteral("#FFFFFF") : Theme::Text.name()));
        button->setAccessibleDescription(selected ? QStringLiteral("已选中") : QString());
    }
}
