// The form's handlers against an in-memory registry and a fake form that raises
// Click inside a programmatic Value change, as the real form layer does.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "fakes/fake_form.h"
#include "fakes/fake_registry_api.h"
#include "switchdesk/switch_editor.h"
#include "switchdesk/switch_table.h"

namespace {

using namespace switchdesk_fakes;
using switchdesk::kChecked;
using switchdesk::kGrayed;
using switchdesk::kRegSz;
using switchdesk::kUnchecked;

// A made-up address: the editor gets it through its constructor, and the shell call must carry it
// unchanged.
constexpr const char* kUrl = "http://maker.example/page";

// How many lines of the log begin with prefix.
std::size_t CountOf(const std::vector<std::string>& log, const std::string& prefix) {
    // rfind with start position 0 can match only at the beginning, so this is a starts-with test
    // that does not search the rest of the line.
    return static_cast<std::size_t>(
        std::count_if(log.begin(), log.end(), [&](const std::string& l) { return l.rfind(prefix, 0) == 0; }));
}

// Registry, form and shell write to one log, so a test can check how their calls interleave and
// not only that they happened. The members are declared in the order in which they need each
// other.
struct EditorFixture : ::testing::Test {
    std::vector<std::string> log;
    FakeRegistryApi registry{log};
    switchdesk::modVexmoor store{registry};
    FakeForm form{log};
    FakeShellApi shell{log};
    switchdesk::SwitchEditor editor{form, store, shell, kUrl};

    // The editor needs the form in its constructor and the form needs the editor for its events.
    // The second link can therefore be made only once both exist.
    void SetUp() override { form.events = &editor; }
};

TEST_F(EditorFixture, LoadFillsSwitchNamesInIndexOrder) {
    editor.Form_Load();
    // Names are looked up by the row's own index and not by its place in the table, so the table
    // may be in any order.
    for (const switchdesk::SwitchRow& row : switchdesk::kSwitchTable)
        EXPECT_STREQ(editor.SwitchNames[static_cast<std::size_t>(row.index)], row.valueName) << "Index " << row.index;
}

TEST_F(EditorFixture, LoadTicksEachRegSzSwitchAndRewritesItAsOneCharacterLeavingTheRest) {
    const std::vector<std::uint8_t> dword{1, 0, 0, 0};
    // What counts is that a REG_SZ value exists, not its text: "0" and an empty string tick their
    // boxes just like "1". Ticking raises Click, and Click writes "1" over the old data.
    registry.SetValue(kDebugKeyPath, "do_blood", kRegSz, Bytes("0"));                         // 0
    registry.SetValue(kDebugKeyPath, "do_free_shopping", kRegSz, Bytes(""));                  // 2
    registry.SetValue(kDebugKeyPath, "do_mike", kRegSz, Bytes("1"));                          // 21
    registry.SetValue(kDebugKeyPath, "skip_particles", kRegSz, Bytes("a much longer text"));  // 62
    // From here on the values must survive untouched: three are switches of another type, and the
    // fourth has a name that is not in the switch table.
    registry.SetValue(kDebugKeyPath, "skip_user", kRegDword, dword);                          // 70
    registry.SetValue(kDebugKeyPath, "do_test", kRegExpandSz, Bytes("1"));                    // 38
    registry.SetValue(kDebugKeyPath, "log_input", kRegBinary, {0x31});                        // 43
    registry.SetValue(kDebugKeyPath, "not_a_switch", kRegSz, Bytes("7"));

    editor.Form_Load();

    const std::vector<int> ticked = {0, 2, 21, 62};
    // All boxes are compared, not only the four ticked ones, so a tick landing on a wrong index
    // fails as well.
    for (int i = 0; i < switchdesk::kSwitchCount; ++i) {
        const bool expected = std::find(ticked.begin(), ticked.end(), i) != ticked.end();
        EXPECT_EQ(form.values[static_cast<std::size_t>(i)], expected ? kChecked : kUnchecked) << "box " << i;
    }
    for (const char* name : {"do_blood", "do_free_shopping", "do_mike", "skip_particles"}) {
        const StoredValue* v = registry.Value(kDebugKeyPath, name);
        ASSERT_NE(v, nullptr) << name;
        EXPECT_EQ(*v, (StoredValue{kRegSz, {0x31}})) << name << ": seen type " << v->type << " " << HexBytes(v->data);
    }
    EXPECT_EQ(*registry.Value(kDebugKeyPath, "skip_user"), (StoredValue{kRegDword, dword}));
    EXPECT_EQ(*registry.Value(kDebugKeyPath, "do_test"), (StoredValue{kRegExpandSz, Bytes("1")}));
    EXPECT_EQ(*registry.Value(kDebugKeyPath, "log_input"), (StoredValue{kRegBinary, {0x31}}));
    EXPECT_EQ(*registry.Value(kDebugKeyPath, "not_a_switch"), (StoredValue{kRegSz, Bytes("7")}));
    // Four rewritten values and four untouched ones make eight; a higher count would mean that a
    // write went to a new name.
    EXPECT_EQ(registry.ValueCount(kDebugKeyPath), 8u);
    // One query for each box, 0 to 70. If the Click raised by loading also checked its write, the
    // four ticked boxes would bring this to 75.
    EXPECT_EQ(CountOf(log, "RegQueryValueExA"), 71u);
    EXPECT_EQ(CountOf(log, "RegDeleteValueA"), 0u) << "loading never deletes";
    EXPECT_TRUE(registry.NoOpenKeys());
}

TEST_F(EditorFixture, LoadWritesEachSwitchInsideItsClickBeforeTestingTheNext) {
    registry.SetValue(kDebugKeyPath, "do_debug_keys", kRegSz, Bytes("x"));  // 1
    editor.Form_Load();
    // A line that is not in the log gives log.size(). Because next is asserted to be a real
    // position and the others must come before it, a missing line fails the chain too.
    const auto at = [&](const std::string& line) {
        return static_cast<std::size_t>(std::find(log.begin(), log.end(), line) - log.begin());
    };
    const std::size_t set = at("Set Value 1=1");
    // The handles follow from the order of calls: 100 checks box 0, 101 checks box 1, 102 writes
    // box 1 from inside its Click, and 103 checks box 2.
    const std::size_t write = at("RegSetValueExA 102,do_debug_keys,0,1,31,1");
    const std::size_t done = at("Click done 1");
    const std::size_t next = at("RegQueryValueExA 103,do_free_shopping,null,in=0,null,in=0");
    ASSERT_LT(next, log.size()) << "the load pass did not go on to box 2 after the write";
    EXPECT_LT(set, write);
    EXPECT_LT(write, done) << "the write must happen inside the Value assignment";
    EXPECT_LT(done, next) << "box 2 was tested before box 1's Click returned";
}

TEST_F(EditorFixture, WithoutWriteAccessBoxesShowTheRegistryAndTheRegistryStaysAsItWas) {
    registry.SetValue(kDebugKeyPath, "do_blood", kRegSz, Bytes("0"));
    // With createFails the write gets a zero handle, while opening for a check still works. That
    // is how an account without write access can still read the switches.
    registry.createFails = true;  // no write access to HKEY_LOCAL_MACHINE

    editor.Form_Load();
    EXPECT_EQ(form.values[0], kChecked) << "a failed rewrite during loading must still tick the box";
    const StoredValue* blood = registry.Value(kDebugKeyPath, "do_blood");
    ASSERT_NE(blood, nullptr) << "do_blood was removed";
    // The old text "0" proves that the rewrite failed, so the tick above came from the check
    // alone.
    EXPECT_EQ(*blood, (StoredValue{kRegSz, Bytes("0")})) << "seen type " << blood->type << " " << HexBytes(blood->data);
    EXPECT_EQ(CountOf(log, "RegQueryValueExA"), 71u) << "the load pass checks nothing twice";

    // Unlike loading, a user's click is verified: the write fails, the check does not find the
    // value, and the box is cleared again.
    form.UserClick(5);
    EXPECT_EQ(form.values[5], kUnchecked) << "box 5 after a failed write";
    EXPECT_EQ(registry.Value(kDebugKeyPath, "keep_weapons_after_death"), nullptr);
    EXPECT_EQ(registry.ValueCount(kDebugKeyPath), 1u);
    EXPECT_TRUE(registry.NoOpenKeys());
}

// A key that can be read but not changed: the write or delete goes through, fails,
// and the check after it finds the registry unchanged.
TEST_F(EditorFixture, ATickThatIsNotWrittenComesBackClearWithoutASecondWrite) {
    registry.AddKey(kDebugKeyPath);
    // The key is there and opens, but changes to its values are refused, so the failure comes at
    // the set call and not at the create call.
    registry.writesRefused = true;
    const std::string hklm = Hex(switchdesk::kHkeyLocalMachine);

    form.UserClick(5);

    EXPECT_EQ(form.values[5], kUnchecked);
    // The list is the whole log, so its end matters most. Clearing the box raises Click again, and
    // that nested Click must make no registry call; otherwise the correction would turn into a
    // delete of its own.
    EXPECT_EQ(log, (std::vector<std::string>{
                       "RegCreateKeyA " + hklm + "," + kDebugKeyPath + ",out=0",
                       "RegSetValueExA 100,keep_weapons_after_death,0,1,31,1",
                       "RegCloseKey 100",
                       "RegOpenKeyA " + hklm + "," + kDebugKeyPath + ",out=0",
                       "RegQueryValueExA 101,keep_weapons_after_death,null,in=0,null,in=0",
                       "RegCloseKey 101",
                       "Set Value 5=0",
                       "Click done 5",
                   }));
    EXPECT_EQ(registry.ValueCount(kDebugKeyPath), 0u);
    EXPECT_TRUE(registry.NoOpenKeys());
}

TEST_F(EditorFixture, AClearThatIsNotDeletedComesBackTickedWithoutAWrite) {
    registry.SetValue(kDebugKeyPath, "do_blood", kRegSz, Bytes("1"));
    editor.Form_Load();
    ASSERT_EQ(form.values[0], kChecked);
    registry.writesRefused = true;
    log.clear();
    const std::string open = "RegOpenKeyA " + Hex(switchdesk::kHkeyLocalMachine) + "," + kDebugKeyPath + ",out=0";

    form.UserClick(0);

    EXPECT_EQ(form.values[0], kChecked);
    // Handles are logged in hex and clearing the log does not reset them. Loading used 72 of them,
    // 71 checks and one rewrite, and 0x100 + 72 is 0x148.
    EXPECT_EQ(log, (std::vector<std::string>{
                       open,
                       "RegDeleteValueA 148,do_blood",
                       "RegCloseKey 148",
                       open,
                       "RegQueryValueExA 149,do_blood,null,in=0,null,in=0",
                       "RegCloseKey 149",
                       "Set Value 0=1",
                       "Click done 0",
                   }));
    EXPECT_EQ(*registry.Value(kDebugKeyPath, "do_blood"), (StoredValue{kRegSz, Bytes("1")}));
}

// The boxes follow the registry after a refused change, whatever stood there before.
TEST_F(EditorFixture, ARefusedChangeLeavesTheBoxAsTheRegistryHoldsIt) {
    // before is the box as it stood ahead of the click, so kUnchecked means the user ticks it and
    // kChecked means the user clears it. after follows the check for a REG_SZ value: a DWORD that
    // could not be deleted still leaves the box clear.
    struct Case {
        const char* label;
        bool keyExists;
        std::uint32_t priorType;  // kRegNone: no value
        std::int16_t before;
        std::int16_t after;
    };
    const Case cases[] = {
        {"tick, no key", false, switchdesk::kRegNone, kUnchecked, kUnchecked},
        {"tick over a DWORD", true, kRegDword, kUnchecked, kUnchecked},
        {"clear of a REG_SZ", true, kRegSz, kChecked, kChecked},
        {"clear of a DWORD", true, kRegDword, kChecked, kUnchecked},
        {"clear of a value already gone", true, switchdesk::kRegNone, kChecked, kUnchecked},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        std::vector<std::string> calls;
        FakeRegistryApi fresh{calls};
        if (c.keyExists) fresh.AddKey(kDebugKeyPath);
        if (c.priorType != switchdesk::kRegNone) fresh.SetValue(kDebugKeyPath, "do_blood", c.priorType, Bytes("1"));
        fresh.writesRefused = true;
        // Without a key the create call has to fail as well, or the attempted tick would add the
        // key and the later KeyExists comparison would fail.
        fresh.createFails = !c.keyExists;
        switchdesk::modVexmoor freshStore{fresh};
        FakeForm freshForm{calls};
        switchdesk::SwitchEditor freshEditor{freshForm, freshStore, shell, kUrl};
        freshForm.events = &freshEditor;
        // Stored straight into the array, so no Click is raised and nothing is logged before the
        // user's click.
        freshForm.values[0] = c.before;

        freshForm.UserClick(0);

        EXPECT_EQ(freshForm.values[0], c.after);
        // The sum covers both directions of change. In "clear of a REG_SZ" the box is ticked again
        // by the editor, and a Click that took this for a user's tick would add a set call and
        // make it 2.
        EXPECT_EQ(CountOf(calls, "RegSetValueExA") + CountOf(calls, "RegDeleteValueA"), 1u)
            << "one change tried, and none for the correction";
        EXPECT_EQ(fresh.KeyExists(kDebugKeyPath), c.keyExists);
        EXPECT_TRUE(fresh.NoOpenKeys());
    }
}

// Another program removed the value: clearing the box finds nothing to delete, and
// the box stays clear with nothing else happening.
TEST_F(EditorFixture, ClearingAValueRemovedMeanwhileKeepsTheBoxClear) {
    registry.SetValue(kDebugKeyPath, "do_blood", kRegSz, Bytes("1"));
    editor.Form_Load();
    ASSERT_EQ(form.values[0], kChecked);
    // Removed behind the editor's back, so the box still shows a tick for a value that no longer
    // exists.
    registry.RemoveValue(kDebugKeyPath, "do_blood");
    log.clear();

    form.UserClick(0);

    EXPECT_EQ(form.values[0], kUnchecked);
    EXPECT_EQ(CountOf(log, "RegDeleteValueA"), 1u);
    EXPECT_EQ(CountOf(log, "RegQueryValueExA"), 1u) << "the delete is checked once";
    EXPECT_EQ(CountOf(log, "RegSetValueExA"), 0u);
    // The check finds no value and the box is already clear, so the two agree and no correction is
    // made.
    EXPECT_EQ(CountOf(log, "Set Value"), 0u) << "the box was not touched";
    EXPECT_EQ(CountOf(log, "ShellExecuteA"), 0u);
    EXPECT_TRUE(registry.KeyExists(kDebugKeyPath));
}

TEST_F(EditorFixture, LoadWithoutTheKeyTicksNothingAndCreatesNothing) {
    editor.Form_Load();
    // Each check goes through an open that fails, and loading must not create the key on the way.
    EXPECT_EQ(registry.KeyCount(), 0u);
    EXPECT_EQ(CountOf(log, "RegCreateKeyA"), 0u);
    EXPECT_EQ(CountOf(log, "Set Value"), 0u);
    EXPECT_TRUE(std::all_of(form.values.begin(), form.values.end(), [](std::int16_t v) { return v == 0; }));
}

struct ClickCase {
    std::int16_t index;
    const char* valueName;  // the game's name, never a form of the caption
};

TEST_F(EditorFixture, ClickingABoxWritesThenDeletesItsValueNameAndKeepsTheKey) {
    const std::vector<ClickCase> cases = {
        {0, "do_blood"},           {5, "keep_weapons_after_death"}, {20, "do_kill_phones_on_answer"},
        {30, "do_show_input"},     {47, "no_annoying_chars"},       {62, "skip_particles"},
        {63, "skip_quit_confirm"}, {70, "skip_user"},
    };
    for (const ClickCase& c : cases) {
        form.UserClick(c.index);
        const StoredValue* v = registry.Value(kDebugKeyPath, c.valueName);
        ASSERT_NE(v, nullptr) << "box " << c.index << ": tick did not write " << c.valueName;
        EXPECT_EQ(*v, (StoredValue{kRegSz, {0x31}})) << "box " << c.index;
        // A count of one works for every box only because the second click of the round before
        // removed its value again.
        EXPECT_EQ(registry.ValueCount(kDebugKeyPath), 1u) << "box " << c.index << " wrote another name";
        // The same call now clears the box, since a user's click flips it. The value is looked up
        // afresh afterwards, because v pointed at the entry that was deleted.
        form.UserClick(c.index);
        EXPECT_EQ(registry.Value(kDebugKeyPath, c.valueName), nullptr) << "box " << c.index << ": clear did not delete";
        EXPECT_TRUE(registry.KeyExists(kDebugKeyPath)) << "box " << c.index << ": the key went with the value";
    }
    EXPECT_TRUE(registry.NoOpenKeys());
}

TEST_F(EditorFixture, ClickActsOnTheBoxValueAndIgnoresAGreyedBox) {
    registry.SetValue(kDebugKeyPath, "do_blood", kRegSz, Bytes("1"));
    struct ValueCase {
        std::int16_t value;
        std::vector<std::string> expected;
    };
    const std::string open = "RegOpenKeyA " + Hex(switchdesk::kHkeyLocalMachine) + "," + kDebugKeyPath + ",out=0";
    const std::string create = "RegCreateKeyA " + Hex(switchdesk::kHkeyLocalMachine) + "," + kDebugKeyPath + ",out=0";
    // Each change is followed by a check of the value; it agrees with the box here.
    const auto check = [&](const char* handle) {
        // Each change uses one handle and its check the next one, hence 100 with 101, then 102
        // with 103, and 104 with 105.
        return std::vector<std::string>{open, std::string("RegQueryValueExA ") + handle + ",do_blood,null,in=0,null,in=0",
                                        std::string("RegCloseKey ") + handle};
    };
    // first is taken by value, so the lines are appended to a copy that is then returned.
    const auto then = [](std::vector<std::string> first, const std::vector<std::string>& second) {
        first.insert(first.end(), second.begin(), second.end());
        return first;
    };
    const std::vector<ValueCase> cases = {
        {kGrayed, {}},
        {kChecked, then({create, "RegSetValueExA 100,do_blood,0,1,31,1", "RegCloseKey 100"}, check("101"))},
        {kUnchecked, then({open, "RegDeleteValueA 102,do_blood", "RegCloseKey 102"}, check("103"))},
        {kUnchecked, then({open, "RegDeleteValueA 104,do_blood", "RegCloseKey 104"}, check("105"))},  // already gone: quiet
    };
    // The cases build on each other: they share one registry and one run of handles, and the last
    // delete finds nothing only because the one before it succeeded. Reordering them changes the
    // expected lines.
    for (const ValueCase& c : cases) {
        log.clear();
        // Setting the value directly raises no Click, so the handler runs exactly once, by the
        // explicit call, with the value under test.
        form.values[0] = c.value;
        editor.chkCHEAT_Click(0);
        EXPECT_EQ(log, c.expected) << "Value " << c.value;
    }
}

TEST_F(EditorFixture, CloseUnloadsTheFormWithoutRegistryWork) {
    registry.SetValue(kDebugKeyPath, "do_blood", kRegSz, Bytes("0"));
    // Box and stored text are made to differ, so a close that saved its boxes would turn "0" into
    // "1" and be noticed.
    form.values[0] = kChecked;
    editor.cmdClose_Click();
    EXPECT_EQ(log, (std::vector<std::string>{"Unload"}));
    EXPECT_EQ(*registry.Value(kDebugKeyPath, "do_blood"), (StoredValue{kRegSz, Bytes("0")}));
}

TEST_F(EditorFixture, TheLabelAndTheBannerOpenTheMakersAddress) {
    // The arguments in API order are the owner window, the verb, the address, no parameters, no
    // directory and the show mode. Both handlers must produce the identical line.
    const std::string expected = "ShellExecuteA " + std::to_string(FakeForm::kWindow) + ",\"open\",\"" + kUrl +
                                 "\",null,null," + std::to_string(switchdesk::kSwShowNormal);
    editor.Label1_Click();
    editor.Image1_Click();
    EXPECT_EQ(log, (std::vector<std::string>{expected, expected}));
}

}  // namespace
