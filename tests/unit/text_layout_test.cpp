#include "gamecheck/text_layout.h"

#include <gtest/gtest.h>

#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "fakes/game_image.h"

namespace {

std::string Laid(const std::vector<std::string>& writes, std::size_t columns = gamecheck::kLineColumns) {
    game_image::StringSink out;
    gamecheck::WrappedText text(out, columns);
    for (const std::string& w : writes) text.Write(w.c_str());
    return out.text;
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

std::vector<std::string> Words(const std::string& text) {
    std::vector<std::string> words;
    std::istringstream in(text);
    for (std::string word; in >> word;) words.push_back(word);
    return words;
}

std::size_t Indent(const std::string& line) { return line.find_first_not_of(' '); }

struct LayoutCase {
    const char* name;
    std::string line;  // one line of input, without its '\n'
};

// Whatever the line: the same words in the same order, none cut; every line at
// most 79 columns unless it holds one word alone; continuations indented four
// past the line's own indent; the last line ends the text.
TEST(WrappedText, BreaksLongLinesBetweenWordsOnlyAndIndentsTheRest) {
    const std::string cyrillic = "\xd0\x98\xd0\xb3\xd1\x80\xd1\x8b";  // "Игры", 4 columns in 8 bytes
    const std::vector<LayoutCase> cases = {
        {"a failed check",
         "    0x5e3cc4 debug flag byte (Keep Weapons After Death): expected inside a writable section, found "
         "outside every section"},
        {"a verdict of many words", "This build does not match: 19 of 22 checks failed. The trainer is not made for "
                                    "it and could crash the game, and it says so at length to fill three lines here."},
        {"a path far wider than a line", "Checking \"C:\\" + std::string(120, 'x') + "\\gta2.exe\" and more words"},
        {"a path of Cyrillic folders", "gamecheck: \"C:\\" + cyrillic + "\\GTA2\\gta2.exe\" cannot be read (" +
                                           std::string(60, 'e') + " " + cyrillic + cyrillic + cyrillic + ")."},
        {"a word longer than the layout's buffer", "  x " + std::string(700, 'y') + " z"},
    };
    for (const LayoutCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string text = Laid({c.line + "\n"});
        EXPECT_EQ(Words(text), Words(c.line)) << text;
        ASSERT_FALSE(text.empty());
        EXPECT_EQ(text.back(), '\n');
        const std::vector<std::string> lines = Lines(text);
        for (std::size_t i = 0; i < lines.size(); ++i) {
            SCOPED_TRACE(lines[i]);
            const std::size_t columns = gamecheck::TextColumns(lines[i].data(), lines[i].size());
            if (Words(lines[i]).size() > 1) {
                EXPECT_LE(columns, gamecheck::kLineColumns);
            }
            if (i > 0) {
                EXPECT_EQ(Indent(lines[i]), Indent(c.line) + 4);
            }
        }
    }
}

TEST(WrappedText, KeepsWhatFitsAsItIsAndBreaksAtTheLastSpaceThatFits) {
    const std::string fits(79, 'a');
    EXPECT_EQ(Laid({fits + "\n"}), fits + "\n");
    EXPECT_EQ(Laid({"  ok: a  b\n\n"}), "  ok: a  b\n\n");  // runs of spaces and empty lines kept
    EXPECT_EQ(Laid({"aaaa bbbb cccc\n"}, 9), "aaaa bbbb\n    cccc\n");
    EXPECT_EQ(Laid({"  aa bb cc\n"}, 8), "  aa bb\n      cc\n");
    EXPECT_EQ(Laid({"aaaa bbbb   \n"}, 9), "aaaa bbbb\n");  // trailing spaces never force a break
    // Split across writes anywhere, even inside a character, the text is laid out the same.
    const std::string whole = "Checking \"C:\\\xe6\xb8\xb8\xe6\x88\x8f\\GTA2\\gta2.exe\" now and then\n";
    for (std::size_t cut = 1; cut < whole.size(); ++cut) {
        SCOPED_TRACE(cut);
        EXPECT_EQ(Laid({whole.substr(0, cut), whole.substr(cut)}, 20), Laid({whole}, 20));
    }
}

// A path in quotes is one word, spaces and all: it is broken nowhere, so it can
// be copied whole; one too wide for a line stands alone on its own line.
TEST(WrappedText, KeepsAQuotedPathWholeSpacesAndAll) {
    const std::string wide = "\"Z:\\home\\a player\\My Games (old)\\" + std::string(60, 'x') + "\\gta2.exe\"";
    const std::string fitting = "\"C:\\Program Files\\Rockstar Games\\GTA2\\gta2.exe\"";
    const struct {
        const char* name;
        std::size_t columns;
        std::string in, out;
    } cases[] = {
        {"too wide for any line", 79, "Checking " + wide + "\n", "Checking\n    " + wide + "\n"},
        {"too wide, words after it", 79, "gamecheck: " + wide + " is locked.\n",
         "gamecheck:\n    " + wide + "\n    is locked.\n"},
        {"fits the next line", 79, std::string(40, 'a') + " " + fitting + " b\n",
         std::string(40, 'a') + "\n    " + fitting + " b\n"},
        {"fits where it is", 79, "Checking " + fitting + "\n", "Checking " + fitting + "\n"},
        {"words after the quotes break again", 8, "\"a b\" c d e\n", "\"a b\" c\n    d e\n"},
        {"a new line ends an unclosed quote", 4, "\"a b\nc d e\n", "\"a b\nc d\n    e\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Laid({c.in}, c.columns), c.out);
    }
}

// Wide letters take two columns in a console, so fewer of them fit a line.
TEST(WrappedText, CountsEastAsianLettersAsTwoColumns) {
    const std::string game = "\xe6\xb8\xb8\xe6\x88\x8f";  // "游戏"
    EXPECT_EQ(gamecheck::TextColumns(game.data(), game.size()), 4u);
    const std::string cyrillic = "\xd0\x98\xd0\xb3\xd1\x80\xd1\x8b";
    EXPECT_EQ(gamecheck::TextColumns(cyrillic.data(), cyrillic.size()), 4u);
    EXPECT_EQ(gamecheck::TextColumns("\xff" "a", 2), 2u);  // a stray byte is one column
    EXPECT_EQ(Laid({"ab " + game + "\n"}, 6), "ab\n    " + game + "\n");
    EXPECT_EQ(Laid({"ab " + cyrillic.substr(0, 4) + "\n"}, 5), "ab " + cyrillic.substr(0, 4) + "\n");
}

}  // namespace
