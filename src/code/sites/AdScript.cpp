/*
 * Turns an ad record into the JavaScript text that shows the ad on a web page. The record's "base"
 * chooses the template, a sidebar box or a pair of side boxes, and its "setup" gives images, texts
 * and links. These are escaped first and then put into the template's placeholders. That order
 * matters: the templates place them inside single-quoted strings, and fill() copies values as they
 * are, so whatever comes from the record has to pass through scriptStringBody() before.
 */
#include "code/sites/AdScript.h"

#include "service/Json.h"

#include <QHash>
#include <QRandomGenerator>
#include <QRegularExpression>

namespace {

// The sidebar ad: a box fixed at the bottom corner of the page holding the
// image, an empty content line and a close button. __anchor__ is not a value:
// it is replaced by the side ("left" or "right") when the template is chosen.
const char *const kSidebarTemplate = R"(document.addEventListener('DOMContentLoaded', function () {
    var adBox = document.createElement('div');
    adBox.id = '__id__';
    adBox.style.position = 'fixed';
    adBox.style.bottom = '20px';
    adBox.style.__anchor__ = '20px';
    adBox.style.boxSizing = 'border-box';
    adBox.style.zIndex = '1000';
    adBox.style.display = 'flex';
    adBox.style.flexDirection = 'column';
    adBox.style.justifyContent = 'space-between';

    var adImage = document.createElement('img');
    adImage.src = '__image__';
    adImage.style.width = '100%';
    adImage.style.height = 'auto';
    adImage.style.borderRadius = '5px';
    adImage.addEventListener('click', function () {
        window.open('__link__', '_blank');
    });

    var adContent = document.createElement('div');
    adContent.className = 'ad-content';
    adContent.style.textAlign = 'center';
    adContent.style.fontSize = '14px';
    adContent.style.color = '#333';
    adImage.style.cursor = 'pointer';
    adImage.title = '__text__';
    adContent.addEventListener('click', function () {
        window.open('__link__', '_blank');
    });

    var closeButton = document.createElement('div');
    closeButton.className = 'close-btn';
    closeButton.style.textAlign = 'right';
    closeButton.style.cursor = 'pointer';
    closeButton.style.color = '#999';
    closeButton.style.fontSize = '16px';
    closeButton.textContent = 'close';
    closeButton.addEventListener('click', function () {
        adBox.style.display = 'none';
    });

    adBox.appendChild(adImage);
    adBox.appendChild(adContent);
    adBox.appendChild(closeButton);
    document.body.appendChild(adBox);
});
)";

// The couplet ad: one box fixed at the middle of each side of the page.
const char *const kCoupletTemplate = R"(document.addEventListener('DOMContentLoaded', function () {
    createAd('left', '__id0__', '__link0__', '__image0__', '__text0__');
    createAd('right', '__id1__', '__link1__', '__image1__', '__text1__');
});

function createAd(position, divId, linkUrl, imageUrl, tooltip) {
    var adBox = document.createElement('div');
    adBox.id = divId;

    var adLink = document.createElement('a');
    adLink.href = linkUrl;
    adLink.target = '_blank';
    adLink.title = tooltip;

    var adImage = document.createElement('img');
    adImage.src = imageUrl;
    adImage.alt = tooltip;
    adLink.appendChild(adImage);

    var closeButton = document.createElement('span');
    closeButton.textContent = 'close';
    closeButton.style.display = 'block';
    closeButton.style.textAlign = 'center';
    closeButton.style.marginTop = '0px';
    closeButton.style.cursor = 'pointer';
    closeButton.addEventListener('click', function () {
        adBox.style.display = 'none';
    });

    adBox.appendChild(adLink);
    adBox.appendChild(closeButton);
    document.body.appendChild(adBox);

    if (position === 'left') {
        adBox.style.position = 'fixed';
        adBox.style.left = '0';
        adBox.style.top = '50%';
        adBox.style.transform = 'translateY(-50%)';
    } else if (position === 'right') {
        adBox.style.position = 'fixed';
        adBox.style.right = '0';
        adBox.style.top = '50%';
        adBox.style.transform = 'translateY(-50%)';
    }
}
)";

// The body of a single-quoted JavaScript string holding the text: nothing in it
// can end the string, the line or (inside a page's <script> element) the
// element.
QString scriptStringBody(const QString &text)
{
    QString out;
    out.reserve(text.size() + 8);
    for (const QChar c : text) {
        // The loop works on UTF-16 units. A character outside the basic plane is two surrogates,
        // neither of which matches a case below, so both are copied and the character stays whole.
        const char16_t u = c.unicode();
        switch (u) {
        case u'\\': out += QLatin1String("\\\\"); break;
        case u'\'': out += QLatin1String("\\'"); break;
        case u'"': out += QLatin1String("\\\""); break;
        case u'\n': out += QLatin1String("\\n"); break;
        case u'\r': out += QLatin1String("\\r"); break;
        default:
            if (u < 0x20 || (u >= 0x7F && u <= 0x9F) || u == 0x2028 || u == 0x2029 || u == u'<'
                || u == u'>' || u == u'&') {
                out += QLatin1String("\\u")
                       + QString::number(uint(u), 16).toUpper().rightJustified(4, QLatin1Char('0'));
            } else {
                out += c;
            }
        }
    }
    return out;
}

QString adId(const QString &prefix)
{
    // bounded(999) gives 0 to 998, so an id looks like "left-ad-417". The two ids of a couplet
    // differ in their prefix, so they cannot be equal even with the same number.
    return prefix + QString::number(QRandomGenerator::global()->bounded(999));
}

// The setup's list under the key as two texts: missing entries are "".
QStringList pair(const Map &setup, const QString &key)
{
    // The result has exactly two entries whatever the list holds, so callers may use [0] and [1]
    // without a test. A list with only "a.png" gives "a.png" and "", and a third entry is ignored.
    const QVariantList list = setup.list(key);
    QStringList texts;
    for (int i = 0; i < 2; ++i)
        texts.append(i < list.size() ? plainText(list[i]) : QString());
    return texts;
}

Map setupOf(const Map &record)
{
    // The setup may be a map or a JSON text of one. Text that does not parse to an object, and a
    // value of another type, give an empty map, so the ad is still built, with empty strings.
    const QVariant setup = record.value(QStringLiteral("setup"));
    if (isMapValue(setup))
        return toMap(setup);
    if (setup.typeId() == QMetaType::QString)
        return Json::parseObject(setup.toString()).value_or(Map());
    return {};
}

// Replaces every __name__ of the template whose name the values hold, in one
// pass: a value is never searched for placeholders itself.
QString fill(const QString &script, const QHash<QString, QString> &values)
{
    // Lower-case letters with at most one digit, 0 or 1, at the end: "__image0__" captures
    // "image0". A new placeholder must keep to this form or it will not be found. The expression
    // is static and so is built only once.
    static const QRegularExpression placeholder(QStringLiteral("__([a-z]+[01]?)__"));
    QString out;
    out.reserve(script.size() + 256);
    qsizetype from = 0;
    auto it = placeholder.globalMatch(script);
    while (it.hasNext()) {
        const QRegularExpressionMatch match = it.next();
        const auto value = values.constFind(match.captured(1));
        // An unknown name is skipped without moving "from", so its text is copied unchanged along
        // with the next piece.
        if (value == values.cend())
            continue;
        // With id = left-ad-5, the script "a='__id__';" matches from 3 to 9: "a='" is copied, then
        // the value, and "from" becomes 9. The rest, "';", is added after the loop.
        out += QStringView(script).mid(from, match.capturedStart() - from);
        out += *value;
        from = match.capturedEnd();
    }
    out += QStringView(script).mid(from);
    return out;
}

} // namespace

QString buildAdScript(const Map &record)
{
    // The base must equal one of the three texts exactly: left sidebar ad, right sidebar ad or
    // couplet ad. Anything else gives an empty string, before the setup is read.
    const QString base = record.text(QStringLiteral("base"));
    const bool left = base == QStringLiteral("左侧栏广告");
    const bool right = base == QStringLiteral("右侧栏广告");
    const bool couplet = base == QStringLiteral("对联广告");
    if (!left && !right && !couplet)
        return QString();

    const Map setup = setupOf(record);
    const QStringList image = pair(setup, QStringLiteral("image"));
    const QStringList text = pair(setup, QStringLiteral("text"));
    const QStringList link = pair(setup, QStringLiteral("link"));

    QHash<QString, QString> values;
    if (couplet) {
        // Entry 0 is the left box and entry 1 the right one. The index is added to the key, giving
        // "id0" or "link1", which are the names in the couplet template.
        for (int i = 0; i < 2; ++i) {
            const QString n = QString::number(i);
            values.insert(QStringLiteral("id") + n,
                          adId(i == 0 ? QStringLiteral("left-ad-") : QStringLiteral("right-ad-")));
            values.insert(QStringLiteral("image") + n, scriptStringBody(image[i]));
            values.insert(QStringLiteral("text") + n, scriptStringBody(text[i]));
            values.insert(QStringLiteral("link") + n, scriptStringBody(link[i]));
        }
        return fill(QString::fromUtf8(kCoupletTemplate), values);
    }

    // The anchor becomes a property name in the script (style.left or style.right), not a string.
    // It and the id are made here from fixed words and digits, so they need no escaping.
    values.insert(QStringLiteral("anchor"), left ? QStringLiteral("left") : QStringLiteral("right"));
    values.insert(QStringLiteral("id"), adId(left ? QStringLiteral("left-ad-") : QStringLiteral("right-ad-")));
    // A sidebar ad has one box and uses only the first entry of each list, on the right side too.
    // A second entry has no effect.
    values.insert(QStringLiteral("image"), scriptStringBody(image[0]));
    values.insert(QStringLiteral("text"), scriptStringBody(text[0]));
    values.insert(QStringLiteral("link"), scriptStringBody(link[0]));
    return fill(QString::fromUtf8(kSidebarTemplate), values);
}
