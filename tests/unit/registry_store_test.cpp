// modVexmoor through the registry seam: the exact calls of each procedure, then
// what they do to an in-memory registry.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "fakes/fake_registry_api.h"
#include "switchdesk/registry_store.h"

namespace {

using switchdesk::kHkeyLocalMachine;
using switchdesk::modVexmoor;
using namespace switchdesk_fakes;

// The three members share one log, and their declaration order matters: registry keeps writing to
// log and store calls registry, so each must be constructed after the one it uses.
struct StoreFixture : ::testing::Test {
    std::vector<std::string> log;
    FakeRegistryApi registry{log};
    modVexmoor store{registry};
};

// The root is sign-extended on every width, as Windows defines it: this native
// build is 64-bit where the program is 32-bit.
static_assert(static_cast<std::uint32_t>(kHkeyLocalMachine) == 0x80000002u);
// As a signed 32-bit number 0x80000002 is -2147483646, which widens to 0xFFFFFFFF80000002 in a
// 64-bit handle. A zero-extended root, 0x0000000080000002, would pass the assertion above and fail
// this one.
static_assert(static_cast<std::intptr_t>(kHkeyLocalMachine) == static_cast<std::int32_t>(0x80000002u));

// arrange prepares the fake directly and act goes through the store. Since expected is the whole
// log, preparing a case must add no lines to it.
struct CallCase {
    const char* label;
    std::function<void(FakeRegistryApi&)> arrange;
    std::function<void(modVexmoor&)> act;
    std::vector<std::string> expected;
};

TEST_F(StoreFixture, EachProcedureMakesExactlyItsRegistryCallsInOrder) {
    // Log lines give the arguments in API order. "RegSetValueExA 100,do_blood,0,1,31,1" is handle
    // 100, the value name, the reserved 0, type 1 (REG_SZ), the data bytes in hex and the byte
    // count; "abc" therefore shows as 616263 with count 3. An "out=" or "in=" entry shows what the
    // caller's variable held on entry.
    const std::string hklm = Hex(kHkeyLocalMachine);
    const std::vector<CallCase> cases = {
        {"SaveString on an existing key",
         [](FakeRegistryApi& r) { r.AddKey(kDebugKeyPath); },
         [](modVexmoor& s) { s.SaveString(kHkeyLocalMachine, kDebugKeyPath, "do_blood", "1"); },
         {"RegCreateKeyA " + hklm + "," + kDebugKeyPath + ",out=0", "RegSetValueExA 100,do_blood,0,1,31,1",
          "RegCloseKey 100"}},
        {"SaveString writes the characters of longer data without a terminating zero",
         [](FakeRegistryApi&) {},
         [](modVexmoor& s) { s.SaveString(kHkeyLocalMachine, kDebugKeyPath, "skip_user", "abc"); },
         {"RegCreateKeyA " + hklm + "," + kDebugKeyPath + ",out=0", "RegSetValueExA 100,skip_user,0,1,616263,3",
          "RegCloseKey 100"}},
        {"SaveString without write access passes on the zero handle",
         [](FakeRegistryApi& r) { r.createFails = true; },
         [](modVexmoor& s) { s.SaveString(kHkeyLocalMachine, kDebugKeyPath, "do_blood", "1"); },
         {"RegCreateKeyA " + hklm + "," + kDebugKeyPath + ",out=0", "RegSetValueExA 0,do_blood,0,1,31,1", "RegCloseKey 0"}},
        {"DeleteValue on an existing key",
         [](FakeRegistryApi& r) { r.AddKey(kDebugKeyPath); },
         [](modVexmoor& s) { s.DeleteValue(kHkeyLocalMachine, kDebugKeyPath, "do_mike"); },
         {"RegOpenKeyA " + hklm + "," + kDebugKeyPath + ",out=0", "RegDeleteValueA 100,do_mike", "RegCloseKey 100"}},
        {"DeleteValue on a missing key passes on the zero handle",
         [](FakeRegistryApi&) {},
         [](modVexmoor& s) { s.DeleteValue(kHkeyLocalMachine, kDebugKeyPath, "do_mike"); },
         {"RegOpenKeyA " + hklm + "," + kDebugKeyPath + ",out=0", "RegDeleteValueA 0,do_mike", "RegCloseKey 0"}},
        {"CheckString asks for type and size only, with fresh zeroed variables",
         [](FakeRegistryApi& r) { r.SetValue(kDebugKeyPath, "do_test", switchdesk::kRegSz, Bytes("1")); },
         [](modVexmoor& s) { s.CheckString(kHkeyLocalMachine, kDebugKeyPath, "do_test"); },
         {"RegOpenKeyA " + hklm + "," + kDebugKeyPath + ",out=0", "RegQueryValueExA 100,do_test,null,in=0,null,in=0",
          "RegCloseKey 100"}},
        {"CheckString on a missing key passes on the zero handle",
         [](FakeRegistryApi&) {},
         [](modVexmoor& s) { s.CheckString(kHkeyLocalMachine, kDebugKeyPath, "do_test"); },
         {"RegOpenKeyA " + hklm + "," + kDebugKeyPath + ",out=0", "RegQueryValueExA 0,do_test,null,in=0,null,in=0",
          "RegCloseKey 0"}},
    };
    // A new fake for each case restarts the handles at 100 and keeps one case's keys out of the
    // next, so the literal handles in the table do not depend on the order of the cases.
    for (const CallCase& c : cases) {
        std::vector<std::string> caseLog;
        FakeRegistryApi fresh{caseLog};
        modVexmoor freshStore{fresh};
        c.arrange(fresh);
        c.act(freshStore);
        EXPECT_EQ(caseLog, c.expected) << c.label;
        // This also runs for the zero-handle cases, where the procedure still makes its close call
        // although no key was opened.
        EXPECT_TRUE(fresh.NoOpenKeys()) << c.label << ": a key was left open";
    }
}

TEST_F(StoreFixture, TheVariablesOfOneCheckStringDoNotCarryIntoTheNext) {
    // A type-and-size query writes both answers back through its pointers, here type 1 and size
    // 25. If CheckString kept those variables between calls, the second query would log in=1 and
    // in=25 instead of zeros.
    registry.SetValue(kDebugKeyPath, "do_test", switchdesk::kRegSz, Bytes("long enough to set a size"));
    store.CheckString(kHkeyLocalMachine, kDebugKeyPath, "do_test");
    store.CheckString(kHkeyLocalMachine, kDebugKeyPath, "do_test");
    // One CheckString logs three lines (open, query, close), so the second query is entry 4. The
    // assertion stops the test before an index past the end.
    ASSERT_EQ(log.size(), 6u);
    EXPECT_EQ(log[4], "RegQueryValueExA 101,do_test,null,in=0,null,in=0") << "second query";
}

struct FoundCase {
    const char* label;
    bool keyExists;
    bool valueExists;
    std::uint32_t type;
    std::vector<std::uint8_t> data;
    // The flag is a 16-bit Boolean: -1 is true and 0 is false, so a plain 1 would fail the
    // comparison.
    std::int16_t expected;
};

TEST_F(StoreFixture, OnlyAnExistingRegSzValueIsFoundWhateverItHolds) {
    const std::vector<FoundCase> cases = {
        {"REG_SZ \"1\"", true, true, switchdesk::kRegSz, Bytes("1"), -1},
        {"REG_SZ \"0\"", true, true, switchdesk::kRegSz, Bytes("0"), -1},
        {"REG_SZ empty", true, true, switchdesk::kRegSz, {}, -1},
        {"REG_SZ with terminating zero", true, true, switchdesk::kRegSz, {'1', 0}, -1},
        {"REG_DWORD 1", true, true, kRegDword, {1, 0, 0, 0}, 0},
        {"REG_EXPAND_SZ \"1\"", true, true, kRegExpandSz, Bytes("1"), 0},
        {"REG_MULTI_SZ", true, true, kRegMultiSz, {'1', 0, 0}, 0},
        {"REG_BINARY", true, true, kRegBinary, {0x31}, 0},
        {"missing value", true, false, 0, {}, 0},
        {"missing key", false, false, 0, {}, 0},
    };
    for (const FoundCase& c : cases) {
        // Each case starts once from a true and once from a false flag. A CheckString that left
        // StringFound alone on a missing key would pass from 0 but fail from -1, and one that only
        // cleared it would fail for REG_SZ.
        for (std::int16_t before : {std::int16_t{-1}, std::int16_t{0}}) {
            std::vector<std::string> caseLog;
            FakeRegistryApi fresh{caseLog};
            modVexmoor freshStore{fresh};
            // The key is added separately so that "missing value" can have a key with nothing in
            // it, which takes a different path from "missing key", where the open itself fails.
            if (c.keyExists) fresh.AddKey(kDebugKeyPath);
            if (c.valueExists) fresh.SetValue(kDebugKeyPath, "do_blood", c.type, c.data);
            freshStore.StringFound = before;
            freshStore.CheckString(kHkeyLocalMachine, kDebugKeyPath, "do_blood");
            EXPECT_EQ(freshStore.StringFound, c.expected) << c.label << " (flag before: " << before << ")";
            EXPECT_EQ(fresh.KeyExists(kDebugKeyPath), c.keyExists) << c.label << ": the key was created or removed";
        }
    }
}

TEST_F(StoreFixture, StringFoundStartsFalseAndShowsOnlyTheLatestAnswer) {
    EXPECT_EQ(store.StringFound, 0);
    registry.SetValue(kDebugKeyPath, "do_blood", switchdesk::kRegSz, Bytes("1"));
    store.CheckString(kHkeyLocalMachine, kDebugKeyPath, "do_blood");
    // The key exists and only do_mike is missing, so the false answer has to come from the query
    // and not from a failed open.
    store.CheckString(kHkeyLocalMachine, kDebugKeyPath, "do_mike");
    EXPECT_EQ(store.StringFound, 0) << "found, then missing";
    store.CheckString(kHkeyLocalMachine, kDebugKeyPath, "do_blood");
    EXPECT_EQ(store.StringFound, -1) << "missing, then found";
}

TEST_F(StoreFixture, SaveStringCreatesEveryLevelOfThePathAndStoresOneByte) {
    store.SaveString(kHkeyLocalMachine, kDebugKeyPath, "do_blood", "1");
    for (const char* level :
         {"Software", "Software\\DMA Design Ltd", "Software\\DMA Design Ltd\\GTA2", kDebugKeyPath})
        EXPECT_TRUE(registry.KeyExists(level)) << level;
    const StoredValue* value = registry.Value(kDebugKeyPath, "do_blood");
    ASSERT_NE(value, nullptr);
    // The comparison covers type and bytes together, so a stored terminating zero, {0x31, 0},
    // would fail it.
    EXPECT_EQ(*value, (StoredValue{switchdesk::kRegSz, {0x31}})) << "seen " << HexBytes(value->data);
    EXPECT_TRUE(registry.NoOpenKeys());
}

TEST_F(StoreFixture, SaveStringReplacesAValueOfAnotherType) {
    // Four DWORD bytes stand here first. Both the type and the length must change, so a write that
    // kept the old type or left old bytes behind would show.
    registry.SetValue(kDebugKeyPath, "skip_user", kRegDword, {1, 0, 0, 0});
    store.SaveString(kHkeyLocalMachine, kDebugKeyPath, "skip_user", "1");
    const StoredValue* value = registry.Value(kDebugKeyPath, "skip_user");
    ASSERT_NE(value, nullptr);
    EXPECT_EQ(*value, (StoredValue{switchdesk::kRegSz, {0x31}})) << "type " << value->type;
}

TEST_F(StoreFixture, DeleteValueRemovesOnlyItsValueAndNeverCreatesTheKey) {
    // The registry is still empty here. DeleteValue opens the key and does not create it, so the
    // count must stay at zero.
    store.DeleteValue(kHkeyLocalMachine, kDebugKeyPath, "do_blood");
    EXPECT_EQ(registry.KeyCount(), 0u) << "a key was created for a delete";

    // do_mike is the neighbour that must survive, which tells the removal of one value from the
    // removal of the key with all its values.
    registry.SetValue(kDebugKeyPath, "do_blood", switchdesk::kRegSz, Bytes("1"));
    registry.SetValue(kDebugKeyPath, "do_mike", switchdesk::kRegSz, Bytes("1"));
    store.DeleteValue(kHkeyLocalMachine, kDebugKeyPath, "do_blood");
    store.DeleteValue(kHkeyLocalMachine, kDebugKeyPath, "do_blood");  // already gone: no effect
    EXPECT_EQ(registry.Value(kDebugKeyPath, "do_blood"), nullptr);
    EXPECT_NE(registry.Value(kDebugKeyPath, "do_mike"), nullptr);
    EXPECT_TRUE(registry.KeyExists(kDebugKeyPath)) << "the key must stay when its value goes";
    EXPECT_TRUE(registry.NoOpenKeys());
}

}  // namespace
