#include "gamecheck/stdio_file.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace gamecheck {
namespace {

FileProblem ProblemOfKind(std::filesystem::file_type type) {
    using std::filesystem::file_type;
    switch (type) {
        case file_type::regular: return FileProblem::None;
        case file_type::not_found: return FileProblem::Missing;
        case file_type::directory: return FileProblem::Folder;
        case file_type::fifo: return FileProblem::Fifo;
        case file_type::character:
        case file_type::block: return FileProblem::Device;
        case file_type::socket: return FileProblem::Socket;
        default: return FileProblem::OtherKind;
    }
}

bool Fail(OpenFailure& failure, FileProblem problem, int error) {
    SetFailure(failure, problem, std::strerror(error));
    return false;
}

}  // namespace

StdioFile::~StdioFile() {
    if (file_) (void)std::fclose(file_);  // only read from: nothing is lost if closing fails
}

bool StdioFile::Open(OpenFailure& failure) {
    std::error_code error;
    const std::filesystem::file_status status = std::filesystem::status(path_, error);
    if (error) return Fail(failure, FileProblemFromErrno(error.value()), error.value());
    if (const FileProblem kind = ProblemOfKind(status.type()); kind != FileProblem::None) {
        SetFailure(failure, kind, "");
        return false;
    }
    const std::uintmax_t size = std::filesystem::file_size(path_, error);
    if (error) return Fail(failure, FileProblemFromErrno(error.value()), error.value());
    errno = 0;
    file_ = std::fopen(path_, "rb");
    if (!file_) return Fail(failure, FileProblemFromErrno(errno), errno);
    // Some files that stat calls ordinary cannot be read at all (/proc/self/mem): one byte tells.
    char probe;
    errno = 0;
    if (std::fread(&probe, 1, 1, file_) != 1 && std::ferror(file_)) {
        return Fail(failure, FileProblem::ReadError, errno != 0 ? errno : EIO);
    }
    size_ = size;
    return true;
}

// fseek takes a long, which is 64 bits wherever this build runs (Linux on
// 64-bit machines); an offset past its range is a read that fails.
bool StdioFile::ReadAt(std::uint64_t offset, void* buffer, std::size_t count) {
    if (offset > static_cast<std::uint64_t>(LONG_MAX) || count > size_ || offset > size_ - count) return false;
    return std::fseek(file_, static_cast<long>(offset), SEEK_SET) == 0 && std::fread(buffer, 1, count, file_) == count;
}

}  // namespace gamecheck
