/*
 * Builds the small dark icon button of the code tiles from the shared icon button, fixing its size
 * and replacing its look with a style sheet.
 */
#include "code/library/CodeLibraryControls.h"

#include "controls/FormControls.h"
#include "controls/TextHelpers.h"
#include "controls/Theme.h"

#include <QToolButton>

namespace {

constexpr int SquareSize = 18;
constexpr int SquareIconSize = 14;
const QColor SquareColor{0x42, 0x42, 0x42};

} // namespace

QToolButton *darkSquareButton(uint icon, const QString &tooltip, std::function<void()> onPressed)
{
    IconSpec glyph;
    glyph.code = icon;
    glyph.size = SquareIconSize;
    glyph.color = Theme::Surface;
    IconButtonOptions options;
    options.size = SquareSize;
    options.tooltip = tooltip;
    QToolButton *button = iconActionButton(glyph, std::move(onPressed), options);
    button->setIconSize(QSize(SquareIconSize, SquareIconSize));
    // The colours fill %1 to %4 in order: normal, hover, pressed, focus. lighter(140) raises the
    // brightness by 40 percent, from 66 to about 92 per channel. The focus rule stands last and
    // wins over the others, so a focused button keeps the Primary colour under the pointer too.
    button->setStyleSheet(QStringLiteral("QToolButton { border: none; padding: 0px; margin: 0px;"
                                         " background-color: %1; border-radius: 2px; }"
                                         " QToolButton:hover { background-color: %2; }"
                                         " QToolButton:pressed { background-color: %3; }"
                                         " QToolButton:focus { background-color: %4; }")
                              .arg(SquareColor.name(), SquareColor.lighter(140).name(), Theme::Text.name(),
                                   Theme::Primary.name()));
    return button;
}
