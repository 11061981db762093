#pragma once

#include "service/Map.h"

#include <QString>

// The script of a site code of one of the three ad types, built from its
// record: "base" ("左侧栏广告", "右侧栏广告", "对联广告") picks the template, the
// record's "setup" ({"image": [...], "text": [...], "link": [...]}, a map or
// its JSON text) fills it. Every value is written as a JavaScript string
// literal, so no typed text can end the string or the script. The box ids take
// a fresh random number (0 to 998) on every build. Any other "base" gives "".
QString buildAdScript(const Map &record);
