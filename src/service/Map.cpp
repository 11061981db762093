/*
 * Implements a map that keeps insertion order, held as a plain list of key and value pairs,
 * together with the helpers that classify and convert the QVariants in it. Every lookup goes
 * through the linear search in indexOf(), and insertion relies on it to keep keys distinct. The
 * typed getters fetch a value first and then convert it, with an invalid QVariant and a JSON null
 * both counting as absent.
 */
#include "service/Map.h"

#include <QFile>
#include <QLocale>

// A repeated key keeps its first position and takes the last value.
Map::Map(std::initializer_list<Entry> entries)
{
    for (const auto &entry : entries)
        insert(entry.first, entry.second);
}

// Skips the duplicate search, so the caller must guarantee distinct keys; of two equal ones,
// lookups would find only the first.
Map Map::fromDistinctEntries(QList<Entry> entries)
{
    Map map;
    map.m_entries = std::move(entries);
    return map;
}

int Map::indexOf(const QString &key) const
{
    for (int i = 0; i < m_entries.size(); ++i) {
        if (m_entries[i].first == key)
            return i;
    }
    return -1;
}

QVariant Map::value(const QString &key, const QVariant &fallback) const
{
    const int i = indexOf(key);
    // A stored null is returned as it is; the fallback serves missing keys only, unlike in text(),
    // integer() and flag().
    return i < 0 ? fallback : m_entries[i].second;
}

void Map::insert(const QString &key, const QVariant &value)
{
    const int i = indexOf(key);
    if (i < 0)
        m_entries.append({key, value});
    else
        m_entries[i].second = value;
}

// Reading a missing key through this operator adds it with a null value. The reference is good
// only until entries are added or removed.
QVariant &Map::operator[](const QString &key)
{
    int i = indexOf(key);
    if (i < 0) {
        m_entries.append({key, jsonNull()});
        i = int(m_entries.size()) - 1;
    }
    return m_entries[i].second;
}

bool Map::remove(const QString &key)
{
    const int i = indexOf(key);
    if (i < 0)
        return false;
    m_entries.removeAt(i);
    return true;
}

QStringList Map::keys() const
{
    QStringList result;
    result.reserve(m_entries.size());
    for (const auto &entry : m_entries)
        result.append(entry.first);
    return result;
}

QString Map::text(const QString &key, const QString &fallback) const
{
    const QVariant v = value(key);
    if (isNullValue(v))
        return fallback;
    return plainText(v);
}

// Fractions are cut off towards zero. The text "12.7" fails as an integer, is read again as a
// double and gives 12; "abc" fails both ways and gives the fallback.
qint64 Map::integer(const QString &key, qint64 fallback) const
{
    const QVariant v = value(key);
    if (isNullValue(v))
        return fallback;
    bool ok = false;
    if (v.typeId() == QMetaType::Double) {
        return qint64(v.toDouble());
    }
    const qint64 n = v.toLongLong(&ok);
    if (ok)
        return n;
    const double d = v.toString().trimmed().toDouble(&ok);
    return ok ? qint64(d) : fallback;
}

bool Map::flag(const QString &key, bool fallback) const
{
    const QVariant v = value(key);
    if (isNullValue(v))
        return fallback;
    if (v.typeId() == QMetaType::Bool)
        return v.toBool();
    if (v.typeId() == QMetaType::QString) {
        const QString s = v.toString();
        // The comparison is exact: "TRUE" or "yes" gives false, not the fallback.
        return s == QLatin1String("true") || s == QLatin1String("1");
    }
    return v.toLongLong() != 0;
}

Map Map::map(const QString &key) const
{
    return toMap(value(key));
}

QVariantList Map::list(const QString &key) const
{
    const QVariant v = value(key);
    return isListValue(v) ? v.toList() : QVariantList{};
}

// Ignores order. Equal sizes plus every key found in the other map are enough because keys are
// distinct.
bool Map::operator==(const Map &other) const
{
    if (m_entries.size() != other.m_entries.size())
        return false;
    for (const auto &entry : m_entries) {
        const int i = other.indexOf(entry.first);
        if (i < 0)
            return false;
        const QVariant &a = entry.second;
        const QVariant &b = other.m_entries[i].second;
        // Settled before the comparison of values so that an invalid QVariant equals a JSON null.
        if (isNullValue(a) || isNullValue(b)) {
            if (isNullValue(a) != isNullValue(b))
                return false;
            continue;
        }
        if (a != b)
            return false;
    }
    return true;
}

bool Map::sameOrder(const Map &other) const
{
    return *this == other && keys() == other.keys();
}

// A file that cannot be opened gives its name with empty content, and no error is reported.
FilePart filePartFromPath(const QString &path)
{
    FilePart part;
    // Either separator may come last. Without one, cut is -1 and mid(0) keeps the whole path.
    const qsizetype cut = std::max(path.lastIndexOf(QLatin1Char('/')), path.lastIndexOf(QLatin1Char('\\')));
    part.fileName = path.mid(cut + 1);
    QFile file(path);
    if (file.open(QIODevice::ReadOnly))
        part.content = file.readAll();
    return part;
}

QVariant jsonNull()
{
    return QVariant::fromValue(nullptr);
}

bool isNullValue(const QVariant &value)
{
    return !value.isValid() || value.typeId() == QMetaType::Nullptr;
}

bool isMapValue(const QVariant &value)
{
    return value.metaType() == QMetaType::fromType<Map>() || value.typeId() == QMetaType::QVariantMap;
}

// Bool is left out on purpose of the switch, so true never passes for the number 1.
bool isIntegerValue(const QVariant &value)
{
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
        return true;
    default:
        return false;
    }
}

bool isListValue(const QVariant &value)
{
    return value.typeId() == QMetaType::QVariantList || value.typeId() == QMetaType::QStringList;
}

// A QVariantMap is sorted by key, so the result has that order. Anything that is not a map gives
// an empty one.
Map toMap(const QVariant &value)
{
    if (value.metaType() == QMetaType::fromType<Map>())
        return value.value<Map>();
    if (value.typeId() == QMetaType::QVariantMap) {
        Map m;
        const QVariantMap vm = value.toMap();
        for (auto it = vm.cbegin(); it != vm.cend(); ++it)
            m.insert(it.key(), it.value());
        return m;
    }
    return {};
}

// Entries that are not maps are skipped, so positions can differ from those in the list.
QList<Map> mapsOf(const QVariantList &list)
{
    QList<Map> maps;
    maps.reserve(list.size());
    for (const QVariant &entry : list) {
        if (isMapValue(entry))
            maps.append(toMap(entry));
    }
    return maps;
}

QString plainText(const QVariant &value)
{
    if (isNullValue(value))
        return {};
    switch (value.typeId()) {
    case QMetaType::Bool:
        return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case QMetaType::Double:
    case QMetaType::Float:
        // Uses the fewest digits that read back as the same double: 0.1 stays 0.1 and 2.0 becomes
        // 2.
        return QString::number(value.toDouble(), 'g', QLocale::FloatingPointShortest);
    default:
        return value.toString();
    }
}
