#include "trainer/left_alone_notice.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "fakes/worker_rig.h"
#include "trainer/cheat_controller.h"
#include "trainer/cheat_table.h"
#include "trainer/game_worker.h"

namespace {

using trainer::LeftAlone;
using trainer::LeftAloneNotice;
using trainer::LeftAloneWhy;
using trainer::ProcessKey;
using Texts = std::vector<std::string>;

constexpr ProcessKey kGame{0x1234, 4242};

// The texts as the player reads them, spelled out rather than taken from the table.
std::string OtherBuildText(int sitesOther) {
    return "This game is not the build that the trainer is made for: the trainer found other bytes at " +
           std::to_string(sitesOther) +
           " of the 7 places in the game's code that it patches.\n\n"
           "So as not to crash the game, the trainer leaves it alone: its buttons change nothing in this game.\n\n"
           "To see what differs, drop this game's gta2.exe onto gamecheck.exe.";
}

const std::string kRefusedText =
    "The game runs with higher rights than the trainer (for example as administrator), so the trainer "
    "cannot reach it: its buttons change nothing in the game.\n\n"
    "Most often that is because \"Run this program as an administrator\" is ticked on the Compatibility tab "
    "of the properties of gta2.exe or of its shortcut.\n\n"
    "Close this trainer, then start it again as administrator (right-click trainer.exe, then "
    "\"Run as administrator\"), or start the game normally.";

// The game windows as the notice asks after them: those of the games running now.
class FakeGameWindows final : public trainer::GameWindowApi {
public:
    std::uint32_t GetWindowThreadProcessId(trainer::Window window, std::uint32_t* processId) override {
        const ProcessKey* game = Running(window);
        if (processId != nullptr) *processId = game != nullptr ? game->processId : 0;
        return game != nullptr ? 77 : 0;
    }

    void Start(const ProcessKey& game) {  // a window handle taken again: the game before it has ended
        std::erase_if(running, [&](const ProcessKey& other) { return other.window == game.window; });
        running.push_back(game);
    }
    void End(const ProcessKey& game) { std::erase(running, game); }

    std::vector<ProcessKey> running;

private:
    const ProcessKey* Running(trainer::Window window) const {
        for (const ProcessKey& game : running) {
            if (game.window == window) return &game;
        }
        return nullptr;
    }
};

// The window as it goes: each record taken after the step that met it, and every box it
// is then asked for opened and closed by the player before the next step.
Texts BoxesShown(LeftAloneNotice& notice, const std::vector<LeftAlone>& met, FakeGameWindows& windows) {
    Texts shown;
    for (const LeftAlone& record : met) {
        windows.Start(record.process);
        notice.Take(record);
        while (notice.Ask()) {
            LeftAloneNotice::Box box;
            if (!notice.Open(box, windows)) {
                ADD_FAILURE() << "asked for a box it cannot open";
                break;
            }
            shown.emplace_back(box.text.data());
            notice.Closed();
        }
    }
    return shown;
}

Texts BoxesShown(LeftAloneNotice& notice, const std::vector<LeftAlone>& met) {
    FakeGameWindows windows;
    return BoxesShown(notice, met, windows);
}

TEST(LeftAloneNotice, EachGameProcessLeftAloneGetsOneBoxWithItsReason) {
    struct Case {
        const char* what;
        std::vector<LeftAlone> met;
        Texts boxes;
    };
    const Case cases[] = {
        {"the right build: no record", {}, {}},
        {"another build, 4 sites other", {{kGame, LeftAloneWhy::OtherBuild, 4}}, {OtherBuildText(4)}},
        {"another build, 7 sites other", {{kGame, LeftAloneWhy::OtherBuild, 7}}, {OtherBuildText(7)}},
        {"refused", {{kGame, LeftAloneWhy::Refused, 0}}, {kRefusedText}},
        {"the same process again, whatever it is recorded with",
         {{kGame, LeftAloneWhy::OtherBuild, 7}, {kGame, LeftAloneWhy::OtherBuild, 7}, {kGame, LeftAloneWhy::Refused, 0}},
         {OtherBuildText(7)}},
        {"a new window with the same process id",
         {{kGame, LeftAloneWhy::OtherBuild, 7}, {{0x5678, 4242}, LeftAloneWhy::OtherBuild, 5}},
         {OtherBuildText(7), OtherBuildText(5)}},
        {"a new process id in the same window",
         {{kGame, LeftAloneWhy::Refused, 0}, {{0x1234, 5151}, LeftAloneWhy::OtherBuild, 6}},
         {kRefusedText, OtherBuildText(6)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LeftAloneNotice notice;
        EXPECT_EQ(BoxesShown(notice, c.met), c.boxes);
    }
}

// The box is opened from a message the window posts itself, one box at a time.
TEST(LeftAloneNotice, OneBoxAtATimeAndOnlyWhenAskedFor) {
    LeftAloneNotice notice;
    FakeGameWindows windows;
    LeftAloneNotice::Box box;
    box.text[0] = 'X';  // a sentinel: an Open that opens nothing leaves it
    EXPECT_FALSE(notice.Open(box, windows)) << "a message with no box asked for";
    EXPECT_EQ(box.text[0], 'X');
    EXPECT_FALSE(notice.Ask()) << "nothing met";

    windows.Start(kGame);
    notice.Take({kGame, LeftAloneWhy::OtherBuild, 7});
    EXPECT_TRUE(notice.Ask());
    EXPECT_FALSE(notice.Ask()) << "asked for already: one message posted";
    notice.NotAsked();  // the post failed
    EXPECT_TRUE(notice.Ask()) << "asked again after a failed post";
    ASSERT_TRUE(notice.Open(box, windows));
    EXPECT_EQ(std::string(box.text.data()), OtherBuildText(7));

    // While it is open, ticks go on and meet a second game: its box waits.
    windows.Start({0x5678, 5151});
    notice.Take({{0x5678, 5151}, LeftAloneWhy::Refused, 0});
    EXPECT_FALSE(notice.Ask()) << "a second box while one is open";
    LeftAloneNotice::Box nested;
    nested.text[0] = 'X';
    EXPECT_FALSE(notice.Open(nested, windows)) << "the message arrives inside the open box's loop";
    EXPECT_EQ(nested.text[0], 'X');
    notice.Closed();
    EXPECT_TRUE(notice.Ask()) << "the waiting box, once the first is closed";
    ASSERT_TRUE(notice.Open(box, windows));
    EXPECT_EQ(std::string(box.text.data()), kRefusedText);
    notice.Closed();
    EXPECT_FALSE(notice.Ask());
}

// A box is shown only while its game still runs: one that ended while another box was
// open, or whose window now belongs to another process, is dropped unseen.
TEST(LeftAloneNotice, ABoxForAGameThatHasEndedIsDroppedUnseen) {
    const auto game = [](std::uint32_t n) {
        return LeftAlone{{0x1000 + n, 4000 + n}, LeftAloneWhy::OtherBuild, static_cast<std::uint8_t>(1 + n % 7)};
    };
    LeftAloneNotice notice;
    FakeGameWindows windows;
    EXPECT_EQ(BoxesShown(notice, {game(1)}, windows), Texts{OtherBuildText(2)});

    // While the first box is open, five more games are met and all end, then the first.
    windows.Start(game(10).process);
    notice.Take(game(10));
    ASSERT_TRUE(notice.Ask());
    LeftAloneNotice::Box box;
    ASSERT_TRUE(notice.Open(box, windows));
    for (std::uint32_t n = 11; n <= 15; ++n) {
        windows.Start(game(n).process);
        notice.Take(game(n));
        windows.End(game(n).process);
    }
    windows.End(game(10).process);
    notice.Closed();
    ASSERT_TRUE(notice.Ask()) << "boxes wait: the window posts itself the message";
    box.text[0] = 'X';
    EXPECT_FALSE(notice.Open(box, windows)) << "every game that waited has ended";
    EXPECT_EQ(box.text[0], 'X');
    EXPECT_FALSE(notice.Ask()) << "nothing waits any more";

    // A new game of another build still gets its box, and so do the ended ones' ids,
    // were they met again in a new window.
    EXPECT_EQ(BoxesShown(notice, {game(20)}, windows), Texts{OtherBuildText(7)});
    EXPECT_EQ(BoxesShown(notice, {{{0x2013, 4013}, LeftAloneWhy::Refused, 0}}, windows), Texts{kRefusedText});

    // One that ended and one that runs wait together: only the running one is shown.
    windows.Start(game(30).process);
    notice.Take(game(30));
    ASSERT_TRUE(notice.Ask());
    ASSERT_TRUE(notice.Open(box, windows));
    for (std::uint32_t n : {31u, 32u}) {
        windows.Start(game(n).process);
        notice.Take(game(n));
    }
    windows.End(game(31).process);
    notice.Closed();
    ASSERT_TRUE(notice.Ask());
    ASSERT_TRUE(notice.Open(box, windows));
    EXPECT_EQ(std::string(box.text.data()), OtherBuildText(5)) << "the running game's box, not the ended one's";
    notice.Closed();
    EXPECT_FALSE(notice.Ask());

    // A window handle that has come to another process is no longer that game's.
    windows.Start(game(40).process);
    notice.Take(game(40));
    ASSERT_TRUE(notice.Ask());
    ASSERT_TRUE(notice.Open(box, windows));
    windows.Start(game(41).process);
    notice.Take(game(41));
    windows.End(game(41).process);
    windows.Start({game(41).process.window, 9999});
    notice.Closed();
    ASSERT_TRUE(notice.Ask());
    EXPECT_FALSE(notice.Open(box, windows));
}

// A notice is advice: past the bound the oldest gives way, and the rest come in order.
TEST(LeftAloneQueue, KeepsTheNewestInOrderWithinItsBound) {
    trainer::LeftAloneRecords records;
    const std::size_t made = trainer::LeftAloneRecords::kCapacity + 3;
    std::vector<std::uint32_t> gaveWay;
    for (std::uint32_t n = 0; n < made; ++n) {
        if (const auto out = records.Push(LeftAlone{ProcessKey{0x1000, n}, LeftAloneWhy::Refused, 0})) {
            gaveWay.push_back(out->process.processId);
        }
    }
    std::vector<std::uint32_t> taken;
    LeftAlone record;
    while (records.Take(record)) taken.push_back(record.process.processId);
    std::vector<std::uint32_t> newest;
    for (std::uint32_t n = 3; n < made; ++n) newest.push_back(n);
    EXPECT_EQ(taken, newest);
    EXPECT_EQ(gaveWay, (std::vector<std::uint32_t>{0, 1, 2}));
    EXPECT_FALSE(records.Take(record));
    EXPECT_TRUE(records.Empty());
}

TEST(LeftAloneNotice, WhatItKeepsIsBounded) {
    const auto game = [](std::uint32_t pid) { return LeftAlone{{0x1000 + pid, pid}, LeftAloneWhy::OtherBuild, 7}; };

    // Games met while a box stays open: the oldest waiting box gives way, and its
    // process, forgotten with it, is told of when it is met again.
    LeftAloneNotice notice;
    FakeGameWindows windows;
    windows.Start(game(1).process);
    notice.Take(game(1));
    ASSERT_TRUE(notice.Ask());
    LeftAloneNotice::Box box;
    ASSERT_TRUE(notice.Open(box, windows));
    for (std::uint32_t pid = 2; pid <= 2 + LeftAloneNotice::kWaiting; ++pid) {
        windows.Start(game(pid).process);
        notice.Take(game(pid));
    }
    notice.Closed();
    std::size_t shown = 0;
    while (notice.Ask() && notice.Open(box, windows)) {
        ++shown;
        notice.Closed();
    }
    EXPECT_EQ(shown, LeftAloneNotice::kWaiting);
    EXPECT_EQ(BoxesShown(notice, {game(1), game(3)}), Texts{}) << "told of already";
    EXPECT_EQ(BoxesShown(notice, {game(2)}), Texts{OtherBuildText(7)}) << "the box that gave way";

    // The processes told of are the last kProcessesKept.
    LeftAloneNotice many;
    std::vector<LeftAlone> met;
    for (std::uint32_t pid = 1; pid <= LeftAloneNotice::kProcessesKept; ++pid) met.push_back(game(pid));
    EXPECT_EQ(BoxesShown(many, met).size(), LeftAloneNotice::kProcessesKept);
    EXPECT_EQ(BoxesShown(many, met), Texts{}) << "each still told of";
    EXPECT_EQ(BoxesShown(many, {game(100), game(1)}).size(), 2u) << "the oldest forgotten";
}

// Through the worker access, as the window runs it: records taken after each step, on
// a game of another build.
struct NoticeRig : trainer_fakes::WorkerRig {
    NoticeRig() {
        for (const trainer::CodePatchSite& site : trainer::kCodePatchSites) {
            for (std::uint32_t b = 0; b < 4; ++b) game.memory[site.address + b] = 0x8b;
        }
    }

    Texts Click(std::uintptr_t command) {
        WorkerRig::Click(command);
        return AfterSteps();
    }
    Texts Tick(std::uintptr_t timer) {
        WorkerRig::Tick(timer);
        return AfterSteps();
    }
    Texts AfterSteps() {
        std::vector<LeftAlone> met;
        LeftAlone record;
        while (access.TakeLeftAlone(record)) met.push_back(record);
        return BoxesShown(notice, met);
    }

    LeftAloneNotice notice;
};

TEST(LeftAloneNotice, AnotherBuildIsToldOfAtTheFirstClickAndNeverAgain) {
    NoticeRig rig;
    EXPECT_EQ(rig.Tick(6002), Texts{}) << "a tick with no flag on meets no game";
    EXPECT_EQ(rig.Click(502), Texts{OtherBuildText(7)});
    for (std::uintptr_t event : {6002, 6002, 505, 502, 523}) {
        EXPECT_EQ(event >= 6000 ? rig.Tick(event) : rig.Click(event), Texts{}) << "event " << event;
    }
    rig.game.gamePid = 5151;  // the game restarted: the same build, a new process
    EXPECT_EQ(rig.Tick(6002), Texts{OtherBuildText(7)});

    rig.game.gamePid = 6161;  // and then the right build
    for (const trainer::CodePatchSite& site : trainer::kCodePatchSites) {
        for (std::uint32_t b = 0; b < 4; ++b) rig.game.memory[site.address + b] = site.restoreBytes[b];
    }
    EXPECT_EQ(rig.Tick(6002), Texts{});
    EXPECT_EQ(rig.game.memory[0x4ce18a], 0x90) << "the right build is patched";
}

}  // namespace
