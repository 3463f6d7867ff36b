// What the parts of the game access share: the game's handles, a game process as the
// steps meet it, the cells steps write, the steps themselves, and the bounds on them.
#pragma once

#include <cstddef>
#include <cstdint>

namespace trainer {

using Window = std::uintptr_t;
using ProcessHandle = std::uintptr_t;

// A game process as the steps meet it. A process id alone may be reused by a later process.
struct ProcessKey {
    Window window = 0;
    std::uint32_t processId = 0;  // 0: not known
    bool operator==(const ProcessKey&) const = default;
};

// What the cheat controller needs of the game: one write or one read, each an access
// of its own (game_process.h).
struct GameMemory {
    virtual ~GameMemory() = default;
    virtual void WriteGameMemory(const char* windowClass, const char* windowTitle, std::uint32_t address,
                                 const void* source, std::size_t size) = 0;
    virtual std::uint32_t ReadGameMemory(const char* windowClass, const char* windowTitle, std::uint32_t address,
                                         std::size_t size) = 0;
};

// The cells of the game that steps write, one bit each, as the controller numbers them:
// enough to tell which of two steps leaves the game as the other would.
using GameCells = std::uint32_t;

// However many clicks arrive while the game does not answer, the steps kept for it
// have at most this many distinct footprints (the controller asserts it).
inline constexpr std::size_t kKeptStepsBound = 32;

// The window waits at most this long for the game per hand-over, however many
// accesses its steps make.
inline constexpr std::uint32_t kWindowWaitMs = 500;

// The game accesses of one click or one timer tick, done in one piece: a step of the
// cheat controller, the row of the cheat table it acts on, and what it writes.
struct GameStep {
    void (*run)(GameMemory& game, std::size_t row) = nullptr;
    std::size_t row = 0;
    GameCells writes = 0;  // every cell the step may write
    bool refresh = false;  // a timer's re-apply: the next tick repeats it while its flag is on
};

// Where the controller's steps run.
struct GameAccess {
    virtual ~GameAccess() = default;
    virtual void Run(const GameStep& step) = 0;
};

// Runs each step at once, on the caller's thread.
class DirectGameAccess final : public GameAccess {
public:
    explicit DirectGameAccess(GameMemory& game) : game_(game) {}
    void Run(const GameStep& step) override { step.run(game_, step.row); }

private:
    GameMemory& game_;
};

}  // namespace trainer
