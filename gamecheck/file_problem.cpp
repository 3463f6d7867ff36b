/*
 * Sorts a failure to open or read a path into one problem kind and turns that kind into a single
 * printed line. The two mapping functions reduce errno values and Windows error numbers to the
 * same kinds, and SetFailure stores the kind with the system's words. WriteFileProblem then takes
 * the wording from a table indexed by the enum's value, so the table's order must follow the enum.
 */
#include "gamecheck/file_problem.h"

#include <cerrno>
#include <cstddef>
#include <iterator>

namespace gamecheck {
namespace {

struct ProblemText {
    const char* text;  // follows the quoted path
    FileProblem problem;
    bool showsDetail;  // the system's words follow in brackets
};

constexpr ProblemText kProblemTexts[] = {
    {"does not exist: check the path", FileProblem::Missing, false},
    {"is a folder: give gta2.exe itself", FileProblem::Folder, false},
    {"is a pipe (FIFO), not a file: give gta2.exe itself", FileProblem::Fifo, false},
    {"is a device, not a file: give gta2.exe itself", FileProblem::Device, false},
    {"is a socket, not a file: give gta2.exe itself", FileProblem::Socket, false},
    {"is no ordinary file: give gta2.exe itself", FileProblem::OtherKind, false},
    {"is locked by another program: close that program, then try again", FileProblem::Locked, false},
    {"may not be read: permission denied", FileProblem::Denied, false},
    {"cannot be opened", FileProblem::OpenError, true},
    {"cannot be read", FileProblem::ReadError, true},
};

// Tests order and count together: row 0 must be Missing (1) and row 9 ReadError (10). The loop
// alone would accept a table lacking its last rows, and TextOf would then index past the end.
constexpr bool OneRowPerProblemInOrder() {
    for (std::size_t i = 0; i < std::size(kProblemTexts); ++i) {
        if (static_cast<std::size_t>(kProblemTexts[i].problem) != i + 1) return false;
    }
    return std::size(kProblemTexts) == static_cast<std::size_t>(FileProblem::ReadError);
}
static_assert(OneRowPerProblemInOrder(), "the row of each problem but None, in the enum's order");

const ProblemText& TextOf(FileProblem problem) {
    // None has no row, and its 0 - 1 would wrap to a huge index, so it borrows the OpenError text.
    const FileProblem shown = problem == FileProblem::None ? FileProblem::OpenError : problem;
    return kProblemTexts[static_cast<std::size_t>(shown) - 1];
}

}  // namespace

FileProblem FileProblemFromErrno(int error) {
    switch (error) {
        case ENOENT:
        // ENOTDIR means that a part of the path used as a folder is not one, so nothing can exist
        // at that path.
        case ENOTDIR: return FileProblem::Missing;
        case EISDIR: return FileProblem::Folder;
        case EACCES:
        case EPERM: return FileProblem::Denied;
        default: return FileProblem::OpenError;
    }
}

FileProblem FileProblemFromWindowsError(std::uint32_t error) {
    namespace e = windows_error;
    switch (error) {
        case e::kFileNotFound:
        case e::kPathNotFound:
        case e::kInvalidDrive:
        case e::kBadNetPath:
        case e::kBadNetName: return FileProblem::Missing;
        case e::kAccessDenied: return FileProblem::Denied;
        case e::kSharingViolation:
        case e::kLockViolation: return FileProblem::Locked;
        // Numbers not listed keep their meaning only through the detail text, which the OpenError
        // row prints.
        default: return FileProblem::OpenError;
    }
}

void SetFailure(OpenFailure& failure, FileProblem problem, const char* detail) {
    failure.problem = problem;
    // The "%s" keeps percent signs in detail from being taken as conversions; text beyond 119
    // bytes is cut.
    FormatTo(failure.detail, sizeof failure.detail, "%s", detail);
}

void WriteFileProblem(const char* path, const OpenFailure& failure, TextSink& out) {
    const ProblemText& p = TextOf(failure.problem);
    out.Write("gamecheck: \"");
    out.Write(path);
    out.Write("\" ");
    out.Write(p.text);
    if (p.showsDetail) {
        out.Write(" (");
        out.Write(failure.detail);
        out.Write(")");
    }
    out.Write(".\n");
}

}  // namespace gamecheck
