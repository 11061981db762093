/*
 * Turns a request body into text fields and uploaded files. parseForm splits the content type,
 * puts a BodyWindow over the body and hands it to readUrlEncoded or to a MultipartReader, which
 * fill one ParsedForm. Both look at data(), consume() what they have handled and call more() for
 * the next bytes, so a spooled body passes through a sliding buffer. A FieldCounter limits fields
 * and text bytes while the body is being read. A refused form leaves as FormError, a failed read
 * of the body as std::runtime_error.
 */
#include "FormParser.h"

#include "TempFile.h"

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string_view>
#include <utility>

#include <fcntl.h>
#include <unistd.h>

namespace moorcell {

namespace {

// Bytes read from a spooled body at a time.
constexpr std::size_t readChunk = 256 * 1024;
// Bytes searched for a boundary at a time, so that no search looks far past
// the boundary it finds.
constexpr std::size_t searchSpan = 32 * 1024;
// The header lines of one part, together.
constexpr std::size_t maxPartHeaderBytes = 16 * 1024;
// Spaces and tabs allowed between a boundary and its line end.
constexpr std::size_t maxBoundaryPadding = 64;
// With the CRLF and two dashes in front, a delimiter is at most 74 bytes. That is far below
// searchSpan, so a full span without a match still lets scanContent move forward.
constexpr std::size_t maxBoundaryLength = 70;

[[noreturn]] void refuseMalformed()
{
    throw FormError(400, FormLimits::malformed);
}

} // namespace

bool isCleanText(std::string_view text)
{
    const auto *p = reinterpret_cast<const unsigned char *>(text.data());
    const auto *end = p + text.size();
    while (p < end) {
        const unsigned char lead = *p;
        if (lead < 0x80) {
            if (lead == 0)
                return false;
            ++p;
            continue;
        }
        // The range of the second byte depends on the lead byte; low and high hold it. E2 82 AC
        // passes: length 3, 82 lies within 80 to BF, and AC & C0 is 80. E0 80 80 fails, since 80
        // is below A0.
        std::size_t length = 0;
        unsigned char low = 0x80;
        unsigned char high = 0xBF;
        if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            if (lead == 0xE0)
                low = 0xA0; // overlong
            else if (lead == 0xED)
                high = 0x9F; // surrogates
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            if (lead == 0xF0)
                low = 0x90; // overlong
            else if (lead == 0xF4)
                high = 0x8F; // above U+10FFFF
        } else {
            return false; // continuation byte, C0, C1, F5-FF
        }
        // The length is tested first, so that p[1] and the bytes after it are not read past the
        // end of a cut-off sequence.
        if (std::size_t(end - p) < length || p[1] < low || p[1] > high)
            return false;
        for (std::size_t i = 2; i < length; ++i) {
            if ((p[i] & 0xC0) != 0x80)
                return false;
        }
        p += length;
    }
    return true;
}

namespace {

void requireCleanText(std::string_view text)
{
    if (!isCleanText(text))
        throw FormError(400, FormLimits::invalidText);
}

// Counts the fields of a form, file parts included, and the bytes of its
// text fields.
class FieldCounter
{
public:
    void countOne()
    {
        if (++m_count > FormLimits::maxFields)
            throw FormError(400, FormLimits::tooManyFields);
    }
    // Refuses the form when its text fields hold more than the limit with
    // pending bytes more.
    void checkText(std::size_t pending) const
    {
        // m_textBytes never exceeds the limit, because countText checks before it adds, so the
        // subtraction cannot wrap. The limit is 16777216: with 16777210 counted, 6 pending bytes
        // pass and 7 are refused.
        if (pending > FormLimits::maxTextBytes - m_textBytes)
            throw FormError(413, FormLimits::tooMuchText);
    }
    void countText(std::size_t bytes)
    {
        checkText(bytes);
        m_textBytes += bytes;
    }

private:
    int m_count = 0;
    std::uint64_t m_textBytes = 0;
};

// Changes A to Z only, whatever the locale; other bytes, UTF-8 ones included, stay as they are.
std::string lowered(std::string_view text)
{
    std::string result(text);
    for (char &c : result) {
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    }
    return result;
}

// The result is a view into text and lives no longer than its bytes do.
std::string_view trimmed(std::string_view text)
{
    const auto isSpace = [](char c) { return c == ' ' || c == '\t'; };
    while (!text.empty() && isSpace(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && isSpace(text.back()))
        text.remove_suffix(1);
    return text;
}

// A header value with parameters: `type; key=token; key="quoted"`. Type and
// keys are lower-cased. A quoted value ends at the next quote: a backslash is
// an ordinary character there (form encoders write a quote as %22).
struct HeaderValue
{
    std::string type;
    std::vector<std::pair<std::string, std::string>> parameters;

    // The first value of key, when given.
    const std::string *parameter(std::string_view key) const
    {
        for (const auto &entry : parameters) {
            if (entry.first == key)
                return &entry.second;
        }
        return nullptr;
    }
};

// Walks from one ';' to the next, with pos on the separator at the top of each turn. A quoted
// value may hold a ';' of its own: name="a;b" is one parameter. A search that finds nothing sets
// pos to npos, which is past any size and ends the loop.
HeaderValue splitHeaderValue(std::string_view text)
{
    HeaderValue result;
    std::size_t pos = text.find(';');
    result.type = lowered(trimmed(text.substr(0, pos)));
    while (pos < text.size()) {
        ++pos; // the ';'
        const std::size_t keyEnd = text.find_first_of("=;", pos);
        const std::string key = lowered(trimmed(text.substr(pos, keyEnd - pos)));
        if (keyEnd == std::string_view::npos || text[keyEnd] == ';') {
            // A bare key counts as given with an empty value, so a lone filename still makes a
            // file part. An empty stretch between two semicolons is skipped.
            if (!key.empty())
                result.parameters.emplace_back(key, std::string());
            pos = keyEnd;
            continue;
        }
        pos = keyEnd + 1;
        while (pos < text.size() && (text[pos] == ' ' || text[pos] == '\t'))
            ++pos;
        std::string value;
        if (pos < text.size() && text[pos] == '"') {
            const std::size_t close = text.find('"', pos + 1);
            if (close == std::string_view::npos)
                refuseMalformed();
            value = text.substr(pos + 1, close - pos - 1);
            pos = close + 1;
            while (pos < text.size() && (text[pos] == ' ' || text[pos] == '\t'))
                ++pos;
            // Blanks alone may stand between the closing quote and the next ';' or the end:
            // name="a"b" is refused here, at the b.
            if (pos < text.size() && text[pos] != ';')
                refuseMalformed();
        } else {
            const std::size_t end = text.find(';', pos);
            value = trimmed(text.substr(pos, end - pos));
            pos = end;
        }
        result.parameters.emplace_back(key, std::move(value));
    }
    return result;
}

// The unread rest of a body: the whole of it when in memory, a window that
// slides over the file when spooled.
class BodyWindow
{
public:
    // An in-memory body is viewed in place, not copied, so it must outlive the window. m_fd then
    // stays -1, which more() takes as nothing left to read.
    explicit BodyWindow(const RequestBody &body)
    {
        if (!body.isSpooled()) {
            m_data = body.inMemory.data();
            m_end = body.inMemory.size();
            return;
        }
        m_fd = ::open(body.filePath.c_str(), O_RDONLY | O_CLOEXEC);
        if (m_fd < 0)
            throw std::runtime_error("cannot read request body " + body.filePath + ": " + std::strerror(errno));
        m_buffer.resize(readChunk);
        m_data = m_buffer.data();
    }
    // The descriptor is still open here when reading stopped before the end of the file, as it can
    // after a closing boundary or a throw.
    ~BodyWindow()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    BodyWindow(const BodyWindow &) = delete;
    BodyWindow &operator=(const BodyWindow &) = delete;

    // Valid until the next more().
    std::string_view data() const { return {m_data + m_begin, m_end - m_begin}; }
    // n must not exceed data().size(). The bytes themselves stay put, which headerLine relies on
    // for the line it returns.
    void consume(std::size_t n) { m_begin += n; }

    // Reads more of the body into the window; false at its end.
    bool more()
    {
        if (m_fd < 0)
            return false;
        // Unread bytes move to the front first, so the buffer grows only when they fill it whole.
        // Offsets into data() still hold afterwards, though its address may change. With 100
        // unread bytes at the end of a full 262144-byte buffer, 262044 are free for the read.
        if (m_begin > 0) {
            std::memmove(m_buffer.data(), m_buffer.data() + m_begin, m_end - m_begin);
            m_end -= m_begin;
            m_begin = 0;
        }
        if (m_end == m_buffer.size()) {
            m_buffer.resize(m_buffer.size() * 2);
            m_data = m_buffer.data();
        }
        for (;;) {
            // There is room left at this point, so a result of 0 means the end of the file and not
            // a read of zero bytes.
            const ssize_t n = ::read(m_fd, m_buffer.data() + m_end, m_buffer.size() - m_end);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0)
                throw std::runtime_error(std::string("cannot read request body: ") + std::strerror(errno));
            if (n == 0) {
                ::close(m_fd);
                // Later calls return false at once, and the destructor does not close the
                // descriptor a second time.
                m_fd = -1;
                return false;
            }
            m_end += std::size_t(n);
            return true;
        }
    }

    // Makes at least n bytes available; false when the body ends before.
    bool want(std::size_t n)
    {
        while (m_end - m_begin < n) {
            if (!more())
                return false;
        }
        return true;
    }

private:
    std::vector<char> m_buffer;
    const char *m_data = nullptr;
    std::size_t m_begin = 0;
    std::size_t m_end = 0;
    int m_fd = -1;
};

// Runs byte by byte with its state in target, escape and escaped, so that a name, a value or a %XX
// may be split over two chunks. name and value collect the decoded bytes of the current pair until
// '&' or the end of the body.
void readUrlEncoded(BodyWindow &body, ParsedForm &form)
{
    FieldCounter counter;
    std::string name;
    std::string value;
    std::string *target = &name;
    bool inPair = false;
    int escape = 0; // hex digits of a %XX still expected
    int escaped = 0;

    const auto endPair = [&] {
        // Inside the loop an '&' within a %XX is already refused as a bad digit, so this catches a
        // body that ends in one, such as a=%4.
        if (escape != 0)
            refuseMalformed();
        // Nothing came since the last '&': a&&b gives two fields, not three, and an empty body
        // gives none.
        if (!inPair)
            return;
        // Checked after decoding, since a NUL sent as %00 or a broken UTF-8 sequence shows up only
        // then.
        requireCleanText(name);
        requireCleanText(value);
        counter.countText(name.size() + value.size());
        form.fields.add(name, std::move(value));
        name.clear();
        value.clear();
        target = &name;
        inPair = false;
    };

    // The chunk is handled before more() is asked: an in-memory body is there from the start,
    // while a spooled one begins with an empty chunk.
    do {
        const std::string_view chunk = body.data();
        for (const char c : chunk) {
            if (escape != 0) {
                int digit = 0;
                if (c >= '0' && c <= '9')
                    digit = c - '0';
                else if (c >= 'a' && c <= 'f')
                    digit = c - 'a' + 10;
                else if (c >= 'A' && c <= 'F')
                    digit = c - 'A' + 10;
                else
                    refuseMalformed();
                // For %41 this gives 4, then 4 * 16 + 1 = 65, which is 'A'. Decoded bytes bypass
                // the tests below, so %26 and %3D stay text.
                escaped = escaped * 16 + digit;
                if (--escape == 0)
                    target->push_back(char(escaped));
                continue;
            }
            if (c == '&') {
                endPair();
                continue;
            }
            // The first byte of a pair opens it, even an '=': =x is a field with an empty name.
            if (!inPair) {
                counter.countOne();
                inPair = true;
            }
            // The first '=' splits the pair and later ones are text: a=b=c has the value b=c.
            if (c == '=' && target == &name) {
                target = &value;
            } else if (c == '+') {
                target->push_back(' ');
            } else if (c == '%') {
                escape = 2;
                escaped = 0;
            } else {
                target->push_back(c);
            }
        }
        body.consume(chunk.size());
        // The open pair is not counted yet, so its size is checked after each chunk; otherwise one
        // huge value would be refused only at its end.
        counter.checkText(name.size() + value.size());
    } while (body.more());
    endPair();
}

// Reads one multipart body with a single call of read(). It refers to the window, the spool
// directory and the form without owning them, so they must outlive it. The line break before a
// boundary is part of m_delimiter and so stays out of the content of the part before.
class MultipartReader
{
public:
    MultipartReader(BodyWindow &body, const std::string &boundary, const std::string &spoolDir, ParsedForm &form)
        : m_body(body)
        , m_delimiter("\r\n--" + boundary)
        , m_spoolDir(spoolDir)
        , m_form(form)
    {
    }

    void read()
    {
        // Each turn starts just past a boundary line; readPart returns what the next boundary was.
        // After the closing one the rest of the body stays unread.
        Mark mark = firstDelimiter();
        while (mark == Mark::Part) {
            m_counter.countOne();
            mark = readPart();
        }
    }

private:
    // What a boundary at the start of a line turns out to be.
    enum class Mark { Part, Close, Content, More };

    // Classifies what follows a boundary that ends before view[at]; on Part
    // and Close, length is the number of bytes after it on its line.
    static Mark classify(std::string_view view, std::size_t at, std::size_t &length)
    {
        // Two bytes are needed to recognise the closing dashes. More asks the caller to read on
        // and classify the same boundary again.
        if (view.size() < at + 2)
            return Mark::More;
        if (view[at] == '-' && view[at + 1] == '-') {
            length = 2;
            return Mark::Close;
        }
        std::size_t i = at;
        while (i < view.size() && (view[i] == ' ' || view[i] == '\t')) {
            // 64 blanks pass and the 65th is refused, which bounds how long the answer can stay
            // More.
            if (i - at >= maxBoundaryPadding)
                refuseMalformed();
            ++i;
        }
        if (i == view.size())
            return Mark::More;
        if (view[i] == '\n') {
            length = i + 1 - at;
            return Mark::Part;
        }
        if (view[i] != '\r')
            return Mark::Content;
        if (i + 1 == view.size())
            return Mark::More;
        if (view[i + 1] != '\n')
            return Mark::Content;
        // Two blanks and a CRLF after the boundary give i = at + 2 and a length of 4.
        length = i + 2 - at;
        return Mark::Part;
    }

    // The first boundary: at the very start, or after the preamble.
    Mark firstDelimiter()
    {
        // The first boundary may have no line break before it, so it is compared without the CRLF
        // that starts m_delimiter.
        const std::string_view opening = std::string_view(m_delimiter).substr(2);
        m_body.want(opening.size() + 2);
        for (;;) {
            const std::string_view view = m_body.data();
            if (view.substr(0, opening.size()) != opening)
                break;
            std::size_t length = 0;
            const Mark mark = classify(view, opening.size(), length);
            if (mark == Mark::Part || mark == Mark::Close) {
                m_body.consume(opening.size() + length);
                return mark;
            }
            if (mark == Mark::Content || !m_body.more())
                break;
        }
        // Nothing was consumed on the way here, so the search starts at the first byte and drops
        // the preamble. A body with no boundary at all is refused in there.
        return scanContent([](const char *, std::size_t) {});
    }

    // Passes the content up to the next delimiter to sink and reads past the
    // delimiter's line.
    template<typename Sink>
    Mark scanContent(Sink &&sink)
    {
        for (;;) {
            const std::string_view view = m_body.data();
            const std::string_view span = view.substr(0, searchSpan);
            const void *found = ::memmem(span.data(), span.size(), m_delimiter.data(), m_delimiter.size());
            if (!found) {
                // The last bytes may start a boundary: they are searched again.
                const std::size_t keep = m_delimiter.size() - 1;
                // With a 70-character boundary keep is 73, so a full span of 32768 bytes hands on
                // 32695.
                if (span.size() > keep) {
                    sink(span.data(), span.size() - keep);
                    m_body.consume(span.size() - keep);
                }
                // Reads on only when the span was the whole window; otherwise the bytes after it
                // are searched first. A body that ends without a delimiter is refused, though some
                // of its content may have gone to sink already.
                if (view.size() == span.size() && !m_body.more())
                    refuseMalformed();
                continue;
            }
            const std::size_t at = std::size_t(static_cast<const char *>(found) - view.data());
            std::size_t length = 0;
            // Takes the whole view, since the end of the boundary's line may lie beyond the span.
            const Mark mark = classify(view, at + m_delimiter.size(), length);
            switch (mark) {
            case Mark::Part:
            case Mark::Close:
                sink(view.data(), at);
                m_body.consume(at + m_delimiter.size() + length);
                return mark;
            case Mark::Content:
                // Stepping over the leading CR is enough not to find this match again; what
                // follows it goes out as content on later turns.
                sink(view.data(), at + 1);
                m_body.consume(at + 1);
                break;
            case Mark::More:
                // The content goes out now and the boundary stays at the front of the window. The
                // next turn finds it at 0 and classifies it with more bytes behind it.
                sink(view.data(), at);
                m_body.consume(at);
                if (!m_body.more())
                    refuseMalformed();
                break;
            }
        }
    }

    // One header line without its line end (CRLF or LF).
    std::string_view headerLine(std::size_t &headerBytes)
    {
        // The bytes before this offset hold no line feed, so the search resumes there after
        // more(). The offset still fits because nothing was consumed.
        std::size_t searched = 0;
        for (;;) {
            const std::string_view view = m_body.data();
            const std::size_t end = view.find('\n', searched);
            if (end != std::string_view::npos) {
                headerBytes += end + 1;
                if (headerBytes > maxPartHeaderBytes)
                    refuseMalformed();
                std::string_view line = view.substr(0, end);
                if (!line.empty() && line.back() == '\r')
                    line.remove_suffix(1);
                m_body.consume(end + 1);
                return line; // the bytes stay in the window until the next more()
            }
            // The whole view belongs to this unfinished line. With 16000 header bytes behind and
            // 500 in view, 16500 is over 16384 and the part is refused without reading on.
            if (headerBytes + view.size() > maxPartHeaderBytes || !m_body.more())
                refuseMalformed();
            searched = view.size();
        }
    }

    // Reads the headers up to the empty line, then the content up to the next boundary, whose mark
    // it returns. A repeated Content-Disposition or Content-Type replaces the earlier one.
    Mark readPart()
    {
        // Header lines: "Name: value", continued on lines that start with a space.
        std::string disposition;
        std::string contentType;
        std::string *last = nullptr; // the value a continued line adds to
        bool anyHeader = false;
        std::size_t headerBytes = 0;
        for (;;) {
            const std::string_view line = headerLine(headerBytes);
            if (line.empty())
                break;
            if (line.front() == ' ' || line.front() == '\t') {
                if (!anyHeader)
                    refuseMalformed();
                if (last) {
                    *last += ' ';
                    *last += trimmed(line);
                }
                continue;
            }
            const std::size_t colon = line.find(':');
            if (colon == std::string_view::npos)
                refuseMalformed();
            const std::string name = lowered(trimmed(line.substr(0, colon)));
            anyHeader = true;
            // Stays null for other headers, so their continued lines are skipped and do not join
            // the value before them.
            last = nullptr;
            if (name == "content-disposition")
                last = &disposition;
            else if (name == "content-type")
                last = &contentType;
            if (last)
                *last = trimmed(line.substr(colon + 1));
        }

        const HeaderValue header = splitHeaderValue(disposition);
        const std::string *name = header.parameter("name");
        // A part without a Content-Disposition gets here with an empty type and is refused too.
        // The name must be given but may be empty.
        if (header.type != "form-data" || !name)
            refuseMalformed();
        requireCleanText(*name);
        const std::string *fileName = header.parameter("filename");
        if (!fileName) {
            std::string value;
            const Mark mark = scanContent([this, &name, &value](const char *data, std::size_t size) {
                // Checked before the append, so value does not outgrow the limit. checkText adds
                // nothing to the total; countText below does that once, for the whole field.
                m_counter.checkText(name->size() + value.size() + size);
                value.append(data, size);
            });
            requireCleanText(value);
            m_counter.countText(name->size() + value.size());
            m_form.fields.add(*name, std::move(value));
            return mark;
        }

        requireCleanText(*fileName);
        FileUpload upload;
        upload.fieldName = *name;
        upload.fileName = *fileName;
        // The type is only passed on: one that is not clean text is dropped.
        upload.contentType = contentType.empty() || !isCleanText(contentType) ? "application/octet-stream" : contentType;
        const std::shared_ptr<TempFile> file = TempFile::create(m_spoolDir);
        const Mark mark = scanContent([&file](const char *data, std::size_t size) { file->write(data, size); });
        file->finish();
        upload.size = file->size();
        upload.file = file;
        // Reached only when the boundary after the content was found: a throw from the scan adds
        // no upload.
        m_form.files.push_back(std::move(upload));
        return mark;
    }

    BodyWindow &m_body;
    const std::string m_delimiter;
    const std::string &m_spoolDir;
    ParsedForm &m_form;
    FieldCounter m_counter;
};

} // namespace

ParsedForm parseForm(const std::string &contentType, const RequestBody &body, const std::string &spoolDir)
{
    // Type and keys come back lower-cased, so Multipart/Form-Data matches as well, while the
    // boundary keeps its case.
    const HeaderValue type = splitHeaderValue(contentType);
    ParsedForm form;
    if (type.type == "application/x-www-form-urlencoded") {
        BodyWindow window(body);
        readUrlEncoded(window, form);
        return form;
    }
    if (type.type != "multipart/form-data")
        refuseMalformed();
    const std::string *boundary = type.parameter("boundary");
    // An empty boundary would turn a plain line of two dashes into a delimiter, and one with a
    // line break would not fit on a line.
    if (!boundary || boundary->empty() || boundary->size() > maxBoundaryLength
        || boundary->find_first_of("\r\n") != std::string::npos)
        refuseMalformed();
    BodyWindow window(body);
    MultipartReader(window, *boundary, spoolDir, form).read();
    return form;
}

} // namespace moorcell
