// The real file seam natively, on real files: images of any size, and paths
// that name no ordinary file.
#include "gamecheck/stdio_file.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <future>
#include <string>
#include <vector>

#include "fakes/game_image.h"
#include "gamecheck/build_check.h"
#include "gamecheck/run_check.h"

namespace {

std::string WriteImage(const std::string& name, const std::vector<std::uint8_t>& bytes) {
    const std::string path = testing::TempDir() + name;
    std::FILE* f = std::fopen(path.c_str(), "wb");
    EXPECT_NE(f, nullptr) << path;
    if (!f) return path;
    EXPECT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), f), bytes.size());
    EXPECT_EQ(std::fclose(f), 0);
    return path;
}

// The line the program prints for path, and its exit code.
struct Printed {
    gamecheck::Outcome outcome;
    std::string text;
};

Printed RunOn(const std::string& path) {
    gamecheck::StdioFile file(path.c_str());
    game_image::StringSink out;
    const gamecheck::Outcome outcome = gamecheck::RunCheck(1, path.c_str(), file, out);
    return {outcome, out.text};
}

// A matching image padded (sparsely) to sizes past what 32-bit offsets hold:
// the size is read whole and the file judged like any other.
TEST(StdioFile, JudgesAnImageOnDiskAtAnySize) {
    const pe_builder::Image image = game_image::GameImage();
    const std::string path = WriteImage("gamecheck_sized.exe", image.bytes);
    for (const std::uint64_t size : {std::uint64_t{image.bytes.size()}, std::uint64_t{0x7fffffff},
                                     std::uint64_t{3} << 30, (std::uint64_t{4} << 30) + 512}) {
        SCOPED_TRACE(size);
        std::filesystem::resize_file(path, size);
        gamecheck::StdioFile file(path.c_str());
        gamecheck::OpenFailure failure;
        ASSERT_TRUE(file.Open(failure)) << failure.detail;
        EXPECT_EQ(file.Size(), size);
        gamecheck::Verdict verdict;
        gamecheck::CheckGameBuild(file, verdict);
        EXPECT_EQ(verdict.outcome, gamecheck::Outcome::Matches) << verdict.reason;
    }
    std::filesystem::remove(path);
}

// Opening a FIFO for reading waits for a writer: this waits at most 5 s, then
// opens the writing end itself so that a stuck reader ends and the test can fail.
Printed RunOnFifo(const std::string& path) {
    auto run = std::async(std::launch::async, [&] { return RunOn(path); });
    if (run.wait_for(std::chrono::seconds(5)) != std::future_status::ready) {
        ADD_FAILURE() << "still opening " << path << " after 5 s";
        const int writer = open(path.c_str(), O_WRONLY);
        if (writer >= 0) close(writer);
    }
    return run.get();
}

TEST(StdioFile, RefusesAtOnceWhatIsNoOrdinaryFileNamingItsKind) {
    const std::string dir = testing::TempDir() + "gamecheck_kinds";
    std::filesystem::remove_all(dir);
    ASSERT_TRUE(std::filesystem::create_directory(dir));
    const std::string fifo = dir + "/gta2.exe";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::string plain = WriteImage("gamecheck_kinds/plain", {'M', 'Z'});

    struct Case {
        std::string path;
        std::string line;  // after `gamecheck: "<path>" `
    };
    const std::vector<Case> cases = {
        {dir, "is a folder: give gta2.exe itself.\n"},
        {fifo, "is a pipe (FIFO), not a file: give gta2.exe itself.\n"},
        {"/dev/null", "is a device, not a file: give gta2.exe itself.\n"},
        {"/proc/self/mem", "cannot be read (Input/output error).\n"},
        {dir + "/no such file.exe", "does not exist: check the path.\n"},
        {plain + "/gta2.exe", "does not exist: check the path.\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const Printed run = c.path == fifo ? RunOnFifo(c.path) : RunOn(c.path);
        EXPECT_EQ(run.outcome, gamecheck::Outcome::Unreadable);
        EXPECT_EQ(run.text, "gamecheck: \"" + c.path + "\" " + c.line);
    }
    std::filesystem::remove_all(dir);
}

}  // namespace
