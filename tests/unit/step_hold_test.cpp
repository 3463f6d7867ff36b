#include "trainer/step_hold.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

using Batch = std::vector<std::string>;
using Batches = std::vector<Batch>;

// The game access as the hold sees it: a step is queued while held, else it goes at once
// with those queued before it; a hand-over sends the queue as one batch.
class FakeAccess final : public trainer::HeldSteps {
public:
    void Hold() override { holding_ = true; }
    void Release() override { holding_ = false; }
    void HandOver() override {
        holding_ = false;
        Send();
    }
    void Run(const std::string& step) {
        queued_.push_back(step);
        if (!holding_) Send();
    }

    Batches sent;  // every batch handed over, in order

private:
    void Send() {
        if (!queued_.empty()) sent.push_back(queued_);
        queued_.clear();
    }

    bool holding_ = false;
    Batch queued_;
};

// The window's side, as trainer_window.cpp wires the hold: every entry of the window
// procedure is counted, and each controller call sets a caption (its button repaints at
// once and asks the window for a brush) and then runs its step.
struct Window {
    FakeAccess game;
    trainer::StepHold hold{game};

    void Proc(const std::function<void()>& handling) {
        hold.Entered();
        handling();
        hold.Left();
    }
    void Controller(const std::string& step) {
        hold.ControllerEntered();
        Proc([] {});  // WM_CTLCOLORBTN from the caption's repaint
        game.Run(step);
        hold.ControllerLeft();
    }
    // A tick or a click reaching the window procedure, from whatever loop.
    void Step(const std::string& step) {
        Proc([&] { Controller(step); });
    }
    // The outer loop's dispatch of a message; carriesSteps: WM_TIMER or WM_COMMAND.
    void Dispatch(bool carriesSteps, const std::function<void()>& handling) {
        hold.Dispatching(carriesSteps);
        handling();
        hold.Dispatched();
    }
    void OuterStep(const std::string& step) {
        Dispatch(true, [&] { Step(step); });
    }
};

TEST(StepHold, TheTicksOfOneTurnGoAsOneBatchOnceNoMessageWaits) {
    Window w;
    for (const char* tick : {"gun", "shotgun", "noon"}) w.OuterStep(tick);
    EXPECT_TRUE(w.game.sent.empty()) << "the captions' repaints inside the controller let nothing go";
    EXPECT_TRUE(w.hold.Pending());

    w.hold.Idle();
    EXPECT_EQ(w.game.sent, (Batches{{"gun", "shotgun", "noon"}}));
    EXPECT_FALSE(w.hold.Pending());
}

TEST(StepHold, AMessageOfAnotherKindLetsTheHeldStepsGoBeforeItIsDispatched) {
    Window w;
    w.OuterStep("gun");
    Batches seenInside;
    w.Dispatch(false, [&] { w.Proc([&] { seenInside = w.game.sent; }); });
    EXPECT_EQ(seenInside, (Batches{{"gun"}}));
    EXPECT_FALSE(w.hold.Pending());
}

TEST(StepHold, AClickThatTheOuterLoopDoesNotDispatchAsACommandGoesAtOnce) {
    Window w;
    w.OuterStep("gun");
    w.Step("keep weapons");  // sent from another thread, handled inside PeekMessageA
    EXPECT_EQ(w.game.sent, (Batches{{"gun", "keep weapons"}}));

    // A mouse click: the loop dispatches WM_LBUTTONUP to the button, which sends WM_COMMAND.
    w.OuterStep("noon");
    w.Dispatch(false, [&] { w.Step("free shopping"); });
    EXPECT_EQ(w.game.sent, (Batches{{"gun", "keep weapons"}, {"noon"}, {"free shopping"}}));
}

// Inside any loop that runs within a dispatch, each step goes over as it comes, and what
// was held before the loop went first; once the dispatch returns, batching goes on.
TEST(StepHold, InsideALoopWithinADispatchEveryStepGoesAtOnce) {
    struct Case {
        const char* loop;
        bool carriesSteps;  // the message whose dispatch runs the loop
        bool notified;      // the loop first tells the window it starts (WM_ENTERMENULOOP, WM_ENTERSIZEMOVE)
        bool stepFirst;     // the handler runs a step before it opens the loop
    };
    const Case cases[] = {
        {"system menu or move (WM_SYSCOMMAND)", false, true, false},
        {"message box opened by a click's handler", true, false, true},
        {"dialog opened by a tick's handler, announced", true, true, true},
        {"message box opened by a command with no step", true, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.loop);
        Window w;
        w.OuterStep("gun");
        Batches beforeTick;
        Batches afterTick;
        Batches afterClick;
        w.Dispatch(c.carriesSteps, [&] {
            w.Proc([&] {
                if (c.stepFirst) w.Controller("click");
                if (c.notified) w.Proc([] {});
                beforeTick = w.game.sent;
                w.Step("gun in loop");
                afterTick = w.game.sent;
                w.Step("sent click");
                afterClick = w.game.sent;
            });
        });
        const Batch held = c.stepFirst ? Batch{"gun", "click"} : Batch{"gun"};
        if (c.notified) {
            EXPECT_EQ(beforeTick, (Batches{held})) << "the loop's first message lets the held steps go";
        }
        EXPECT_EQ(afterTick, (Batches{held, {"gun in loop"}}));
        EXPECT_EQ(afterClick, (Batches{held, {"gun in loop"}, {"sent click"}}));
        EXPECT_FALSE(w.hold.Pending());

        w.OuterStep("gun");
        w.OuterStep("noon");
        w.hold.Idle();
        EXPECT_EQ(w.game.sent.back(), (Batch{"gun", "noon"})) << "batching goes on after the loop";
    }
}

}  // namespace
