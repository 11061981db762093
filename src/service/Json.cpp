/*
 * Reads JSON text into QVariant and Map values and writes such values back as compact JSON. The
 * Parser is a recursive descent over one byte range: value() looks at the first character and
 * hands over to the method for that kind, which leaves the position just behind what it read.
 * Finished members and items wait on shared stacks until their container closes. An error makes
 * the methods return false up to the entry point, which discards the partial result. Writing
 * recurses in the same way and appends to one string.
 */
#include "service/Json.h"

#include <QLocale>

#include <QByteArrayView>

#include <cmath>
#include <limits>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace {

// Keys repeat from record to record of a list: every occurrence of a key
// shares one QString, and each key has a number for the duplicate check.
class KeyTable
{
public:
    // Real numbers start at 0, so negative values are free for special results; Malformed is
    // another one.
    static constexpr int NotKept = -1;

    // The key's number (and the shared text in `key`), or NotKept when the
    // table is full or the key long (`key` is then left alone).
    int find(std::string_view bytes, QString &key)
    {
        if (bytes.size() > MaxKeyLength)
            return NotKept;
        // A known key is neither decoded nor allocated again, as copying a QString just shares its
        // data.
        if (const auto it = m_ids.find(bytes); it != m_ids.end()) {
            key = m_keys[it->second];
            return it->second;
        }
        // Tested after the lookup, so a full table still serves the keys it already holds.
        if (m_keys.size() >= MaxKeys)
            return NotKept;
        key = QString::fromUtf8(bytes.data(), qsizetype(bytes.size()));
        // The number is the key's index in m_keys, so both containers must grow together.
        const int id = int(m_keys.size());
        m_keys.push_back(key);
        m_ids.emplace(bytes, id);
        return id;
    }

    int size() const { return int(m_keys.size()); }

private:
    static constexpr std::size_t MaxKeyLength = 64;
    static constexpr std::size_t MaxKeys = 4096;

    // The views point into the parsed text, which outlives the table.
    std::unordered_map<std::string_view, int> m_ids;
    std::vector<QString> m_keys;
};

// Objects and arrays are collected on stacks shared by all nesting levels and
// moved into containers of their exact size once complete.
class Parser
{
public:
    Parser(const char *begin, const char *end, Json::Numbers numbers = Json::Numbers::AsWritten)
        : m_p(begin), m_end(end), m_numbers(numbers)
    {
    }

    // One value must fill the whole text apart from surrounding white space: "1 2" fails because
    // the position is not at the end after the 1.
    bool document(QVariant &out)
    {
        skipSpace();
        if (!value(out, 0))
            return false;
        skipSpace();
        return m_p == m_end;
    }

    bool objectDocument(Map &out)
    {
        skipSpace();
        if (m_p == m_end || *m_p != '{')
            return false;
        if (!object(out, 0))
            return false;
        skipSpace();
        return m_p == m_end;
    }

private:
    // Bounds the recursion between value(), object() and array(), so deeply nested input makes the
    // parse fail instead of exhausting the call stack. The outermost value has depth 0.
    static constexpr int MaxDepth = 512;

    static bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
    static bool isDigit(char c) { return c >= '0' && c <= '9'; }

    void skipSpace()
    {
        while (m_p != m_end && isSpace(*m_p))
            ++m_p;
    }

    bool literal(std::string_view word)
    {
        // The remaining length is compared first so that the view cannot reach past the end. What
        // follows the word is left to the caller: "truex" fails there on the x.
        if (std::size_t(m_end - m_p) < word.size() || std::string_view(m_p, word.size()) != word)
            return false;
        m_p += word.size();
        return true;
    }

    // Expects leading white space to be skipped already. On success the position is just behind
    // the value.
    bool value(QVariant &out, int depth)
    {
        if (depth > MaxDepth || m_p == m_end)
            return false;
        switch (*m_p) {
        case '{': {
            Map map;
            if (!object(map, depth))
                return false;
            out = QVariant::fromValue(map);
            return true;
        }
        case '[':
            return array(out, depth);
        case '"': {
            QString s;
            if (!string(s))
                return false;
            out = QVariant(std::move(s));
            return true;
        }
        case 't':
            if (!literal("true"))
                return false;
            out = QVariant(true);
            return true;
        case 'f':
            if (!literal("false"))
                return false;
            out = QVariant(false);
            return true;
        case 'n':
            if (!literal("null"))
                return false;
            out = jsonNull();
            return true;
        default:
            // Any other character lands here too; number() rejects it because it finds no digits.
            return number(out);
        }
    }

    // Must be called with the position on the opening brace. An empty object returns without
    // touching out, so callers pass in an empty Map.
    bool object(Map &out, int depth)
    {
        ++m_p; // {
        // Entries below this index belong to enclosing objects. Inner objects push above it and
        // remove their entries again before they return.
        const std::size_t first = m_entries.size();
        skipSpace();
        if (m_p != m_end && *m_p == '}') {
            ++m_p;
            return true;
        }
        for (;;) {
            skipSpace();
            if (m_p == m_end || *m_p != '"')
                return false;
            QString key;
            const int id = objectKey(key);
            if (id == Malformed)
                return false;
            skipSpace();
            if (m_p == m_end || *m_p != ':')
                return false;
            ++m_p;
            skipSpace();
            QVariant v;
            if (!value(v, depth + 1))
                return false;
            // Pushed after the value is complete, so an inner object's entries never mix with this
            // one's. In {"a":{"b":1},"c":2} the inner "b" takes index 0 and is removed; then "a"
            // takes 0 and "c" takes 1.
            m_entries.emplace_back(std::move(key), std::move(v));
            m_keyIds.push_back(id);
            skipSpace();
            if (m_p == m_end)
                return false;
            if (*m_p == ',') {
                ++m_p;
                // The loop then demands a quote, so a trailing comma as in {"a":1,} is an error.
                continue;
            }
            if (*m_p != '}')
                return false;
            ++m_p;
            out = takeObject(first);
            return true;
        }
    }

    // The entries from `first` on, as one Map; a repeated key keeps its first
    // place and its last value.
    Map takeObject(std::size_t first)
    {
        const auto begin = m_entries.begin() + std::ptrdiff_t(first);
        const auto end = m_entries.end();
        QList<Map::Entry> entries;
        Map map;
        // Distinct keys let the entries be moved in one go, without looking for an earlier entry
        // of the same key.
        if (keysDistinct(first)) {
            entries.reserve(qsizetype(end - begin));
            for (auto it = begin; it != end; ++it)
                entries.emplaceBack(std::move(*it));
            map = Map::fromDistinctEntries(std::move(entries));
        } else {
            // {"a":1,"b":2,"a":3} comes through here and becomes "a" 3, "b" 2.
            for (auto it = begin; it != end; ++it)
                map.insert(it->first, it->second);
        }
        m_entries.erase(begin, end);
        // m_keyIds runs parallel to m_entries and must shrink with it, or later checks would read
        // the wrong numbers.
        m_keyIds.resize(first);
        return map;
    }

    // True when no key repeats among the entries from `first` on; false also
    // when a key was not numbered (the caller then compares the texts).
    bool keysDistinct(std::size_t first)
    {
        if (m_seen.size() < std::size_t(m_keys.size()))
            m_seen.resize(std::size_t(m_keys.size()), 0);
        // A new serial makes the marks of earlier checks stale without clearing m_seen. New slots
        // hold 0, and the first serial is 1, so an unmet key does not look seen.
        ++m_serial;
        for (std::size_t i = first; i < m_keyIds.size(); ++i) {
            const int id = m_keyIds[i];
            // The NotKept test has to come first, as -1 is no index into m_seen.
            if (id == KeyTable::NotKept || m_seen[std::size_t(id)] == m_serial)
                return false;
            m_seen[std::size_t(id)] = m_serial;
        }
        return true;
    }

    // Works like object(), with its own stack and start index, so nested arrays can share m_items.
    // Must be called on the opening bracket.
    bool array(QVariant &out, int depth)
    {
        ++m_p; // [
        const std::size_t first = m_items.size();
        skipSpace();
        if (m_p != m_end && *m_p == ']') {
            ++m_p;
            // Set explicitly, because the caller's fresh QVariant is invalid, which is not the
            // same as an empty list.
            out = QVariant(QVariantList());
            return true;
        }
        for (;;) {
            skipSpace();
            QVariant v;
            if (!value(v, depth + 1))
                return false;
            m_items.push_back(std::move(v));
            skipSpace();
            if (m_p == m_end)
                return false;
            if (*m_p == ',') {
                ++m_p;
                // "[1,]" fails on the next round: value() passes the "]" to number(), which finds
                // no digit.
                continue;
            }
            if (*m_p != ']')
                return false;
            ++m_p;
            const auto begin = m_items.begin() + std::ptrdiff_t(first);
            QVariantList list;
            list.reserve(qsizetype(m_items.end() - begin));
            for (auto it = begin; it != m_items.end(); ++it)
                list.emplaceBack(std::move(*it));
            m_items.erase(begin, m_items.end());
            out = QVariant(list);
            return true;
        }
    }

    static constexpr int Malformed = -2;

    // Reads a key: its number in the key table, KeyTable::NotKept, or Malformed.
    int objectKey(QString &key)
    {
        const char *start = m_p + 1;
        const char *stop = plainRun(start);
        if (stop != m_end && *stop == '"') {
            m_p = stop + 1;
            const int id = m_keys.find(std::string_view(start, std::size_t(stop - start)), key);
            // The table left the text alone for a long key or when full, so it is decoded here for
            // this one entry.
            if (id == KeyTable::NotKept)
                key = QString::fromUtf8(start, qsizetype(stop - start));
            return id;
        }
        return string(key) ? int(KeyTable::NotKept) : Malformed;
    }

    // The end of the run of characters from `from` that stand for themselves.
    const char *plainRun(const char *from) const
    {
        const char *p = from;
        while (p != m_end) {
            // Without the cast, a signed char would make UTF-8 bytes from 0x80 up negative and
            // thus smaller than 0x20. They can pass as plain because no byte of a multi-byte
            // character equals a quote or a backslash.
            const auto c = static_cast<unsigned char>(*p);
            if (c == '"' || c == '\\' || c < 0x20)
                break;
            ++p;
        }
        return p;
    }

    static int hexValue(char c)
    {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        if (c >= 'A' && c <= 'F')
            return c - 'A' + 10;
        return -1;
    }

    // A \u escape's code unit; surrogates stay separate units (a pair makes one character).
    bool hex4(char16_t &unit)
    {
        if (m_end - m_p < 4)
            return false;
        int code = 0;
        for (int i = 0; i < 4; ++i) {
            const int h = hexValue(m_p[i]);
            if (h < 0)
                return false;
            // "00e9" builds up 0, 0, 14 and then 14 × 16 + 9 = 233.
            code = code * 16 + h;
        }
        m_p += 4;
        unit = char16_t(code);
        return true;
    }

    // Must be called on the opening quote. Text without escapes is decoded in one step; otherwise
    // bytes gather in raw and code units go straight to out.
    bool string(QString &out)
    {
        ++m_p; // opening quote
        const char *stop = plainRun(m_p);
        if (stop != m_end && *stop == '"') {
            out = QString::fromUtf8(m_p, qsizetype(stop - m_p));
            m_p = stop + 1;
            return true;
        }
        // Escapes: plain runs are decoded as UTF-8 between them.
        QByteArray raw;
        auto flush = [&] {
            if (!raw.isEmpty()) {
                out += QString::fromUtf8(raw);
                raw.clear();
            }
        };
        for (;;) {
            stop = plainRun(m_p);
            raw.append(m_p, qsizetype(stop - m_p));
            m_p = stop;
            if (m_p == m_end)
                return false;
            const char c = *m_p++;
            if (c == '"') {
                flush();
                return true;
            }
            if (c != '\\' || m_p == m_end)
                return false; // a control character, or a lone backslash at the end
            const char e = *m_p++;
            switch (e) {
            case '"': raw.append('"'); break;
            case '\\': raw.append('\\'); break;
            case '/': raw.append('/'); break;
            case 'b': raw.append('\b'); break;
            case 'f': raw.append('\f'); break;
            case 'n': raw.append('\n'); break;
            case 'r': raw.append('\r'); break;
            case 't': raw.append('\t'); break;
            case 'u': {
                char16_t unit = 0;
                if (!hex4(unit))
                    return false;
                // The bytes gathered so far must reach out before the code unit, or the characters
                // would change order.
                flush();
                out.append(QChar(unit));
                break;
            }
            default:
                return false;
            }
        }
    }

    // Checks the JSON grammar by hand while adding up the integer part, then chooses between
    // qint64 and double. value() guarantees at least one character at the position.
    bool number(QVariant &out)
    {
        const char *start = m_p;
        const bool negative = *m_p == '-';
        if (negative)
            ++m_p;
        const char *digits = m_p;
        quint64 magnitude = 0;
        bool overflow = false;
        while (m_p != m_end && isDigit(*m_p)) {
            // Once set, overflow stays set and the magnitude is no longer used; the digits are
            // still consumed so that the whole number can be read as a double.
            overflow = overflow || __builtin_mul_overflow(magnitude, 10u, &magnitude)
                       || __builtin_add_overflow(magnitude, quint64(*m_p - '0'), &magnitude);
            ++m_p;
        }
        // Refuses "-" without digits and leading zeros: "0" and "0.5" pass, "01" does not.
        if (m_p == digits || (*digits == '0' && m_p - digits > 1))
            return false;
        bool isInteger = true;
        if (m_p != m_end && *m_p == '.') {
            isInteger = false;
            const char *fraction = ++m_p;
            while (m_p != m_end && isDigit(*m_p))
                ++m_p;
            if (m_p == fraction)
                return false;
        }
        if (m_p != m_end && (*m_p == 'e' || *m_p == 'E')) {
            isInteger = false;
            ++m_p;
            if (m_p != m_end && (*m_p == '+' || *m_p == '-'))
                ++m_p;
            const char *exponent = m_p;
            while (m_p != m_end && isDigit(*m_p))
                ++m_p;
            if (m_p == exponent)
                return false;
        }
        // Integers that fit qint64 stay integers; the rest become doubles.
        constexpr quint64 Limit = quint64(std::numeric_limits<qint64>::max());
        // The negative range reaches one further: -9223372036854775808 has magnitude 2^63, which
        // is Limit + 1, and still fits. Subtracting from 0 in unsigned arithmetic avoids a signed
        // overflow there.
        if (isInteger && !overflow && magnitude <= Limit + (negative ? 1 : 0)) {
            out = QVariant(negative ? qint64(0 - magnitude) : qint64(magnitude));
            return true;
        }
        bool ok = false;
        const double d = QByteArrayView(start, m_p - start).toDouble(&ok);
        // Also false for a number too large for a double, such as 1e999, so the whole parse fails.
        if (!ok)
            return false;
        if (m_numbers == Json::Numbers::AsCompacted) {
            constexpr double Bound = 9223372036854775808.0; // 2^63
            // The range test must precede the cast, because converting an out-of-range double to
            // an integer is undefined; 2^63 itself no longer fits, hence the strict upper bound.
            // So 5.0 becomes the integer 5, 1.5 stays a double, and so does 1e17, whose short form
            // is "1e+17".
            if (d >= -Bound && d < Bound && double(qint64(d)) == d && writtenAsInteger(d)) {
                out = QVariant(qint64(d));
                return true;
            }
        }
        out = QVariant(d);
        return true;
    }

    // True when the compact form of a whole double has no fraction and no exponent.
    static bool writtenAsInteger(double d)
    {
        const QString text = QString::number(d, 'g', QLocale::FloatingPointShortest);
        return !text.contains(QLatin1Char('e')) && !text.contains(QLatin1Char('.'));
    }

    const char *m_p;
    const char *const m_end;
    const Json::Numbers m_numbers;
    KeyTable m_keys;
    std::vector<Map::Entry> m_entries;
    std::vector<int> m_keyIds; // m_keys' number of each entry's key
    std::vector<QVariant> m_items;
    std::vector<quint32> m_seen; // per key number: the last duplicate check that met it
    quint32 m_serial = 0;
};

void writeString(QString &out, const QString &s)
{
    out += QLatin1Char('"');
    for (const QChar ch : s) {
        const char16_t c = ch.unicode();
        switch (c) {
        case '"': out += QLatin1String("\\\""); break;
        case '\\': out += QLatin1String("\\\\"); break;
        case '\b': out += QLatin1String("\\b"); break;
        case '\f': out += QLatin1String("\\f"); break;
        case '\n': out += QLatin1String("\\n"); break;
        case '\r': out += QLatin1String("\\r"); break;
        case '\t': out += QLatin1String("\\t"); break;
        default:
            if (c < 0x20)
                out += QStringLiteral("\\u%1").arg(int(c), 4, 16, QLatin1Char('0'));
            else
                out += ch;
        }
    }
    out += QLatin1Char('"');
}

// Appends v to out and calls itself for members and items. There is no depth limit here, unlike in
// the parser.
void write(QString &out, const QVariant &v)
{
    if (isNullValue(v)) {
        out += QLatin1String("null");
        return;
    }
    if (isMapValue(v)) {
        const Map m = toMap(v);
        out += QLatin1Char('{');
        bool first = true;
        for (const auto &[key, value] : m) {
            if (!first)
                out += QLatin1Char(',');
            first = false;
            writeString(out, key);
            out += QLatin1Char(':');
            write(out, value);
        }
        out += QLatin1Char('}');
        return;
    }
    if (isListValue(v)) {
        out += QLatin1Char('[');
        bool first = true;
        for (const QVariant &item : v.toList()) {
            if (!first)
                out += QLatin1Char(',');
            first = false;
            write(out, item);
        }
        out += QLatin1Char(']');
        return;
    }
    // Written from the integer itself, as going through a double would round numbers beyond 2^53.
    if (isIntegerValue(v)) {
        out += v.toString();
        return;
    }
    switch (v.typeId()) {
    case QMetaType::Bool:
        out += v.toBool() ? QLatin1String("true") : QLatin1String("false");
        return;
    case QMetaType::Double:
    case QMetaType::Float: {
        const double d = v.toDouble();
        // JSON has no form for infinity or NaN.
        if (!std::isfinite(d)) {
            out += QLatin1String("null");
            return;
        }
        // The shortest digits that read back as the same double: 0.1 stays "0.1". A whole 5.0 is
        // written as "5", so parsing it again gives an integer.
        out += QString::number(d, 'g', QLocale::FloatingPointShortest);
        return;
    }
    default:
        // Other types become strings by way of QVariant's conversion; a type it cannot convert
        // gives "".
        writeString(out, v.toString());
    }
}

} // namespace

namespace Json {

QVariant parse(const QByteArray &utf8, bool *ok)
{
    // The parser keeps bare pointers into utf8, which must stay alive until parsing ends. The
    // results hold their own copies of the text.
    Parser parser(utf8.constData(), utf8.constData() + utf8.size());
    QVariant v;
    const bool parsed = parser.document(v);
    if (ok)
        *ok = parsed;
    // Failure gives an invalid QVariant, whereas the text "null" gives jsonNull(); ok tells the
    // two apart for certain and may be null.
    return parsed ? v : QVariant();
}

QVariant parse(const QString &text, bool *ok)
{
    return parse(text.toUtf8(), ok);
}

std::optional<Map> parseObject(const QString &text)
{
    return readObject(text.toUtf8());
}

std::optional<Map> readObject(const QByteArray &utf8, Numbers numbers)
{
    Parser parser(utf8.constData(), utf8.constData() + utf8.size(), numbers);
    Map map;
    // Requires an object at the top level, so valid JSON such as "[1]" also gives nullopt.
    if (!parser.objectDocument(map))
        return std::nullopt;
    return map;
}

QString stringify(const QVariant &value)
{
    QString out;
    write(out, value);
    return out;
}

QString stringify(const Map &map)
{
    return stringify(QVariant::fromValue(map));
}

} // namespace Json
