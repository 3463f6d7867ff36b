// The file seam natively, over C stdio; what the path names is looked at
// before it is opened, so a FIFO or a device is never opened at all.
#pragma once

#include <cstdio>

#include "gamecheck/file_problem.h"

namespace gamecheck {

class StdioFile final : public GameFile {
public:
    explicit StdioFile(const char* path) : path_(path) {}
    ~StdioFile() override;
    StdioFile(const StdioFile&) = delete;
    StdioFile& operator=(const StdioFile&) = delete;

    bool Open(OpenFailure& failure) override;
    std::uint64_t Size() override { return size_; }
    bool ReadAt(std::uint64_t offset, void* buffer, std::size_t count) override;

private:
    const char* path_;
    std::FILE* file_ = nullptr;
    std::uint64_t size_ = 0;
};

}  // namespace gamecheck
