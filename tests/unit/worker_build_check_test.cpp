// The build check through the worker access: what a first access to a game process
// finds, how long that verdict holds, and what the window is told of it.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "fakes/worker_rig.h"
#include "trainer/game_worker.h"

namespace {

using trainer_fakes::Calls;
using trainer_fakes::DebugOnCalls;
using trainer_fakes::DirectRig;
using trainer_fakes::FakeProcessApi;
using trainer_fakes::GameBuildMemory;
using trainer_fakes::kMain;
using trainer_fakes::kSkipped;
using trainer_fakes::Play;
using trainer_fakes::WithBuildCheck;
using trainer_fakes::WorkerRig;

// The first access to a process reads its seven code patch sites; with fewer than four
// holding the game's own instruction or the patch, it is another build and is left alone.
TEST(WorkerBuildCheck, AnotherBuildOfTheGameIsLeftAlone) {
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
        DirectRig direct;  // the same game, each access straight, with no build check
        direct.game.memory = before;
        rig.Click(502);  // Gun ON: a code patch, a pointer read and an ammunition write
        // The check, then the rest of the Gun's write and its other two accesses, or their lookups only.
        Calls check = WithBuildCheck({"FindWindowA WinMain,GTA2", "GetWindowThreadProcessId 1234,out"}, 4242, "80");
        if (c.readFails) check.insert(check.begin() + 4, "GetLastError");  // not a refusal: asked once
        const Calls gun = rig.NewCalls();
        ASSERT_GE(gun.size(), check.size());
        EXPECT_EQ(Calls(gun.begin(), gun.begin() + static_cast<std::ptrdiff_t>(check.size())), check);
        direct.controller.OnCheatCommand(kMain, 502);
        Calls lookupsOnly = check;
        lookupsOnly.insert(lookupsOnly.end(), kSkipped.begin(), kSkipped.end());  // the pointer read's: no block
        EXPECT_EQ(gun, c.gameBuild ? WithBuildCheck(direct.game.calls, 4242, "80") : lookupsOnly);
        direct.game.calls.clear();
        for (std::uintptr_t event : {523, 6002, 522, 545}) {
            rig.Play(event);
            Play(direct.controller, event);
        }
        const Calls later = rig.NewCalls();
        const auto count = [&](const char* name) {
            return std::count_if(later.begin(), later.end(),
                                 [&](const std::string& call) { return call.rfind(name, 0) == 0; });
        };
        if (c.gameBuild) {
            EXPECT_EQ(later, direct.game.calls) << "a second check, or calls other than the direct ones";
            EXPECT_EQ(rig.game.memory, direct.game.memory);
        } else {
            EXPECT_EQ(rig.game.memory, before) << "a byte of another build changed";
            EXPECT_EQ(count("VirtualProtectEx") + count("WriteProcessMemory"), 0);
            // Another build is asked again once at each click (523, 522, 545), and not by a
            // refresh within two seconds of the last check; an unknown verdict holds for a
            // while, and no access checks again meanwhile.
            EXPECT_EQ(count("OpenProcess"), c.readFails ? 0 : 3);
        }
    }
}

// A process id that a later process uses again does not inherit the verdict: the window
// differs, and the process is checked afresh.
TEST(WorkerBuildCheck, AReusedProcessIdIsCheckedAgain) {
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
        const Calls lookups = {"FindWindowA WinMain,GTA2", "GetWindowThreadProcessId 5678,out"};
        EXPECT_EQ(rig.NewCalls(), WithBuildCheck(firstIsGame ? lookups : DebugOnCalls(4242, "80", "5678"), 4242, "80"));
        EXPECT_EQ(rig.game.memory.count(0x5ead9e), firstIsGame ? 0u : 1u);
    }
}

// What a first access finds decides the verdict on its process, how long that holds,
// and what the window is told. Probes: a click at once, 500 ms on and 1000 ms on.
TEST(WorkerBuildCheck, TheBuildVerdictHoldsAsLongAsItsKindAndTellsTheWindowWhatWasLeftAlone) {
    struct Case {
        const char* what;
        std::function<void(FakeProcessApi&)> arrange;
        std::vector<int> checks;  // build checks made by each probe
        std::optional<trainer::LeftAlone> notice;
        bool written;
    };
    const trainer::ProcessKey game{0x1234, 4242};
    const auto otherAt = [](std::size_t count) {
        return [count](FakeProcessApi& api) {
            for (std::size_t i = 0; i < count; ++i) api.memory[trainer::kCodePatchSites[i].address] = 0x8b;
        };
    };
    const Case cases[] = {
        {"the right build", [](FakeProcessApi&) {}, {1, 0, 0}, std::nullopt, true},
        {"another build, 4 sites other", otherAt(4), {1, 1, 1},
         trainer::LeftAlone{game, trainer::LeftAloneWhy::OtherBuild, 4}, false},
        {"another build, 7 sites other", otherAt(7), {1, 1, 1},
         trainer::LeftAlone{game, trainer::LeftAloneWhy::OtherBuild, 7}, false},
        {"OpenProcess refused", [](FakeProcessApi& api) {
             api.nextHandle = 0;
             api.openError = trainer::kErrorAccessDenied;
         },
         {1, 0, 1}, trainer::LeftAlone{game, trainer::LeftAloneWhy::Refused, 0}, false},
        {"every read refused", [](FakeProcessApi& api) {
             api.readFails = true;
             api.readError = trainer::kErrorAccessDenied;
         },
         {1, 0, 1}, trainer::LeftAlone{game, trainer::LeftAloneWhy::Refused, 0}, false},
        {"a read cut short", [](FakeProcessApi& api) {
             api.readFails = true;
             api.readError = trainer::kErrorPartialCopy;
         },
         {1, 0, 1}, std::nullopt, false},
        {"the process gone", [](FakeProcessApi& api) {
             api.nextHandle = 0;
             api.openError = trainer::kErrorInvalidParameter;
         },
         {1, 0, 1}, std::nullopt, false},
        {"no game window", [](FakeProcessApi& api) { api.gameWindow = 0; }, {0, 0, 0}, std::nullopt, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WorkerRig rig;
        c.arrange(rig.game);
        std::vector<int> checks;
        for (std::uintptr_t click : {523, 530, 523}) {
            rig.Click(click);
            const Calls calls = rig.NewCalls();
            checks.push_back(static_cast<int>(std::count_if(calls.begin(), calls.end(), [](const std::string& call) {
                return call.rfind("ReadProcessMemory", 0) == 0 && call.find(",4ce18a,") != std::string::npos;
            })));
            if (checks.size() == 1) {
                EXPECT_EQ(rig.game.memory.count(0x5ead9e), c.written ? 1u : 0u);
            }
            rig.threads.Advance(500);
        }
        EXPECT_EQ(checks, c.checks);
        // One record for each check that found the process left alone; the window shows one box.
        std::vector<trainer::LeftAlone> notices;
        trainer::LeftAlone notice;
        while (rig.access.TakeLeftAlone(notice)) notices.push_back(notice);
        const auto checked = static_cast<std::size_t>(checks[0] + checks[1] + checks[2]);
        EXPECT_EQ(notices, c.notice ? std::vector<trainer::LeftAlone>(checked, *c.notice)
                                    : std::vector<trainer::LeftAlone>{});
        EXPECT_EQ(rig.game.openHandles, 0);
    }
}

// A game whose code is not in place yet at the first access (every site 00 00 00 00)
// is another build for now; it is asked again at the next click, and by a refresh two
// seconds on, and patched once its code is there.
TEST(WorkerBuildCheck, AGameWhoseCodeWasNotInPlaceYetIsPatchedOnceItIs) {
    for (const bool byClick : {true, false}) {
        SCOPED_TRACE(byClick ? "asked again at a click" : "asked again by a refresh");
        WorkerRig rig;
        const auto right = rig.game.memory;
        for (const trainer::CodePatchSite& site : trainer::kCodePatchSites) {
            for (std::uint32_t b = 0; b < 4; ++b) rig.game.memory[site.address + b] = 0;
        }
        rig.Click(502);  // the Gun on
        EXPECT_EQ(rig.game.memory[0x4ce18a], 0);
        trainer::LeftAlone notice;
        ASSERT_TRUE(rig.access.TakeLeftAlone(notice));
        EXPECT_EQ(notice.sitesOther, 7);

        for (const auto& [address, value] : right) rig.game.memory[address] = value;  // its code is in place
        rig.threads.Advance(1000);
        rig.Tick(6002);
        EXPECT_EQ(rig.Bytes(0x4ce18a, 4), "c6460214") << "a refresh asked again within two seconds";
        rig.threads.Advance(500);
        if (byClick) {
            rig.Click(523);  // a click asks again whenever it comes
        } else {
            rig.Tick(6002);
            EXPECT_EQ(rig.Bytes(0x4ce18a, 4), "c6460214") << "a refresh asked again within two seconds";
            rig.threads.Advance(500);
        }
        rig.Tick(6002);
        EXPECT_EQ(rig.Bytes(0x4ce18a, 4), "90909090");
        EXPECT_EQ(rig.game.memory[0x6a0008], 0xff) << "the Gun's ammunition";
        EXPECT_FALSE(rig.access.TakeLeftAlone(notice)) << "the right build is no notice";
    }
}

}  // namespace
