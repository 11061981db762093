#include "service/Json.h"

#include <QLocale>

#include <cmath>
#include <optional>

namespace {

class Parser
{
public:
    explicit Parser(const QByteArray &text) : m_text(text) {}

    std::optional<QVariant> document()
    {
        skipSpace();
        auto v = value(0);
        if (!v)
            return std::nullopt;
        skipSpace();
        if (m_pos != m_text.size())
            return std::nullopt;
        return v;
    }

private:
    static constexpr int MaxDepth = 512;

    void skipSpace()
    {
        while (m_pos < m_text.size()) {
            const char c = m_text[m_pos];
            if (c != ' ' && c != '\t' && c != '\n' && c != '\r')
                break;
            ++m_pos;
        }
    }

    bool literal(const char *word)
    {
        const qsizetype n = qsizetype(strlen(word));
        if (m_text.mid(m_pos, n) != word)
            return false;
        m_pos += n;
        return true;
    }

    std::optional<QVariant> value(int depth)
    {
        if (depth > MaxDepth || m_pos >= m_text.size())
            return std::nullopt;
        const char c = m_text[m_pos];
        switch (c) {
        case '{':
            return object(depth);
        case '[':
            return array(depth);
        case '"': {
            auto s = string();
            if (!s)
                return std::nullopt;
            return QVariant(*s);
        }
        case 't':
            if (literal("true"))
                return QVariant(true);
            return std::nullopt;
        case 'f':
            if (literal("false"))
                return QVariant(false);
            return std::nullopt;
        case 'n':
            if (literal("null"))
                return jsonNull();
            return std::nullopt;
        default:
            return number();
        }
    }

    std::optional<QVariant> object(int depth)
    {
        ++m_pos; // {
        Map map;
        skipSpace();
        if (m_pos < m_text.size() && m_text[m_pos] == '}') {
            ++m_pos;
            return QVariant::fromValue(map);
        }
        while (true) {
            skipSpace();
            if (m_pos >= m_text.size() || m_text[m_pos] != '"')
                return std::nullopt;
            auto key = string();
            if (!key)
                return std::nullopt;
            skipSpace();
            if (m_pos >= m_text.size() || m_text[m_pos] != ':')
                return std::nullopt;
            ++m_pos;
            skipSpace();
            auto v = value(depth + 1);
            if (!v)
                return std::nullopt;
            map.insert(*key, *v);
            skipSpace();
            if (m_pos >= m_text.size())
                return std::nullopt;
            if (m_text[m_pos] == ',') {
                ++m_pos;
                continue;
            }
            if (m_text[m_pos] == '}') {
                ++m_pos;
                return QVariant::fromValue(map);
            }
            return std::nullopt;
        }
    }

    std::optional<QVariant> array(int depth)
    {
        ++m_pos; // [
        QVariantList list;
        skipSpace();
        if (m_pos < m_text.size() && m_text[m_pos] == ']') {
            ++m_pos;
            return QVariant(list);
        }
        while (true) {
            skipSpace();
            auto v = value(depth + 1);
            if (!v)
                return std::nullopt;
            list.append(*v);
            skipSpace();
            if (m_pos >= m_text.size())
                return std::nullopt;
            if (m_text[m_pos] == ',') {
                ++m_pos;
                continue;
            }
            if (m_text[m_pos] == ']') {
                ++m_pos;
                return QVariant(list);
            }
            return std::nullopt;
        }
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

    std::optional<char16_t> hex4()
    {
        if (m_pos + 4 > m_text.size())
            return std::nullopt;
        int code = 0;
        for (int i = 0; i < 4; ++i) {
            const int h = hexValue(m_text[m_pos + i]);
            if (h < 0)
                return std::nullopt;
            code = code * 16 + h;
        }
        m_pos += 4;
        return char16_t(code);
    }

    std::optional<QString> string()
    {
        ++m_pos; // opening quote
        QByteArray raw;
        QString out;
        auto flush = [&] {
            if (!raw.isEmpty()) {
                out += QString::fromUtf8(raw);
                raw.clear();
            }
        };
        while (m_pos < m_text.size()) {
            const char c = m_text[m_pos++];
            if (c == '"') {
                flush();
                return out;
            }
            if (static_cast<unsigned char>(c) < 0x20)
                return std::nullopt;
            if (c != '\\') {
                raw.append(c);
                continue;
            }
            if (m_pos >= m_text.size())
                return std::nullopt;
            const char e = m_text[m_pos++];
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
                auto unit = hex4();
                if (!unit)
                    return std::nullopt;
                flush();
                out.append(QChar(*unit));
                break;
            }
            default:
                return std::nullopt;
            }
        }
        return std::nullopt;
    }

    std::optional<QVariant> number()
    {
        const qsizetype start = m_pos;
        if (m_pos < m_text.size() && m_text[m_pos] == '-')
            ++m_pos;
        const qsizetype digitsStart = m_pos;
        while (m_pos < m_text.size() && std::isdigit(static_cast<unsigned char>(m_text[m_pos])))
            ++m_pos;
        if (m_pos == digitsStart)
            return std::nullopt;
        if (m_text[digitsStart] == '0' && m_pos - digitsStart > 1)
            return std::nullopt;
        bool isInteger = true;
        if (m_pos < m_text.size() && m_text[m_pos] == '.') {
            isInteger = false;
            ++m_pos;
            const qsizetype fracStart = m_pos;
            while (m_pos < m_text.size() && std::isdigit(static_cast<unsigned char>(m_text[m_pos])))
                ++m_pos;
            if (m_pos == fracStart)
                return std::nullopt;
        }
        if (m_pos < m_text.size() && (m_text[m_pos] == 'e' || m_text[m_pos] == 'E')) {
            isInteger = false;
            ++m_pos;
            if (m_pos < m_text.size() && (m_text[m_pos] == '+' || m_text[m_pos] == '-'))
                ++m_pos;
            const qsizetype expStart = m_pos;
            while (m_pos < m_text.size() && std::isdigit(static_cast<unsigned char>(m_text[m_pos])))
                ++m_pos;
            if (m_pos == expStart)
                return std::nullopt;
        }
        const QByteArray token = m_text.mid(start, m_pos - start);
        bool ok = false;
        if (isInteger) {
            const qint64 n = token.toLongLong(&ok);
            if (ok)
                return QVariant(n);
        }
        const double d = token.toDouble(&ok);
        if (!ok)
            return std::nullopt;
        return QVariant(d);
    }

    const QByteArray &m_text;
    qsizetype m_pos = 0;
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
        if (!std::isfinite(d)) {
            out += QLatin1String("null");
            return;
        }
        out += QString::number(d, 'g', QLocale::FloatingPointShortest);
        return;
    }
    default:
        writeString(out, v.toString());
    }
}

} // namespace

namespace Json {

QVariant parse(const QByteArray &utf8, bool *ok)
{
    Parser parser(utf8);
    auto v = parser.document();
    if (ok)
        *ok = v.has_value();
    return v ? *v : QVariant();
}

QVariant parse(const QString &text, bool *ok)
{
    return parse(text.toUtf8(), ok);
}

std::optional<Map> parseObject(const QString &text)
{
    bool ok = false;
    const QVariant v = parse(text, &ok);
    if (!ok || v.metaType() != QMetaType::fromType<Map>())
        return std::nullopt;
    return v.value<Map>();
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
