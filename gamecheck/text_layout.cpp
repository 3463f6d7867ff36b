#include "gamecheck/text_layout.h"

namespace gamecheck {
namespace {

bool IsContinuationByte(unsigned char c) { return (c & 0xc0) == 0x80; }

// Ranges of wide characters, as consoles draw them: Hangul Jamo, CJK
// radicals to Yi, Hangul syllables, CJK compatibility ideographs and forms,
// full-width forms, and the supplementary ideographic planes.
struct Range {
    std::uint32_t first, last;
};
constexpr Range kWideRanges[] = {
    {0x1100, 0x115f}, {0x2e80, 0x303e}, {0x3041, 0xa4cf}, {0xac00, 0xd7a3}, {0xf900, 0xfaff},
    {0xfe30, 0xfe4f}, {0xff00, 0xff60}, {0xffe0, 0xffe6}, {0x20000, 0x3fffd},
};

}  // namespace

std::size_t CharColumns(std::uint32_t codePoint) {
    for (const Range& r : kWideRanges) {
        if (codePoint >= r.first && codePoint <= r.last) return 2;
    }
    return 1;
}

std::size_t TextColumns(const char* utf8, std::size_t bytes) {
    std::size_t columns = 0;
    std::size_t i = 0;
    while (i < bytes) {
        const auto lead = static_cast<unsigned char>(utf8[i]);
        const std::size_t length = lead >= 0xf0 ? 4 : lead >= 0xe0 ? 3 : lead >= 0xc0 ? 2 : 1;
        std::uint32_t code = length == 1 ? lead : lead & (0x7fu >> length);
        std::size_t n = 1;
        while (n < length && i + n < bytes && IsContinuationByte(static_cast<unsigned char>(utf8[i + n]))) {
            code = code << 6 | (static_cast<unsigned char>(utf8[i + n]) & 0x3fu);
            ++n;
        }
        columns += n == length ? CharColumns(code) : 1;
        i += n;
    }
    return columns;
}

void WrappedText::Write(const char* text) {
    for (; *text; ++text) Put(*text);
}

void WrappedText::Put(char c) {
    if (c == '\n') {
        EndWord();
        out_.Write("\n");
        atLineStart_ = true;
        quoted_ = false;
        indent_ = column_ = spaces_ = 0;
        return;
    }
    if (c == '"') quoted_ = !quoted_;
    if (c == ' ' && !quoted_) {
        if (atLineStart_) {
            out_.Write(" ");
            ++indent_;
            ++column_;
        } else {
            EndWord();
            ++spaces_;
        }
        return;
    }
    atLineStart_ = false;
    // A word longer than the buffer goes on in pieces, each ending before a
    // character's first byte, so that the next sink sees whole characters.
    const bool full = wordBytes_ + 1 == sizeof word_;  // room for the ending '\0' only
    if (full || (wordBytes_ + 4 >= sizeof word_ && !IsContinuationByte(static_cast<unsigned char>(c)))) {
        PassWordOn(!wordGoesOn_);
        wordGoesOn_ = true;
    }
    word_[wordBytes_++] = c;
}

void WrappedText::EndWord() {
    if (wordBytes_ != 0) PassWordOn(!wordGoesOn_);
    wordGoesOn_ = false;
}

void WrappedText::PassWordOn(bool mayBreakBefore) {
    const std::size_t width = TextColumns(word_, wordBytes_);
    const std::size_t continuation = indent_ + 4;
    // Break only where the line holds a word already, or an empty line is left behind.
    if (mayBreakBefore && column_ > indent_ && column_ + spaces_ + width > columns_) {
        out_.Write("\n");
        for (column_ = 0; column_ < continuation; ++column_) out_.Write(" ");
    } else {
        for (; spaces_ > 0; --spaces_) {
            out_.Write(" ");
            ++column_;
        }
    }
    spaces_ = 0;
    word_[wordBytes_] = '\0';
    out_.Write(word_);
    column_ += width;
    wordBytes_ = 0;
}

}  // namespace gamecheck
