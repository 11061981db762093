// The main window (size, position, title, frame, close request), the theme
// and the icon table.

#include "controls/Icons.h"
#include "controls/Page.h"
#include "controls/Theme.h"
#include "shell/MainWindow.h"
#include "support/UiHelpers.h"

#include <QFontInfo>
#include <QFontMetrics>
#include <QPushButton>
#include <QRawFont>
#include <QSignalSpy>
#include <QTest>

#include <qcoro/qcorotask.h>

namespace {

// The tests here look at the window itself, so the route and its argument are ignored and a bare
// page is enough to fill it.
Page *buildEmptyPage(const QString &, const std::optional<Map> &)
{
    return new Page;
}

// True when the icon font draws a real glyph for the character.
bool fontHasGlyph(const QFont &font, QChar c)
{
    // A QRawFont stands for one physical font, so a character supplied by a fallback font does not
    // count as present. An invalid raw font answers false before it is asked about the character.
    const QRawFont raw = QRawFont::fromFont(font);
    return raw.isValid() && raw.supportsCharacter(c);
}

} // namespace

// Each test builds its own window on the stack, and most run configureMainWindow to its end before
// checking the result. QCOMPARE is used where the state must already hold, the QTRY forms where
// the window system or a layout may deliver it later.
class MainWindowTest final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Runs once, before the first test. The font, locale and button size checks below read what
    // the theme sets and do not apply it themselves.
    void initTestCase() { Ui::applyTheme(); }

    void configuredWindow()
    {
        MainWindow w(buildEmptyPage);
        // waitFor runs the event loop until the configuration coroutine has finished, so the plain
        // comparisons below read a settled window.
        QCoro::waitFor(configureMainWindow(&w));
        QVERIFY(w.isVisible());
        QCOMPARE(w.size(), QSize(1024, 750));
        QCOMPARE(w.minimumSize(), QSize(1024, 550));
        QCOMPARE(w.windowTitle(), QStringLiteral("Tarnwick"));
        QVERIFY(w.windowFlags() & Qt::FramelessWindowHint);
        QVERIFY(w.windowFlags() & Qt::WindowMinimizeButtonHint);
        QVERIFY(w.windowFlags() & Qt::WindowMaximizeButtonHint);
        QVERIFY(w.testAttribute(Qt::WA_TranslucentBackground));
        QCOMPARE(w.windowState(), Qt::WindowNoState);
        // The root fills the window.
        QTRY_COMPARE(w.root()->geometry(), w.rect());
        // Compared without waiting: once the root has its final size, the overlay inside it must
        // already match.
        QCOMPARE(w.root()->overlay()->geometry(), w.rect());
    }

    void specialStatesEndAsANormalWindow_data()
    {
        // The state travels as an int and is cast back to Qt::WindowStates in the test.
        QTest::addColumn<int>("state");
        QTest::newRow("maximized") << int(Qt::WindowMaximized);
        QTest::newRow("full screen") << int(Qt::WindowFullScreen);
        QTest::newRow("minimized") << int(Qt::WindowMinimized);
    }

    void specialStatesEndAsANormalWindow()
    {
        QFETCH(int, state);
        MainWindow w(buildEmptyPage);
        w.setWindowState(Qt::WindowStates(state));
        w.show();
        // The special state must really be reached first. Configuring a window that never left the
        // normal state would pass and prove nothing.
        QTRY_VERIFY(w.windowState() & Qt::WindowStates(state));
        QCoro::waitFor(configureMainWindow(&w));
        // Leaving a special state can be confirmed by the window system after the coroutine ends,
        // so state and size are both polled.
        QTRY_COMPARE(w.windowState(), Qt::WindowNoState);
        QTRY_COMPARE(w.size(), QSize(1024, 750));
        QVERIFY(w.isVisible());
    }

    void windowStaysOnTheScreen()
    {
        // Centred on the screen under the pointer, never with its top above that screen.
        MainWindow w(buildEmptyPage);
        QCoro::waitFor(configureMainWindow(&w));
        QScreen *screen = QGuiApplication::screenAt(QCursor::pos());
        // screenAt gives null when the pointer is on no screen; the primary screen then serves as
        // the reference.
        if (!screen)
            screen = QGuiApplication::primaryScreen();
        const QRect room = screen->availableGeometry();
        QVERIFY(w.y() >= room.top());
        QVERIFY(w.x() >= room.left());
        // A window at least 1024 wide cannot be centred on a narrower screen without its left edge
        // leaving it, so only the edge checks apply there. The tolerance of 1 px covers the
        // integer rounding of QRect::center.
        if (room.width() >= 1024)
            QVERIFY(qAbs(w.geometry().center().x() - room.center().x()) <= 1);
    }

    void closeRequestWaitsForAllowClose()
    {
        MainWindow w(buildEmptyPage);
        QCoro::waitFor(configureMainWindow(&w));
        QSignalSpy requested(&w, &MainWindow::exitRequested);
        // close() returns false when the window refuses the close event. The refusal has to
        // announce itself through exitRequested, and the window stays visible.
        QVERIFY(!w.close());
        QCOMPARE(requested.count(), 1);
        QVERIFY(w.isVisible());

        w.allowClose();
        QVERIFY(w.close());
        QVERIFY(!w.isVisible());
        // Still one: the permitted close goes through without asking a second time.
        QCOMPARE(requested.count(), 1);
    }

    void themeSizesAndFonts()
    {
        // The host is the parent of both buttons and deletes them when it leaves scope.
        QWidget host;
        auto *ok = new QPushButton(QStringLiteral("好"), &host);
        auto *longer = new QPushButton(QStringLiteral("一个很长的按钮标题"), &host);
        host.show();
        QVERIFY(ok->sizeHint().width() >= Theme::ButtonMinWidth);
        QVERIFY(ok->sizeHint().height() >= Theme::ButtonMinHeight);
        // A single character must stay at the minimum width, give or take 4 px, while the nine
        // characters of the longer title must push the button past it.
        QVERIFY(ok->sizeHint().width() <= Theme::ButtonMinWidth + 4);
        QVERIFY(longer->sizeHint().width() > Theme::ButtonMinWidth);

        // QFontInfo reports the font actually matched, not the one requested, so this fails if the
        // family is not available.
        QCOMPARE(QFontInfo(Theme::uiFont(14)).family(), QStringLiteral("WenQuanYi Micro Hei"));
        QCOMPARE(QApplication::font().family(), QStringLiteral("WenQuanYi Micro Hei"));
        QCOMPARE(QLocale().name(), QStringLiteral("zh_CN"));
        // The toolkit's own texts come in Chinese.
        QVERIFY(QCoreApplication::translate("QLineEdit", "&Undo") != QStringLiteral("&Undo"));
    }

    void everyNamedIconHasAGlyph()
    {
        QVERIFY(Icons::ensureLoaded());
        QCOMPARE(QFontInfo(Icons::font(45)).family(), QStringLiteral("Material Icons"));
        const QList<uint> names{0xE098, 0xE09A, 0xE158, 0xE190, 0xE16A,  0xE1F6,  0xE238, 0xE33D, 0xE3B3,
                                0xE516, 0xF01E0, 0xF02B3, 0xF02E, 0xF0357, 0xF07A8, 0xF13D, 0xF2F7, 0xF4C7,
                                0xF537, 0xF53F, 0xF580, 0xF63A, 0xF651, 0xF697, 0xF889};
        const QFont font = Icons::font(24);
        // Some names, such as 0xF01E0, lie above 0xFFFF and do not fit one UTF-16 unit. Their
        // glyph strings must still have size 1, which is what allows the checks to look at g.at(0)
        // alone.
        for (uint name : names) {
            QVERIFY2(Icons::isKnown(name), qPrintable(QString::number(name, 16)));
            const QString g = Icons::glyph(name);
            QCOMPARE(g.size(), 1);
            // The design's names are not the glyphs: every one is mapped to another code point.
            QVERIFY2(g.at(0).unicode() != name, qPrintable(QString::number(name, 16)));
            QVERIFY2(fontHasGlyph(font, g.at(0)), qPrintable(QString::number(name, 16)));
        }
        QCOMPARE(Icons::glyph(0xE238), QString(QChar(0xE001)));
        QCOMPARE(Icons::glyph(0x1234), Icons::glyph(0xF889)); // unknown names fall back to the warning
        // The chrome font is optional, so its glyphs are checked only when it is present.
        if (Icons::hasChromeFont()) {
            for (uint name : {0xE516u, 0xE158u, 0xE190u, 0xE16Au})
                QVERIFY(fontHasGlyph(Icons::chromeFont(16), Icons::chromeGlyph(name).at(0)));
        }
    }
};

QTEST_MAIN(MainWindowTest)
#include "tst_main_window.moc"
