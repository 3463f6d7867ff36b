// The handlers of the form frmVexmoor: they tie the 71 check boxes of chkCHEAT
// to the game's registry values through modVexmoor, and open the maker's web
// address from the credit label and the banner.
#pragma once

#include <array>
#include <cstdint>

#include "switchdesk/registry_store.h"
#include "switchdesk/switch_table.h"

namespace switchdesk {

using Window = std::uintptr_t;

// Values of a check box.
inline constexpr std::int16_t kUnchecked = 0;
inline constexpr std::int16_t kChecked = 1;
inline constexpr std::int16_t kGrayed = 2;

inline constexpr int kSwShowNormal = 1;
inline constexpr const char* kOpenVerb = "open";
inline constexpr const char* kSwitchOnData = "1";

// What the handlers need of the form. Setting a check box's Value to a new value
// raises its Click inside the call, with the element's Index, as a user's change does.
struct SwitchForm {
    virtual ~SwitchForm() = default;
    virtual std::int16_t chkCHEAT_Value(std::int16_t index) = 0;
    virtual void Set_chkCHEAT_Value(std::int16_t index, std::int16_t value) = 0;
    virtual void Unload() = 0;
    virtual Window hWnd() = 0;
};

// The form's events, as the form layer raises them.
struct FormEvents {
    virtual ~FormEvents() = default;
    virtual void Form_Load() = 0;
    virtual void chkCHEAT_Click(std::int16_t index) = 0;
    virtual void cmdClose_Click() = 0;
    virtual void Label1_Click() = 0;
    virtual void Image1_Click() = 0;
};

// The one shell32 call the handlers make.
struct ShellApi {
    virtual ~ShellApi() = default;
    virtual std::uintptr_t ShellExecuteA(Window window, const char* operation, const char* file,
                                         const char* parameters, const char* directory, int showCommand) = 0;
};

class SwitchEditor final : public FormEvents {
public:
    SwitchEditor(SwitchForm& form, modVexmoor& store, ShellApi& shell, const char* makerUrl)
        : form_(form), store_(store), shell_(shell), makerUrl_(makerUrl) {}

    // Ticks every box whose value exists as REG_SZ; the nested Click rewrites it as "1".
    void Form_Load() override;
    // Writes "1" for a ticked box, deletes the value for a clear one, ignores a greyed one.
    // After a user's change it checks the value again and, when the write or the delete
    // did not take, sets the box back to what the registry holds.
    void chkCHEAT_Click(std::int16_t index) override;
    void cmdClose_Click() override;
    void Label1_Click() override;
    void Image1_Click() override;

    // Filled by Form_Load and read by its load pass only.
    std::array<const char*, kSwitchCount> SwitchNames{};

private:
    void SetBackToRegistry(std::int16_t index, const char* name, std::int16_t shown);
    void OpenMakerAddress();

    SwitchForm& form_;
    modVexmoor& store_;
    ShellApi& shell_;
    const char* makerUrl_;
    bool loading_ = false;      // inside the load pass, whose Clicks need no re-check
    bool settingBack_ = false;  // inside the assignment that sets a box back
};

}  // namespace switchdesk
