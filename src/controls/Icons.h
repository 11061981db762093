#pragma once

#include <QChar>
#include <QFont>
#include <QString>

// Icons are named by the code points the design gives (for example 0xE516);
// they are drawn with the glyph that the table in Icons.cpp maps them to in
// the "Material Icons" font.
namespace Icons {

// Loads the icon fonts once; returns false when "Material Icons" is missing.
bool ensureLoaded();
// The font family name of the icon font.
QString family();
// The "Material Icons" font at a pixel size.
QFont font(int pixelSize);
// The glyph for a named code point (unknown names give the warning glyph).
QString glyph(uint namedCodePoint);

} // namespace Icons
