#include "controls/Icons.h"

#include "controls/Theme.h"

#include <QFontDatabase>
#include <QGuiApplication>
#include <QHash>

namespace {

const QString IconFamily = QStringLiteral("Material Icons");
const QString ChromeFamily = QStringLiteral("Material Design Icons");
const QString IconFontFile =
    QStringLiteral("/usr/share/fonts/truetype/material-design-icons-iconfont/MaterialIcons-Regular.ttf");
const QString ChromeFontFile =
    QStringLiteral("/usr/share/fonts/truetype/materialdesignicons-webfont/materialdesignicons-webfont.ttf");

// Named code point -> glyph in "Material Icons". Each entry was drawn and
// checked; the names themselves are not glyphs of any installed font.
const QHash<uint, char16_t> &glyphTable()
{
    static const QHash<uint, char16_t> table{
        {0xE098, 0xE5C5},  // arrow_drop_down: stepper "down"
        {0xE09A, 0xE5C7},  // arrow_drop_up: stepper "up"
        {0xE158, 0xE835},  // check_box_outline_blank: maximize
        {0xE190, 0xE14D},  // content_copy: restore
        {0xE16A, 0xE5CD},  // close
        {0xE1F6, 0xE876},  // done: success toast, task done
        {0xE238, 0xE001},  // error_outline: error toast
        {0xE33D, 0xE88F},  // info_outline: information toast
        {0xE3B3, 0xE9BA},  // logout
        {0xE516, 0xE15B},  // remove: minimize, picker and tree leaf nodes
        {0xF01E0, 0xE8D1}, // store: products
        {0xF02B3, 0xE051}, // web: websites
        {0xF02E, 0xE616},  // event_note: empty list
        {0xF0357, 0xEB64}, // move_up: back to drafts
        {0xF07A8, 0xF8F3}, // lock_person: no administrator yet
        {0xF13D, 0xE313},  // keyboard_arrow_down: tree node with children
        {0xF2F7, 0xE5D5},  // refresh: retry
        {0xF4C7, 0xE1BD},  // widgets: start
        {0xF537, 0xE145},  // add
        {0xF53F, 0xE39E},  // adjust: sub panel rows
        {0xF580, 0xEF42},  // article
        {0xF63A, 0xE5CB},  // chevron_left: back button
        {0xF651, 0xE2C3},  // cloud_upload: drop zones
        {0xF697, 0xE872},  // delete
        {0xF889, 0xF083},  // warning_amber: icon toast default
        // Icons the design leaves unnamed are named by their own code point.
        {0xE061, 0xE061},  // fiber_manual_record: list dots
        {0xE0DA, 0xE0DA},  // vpn_key: key pairs
        {0xE14D, 0xE14D},  // content_copy
        {0xE32A, 0xE32A},  // security: anti-brute-force
        {0xE3C9, 0xE3C9},  // edit
        {0xE5D4, 0xE5D4},  // more_vert: card menus
        {0xE871, 0xE871},  // dashboard: panel login
        {0xE8B6, 0xE8B6},  // search
        {0xE8FD, 0xE8FD},  // help_outline
        {0xE898, 0xE898},  // lock: reset a password
        {0xE047, 0xE047},  // stop: stop every task
        {0xE0B8, 0xE0B8},  // clear_all: clear messages
        {0xE149, 0xE149},  // archive: site package
        {0xE1DB, 0xE1DB},  // storage: run SQL
        {0xE264, 0xE264},  // title: titles, descriptions, keywords
        {0xE2C4, 0xE2C4},  // file_download: import
        {0xE86F, 0xE86F},  // code: ads and code
        {0xE88A, 0xE88A},  // home: home page
        {0xE88D, 0xE88D},  // https
        {0xE89E, 0xE89E},  // open_in_new: details
        {0xE8B8, 0xE8B8},  // settings: back end
        {0xE24D, 0xE24D},  // insert_drive_file: file rows
        {0xE2C7, 0xE2C7},  // folder: folder rows
        {0xE161, 0xE161},  // save: a code snippet
        {0xE3F4, 0xE3F4},  // image: ad picture drop zones
        {0xE5CC, 0xE5CC},  // chevron_right: site code tiles
        {0xE16F, 0xE16F},  // link_off: take a code off a site
        {0xE2C6, 0xE2C6},  // file_upload: export articles
        {0xE574, 0xE574},  // category: article categories
        {0xE87C, 0xE87C},  // face: humanize articles
        {0xE863, 0xE863},  // autorenew: rewrite articles
    };
    return table;
}

const QHash<uint, char16_t> &chromeTable()
{
    static const QHash<uint, char16_t> table{
        {0xE516, 0xF5B0}, // window-minimize
        {0xE158, 0xF5AF}, // window-maximize
        {0xE190, 0xF5B2}, // window-restore
        {0xE16A, 0xF5AD}, // window-close
    };
    return table;
}

constexpr char16_t WarningGlyph = 0xF083;

struct FontState
{
    bool loaded = false;
    bool iconOk = false;
    bool chromeOk = false;
};

// The icon fonts are probed at the size the rail draws them.
constexpr int ProbePixelSize = 24;

// The packaged TrueType file first: the system's match for the family may be
// a compressed web font, unpacked again at every start.
bool loadFamily(const QString &family, const QString &file)
{
    // A file that is missing or unreadable leaves the system's font of the family, if any.
    QFontDatabase::addApplicationFont(file);
    return Theme::familyResolves(family, ProbePixelSize);
}

FontState &state()
{
    static FontState s;
    return s;
}

} // namespace

namespace Icons {

bool ensureLoaded()
{
    FontState &s = state();
    if (!s.loaded && qobject_cast<QGuiApplication *>(QCoreApplication::instance())) {
        s.loaded = true;
        s.iconOk = loadFamily(IconFamily, IconFontFile);
        s.chromeOk = loadFamily(ChromeFamily, ChromeFontFile);
        if (!s.iconOk)
            qWarning("The icon font \"Material Icons\" is not installed; icons will not show.");
    }
    return s.iconOk;
}

QString family()
{
    return IconFamily;
}

QFont font(int pixelSize)
{
    ensureLoaded();
    QFont f(IconFamily);
    f.setPixelSize(pixelSize);
    f.setStyleStrategy(QFont::NoFontMerging);
    f.setHintingPreference(QFont::PreferNoHinting);
    return f;
}

QString glyph(uint namedCodePoint)
{
    const auto &table = glyphTable();
    const auto it = table.constFind(namedCodePoint);
    return QString(QChar(it == table.cend() ? WarningGlyph : *it));
}

bool isKnown(uint namedCodePoint)
{
    return glyphTable().contains(namedCodePoint);
}

bool hasChromeFont()
{
    ensureLoaded();
    return state().chromeOk;
}

QFont chromeFont(int pixelSize)
{
    ensureLoaded();
    QFont f(ChromeFamily);
    f.setPixelSize(pixelSize);
    f.setStyleStrategy(QFont::NoFontMerging);
    return f;
}

QString chromeGlyph(uint namedCodePoint)
{
    if (!hasChromeFont())
        return {};
    const auto &table = chromeTable();
    const auto it = table.constFind(namedCodePoint);
    return it == table.cend() ? QString() : QString(QChar(*it));
}

} // namespace Icons
