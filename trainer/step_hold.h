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

}  // namespace trainer
