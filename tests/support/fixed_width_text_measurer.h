#pragma once
// A text measurer with exact, font-free metrics, so layout tests are tables: every character
// (code point) is half the font size wide, a line is 1.2 times the font size tall, words wrap
// greedily at spaces and a word wider than the line breaks between grapheme clusters, which stay
// whole, with no hyphen added, as Pango's lines do. A cut text fills its last line, which ends in
// the ellipsis.

#include <algorithm>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/unicode.h"
#include "ui/text_editing.h"
#include "ui/text_measurer.h"

namespace zorvat::testsupport {

class FixedWidthTextMeasurer : public TextMeasurer {
 public:
  int measureCount = 0;

  TextMeasurement measure(std::string_view text, const Font& font, std::optional<double> width, int maxLines) override {
    ++measureCount;
    const double advance = font.size / 2;
    const double lineHeight = font.size * 1.2;
    std::size_t perLine = static_cast<std::size_t>(-1);
    if (width) {
      perLine = std::max<std::size_t>(1, static_cast<std::size_t>(*width / advance + 1e-9));
    }
    std::vector<std::size_t> lines = wrap(clusters(text), perLine);
    bool truncated = false;
    if (maxLines > 0 && lines.size() > static_cast<std::size_t>(maxLines)) {
      lines.resize(static_cast<std::size_t>(maxLines));
      // The rest of the text runs into the last line, which ends in the ellipsis: a cut line is
      // as wide as the lines may be (one character longer when lines do not wrap).
      lines.back() = width ? perLine : lines.back() + 1;
      truncated = true;
    }
    const std::size_t widest = *std::max_element(lines.begin(), lines.end());
    TextMeasurement m;
    m.size = {static_cast<double>(widest) * advance, static_cast<double>(lines.size()) * lineHeight};
    m.lineCount = static_cast<int>(lines.size());
    m.truncated = truncated;
    m.lineHeight = lineHeight;
    return m;
  }

  // Carets of texts that do not wrap: a character is half the font size wide, a line 1.2 times it
  // tall.
  Point caretPosition(std::string_view text, const Font& font, double, std::size_t offset) override {
    const std::u32string before = codePoints(text.substr(0, std::min(offset, text.size())));
    const std::size_t lineStart = before.rfind(U'\n');
    const std::size_t column = lineStart == std::u32string::npos ? before.size() : before.size() - lineStart - 1;
    const auto lines = static_cast<double>(std::count(before.begin(), before.end(), U'\n'));
    return {static_cast<double>(column) * font.size / 2, lines * font.size * 1.2};
  }

  std::size_t caretOffset(std::string_view text, const Font& font, double, Point point) override {
    const auto line = static_cast<std::size_t>(std::max(0.0, point.y / (font.size * 1.2)));
    const auto column = static_cast<std::size_t>(std::max(0.0, point.x / (font.size / 2) + 0.5));
    std::size_t at = 0;
    for (std::size_t i = 0; i < line; ++i) {
      const std::size_t newline = text.find('\n', at);
      if (newline == std::string_view::npos) {
        return text.size();
      }
      at = newline + 1;
    }
    for (std::size_t i = 0; i < column && at < text.size() && text[at] != '\n'; ++i) {
      do {
        ++at;
      } while (at < text.size() && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80);
    }
    return at;
  }

  // Left to right only: the caret steps by cluster through the text.
  std::size_t caretMovedVisually(std::string_view text, const Font&, double, std::size_t offset, bool right) override {
    return right ? caretForward(text, offset) : caretBack(text, offset);
  }

  // Of texts that do not wrap: each line's run from its first selected character to its last.
  std::vector<Rect> selectionRects(std::string_view text, const Font& font, double width, std::size_t start,
                                   std::size_t end) override {
    std::vector<Rect> rects;
    while (start < end && start < text.size()) {
      const std::size_t lineEnd = std::min({end, text.find('\n', start), text.size()});
      const Point from = caretPosition(text, font, width, start);
      const Point to = caretPosition(text, font, width, lineEnd);
      rects.push_back({from.x, from.y, to.x - from.x, font.size * 1.2});
      start = lineEnd + 1;
    }
    return rects;
  }

 private:
  static std::u32string codePoints(std::string_view text) {
    std::u32string out;
    for (unsigned char c : text) {
      if ((c & 0xC0) != 0x80) {
        out.push_back(c < 0x80 ? c : U'x');
      }
    }
    return out;
  }

  // Each grapheme cluster as its first character (so a space, a line feed or another) and its
  // width in characters.
  static std::vector<std::pair<char32_t, std::size_t>> clusters(std::string_view text) {
    std::vector<std::pair<char32_t, std::size_t>> out;
    std::size_t start = 0;
    for (std::size_t end : graphemeEnds(text)) {
      const std::u32string characters = codePoints(text.substr(start, end - start));
      if (characters.size() > 1 && characters.back() == U'\n') {
        out.emplace_back(characters.front(), characters.size() - 1);  // the CR of a CR LF
        out.emplace_back(U'\n', 1);
      } else if (!characters.empty()) {
        out.emplace_back(characters.front(), characters.size());
      }
      start = end;
    }
    return out;
  }

  // The length in characters of each line.
  static std::vector<std::size_t> wrap(const std::vector<std::pair<char32_t, std::size_t>>& text, std::size_t perLine) {
    std::vector<std::size_t> lines;
    std::vector<std::size_t> paragraph;
    for (const auto& [first, width] : text) {
      if (first == U'\n') {
        wrapParagraph(paragraph, perLine, lines);
        paragraph.clear();
      } else {
        paragraph.push_back(first == U' ' ? 0 : width);  // 0: a space
      }
    }
    wrapParagraph(paragraph, perLine, lines);
    return lines;
  }

  // `paragraph`: the width of each cluster, 0 for a space.
  static void wrapParagraph(const std::vector<std::size_t>& paragraph, std::size_t perLine,
                            std::vector<std::size_t>& lines) {
    std::size_t line = 0;
    bool any = false;
    std::size_t at = 0;
    while (at <= paragraph.size()) {
      std::vector<std::size_t> word;
      for (; at < paragraph.size() && paragraph[at] != 0; ++at) {
        word.push_back(paragraph[at]);
      }
      std::size_t wordWidth = 0;
      for (std::size_t width : word) wordWidth += width;
      if (any && line + 1 + wordWidth <= perLine) {
        line += 1 + wordWidth;
      } else {
        if (any) {
          lines.push_back(line);
        }
        // A word wider than the line fills each line with whole clusters; a cluster wider than
        // the line takes one of its own.
        line = 0;
        for (std::size_t width : word) {
          if (line > 0 && line + width > perLine) {
            lines.push_back(line);
            line = 0;
          }
          line += width;
        }
        any = true;
      }
      ++at;  // past the space
    }
    lines.push_back(line);
  }
};

}  // namespace zorvat::testsupport
