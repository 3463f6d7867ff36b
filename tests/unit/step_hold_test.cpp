#include "trainer/step_hold.h"

#include <gtest/gtest.h>

#include <deque>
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

// What the outer loop takes, in order: a posted message (its handling runs in the
// dispatch), a message sent from another thread (handled inside PeekMessageA or
// GetMessageA, outside any dispatch), a point where no message waits, or WM_QUIT.
struct Scripted {
    enum class Kind { Posted, Sent, NoneWaits, Quit } kind;
    bool carriesSteps = false;
    std::function<void()> handling;
};

class FakeQueue final : public trainer::MessageQueue {
public:
    std::deque<Scripted> script;
    std::function<void()> idled;

    bool PeekMessageA() override {
        DeliverSent();
        if (script.empty() || script.front().kind == Scripted::Kind::NoneWaits) {
            if (!script.empty()) script.pop_front();
            return false;
        }
        Take();
        return true;
    }
    int GetMessageA() override {
        for (;;) {
            DeliverSent();
            if (script.empty() || script.front().kind != Scripted::Kind::NoneWaits) break;
            script.pop_front();  // GetMessageA waits it out
        }
        if (script.empty()) {
            ADD_FAILURE() << "the loop waits for a message that never comes";
            return -1;
        }
        Take();
        return taken_.kind == Scripted::Kind::Quit ? 0 : 1;
    }
    bool IsQuit() const override { return taken_.kind == Scripted::Kind::Quit; }
    bool CarriesSteps() const override { return taken_.carriesSteps; }
    void DispatchMessageA() override {
        if (taken_.handling) taken_.handling();
    }
    void Idled() override {
        if (idled) idled();
    }

private:
    void DeliverSent() {
        while (!script.empty() && script.front().kind == Scripted::Kind::Sent) {
            const Scripted sent = script.front();
            script.pop_front();
            sent.handling();
        }
    }
    void Take() {
        taken_ = script.front();
        script.pop_front();
    }

    Scripted taken_{Scripted::Kind::Quit, false, {}};
};

// The window's side: the window's own spans and message loop over the hold. Each
// controller call sets a caption (its button repaints at once and asks the window for
// a brush) and then runs its step.
struct Window {
    FakeAccess game;
    trainer::StepHold hold{game};
    FakeQueue queue;

    void Proc(const std::function<void()>& handling) {
        const trainer::HoldSpan entry(&hold, trainer::HoldSpan::Of::WindowProcedure);
        handling();
    }
    void Controller(const std::string& step) {
        const trainer::HoldSpan call(&hold, trainer::HoldSpan::Of::Controller);
        Proc([] {});  // WM_CTLCOLORBTN from the caption's repaint
        game.Run(step);
    }
    // A tick or a click reaching the window procedure, from whatever loop.
    void Step(const std::string& step) {
        Proc([&] { Controller(step); });
    }
    // A message posted to the window; carriesSteps: WM_TIMER or WM_COMMAND.
    void Post(bool carriesSteps, std::function<void()> handling) {
        queue.script.push_back({Scripted::Kind::Posted, carriesSteps, std::move(handling)});
    }
    void PostStep(const std::string& step) {
        Post(true, [this, step] { Step(step); });
    }
    void Send(const std::string& step) {
        queue.script.push_back({Scripted::Kind::Sent, true, [this, step] { Step(step); }});
    }
    void NoneWaits() { queue.script.push_back({Scripted::Kind::NoneWaits, false, {}}); }
    // Runs the loop over what was queued, then WM_QUIT.
    void RunLoop() {
        queue.script.push_back({Scripted::Kind::Quit, false, {}});
        EXPECT_EQ(trainer::RunMessageLoop(hold, queue), 0);
        EXPECT_TRUE(queue.script.empty()) << "the loop ended early";
    }
};

TEST(StepHold, TheTicksOfOneTurnGoAsOneBatchOnceNoMessageWaits) {
    Window w;
    Batches beforeIdle = {{"a sentinel"}};
    for (const char* tick : {"gun", "shotgun", "noon"}) w.PostStep(tick);
    w.Post(true, [&] { beforeIdle = w.game.sent; });  // a command with no step
    w.NoneWaits();
    Batches atIdle;
    w.queue.idled = [&] { atIdle = w.game.sent; };
    w.RunLoop();
    EXPECT_EQ(beforeIdle, Batches{}) << "the captions' repaints inside the controller let something go";
    EXPECT_EQ(atIdle, (Batches{{"gun", "shotgun", "noon"}}));
    EXPECT_EQ(w.game.sent, atIdle);
    EXPECT_FALSE(w.hold.Pending());
}

TEST(StepHold, AMessageOfAnotherKindLetsTheHeldStepsGoBeforeItIsDispatched) {
    Window w;
    w.PostStep("gun");
    Batches seenInside;
    w.Post(false, [&] { w.Proc([&] { seenInside = w.game.sent; }); });
    w.RunLoop();
    EXPECT_EQ(seenInside, (Batches{{"gun"}}));
    EXPECT_FALSE(w.hold.Pending());
}

TEST(StepHold, AClickThatTheOuterLoopDoesNotDispatchAsACommandGoesAtOnce) {
    Window w;
    w.PostStep("gun");
    w.Send("keep weapons");  // sent from another thread, handled inside PeekMessageA
    // A mouse click: the loop dispatches WM_LBUTTONUP to the button, which sends WM_COMMAND.
    w.PostStep("noon");
    w.Post(false, [&] { w.Step("free shopping"); });
    w.RunLoop();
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
        Batches beforeTick;
        Batches afterTick;
        Batches afterClick;
        w.PostStep("gun");
        w.Post(c.carriesSteps, [&] {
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
        w.PostStep("gun");
        w.PostStep("noon");
        w.NoneWaits();
        w.RunLoop();
        const Batch held = c.stepFirst ? Batch{"gun", "click"} : Batch{"gun"};
        if (c.notified) {
            EXPECT_EQ(beforeTick, (Batches{held})) << "the loop's first message lets the held steps go";
        }
        EXPECT_EQ(afterTick, (Batches{held, {"gun in loop"}}));
        EXPECT_EQ(afterClick, (Batches{held, {"gun in loop"}, {"sent click"}}));
        EXPECT_EQ(w.game.sent.back(), (Batch{"gun", "noon"})) << "batching goes on after the loop";
        EXPECT_FALSE(w.hold.Pending());
    }
}

}  // namespace
