#include "gamecheck/stdio_file.h"

#include <cerrno>
#include <climits>
#include <cstring>

#include "gamecheck/text.h"

namespace gamecheck {

StdioFile::~StdioFile() {
    if (file_) (void)std::fclose(file_);  // only read from: nothing is lost if closing fails
}

bool StdioFile::Open(const char* path, char (&reason)[200]) {
    errno = 0;
    file_ = std::fopen(path, "rb");
    if (!file_) {
        FormatTo(reason, sizeof reason, "it cannot be opened (%s)", std::strerror(errno));
        return false;
    }
    // A directory opens on some systems but yields no bytes: one read tells.
    char probe;
    if (std::fread(&probe, 1, 1, file_) != 1 && std::ferror(file_)) {
        FormatTo(reason, sizeof reason, "it cannot be read (a folder?)");
        return false;
    }
    // long is 32 bits on Windows: a file that large is no game program anyway.
    long end = -1;
    if (std::fseek(file_, 0, SEEK_END) == 0) end = std::ftell(file_);
    if (end < 0 || end == LONG_MAX) {
        FormatTo(reason, sizeof reason, "its size cannot be found (larger than 2 GiB?)");
        return false;
    }
    size_ = static_cast<std::uint64_t>(end);
    return true;
}

bool StdioFile::ReadAt(std::uint64_t offset, void* buffer, std::size_t count) {
    if (offset > static_cast<std::uint64_t>(LONG_MAX) || count > size_ || offset > size_ - count) return false;
    return std::fseek(file_, static_cast<long>(offset), SEEK_SET) == 0 && std::fread(buffer, 1, count, file_) == count;
}

}  // namespace gamecheck
