/*
 * Turns records of games left alone into box texts, released one at a time. Take() filters out
 * processes already told of and queues the rest; Ask(), Open() and Closed() then step one state
 * variable round, so a second box cannot open over the first. The told list and the waiting queue
 * are kept in step: a record that leaves the queue unseen also leaves the list.
 */
#include "trainer/left_alone_notice.h"

#include <cassert>

namespace trainer {

namespace {

// Shifts later items down, so order holds and index 0 stays the oldest. Needs at < count.
template <typename T, std::size_t N>
void RemoveAt(std::array<T, N>& items, std::size_t& count, std::size_t at) {
    for (std::size_t i = at; i + 1 < count; ++i) items[i] = items[i + 1];
    --count;
}

}  // namespace

// Writes without a bounds check: TextsFit() proves at compile time that each text, three digits
// and the end fit.
void ComposeLeftAloneText(const LeftAlone& met, std::array<char, kLeftAloneTextSize>& out) {
    const char* text = kLeftAloneTexts[static_cast<std::size_t>(met.why)].text;
    const std::size_t markLength = TextLength(kSitesOtherMark);
    std::size_t n = 0;
    for (std::size_t i = 0; text[i] != '\0';) {
        if (StartsWith(text + i, kSitesOtherMark)) {
            // The count in decimal, most significant digit first.
            char digits[3];
            std::size_t count = 0;
            unsigned value = met.sitesOther;
            // Runs at least once, so 0 gives "0". For 12 it stores '2', then '1', and the next
            // loop writes them backwards as "12".
            do {
                digits[count++] = static_cast<char>('0' + value % 10);
                value /= 10;
            } while (value > 0);
            while (count > 0) out[n++] = digits[--count];
            i += markLength;
        } else {
            out[n++] = text[i++];
        }
    }
    out[n] = '\0';
}

void LeftAloneNotice::Take(const LeftAlone& met) {
    if (Told(met.process)) return;
    // With 16 processes kept, the oldest makes room for the new one.
    if (toldCount_ == told_.size()) RemoveAt(told_, toldCount_, 0);
    told_[toldCount_++] = met.process;
    if (const auto gaveWay = waiting_.Push(met)) Forget(gaveWay->process);
}

bool LeftAloneNotice::Ask() {
    if (state_ != State::Idle || waiting_.Empty()) return false;
    state_ = State::Asked;
    return true;
}

void LeftAloneNotice::NotAsked() {
    // Only Asked falls back; an open box keeps its state.
    if (state_ == State::Asked) state_ = State::Idle;
}

// The one place where a waiting box is taken to be shown. A box for a game that has
// ended since would tell the player of something no longer true, so it goes unseen, and
// its process is forgotten with it.
bool LeftAloneNotice::Open(Box& box, GameWindowApi& windows) {
    if (state_ != State::Asked) return false;
    LeftAlone next;
    while (waiting_.Take(next)) {
        if (StillRuns(next.process, windows)) {
            ComposeLeftAloneText(next, box.text);
            state_ = State::Open;
            return true;
        }
        Forget(next.process);
    }
    // Back to Idle, or no later Ask() could succeed.
    state_ = State::Idle;
    return false;
}

bool LeftAloneNotice::StillRuns(const ProcessKey& process, GameWindowApi& windows) {
    std::uint32_t processId = 0;
    return windows.GetWindowThreadProcessId(process.window, &processId) != 0 && processId == process.processId;
}

void LeftAloneNotice::Closed() {
    assert(state_ == State::Open);
    state_ = State::Idle;
}

bool LeftAloneNotice::Told(const ProcessKey& process) const {
    for (std::size_t i = 0; i < toldCount_; ++i) {
        if (told_[i] == process) return true;
    }
    return false;
}

void LeftAloneNotice::Forget(const ProcessKey& process) {
    for (std::size_t i = 0; i < toldCount_; ++i) {
        if (told_[i] == process) {
            RemoveAt(told_, toldCount_, i);
            // Take() adds a process only if absent, so one match is all there is.
            return;
        }
    }
}

}  // namespace trainer
