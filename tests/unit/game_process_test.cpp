/*
 * Runs game memory writes and reads against a fake process API that logs its calls as text, so no
 * real game is needed. The tests set the fake's window, process id, handle or memory, make an
 * access, and compare the log, the bytes and the open handle count with what is expected. An
 * access goes from window lookup to process id, open, transfer and close, and a write also changes
 * the page protection before it transfers. Only a failed lookup cuts that sequence short.
 */
#include "trainer/game_process.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "fakes/trainer_fakes.h"

namespace {

using test_text::kGameClass;
using test_text::kGameTitle;
using trainer_fakes::FakeProcessApi;
using Calls = std::vector<std::string>;

TEST(GameProcess, WriteMakesTheFullSequenceAndLeavesTheBytesInTheGame) {
    FakeProcessApi api;
    const std::uint8_t bytes[] = {0x90, 0x90, 0x90, 0x90};
    trainer::WriteGameMemory(api, kGameClass, kGameTitle, 0x4ce18a, bytes, sizeof bytes);

    // Handles and addresses are logged in hex without a prefix, but the process id in decimal. The
    // final null means no transferred byte count is requested.
    const Calls expected = {
        "FindWindowA WinMain,GTA2",
        "GetWindowThreadProcessId 1234,out",
        "OpenProcess 1f0fff,0,4242",
        "VirtualProtectEx 80,4ce18a,4,40,out",
        "WriteProcessMemory 80,4ce18a,90909090,4,null",
        "CloseHandle 80",
    };
    EXPECT_EQ(api.calls, expected);
    EXPECT_EQ(api.openHandles, 0);
    // Checks the last of the four bytes, at 0x4ce18d, so a write cut short would show.
    EXPECT_EQ(api.memory[0x4ce18a + 3], 0x90);
}

TEST(GameProcess, ReadMakesTheFullSequenceIntoAZeroedResult) {
    FakeProcessApi api;
    api.memory = {{0x673944, 0x00}, {0x673945, 0x00}, {0x673946, 0x6a}, {0x673947, 0x00}};
    const std::uint32_t value = trainer::ReadGameMemory(api, kGameClass, kGameTitle, 0x673944, 4);

    // The 00000000 is the result buffer as passed in, which proves it was cleared before the read.
    const Calls expected = {
        "FindWindowA WinMain,GTA2",
        "GetWindowThreadProcessId 1234,out",
        "OpenProcess 1f0fff,0,4242",
        "ReadProcessMemory 80,673944,00000000,4,null",
        "CloseHandle 80",
    };
    EXPECT_EQ(api.calls, expected);
    EXPECT_EQ(api.openHandles, 0);
    // The third byte, 0x6a, lands in bits 16 to 23, giving 0x6a0000.
    EXPECT_EQ(value, 0x6a0000u);
}

// A window of the right class with another title, or the reverse, is no game.
TEST(GameProcess, WithoutTheGameWindowNothingFollowsTheLookup) {
    struct Case {
        const char* label;
        const char* gameClass;
        const char* gameTitle;
        std::uintptr_t window;
    };
    // The last title differs only by a trailing space, so the match must be exact.
    const Case cases[] = {
        {"no window", kGameClass, kGameTitle, 0},
        {"other class", "NotWinMain", kGameTitle, 0x1234},
        {"other title", kGameClass, "GTA2 ", 0x1234},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        FakeProcessApi api;
        api.gameWindow = c.window;
        api.gameClass = c.gameClass;
        api.gameTitle = c.gameTitle;
        // Non-zero, so a read that wrongly went ahead would not return 0.
        api.memory[0x673944] = 0x11;
        const std::uint8_t byte = 1;

        trainer::WriteGameMemory(api, kGameClass, kGameTitle, 0x5ead9e, &byte, 1);
        EXPECT_EQ(api.calls, Calls{"FindWindowA WinMain,GTA2"});
        // Uses count because indexing would insert the missing address.
        EXPECT_EQ(api.memory.count(0x5ead9e), 0u);

        api.calls.clear();
        EXPECT_EQ(trainer::ReadGameMemory(api, kGameClass, kGameTitle, 0x673944, 4), 0u);
        EXPECT_EQ(api.calls, Calls{"FindWindowA WinMain,GTA2"});
    }
}

TEST(GameProcess, ReadAssemblesBytesLowestAddressFirst) {
    struct Case {
        std::size_t size;
        std::uint32_t expected;
    };
    // Size 3 gives 0x44 + 0x3300 + 0x220000 = 0x223344; bytes not read stay zero.
    const Case cases[] = {{1, 0x44}, {2, 0x3344}, {3, 0x223344}, {4, 0x11223344}};
    for (const Case& c : cases) {
        FakeProcessApi api;
        api.memory = {{0x1000, 0x44}, {0x1001, 0x33}, {0x1002, 0x22}, {0x1003, 0x11}, {0x1004, 0xee}};
        EXPECT_EQ(trainer::ReadGameMemory(api, kGameClass, kGameTitle, 0x1000, c.size), c.expected)
            << "size " << c.size;
    }
}

TEST(GameProcess, ReadNeverFillsMoreThanTheFourByteResult) {
    FakeProcessApi api;
    api.memory = {{0x1000, 0x01}, {0x1001, 0x02}, {0x1002, 0x03}, {0x1003, 0x04}, {0x1004, 0x05}};
    // Eight bytes are requested but four are read, so the 0x05 at 0x1004 stays out.
    EXPECT_EQ(trainer::ReadGameMemory(api, kGameClass, kGameTitle, 0x1000, 8), 0x04030201u);
    EXPECT_EQ(api.calls.at(3), "ReadProcessMemory 80,1000,00000000,4,null");
}

// Results after the lookup are not examined: every step still runs, and a refused read yields 0.
TEST(GameProcess, FailuresAfterTheLookupDoNotStopTheSequence) {
    FakeProcessApi api;
    // OpenProcess now yields handle 0, which the later calls still receive.
    api.nextHandle = 0;
    const std::uint8_t bytes[] = {0xff, 0xff};
    trainer::WriteGameMemory(api, kGameClass, kGameTitle, 0x6a0008, bytes, 2);
    const Calls expectedWrite = {
        "FindWindowA WinMain,GTA2",
        "GetWindowThreadProcessId 1234,out",
        "OpenProcess 1f0fff,0,4242",
        "VirtualProtectEx 0,6a0008,2,40,out",
        "WriteProcessMemory 0,6a0008,ffff,2,null",
        "CloseHandle 0",
    };
    EXPECT_EQ(api.calls, expectedWrite);

    FakeProcessApi refused;
    refused.readFails = true;
    refused.memory[0x673944] = 0x42;
    // The refused read leaves the cleared buffer alone, so 0x42 never appears.
    EXPECT_EQ(trainer::ReadGameMemory(refused, kGameClass, kGameTitle, 0x673944, 4), 0u);
    EXPECT_EQ(refused.calls.size(), 5u);
    EXPECT_EQ(refused.calls.back(), "CloseHandle 80");
    EXPECT_EQ(refused.openHandles, 0);
}

// Nothing is cached: each call looks the game up again, so a game that ends is dropped.
TEST(GameProcess, EachCallFindsTheGameAfresh) {
    FakeProcessApi api;
    trainer::OpenGate gate;
    trainer::ProcessGameMemory game(api, gate);
    const std::uint8_t on = 1;
    game.WriteGameMemory(kGameClass, kGameTitle, 0x5ead71, &on, 1);
    EXPECT_EQ(api.calls.size(), 6u);

    // A new id and handle stand for a restarted game.
    api.gamePid = 5151;
    api.nextHandle = 0x90;
    game.WriteGameMemory(kGameClass, kGameTitle, 0x5ead71, &on, 1);
    // Asserts rather than expects, since the indexing up to 11 below needs all twelve entries.
    ASSERT_EQ(api.calls.size(), 12u);
    EXPECT_EQ(api.calls[6], "FindWindowA WinMain,GTA2");
    EXPECT_EQ(api.calls[8], "OpenProcess 1f0fff,0,5151");
    EXPECT_EQ(api.calls[11], "CloseHandle 90");

    api.gameWindow = 0;
    api.calls.clear();
    game.WriteGameMemory(kGameClass, kGameTitle, 0x5ead71, &on, 1);
    EXPECT_EQ(game.ReadGameMemory(kGameClass, kGameTitle, 0x5ead71, 1), 0u);
    // One lookup comes from the write and one from the read. The outer parentheses keep the macro
    // from splitting the list at its comma.
    EXPECT_EQ(api.calls, (Calls{"FindWindowA WinMain,GTA2", "FindWindowA WinMain,GTA2"}));
    EXPECT_EQ(api.openHandles, 0);
}

}  // namespace
