// When the trainer leaves a running game alone, the player is told why: one box per
// game process, one box at a time, never from inside the click or tick that met it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "trainer/game_access.h"

namespace trainer {

// A running game that the trainer leaves alone, and why.
enum class LeftAloneWhy : std::uint8_t {
    OtherBuild,  // its code patch sites hold other bytes: a write could crash it
    Refused,     // it runs with rights the trainer lacks: the trainer cannot reach it
};

// What the game access met at a game process that it then left alone.
struct LeftAlone {
    ProcessKey process;
    LeftAloneWhy why = LeftAloneWhy::OtherBuild;
    std::uint8_t sitesOther = 0;  // OtherBuild: of the seven code patch sites, how many hold other bytes
    bool operator==(const LeftAlone&) const = default;
};

// The game processes left alone, in the order met: those the hand-over met, until the
// window takes them, and the boxes that wait to be shown. One rule for both: bounded,
// and when full the oldest gives way, as a notice is advice to the player, not data.
template <std::size_t N>
class LeftAloneQueue {
public:
    static constexpr std::size_t kCapacity = N;

    // Returns the record that gave way, if one did.
    std::optional<LeftAlone> Push(const LeftAlone& record) {
        std::optional<LeftAlone> gaveWay;
        if (count_ == N) {
            gaveWay = records_[first_];
            first_ = (first_ + 1) % N;
            --count_;
        }
        records_[(first_ + count_) % N] = record;
        ++count_;
        return gaveWay;
    }
    bool Take(LeftAlone& out) {
        if (count_ == 0) return false;
        out = records_[first_];
        first_ = (first_ + 1) % N;
        --count_;
        return true;
    }
    bool Empty() const { return count_ == 0; }

private:
    std::array<LeftAlone, N> records_{};
    std::size_t first_ = 0;
    std::size_t count_ = 0;
};

// What the hand-over met, for the window to take.
using LeftAloneRecords = LeftAloneQueue<8>;

// Stands for how many code patch sites hold other bytes.
inline constexpr char kSitesOtherMark[] = "{sites}";

struct LeftAloneText {
    LeftAloneWhy why;
    const char* text;
};

// What the box says, one row per reason.
inline constexpr std::array<LeftAloneText, 2> kLeftAloneTexts = {{
    {LeftAloneWhy::OtherBuild,
     "This game is not the build that the trainer is made for: the trainer found other bytes at "
     "{sites} of the 7 places in the game's code that it patches.\n\n"
     "So as not to crash the game, the trainer leaves it alone: its buttons change nothing in this game.\n\n"
     "To see what differs, drop this game's gta2.exe onto gamecheck.exe."},
    {LeftAloneWhy::Refused,
     "The game runs with higher rights than the trainer (for example as administrator), so the trainer "
     "cannot reach it: its buttons change nothing in the game.\n\n"
     "Most often that is because \"Run this program as an administrator\" is ticked on the Compatibility tab "
     "of the properties of gta2.exe or of its shortcut.\n\n"
     "Close this trainer, then start it again as administrator (right-click trainer.exe, then "
     "\"Run as administrator\"), or start the game normally."},
}};

inline constexpr std::size_t kLeftAloneTextSize = 512;  // the longest text, its count and its end

constexpr std::size_t TextLength(const char* text) {
    std::size_t n = 0;
    while (text[n] != '\0') ++n;
    return n;
}

constexpr bool StartsWith(const char* text, const char* prefix) {
    std::size_t i = 0;
    while (prefix[i] != '\0' && text[i] == prefix[i]) ++i;
    return prefix[i] == '\0';
}

// How many times `mark` occurs in `text`.
constexpr std::size_t Occurrences(const char* text, const char* mark) {
    std::size_t count = 0;
    for (std::size_t i = 0; text[i] != '\0'; ++i) count += StartsWith(text + i, mark) ? 1 : 0;
    return count;
}

constexpr bool TextsFit() {
    for (const LeftAloneText& row : kLeftAloneTexts) {
        if (TextLength(row.text) + 4 > kLeftAloneTextSize) return false;  // a count of up to three digits
    }
    return true;
}

constexpr bool OneRowPerReason() {
    for (std::size_t i = 0; i < kLeftAloneTexts.size(); ++i) {
        if (kLeftAloneTexts[i].why != static_cast<LeftAloneWhy>(i)) return false;
    }
    return true;
}

static_assert(OneRowPerReason(), "a row per reason, in the order of LeftAloneWhy");
static_assert(TextsFit());
static_assert(Occurrences(kLeftAloneTexts[0].text, kSitesOtherMark) == 1, "another build's text gives the count once");
static_assert(Occurrences(kLeftAloneTexts[1].text, kSitesOtherMark) == 0);

// The call that tells whether a game process met earlier still runs: its window is still
// there (no thread for a window that is gone) and still belongs to that process (a handle
// or an id alone may be reused).
class GameWindowApi {
public:
    virtual std::uint32_t GetWindowThreadProcessId(Window window, std::uint32_t* processId) = 0;

protected:
    ~GameWindowApi() = default;
};

// Decides, on the window's thread alone, which box is due and when.
//
// States and moves:
//   Idle  -> Asked  Ask(): a box waits; the window posts itself the message that opens it
//   Asked -> Idle   NotAsked(): that message could not be posted; the next Ask() asks again
//   Asked -> Open   Open(): the first waiting box whose game still runs is taken and shown;
//                   those before it, for games that have ended, are dropped unseen
//   Open  -> Idle   Closed(): the player closed it; a box that came meanwhile waits for Ask()
// Take() queues a box for a game process not met before, in any state, and opens none.
//
// Bounds: the processes told of are kept as the last kProcessesKept (one that falls out
// would be told again, were it met again), and while a box is open at most kWaiting
// boxes wait (the queue's rule); the process of one that gives way is forgotten with it,
// and so told of again if met again.
class LeftAloneNotice {
public:
    static constexpr std::size_t kProcessesKept = 16;
    static constexpr std::size_t kWaiting = 4;

    struct Box {
        std::array<char, kLeftAloneTextSize> text{};
    };

    void Take(const LeftAlone& met);
    bool Ask();
    void NotAsked();
    // False when no box is asked for (a message left over, or one that arrives while a box
    // is open), or when none is left to show for a game that still runs.
    bool Open(Box& box, GameWindowApi& windows);
    void Closed();

private:
    enum class State : std::uint8_t { Idle, Asked, Open };

    static bool StillRuns(const ProcessKey& process, GameWindowApi& windows);
    bool Told(const ProcessKey& process) const;
    void Forget(const ProcessKey& process);

    State state_ = State::Idle;
    std::array<ProcessKey, kProcessesKept> told_{};
    std::size_t toldCount_ = 0;
    LeftAloneQueue<kWaiting> waiting_;
};

// The box's text for a record, with its count filled in.
void ComposeLeftAloneText(const LeftAlone& met, std::array<char, kLeftAloneTextSize>& out);

}  // namespace trainer
