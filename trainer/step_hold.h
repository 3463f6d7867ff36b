// When the window holds the controller's game steps, so that those of the ticks and
// clicks that wait together go to the game as one batch, and where it must not.
//
// Rule: steps are held only while the outer message loop itself dispatches a message that
// carries them (WM_TIMER, WM_COMMAND), and only at that dispatch's own depth.
//   - Before the outer loop dispatches a message of any other kind, what is held goes over:
//     such a message may open a loop of its own (the system menu, a move or size, a message
//     box, a dialog), inside which the outer loop does not turn.
//   - The window procedure entered again inside a held dispatch is such a loop at work, or
//     a message on its way into one: what is held goes over there, and nothing more is held
//     until that dispatch returns. The one exception is an entry made by the controller's
//     own caption changes (a button repaints at once and asks its parent for a brush),
//     which pump no messages and so run no loop.
//   - Once no message waits, what is held goes over, before the loop waits for one.
// A step that is not held goes over at once, after those queued. So in any other loop each
// message's steps reach the game as they would without batching: a refresh within its
// tick, a click sent from another thread before its sender returns.
#pragma once

#include <cassert>
#include <cstdint>

namespace trainer {

// The calls of the game access that batch steps.
struct HeldSteps {
    virtual ~HeldSteps() = default;
    // From now on steps are queued.
    virtual void Hold() = 0;
    // Steps are no longer queued; those queued stay until the next hand-over.
    virtual void Release() = 0;
    // Hands the queued steps over as one batch and waits for it; ends Hold().
    virtual void HandOver() = 0;
};

// Single-threaded: every call comes from the window's thread.
class StepHold {
public:
    explicit StepHold(HeldSteps& steps) : steps_(steps) {}
    StepHold(const StepHold&) = delete;
    StepHold& operator=(const StepHold&) = delete;

    // The outer loop is about to dispatch a message; carriesSteps: a WM_TIMER or WM_COMMAND.
    void Dispatching(bool carriesSteps) {
        assert(depth_ == 0 && "the outer loop runs outside the window procedure");
        assert(!holding_);
        if (!carriesSteps) {
            Idle();
            return;
        }
        steps_.Hold();
        holding_ = true;
    }

    // The outer loop's dispatch has returned.
    void Dispatched() {
        assert(depth_ == 0);
        if (!holding_) return;
        steps_.Release();
        holding_ = false;
        pending_ = true;
    }

    // Whether steps may be queued from a held dispatch: the outer loop then takes a message
    // only if one waits, and calls Idle() when none does.
    bool Pending() const { return pending_; }

    // No message waits (or one is dispatched that may open a loop): what is queued goes over.
    void Idle() {
        assert(!holding_);
        if (!pending_) return;
        pending_ = false;
        steps_.HandOver();
    }

    // The window procedure was entered, and is about to return.
    void Entered() {
        ++depth_;
        if (holding_ && depth_ > 1 && inController_ == 0) {
            holding_ = false;  // the hand-over ends the hold: the rest of this dispatch holds nothing
            pending_ = false;
            steps_.HandOver();
        }
    }
    void Left() {
        assert(depth_ > 0);
        --depth_;
    }

    // Around each call of the controller, whose only platform calls change captions.
    void ControllerEntered() { ++inController_; }
    void ControllerLeft() {
        assert(inController_ > 0);
        --inController_;
    }

private:
    HeldSteps& steps_;
    bool holding_ = false;  // a held dispatch is under way and nothing has let its steps go
    bool pending_ = false;  // steps may be queued from a held dispatch that has returned
    int depth_ = 0;         // entries of the window procedure under way
    int inController_ = 0;  // controller calls under way
};

// Tells the hold of a span of the window's own work for as long as it lives: an entry of
// the window procedure, or a call of the controller. With no hold (the window before
// TrainerMain made one, or after), nothing.
class HoldSpan {
public:
    enum class Of : std::uint8_t { WindowProcedure, Controller };
    HoldSpan(StepHold* hold, Of of) : hold_(hold), of_(of) {
        if (hold_ == nullptr) return;
        if (of_ == Of::WindowProcedure) {
            hold_->Entered();
        } else {
            hold_->ControllerEntered();
        }
    }
    ~HoldSpan() {
        if (hold_ == nullptr) return;
        if (of_ == Of::WindowProcedure) {
            hold_->Left();
        } else {
            hold_->ControllerLeft();
        }
    }
    HoldSpan(const HoldSpan&) = delete;
    HoldSpan& operator=(const HoldSpan&) = delete;

private:
    StepHold* hold_;
    Of of_;
};

// The outer message loop's calls, under their Win32 names, on the one message it holds.
struct MessageQueue {
    virtual ~MessageQueue() = default;
    // PeekMessageA with PM_REMOVE; false when no message waits.
    virtual bool PeekMessageA() = 0;
    // GetMessageA: above 0 a message, 0 WM_QUIT, -1 a failure.
    virtual int GetMessageA() = 0;
    virtual bool IsQuit() const = 0;        // the message taken is WM_QUIT
    virtual bool CarriesSteps() const = 0;  // it is WM_TIMER or WM_COMMAND
    // TranslateMessage, then DispatchMessageA.
    virtual void DispatchMessageA() = 0;
    // What the window does once the held steps went over for want of a message.
    virtual void Idled() = 0;
};

// The outer message loop of the window, until WM_QUIT or a failed GetMessageA; returns
// what the last GetMessageA gave (0 for WM_QUIT). While steps may be held, a message is
// taken only if one waits, so that each message costs one request to the server, as
// with GetMessageA alone; once none waits, the held steps go over, then it waits.
inline int RunMessageLoop(StepHold& hold, MessageQueue& queue) {
    for (;;) {
        int got = 0;
        if (hold.Pending()) {
            if (!queue.PeekMessageA()) {
                hold.Idle();
                queue.Idled();
                continue;
            }
            got = queue.IsQuit() ? 0 : 1;
        } else {
            got = queue.GetMessageA();
        }
        if (got <= 0) return got;
        hold.Dispatching(queue.CarriesSteps());
        queue.DispatchMessageA();
        hold.Dispatched();
    }
}

}  // namespace trainer
