// The worker hand-over while the game answers, and its batches: the same calls as on
// the window's thread, one hand-over per message-loop turn, and closing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "fakes/worker_rig.h"
#include "trainer/cheat_table.h"
#include "trainer/game_worker.h"

namespace {

using trainer_fakes::Calls;
using trainer_fakes::DirectRig;
using trainer_fakes::InOrder;
using trainer_fakes::Joined;
using trainer_fakes::kMain;
using trainer_fakes::Play;
using trainer_fakes::WithBuildCheck;
using trainer_fakes::WorkerRig;

// A click on every kind of button, and ticks at flag 0 and 1.
void PlayEveryKindOfEvent(trainer::CheatController& controller) {
    for (std::uintptr_t command : {502, 506, 541, 523, 530, 505, 522, 545, 502}) {
        controller.OnCheatCommand(kMain, command);
    }
    for (std::uintptr_t timer : {6002, 6006, 6041, 6042}) controller.OnCheatTimer(kMain, timer);
}

TEST(WorkerBatches, WhileTheGameAnswersTheCallsAreThoseOfTheWindowThreadInTheSameOrder) {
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

// The steps of one message-loop turn go over as one batch: the same calls in the same
// order as one by one, with one hand-over; a batch larger than its bound goes in parts.
TEST(WorkerBatches, TheStepsOfOneTurnGoOverAsOneBatch) {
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
TEST(WorkerBatches, AGivenUpBatchKeepsItsClicks) {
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

TEST(WorkerBatches, ClosingWaitsForNoWorkerAndTakesNoMoreSteps) {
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
