#include "trainer/game_worker.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <map>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "fakes/trainer_fakes.h"
#include "trainer/cheat_controller.h"

namespace {

using trainer_fakes::BlockingProcessApi;
using trainer_fakes::FakeCaptionApi;
using trainer_fakes::FakeProcessApi;
using trainer_fakes::FakeThreadApi;
using Calls = std::vector<std::string>;

constexpr trainer::Window kMain = 0xabc;

// What an access to a game process that is known not to answer makes: the lookup only.
const Calls kSkipped = {"FindWindowA WinMain,GTA2", "GetWindowThreadProcessId 1234,out"};

// A game of the build the trainer is made for: its weapon block pointer leads to
// 0x6a0000, and its code patch sites hold the game's own instructions.
std::map<std::uint32_t, std::uint8_t> GameBuildMemory() {
    std::map<std::uint32_t, std::uint8_t> memory = {
        {0x673944, 0x00}, {0x673945, 0x00}, {0x673946, 0x6a}, {0x673947, 0x00}};
    for (const trainer::CodePatchSite& site : trainer::kCodePatchSites) {
        for (std::uint32_t i = 0; i < 4; ++i) memory[site.address + i] = site.restoreBytes[i];
    }
    return memory;
}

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

// One event as the window passes it on: a tick of a refresh timer, or a click.
void Play(trainer::CheatController& controller, std::uintptr_t event) {
    if (event >= 6000) {
        controller.OnCheatTimer(kMain, event);
    } else {
        controller.OnCheatCommand(kMain, event);
    }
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

// The trainer's controller over the worker hand-over, on a fake game whose armed call
// blocks; a blocked call lets the hand-over's wait run out. At its end the rig closes
// the hand-over and lets every blocked call return, so that its threads can be joined.
struct WorkerRig {
    WorkerRig() {
        game.memory = GameBuildMemory();
        threads.TerminatesIn(api);
    }
    ~WorkerRig() {
        access.Close();
        api.ReleaseAll();
        threads.JoinAll();
    }
    WorkerRig(const WorkerRig&) = delete;
    WorkerRig& operator=(const WorkerRig&) = delete;

    void Click(std::uintptr_t command) { controller.OnCheatCommand(kMain, command); }
    void Tick(std::uintptr_t timer) { controller.OnCheatTimer(kMain, timer); }
    void Play(std::uintptr_t event) { ::Play(controller, event); }
    // The end of a message-loop turn, where the window hands over what it holds.
    void Turn() { access.HandOver(); }
    // Makes the game stop answering: the next Gun refresh blocks and is given up.
    void StopGameAtGunTick() {
        api.BlockNext("VirtualProtectEx");
        Tick(6002);
    }
    // The calls made since the last call of this.
    Calls NewCalls() {
        const Calls all = api.Calls();
        const Calls fresh(all.begin() + static_cast<std::ptrdiff_t>(seen_), all.end());
        seen_ = all.size();
        return fresh;
    }

    FakeProcessApi game;
    FakeThreadApi threads;
    BlockingProcessApi api{game, [this] { threads.LetTimePass(); }};
    trainer::WorkerGameAccess access{api, threads};
    FakeCaptionApi captions;
    trainer::CheatController controller{access, captions};

private:
    std::size_t seen_ = 0;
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

// A game that was only slow (stopped, then continued) answers the call at last: the
// worker that made it was given up, so it closes its handle and makes no other call.
TEST(GameWorker, AGivenUpWorkerThatComesBackOnlyClosesItsHandleAndItsProcessIsServedAgain) {
    struct Case {
        const char* blocked;
        std::uintptr_t event;  // a click, or a tick at flag 1
        Calls late;            // the calls after the blocked one returns
        std::size_t servedAgain;  // the calls of the next click (523), after the kept one's
    };
    const Case cases[] = {
        {"OpenProcess", 523, {"CloseHandle 80"}, 6},  // the same click again: it alone runs
        {"VirtualProtectEx", 6002, {"CloseHandle 80"}, 6},  // a tick is not kept: the next repeats it
        {"WriteProcessMemory", 6002, {"CloseHandle 80"}, 6},
        // The pointer read first: no ammunition written late; the click is kept and runs first.
        {"ReadProcessMemory", 506, {"CloseHandle 80"}, 11 + 6},
        {"CloseHandle", 541, {}, 6},  // it had made every call: nothing kept
        // Its process not known yet, nothing is opened; "All Debug Functions OFF" is kept.
        {"GetWindowThreadProcessId", 545, {}, 10 * 6 + 6},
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

        rig.api.ReleaseAll();
        rig.threads.WaitForEnded(1);
        EXPECT_EQ(rig.NewCalls(), c.late);
        EXPECT_EQ(rig.game.openHandles, 0);
        EXPECT_EQ(rig.game.memory.count(0x6a0098), 0u) << "a late ammunition write";

        rig.Click(523);
        EXPECT_EQ(rig.NewCalls().size(), c.servedAgain) << "the process answers again";
    }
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
    rig.threads.WaitForEnded(1);
    EXPECT_EQ(rig.NewCalls(), Calls{}) << "a late call after the lookup";
    rig.Click(530);
    // The build check, "Force Noon" kept, then the click; the kept 523 and 530 gave way
    // to the later 530.
    EXPECT_EQ(rig.NewCalls().size(), 9u + 6u + 6u);
    EXPECT_EQ(rig.game.memory.count(0x595011), 1u) << "the kept click lost";
    EXPECT_EQ(rig.threads.Created(), 2);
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
    rig.threads.WaitForEnded(static_cast<int>(slots));
    rig.NewCalls();
    rig.Click(523);
    EXPECT_EQ(rig.NewCalls().size(), 9u + 6u) << "the build check of the new process, then the click";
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
        rig.threads.WaitForEnded(1);
        EXPECT_EQ(rig.NewCalls(), Calls{"CloseHandle 80"});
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
        rig.StopGameAtGunTick();
        rig.Click(505);  // Gun OFF
        rig.Click(523);  // a debug ON
        rig.Click(504);  // Machine Gun ON: its flag is 1
        rig.game.gamePid = c.pid;
        rig.game.gameWindow = c.window;
        rig.game.memory = GameBuildMemory();  // a fresh game
        rig.api.ReleaseAll();
        rig.threads.WaitForEnded(1);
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
    rig.threads.WaitForEnded(static_cast<int>(trainer::WorkerGameAccess::kWorkerSlots));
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
        rig.Click(502);  // Gun ON: a code patch, a pointer read and an ammunition write
        // The check, then the rest of the Gun's write and its other two accesses, or their lookups only.
        const Calls gun = rig.NewCalls();
        ASSERT_GE(gun.size(), 11u);
        EXPECT_EQ(Calls(gun.begin(), gun.begin() + 11),
                  WithBuildCheck({"FindWindowA WinMain,GTA2", "GetWindowThreadProcessId 1234,out"}, 4242, "80"));
        EXPECT_EQ(gun.size(), 11u + (c.gameBuild ? 4u + 5u + 6u : c.readFails ? 2u + 9u : 2u));
        for (std::uintptr_t event : {523, 6002, 522, 545}) rig.Play(event);
        const Calls later = rig.NewCalls();
        if (c.gameBuild) {
            EXPECT_EQ(rig.game.memory[0x6a0008], 0xde) << "the Gun's OFF write";
            // 523, the Gun's refresh, 522 (nine site writes, eleven pointer reads and
            // ammunition writes), 545: one open each, and no second check.
            EXPECT_EQ(std::count(later.begin(), later.end(), "OpenProcess 1f0fff,0,4242"), 1 + 3 + 31 + 10);
        } else {
            EXPECT_EQ(rig.game.memory, before) << "a byte of another build changed";
            const std::size_t opens = static_cast<std::size_t>(
                std::count_if(later.begin(), later.end(), [](const std::string& call) {
                    return call.rfind("OpenProcess", 0) == 0 || call.rfind("VirtualProtectEx", 0) == 0 ||
                           call.rfind("WriteProcessMemory", 0) == 0;
                }));
            // An unreadable process is checked again at each access (the pointer reads give
            // 0, so no ammunition write follows them), and never written.
            EXPECT_EQ(opens, c.readFails ? 1u + 2u + 20u + 10u : 0u);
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
        EXPECT_EQ(rig.NewCalls().size(), firstIsGame ? 2u + 9u : 2u + 9u + 4u);
        EXPECT_EQ(rig.game.memory.count(0x5ead9e), firstIsGame ? 0u : 1u);
    }
}

// A worker whose call never comes back is ended once its game process has ended, and
// only then: the threads and handles held stay bounded over any number of such games.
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
        rig.Turn();
    }
    rig.threads.EndProcess(rig.game.gamePid);
    rig.game.gamePid = 7000;
    rig.threads.Advance(1000);
    rig.Turn();
    rig.Turn();
    EXPECT_EQ(rig.threads.Terminated(), 101);
    rig.threads.WaitForTerminatedGone();
    EXPECT_LE(rig.threads.Live(), 2) << "more than the worker at work and one given up";
    EXPECT_LE(rig.threads.OpenHandles(), 3) << "thread handles kept past their threads";

    rig.NewCalls();
    rig.Click(523);
    EXPECT_EQ(rig.NewCalls().size(), 9u + 6u) << "the next game is served in full";
    EXPECT_EQ(rig.game.memory[0x5ead9e], 1);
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
    EXPECT_EQ(batched.NewCalls().size(), 17u + 6u) << "the held Gun refresh, then the click";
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
    rig.threads.WaitForEnded(1);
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
    rig.threads.WaitForEnded(1);  // the idle one; the blocked one is still out
    EXPECT_EQ(rig.threads.Ended(), 1);
    rig.Click(523);
    rig.Click(541);
    EXPECT_EQ(rig.NewCalls(), Calls{});
    EXPECT_EQ(rig.threads.Created(), 2);
}

}  // namespace
