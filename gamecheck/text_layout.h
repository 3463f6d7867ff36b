// Lays text out for an 80-column console: a line too long is broken between
// words, and its continuation indented four columns past the line's own
// indent (past the two that set off the next level of the text, so that a
// continuation never reads as a line of its own), so no word is ever cut by
// the console's own wrapping.
#pragma once

#include <cstddef>
#include <cstdint>

#include "gamecheck/text.h"

namespace gamecheck {

// A console window is 80 columns wide; a line that fills all 80 makes some
// consoles add an empty line after it, so the text stops one short.
inline constexpr std::size_t kConsoleColumns = 80;
inline constexpr std::size_t kLineColumns = kConsoleColumns - 1;

// Columns a character takes in a console: two for the wide letters of East
// Asian scripts, else one.
std::size_t CharColumns(std::uint32_t codePoint);

// Columns that UTF-8 text takes; a stray byte counts as one.
std::size_t TextColumns(const char* utf8, std::size_t bytes);

// A TextSink that passes UTF-8 text on laid out in lines of at most `columns`.
// Each Write may end anywhere; a line is done at its '\n'. Text in double
// quotes (a path) is one word, its spaces included, so that it stays whole to
// be copied. A word wider than a whole line (a long path) goes on a line of
// its own, unbroken: the console wraps it, as it must. Runs of spaces inside a
// line are kept.
class WrappedText final : public TextSink {
public:
    WrappedText(TextSink& out, std::size_t columns) : out_(out), columns_(columns) {}
    void Write(const char* text) override;

private:
    void Put(char c);
    void EndWord();
    void PassWordOn(bool mayBreakBefore);

    TextSink& out_;
    std::size_t columns_;
    bool atLineStart_ = true;
    bool quoted_ = false;      // inside double quotes, where a space breaks no word
    std::size_t indent_ = 0;   // leading spaces of the current line
    std::size_t column_ = 0;   // where the next character would go
    std::size_t spaces_ = 0;   // spaces seen since the last word, not yet passed on
    bool wordGoesOn_ = false;  // the word in word_ continues one already partly passed on
    char word_[256] = {};
    std::size_t wordBytes_ = 0;
};

}  // namespace gamecheck
