#include "switchdesk/switch_editor.h"

namespace switchdesk {

// A box ticked here stands for a value that exists, and a failed rewrite leaves
// it there, so the load pass needs no re-check.
void SwitchEditor::Form_Load() {
    for (const SwitchRow& row : kSwitchTable) SwitchNames[static_cast<std::size_t>(row.index)] = row.valueName;
    loading_ = true;
    for (std::int16_t i = 0; i < kSwitchCount; ++i) {
        store_.CheckString(kHkeyLocalMachine, kDebugKeyPath, SwitchNames[static_cast<std::size_t>(i)]);
        if (store_.StringFound == kTrue) form_.Set_chkCHEAT_Value(i, kChecked);
    }
    loading_ = false;
}

void SwitchEditor::chkCHEAT_Click(std::int16_t index) {
    if (index < 0 || index >= kSwitchCount) return;
    if (settingBack_) return;  // the Click of our own correction: it must write nothing
    const char* name = kSwitchTable[static_cast<std::size_t>(index)].valueName;
    const std::int16_t shown = form_.chkCHEAT_Value(index);
    switch (shown) {
    case kUnchecked:
        store_.DeleteValue(kHkeyLocalMachine, kDebugKeyPath, name);
        break;
    case kChecked:
        store_.SaveString(kHkeyLocalMachine, kDebugKeyPath, name, kSwitchOnData);
        break;
    default:
        return;  // greyed: the program never greys a box, and a greyed one touches nothing
    }
    if (!loading_) SetBackToRegistry(index, name, shown);
}

// A ticked box means the value exists as REG_SZ. When the write or the delete was
// refused, the box shows what the registry holds rather than what the user asked for.
void SwitchEditor::SetBackToRegistry(std::int16_t index, const char* name, std::int16_t shown) {
    store_.CheckString(kHkeyLocalMachine, kDebugKeyPath, name);
    const std::int16_t held = store_.StringFound == kTrue ? kChecked : kUnchecked;
    if (held == shown) return;
    settingBack_ = true;
    form_.Set_chkCHEAT_Value(index, held);
    settingBack_ = false;
}

void SwitchEditor::cmdClose_Click() { form_.Unload(); }

void SwitchEditor::Label1_Click() { OpenMakerAddress(); }

void SwitchEditor::Image1_Click() { OpenMakerAddress(); }

void SwitchEditor::OpenMakerAddress() {
    shell_.ShellExecuteA(form_.hWnd(), kOpenVerb, makerUrl_, nullptr, nullptr, kSwShowNormal);
}

}  // namespace switchdesk
