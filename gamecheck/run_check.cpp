#include "gamecheck/run_check.h"

namespace gamecheck {

Outcome RunCheck(std::size_t pathCount, const char* shownPath, GameFile& file, TextSink& out) {
    if (pathCount != 1) {
        // With no path the program was most likely double-clicked: say how it is meant to be used.
        if (pathCount == 0) out.Write("gamecheck: no file given: drop gta2.exe onto gamecheck.exe, or give its path.\n");
        else out.Write("gamecheck: give one file only: gta2.exe (put a path with spaces in quotes).\n");
        return Outcome::Unreadable;
    }
    OpenFailure failure;
    if (!file.Open(failure)) {
        WriteFileProblem(shownPath, failure, out);
        return Outcome::Unreadable;
    }
    Verdict verdict;
    CheckGameBuild(file, verdict);
    WriteVerdict(shownPath, verdict, out);
    return verdict.outcome;
}

}  // namespace gamecheck
