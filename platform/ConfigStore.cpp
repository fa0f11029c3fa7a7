#include "platform/ConfigStore.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cerrno>
#include <cstring>
#include <cwctype>
#include <fcntl.h>
#include <random>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_map>

#include <wx/fileconf.h>
#include <wx/log.h>
#include <wx/base64.h>
#include <wx/mstream.h>

#include "platform/AtomicFile.h"
#include "platform/Folders.h"
#include "platform/WideText.h"

namespace {

const char* const PROGRAM_KEY = "/Software/Brackwood/Quillet";

wxString ToWx(const std::string& text) { return wxString::FromUTF8(text.data(), text.size()); }

std::string FromWx(const wxString& text)
{
    wxScopedCharBuffer utf8 = text.utf8_str();
    return std::string(utf8.data(), utf8.length());
}

wxString SectionPath(const std::string& section) { return wxString(PROGRAM_KEY) + "/" + ToWx(section); }

wxString ValuePath(const std::string& section, const std::string& name)
{
    return SectionPath(section) + "/" + ToWx(name);
}

// The blanks of every locale (which of them the configuration reader takes changes with the locale).
bool IsBlankInSomeLocale(char32_t v)
{
    return v == ' ' || (v >= '\t' && v <= '\r') || v == 0x85 || v == 0xA0 || v == 0x1680 ||
           (v >= 0x2000 && v <= 0x200A) || v == 0x2028 || v == 0x2029 || v == 0x202F || v == 0x205F || v == 0x3000;
}

// Section and value names are single path components: no '/' and not empty, so a name can never
// reach outside its section; and UTF-8 text, as all the file holds.
bool ValidName(const std::string& name)
{
    return !name.empty() && name.find('/') == std::string::npos && IsValidUtf8(name);
}

// A name written is moreover one that cannot end or split the line it stands on, or be read back as
// another name: no line break, NUL, '=' or '[', no blank of any locale at either end (the reader trims
// blanks) and no '!' first (the reader's mark of a locked value). (A file written by hand may hold
// such names: they are read.)
bool WritableName(const std::string& name)
{
    if (!ValidName(name) || name.find_first_of(std::string("\r\n=[\0", 5)) != std::string::npos || name[0] == '!')
        return false;
    const wxString text = wxString::FromUTF8(name.data(), name.size());
    return !IsBlankInSomeLocale(text[0].GetValue()) && !IsBlankInSomeLocale(text.Last().GetValue());
}

// ---- long values ---------------------------------------------------------------------------------
// The configuration reader keeps every line as text of 4 bytes a character and copies it about a
// dozen times when it reads the file, and once or twice each time it writes it. A line of more than a
// few megabytes makes each copy a block of memory that the C library maps anew and the system fills
// page by page (blocks over 32 MB are never reused), so that a read or a write took time growing much
// faster than the line. A value line longer than kAsideBytes is therefore not given to the reader:
// it gets a short stand-in value, and the store keeps the text it read (not a copy of each long line:
// a few megabytes more to copy and to have the system fill), giving the line's value text back in
// place of the stand-in when the file is written, and reading it out (in one pass, by the reader's
// rules: ReadValueText) each time the value itself is asked for. A long comment's text is kept so too.
constexpr size_t kAsideBytes = 64u << 10;

// Where the line that begins at `from` ends: its first '\n' or '\r', or the text's end. (Eight bytes
// are looked at a time: a line may be megabytes long.)
size_t LineEnd(std::string_view text, size_t from)
{
    constexpr uint64_t kOnes = 0x0101010101010101u, kHighs = 0x8080808080808080u;
    auto holdsZero = [](uint64_t word) { return ((word - kOnes) & ~word & kHighs) != 0; };
    size_t i = from;
    for (uint64_t word = 0; i + sizeof word <= text.size(); i += sizeof word) {
        std::memcpy(&word, text.data() + i, sizeof word);
        if (holdsZero(word ^ (kOnes * '\n')) || holdsZero(word ^ (kOnes * '\r')))
            break;
    }
    while (i < text.size() && text[i] != '\n' && text[i] != '\r')
        ++i;
    return i;
}

// The character of a UTF-8 text that begins at text[i] into `c`; how many bytes it takes, 0 for a
// broken sequence (the text read is checked before, but a stand-in's text need not be whole).
size_t DecodeAt(std::string_view text, size_t i, char32_t& c)
{
    const auto lead = static_cast<unsigned char>(text[i]);
    if (lead < 0x80) {
        c = lead;
        return 1;
    }
    const size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 0;
    if (length == 0 || i + length > text.size())
        return 0;
    c = lead & (0x7F >> length);
    for (size_t k = 1; k < length; ++k) {
        const auto next = static_cast<unsigned char>(text[i + k]);
        if ((next & 0xC0) != 0x80)
            return 0;
        c = (c << 6) | (next & 0x3F);
    }
    return length;
}

void AppendUtf8(std::string& out, char32_t c)
{
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// Where the first character of the text (from `from`) that `blank` does not take stands.
template <class Blank>
size_t BlanksEnd(std::string_view text, Blank blank, size_t from = 0)
{
    size_t i = from;
    while (i < text.size()) {
        char32_t c = 0;
        const size_t length = DecodeAt(text, i, c);
        if (length == 0 || !blank(c))
            break;
        i += length;
    }
    return i;
}

// ---- a line as the configuration reader reads it ------------------------------------------------
// The reader (wxFileConfig) takes each line of its text on its own, by these rules, kept here alone so
// that the repair of a damaged file, the order the sections are given in and the long values all
// read a line as the reader does:
// - its blanks are the characters the C library's iswspace() takes in the process's locale (in the
//   program's "C" locale, the ASCII blanks alone); the blanks that begin a line are skipped;
// - nothing after them, or ';' or '#' first: a blank line or a comment;
// - '[' first: a section header, its name running to the first ']' that no backslash keeps (the
//   text after it is ignored); without one, a broken header, which the reader skips;
// - anything else: a value, its name running to the first '=' that no backslash keeps; without one,
//   a broken value line, which the reader skips. (See ReadValueName for the name it makes of it.)
// ('\\', ']' and '=' never stand inside a character of several bytes: the text is scanned by bytes.)
bool IsReaderBlank(char32_t c) { return std::iswspace(static_cast<wint_t>(c)) != 0; }

struct SLineRead {
    enum EKind { Blank, Comment, Header, BrokenHeader, Value, BrokenValue } kind;
    size_t first = 0; // where the line's first character that is not blank stands
    size_t end = 0;   // a header's ']', a value's '='
};

SLineRead ReadLine(std::string_view line)
{
    const size_t first = BlanksEnd(line, IsReaderBlank);
    if (first == line.size())
        return {SLineRead::Blank, first, first};
    if (line[first] == ';' || line[first] == '#')
        return {SLineRead::Comment, first, first};
    const bool header = line[first] == '[';
    const char end = header ? ']' : '=';
    for (size_t i = header ? first + 1 : first; i < line.size(); ++i) {
        if (line[i] == '\\') {
            if (++i == line.size())
                break;
        } else if (line[i] == end) {
            return {header ? SLineRead::Header : SLineRead::Value, first, i};
        }
    }
    return {header ? SLineRead::BrokenHeader : SLineRead::BrokenValue, first, line.size()};
}

// A value's text as it stands in its line (after the '='), read as the configuration reader reads
// it, in one pass: the blanks after the '=' (as the reader tells them) left out; a text that begins
// with '"' is quoted, and its quotes go (one inside it too); a backslash gives the character after
// it for "n", "r", "t", "\\" and '"', nothing for any other, and goes at the end.
std::string ReadValueText(std::string_view text)
{
    size_t i = BlanksEnd(text, IsReaderBlank);
    std::string value;
    value.reserve(text.size() - i);
    const bool quoted = i < text.size() && text[i] == '"';
    if (quoted)
        ++i;
    for (; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '"' && quoted)
            continue;
        if (c != '\\') {
            value += c;
            continue;
        }
        if (++i == text.size())
            break;
        switch (text[i]) {
        case 'n': value += '\n'; break;
        case 'r': value += '\r'; break;
        case 't': value += '\t'; break;
        case '\\': value += '\\'; break;
        case '"': value += '"'; break;
        default: // the whole character goes
            while (i + 1 < text.size() && (static_cast<unsigned char>(text[i + 1]) & 0xC0) == 0x80)
                ++i;
        }
    }
    return value;
}

// Makes sure the file exists, with mode 0600, from the first opening on.
void EnsurePrivateFile(const std::string& path)
{
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    if (fd >= 0) {
        fchmod(fd, 0600);
        ::close(fd);
    }
}

// ---- reading a damaged file ----------------------------------------------------------------------
// The configuration reader takes each line on its own: blank, comment (';' or '#'), section header
// "[path]" or value "name=value". It stops on an assertion for a value whose name is empty and for
// a section header met a second time, and it cannot write back a character above U+10FFFF that its
// conversion let in (every later write of the file then fails). The reading below finds those lines
// first, following the reader's own rules; a line longer than kMaxLineBytes is left out before any
// work on it. It is one pass over the bytes, which looks at a line only as far as it tells what the
// line is and decodes a character of several bytes only where one stands; only when something is
// left out is the file read again, to rebuild it.

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// The length of the byte-order mark the text begins with (the reader reads the text after it).
size_t MarkLength(std::string_view text) { return text.substr(0, kByteOrderMark.size()) == kByteOrderMark ? 3 : 0; }

// A text whose first line begins with a byte-order mark (a name that begins with one) gets one more in
// front, as it is written: the reading takes the first as the file's own.
void KeepFirstLineMark(std::string& text)
{
    if (MarkLength(text) > 0)
        text.insert(0, kByteOrderMark);
}

// Letter case as the reader leaves it out when it compares names: each character as the C library
// lowers it.
class CLowerCase {
public:
    CLowerCase()
    {
        for (wint_t c = 0; c < 128; ++c)
            m_ascii[c] = static_cast<char32_t>(std::towlower(c));
    }
    // The UTF-8 text, lowered.
    std::string operator()(std::string_view text) const
    {
        std::string lowered;
        lowered.reserve(text.size());
        for (size_t i = 0; i < text.size();) {
            char32_t c = 0;
            const size_t length = DecodeAt(text, i, c);
            if (length == 0) { // not met: the text read is UTF-8
                lowered += text[i++];
                continue;
            }
            i += length;
            AppendUtf8(lowered, c < 128 ? m_ascii[c] : static_cast<char32_t>(std::towlower(static_cast<wint_t>(c))));
        }
        return lowered;
    }

private:
    char32_t m_ascii[128];
};

// A name as the reader unescapes it: a backslash keeps the character after it; one at the end goes.
// (A character of several bytes never holds a backslash byte.)
std::string Unescape(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && ++i == text.size())
            break;
        out += text[i];
    }
    return out;
}

// The section a header names, as the reader resolves it: the path split at '/', empty parts
// skipped, ".." going up one part (and ignored at the top), a part "." ignored but kept as the
// beginning of the next part (the reader does so), letter case not told apart.
std::string SectionKey(std::string_view headerName, const CLowerCase& lower)
{
    const std::string path = "/" + Unescape(headerName);
    std::vector<std::string> parts;
    std::string part;
    for (size_t i = 0;; ++i) {
        if (i == path.size() || path[i] == '/') {
            if (part == ".") {
            } else if (part == "..") {
                if (!parts.empty())
                    parts.pop_back();
                part.clear();
            } else if (!part.empty()) {
                parts.push_back(std::move(part));
                part.clear();
            }
            if (i == path.size())
                break;
        } else {
            part += path[i];
        }
    }
    std::string key;
    for (const std::string& p : parts)
        key.append("/").append(p);
    return lower(key);
}

// Whether section `a` comes before section `b` in the reader's order: part by part, each part's
// letters compared by character (so a section comes before its own sections and before a longer
// name).
bool SectionBefore(std::string_view a, std::string_view b)
{
    const size_t common = std::min(a.size(), b.size());
    for (size_t i = 0; i < common; ++i) {
        if (a[i] == b[i])
            continue;
        if (a[i] == '/' || b[i] == '/')
            return a[i] == '/';
        return static_cast<unsigned char>(a[i]) < static_cast<unsigned char>(b[i]);
    }
    return a.size() < b.size();
}

// The name of a value line (its text before the '=', after the line's blanks) as the reader takes it:
// the blanks after it left out, unescaped, and without the '!' that marks a value the file locks.
struct SValueName {
    std::string name;
    bool immutable = false;
};

SValueName ReadValueName(std::string_view text)
{
    size_t end = text.size();
    while (end > 0 && (text[end - 1] == ' ' || (text[end - 1] >= '\t' && text[end - 1] <= '\r')))
        --end; // the reader trims ASCII blanks only
    SValueName value{Unescape(text.substr(0, end)), false};
    value.immutable = !value.name.empty() && value.name[0] == '!';
    if (value.immutable)
        value.name.erase(0, 1);
    return value;
}

// Where a section of the text given to the reader begins (its header line's first byte), and the
// section's key.
struct SSectionStart {
    size_t begin = 0;
    std::string key;
};

// The file's text without the lines the reader cannot take, and what was left out.
struct SReadableText {
    std::string text; // the file as it is written again, built only when something was left out
    std::vector<std::string> problems;
    // The sections of the text the reader is given (the file's, or `text`, after its mark) in their
    // order; the first, the top section before any header, at 0.
    std::vector<SSectionStart> sections;
};

SReadableText MakeReadable(const std::string& bytes)
{
    struct SLine {
        std::string_view text;
        size_t section = 0;
        bool shadowed = false; // a value whose name a later line gives again: the reader takes that one
    };
    struct SSection {
        std::string key;
        size_t headerLine = 0; // 0: no header (the values before the first one)
    };
    const CLowerCase lower;
    SReadableText result;
    const size_t mark = MarkLength(bytes);
    // Reads the file's lines; `kept`, when given, gets those kept, each with its section.
    auto readLines = [&](std::vector<SSection>& sections, std::vector<SLine>* kept) {
        result.problems.clear();
        result.sections.assign(1, SSectionStart{});
        sections.assign(1, SSection{});
        std::unordered_map<std::string, size_t> sectionOfKey{{std::string(), 0}};
        constexpr size_t kUnreadable = static_cast<size_t>(-1);
        size_t current = 0; // the section new values go to, or kUnreadable after a broken header
        size_t brokenHeaderLine = 0, skippedUnderIt = 0;
        std::string brokenHow; // what is wrong with that header
        auto endBrokenSection = [&] {
            if (brokenHeaderLine == 0)
                return;
            std::string what = "line " + std::to_string(brokenHeaderLine) + ": " + brokenHow;
            if (skippedUnderIt > 0)
                what += " (" + std::to_string(skippedUnderIt) + " value line" + (skippedUnderIt == 1 ? "" : "s") +
                        " under it left out)";
            result.problems.push_back(what);
            brokenHeaderLine = skippedUnderIt = 0;
        };
        auto keep = [&](std::string_view line) {
            if (kept)
                kept->push_back({line, current});
        };
        // The names of the values kept, by section: as the reader holds them (without a '!'), and
        // lowered; the line that gives the value the reader takes.
        struct SNamed {
            size_t number = 0; // the line's
            size_t kept = 0;   // its place in `kept`
            bool locked = false;
        };
        std::unordered_map<std::string, SNamed> names;
        std::string key;

        size_t pos = mark;
        for (size_t number = 1; pos < bytes.size(); ++number) {
            // Lines end with "\n", "\r\n" or "\r", as the reader splits them.
            const size_t start = pos;
            const size_t end = LineEnd(bytes, start);
            pos = end + (end < bytes.size() && bytes[end] == '\r' && end + 1 < bytes.size() && bytes[end + 1] == '\n' ? 2 : 1);
            auto leaveOut = [&](const std::string& why) {
                result.problems.push_back("line " + std::to_string(number) + ": " + why);
            };
            if (end - start > CConfigStore::kMaxLineBytes) {
                leaveOut(std::to_string(end - start) + " bytes long, more than a line may hold (" +
                         std::to_string(CConfigStore::kMaxLineBytes) + ")");
                continue;
            }
            const std::string_view line = std::string_view(bytes).substr(start, end - start);
            if (line.find('\0') != std::string::npos || !IsValidUtf8(line)) {
                leaveOut("not UTF-8 text");
                continue;
            }
            const SLineRead read = ReadLine(line);
            if (read.kind == SLineRead::Blank || read.kind == SLineRead::Comment) {
                if (current != kUnreadable)
                    keep(line);
                continue;
            }

            if (read.kind == SLineRead::Header || read.kind == SLineRead::BrokenHeader) {
                endBrokenSection();
                if (read.kind == SLineRead::BrokenHeader) {
                    current = kUnreadable;
                    brokenHeaderLine = number;
                    brokenHow = "a section header without its ']'";
                    continue;
                }
                std::string key = SectionKey(line.substr(read.first + 1, read.end - read.first - 1), lower);
                // The reader nests a section in as many sections as its name has parts, and lets go of
                // them one inside the other: too deep a nesting overruns the stack.
                if (static_cast<size_t>(std::count(key.begin(), key.end(), '/')) > CConfigStore::kMaxSectionDepth) {
                    current = kUnreadable;
                    brokenHeaderLine = number;
                    brokenHow = "a section nested deeper than " + std::to_string(CConfigStore::kMaxSectionDepth) + " levels";
                    continue;
                }
                const auto [known, added] = sectionOfKey.emplace(key, sections.size());
                if (added) {
                    current = sections.size();
                    result.sections.push_back({start - mark, key});
                    sections.push_back({std::move(key), number});
                    keep(line);
                    continue;
                }
                current = known->second;
                SSection& found = sections[current];
                if (found.headerLine == 0) {
                    // The top section named by a header: its values stay where they were.
                    found.headerLine = number;
                    result.sections.push_back({start - mark, std::string()});
                    keep(line);
                } else if (!found.key.empty()) {
                    result.problems.push_back("line " + std::to_string(number) + ": the section of line " +
                                              std::to_string(found.headerLine) +
                                              " named again (its values are joined to it)");
                } else {
                    result.sections.push_back({start - mark, std::string()});
                }
                continue;
            }

            if (read.kind == SLineRead::BrokenValue) {
                if (current == kUnreadable)
                    ++skippedUnderIt;
                else
                    leaveOut("no '=' after the name");
                continue;
            }
            // A name that begins with a character other than '=', '\' or '!' is one (the reader's
            // blanks, the ASCII ones among them, were skipped).
            const size_t first = read.first, equals = read.end;
            const char lead = line[first];
            if ((lead == '=' || lead == '\\' || lead == '!') && ReadValueName(line.substr(first, equals - first)).name.empty()) {
                if (current == kUnreadable)
                    ++skippedUnderIt;
                else
                    leaveOut("a value without a name");
                continue;
            }
            if (current == kUnreadable) {
                ++skippedUnderIt;
                continue;
            }
            // A name met again in the section: the reader looks it up as it stands (a '!' first
            // with it) among the names it holds (without theirs). It ignores a value for a name it
            // holds locked, takes one for a name it holds unlocked in place of the earlier, and holds
            // a name marked '!' twice when it holds it unmarked: only the value it takes is kept.
            const SValueName name = ReadValueName(line.substr(first, equals - first));
            key.assign(reinterpret_cast<const char*>(&current), sizeof current);
            const size_t inSection = key.size();
            key += lower(name.immutable ? "!" + name.name : name.name);
            if (const auto met = names.find(key); met != names.end()) {
                SNamed& named = met->second;
                if (named.locked) {
                    leaveOut("the name of line " + std::to_string(named.number) + " again, locked there ('!')");
                    continue;
                }
                result.problems.push_back("line " + std::to_string(named.number) + ": its name given again on line " +
                                          std::to_string(number) + ", whose value is taken");
                if (kept)
                    (*kept)[named.kept].shadowed = true;
                named.number = number;
                named.kept = kept ? kept->size() : 0;
                keep(line);
                continue;
            }
            if (name.immutable)
                key.erase(inSection, 1);
            const auto [held, added] = names.emplace(key, SNamed{number, kept ? kept->size() : 0, name.immutable});
            if (!added) {
                leaveOut("the name of line " + std::to_string(held->second.number) + " again, marked '!'");
                continue;
            }
            keep(line);
        }
        endBrokenSection();
    };

    std::vector<SSection> sections;
    readLines(sections, nullptr);
    if (result.problems.empty())
        return result;

    // Read again, keeping the lines; each section is written with its lines, in the order the
    // sections first stand.
    std::vector<SLine> lines;
    readLines(sections, &lines);
    std::vector<size_t> order(lines.size()); // the lines by section, each section's in the file's order
    {
        std::vector<size_t> at(sections.size() + 1, 0);
        for (const SLine& line : lines)
            ++at[line.section + 1];
        for (size_t i = 1; i < at.size(); ++i)
            at[i] += at[i - 1];
        for (size_t i = 0; i < lines.size(); ++i)
            order[at[lines[i].section]++] = i;
    }
    // Each section's lines: [begin, end) of `order`.
    std::vector<std::pair<size_t, size_t>> runs;
    for (size_t from = 0; from < order.size();) {
        size_t to = from;
        while (to < order.size() && lines[order[to]].section == lines[order[from]].section)
            ++to;
        runs.emplace_back(from, to);
        from = to;
    }
    // The file's first line is the first line kept: when it begins with a byte-order mark, the file gets
    // one of its own before it, as KeepFirstLineMark puts it.
    const auto first = std::find_if(order.begin(), order.end(), [&](size_t i) { return !lines[i].shadowed; });
    const bool marked = first != order.end() && MarkLength(lines[*first].text) > 0;
    if (marked)
        result.text = kByteOrderMark;
    result.sections.clear();
    for (const auto& [from, to] : runs) {
        result.sections.push_back({result.text.size() - (marked ? kByteOrderMark.size() : 0),
                                   sections[lines[order[from]].section].key});
        for (size_t k = from; k < to; ++k)
            if (!lines[order[k]].shadowed)
                result.text.append(lines[order[k]].text).append("\n");
    }
    if (result.sections.empty() || !result.sections[0].key.empty())
        result.sections.insert(result.sections.begin(), SSectionStart{});
    return result;
}

// The text with its sections in the order the reader keeps them, when they are not (a file whose
// sections were added over time): the reader puts each section it meets in its place among those
// read before, which for sections in another order moves those after it each time. The top section
// stays first; sections of the same place keep their order.
std::optional<std::string> InReaderOrder(std::string_view text, const std::vector<SSectionStart>& sections)
{
    bool ordered = true;
    for (size_t i = 1; i < sections.size() && ordered; ++i)
        ordered = !SectionBefore(sections[i].key, sections[i - 1].key);
    if (ordered)
        return std::nullopt;
    std::vector<size_t> order(sections.size());
    for (size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    std::stable_sort(order.begin(), order.end(),
                     [&](size_t a, size_t b) { return SectionBefore(sections[a].key, sections[b].key); });
    std::string inOrder;
    inOrder.reserve(text.size() + 1);
    for (size_t i : order) {
        const size_t begin = sections[i].begin;
        const size_t end = i + 1 < sections.size() ? sections[i + 1].begin : text.size();
        inOrder.append(text.substr(begin, end - begin));
        if (end > begin && text[end - 1] != '\n' && text[end - 1] != '\r')
            inOrder += '\n'; // the last line, now followed by others
    }
    return inOrder;
}

// One sentence on what was left out, naming the first few lines.
std::string DescribeLeftOut(const std::string& path, const std::vector<std::string>& problems, const std::string& copy)
{
    constexpr size_t kNamed = 8;
    std::string text = "The settings file [" + path + "] could not be read whole; the rest of it was read. Left out: ";
    for (size_t i = 0; i < problems.size() && i < kNamed; ++i)
        text += (i ? "; " : "") + problems[i];
    if (problems.size() > kNamed)
        text += "; and " + std::to_string(problems.size() - kNamed) + " more";
    text += ".";
    if (!copy.empty())
        text += " The file as it was is kept in [" + copy + "].";
    return text;
}

std::string ReadWholeFile(const std::string& path)
{
    std::string bytes;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return bytes;
    struct stat info {};
    if (fstat(fd, &info) == 0 && info.st_size > 0)
        bytes.reserve(static_cast<size_t>(info.st_size));
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        bytes.append(buffer, static_cast<size_t>(n));
    }
    ::close(fd);
    return bytes;
}

// The configuration reader over the text (values as they stand, with no defaults written).
std::unique_ptr<wxFileConfig> ReaderOver(std::string_view text)
{
    wxMemoryInputStream in(text.data(), text.size());
    auto reader = std::make_unique<wxFileConfig>(in, wxConvUTF8);
    reader->SetExpandEnvVars(false);
    reader->SetRecordDefaults(false);
    return reader;
}

// The text the reader holds, as it writes it.
std::optional<std::string> TextOf(wxFileConfig& reader)
{
    wxMemoryOutputStream out;
    if (!reader.Save(out, wxConvUTF8))
        return std::nullopt;
    std::string bytes(out.GetSize(), '\0');
    out.CopyTo(bytes.data(), bytes.size());
    return bytes;
}

} // namespace

CConfigStore::CConfigStore(std::string path) : m_path(std::move(path)) { Open(); }

CConfigStore::~CConfigStore() = default;

CConfigStore& CConfigStore::Instance()
{
    static CConfigStore store(DefaultPath());
    return store;
}

std::string CConfigStore::DefaultPath() { return CFolders::GetAppConfigFolder() + "/Quillet.conf"; }

void CConfigStore::Open()
{
    size_t slash = m_path.rfind('/');
    if (slash != std::string::npos && slash > 0)
        CFolders::CreateFolderTree(m_path.substr(0, slash));
    EnsurePrivateFile(m_path);
    wxLogNull quiet;
    m_readReport.clear();
    m_damaged.reset();
    m_damagedCopy = m_path + ".unreadable";
    m_unsaved = false;
    std::string bytes = ReadWholeFile(m_path);
    SReadableText readable = MakeReadable(bytes);
    if (!readable.problems.empty()) {
        // Nothing is lost: the file as it was goes beside it before the readable part replaces it.
        const bool copied = KeepDamagedCopy(bytes);
        if (!copied)
            m_damaged = bytes;
        m_unsaved = !copied || !CAtomicFile::Write(m_path, readable.text, 0600);
        m_readReport = DescribeLeftOut(m_path, readable.problems, copied ? m_damagedCopy : "");
        // Read as the next opening reads it from the file.
        bytes = std::move(readable.text);
    }
    // The reader is given the text after the byte-order mark. The text is kept while a long value's
    // text stands in it.
    m_read = std::move(bytes);
    std::string_view text = std::string_view(m_read).substr(MarkLength(m_read));
    if (std::optional<std::string> inOrder = InReaderOrder(text, readable.sections)) {
        m_read = std::move(*inOrder);
        text = m_read;
    }
    const std::string given = SetAsideLongValues(text);
    if (m_aside.empty())
        m_read = std::string();
    m_config = ReaderOver(given);
}

bool CConfigStore::KeepDamagedCopy(const std::string& bytes)
{
    // A copy kept by an earlier reading is never written over: the first name that holds no copy
    // yet, or one of these same bytes (the same damage read again, its repair not written).
    for (int n = 1;; ++n) {
        const std::string copy = m_path + ".unreadable" + (n == 1 ? "" : "." + std::to_string(n));
        struct stat info {};
        if (::lstat(copy.c_str(), &info) == 0 && S_ISREG(info.st_mode)) {
            if (static_cast<size_t>(info.st_size) != bytes.size() || ReadWholeFile(copy) != bytes)
                continue;
            m_damagedCopy = copy;
            return true;
        }
        m_damagedCopy = copy;
        return CAtomicFile::Write(copy, bytes, 0600);
    }
}

std::string CConfigStore::SetAsideLongValues(std::string_view text)
{
    m_aside.clear();
    if (m_asideMark.empty()) {
        std::random_device random;
        char mark[40];
        std::snprintf(mark, sizeof mark, "\x01%08x%08x%08x%08x:", random(), random(), random(), random());
        m_asideMark = mark;
    }
    std::string given; // the text with the stand-ins
    size_t done = 0;   // the text up to here is in `given`
    for (size_t start = 0; start < text.size();) {
        const size_t end = LineEnd(text, start);
        if (end - start > kAsideBytes) {
            const std::string_view line = text.substr(start, end - start);
            const SLineRead read = ReadLine(line);
            const size_t value = read.kind == SLineRead::Value     ? read.end + 1
                                 : read.kind == SLineRead::Comment ? read.first + 1 // its text after the mark
                                                                   : std::string::npos;
            if (value != std::string::npos) {
                given.append(text, done, start + value - done);
                given += m_asideMark + std::to_string(m_aside.size());
                m_aside.push_back({text.substr(start + value, end - start - value)});
                done = end;
            }
        }
        start = end + 1;
    }
    given.append(text.substr(done));
    return given;
}

std::optional<std::string> CConfigStore::ReadText(const std::string& section, const std::string& name) const
{
    wxString text;
    if (!m_config->Read(ValuePath(section, name), &text))
        return std::nullopt;
    std::string value = FromWx(text);
    if (m_aside.empty() || value.compare(0, m_asideMark.size(), m_asideMark) != 0)
        return value;
    size_t index = 0;
    for (size_t i = m_asideMark.size(); i < value.size() && value[i] >= '0' && value[i] <= '9'; ++i)
        index = index * 10 + static_cast<size_t>(value[i] - '0');
    if (index >= m_aside.size())
        return value;
    // Read anew each time: a copy of a value kept would take as long, and the memory twice.
    return ReadValueText(m_aside[index].text);
}

std::string CConfigStore::PutBackLongValues(std::string bytes) const
{
    if (m_aside.empty())
        return bytes;
    std::string written;
    size_t room = bytes.size();
    for (const SAside& aside : m_aside)
        room += aside.text.size();
    written.reserve(room); // grown once: a long value is not copied again
    size_t done = 0;
    for (size_t at = bytes.find(m_asideMark); at != std::string::npos; at = bytes.find(m_asideMark, at + 1)) {
        size_t end = at + m_asideMark.size();
        size_t index = 0;
        while (end < bytes.size() && bytes[end] >= '0' && bytes[end] <= '9')
            index = index * 10 + static_cast<size_t>(bytes[end++] - '0');
        if (index >= m_aside.size() || end == at + m_asideMark.size())
            continue;
        written.append(bytes, done, at - done);
        written += m_aside[index].text;
        done = end;
    }
    if (done == 0)
        return bytes;
    written.append(bytes, done, std::string::npos);
    return written;
}

void CConfigStore::Reload()
{
    std::lock_guard<std::mutex> guard(m_lock);
    Open();
}

std::string CConfigStore::GetDamagedCopyPath() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_damagedCopy;
}

std::string CConfigStore::GetReadReport() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_readReport;
}

void CConfigStore::SetFailureSink(FailureSink sink)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_failureSink = std::move(sink);
}

class CConfigStore::CWriting {
public:
    explicit CWriting(const CConfigStore& store) : m_store(store), m_guard(store.m_lock) {}
    ~CWriting()
    {
        std::vector<std::pair<std::string, Failure>> failures = std::move(m_store.m_failures);
        m_store.m_failures.clear();
        const FailureSink sink = m_store.m_failureSink;
        m_guard.unlock();
        if (sink)
            for (const auto& [text, kind] : failures)
                sink(text, kind);
    }
    CWriting(const CWriting&) = delete;
    CWriting& operator=(const CWriting&) = delete;

private:
    const CConfigStore& m_store;
    std::unique_lock<std::mutex> m_guard;
};

bool CConfigStore::Refuse(const std::string& text) const
{
    m_failures.push_back({text, Failure::Refused});
    const auto together = m_together.find(std::this_thread::get_id());
    if (together != m_together.end())
        together->second.refused = true;
    return false;
}

bool CConfigStore::FailSaving(const std::string& text) const
{
    m_failures.push_back({text, Failure::NotSaved});
    return false;
}

bool CConfigStore::CanWrite(const std::string& section, const std::string& name, size_t valueBytes) const
{
    if (!WritableName(section) || !WritableName(name))
        return Refuse("The setting [" + section + "/" + name + "] was not saved: its name cannot be a setting's name.");
    if (valueBytes > kMaxValueBytes)
        return Refuse("The setting [" + section + "/" + name + "] was not saved: its value of " +
                    std::to_string(valueBytes) + " bytes is longer than a setting may hold (" +
                    std::to_string(kMaxValueBytes) + ").");
    return true;
}

bool CConfigStore::Flush()
{
    const std::string failed = "The settings could not be saved to [" + m_path + "]: ";
    m_unsaved = true;
    if (m_damaged) {
        if (!KeepDamagedCopy(*m_damaged))
            return FailSaving(failed + "the damaged file could not be kept as [" + m_damagedCopy +
                        "] first (" + std::strerror(errno) + ").");
        m_damaged.reset();
    }
    wxLogNull quiet;
    std::optional<std::string> text = TextOf(*m_config);
    if (!text)
        return FailSaving(failed + "they could not be put into text.");
    std::string bytes = PutBackLongValues(std::move(*text));
    KeepFirstLineMark(bytes);
    // Settings are written often, many on the window thread: not forced to the disk each time.
    if (!CAtomicFile::Write(m_path, bytes, 0600, false))
        return FailSaving(failed + std::strerror(errno) + ".");
    m_unsaved = false;
    return true;
}

bool CConfigStore::Save()
{
    const auto together = m_together.find(std::this_thread::get_id());
    if (together == m_together.end())
        return Flush();
    together->second.written = true;
    return true;
}

bool CConfigStore::SaveTogether(const std::function<void()>& writes)
{
    {
        std::lock_guard<std::mutex> guard(m_lock);
        ++m_together[std::this_thread::get_id()].depth;
    }
    try {
        writes();
    } catch (...) {
        EndTogether();
        throw;
    }
    return EndTogether();
}

bool CConfigStore::EndTogether()
{
    CWriting writing(*this);
    const auto together = m_together.find(std::this_thread::get_id());
    const STogether ended = together->second;
    if (--together->second.depth > 0)
        return !ended.refused; // the outermost saves
    m_together.erase(together);
    const bool saved = !ended.written || Flush();
    return saved && !ended.refused;
}

std::optional<int> CConfigStore::ReadInt(const std::string& section, const std::string& name) const
{
    std::optional<std::string> text = ReadString(section, name);
    if (!text)
        return std::nullopt;
    wxString number = ToWx(*text);
    long value = 0;
    if (!number.Trim().Trim(false).ToLong(&value) || value < INT32_MIN || value > UINT32_MAX)
        return std::nullopt;
    return static_cast<int>(static_cast<int64_t>(value));
}

bool CConfigStore::WriteInt(const std::string& section, const std::string& name, int value)
{
    return WriteString(section, name, std::to_string(value));
}

std::optional<std::string> CConfigStore::ReadString(const std::string& section, const std::string& name) const
{
    if (!ValidName(section) || !ValidName(name))
        return std::nullopt;
    std::lock_guard<std::mutex> guard(m_lock);
    return ReadText(section, name);
}

bool CConfigStore::WriteString(const std::string& section, const std::string& name, const std::string& value)
{
    CWriting writing(*this);
    if (!CanWrite(section, name, value.size()))
        return false;
    // A NUL would end the value's line in the file early, and the next line with it.
    if (value.find('\0') != std::string::npos || !IsValidUtf8(value))
        return Refuse("The setting [" + section + "/" + name + "] was not saved: its value is not UTF-8 text without NUL.");
    return WriteText(section, name, ToWx(value));
}

bool CConfigStore::WriteText(const std::string& section, const std::string& name, const wxString& text)
{
    wxLogNull quiet;
    const wxString path = ValuePath(section, name);
    wxString held;
    if (!m_unsaved && m_config->Read(path, &held) && held == text)
        return true; // the file holds it already
    // A value marked '!' in the file is locked: the reader keeps it whatever is written.
    if (!m_config->Write(path, text) || !m_config->Read(path, &held) || held != text)
        return Refuse("The setting [" + section + "/" + name + "] was not saved: the settings file [" + m_path +
                      "] locks its value (its name is marked '!').");
    return Save();
}

std::optional<std::vector<uint8_t>> CConfigStore::ReadBinary(const std::string& section, const std::string& name) const
{
    if (!ValidName(section) || !ValidName(name))
        return std::nullopt;
    std::lock_guard<std::mutex> guard(m_lock);
    wxLogNull quiet;
    const std::optional<std::string> text = ReadText(section, name);
    if (!text)
        return std::nullopt;
    // Base64, as the reader reads a binary value.
    const wxMemoryBuffer buffer = wxBase64Decode(text->data(), text->size());
    const auto* bytes = static_cast<const uint8_t*>(buffer.GetData());
    return std::vector<uint8_t>(bytes, bytes + buffer.GetDataLen());
}

bool CConfigStore::WriteBinary(const std::string& section, const std::string& name, const std::vector<uint8_t>& value)
{
    CWriting writing(*this);
    if (!CanWrite(section, name, (value.size() + 2) / 3 * 4))
        return false;
    // Stored as the configuration reader stores a binary value: base64 text.
    return WriteText(section, name, value.empty() ? wxString() : wxBase64Encode(value.data(), value.size()));
}

bool CConfigStore::HasValue(const std::string& section, const std::string& name) const
{
    if (!ValidName(section) || !ValidName(name))
        return false;
    std::lock_guard<std::mutex> guard(m_lock);
    return m_config->HasEntry(ValuePath(section, name));
}

bool CConfigStore::DeleteValue(const std::string& section, const std::string& name)
{
    if (!ValidName(section) || !ValidName(name))
        return false;
    CWriting writing(*this);
    if (!m_config->HasEntry(ValuePath(section, name)))
        return true;
    if (!m_config->DeleteEntry(ValuePath(section, name), false))
        return false;
    // The reader puts a new value after the last value line of its section, and a new section after
    // the last line of those before it; when the line before a value deleted is none of its section's
    // values (a comment, a line of blanks), it loses that place and would put them after the
    // section's header, before the values left (a new section's header would take them). It reads its
    // own text again, which tells it the places anew.
    wxLogNull quiet;
    if (std::optional<std::string> text = TextOf(*m_config))
        m_config = ReaderOver(*text);
    return Save();
}

bool CConfigStore::DeleteSection(const std::string& section)
{
    if (!ValidName(section))
        return false;
    CWriting writing(*this);
    if (!m_config->HasGroup(SectionPath(section)))
        return true;
    return m_config->DeleteGroup(SectionPath(section)) && Save();
}

std::vector<std::string> CConfigStore::GetSections() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    std::vector<std::string> names;
    if (!m_config->HasGroup(PROGRAM_KEY))
        return names;
    wxString old = m_config->GetPath();
    m_config->SetPath(PROGRAM_KEY);
    wxString name;
    long cookie = 0;
    for (bool more = m_config->GetFirstGroup(name, cookie); more; more = m_config->GetNextGroup(name, cookie))
        names.push_back(FromWx(name));
    m_config->SetPath(old);
    return names;
}

bool CConfigStore::DeleteAllSections()
{
    std::vector<std::string> sections = GetSections();
    CWriting writing(*this);
    bool ok = true;
    for (const std::string& section : sections)
        ok = m_config->DeleteGroup(SectionPath(section)) && ok;
    return Save() && ok;
}
