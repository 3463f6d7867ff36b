/*
 * Runs gamecheck::RunCheck on an in-memory file and compares the outcome and the printed text with
 * what a user should see. FakeGameFile plays the file: it either refuses to open with a chosen
 * problem or serves image bytes followed by zeros. RunOn hands it to RunCheck with a path count
 * and a fixed path, and collects the output in a string, through the line wrapper or raw. The
 * tests go from a wrong number of paths, through files that cannot be opened, to matching images
 * of very large size and a full report of failures.
 */
#include "gamecheck/run_check.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "fakes/game_image.h"
#include "gamecheck/text_layout.h"

namespace {

// A file that either fails to open as told, or holds an image followed by
// zeros up to its size; a read past that size fails the test.
class FakeGameFile final : public gamecheck::GameFile {
public:
    FakeGameFile() = default;
    // Success rests on failure_ keeping its default problem, None, which Open compares against.
    // size may be far larger than bytes, because the rest is made up on reading.
    FakeGameFile(std::vector<std::uint8_t> bytes, std::uint64_t size) : bytes_(std::move(bytes)), size_(size) {}
    explicit FakeGameFile(gamecheck::FileProblem problem, const char* detail = "") {
        gamecheck::SetFailure(failure_, problem, detail);
    }

    // The failure is copied out on success too, and the call is counted so that a test can show
    // the file was left alone.
    bool Open(gamecheck::OpenFailure& failure) override {
        ++opens;
        failure = failure_;
        return failure_.problem == gamecheck::FileProblem::None;
    }
    std::uint64_t Size() override { return size_; }
    bool ReadAt(std::uint64_t offset, void* buffer, std::size_t count) override {
        // Comparing count with what is left avoids adding offset and count, which could wrap. With
        // size 100 and offset 90, a count of 20 exceeds the 10 left and is refused. The offset
        // test must come first, or the subtraction could underflow.
        if (offset > size_ || count > size_ - offset) {
            ADD_FAILURE() << "read of " << count << " bytes at " << offset << " in a file of " << size_;
            return false;
        }
        auto* out = static_cast<std::uint8_t*>(buffer);
        // Zeros past the stored bytes are produced on demand, so a file of 2^62 bytes needs no
        // more memory than its image.
        for (std::size_t i = 0; i < count; ++i) out[i] = offset + i < bytes_.size() ? bytes_[offset + i] : 0;
        return true;
    }

    int opens = 0;

private:
    gamecheck::OpenFailure failure_;
    std::vector<std::uint8_t> bytes_;
    std::uint64_t size_ = 0;
};

struct Printed {
    gamecheck::Outcome outcome;
    std::string text;
};

// Through the layout, as the program prints it, or as written.
Printed RunOn(std::size_t paths, gamecheck::GameFile& file, bool laidOut = true) {
    game_image::StringSink out;
    gamecheck::WrappedText text(out, gamecheck::kLineColumns);
    // The cast gives both branches the common type TextSink&; without it the conditional has no
    // type to settle on.
    gamecheck::TextSink& sink = laidOut ? static_cast<gamecheck::TextSink&>(text) : out;
    const gamecheck::Outcome outcome = gamecheck::RunCheck(paths, "C:\\Games\\GTA2\\gta2.exe", file, sink);
    // The text is copied while the wrapper still exists, so RunCheck must have pushed out
    // everything by the time it returns; anything held back for the wrapper's destructor would be
    // missing.
    return {outcome, out.text};
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    // getline drops the newline and yields no empty entry after a final one, so the last element
    // is the last line printed.
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

TEST(RunCheck, WithNoFileOrSeveralSaysHowToUseItInOneLine) {
    struct Case {
        std::size_t paths;
        const char* line;
    };
    for (const Case& c : {Case{0, "gamecheck: no file given: drop gta2.exe onto gamecheck.exe, or give its path.\n"},
                          Case{2, "gamecheck: give one file only: gta2.exe (put a path with spaces in quotes).\n"},
                          Case{5, "gamecheck: give one file only: gta2.exe (put a path with spaces in quotes).\n"}}) {
        SCOPED_TRACE(c.paths);
        FakeGameFile file;
        // This goes through the wrapper and must still come out as one line: the messages are 77
        // and 75 characters long, just inside the limit of 80.
        const Printed run = RunOn(c.paths, file);
        EXPECT_EQ(run.outcome, gamecheck::Outcome::Unreadable);
        EXPECT_EQ(run.text, c.line);
        // The path count is judged before the file is touched.
        EXPECT_EQ(file.opens, 0);
    }
}

// Each system's errors, sorted into kinds, give the same line.
TEST(RunCheck, AFileThatCannotBeOpenedIsNamedForWhatItIs) {
    using gamecheck::FileProblem;
    using gamecheck::FileProblemFromErrno;
    using gamecheck::FileProblemFromWindowsError;
    struct Case {
        const char* name;
        FileProblem problem;
        const char* detail;
        const char* line;  // after `gamecheck: "C:\Games\GTA2\gta2.exe" `
    };
    const std::vector<Case> cases = {
        {"ERROR_FILE_NOT_FOUND", FileProblemFromWindowsError(2), "", "does not exist: check the path.\n"},
        {"ERROR_PATH_NOT_FOUND", FileProblemFromWindowsError(3), "", "does not exist: check the path.\n"},
        {"ENOENT", FileProblemFromErrno(ENOENT), "", "does not exist: check the path.\n"},
        {"ERROR_SHARING_VIOLATION", FileProblemFromWindowsError(32), "",
         "is locked by another program: close that program, then try again.\n"},
        {"ERROR_LOCK_VIOLATION", FileProblemFromWindowsError(33), "",
         "is locked by another program: close that program, then try again.\n"},
        {"ERROR_ACCESS_DENIED", FileProblemFromWindowsError(5), "",
         "may not be read: permission denied.\n"},
        {"EACCES", FileProblemFromErrno(EACCES), "", "may not be read: permission denied.\n"},
        {"a folder", FileProblem::Folder, "", "is a folder: give gta2.exe itself.\n"},
        {"EISDIR", FileProblemFromErrno(EISDIR), "", "is a folder: give gta2.exe itself.\n"},
        {"a pipe", FileProblem::Fifo, "", "is a pipe (FIFO), not a file: give gta2.exe itself.\n"},
        {"a device", FileProblem::Device, "", "is a device, not a file: give gta2.exe itself.\n"},
        {"another error", FileProblemFromWindowsError(1920), "Windows error 1920",
         "cannot be opened (Windows error 1920).\n"},
        {"ENAMETOOLONG", FileProblemFromErrno(ENAMETOOLONG), "File name too long",
         "cannot be opened (File name too long).\n"},
        {"a failed first read", FileProblem::ReadError, "Input/output error", "cannot be read (Input/output error).\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeGameFile file(c.problem, c.detail);
        // Taken raw, because the quoted path and a long message pass 80 columns: the "locked" line
        // has 101 characters and the wrapper would break it.
        const Printed run = RunOn(1, file, false);
        EXPECT_EQ(run.outcome, gamecheck::Outcome::Unreadable);
        EXPECT_EQ(run.text, std::string("gamecheck: \"C:\\Games\\GTA2\\gta2.exe\" ") + c.line);
    }
}

// Past 2 GiB and 4 GiB the size is a number like any other: only the headers and the sites are read.
TEST(RunCheck, AMatchingImageOfAnySizeMatches) {
    const pe_builder::Image image = game_image::GameImage();
    // The sizes sit around the limits of 32-bit arithmetic: 0x7fffffff is the largest signed
    // value, 0x80000000 turns negative when signed, and 4 GiB + 512 would shrink to 512 if cut to
    // 32 bits.
    for (const std::uint64_t size : {std::uint64_t{0x7fffffff}, std::uint64_t{0x80000000}, std::uint64_t{3} << 30,
                                     (std::uint64_t{4} << 30) + 512, std::uint64_t{1} << 62}) {
        SCOPED_TRACE(size);
        FakeGameFile file(image.bytes, size);
        const Printed run = RunOn(1, file);
        EXPECT_EQ(run.outcome, gamecheck::Outcome::Matches) << run.text;
    }
}

// Another program fails 19 checks: the verdict still opens the text and ends
// it, where a console window shows it, and every line fits 80 columns.
TEST(RunCheck, AReportOfManyFailuresFitsTheConsoleWithTheVerdictFirstAndLast) {
    pe_builder::ImageLayout layout = game_image::GameLayout();
    layout.sections.erase(layout.sections.begin());  // no code section
    // After the erase every index has moved down by one, so this is the section that was third. It
    // is .data, as the last expectation shows, and losing its write access makes the flag checks
    // fail.
    layout.sections[1].characteristics = pe_builder::kReadOnlyData;
    FakeGameFile file(game_image::GameImage(layout).bytes, game_image::GameImage(layout).bytes.size());
    const Printed run = RunOn(1, file);
    EXPECT_EQ(run.outcome, gamecheck::Outcome::OtherBuild);
    const std::vector<std::string> lines = Lines(run.text);
    // The next lines index the first three entries, so the test must stop here if there are fewer.
    ASSERT_GE(lines.size(), 3u) << run.text;
    EXPECT_EQ(lines[0], "Checking \"C:\\Games\\GTA2\\gta2.exe\"");
    EXPECT_EQ(lines[1], "This build does not match: 19 of 22 checks failed.");
    EXPECT_EQ(lines[2], "The trainer is not made for it and could crash the game.");
    EXPECT_EQ(lines.back(), lines[1]);
    for (const std::string& line : lines) EXPECT_LE(line.size(), gamecheck::kLineColumns) << line;
    // The first line is 72 columns wide and " section," would make it 81, so the wrapper breaks
    // there and indents the rest by eight.
    EXPECT_NE(run.text.find("\n    0x5ead84 debug flag byte (Free Shopping): expected inside a writable\n"
                            "        section, found section \".data\", which is read-only\n"),
              std::string::npos)
        << run.text;
}

}  // namespace
