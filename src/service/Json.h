#pragma once

#include "service/Map.h"

#include <QByteArray>
#include <QString>
#include <QVariant>

#include <optional>

// JSON that keeps the key order of objects: objects become Map, arrays
// QVariantList, integers qint64 (doubles when they carry a fraction, an exponent
// or do not fit), null jsonNull().
namespace Json {

// Parses one JSON value. On malformed text returns an invalid QVariant and,
// when given, sets *ok to false.
QVariant parse(const QByteArray &utf8, bool *ok = nullptr);
QVariant parse(const QString &text, bool *ok = nullptr);

// Parses text that must hold a JSON object; anything else gives std::nullopt.
std::optional<Map> parseObject(const QString &text);
// How readObject keeps a number with a fraction or an exponent whose compact
// form has neither (2.0, 1e3 and -0.0 are written 2, 1000 and -0).
enum class Numbers {
    AsWritten,  // a double, as parse() gives it
    AsCompacted // the integer of its compact form: the map equals what
                // stringify() and parsing that text again give
};
// parseObject for UTF-8 bytes, read as they stand.
std::optional<Map> readObject(const QByteArray &utf8, Numbers numbers = Numbers::AsWritten);

// Writes compact JSON (no white space, keys in their order, non-ASCII as is).
QString stringify(const QVariant &value);
QString stringify(const Map &map);

} // namespace Json
