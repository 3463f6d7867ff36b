// The file seam over C stdio, the same on Windows and natively.
#pragma once

#include <cstdio>

#include "gamecheck/pe_image.h"

namespace gamecheck {

class StdioFile final : public FileReader {
public:
    StdioFile() = default;
    ~StdioFile() override;
    StdioFile(const StdioFile&) = delete;
    StdioFile& operator=(const StdioFile&) = delete;

    // Opens path for reading and finds its size; on failure, why in reason.
    bool Open(const char* path, char (&reason)[200]);

    std::uint64_t Size() override { return size_; }
    bool ReadAt(std::uint64_t offset, void* buffer, std::size_t count) override;

private:
    std::FILE* file_ = nullptr;
    std::uint64_t size_ = 0;
};

}  // namespace gamecheck
