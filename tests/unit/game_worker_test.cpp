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

using trainer_fakes::Calls;
using trainer_fakes::DebugOnCalls;
using trainer_fakes::DirectRig;
using trainer_fakes::GameBuildMemory;
using trainer_fakes::InOrder;
using trainer_fakes::Joined;
using trainer_fakes::kMain;
using trainer_fakes::kSkipped;
using trainer_fakes::Play;
using trainer_fakes::WithBuildCheck;
using trainer_fakes::WorkerRig;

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

// A worker that comes back while another is out that had not found its process leaves
// the steps to that one: it may be held by the same game, and a step of a later click
// must not land before it.
TEST(GameWorker, AWorkerBackWhileAnotherIsOutUnknownTakesNoSteps) {
    WorkerRig rig;
    rig.Click(502);
    rig.StopGameAtGunTick();  // the first worker, out on the game
    rig.api.BlockNext("FindWindowA");
    rig.Click(523);  // the second, out before it found its process
    ASSERT_EQ(rig.threads.Created(), 2);

    rig.api.ReleaseFirst(1);  // the first comes back
    ASSERT_TRUE(rig.threads.WaitForEnded(1)) << "the first worker took the steps";
    rig.Click(530);
    EXPECT_EQ(rig.threads.Created(), 2) << "a worker started while one is out that may be held by anything";
    EXPECT_EQ(rig.game.memory, InOrder({502, 6002})) << "a later click ran before the one out";

    rig.api.ReleaseAll();
    ASSERT_TRUE(rig.threads.WaitForIdle(1));
    rig.Turn();
    EXPECT_EQ(rig.game.memory, InOrder({502, 6002, 523, 530}));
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

}  // namespace
