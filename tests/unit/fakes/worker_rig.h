// One rig for the tests of the worker hand-over and of what the window is told: the
// trainer's controller over the worker access, on a fake game whose armed call blocks.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "fakes/thread_fakes.h"
#include "fakes/trainer_fakes.h"
#include "trainer/cheat_controller.h"
#include "trainer/cheat_table.h"
#include "trainer/game_process.h"
#include "trainer/game_worker.h"

namespace trainer_fakes {

inline constexpr trainer::Window kMain = 0xabc;  // the trainer's window

using Calls = std::vector<std::string>;

// A game of the build the trainer is made for: its weapon block pointer leads to
// 0x6a0000, and its code patch sites hold the game's own instructions.
inline std::map<std::uint32_t, std::uint8_t> GameBuildMemory() {
    std::map<std::uint32_t, std::uint8_t> memory = {
        {0x673944, 0x00}, {0x673945, 0x00}, {0x673946, 0x6a}, {0x673947, 0x00}};
    for (const trainer::CodePatchSite& site : trainer::kCodePatchSites) {
        for (std::uint32_t i = 0; i < 4; ++i) memory[site.address + i] = site.restoreBytes[i];
    }
    return memory;
}

// One event as the window passes it on: a tick of a refresh timer, or a click.
inline void Play(trainer::CheatController& controller, std::uintptr_t event) {
    if (event >= 6000) {
        controller.OnCheatTimer(kMain, event);
    } else {
        controller.OnCheatCommand(kMain, event);
    }
}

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
    void Play(std::uintptr_t event) { trainer_fakes::Play(controller, event); }
    // The end of a message-loop turn, where the window hands over what it holds.
    void Turn() { access.HandOver(); }
    // Makes the game stop answering: the next Gun refresh blocks in `call` and is given up.
    void StopGameAtGunTick(const char* call = "VirtualProtectEx") {
        api.BlockNext(call);
        Tick(6002);
    }
    // The game's bytes as hex; read once the hand-over is back, with the worker idle.
    std::string Bytes(std::uint32_t address, std::size_t size) {
        std::string out;
        for (std::size_t i = 0; i < size; ++i) {
            out += HexBytes(&game.memory[address + static_cast<std::uint32_t>(i)], 1);
        }
        return out;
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

// What an access to a game process that is known not to answer makes: the lookup only.
inline const Calls kSkipped = {"FindWindowA WinMain,GTA2", "GetWindowThreadProcessId 1234,out"};

// The build check made on first meeting a process: one read of each code patch site.
inline Calls BuildCheck(std::uint32_t pid, const std::string& handle) {
    Calls calls = {"OpenProcess 1f0fff,0," + std::to_string(pid)};
    for (std::uint32_t site : {0x4ce18a, 0x4ce5ef, 0x4ce86f, 0x4cee48, 0x4cdf3e, 0x4cfaef, 0x4ce3e6}) {
        calls.push_back("ReadProcessMemory " + handle + "," + Hex(site) + ",00000000,4,null");
    }
    calls.push_back("CloseHandle " + handle);
    return calls;
}

// The calls with the build check where the first access has found its process.
inline Calls WithBuildCheck(Calls calls, std::uint32_t pid, const std::string& handle) {
    const Calls check = BuildCheck(pid, handle);
    calls.insert(calls.begin() + 2, check.begin(), check.end());
    return calls;
}

// The calls of "Keep Weapons After Death" ON on a process that answers.
inline Calls DebugOnCalls(std::uint32_t pid, const std::string& handle = "80", const std::string& window = "1234") {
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

// What the game holds after the same events run one by one on a game that always answers.
inline std::map<std::uint32_t, std::uint8_t> InOrder(const std::vector<std::uintptr_t>& events) {
    DirectRig direct;
    for (std::uintptr_t event : events) Play(direct.controller, event);
    return direct.game.memory;
}

inline std::vector<std::uintptr_t> Joined(std::vector<std::uintptr_t> a, const std::vector<std::uintptr_t>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

}  // namespace trainer_fakes
