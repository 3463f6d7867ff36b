// What gamecheck writes when its output is no console: which form, and the
// bytes of that form.
#include "gamecheck/redirected_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fakes/game_image.h"

namespace {

using gamecheck::OutputForm;

struct TargetCase {
    const char* name;
    gamecheck::OutputTarget target;
    OutputForm form;
};

TEST(ChooseOutputForm, AConsoleAsItIsAFreshFileMarkedAnythingElsePlainUtf8) {
    const std::vector<TargetCase> cases = {
        {"a console", {true, false, false}, OutputForm::Console},
        {"a console that also claims a file's traits", {true, true, true}, OutputForm::Console},
        {"a file begun afresh (>)", {false, true, true}, OutputForm::Utf8WithMark},
        {"a file that already holds text (>>)", {false, true, false}, OutputForm::Utf8},
        {"a pipe", {false, false, false}, OutputForm::Utf8},
        {"a pipe whose position reads 0", {false, false, true}, OutputForm::Utf8},
    };
    for (const TargetCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(gamecheck::ChooseOutputForm(c.target), c.form);
    }
}

std::string Redirected(OutputForm form, const std::vector<std::string>& writes) {
    game_image::StringSink out;
    gamecheck::RedirectedText text(out, form);
    for (const std::string& w : writes) text.Write(w.c_str());
    return out.text;
}

// "Checking "C:\Игры\gta2.exe"" and "C:\游戏\gta2.exe", in UTF-8.
const std::string kCyrillicLine = "Checking \"C:\\\xd0\x98\xd0\xb3\xd1\x80\xd1\x8b\\gta2.exe\"\n";
const std::string kChineseLine = "Checking \"C:\\\xe6\xb8\xb8\xe6\x88\x8f\\gta2.exe\"\n";

TEST(RedirectedText, KeepsEveryByteOfAPathAndEndsLinesWithCrLf) {
    struct Case {
        const char* name;
        OutputForm form;
        std::vector<std::string> writes;
        std::string bytes;
    };
    const std::vector<Case> cases = {
        {"Cyrillic, marked", OutputForm::Utf8WithMark, {kCyrillicLine},
         "\xef\xbb\xbf" "Checking \"C:\\\xd0\x98\xd0\xb3\xd1\x80\xd1\x8b\\gta2.exe\"\r\n"},
        {"Chinese, unmarked", OutputForm::Utf8, {kChineseLine},
         "Checking \"C:\\\xe6\xb8\xb8\xe6\x88\x8f\\gta2.exe\"\r\n"},
        // A piece may end inside a character or between lines; the mark comes once, first.
        {"cut inside a character", OutputForm::Utf8WithMark,
         {"", "Checking \"C:\\\xd0", "\x98\xd0\xb3\xd1\x80\xd1\x8b\\gta2.exe\"\n", "\nok\n"},
         "\xef\xbb\xbf" "Checking \"C:\\\xd0\x98\xd0\xb3\xd1\x80\xd1\x8b\\gta2.exe\"\r\n\r\nok\r\n"},
        {"no line end yet", OutputForm::Utf8, {"This build"}, "This build"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Redirected(c.form, c.writes), c.bytes);
    }
}

// Longer than its buffer, with line ends at every place a buffer's end can fall
// (the sanitizer build sees any byte written past it).
TEST(RedirectedText, PassesOnTextLongerThanItsPieceWhole) {
    std::string sevens(1000, 'x');
    for (std::size_t i = 0; i < sevens.size(); i += 7) sevens[i] = '\n';
    for (const std::string& text : {sevens, std::string(1000, '\n'), "x" + std::string(1000, '\n')}) {
        SCOPED_TRACE(text.substr(0, 8));
        std::string expected;
        for (const char c : text) expected += c == '\n' ? std::string("\r\n") : std::string(1, c);
        EXPECT_EQ(Redirected(OutputForm::Utf8, {text}), expected);
    }
}

TEST(RedirectedText, WritesNoMarkBeforeAnyText) {
    EXPECT_EQ(Redirected(OutputForm::Utf8WithMark, {"", ""}), "");
}

}  // namespace
