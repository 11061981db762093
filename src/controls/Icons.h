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
// True when the table maps this named code point.
bool isKnown(uint namedCodePoint);

// Window-chrome glyphs (minimize, maximize, restore, close) of the
// "Material Design Icons" font, when that font is installed.
bool hasChromeFont();
QFont chromeFont(int pixelSize);
// The chrome glyph for the title-bar names 0xE516 (minimize), 0xE158
// (maximize), 0xE190 (restore) and 0xE16A (close); an empty string for any
// other name or when the font is missing (callers then use glyph()).
QString chromeGlyph(uint namedCodePoint);

} // namespace Icons
