#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace moorcell {

class ServiceContext;

// What moorcell answers in place of model and translation services: it never
// reaches one. Answers come after the setting "model_delay_ms" (default 800)
// and are built from the inputs alone, so the same inputs give the same text.
namespace ModelWork {

inline constexpr int refusedCode = -1;
inline constexpr const char *delaySetting = "model_delay_ms";

// Waits the simulated time of one model answer.
void simulateDelay(ServiceContext &context);

// The account id of type "text", "image" or "trans" when it exists and every
// credential of it is filled; else ApiError(refusedCode, a Chinese message).
void requireReadyAccount(ServiceContext &context, std::int64_t id, const std::string &type);
// The same for the first ready account of a provider ("百度翻译"); an
// unknown provider is refused.
void requireReadyProvider(ServiceContext &context, const std::string &name, const std::string &type);
// True when accounts of that provider and use exist (the store keeps one of
// each provider at least).
bool isProvider(ServiceContext &context, const std::string &name, const std::string &type);

// Text helpers on UTF-8.
std::string escapeHtml(const std::string &text);
// The text outside markup, white space runs made one space, trimmed.
std::string plainText(const std::string &html);
// At most count characters of text.
std::string leadingCharacters(const std::string &text, std::size_t count);
// The words of a text: runs between white space, punctuation (ASCII and
// full-width) and, with splitDigits, digits.
std::vector<std::string> words(const std::string &text, bool splitDigits = false);

std::string titleOf(const std::string &content);
std::string summaryOf(const std::string &content);
std::vector<std::string> keywordsOf(const std::string &content);
// HTML paragraphs from the title, the keywords and a writing script (lines:
// mode, language, role, style, instructions...).
std::string articleText(const std::string &title, const std::vector<std::string> &keywords,
                        const std::string &script);
// The text with "[to] " before each run of text; markup kept.
std::string translated(const std::string &text, const std::string &to);
// Titles for an instruction: as many as its first number asks (default 10, at
// most 50), none when it has no word.
std::vector<std::string> titlesFor(const std::vector<std::string> &ask);

// Byte offsets in html where insertions go: after each "</h2>" when byH2 and
// the text has one; else after every `every` characters of text, at the next
// line end or closing tag. The end of the text when that gives none.
std::vector<std::size_t> insertionPoints(const std::string &html, std::int64_t every, bool byH2);
// html with pieces[i] put at points[i] (points ascending; extra pieces at the end).
std::string insertAt(const std::string &html, const std::vector<std::size_t> &points,
                     const std::vector<std::string> &pieces);

} // namespace ModelWork

} // namespace moorcell
