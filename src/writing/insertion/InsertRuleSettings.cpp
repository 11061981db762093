/*
 * Turns stored preference text into maps the dialogs can start from, and supplies default rules
 * and small helpers. Image settings are repaired key by key, while a stored model is taken whole
 * or replaced by the local entry.
 */
#include "writing/insertion/InsertRuleSettings.h"

#include "service/Json.h"

#include <QVariantList>

#include <cmath>
#include <limits>

namespace InsertRules {

namespace {

const QString AlbumIdsKey = QStringLiteral("album_ids");
const QString EveryKey = QStringLiteral("every");
const QString ReplaceKey = QStringLiteral("replace");
const QString AlignKey = QStringLiteral("align");

bool isAlign(const QString &align)
{
    return align.isEmpty() || align == QLatin1String("left") || align == QLatin1String("center")
        || align == QLatin1String("right");
}

} // namespace

Map imageSettingsFromText(const std::optional<QString> &text)
{
    const Map stored = text ? Json::parseObject(*text).value_or(Map()) : Map();
    QVariantList albumIds;
    for (const QVariant &id : stored.list(AlbumIdsKey)) {
        // Drops just the entries that are not integers; negative ids stay, since they stand for an
        // account.
        if (isIntegerValue(id))
            albumIds.append(id.toLongLong());
    }
    const QVariant every = stored.value(EveryKey);
    const QVariant replace = stored.value(ReplaceKey);
    const QString align = stored.text(AlignKey);
    // A negative "every" is raised to 0, so -5 gives 0, while a missing one gives 100. An unknown
    // "align" becomes the empty string.
    return Map{{AlbumIdsKey, albumIds},
               {EveryKey, isIntegerValue(every) ? std::max<qint64>(0, every.toLongLong()) : qint64(100)},
               {ReplaceKey, replace.typeId() == QMetaType::Bool ? replace.toBool() : true},
               {AlignKey, isAlign(align) ? align : QString()}};
}

Map localModel()
{
    return Map{{QStringLiteral("id"), qint64(0)}, {QStringLiteral("name"), QStringLiteral("使用本地图库")}};
}

Map chosenModelFromText(const std::optional<QString> &text)
{
    const std::optional<Map> stored = text ? Json::parseObject(*text) : std::nullopt;
    if (!stored || !isIntegerValue(stored->value(QStringLiteral("id"))))
        return localModel();
    return *stored;
}

Map defaultCodeSettings()
{
    return Map{{QStringLiteral("group_ids"), QVariantList()},
               {QStringLiteral("every"), qint64(100)},
               {QStringLiteral("max"), qint64(1)}};
}

qint64 wholeNumber(double value)
{
    if (!std::isfinite(value))
        return 0;
    // As a double the qint64 maximum rounds up to 2^63, which no longer fits, hence >= and not >.
    if (value >= double(std::numeric_limits<qint64>::max()))
        return std::numeric_limits<qint64>::max();
    // Truncates toward zero: 2.9 gives 2 and -2.9 gives -2.
    return qint64(std::trunc(value));
}

QCoro::Task<bool> noLoad()
{
    co_return false;
}

} // namespace InsertRules
