// The file seam on Windows: any path Windows can hand over, as UTF-16, opened
// with CreateFileW and read at 64-bit offsets.
#pragma once

#include <windows.h>

#include "gamecheck/file_problem.h"

namespace gamecheck {

class Win32File final : public GameFile {
public:
    explicit Win32File(const wchar_t* path) : path_(path) {}
    ~Win32File() override;
    Win32File(const Win32File&) = delete;
    Win32File& operator=(const Win32File&) = delete;

    bool Open(OpenFailure& failure) override;
    std::uint64_t Size() override { return size_; }
    bool ReadAt(std::uint64_t offset, void* buffer, std::size_t count) override;

private:
    const wchar_t* path_;
    HANDLE file_ = INVALID_HANDLE_VALUE;
    std::uint64_t size_ = 0;
};

}  // namespace gamecheck
