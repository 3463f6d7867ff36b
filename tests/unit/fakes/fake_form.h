// A form and a shell behind switchdesk's seams. The form keeps the 71 Values and,
// like the real form layer, raises Click inside a Value change made by the program;
// both log into a shared call list so that nesting shows up in the order of lines.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "switchdesk/switch_editor.h"

namespace switchdesk_fakes {

class FakeForm final : public switchdesk::SwitchForm {
public:
    static constexpr switchdesk::Window kWindow = 0x5150;

    explicit FakeForm(std::vector<std::string>& log) : calls(log) {}

    std::vector<std::string>& calls;
    switchdesk::FormEvents* events = nullptr;
    std::array<std::int16_t, switchdesk::kSwitchCount> values{};
    int unloads = 0;

    std::int16_t chkCHEAT_Value(std::int16_t index) override { return values.at(static_cast<std::size_t>(index)); }
    void Set_chkCHEAT_Value(std::int16_t index, std::int16_t value) override {
        calls.push_back("Set Value " + std::to_string(index) + "=" + std::to_string(value));
        std::int16_t& slot = values.at(static_cast<std::size_t>(index));
        if (slot == value) return;
        slot = value;
        if (events) events->chkCHEAT_Click(index);
        calls.push_back("Click done " + std::to_string(index));
    }
    void Unload() override {
        calls.push_back("Unload");
        ++unloads;
    }
    switchdesk::Window hWnd() override { return kWindow; }

    // A user's click: the Value alternates, then Click is raised.
    void UserClick(std::int16_t index) {
        std::int16_t& slot = values.at(static_cast<std::size_t>(index));
        slot = slot == switchdesk::kChecked ? switchdesk::kUnchecked : switchdesk::kChecked;
        events->chkCHEAT_Click(index);
    }
};

class FakeShellApi final : public switchdesk::ShellApi {
public:
    explicit FakeShellApi(std::vector<std::string>& log) : calls(log) {}
    std::vector<std::string>& calls;

    std::uintptr_t ShellExecuteA(switchdesk::Window window, const char* operation, const char* file,
                                 const char* parameters, const char* directory, int showCommand) override {
        calls.push_back("ShellExecuteA " + std::to_string(window) + "," + Text(operation) + "," + Text(file) + "," +
                        Text(parameters) + "," + Text(directory) + "," + std::to_string(showCommand));
        return 42;
    }

private:
    static std::string Text(const char* s) { return s ? std::string("\"") + s + "\"" : "null"; }
};

}  // namespace switchdesk_fakes
