#include "trainer/game_worker.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <numeric>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "fakes/trainer_fakes.h"
#include "fakes/worker_rig.h"
#include "trainer/cheat_controller.h"

namespace {

using trainer_fakes::BlockingProcessApi;
using trainer_fakes::FakeCaptionApi;
using trainer_fakes::FakeProcessApi;
using trainer_fakes::FakeThreadApi;
using trainer_fakes::GameBuildMemory;
using trainer_fakes::kMain;
using trainer_fakes::Play;
using trainer_fakes::WorkerRig;
using Calls = std::vector<std::string>;

// What an access to a game process that is known not to answer makes: the lookup only.
const Calls kSkipped = {"FindWindowA WinMain,GTA2", "GetWindowThreadProcessId 1234,out"};

// The build check made on first meeting a process: one read of each code patch site.
Calls BuildCheck(std::uint32_t pid, const std::string& handle) {
    Calls calls = {"OpenProcess 1f0fff,0," + std::to_string(pid)};
    for (std::uint32_t site : {0x4ce18a, 0x4ce5ef, 0x4ce86f, 0x4cee48, 0x4cdf3e, 0x4cfaef, 0x4ce3e6}) {
        calls.push_back("ReadProcessMemory " + handle + "," + trainer_fakes::Hex(site) + ",00000000,4,null");
    }
    calls.push_back("CloseHandle " + handle);
    return calls;
}

// The calls with the build check where the first access has found its process.
Calls WithBuildCheck(Calls calls, std::uint32_t pid, const std::string& handle) {
    const Calls check = BuildCheck(pid, handle);
    calls.insert(calls.begin() + 2, check.begin(), check.end());
    return calls;
}

// The calls of "Keep Weapons After Death" ON on a process that answers.
Calls DebugOnCalls(std::uint32_t pid, const std::string& handle = "80", const std::string& window = "1234") {
    return {"FindWindowA WinMain,GTA2",
            "GetWindowThreadProcessId " + window + ",out",
            "OpenProcess 1f0fff,0," + std::to_string(pid),
            "VirtualProtectEx " + handle + ",5ead9e,1,40,out",
            "WriteProcessMemory " + handle + ",5ead9e,01,1,null",
            "CloseHandle " + handle};
}

// The controller straight on a game that always answers, each step on the caller's thread.
struct DirectRig {
    DirectRig() { game.memory = GameBuildMemory(); }
    DirectRig(const DirectRig&) = delete;
    DirectRig& operator=(const DirectRig&) = delete;

    FakeProcessApi game;
    trainer::OpenGate open;
    trainer::ProcessGameMemory memory{game, open};
    trainer::DirectGameAccess access{memory};
    FakeCaptionApi captions;
    trainer::CheatController controller{access, captions};
};

// A click on every kind of button, and ticks at flag 0 and 1.
void PlayEveryKindOfEvent(trainer::CheatController& controller) {
    for (std::uintptr_t command : {502, 506, 541, 523, 530, 505, 522, 545, 502}) {
        controller.OnCheatCommand(kMain, command);
    }
    for (std::uintptr_t timer : {6002, 6006, 6041, 6042}) controller.OnCheatTimer(kMain, timer);
}

TEST(GameWorker, WhileTheGameAnswersTheCallsAreThoseOfTheWindowThreadInTheSameOrder) {
    DirectRig direct;
    PlayEveryKindOfEvent(direct.controller);

    WorkerRig rig;
    PlayEveryKindOfEvent(rig.controller);

    // The first access checks the build; from then on the calls are the direct ones.
    EXPECT_EQ(rig.api.Calls(), WithBuildCheck(direct.game.calls, 4242, "80"));
    EXPECT_EQ(rig.captions.calls, direct.captions.calls);
    EXPECT_EQ(rig.game.memory, direct.game.memory);
    EXPECT_EQ(rig.game.openHandles, 0);
    EXPECT_EQ(rig.threads.Created(), 1) << "one worker takes every step";
    const std::vector<std::thread::id> callers = rig.api.Threads();
    EXPECT_EQ(std::count(callers.begin(), callers.end(), std::this_thread::get_id()), 0)
        << "a game call ran on the window's thread";
}

// A game killed or stopped in the middle of a call never answers it.
TEST(GameWorker, ACallThatNeverReturnsIsGivenUpAndItsProcessSkippedWhileTheWindowGoesOn) {
    WorkerRig rig;
    rig.Click(502);  // ON: flag 1 whatever becomes of the write
    rig.NewCalls();
    rig.api.BlockNext("VirtualProtectEx");
    rig.Tick(6002);
    EXPECT_EQ(rig.NewCalls(), (Calls{"FindWindowA WinMain,GTA2", "GetWindowThreadProcessId 1234,out",
                                     "OpenProcess 1f0fff,0,4242", "VirtualProtectEx 80,4ce18a,4,40,out"}));

    // The window goes on: every tick sets its caption, and the next accesses run but
    // stop short of the process that does not answer, so the blocked call is never repeated.
    for (int tick = 0; tick < 5; ++tick) {
        rig.captions.calls.clear();
        rig.Tick(6002);
        EXPECT_EQ(rig.captions.calls, (Calls{"GetDlgItem abc,502", "SetWindowTextA 101f6,Flarnix Gun 1"}));
        Calls skippedWriteAndRead = kSkipped;
        skippedWriteAndRead.insert(skippedWriteAndRead.end(), kSkipped.begin(), kSkipped.end());
        EXPECT_EQ(rig.NewCalls(), skippedWriteAndRead) << "tick " << tick;
    }
    rig.Click(523);
    EXPECT_EQ(rig.NewCalls(), kSkipped);
    EXPECT_EQ(rig.threads.Created(), 2) << "one worker given up, one fresh one for the steps after it";

    // A new game process is a game that answers: it gets the full sequence.
    rig.game.gamePid = 5151;
    rig.game.nextHandle = 0x90;
    rig.Click(523);
    EXPECT_EQ(rig.NewCalls(), WithBuildCheck({"FindWindowA WinMain,GTA2", "GetWindowThreadProcessId 1234,out",
                                              "OpenProcess 1f0fff,0,5151", "VirtualProtectEx 90,5ead9e,1,40,out",
                                              "WriteProcessMemory 90,5ead9e,01,1,null", "CloseHandle 90"},
                                             5151, "90"));
    EXPECT_EQ(rig.game.memory[0x5ead9e], 1);

    // When that one stops answering too, it holds one more worker, and no more than one.
    rig.api.BlockNext("WriteProcessMemory");
    rig.Click(523);
    for (int tick = 0; tick < 3; ++tick) rig.Tick(6002);
    EXPECT_EQ(rig.threads.Created(), 3);
    rig.NewCalls();
    rig.game.gamePid = 4242;
    rig.Click(530);
    EXPECT_EQ(rig.NewCalls(), kSkipped) << "the first game is still out";
    EXPECT_EQ(rig.threads.Ended(), 0);
}

std::map<std::uint32_t, std::uint8_t> InOrder(const std::vector<std::uintptr_t>& events);

// A game that was only slow (stopped, then continued) answers the call at last: the
// worker that made it was given up, finishes the step under way, on that process only,
// and takes the next steps; nothing is left open.
TEST(GameWorker, AGivenUpWorkerFinishesItsStepWhenItsCallComesBackAndIsUsedAgain) {
    struct Case {
        const char* blocked;
        std::uintptr_t event;  // a click, or a tick at flag 1
    };
    const Case cases[] = {
        {"OpenProcess", 523},
        {"VirtualProtectEx", 6002},
        {"WriteProcessMemory", 6002},
        {"ReadProcessMemory", 506},  // the pointer read, before the ammunition write
        {"CloseHandle", 541},        // it had made every call
        {"GetWindowThreadProcessId", 545},  // its process not known yet
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.blocked);
        WorkerRig rig;
        rig.Click(502);
        rig.NewCalls();
        rig.api.BlockNext(c.blocked);
        rig.Play(c.event);
        const Calls before = rig.NewCalls();
        ASSERT_FALSE(before.empty());
        EXPECT_EQ(before.back().substr(0, before.back().find(' ')), c.blocked);
        EXPECT_EQ(rig.threads.WaitsRanOut(), 1) << "the window gave the worker up";

        rig.api.ReleaseAll();
        ASSERT_TRUE(rig.threads.WaitForIdle(1));
        EXPECT_EQ(rig.game.memory, InOrder({502, c.event})) << "the step under way, finished late";
        EXPECT_EQ(rig.game.openHandles, 0);

        rig.Click(523);
        EXPECT_EQ(rig.game.memory, InOrder({502, c.event, 523})) << "the process answers again";
        EXPECT_EQ(rig.threads.Created(), 1) << "the worker that came back takes the next steps";
    }
}

// The trainer closing while a given-up worker is inside the build check: the check ends
// there, and closes the process handle it opened.
TEST(GameWorker, ABuildCheckCutShortClosesItsHandle) {
    WorkerRig rig;
    rig.api.BlockNext("ReadProcessMemory", 2);  // the third site of the first access's check
    rig.Click(523);
    ASSERT_EQ(rig.NewCalls().size(), 2u + 1u + 3u);
    rig.access.Close();
    rig.api.ReleaseAll();
    ASSERT_TRUE(rig.threads.WaitForEnded(1));
    EXPECT_EQ(rig.NewCalls(), Calls{"CloseHandle 80"}) << "the check went on, or left its handle open";
    EXPECT_EQ(rig.game.openHandles, 0);
    EXPECT_EQ(rig.game.memory.count(0x5ead9e), 0u);
}

// A worker given up before it knew its game process may be held by anything: the steps
// wait for it to come back, starting no more workers.
TEST(GameWorker, AWorkerGivenUpBeforeItKnewItsProcessHoldsBackTheSteps) {
    WorkerRig rig;
    rig.api.BlockNext("FindWindowA");
    rig.Click(523);
    EXPECT_EQ(rig.NewCalls(), Calls{"FindWindowA WinMain,GTA2"});
    rig.Click(530);
    rig.Click(541);
    EXPECT_EQ(rig.NewCalls(), Calls{});
    EXPECT_EQ(rig.threads.Created(), 1);

    rig.api.ReleaseAll();
    ASSERT_TRUE(rig.threads.WaitForIdle(1));
    EXPECT_EQ(rig.game.memory, InOrder({523})) << "the step under way, finished late";
    rig.Click(530);
    EXPECT_EQ(rig.game.memory, InOrder({523, 530, 541, 530})) << "a kept click lost";
    EXPECT_EQ(rig.threads.Created(), 1);
}

// The process belongs to one access: a worker given up in the lookup of its step's second
// access does not know which process holds it, so it holds back every step, not only
// those of the process its first access met.
TEST(GameWorker, AWorkerGivenUpInALaterAccessLookupHoldsBackTheSteps) {
    WorkerRig rig;
    rig.Click(502);
    rig.NewCalls();
    rig.api.BlockNext("FindWindowA", 1);  // the Gun refresh's pointer read
    rig.Tick(6002);
    const Calls refresh = rig.NewCalls();
    ASSERT_EQ(refresh.size(), 7u);
    EXPECT_EQ(refresh.back(), "FindWindowA WinMain,GTA2");
    rig.game.gamePid = 5151;  // even another game waits
    rig.Click(523);
    EXPECT_EQ(rig.NewCalls(), Calls{});
    EXPECT_EQ(rig.threads.Created(), 1);
}

// Each game process that stops answering keeps one worker; past the slots for them, steps are skipped.
TEST(GameWorker, TheWorkersOutAreBounded) {
    WorkerRig rig;
    const std::uint32_t slots = trainer::WorkerGameAccess::kWorkerSlots;
    for (std::uint32_t n = 0; n < slots; ++n) {
        rig.game.gamePid = 100 + n;
        rig.api.BlockNext("VirtualProtectEx");
        rig.Click(523);
    }
    EXPECT_EQ(rig.threads.Created(), static_cast<int>(slots));
    rig.NewCalls();
    rig.game.gamePid = 999;
    rig.Click(523);
    EXPECT_EQ(rig.NewCalls(), Calls{});

    rig.api.ReleaseAll();
    // The first back takes the next steps; the others end.
    ASSERT_TRUE(rig.threads.WaitForEnded(static_cast<int>(slots) - 1));
    ASSERT_TRUE(rig.threads.WaitForIdle(1));
    rig.NewCalls();
    rig.Click(523);
    EXPECT_EQ(rig.NewCalls(), WithBuildCheck(DebugOnCalls(999), 999, "80"))
        << "the build check of the new process, then the click once: the later one covers the kept one";
    EXPECT_EQ(rig.threads.Created(), static_cast<int>(slots));
}

// What the game holds after the same events run one by one on a game that always answers.
std::map<std::uint32_t, std::uint8_t> InOrder(const std::vector<std::uintptr_t>& events) {
    DirectRig direct;
    for (std::uintptr_t event : events) Play(direct.controller, event);
    return direct.game.memory;
}

std::vector<std::uintptr_t> Joined(std::vector<std::uintptr_t> a, const std::vector<std::uintptr_t>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Clicks made while the game does not answer are kept and run once it answers again:
// the game then holds what every click in order would have left, shared sites and group
// OFFs included, and the captions show the same flags.
TEST(GameWorker, ClicksWhileTheGameDoesNotAnswerReachItOnceItAnswersAgain) {
    const std::vector<std::uintptr_t> before = {502, 504, 508, 523, 524, 6002};  // the last tick blocks
    const std::vector<std::vector<std::uintptr_t>> whileStopped = {
        {505},                 // Gun OFF
        {522},                 // All Flarnix OFF
        {530},                 // a debug OFF
        {545},                 // All Debug Functions OFF
        {525},                 // a debug ON
        {525, 532},            // ON then OFF
        {502, 505},            // Gun: main (flag 0, applies once more), then OFF
        {505, 502},            // OFF, then main: the patch is back
        {510, 509},            // Grenade ON, then Molotov OFF: their shared site restored
        {509, 510},            // Molotov OFF, then Grenade ON: patched
        {522, 518},            // all OFF, then S-Machine Gun ON over Machine Gun's site
        {518, 522, 530, 545, 523},
    };
    for (const std::vector<std::uintptr_t>& clicks : whileStopped) {
        SCOPED_TRACE(testing::PrintToString(clicks));
        WorkerRig rig;
        for (std::size_t i = 0; i + 1 < before.size(); ++i) rig.Click(before[i]);
        rig.StopGameAtGunTick();
        for (std::uintptr_t click : clicks) rig.Click(click);
        rig.Turn();
        rig.NewCalls();

        rig.api.ReleaseAll();
        ASSERT_TRUE(rig.threads.WaitForEnded(1)) << "the given-up worker, back after its refresh";
        rig.Turn();
        EXPECT_EQ(rig.game.memory, InOrder(Joined(before, clicks)));
        EXPECT_EQ(rig.game.openHandles, 0);
    }
}

// Kept steps belong to the process they were clicked for: one that ended meanwhile gets
// nothing more, and the next process gets only what the flags ask of it.
TEST(GameWorker, KeptClicksAreDroppedWhenTheirProcessEnds) {
    struct Case {
        const char* what;
        std::uint32_t pid;
        trainer::Window window;
    };
    const Case cases[] = {
        {"a new process", 5151, 0x1234},
        {"the process id used again, by another window", 4242, 0x5678},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WorkerRig rig;
        rig.Click(502);
        rig.StopGameAtGunTick("WriteProcessMemory");  // made, and lost with the old game
        rig.Click(505);  // Gun OFF
        rig.Click(523);  // a debug ON
        rig.Click(504);  // Machine Gun ON: its flag is 1
        rig.game.gamePid = c.pid;
        rig.game.gameWindow = c.window;
        rig.game.memory = GameBuildMemory();  // a fresh game
        rig.api.ReleaseAll();
        ASSERT_TRUE(rig.threads.WaitForEnded(1));
        rig.NewCalls();

        rig.Turn();
        for (const std::string& call : rig.NewCalls()) {
            EXPECT_EQ(call.find("OpenProcess"), std::string::npos) << call;
        }
        rig.Tick(6002);  // Gun: flag 0, nothing
        rig.Tick(6004);  // Machine Gun: flag 1, its refresh
        const Calls calls = rig.NewCalls();
        ASSERT_FALSE(calls.empty());
        EXPECT_EQ(calls[2], "OpenProcess 1f0fff,0," + std::to_string(c.pid)) << "the build check";
        EXPECT_EQ(rig.game.memory, InOrder({504})) << "more than the Machine Gun's flag asks";
        EXPECT_EQ(rig.access.Dropped(trainer::DropWhy::ProcessGone), 3u) << "the three clicks kept for the old game";
        EXPECT_EQ(rig.access.Dropped(trainer::DropWhy::RoomFull), 0u);
    }
}

// With every slot taken the clicks wait; they run once a worker comes back.
TEST(GameWorker, ClicksMadeWhileEverySlotIsTakenRunLater) {
    WorkerRig rig;
    for (std::uint32_t n = 0; n < trainer::WorkerGameAccess::kWorkerSlots; ++n) {
        rig.game.gamePid = 100 + n;
        rig.api.BlockNext("VirtualProtectEx");
        rig.Click(523);
    }
    rig.game.gamePid = 999;
    rig.NewCalls();
    rig.Click(545);
    rig.Click(541);
    rig.Click(508);
    EXPECT_EQ(rig.NewCalls(), Calls{});

    rig.api.ReleaseAll();
    ASSERT_TRUE(rig.threads.WaitForEnded(static_cast<int>(trainer::WorkerGameAccess::kWorkerSlots) - 1));
    ASSERT_TRUE(rig.threads.WaitForIdle(1));
    rig.Turn();
    EXPECT_EQ(rig.game.memory, InOrder({523, 545, 541, 508}));
}

// The first access to a process reads its seven code patch sites; with fewer than four
// holding the game's own instruction or the patch, it is another build and is left alone.
TEST(GameWorker, AnotherBuildOfTheGameIsLeftAlone) {
    using Sites = std::array<const char*, 7>;  // what each site holds: r restore, p patch, x other code
    struct Case {
        const char* what;
        Sites sites;
        bool readFails;
        bool gameBuild;
    };
    const Case cases[] = {
        {"all restore", {"r", "r", "r", "r", "r", "r", "r"}, false, true},
        {"all patched", {"p", "p", "p", "p", "p", "p", "p"}, false, true},
        {"mixed", {"p", "r", "p", "r", "r", "p", "r"}, false, true},
        {"four good of seven", {"x", "r", "x", "p", "x", "r", "r"}, false, true},
        {"three good of seven", {"x", "r", "x", "p", "x", "r", "x"}, false, false},
        {"other code everywhere", {"x", "x", "x", "x", "x", "x", "x"}, false, false},
        {"unreadable", {"r", "r", "r", "r", "r", "r", "r"}, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WorkerRig rig;
        for (std::size_t i = 0; i < trainer::kCodePatchSites.size(); ++i) {
            const trainer::CodePatchSite& site = trainer::kCodePatchSites[i];
            for (std::uint32_t b = 0; b < 4; ++b) {
                const std::string kind = c.sites[i];
                rig.game.memory[site.address + b] = kind == "r"   ? site.restoreBytes[b]
                                                    : kind == "p" ? std::uint8_t{0x90}
                                                                  : static_cast<std::uint8_t>(0x8b + b);
            }
        }
        rig.game.readFails = c.readFails;
        const auto before = rig.game.memory;
        DirectRig direct;  // the same game, each access straight, with no build check
        direct.game.memory = before;
        rig.Click(502);  // Gun ON: a code patch, a pointer read and an ammunition write
        // The check, then the rest of the Gun's write and its other two accesses, or their lookups only.
        Calls check = WithBuildCheck({"FindWindowA WinMain,GTA2", "GetWindowThreadProcessId 1234,out"}, 4242, "80");
        if (c.readFails) check.insert(check.begin() + 4, "GetLastError");  // not a refusal: asked once
        const Calls gun = rig.NewCalls();
        ASSERT_GE(gun.size(), check.size());
        EXPECT_EQ(Calls(gun.begin(), gun.begin() + static_cast<std::ptrdiff_t>(check.size())), check);
        direct.controller.OnCheatCommand(kMain, 502);
        Calls lookupsOnly = check;
        lookupsOnly.insert(lookupsOnly.end(), kSkipped.begin(), kSkipped.end());  // the pointer read's: no block
        EXPECT_EQ(gun, c.gameBuild ? WithBuildCheck(direct.game.calls, 4242, "80") : lookupsOnly);
        direct.game.calls.clear();
        for (std::uintptr_t event : {523, 6002, 522, 545}) {
            rig.Play(event);
            Play(direct.controller, event);
        }
        const Calls later = rig.NewCalls();
        const auto count = [&](const char* name) {
            return std::count_if(later.begin(), later.end(),
                                 [&](const std::string& call) { return call.rfind(name, 0) == 0; });
        };
        if (c.gameBuild) {
            EXPECT_EQ(later, direct.game.calls) << "a second check, or calls other than the direct ones";
            EXPECT_EQ(rig.game.memory, direct.game.memory);
        } else {
            EXPECT_EQ(rig.game.memory, before) << "a byte of another build changed";
            EXPECT_EQ(count("VirtualProtectEx") + count("WriteProcessMemory"), 0);
            // Another build is asked again once at each click (523, 522, 545), and not by a
            // refresh within two seconds of the last check; an unknown verdict holds for a
            // while, and no access checks again meanwhile.
            EXPECT_EQ(count("OpenProcess"), c.readFails ? 0 : 3);
        }
    }
}

// A process id that a later process uses again does not inherit the verdict: the window
// differs, and the process is checked afresh.
TEST(GameWorker, AReusedProcessIdIsCheckedAgain) {
    for (const bool firstIsGame : {true, false}) {
        SCOPED_TRACE(firstIsGame ? "game, then another build" : "another build, then the game");
        WorkerRig rig;
        const auto game = GameBuildMemory();
        auto other = game;
        for (const trainer::CodePatchSite& site : trainer::kCodePatchSites) other[site.address] = 0x8b;
        rig.game.memory = firstIsGame ? game : other;
        rig.Click(523);
        EXPECT_EQ(rig.game.memory.count(0x5ead9e), firstIsGame ? 1u : 0u);

        rig.game.gameWindow = 0x5678;  // pid 4242 again
        rig.game.memory = firstIsGame ? other : game;
        rig.NewCalls();
        rig.Click(523);
        const Calls lookups = {"FindWindowA WinMain,GTA2", "GetWindowThreadProcessId 5678,out"};
        EXPECT_EQ(rig.NewCalls(), WithBuildCheck(firstIsGame ? lookups : DebugOnCalls(4242, "80", "5678"), 4242, "80"));
        EXPECT_EQ(rig.game.memory.count(0x5ead9e), firstIsGame ? 0u : 1u);
    }
}

// A worker whose call never comes back is ended once its game process has ended, and
// only then; once its thread is gone, the thread handle and the process handle it held
// are closed. Over any number of such games nothing is left behind: with the trainer
// closed, no handle of any kind is open in the fakes.
TEST(GameWorker, AWorkerBlockedOnAGameThatEndedIsReclaimed) {
    WorkerRig rig;
    rig.Click(523);
    rig.api.BlockNext("VirtualProtectEx");
    rig.Click(530);  // blocks: the game stopped
    for (int turn = 0; turn < 3; ++turn) {
        rig.threads.Advance(1000);
        rig.Turn();
    }
    EXPECT_EQ(rig.threads.Terminated(), 0) << "a worker ended while its process still runs";

    for (std::uint32_t game = 0; game < 100; ++game) {
        const std::uint32_t pid = rig.game.gamePid;
        rig.threads.EndProcess(pid);
        rig.game.gamePid = 6000 + game;  // the next game
        rig.api.BlockNext("VirtualProtectEx");
        rig.Click(523);  // served, then blocks in its turn: that game ends the same way
        rig.threads.Advance(1000);
        rig.Turn();  // ends the worker of the game ended before
        // A thread ended is gone only some time later; its slot is used again after that.
        ASSERT_TRUE(rig.threads.WaitForTerminatedGone());
    }
    rig.threads.EndProcess(rig.game.gamePid);
    rig.game.gamePid = 7000;
    rig.threads.Advance(1000);
    rig.Turn();
    EXPECT_EQ(rig.threads.Terminated(), 101);
    ASSERT_TRUE(rig.threads.WaitForTerminatedGone());
    rig.Turn();  // the first turn after the threads are gone closes what they held
    EXPECT_EQ(rig.threads.Live(), 1) << "more than the worker at work";
    EXPECT_EQ(rig.threads.OpenHandles(), 1) << "handles kept past their threads";
    EXPECT_EQ(rig.game.openHandles, 0) << "game process handles of the ended workers";

    rig.NewCalls();
    rig.Click(523);
    EXPECT_EQ(rig.NewCalls(), WithBuildCheck(DebugOnCalls(7000), 7000, "80")) << "the next game is served in full";
    EXPECT_EQ(rig.game.memory[0x5ead9e], 1);

    rig.access.Close();
    ASSERT_TRUE(rig.threads.WaitForEnded(rig.threads.Created()));
    rig.Turn();
    EXPECT_EQ(rig.threads.OpenHandles(), 0);
    EXPECT_EQ(rig.game.openHandles, 0);
}

// A game that is slow but answers (each call 80 ms here) has the window back within the
// bound in all, however many accesses the steps make: "All Flarnix OFF" makes 31. The
// worker finishes the step under way, the clicks made meanwhile are kept and run in
// order after it, and the worker is used again.
TEST(GameWorker, ASlowGameHasTheWindowBackWithinTheBoundAndLosesNoClick) {
    const std::vector<std::uintptr_t> before = {502, 504, 508, 523};
    // Each with few accesses, so that skipping them takes the worker for them less than the bound.
    const std::vector<std::uintptr_t> meanwhile = {530, 505, 502, 541, 524};
    for (const bool clicksMeanwhile : {false, true}) {
        SCOPED_TRACE(clicksMeanwhile ? "clicks while the worker is out" : "no click meanwhile");
        WorkerRig rig;
        for (std::uintptr_t click : before) rig.Click(click);
        rig.threads.TakeWaitsAsked();
        rig.api.EachCallTakes([&] { rig.threads.Advance(80); });
        if (clicksMeanwhile) rig.api.BlockNext("WriteProcessMemory");  // holds it out while the clicks come
        rig.Click(522);
        const std::vector<std::uint32_t> asked = rig.threads.TakeWaitsAsked();
        EXPECT_LE(std::accumulate(asked.begin(), asked.end(), std::uint32_t{0}), trainer::WorkerGameAccess::kWaitMs)
            << "the window waited past its bound in all";
        EXPECT_EQ(rig.threads.WaitsRanOut(), 1) << "the click was done within the bound";

        std::vector<std::uintptr_t> all = Joined(before, {522});
        if (clicksMeanwhile) {
            for (std::uintptr_t click : meanwhile) rig.Click(click);
            EXPECT_EQ(rig.threads.Created(), 2) << "one worker for the clicks, which keeps them";
            rig.api.ReleaseAll();
            ASSERT_TRUE(rig.threads.WaitForEnded(1)) << "the worker out, back";
            all = Joined(all, meanwhile);
        } else {
            ASSERT_TRUE(rig.threads.WaitForIdle(1)) << "the worker out, back";
            EXPECT_EQ(rig.threads.Created(), 1);
        }
        EXPECT_EQ(rig.game.memory, InOrder(Joined(before, {522}))) << "All Flarnix OFF, finished late";
        rig.api.EachCallTakes([] {});  // the game answers at speed again
        rig.Turn();
        EXPECT_EQ(rig.game.memory, InOrder(all)) << "a click lost or out of order";
        EXPECT_EQ(rig.threads.Live(), 1) << "threads piled up";
        EXPECT_EQ(rig.threads.OpenHandles(), 1) << "thread handles piled up";
        EXPECT_EQ(rig.game.openHandles, 0);
    }
}

// What a first access finds decides the verdict on its process, how long that holds,
// and what the window is told. Probes: a click at once, 500 ms on and 1000 ms on.
TEST(GameWorker, TheBuildVerdictHoldsAsLongAsItsKindAndTellsTheWindowWhatWasLeftAlone) {
    struct Case {
        const char* what;
        std::function<void(FakeProcessApi&)> arrange;
        std::vector<int> checks;  // build checks made by each probe
        std::optional<trainer::LeftAlone> notice;
        bool written;
    };
    const trainer::ProcessKey game{0x1234, 4242};
    const auto otherAt = [](std::size_t count) {
        return [count](FakeProcessApi& api) {
            for (std::size_t i = 0; i < count; ++i) api.memory[trainer::kCodePatchSites[i].address] = 0x8b;
        };
    };
    const Case cases[] = {
        {"the right build", [](FakeProcessApi&) {}, {1, 0, 0}, std::nullopt, true},
        {"another build, 4 sites other", otherAt(4), {1, 1, 1},
         trainer::LeftAlone{game, trainer::LeftAloneWhy::OtherBuild, 4}, false},
        {"another build, 7 sites other", otherAt(7), {1, 1, 1},
         trainer::LeftAlone{game, trainer::LeftAloneWhy::OtherBuild, 7}, false},
        {"OpenProcess refused", [](FakeProcessApi& api) {
             api.nextHandle = 0;
             api.openError = trainer::kErrorAccessDenied;
         },
         {1, 0, 1}, trainer::LeftAlone{game, trainer::LeftAloneWhy::Refused, 0}, false},
        {"every read refused", [](FakeProcessApi& api) {
             api.readFails = true;
             api.readError = trainer::kErrorAccessDenied;
         },
         {1, 0, 1}, trainer::LeftAlone{game, trainer::LeftAloneWhy::Refused, 0}, false},
        {"a read cut short", [](FakeProcessApi& api) {
             api.readFails = true;
             api.readError = trainer::kErrorPartialCopy;
         },
         {1, 0, 1}, std::nullopt, false},
        {"the process gone", [](FakeProcessApi& api) {
             api.nextHandle = 0;
             api.openError = trainer::kErrorInvalidParameter;
         },
         {1, 0, 1}, std::nullopt, false},
        {"no game window", [](FakeProcessApi& api) { api.gameWindow = 0; }, {0, 0, 0}, std::nullopt, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WorkerRig rig;
        c.arrange(rig.game);
        std::vector<int> checks;
        for (std::uintptr_t click : {523, 530, 523}) {
            rig.Click(click);
            const Calls calls = rig.NewCalls();
            checks.push_back(static_cast<int>(std::count_if(calls.begin(), calls.end(), [](const std::string& call) {
                return call.rfind("ReadProcessMemory", 0) == 0 && call.find(",4ce18a,") != std::string::npos;
            })));
            if (checks.size() == 1) {
                EXPECT_EQ(rig.game.memory.count(0x5ead9e), c.written ? 1u : 0u);
            }
            rig.threads.Advance(500);
        }
        EXPECT_EQ(checks, c.checks);
        // One record for each check that found the process left alone; the window shows one box.
        std::vector<trainer::LeftAlone> notices;
        trainer::LeftAlone notice;
        while (rig.access.TakeLeftAlone(notice)) notices.push_back(notice);
        const auto checked = static_cast<std::size_t>(checks[0] + checks[1] + checks[2]);
        EXPECT_EQ(notices, c.notice ? std::vector<trainer::LeftAlone>(checked, *c.notice)
                                    : std::vector<trainer::LeftAlone>{});
        EXPECT_EQ(rig.game.openHandles, 0);
    }
}

// A game whose code is not in place yet at the first access (every site 00 00 00 00)
// is another build for now; it is asked again at the next click, and by a refresh two
// seconds on, and patched once its code is there.
TEST(GameWorker, AGameWhoseCodeWasNotInPlaceYetIsPatchedOnceItIs) {
    for (const bool byClick : {true, false}) {
        SCOPED_TRACE(byClick ? "asked again at a click" : "asked again by a refresh");
        WorkerRig rig;
        const auto right = rig.game.memory;
        for (const trainer::CodePatchSite& site : trainer::kCodePatchSites) {
            for (std::uint32_t b = 0; b < 4; ++b) rig.game.memory[site.address + b] = 0;
        }
        rig.Click(502);  // the Gun on
        EXPECT_EQ(rig.game.memory[0x4ce18a], 0);
        trainer::LeftAlone notice;
        ASSERT_TRUE(rig.access.TakeLeftAlone(notice));
        EXPECT_EQ(notice.sitesOther, 7);

        for (const auto& [address, value] : right) rig.game.memory[address] = value;  // its code is in place
        rig.threads.Advance(1000);
        rig.Tick(6002);
        EXPECT_EQ(rig.Bytes(0x4ce18a, 4), "c6460214") << "a refresh asked again within two seconds";
        rig.threads.Advance(500);
        if (byClick) {
            rig.Click(523);  // a click asks again whenever it comes
        } else {
            rig.Tick(6002);
            EXPECT_EQ(rig.Bytes(0x4ce18a, 4), "c6460214") << "a refresh asked again within two seconds";
            rig.threads.Advance(500);
        }
        rig.Tick(6002);
        EXPECT_EQ(rig.Bytes(0x4ce18a, 4), "90909090");
        EXPECT_EQ(rig.game.memory[0x6a0008], 0xff) << "the Gun's ammunition";
        EXPECT_FALSE(rig.access.TakeLeftAlone(notice)) << "the right build is no notice";
    }
}

// The steps of one message-loop turn go over as one batch: the same calls in the same
// order as one by one, with one hand-over; a batch larger than its bound goes in parts.
TEST(GameWorker, TheStepsOfOneTurnGoOverAsOneBatch) {
    WorkerRig one;
    PlayEveryKindOfEvent(one.controller);
    for (std::uint32_t timer : trainer::kTimerStartOrder) one.Tick(timer);

    WorkerRig batched;
    batched.access.Hold();
    PlayEveryKindOfEvent(batched.controller);
    for (std::uint32_t timer : trainer::kTimerStartOrder) batched.Tick(timer);
    EXPECT_EQ(batched.api.Calls(), Calls{}) << "a step ran before the turn ended";
    batched.Turn();
    EXPECT_EQ(batched.api.Calls(), one.api.Calls());
    EXPECT_EQ(batched.captions.calls, one.captions.calls);
    EXPECT_EQ(batched.game.memory, one.game.memory);
    EXPECT_EQ(batched.threads.HandOvers(), 1u);
    EXPECT_GT(one.threads.HandOvers(), 10u);

    const std::size_t bound = trainer::WorkerGameAccess::kQueuedSteps;
    batched.access.Hold();
    for (std::size_t n = 0; n < 2 * bound + 1; ++n) batched.Tick(6002);
    EXPECT_EQ(batched.threads.HandOvers(), 3u) << "two full batches went over while the turn went on";
    batched.Turn();
    EXPECT_EQ(batched.threads.HandOvers(), 4u);

    // A step outside the held part of a turn (a message sent from another thread, whose
    // sender waits) goes at once, with those queued before it.
    batched.access.Hold();
    batched.Tick(6002);
    batched.access.Release();
    batched.NewCalls();
    batched.Click(523);
    EXPECT_EQ(batched.threads.HandOvers(), 5u);
    DirectRig direct;  // the same flags: the Gun's is on
    PlayEveryKindOfEvent(direct.controller);
    direct.game.calls.clear();
    Play(direct.controller, 6002);
    Play(direct.controller, 523);
    EXPECT_EQ(batched.NewCalls(), direct.game.calls) << "the held Gun refresh, then the click";
}

// A batch given up keeps every click in it, the one under way and those after it.
TEST(GameWorker, AGivenUpBatchKeepsItsClicks) {
    const std::vector<std::uintptr_t> before = {502, 523};
    const std::vector<std::uintptr_t> turn = {6002, 505, 530, 541, 6041};  // the first blocks
    WorkerRig rig;
    for (std::uintptr_t click : before) rig.Click(click);
    rig.access.Hold();
    rig.api.BlockNext("VirtualProtectEx");
    for (std::uintptr_t event : turn) rig.Play(event);
    rig.Turn();
    EXPECT_EQ(rig.game.memory[0x5ead9e], 1) << "a step after the blocked one ran";

    rig.api.ReleaseAll();
    ASSERT_TRUE(rig.threads.WaitForIdle(1));
    rig.Turn();
    EXPECT_EQ(rig.game.memory, InOrder(Joined(before, turn)));
}

TEST(GameWorker, ClosingWaitsForNoWorkerAndTakesNoMoreSteps) {
    WorkerRig rig;
    rig.api.BlockNext("VirtualProtectEx");
    rig.Click(523);
    rig.Click(530);  // on the fresh worker, which is idle now
    rig.NewCalls();

    rig.access.Close();
    ASSERT_TRUE(rig.threads.WaitForEnded(1));  // the idle one; the blocked one is still out
    EXPECT_EQ(rig.threads.Ended(), 1);
    rig.Click(523);
    rig.Click(541);
    EXPECT_EQ(rig.NewCalls(), Calls{});
    EXPECT_EQ(rig.threads.Created(), 2);
}

}  // namespace
