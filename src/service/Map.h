#pragma once

#include <QList>
#include <QMetaType>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <initializer_list>
#include <utility>

// A string-keyed map that keeps its entries in insertion order.
//
// Requests go out with their fields in the order the caller put them in, and
// records keep the key order the service sent, so every request, reply and
// record of the application is a Map. Values are QVariants holding text,
// qint64, double, bool, null (see jsonNull()), Map, QVariantList or FilePart.
class Map
{
public:
    using Entry = std::pair<QString, QVariant>;
    using const_iterator = QList<Entry>::const_iterator;

    Map() = default;
    Map(std::initializer_list<Entry> entries);
    // A map of entries whose keys are all different (a parser's result): the
    // keys are not looked up again.
    static Map fromDistinctEntries(QList<Entry> entries);

    bool contains(const QString &key) const { return indexOf(key) >= 0; }
    QVariant value(const QString &key, const QVariant &fallback = {}) const;

    // Replaces the value in place when the key exists, appends it otherwise.
    void insert(const QString &key, const QVariant &value);
    // Appends the key (with a null value) when it is missing.
    QVariant &operator[](const QString &key);
    QVariant operator[](const QString &key) const { return value(key); }
    bool remove(const QString &key);
    void clear() { m_entries.clear(); }

    QStringList keys() const;
    int size() const { return int(m_entries.size()); }
    bool isEmpty() const { return m_entries.isEmpty(); }
    const QList<Entry> &entries() const { return m_entries; }
    const_iterator begin() const { return m_entries.cbegin(); }
    const_iterator end() const { return m_entries.cend(); }

    // Typed reads with the conversions screens need.
    QString text(const QString &key, const QString &fallback = {}) const;
    qint64 integer(const QString &key, qint64 fallback = 0) const;
    bool flag(const QString &key, bool fallback = false) const;
    Map map(const QString &key) const;
    QVariantList list(const QString &key) const;

    // Equal when both hold the same keys with equal values, in any order.
    bool operator==(const Map &other) const;
    bool operator!=(const Map &other) const { return !(*this == other); }
    // Equal and in the same key order.
    bool sameOrder(const Map &other) const;

private:
    int indexOf(const QString &key) const;

    QList<Entry> m_entries;
};

// A Map is one QList, which moves in memory as plain bytes: QVariant keeps it
// inline instead of in a heap block of its own.
Q_DECLARE_TYPEINFO(Map, Q_RELOCATABLE_TYPE);
Q_DECLARE_METATYPE(Map)

// A file to upload as one part of a multipart request.
struct FilePart
{
    QString fileName; // what the part announces as its file name
    QByteArray content;

    bool operator==(const FilePart &other) const = default;
};

Q_DECLARE_METATYPE(FilePart)

// Builds a FilePart from a file on disk; the file name is the part of the path
// after its last slash or backslash. An unreadable file gives empty content.
FilePart filePartFromPath(const QString &path);

// The JSON null as a QVariant.
QVariant jsonNull();
// True for jsonNull() and for an invalid QVariant.
bool isNullValue(const QVariant &value);
bool isMapValue(const QVariant &value);
// True for every integer type (JSON integers arrive as qint64).
bool isIntegerValue(const QVariant &value);
bool isListValue(const QVariant &value);
// A Map from a QVariant holding a Map or a QVariantMap; anything else gives an empty Map.
Map toMap(const QVariant &value);
// The maps of a list (a reply's list of records), in order; other entries are left out.
QList<Map> mapsOf(const QVariantList &list);
// Text of a plain value as the service's JSON would write it (bool as true/false).
QString plainText(const QVariant &value);
