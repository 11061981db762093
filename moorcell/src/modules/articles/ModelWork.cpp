/*
 * Imitates text and translation models with fixed local rules, so the same input gives the same
 * output and nothing is sent out. One group of functions decides whether an account may be used:
 * it reads sealed credentials from the store, opens them and throws ApiError when none is
 * complete. The other group works on strings alone: it strips HTML, walks UTF-8 by code point and
 * cuts, marks or composes text. Finding insertion points and inserting pieces are separate steps
 * joined by byte offsets, which hold only for the same unmodified HTML.
 */
#include "ModelWork.h"

#include "ApiError.h"
#include "ServiceContext.h"
#include "Settings.h"
#include "Store.h"
#include "modules/SecretBox.h"

#include <Poco/Data/RecordSet.h>
#include <Poco/Data/Statement.h>
#include <Poco/JSON/Parser.h>
#include <Poco/NumberParser.h>
#include <Poco/String.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <thread>

namespace moorcell {

using namespace Poco::Data::Keywords;

namespace ModelWork {

namespace {

// Used when the delay setting is not a number.
constexpr std::int64_t defaultDelayMs = 800;
// Used when the request text names no number; maxTitleCount limits a number that is named.
constexpr std::size_t defaultTitleCount = 10;
constexpr std::size_t maxTitleCount = 50;

// Any type other than "trans" and "image" gets the message about text models.
std::string refusalFor(const std::string &type)
{
    if (type == "trans")
        return "请先配置可用的翻译接口账号";
    if (type == "image")
        return "请先配置可用的AI绘图接口账号";
    return "请先选择并配置可用的GPT模型账号";
}

// Every credential of the sealed "api" map is filled.
bool credentialsFilled(const SecretBox &secrets, const std::string &sealed)
{
    // A failure to open, parse or convert that raises a Poco exception counts as "not filled", so
    // a damaged record leads to the normal refusal and not to an internal error.
    try {
        Poco::JSON::Parser parser;
        const Poco::Dynamic::Var parsed = parser.parse(secrets.open(sealed));
        if (parsed.type() != typeid(Poco::JSON::Object::Ptr))
            return false;
        const auto object = parsed.extract<Poco::JSON::Object::Ptr>();
        // An empty map has to be refused here, because the loop below would find nothing wrong
        // with it.
        if (object->size() == 0)
            return false;
        for (const auto &[key, value] : *object) {
            if (value.isEmpty() || Poco::trim(value.convert<std::string>()).empty())
                return false;
        }
        return true;
    } catch (const Poco::Exception &) {
        return false;
    }
}

// The sealed credentials of the accounts that match (by id, or by provider).
std::vector<std::string> sealedCredentials(ServiceContext &context, std::int64_t id, const std::string &name,
                                           const std::string &type)
{
    // One statement serves both lookups: an id above 0 selects by id and ignores the name,
    // otherwise the name decides. The type must match in both cases, so the id of a translation
    // account finds nothing when "text" is asked for.
    return context.store().read([&](Poco::Data::Session &session) {
        std::vector<std::string> sealed;
        // Copies, because use() needs variables that are not const and that live until the
        // statement has run.
        Poco::Int64 key = id;
        std::string provider = name;
        std::string kind = type;
        session << "SELECT api FROM api_accounts WHERE type = ? AND ((? > 0 AND id = ?) OR (? <= 0 AND name = ?)) "
                   "ORDER BY id",
            use(kind), use(key), use(key), use(key), use(provider), into(sealed), now;
        return sealed;
    });
}

// The code point starting at text[i] and the length of its encoding.
std::pair<char32_t, std::size_t> codePointAt(const std::string &text, std::size_t i)
{
    // Needs i < text.size(). A stray continuation byte, an invalid lead byte or a sequence cut off
    // by the end counts as one byte, so the length is at least 1 and loops built on it advance.
    const auto byte = static_cast<unsigned char>(text[i]);
    std::size_t length = byte < 0x80 ? 1 : (byte >> 5) == 0x6 ? 2 : (byte >> 4) == 0xE ? 3 : (byte >> 3) == 0x1E ? 4 : 1;
    if (i + length > text.size())
        length = 1;
    // The mask keeps the lead byte's payload bits. For "中" (E4 B8 AD) the length is 3 and the mask
    // 0x0F, giving 4, then 0x138, then 0x4E2D.
    char32_t point = length == 1 ? byte : byte & (0xFF >> (length + 1));
    for (std::size_t k = 1; k < length; ++k)
        point = (point << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
    return {point, length};
}

bool isSeparator(char32_t point, bool splitDigits)
{
    // In ASCII all but letters, digits, '-', '_' and the apostrophe separates, so "e-mail" stays
    // one word. The range check also keeps isalnum within the values it accepts.
    if (point < 0x80) {
        if (splitDigits && point >= '0' && point <= '9')
            return true;
        return !(std::isalnum(static_cast<int>(point)) || point == '-' || point == '_' || point == '\'');
    }
    // The two ranges cover full-width punctuation and leave out the full-width digits between
    // them, which stay part of words even with splitDigits.
    static const std::u32string wide = U"\u3000，。、；：！？（）《》“”‘’「」【】…—～·";
    return wide.find(point) != std::u32string::npos || (point >= 0xFF01 && point <= 0xFF0F)
        || (point >= 0xFF1A && point <= 0xFF20);
}

// Counts the bytes that are not UTF-8 continuation bytes, which is one per character.
std::size_t characterCount(const std::string &text)
{
    return std::size_t(std::count_if(text.begin(), text.end(),
                                     [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

std::string joined(const std::vector<std::string> &parts, const std::string &separator)
{
    std::string out;
    for (std::size_t i = 0; i < parts.size(); ++i)
        out += (i > 0 ? separator : std::string()) + parts[i];
    return out;
}

std::string paragraph(const std::string &text)
{
    // Escaped here, so callers pass raw text; text escaped beforehand would show its entities.
    return "<p>" + escapeHtml(text) + "</p>";
}

} // namespace

void simulateDelay(ServiceContext &context)
{
    Poco::Int64 ms = defaultDelayMs;
    // Reset after a failed parse, which may have changed ms. A value of 0 or below means no wait,
    // and one above a minute is cut to 60000.
    if (!Poco::NumberParser::tryParse64(Poco::trim(context.settings().text(delaySetting)), ms))
        ms = defaultDelayMs;
    if (ms > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(std::min<Poco::Int64>(ms, 60000)));
}

void requireReadyAccount(ServiceContext &context, std::int64_t id, const std::string &type)
{
    // Must come first: sealedCredentials takes an id of 0 or below as a request to search by name.
    if (id <= 0)
        throw ApiError(refusedCode, refusalFor(type));
    const SecretBox secrets(context.options().dataDir);
    for (const std::string &sealed : sealedCredentials(context, id, {}, type)) {
        if (credentialsFilled(secrets, sealed))
            return;
    }
    throw ApiError(refusedCode, refusalFor(type));
}

void requireReadyProvider(ServiceContext &context, const std::string &name, const std::string &type)
{
    const std::vector<std::string> accounts = sealedCredentials(context, 0, name, type);
    // No account of that name and type means the provider is unknown. Accounts that exist but are
    // incomplete reach the last line and its request to configure one.
    if (accounts.empty())
        throw ApiError(refusedCode, "不支持的接口：" + name);
    const SecretBox secrets(context.options().dataDir);
    for (const std::string &sealed : accounts) {
        if (credentialsFilled(secrets, sealed))
            return;
    }
    throw ApiError(refusedCode, refusalFor(type));
}

bool isProvider(ServiceContext &context, const std::string &name, const std::string &type)
{
    // The existence of an account is enough; whether it is ready is not asked.
    return !name.empty() && !sealedCredentials(context, 0, name, type).empty();
}

std::string escapeHtml(const std::string &text)
{
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
        // Each input character is replaced once, so the '&' of an inserted entity is not escaped
        // again.
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        default: out += c;
        }
    }
    return out;
}

// Tags and runs of white space each become one space: "<p>a</p><p>b  c</p>" gives "a b c".
// Entities stay as written, and a '<' that is not closed swallows the rest.
std::string plainText(const std::string &html)
{
    std::string out;
    bool inTag = false;
    bool space = false;
    for (char c : html) {
        if (c == '<') {
            inTag = true;
            space = true;
        } else if (c == '>' && inTag) {
            inTag = false;
        } else if (!inTag) {
            if (std::isspace(static_cast<unsigned char>(c))) {
                space = true;
            } else {
                // The space is written only when visible text follows, so the result neither
                // starts nor ends with one.
                if (space && !out.empty())
                    out += ' ';
                space = false;
                out += c;
            }
        }
    }
    return out;
}

// The count is in code points, so the cut does not split a character. A shorter text comes back
// whole.
std::string leadingCharacters(const std::string &text, std::size_t count)
{
    std::size_t i = 0;
    for (std::size_t taken = 0; i < text.size() && taken < count; ++taken)
        i += codePointAt(text, i).second;
    return text.substr(0, i);
}

// "iPhone15，苹果" gives "iPhone15" and "苹果"; with splitDigits the first becomes "iPhone". Adjacent
// separators produce no empty words.
std::vector<std::string> words(const std::string &text, bool splitDigits)
{
    std::vector<std::string> out;
    std::string current;
    for (std::size_t i = 0; i < text.size();) {
        const auto [point, length] = codePointAt(text, i);
        if (isSeparator(point, splitDigits)) {
            if (!current.empty())
                out.push_back(std::move(current));
            current.clear();
        } else {
            current += text.substr(i, length);
        }
        i += length;
    }
    if (!current.empty())
        out.push_back(std::move(current));
    return out;
}

std::string titleOf(const std::string &content)
{
    const std::string text = plainText(content);
    std::string sentence;
    for (std::size_t i = 0; i < text.size();) {
        const auto [point, length] = codePointAt(text, i);
        // An ASCII '.' ends the sentence wherever it stands, so "3.5寸屏幕" gives the title "3".
        if (std::u32string(U"。！？!?.;；").find(point) != std::u32string::npos)
            break;
        sentence += text.substr(i, length);
        i += length;
    }
    // Trimmed after the cut, which may leave a space at the end. Content that begins with a stop
    // gives an empty sentence and so the fallback title.
    sentence = Poco::trim(leadingCharacters(sentence, 30));
    return sentence.empty() ? std::string("未命名文章") : sentence;
}

std::string summaryOf(const std::string &content)
{
    return leadingCharacters(plainText(content), 120);
}

// Takes the first five distinct words in reading order; frequency plays no part.
std::vector<std::string> keywordsOf(const std::string &content)
{
    std::vector<std::string> out;
    for (const std::string &word : words(plainText(content))) {
        // Shortened before the duplicate test, so two long words with the same first eight
        // characters count once. Words of a single character are dropped.
        const std::string keyword = leadingCharacters(word, 8);
        if (characterCount(keyword) < 2 || std::find(out.begin(), out.end(), keyword) != out.end())
            continue;
        out.push_back(keyword);
        if (out.size() == 5)
            break;
    }
    return out;
}

// Lines of the script count by position, from 0: 1 is the language, 2 the role, 3 the style, and
// those from 4 on become paragraphs of their own.
std::string articleText(const std::string &title, const std::vector<std::string> &keywords,
                        const std::string &script)
{
    std::vector<std::string> lines;
    std::string line;
    // The added line break flushes the last line. Blank lines are stored too, or the ones after
    // them would move to another position.
    for (char c : script + "\n") {
        if (c == '\n') {
            lines.push_back(Poco::trim(line));
            line.clear();
        } else if (c != '\r') {
            line += c;
        }
    }
    const auto lineAt = [&lines](std::size_t i) { return i < lines.size() ? lines[i] : std::string(); };
    // Without keywords the title itself serves as the topic.
    const std::string topic = keywords.empty() ? title : joined(keywords, "、");
    std::string html = paragraph(title + "：本文围绕" + topic + "展开。");
    for (const std::string &keyword : keywords)
        html += paragraph("关于" + keyword + "：" + title + "离不开" + keyword + "，下面细说。");
    if (!lineAt(2).empty())
        html += paragraph("作为" + lineAt(2) + "，我们这样看" + title + "。");
    if (!lineAt(3).empty())
        html += paragraph("本文风格：" + lineAt(3) + "。");
    for (std::size_t i = 4; i < lines.size(); ++i) {
        if (!lines[i].empty())
            html += paragraph(lines[i]);
    }
    // The sentences above are in Chinese, so the language is mentioned only when another one is
    // asked for.
    if (!lineAt(1).empty() && lineAt(1) != "中文")
        html += paragraph("语种：" + lineAt(1));
    return html;
}

// Puts the mark before each stretch of text between tags: "<p>Hi</p><p>Yo</p>" to "en" gives
// "<p>[en] Hi</p><p>[en] Yo</p>". Tags pass through unchanged.
std::string translated(const std::string &text, const std::string &to)
{
    const std::string mark = "[" + to + "] ";
    std::string out;
    bool inTag = false;
    bool marked = false;
    for (char c : text) {
        if (c == '<') {
            inTag = true;
            marked = false;
        } else if (c == '>' && inTag) {
            inTag = false;
            // Written here and skipped below, where this '>' would count as the first character of
            // text and get the mark.
            out += c;
            continue;
        }
        // White space does not trigger the mark, so line breaks between tags stay unmarked.
        if (!inTag && !marked && !std::isspace(static_cast<unsigned char>(c))) {
            out += mark;
            marked = true;
        }
        out += c;
    }
    return out;
}

std::vector<std::string> titlesFor(const std::vector<std::string> &ask)
{
    // Joined with a separator, so a number or word at the end of one entry does not run into the
    // next.
    const std::string text = joined(ask, "\n");
    std::size_t count = defaultTitleCount;
    const auto digit = std::find_if(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
    if (digit != text.end()) {
        const auto end = std::find_if(digit, text.end(), [](char c) { return c < '0' || c > '9'; });
        const std::string number(digit, end);
        // More than three digits already exceed the maximum, and skipping stoul for them avoids
        // its overflow exception. A named 0 gives no titles.
        count = number.size() > 3 ? maxTitleCount : std::size_t(std::stoul(number));
    }
    count = std::min(count, maxTitleCount);
    // Digits separate here, so the wanted count does not turn up as a topic.
    const std::vector<std::string> found = words(text, true);
    std::vector<std::string> titles;
    if (found.empty())
        return titles;
    for (std::size_t i = 0; i < count; ++i) {
        // Pairs each word with the next and wraps around: "苹果，香蕉 3" gives 苹果与香蕉, 香蕉与苹果 and again
        // 苹果与香蕉, told apart by their numbers. A single word stands alone.
        const std::string &first = found[i % found.size()];
        const std::string &second = found[(i + 1) % found.size()];
        titles.push_back(first + (found.size() > 1 ? "与" + second : std::string()) + "的实用指南（"
                         + std::to_string(i + 1) + "）");
    }
    return titles;
}

// Returns ascending byte offsets, at least one. Counting also steps in when byH2 finds no heading
// and every is above 0.
std::vector<std::size_t> insertionPoints(const std::string &html, std::int64_t every, bool byH2)
{
    std::vector<std::size_t> points;
    if (byH2) {
        // Lowering changes ASCII letters only and keeps the length, so offsets found in the copy
        // fit html. The 5 is the length of "</h2>".
        const std::string lower = Poco::toLower(html);
        for (std::size_t at = lower.find("</h2>"); at != std::string::npos; at = lower.find("</h2>", at + 5))
            points.push_back(at + 5);
    }
    if (points.empty() && every > 0) {
        std::int64_t counted = 0;
        bool inTag = false;
        bool closing = false;
        for (std::size_t i = 0; i < html.size(); ++i) {
            const char c = html[i];
            if (c == '<') {
                inTag = true;
                closing = i + 1 < html.size() && html[i + 1] == '/';
            } else if (inTag) {
                if (c == '>') {
                    inTag = false;
                    // A point falls only behind a closing tag, once enough characters have gone
                    // by. With every 3, "<p>ab</p><p>cd</p>" has 2 at the first "</p>" and 4 at
                    // the second, so the only point is 18. The surplus is not carried over.
                    if (closing && counted >= every) {
                        points.push_back(i + 1);
                        counted = 0;
                    }
                }
            } else if (c == '\n') {
                // Line breaks outside tags serve as points too, which lets text without markup be
                // divided.
                if (counted >= every) {
                    points.push_back(i + 1);
                    counted = 0;
                }
            } else if ((static_cast<unsigned char>(c) & 0xC0) != 0x80 && !std::isspace(static_cast<unsigned char>(c))) {
                // Counts characters, not bytes, and leaves out white space and tags.
                ++counted;
            }
        }
    }
    // Callers can rely on one point: the end, or 0 for empty html.
    if (points.empty())
        points.push_back(html.size());
    return points;
}

// Pairs pieces with points by index. Pieces left over go to the end and points left over are
// ignored: "abcd" with point 2 and pieces X and Y gives "abXcdY".
std::string insertAt(const std::string &html, const std::vector<std::size_t> &points,
                     const std::vector<std::string> &pieces)
{
    std::string out;
    std::size_t from = 0;
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        // The lower bound keeps an offset that lies before the previous one from making the
        // substring length wrap around; that piece then follows the previous one directly.
        const std::size_t at = std::clamp(i < points.size() ? points[i] : html.size(), from, html.size());
        out += html.substr(from, at - from) + pieces[i];
        from = at;
    }
    return out + html.substr(from);
}

} // namespace ModelWork

} // namespace moorcell
