// Why a path gave no file to check, the same words on Windows and natively:
// each system's error numbers are sorted into these kinds here.
#pragma once

#include <cstdint>

#include "gamecheck/pe_image.h"
#include "gamecheck/text.h"

namespace gamecheck {

enum class FileProblem {
    None,
    Missing,     // no such file, or a folder on the way is missing
    Folder,
    Fifo,        // a named pipe
    Device,      // a character or block device: NUL, CON, /dev/zero
    Socket,
    OtherKind,   // anything else that is no ordinary file
    Locked,      // another program holds it, or part of it, locked
    Denied,      // no permission
    OpenError,   // any other failure to open it; detail says which
    ReadError,   // it opened but its first byte cannot be read; detail says why
};

struct OpenFailure {
    FileProblem problem = FileProblem::None;
    char detail[120] = {};  // OpenError and ReadError: the system's words or number
};

// A file seam that opens its path itself: the path's type differs between Windows and elsewhere.
struct GameFile : FileReader {
    // Opens the file and finds its size; refuses anything but an ordinary file.
    virtual bool Open(OpenFailure& failure) = 0;
};

FileProblem FileProblemFromErrno(int error);
FileProblem FileProblemFromWindowsError(std::uint32_t error);

// Sets failure to problem; OpenError and ReadError take detail as their words.
void SetFailure(OpenFailure& failure, FileProblem problem, const char* detail);

// The one line for a path that gave no file to check.
void WriteFileProblem(const char* path, const OpenFailure& failure, TextSink& out);

// The Windows error numbers that FileProblemFromWindowsError sorts, which the
// Windows side checks against <windows.h>.
namespace windows_error {
inline constexpr std::uint32_t kFileNotFound = 2;
inline constexpr std::uint32_t kPathNotFound = 3;
inline constexpr std::uint32_t kAccessDenied = 5;
inline constexpr std::uint32_t kInvalidDrive = 15;
inline constexpr std::uint32_t kSharingViolation = 32;
inline constexpr std::uint32_t kLockViolation = 33;
inline constexpr std::uint32_t kBadNetPath = 53;
inline constexpr std::uint32_t kBadNetName = 67;
}  // namespace windows_error

}  // namespace gamecheck
