#include "trainer/game_worker.h"

namespace trainer {

WorkerGameAccess::WorkerGameAccess(ProcessApi& api, ThreadApi& threads) : api_(api), threads_(threads) {
    for (Worker& worker : workers_) worker.owner = this;
}

void WorkerGameAccess::Run(GameStep step, std::size_t row) {
    threads_.AcquireSRWLockExclusive();
    Worker* worker = closed_ ? nullptr : current_ ? current_ : StartWorker();
    if (worker == nullptr) {
        threads_.ReleaseSRWLockExclusive();
        return;
    }
    worker->step = step;
    worker->row = row;
    worker->processId = 0;
    worker->state = State::Busy;
    threads_.WakeConditionVariable(Condition::StepReady);
    const std::uint32_t start = threads_.GetTickCount();
    while (worker->state == State::Busy) {
        const std::uint32_t elapsed = threads_.GetTickCount() - start;
        if (elapsed >= kWaitMs || !threads_.SleepConditionVariableSRW(Condition::StepDone, kWaitMs - elapsed)) {
            // It may have come back just as the time ran out.
            if (worker->state == State::Busy) {
                worker->state = State::GivenUp;
                current_ = nullptr;
            }
            break;
        }
    }
    threads_.ReleaseSRWLockExclusive();
}

void WorkerGameAccess::Close() {
    threads_.AcquireSRWLockExclusive();
    closed_ = true;
    threads_.WakeConditionVariable(Condition::StepReady);
    threads_.ReleaseSRWLockExclusive();
}

// Called with the lock held. A worker given up before it knew its game process may be
// held by anything: no other starts until it is back, which keeps the workers out bounded.
WorkerGameAccess::Worker* WorkerGameAccess::StartWorker() {
    Worker* free = nullptr;
    for (Worker& worker : workers_) {
        if (worker.state == State::GivenUp && worker.processId == 0) return nullptr;
        if (worker.state == State::Free && free == nullptr) free = &worker;
    }
    if (free == nullptr) return nullptr;
    free->state = State::Idle;
    if (!threads_.CreateThread(*free)) {
        free->state = State::Free;
        return nullptr;
    }
    current_ = free;
    return free;
}

// Called with the lock held.
bool WorkerGameAccess::OtherWorkerGivenUpOn(const Worker& asking, std::uint32_t processId) const {
    for (const Worker& worker : workers_) {
        if (&worker != &asking && worker.state == State::GivenUp && worker.processId == processId) return true;
    }
    return false;
}

void WorkerGameAccess::Worker::Run() {
    ThreadApi& threads = owner->threads_;
    ProcessGameMemory game(owner->api_, *this);
    threads.AcquireSRWLockExclusive();
    for (;;) {
        while (state == State::Idle && !owner->closed_) {
            threads.SleepConditionVariableSRW(Condition::StepReady, kInfinite);
        }
        if (state == State::Busy) {
            const GameStep taken = step;
            const std::size_t takenRow = row;
            threads.ReleaseSRWLockExclusive();
            taken(game, takenRow);
            threads.AcquireSRWLockExclusive();
        }
        if (state != State::Busy) {
            // Given up (nobody waits for this step any more) or closed while idle: the slot
            // may go to a fresh worker.
            if (owner->current_ == this) owner->current_ = nullptr;
            processId = 0;
            state = State::Free;
            threads.ReleaseSRWLockExclusive();
            return;
        }
        state = State::Idle;
        threads.WakeConditionVariable(Condition::StepDone);
    }
}

bool WorkerGameAccess::Worker::Continue() {
    ThreadApi& threads = owner->threads_;
    threads.AcquireSRWLockExclusive();
    const bool wanted = state == State::Busy;
    threads.ReleaseSRWLockExclusive();
    return wanted;
}

// The process is recorded before it is opened, so that a worker given up on it from
// then on keeps the steps after it away from that process.
bool WorkerGameAccess::Worker::Enter(std::uint32_t id) {
    ThreadApi& threads = owner->threads_;
    threads.AcquireSRWLockExclusive();
    const bool wanted = state == State::Busy && !owner->OtherWorkerGivenUpOn(*this, id);
    if (wanted) processId = id;
    threads.ReleaseSRWLockExclusive();
    return wanted;
}

}  // namespace trainer
