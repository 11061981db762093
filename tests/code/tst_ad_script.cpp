/*
 * Checks the scripts that buildAdScript makes from ad records in two ways: by running them in a
 * page stub and reading back the objects they created, or by matching the script text itself. The
 * running tests build a record with adRecord, pass the script to StubPage::load, which must
 * succeed first, and then query or click elements through small JavaScript expressions. The text
 * tests cover what a run doesn't show, such as the spread of the random ids, the layout, and the
 * empty result for other record types. A page belongs to one script, so logs and elements don't
 * carry over between cases.
 */
#include "code/sites/AdScript.h"

#include <QJSEngine>
#include <QRegularExpression>
#include <QSet>
#include <QtTest>

// The ad scripts run in a JavaScript engine against a stub page: document and
// window record what the script creates, appends, listens to and opens, and a
// recorder function counts every call a typed value would make if it escaped
// its string.
namespace {

// Elements are plain objects that start with the fields listed here, so a property the script
// never sets, such as id or className, reads as undefined. Clicks run the stored listeners
// synchronously and in the order they were added, which lets a test click and check the log in the
// next statement. A script that calls a DOM function not defined here throws, and load() then
// fails.
const char *const kStubPage = R"(
var log = { opened: [], pwned: 0, ready: [] };
function pwned() { log.pwned += 1; }
function makeElement(tag) {
    return {
        tagName: tag, style: {}, children: [], listeners: {}, textContent: '',
        appendChild: function (child) { this.children.push(child); return child; },
        addEventListener: function (type, f) {
            (this.listeners[type] = this.listeners[type] || []).push(f);
        },
        click: function () { (this.listeners.click || []).forEach(function (f) { f(); }); }
    };
}
var document = {
    body: makeElement('body'),
    createElement: function (tag) { return makeElement(tag); },
    addEventListener: function (type, f) { log.ready.push({ type: type, f: f }); }
};
var window = { open: function (url, target) { log.opened.push([url, target]); } };
)";

// Builds a record in the nested form, with the setup as a Map inside the QVariant. Index 0 of each
// list is the first or left ad and index 1 the right one. The lists may be shorter than two
// entries or empty, and they are passed on unpadded so that tests can exercise the filling in.
Map adRecord(const QString &base, const QStringList &image, const QStringList &text,
             const QStringList &link)
{
    return Map{{"id", 0},
               {"base", base},
               {"setup", QVariant::fromValue(Map{{"text", QVariant(text)},
                                                 {"image", QVariant(image)},
                                                 {"link", QVariant(link)},
                                                 {"file", ""}})},
               {"script", ""}};
}

// A stub page that has run one script up to its "DOMContentLoaded" handler.
class StubPage
{
public:
    // Runs the script, checks that it only registered its handler, then fires it.
    bool load(const QString &script)
    {
        // Evaluating the stub declares log, document and window afresh, so it has to come before
        // the script, which registers its handler on that document at once.
        QJSValue result = m_engine.evaluate(QString::fromUtf8(kStubPage));
        if (result.isError()) {
            qWarning() << "stub:" << result.toString();
            return false;
        }
        // A thrown exception comes back as an error value, not as a C++ exception, hence the check
        // after each evaluation. The file name tells script errors apart from errors in the stub.
        result = m_engine.evaluate(script, QStringLiteral("ad.js"));
        if (result.isError()) {
            qWarning() << "script:" << result.toString();
            return false;
        }
        // With one handler registered the text is "1:DOMContentLoaded". With none,
        // log.ready[0].type throws, the text becomes the error message and the comparison fails as
        // well. The body must still be empty, since a real page may not have a body when the
        // script is read.
        if (text("log.ready.length + ':' + log.ready[0].type") != "1:DOMContentLoaded"
            || integer("document.body.children.length") != 0) {
            qWarning() << "the script did more than wait for the page";
            return false;
        }
        // The handler gets no event object, so a script that reads one would end in the error
        // branch.
        result = m_engine.evaluate(QStringLiteral("log.ready[0].f()"));
        if (result.isError()) {
            qWarning() << "handler:" << result.toString();
            return false;
        }
        return true;
    }

    // Variables declared with var become globals of the engine and stay for later calls; the tests
    // declare box, img or close once and then refer to them. An expression that throws returns its
    // error, which text() shows as the message.
    QJSValue eval(const QString &expression) { return m_engine.evaluate(expression); }
    QString text(const QString &expression) { return eval(expression).toString(); }
    int integer(const QString &expression) { return eval(expression).toInt(); }
    // JSON.stringify keeps properties in the order they were assigned, so comparing a style this
    // way fixes the order of the assignments as well as their values. Functions and undefined
    // properties are left out.
    QString json(const QString &expression) { return text("JSON.stringify(" + expression + ")"); }

private:
    QJSEngine m_engine;
};

// The number of an id made of the prefix and a number in decimal without
// leading zeros, or -1.
int idNumber(const QString &id, const QString &prefix)
{
    // For the prefix "left-ad-", the id "left-ad-17" gives 17 and "left-ad-0" gives 0, while
    // "left-ad-017", "left-ad-" and "right-ad-17" give -1. Callers test for >= 0, so a malformed
    // id fails the same check as one out of range.
    static const QRegularExpression number(QStringLiteral("^(0|[1-9][0-9]*)$"));
    if (!id.startsWith(prefix) || !number.match(id.mid(prefix.size())).hasMatch())
        return -1;
    return id.mid(prefix.size()).toInt();
}

// The placeholder stands for a property name, not a value: "left" yields "left":"20px". The key
// order must follow the order in which the script assigns the styles, because the comparison is
// between texts.
const QString kSidebarBoxStyle = QStringLiteral(
    R"({"position":"fixed","bottom":"20px","%1":"20px","boxSizing":"border-box","zIndex":"1000",)"
    R"("display":"flex","flexDirection":"column","justifyContent":"space-between"})");

} // namespace

// QtTest runs the private slots in order of declaration and calls a slot ending in _data first to
// supply the rows for the test of the same name. A new test must be declared here to run.
class TestAdScript final : public QObject
{
    Q_OBJECT

private slots:
    void sidebarBuildsTheBoxAtItsCorner_data();
    void sidebarBuildsTheBoxAtItsCorner();
    void coupletPutsOneAdAtEachSide();
    void typedValuesStayTexts_data();
    void typedValuesStayTexts();
    void idsAreFreshNumbersBelow999();
    void onlyAdTypesGiveAScript_data();
    void onlyAdTypesGiveAScript();
    void setupIsReadAsJsonTextAndPadded();
    void scriptTextIsLaidOutInGroups_data();
    void scriptTextIsLaidOutInGroups();
};

// Both sidebar types share one expected structure; the side word is the part that differs, in the
// id prefix and in the style key.
void TestAdScript::sidebarBuildsTheBoxAtItsCorner_data()
{
    QTest::addColumn<QString>("base");
    QTest::addColumn<QString>("side");
    QTest::newRow("left") << "左侧栏广告" << "left";
    QTest::newRow("right") << "右侧栏广告" << "right";
}

// The record carries a different second image, text and link, so a script that took the wrong list
// entry would fail the comparisons below.
void TestAdScript::sidebarBuildsTheBoxAtItsCorner()
{
    QFETCH(QString, base);
    QFETCH(QString, side);
    StubPage page;
    QVERIFY(page.load(buildAdScript(adRecord(base, {"https://img.test/a.png", "https://img.test/b.png"},
                                             {"限时优惠", "右边"}, {"https://shop.test/", "https://b.test/"}))));

    QCOMPARE(page.integer("document.body.children.length"), 1);
    // Fixes the order of the box's children as image, content, close button; the later checks rely
    // on these names.
    page.eval("var box = document.body.children[0]; var img = box.children[0];"
              "var content = box.children[1]; var close = box.children[2];");
    QCOMPARE(page.text("box.tagName"), "div");
    const int number = idNumber(page.text("box.id"), side + "-ad-");
    QVERIFY2(number >= 0 && number <= 998, qPrintable(page.text("box.id")));
    // Compared before any click, since closing the box changes its display value.
    QCOMPARE(page.json("box.style"), kSidebarBoxStyle.arg(side));
    // The image has no class, so it reads as "img." with nothing after the dot.
    QCOMPARE(page.json("box.children.map(function (c) { return c.tagName + '.' + (c.className || ''); })"),
             R"(["img.","div.ad-content","div.close-btn"])");

    QCOMPARE(page.text("img.src"), "https://img.test/a.png");
    QCOMPARE(page.text("img.title"), "限时优惠");
    QCOMPARE(page.json("img.style"), R"({"width":"100%","height":"auto","borderRadius":"5px","cursor":"pointer"})");
    QCOMPARE(page.json("content.style"), R"({"textAlign":"center","fontSize":"14px","color":"#333"})");
    // The record's text goes to the image's title; the content area stays empty.
    QCOMPARE(page.text("content.textContent"), "");
    QCOMPARE(page.json("close.style"), R"({"textAlign":"right","cursor":"pointer","color":"#999","fontSize":"16px"})");
    QCOMPARE(page.text("close.textContent"), "close");

    // The image and the content open the first link in a new window; close hides the box.
    page.eval("img.click(); content.click();");
    // Two entries with the same link show that both elements have a click listener and that each
    // fired once.
    QCOMPARE(page.json("log.opened"), R"([["https://shop.test/","_blank"],["https://shop.test/","_blank"]])");
    QCOMPARE(page.text("box.style.display"), "flex");
    page.eval("close.click();");
    QCOMPARE(page.text("box.style.display"), "none");
    // Still two entries: closing the box must not open the link as well.
    QCOMPARE(page.integer("log.opened.length"), 2);
}

// Here the ad is a real link around the image, so the target is checked through href and target
// instead of through window.open.
void TestAdScript::coupletPutsOneAdAtEachSide()
{
    StubPage page;
    QVERIFY(page.load(buildAdScript(adRecord("对联广告", {"https://img.test/l.png", "https://img.test/r.png"},
                                             {"左联", "右联"}, {"https://l.test/", "https://r.test/"}))));

    QCOMPARE(page.integer("document.body.children.length"), 2);
    // Pairs each side with its own list index, so swapped sides or an entry used twice would show
    // up.
    const struct {
        const char *side;
        const char *image;
        const char *text;
        const char *link;
    } sides[] = {{"left", "https://img.test/l.png", "左联", "https://l.test/"},
                 {"right", "https://img.test/r.png", "右联", "https://r.test/"}};
    for (int i = 0; i < 2; ++i) {
        const QString side = sides[i].side;
        // The tree is one level deeper than in the sidebar: the box holds the link and the close
        // button, and the image sits inside the link.
        page.eval(QString("var box = document.body.children[%1]; var a = box.children[0];"
                          "var close = box.children[1]; var img = a.children[0];").arg(i));
        const int number = idNumber(page.text("box.id"), side + "-ad-");
        QVERIFY2(number >= 0 && number <= 998, qPrintable(page.text("box.id")));
        QCOMPARE(page.json("box.children.map(function (c) { return c.tagName; })"), R"(["a","span"])");
        QCOMPARE(page.text("a.href"), sides[i].link);
        QCOMPARE(page.text("a.target"), "_blank");
        QCOMPARE(page.text("a.title"), sides[i].text);
        QCOMPARE(page.json("a.children.map(function (c) { return c.tagName; })"), R"(["img"])");
        QCOMPARE(page.text("img.src"), sides[i].image);
        QCOMPARE(page.text("img.alt"), sides[i].text);
        QCOMPARE(page.text("close.textContent"), "close");
        QCOMPARE(page.json("close.style"),
                 R"({"display":"block","textAlign":"center","marginTop":"0px","cursor":"pointer"})");
        // The raw string needs the js delimiter because translateY(-50%)" contains the characters
        // )" that would end a plain one. The percent signs in "50%" are left alone by arg(), which
        // replaces a percent sign only when a digit follows.
        QCOMPARE(page.json("box.style"),
                 QString(R"js({"position":"fixed","%1":"0","top":"50%","transform":"translateY(-50%)"})js").arg(side));
    }

    // Each close button hides its own box only.
    page.eval("document.body.children[1].children[1].click();");
    // The script sets no display on a couplet box until it is closed, so the untouched left box
    // gives the text "undefined".
    QCOMPARE(page.text("document.body.children[0].style.display"), "undefined");
    QCOMPARE(page.text("document.body.children[1].style.display"), "none");
    QCOMPARE(page.integer("log.opened.length"), 0);
}

// Each row puts one kind of awkward character into the image, text and link at once, as each of
// them lands in a different statement of the script.
void TestAdScript::typedValuesStayTexts_data()
{
    QTest::addColumn<QString>("image");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("link");
    QTest::newRow("single quotes") << "https://x.test/it's.png" << "'); pwned(); ('"
                                   << "https://x.test/?q=a'b";
    // If a quote ended the string early, the expression would still be valid JavaScript and would
    // call pwned(), so the counter is what reveals it.
    QTest::newRow("concatenation") << "' + pwned() + '" << "'+pwned()+'" << "' + pwned() + '";
    // Escaping quotes without backslashes would turn \' into \\', which closes the string. The
    // backslash at the end of the link would likewise swallow the closing quote.
    QTest::newRow("backslashes") << R"(C:\ads\a.png)" << R"(\'); pwned(); //)" << R"(https://x.test/\)";
    QTest::newRow("double quotes") << R"(a"b)" << R"("); pwned(); (")" << R"(https://x.test/?q="x")";
    QTest::newRow("line breaks") << "a\nb" << "'\npwned();\n'" << "https://x.test/\r\n?x";
    QTest::newRow("closing tag") << "</script><script>pwned()</script>" << "<b>&amp;</b>"
                                 << "https://x.test/?a=1&b=<2>";
    // Older JavaScript engines treat U+2028 and U+2029 as line ends inside a string literal, which
    // makes the literal a syntax error.
    QTest::newRow("line separators") << QString::fromUtf16(u"a\u2028b") << QString::fromUtf16(u"'\u2028pwned();//")
                                     << QString::fromUtf16(u"https://x.test/\u2029");
    QTest::newRow("other controls") << "a\tb" << QString("x") + QChar(0x01) + QChar(0x7F) + QChar(0x85)
                                    << "https://x.test/\x1f";
    // Values shaped like template markers must come out literally; filling markers one after
    // another over the whole text could replace those inside a value already inserted.
    QTest::newRow("placeholders") << "__link__" << "__image__ __id__ __text0__" << "https://x.test/__text__";
    QTest::newRow("chinese") << "https://图片.test/广告.png" << "限时优惠，欢迎选购！" << "https://商城.test/首页";
}

// Checks both directions: the script text must not contain the dangerous characters, and the
// running script must still yield the typed values exactly. A character such as < therefore has to
// be escaped, not dropped.
void TestAdScript::typedValuesStayTexts()
{
    QFETCH(QString, image);
    QFETCH(QString, text);
    QFETCH(QString, link);

    for (const QString base : {"左侧栏广告", "对联广告"}) {
        // The second entries are the first with "1" appended, so the couplet's two sides can be
        // told apart while both carry the awkward characters.
        const QString script = buildAdScript(adRecord(base, {image, image + "1"}, {text, text + "1"},
                                                      {link, link + "1"}));
        // Nothing a page would read as the end of its script element or of a line.
        QVERIFY(!script.contains('<'));
        QVERIFY(!script.contains(QChar(0x2028)) && !script.contains(QChar(0x2029)));
        // Limited to this row because the other rows hold characters that may be written as
        // escapes, so their text need not appear verbatim.
        if (QTest::currentDataTag() == QByteArray("chinese"))
            QVERIFY2(script.contains(text), "Chinese text is written as it stands");

        StubPage page;
        QVERIFY2(page.load(script), qPrintable(base));
        if (base == "对联广告") {
            for (int i = 0; i < 2; ++i) {
                const QString suffix = i == 0 ? "" : "1";
                page.eval(QString("var a = document.body.children[%1].children[0];").arg(i));
                QCOMPARE(page.text("a.children[0].src"), image + suffix);
                QCOMPARE(page.text("a.title"), text + suffix);
                QCOMPARE(page.text("a.children[0].alt"), text + suffix);
                QCOMPARE(page.text("a.href"), link + suffix);
            }
        } else {
            // Clicks both the image and the content, since each has its own listener with the link
            // written into it.
            page.eval("var img = document.body.children[0].children[0]; img.click();"
                      "document.body.children[0].children[1].click();");
            QCOMPARE(page.text("img.src"), image);
            QCOMPARE(page.text("img.title"), text);
            QCOMPARE(page.integer("log.opened.length"), 2);
            QCOMPARE(page.text("log.opened[0][0]"), link);
            QCOMPARE(page.text("log.opened[0][1]"), "_blank");
            QCOMPARE(page.text("log.opened[1][0]"), link);
        }
        // Read last, after the handler and, for the sidebar, the clicks have run, so a value that
        // escaped inside a click listener is counted too.
        QCOMPARE(page.integer("log.pwned"), 0);
    }
}

// Reads the ids from the script text without running it. If the pattern finds nothing, the capture
// is empty, idNumber gives -1 and the range check fails.
void TestAdScript::idsAreFreshNumbersBelow999()
{
    static const QRegularExpression ids(QStringLiteral(R"(\.id = '([^']*)')"));
    // With even draws about 181 of 200 ids are expected to be distinct (999 * (1 -
    // (998/999)^200)), so the bound of 150 leaves ample room for chance.
    QSet<QString> leftIds;
    for (int i = 0; i < 200; ++i) {
        const QString script = buildAdScript(adRecord("左侧栏广告", {}, {}, {}));
        const QString id = ids.match(script).captured(1);
        const int number = idNumber(id, "left-ad-");
        QVERIFY2(number >= 0 && number <= 998, qPrintable(id));
        leftIds.insert(id);

        const QString right = ids.match(buildAdScript(adRecord("右侧栏广告", {}, {}, {}))).captured(1);
        const int rightNumber = idNumber(right, "right-ad-");
        QVERIFY2(rightNumber >= 0 && rightNumber <= 998, qPrintable(right));
    }
    // 200 draws from 999 numbers: a repeated id on every build would be a fault,
    // a few repeats are chance.
    QVERIFY2(leftIds.size() > 150, qPrintable(QString::number(leftIds.size())));

    // The couplet draws its two numbers apart.
    static const QRegularExpression coupletIds(QStringLiteral(R"(createAd\('(left|right)', '([^']*)')"));
    // Holds "left/right" number pairs. Distinct pairs alone would not prove separate draws, since
    // one number shared by both sides also changes from build to build; the count of differing
    // sides below covers that.
    QSet<QString> pairs;
    for (int i = 0; i < 50; ++i) {
        const QString script = buildAdScript(adRecord("对联广告", {}, {}, {}));
        auto it = coupletIds.globalMatch(script);
        QStringList found;
        while (it.hasNext())
            found << it.next().captured(2);
        // The pattern requires a quoted side after the bracket, so it matches the two calls and
        // not the definition of createAd.
        QCOMPARE(found.size(), 2);
        QVERIFY(idNumber(found[0], "left-ad-") >= 0 && idNumber(found[0], "left-ad-") <= 998);
        QVERIFY(idNumber(found[1], "right-ad-") >= 0 && idNumber(found[1], "right-ad-") <= 998);
        // Strips the prefixes of 8 and 9 characters: left-ad-12 and right-ad-340 become "12/340".
        pairs.insert(found[0].mid(8) + "/" + found[1].mid(9));
    }
    QVERIFY(pairs.size() > 40);
    // Adds 1 for each pair whose halves differ. Separate draws coincide about once in 999, whereas
    // a shared number would leave this at 0.
    int differentSides = 0;
    for (const QString &p : pairs)
        differentSides += p.section('/', 0, 0) != p.section('/', 1, 1);
    QVERIFY(differentSides > 40);
}

// The padded row has a trailing space, so the type name must match exactly; the last row's invalid
// QVariant stands for a record without the key.
void TestAdScript::onlyAdTypesGiveAScript_data()
{
    QTest::addColumn<QVariant>("base");
    QTest::newRow("custom") << QVariant("自定义");
    QTest::newRow("file") << QVariant("替换文件");
    QTest::newRow("none ticked") << QVariant("");
    QTest::newRow("padded name") << QVariant("左侧栏广告 ");
    QTest::newRow("missing") << QVariant();
}

void TestAdScript::onlyAdTypesGiveAScript()
{
    QFETCH(QVariant, base);
    // The setup and the script field are filled, so an empty result can come only from the type,
    // and the record's own script must not be returned in its place.
    Map record = adRecord("", {"a"}, {"b"}, {"c"});
    record.insert("script", "alert(1)");
    if (base.isValid())
        record.insert("base", base);
    else
        record.remove("base");
    // QString compares null and empty as equal, so either passes.
    QCOMPARE(buildAdScript(record), QString());
}

void TestAdScript::setupIsReadAsJsonTextAndPadded()
{
    // Ids are random, so two builds of one record differ. Replacing "-ad-417'" with "-ad-N'" makes
    // the rest comparable.
    static const QRegularExpression number(QStringLiteral("-ad-[0-9]+'"));
    const auto withoutIds = [](QString script) { return script.replace(number, "-ad-N'"); };

    // A new code's record: empty texts give empty strings, and the script still runs.
    const QString fresh = buildAdScript(adRecord("左侧栏广告", {"", ""}, {"", ""}, {"", ""}));
    QVERIFY(fresh.contains("adImage.src = '';"));
    QVERIFY(fresh.contains("adImage.title = '';"));
    // Two calls, one for the image and one for the content.
    QCOMPARE(fresh.count("window.open('', '_blank');"), 2);

    // The setup as the service's JSON text builds the same script as the map.
    Map asText = adRecord("对联广告", {}, {}, {});
    // The quote in "l'" makes sure that values read from JSON text are escaped just as those from
    // a map are.
    asText.insert("setup", R"({"text":["左","右"],"image":["l.png","r.png"],"link":["l'","r"],"file":""})");
    QCOMPARE(withoutIds(buildAdScript(asText)),
             withoutIds(buildAdScript(adRecord("对联广告", {"l.png", "r.png"}, {"左", "右"}, {"l'", "r"}))));

    // Short, missing or unreadable setups fill the missing entries with "".
    Map shortLists = adRecord("对联广告", {"l.png"}, {}, {"https://l.test/"});
    // Here the left ad has an image and a link but no text, and the right ad has nothing.
    StubPage page;
    QVERIFY(page.load(buildAdScript(shortLists)));
    QCOMPARE(page.text("document.body.children[0].children[0].href"), "https://l.test/");
    QCOMPARE(page.text("document.body.children[0].children[0].children[0].src"), "l.png");
    // Read through json() to tell an empty string, shown as "", from a property never set, which
    // would give "undefined".
    QCOMPARE(page.json("document.body.children[1].children[0].href"), R"("")");
    QCOMPARE(page.json("document.body.children[1].children[0].title"), R"("")");

    // Covers a null value, text that doesn't parse, and a list where a map is expected; each must
    // still build the full sidebar script with empty values.
    for (const QVariant &setup : {QVariant(), QVariant("not json"), QVariant(QVariantList{"a", "b"})}) {
        Map record = adRecord("右侧栏广告", {}, {}, {});
        record.insert("setup", setup);
        const QString script = buildAdScript(record);
        QVERIFY(script.contains("adImage.src = '';"));
        QCOMPARE(script.count("window.open('', '_blank');"), 2);
    }
}

// Lists the first line after each blank line. The opening group has no blank line before it and so
// isn't named.
void TestAdScript::scriptTextIsLaidOutInGroups_data()
{
    QTest::addColumn<QString>("base");
    QTest::addColumn<QStringList>("groupStarts");
    const QStringList sidebar = {"var adImage = document.createElement('img');",
                                 "var adContent = document.createElement('div');",
                                 "var closeButton = document.createElement('div');",
                                 "adBox.appendChild(adImage);"};
    QTest::newRow("left") << "左侧栏广告" << sidebar;
    QTest::newRow("right") << "右侧栏广告" << sidebar;
    QTest::newRow("couplet") << "对联广告"
                             << QStringList{"function createAd(position, divId, linkUrl, imageUrl, tooltip) {",
                                            "var adLink = document.createElement('a');",
                                            "var adImage = document.createElement('img');",
                                            "var closeButton = document.createElement('span');",
                                            "adBox.appendChild(adLink);",
                                            "if (position === 'left') {"};
}

void TestAdScript::scriptTextIsLaidOutInGroups()
{
    QFETCH(QString, base);
    QFETCH(QStringList, groupStarts);
    // The values contain unbalanced braces on purpose, to show that the depth count below ignores
    // quoted text.
    QStringList lines = buildAdScript(adRecord(base, {"{x}"}, {"}"}, {"{"})).split('\n');
    QCOMPARE(lines.takeLast(), QString()); // the script ends with one line feed
    QVERIFY(lines.first().startsWith("document.addEventListener('DOMContentLoaded', function () {"));

    // One statement a line, four spaces a level (braces inside values do not count),
    // one blank line between groups and none elsewhere.
    static const QRegularExpression quoted(QStringLiteral(R"('(\\.|[^'\\])*')"));
    // Number of braces open before the current line, which determines its required indent.
    int depth = 0;
    QStringList starts;
    for (int i = 0; i < lines.size(); ++i) {
        const QString &line = lines[i];
        QVERIFY2(!line.contains('\t') && !line.endsWith(' '), qPrintable(line));
        if (line.isEmpty()) {
            QVERIFY2(i > 0 && i + 1 < lines.size() && !lines[i + 1].isEmpty(),
                     "blank lines stand alone, between statements");
            starts << lines[i + 1].trimmed();
            continue;
        }
        // Removes quoted strings, treating a backslash and the next character as a unit so that \'
        // doesn't end one early. For example, window.open('{', '_blank'); becomes window.open(, );
        // and adds no depth.
        const QString code = QString(line).remove(quoted);
        // A line starting with a closing brace sits one level further out than the lines before
        // it: at depth 1, "});" must have no indent, and the depth then drops to 0.
        const bool leadingClose = code.trimmed().startsWith('}');
        const int level = depth - (leadingClose ? 1 : 0);
        // Trailing spaces were ruled out above, so the difference in size is the leading indent
        // alone. After the first line opens a function the depth is 1, and the next statement
        // needs four spaces.
        QCOMPARE(line.size() - line.trimmed().size(), 4 * level);
        depth += code.count('{') - code.count('}');
    }
    QCOMPARE(depth, 0);
    QCOMPARE(starts, groupStarts);
}

// Runs the tests under a QCoreApplication without a GUI, which is enough because the page is a
// stub.
QTEST_GUILESS_MAIN(TestAdScript)
#include "tst_ad_script.moc"
