// One run of the program, once the arguments are at hand: what it prints and
// the exit code, the same on Windows and natively.
#pragma once

#include <cstddef>

#include "gamecheck/build_check.h"
#include "gamecheck/file_problem.h"
#include "gamecheck/text.h"

namespace gamecheck {

// pathCount: the paths given. With exactly one, shownPath is it as the player
// typed it (UTF-8) and file opens it.
Outcome RunCheck(std::size_t pathCount, const char* shownPath, GameFile& file, TextSink& out);

}  // namespace gamecheck
