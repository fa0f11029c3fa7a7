// The wrapped preview text under a list row (a failed sync task's error text): where it stands in its
// cell, how it breaks into lines and how tall it makes the row. The window measures text in its
// preview font and passes the widths in through a callback; the rules here need no display.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// The room left around a preview inside its cell, in pixels.
struct SReportPreviewIndent {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
};
inline constexpr SReportPreviewIndent REPORT_PREVIEW_INDENT{.left = 10, .top = 0, .right = 10, .bottom = 2};

// A preview shows at most this many lines.
inline constexpr int REPORT_PREVIEW_MAX_LINES = 12;

// The width in pixels of one line of text (no line breaks in it) in the preview font.
using TextWidthFunction = std::function<int(const std::string& line)>;

// `text` broken into lines no wider than `width`: at its own line breaks ("\n", "\r\n") and between
// words. A word wider than the width keeps a line of its own (it is cut where the cell ends). Only
// the first `maxLines` lines are made (the rest of the text is not measured).
std::vector<std::string> WrapPreviewText(const std::string& text, int width, const TextWidthFunction& measure,
                                         size_t maxLines = SIZE_MAX);

// The width the text of a preview has in a cell `cellWidth` wide whose row is indented by
// `rowIndent` (0 or less: no room).
int WrappedPreviewTextWidth(int cellWidth, int rowIndent, const SReportPreviewIndent& indent = REPORT_PREVIEW_INDENT);

// The lines a preview of `text` shows in `availableWidth` (WrappedPreviewTextWidth): none when there is no
// room; else its wrapped lines, at most REPORT_PREVIEW_MAX_LINES (a longer text shows its first ones).
std::vector<std::string> WrappedPreviewLines(const std::string& text, int availableWidth, const TextWidthFunction& measure);
// How many lines WrappedPreviewLines gives.
int WrappedPreviewLineCount(const std::string& text, int availableWidth, const TextWidthFunction& measure);

// The height of a preview of `lines` lines of `blankHeight` (the height of one blank " " in the
// preview font) with the indent's top and bottom; 0 for an empty text.
int WrappedPreviewHeight(const std::string& text, int lines, int blankHeight,
                  const SReportPreviewIndent& indent = REPORT_PREVIEW_INDENT);
