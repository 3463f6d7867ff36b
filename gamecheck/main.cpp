// Entry point natively: the game's program file as the one argument, the
// verdict on standard output, and the verdict's number as the exit code.
#include <cstddef>
#include <cstdio>

#include "gamecheck/run_check.h"
#include "gamecheck/stdio_file.h"
#include "gamecheck/text_layout.h"

namespace {

// The exit code carries the verdict whether or not its text reached a reader, so a
// failed write to standard output changes nothing and is not looked at.
struct StandardOutput final : gamecheck::TextSink {
    void Write(const char* text) override { (void)std::fputs(text, stdout); }
};

}  // namespace

int main(int argc, char** argv) {
    const std::size_t paths = argc > 1 ? static_cast<std::size_t>(argc - 1) : 0;
    const char* path = paths == 1 ? argv[1] : "";
    StandardOutput out;
    gamecheck::WrappedText text(out, gamecheck::kLineColumns);
    gamecheck::StdioFile file(path);
    const gamecheck::Outcome outcome = gamecheck::RunCheck(paths, path, file, text);
    (void)std::fflush(stdout);
    return static_cast<int>(outcome);
}
