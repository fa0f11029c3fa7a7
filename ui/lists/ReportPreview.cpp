/*
 * Breaks a preview text into lines and computes the room and height it needs. The text is cut at
 * line breaks into paragraphs, and each is filled word by word into one shared vector of lines
 * until the cap is reached. Widths come from the caller's callback, while the indent enters only
 * through the width and height functions.
 */
#include "ui/lists/ReportPreview.h"

#include <algorithm>

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// One paragraph (no line breaks) wrapped into `lines`, until they are `maxLines`.
void WrapParagraph(const std::string& paragraph, int width, const TextWidthFunction& measure,
                   std::vector<std::string>& lines, size_t maxLines)
{
    std::string line;
    size_t pos = 0;
    while (pos < paragraph.size() && lines.size() < maxLines) {
        // The next word with the blanks before it.
        size_t start = pos;
        while (pos < paragraph.size() && IsBlank(paragraph[pos]))
            ++pos;
        const size_t wordStart = pos;
        while (pos < paragraph.size() && !IsBlank(paragraph[pos]))
            ++pos;
        // Blanks at the paragraph's end join the line without being measured.
        if (wordStart == pos) { // trailing blanks
            line.append(paragraph, start, pos - start);
            break;
        }
        std::string candidate = line;
        candidate.append(paragraph, start, pos - start);
        // An empty line takes its word unmeasured, so an overwide word still gets placed and the
        // loop moves on. With width 10 and one unit per character, "hello big world" gives "hello
        // big" (9), then "world", as all of it would take 15.
        if (line.empty() || measure(candidate) <= width) {
            line = std::move(candidate);
            continue;
        }
        // The blanks at the break go with it.
        lines.push_back(std::move(line));
        line.assign(paragraph, wordStart, pos - wordStart);
    }
    // Also runs for an empty paragraph, which thus becomes one empty line.
    if (lines.size() < maxLines)
        lines.push_back(std::move(line));
}

} // namespace

std::vector<std::string> WrapPreviewText(const std::string& text, int width, const TextWidthFunction& measure,
                                         size_t maxLines)
{
    std::vector<std::string> lines;
    size_t start = 0;
    // With <=, a text ending in a line break yields a last empty line, and an empty text yields
    // one empty line.
    while (start <= text.size() && lines.size() < maxLines) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        std::string paragraph = text.substr(start, end - start);
        if (!paragraph.empty() && paragraph.back() == '\r')
            paragraph.pop_back();
        WrapParagraph(paragraph, width, measure, lines, maxLines);
        start = end + 1;
    }
    return lines;
}

int WrappedPreviewTextWidth(int cellWidth, int rowIndent, const SReportPreviewIndent& indent)
{
    return cellWidth - rowIndent - indent.left - indent.right;
}

std::vector<std::string> WrappedPreviewLines(const std::string& text, int availableWidth, const TextWidthFunction& measure)
{
    // Needed because WrapPreviewText would return one line for an empty text.
    if (text.empty() || availableWidth <= 0)
        return {};
    return WrapPreviewText(text, availableWidth, measure, REPORT_PREVIEW_MAX_LINES);
}

int WrappedPreviewLineCount(const std::string& text, int availableWidth, const TextWidthFunction& measure)
{
    return static_cast<int>(WrappedPreviewLines(text, availableWidth, measure).size());
}

int WrappedPreviewHeight(const std::string& text, int lines, int blankHeight, const SReportPreviewIndent& indent)
{
    if (text.empty())
        return 0;
    // Three lines of 15 with the default indent give 3 * 15 + 0 + 2 = 47.
    return std::max(lines, 0) * blankHeight + indent.top + indent.bottom;
}
