/*
 * Reads the writing preferences into the lines and maps that dialogs start from, and turns typed
 * text into script lines. storedObject() gives the same empty answer for an absent text and for
 * one that does not parse, so both map readers need a single fallback. Nothing is cached here, so
 * a stored change shows at the next read.
 */
#include "writing/instructions/WritingSettings.h"

#include "service/Json.h"
#include "service/Preferences.h"
#include "writing/accounts/AccountChoice.h"

#include <QRegularExpression>

namespace WritingSettings {

namespace {

std::optional<Map> storedObject(const QString &key)
{
    const std::optional<QString> text = appPreferences().text(key);
    if (!text)
        return std::nullopt;
    return Json::parseObject(*text);
}

} // namespace

QString defaultScript()
{
    return QStringLiteral("01\n英语\n\n\n");
}

QStringList startingLines(const std::optional<QString> &given)
{
    QStringList lines;
    if (given) {
        // A given script that is too short is dropped whole, not padded: "01\n英语" has two lines,
        // so the stored script is used instead.
        const QStringList givenLines = given->split(QLatin1Char('\n'));
        if (givenLines.size() >= ScriptMinLines)
            lines = givenLines;
    }
    if (lines.isEmpty())
        lines = appPreferences().text(ScriptKey).value_or(defaultScript()).split(QLatin1Char('\n'));
    while (lines.size() < ScriptMinLines)
        lines.append(QString());
    return lines;
}

QStringList instructionLines(const QString &text)
{
    QString normalised = text.trimmed();
    // The pair goes first; otherwise each "\r\n" would become two breaks and add an empty line.
    normalised.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    normalised.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return normalised.split(QLatin1Char('\n'));
}

QString singleLine(const QString &text)
{
    // A run of breaks becomes one space: "a\r\n\nb" reads "a b".
    static const QRegularExpression breaks(QStringLiteral("[\\r\\n\\x{2028}\\x{2029}]+"));
    QString line = text.trimmed();
    line.replace(breaks, QStringLiteral(" "));
    return line;
}

Map noModelEntry()
{
    return Map{{QStringLiteral("id"), qint64(0)}, {QStringLiteral("name"), QStringLiteral("请选择GPT模型")}};
}

Map storedTextModel()
{
    return storedObject(TextModelKey).value_or(noModelEntry());
}

void storeTextModel(const Map &account)
{
    appPreferences().setText(TextModelKey, rememberedAccountText(account));
}

Map storedPublishSettings()
{
    return storedObject(PublishSetupKey).value_or(Map());
}

} // namespace WritingSettings
