#pragma once

#include <QColor>
#include <QFont>
#include <QString>

class QApplication;

// Colours, sizes and fonts of the application in one place; widgets read them
// from here and never hard-code their own.
namespace Theme {

inline const QColor Primary{0x3F, 0x51, 0xB5};      // indigo
inline const QColor Accent{0x53, 0x6D, 0xFE};       // indigo accent
inline const QColor Grey{0x75, 0x75, 0x75};
inline const QColor LightGrey{0xE0, 0xE0, 0xE0};
inline const QColor Red{0xF4, 0x43, 0x36};
inline const QColor Background{0xFA, 0xFA, 0xFA};
inline const QColor Text{0x21, 0x21, 0x21};
inline const QColor RedAccent{0xFF, 0x52, 0x52};   // failed field check
inline const QColor Outline{0, 0, 0, 115};         // field outline: black at 45 %

// Texts, cards and the feedback of tappable areas.
inline const QColor TextGrey{0x9E, 0x9E, 0x9E};     // secondary texts and icons
inline const QColor Black87{0, 0, 0, 222};          // black at 87 %
inline const QColor Surface{0xFF, 0xFF, 0xFF};      // cards
inline const QColor CardOutline{0x42, 0x42, 0x42, 0x28};
inline const QColor CardShadow{0, 0, 0, 0x12};      // elevation 0.5
inline const QColor HoverOverlay{0, 0, 0, 0x0A};
inline const QColor PressedOverlay{0xBC, 0xBC, 0xBC, 0x66};
inline const QColor FocusOverlay{0, 0, 0, 0x1F};

inline constexpr int ButtonMinWidth = 88;
inline constexpr int ButtonMinHeight = 36;

// The Chinese UI font family (WenQuanYi Micro Hei when installed).
QString uiFontFamily();
// True when a font of this family at this pixel size really resolves to it
// (the toolkit falls back silently to another family when one is missing).
bool familyResolves(const QString &family, int pixelSize);
QFont uiFont(int pixelSize, bool bold = false);

// Applies palette, font and style sheet to the application, loads the icon
// fonts and the toolkit's Chinese translation. Call once after QApplication.
void apply(QApplication &app);

} // namespace Theme
