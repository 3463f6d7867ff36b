#include "gamecheck/win32_file.h"

#include <cwchar>

namespace gamecheck {
namespace {

static_assert(windows_error::kFileNotFound == ERROR_FILE_NOT_FOUND);
static_assert(windows_error::kPathNotFound == ERROR_PATH_NOT_FOUND);
static_assert(windows_error::kAccessDenied == ERROR_ACCESS_DENIED);
static_assert(windows_error::kInvalidDrive == ERROR_INVALID_DRIVE);
static_assert(windows_error::kSharingViolation == ERROR_SHARING_VIOLATION);
static_assert(windows_error::kLockViolation == ERROR_LOCK_VIOLATION);
static_assert(windows_error::kBadNetPath == ERROR_BAD_NETPATH);
static_assert(windows_error::kBadNetName == ERROR_BAD_NET_NAME);

bool Fail(OpenFailure& failure, FileProblem problem, DWORD error) {
    char detail[40];
    FormatTo(detail, sizeof detail, "Windows error %lu", error);
    SetFailure(failure, problem, detail);
    return false;
}

bool Fail(OpenFailure& failure, DWORD error) { return Fail(failure, FileProblemFromWindowsError(error), error); }

// Whether Windows takes the path for a device's name (CON, NUL, COM1, in any
// folder, or \\.\CON): its full path is then \\.\ and the name alone.
bool NamesDevice(const wchar_t* path) {
    wchar_t full[16];
    const DWORD length = GetFullPathNameW(path, 16, full, nullptr);
    if (length == 0 || length >= 16) return false;  // any device name is short
    return std::wcsncmp(full, L"\\\\.\\", 4) == 0 && std::wcschr(full + 4, L'\\') == nullptr;
}

}  // namespace

Win32File::~Win32File() {
    if (file_ != INVALID_HANDLE_VALUE) (void)CloseHandle(file_);  // only read from: nothing is lost
}

bool Win32File::Open(OpenFailure& failure) {
    // CreateFileW refuses a folder with "access denied": ask what the path names first.
    const DWORD attributes = GetFileAttributesW(path_);
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        SetFailure(failure, FileProblem::Folder, "");
        return false;
    }
    // Shared every way, so that only a program that denies reading keeps it from us.
    file_ = CreateFileW(path_, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                        OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file_ == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        // Some devices open only at times (CON only while a console is there to read); each is still no file.
        if (NamesDevice(path_)) {
            SetFailure(failure, FileProblem::Device, "");
            return false;
        }
        return Fail(failure, error);
    }
    switch (GetFileType(file_)) {
        case FILE_TYPE_DISK: break;
        case FILE_TYPE_CHAR: SetFailure(failure, FileProblem::Device, ""); return false;
        case FILE_TYPE_PIPE: SetFailure(failure, FileProblem::Fifo, ""); return false;
        default: SetFailure(failure, FileProblem::OtherKind, ""); return false;
    }
    LARGE_INTEGER size;
    if (!GetFileSizeEx(file_, &size)) return Fail(failure, GetLastError());
    size_ = static_cast<std::uint64_t>(size.QuadPart);
    // A lock on a range shows only when it is read: one byte tells of one over the whole file.
    char probe;
    if (size_ != 0 && !ReadAt(0, &probe, 1)) {
        const DWORD error = GetLastError();
        const bool locked = FileProblemFromWindowsError(error) == FileProblem::Locked;
        return Fail(failure, locked ? FileProblem::Locked : FileProblem::ReadError, error);
    }
    return true;
}

bool Win32File::ReadAt(std::uint64_t offset, void* buffer, std::size_t count) {
    if (count > size_ || offset > size_ - count || count > MAXDWORD) return false;
    // On a handle opened for synchronous reading, the OVERLAPPED only says where to read.
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(offset);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    DWORD read = 0;
    return ReadFile(file_, buffer, static_cast<DWORD>(count), &read, &at) && read == count;
}

}  // namespace gamecheck
