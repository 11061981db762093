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

inline constexpr int ButtonMinWidth = 88;
inline constexpr int ButtonMinHeight = 36;

// The Chinese UI font family (WenQuanYi Micro Hei when installed).
QString uiFontFamily();
QFont uiFont(int pixelSize, bool bold = false);

// Applies palette, font and style sheet to the application, loads the icon
// fonts and the toolkit's Chinese translation. Call once after QApplication.
void apply(QApplication &app);

} // namespace Theme
