/*
 * Sets up the look of the whole application and hands out its UI font. The work in apply runs
 * once: locale and translation come first, then style, palette, default font and icon fonts, and
 * last the style sheet from the embedded resources. The font family is settled on first use by
 * uiFontFamily, which asks familyResolves whether the font is present; uiFont then builds on that
 * cached name.
 */
#include "controls/Theme.h"

#include "controls/Icons.h"

#include <QApplication>
#include <QFile>
#include <QFontDatabase>
#include <QFontInfo>
#include <QLibraryInfo>
#include <QLocale>
#include <QPalette>
#include <QStyleFactory>
#include <QTranslator>

// The resources live in a static library: register them explicitly.
static void initResources()
{
    // The macro declares a function and calls it, so it has to be expanded outside any namespace;
    // within Theme the declared name would not match the one the resource compiler generates.
    Q_INIT_RESOURCE(tarnwick);
}

namespace {

const QString ChineseFamily = QStringLiteral("WenQuanYi Micro Hei");
const QString ChineseFontFile = QStringLiteral("/usr/share/fonts/truetype/wqy/wqy-microhei.ttc");

QPalette lightPalette()
{
    QPalette p;
    const QColor white(Qt::white);
    const QColor disabledText(0x9E, 0x9E, 0x9E);
    p.setColor(QPalette::Window, Theme::Background);
    p.setColor(QPalette::WindowText, Theme::Text);
    p.setColor(QPalette::Base, white);
    p.setColor(QPalette::AlternateBase, QColor(0xF5, 0xF5, 0xF5));
    p.setColor(QPalette::Text, Theme::Text);
    p.setColor(QPalette::PlaceholderText, disabledText);
    p.setColor(QPalette::Button, Theme::Accent);
    p.setColor(QPalette::ButtonText, white);
    p.setColor(QPalette::BrightText, white);
    p.setColor(QPalette::Highlight, Theme::Primary);
    p.setColor(QPalette::HighlightedText, white);
    p.setColor(QPalette::Link, Theme::Accent);
    p.setColor(QPalette::LinkVisited, Theme::Primary);
    p.setColor(QPalette::ToolTipBase, QColor(0x61, 0x61, 0x61));
    p.setColor(QPalette::ToolTipText, white);
    p.setColor(QPalette::Light, white);
    p.setColor(QPalette::Midlight, QColor(0xEE, 0xEE, 0xEE));
    p.setColor(QPalette::Mid, QColor(0xBD, 0xBD, 0xBD));
    p.setColor(QPalette::Dark, QColor(0x9E, 0x9E, 0x9E));
    p.setColor(QPalette::Shadow, QColor(0x42, 0x42, 0x42));
    // setColor without a group fills all groups, so the Disabled overrides have to follow the
    // general colours; set earlier, they would be overwritten.
    p.setColor(QPalette::Disabled, QPalette::WindowText, disabledText);
    p.setColor(QPalette::Disabled, QPalette::Text, disabledText);
    p.setColor(QPalette::Disabled, QPalette::ButtonText, white);
    p.setColor(QPalette::Disabled, QPalette::Button, Theme::LightGrey);
    return p;
}

} // namespace

namespace Theme {

QString uiFontFamily()
{
    static QString family;
    if (family.isEmpty()) {
        if (!familyResolves(ChineseFamily, 14)) {
            const int id = QFontDatabase::addApplicationFont(ChineseFontFile);
            if (id < 0)
                qWarning("The Chinese UI font \"WenQuanYi Micro Hei\" is not installed.");
        }
        // The name is kept even when the font file could not be loaded: the warning appears once,
        // and the toolkit then substitutes another family.
        family = ChineseFamily;
    }
    return family;
}

bool familyResolves(const QString &family, int pixelSize)
{
    QFont probe(family);
    probe.setPixelSize(pixelSize);
    // QFontInfo reports the font really matched; with the family missing it names the substitute,
    // so the comparison fails.
    return QFontInfo(probe).family() == family;
}

QFont uiFont(int pixelSize, bool bold)
{
    QFont f(uiFontFamily());
    f.setPixelSize(pixelSize);
    if (bold)
        f.setWeight(QFont::Bold);
    return f;
}

void apply(QApplication &app)
{
    static bool applied = false;
    if (applied)
        return;
    applied = true;

    // The toolkit's own texts (context menus of text fields, stock dialogs) in Chinese.
    QLocale::setDefault(QLocale(QLocale::Chinese, QLocale::China));
    auto *translator = new QTranslator(&app);
    // An installed translator has to live on, as a child of app; one that found no file is deleted
    // at once.
    if (translator->load(QLocale(QLocale::Chinese, QLocale::China), QStringLiteral("qtbase"),
                         QStringLiteral("_"), QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QCoreApplication::installTranslator(translator);
    else
        delete translator;

    QGuiApplication::setApplicationDisplayName(QString(""));

    if (QStyle *fusion = QStyleFactory::create(QStringLiteral("Fusion")))
        QApplication::setStyle(fusion);
    QApplication::setPalette(lightPalette());
    QApplication::setFont(uiFont(14));
    Icons::ensureLoaded();

    // The resources have to be registered before the ":/" path below can be opened.
    initResources();
    QFile qss(QStringLiteral(":/tarnwick/style.qss"));
    if (qss.open(QIODevice::ReadOnly))
        app.setStyleSheet(QString::fromUtf8(qss.readAll()));
    else
        qWarning("The application style sheet is missing.");
}

} // namespace Theme
