#include "switchdesk/switch_editor.h"

namespace switchdesk {

void SwitchEditor::Form_Load() {
    for (const SwitchRow& row : kSwitchTable) SwitchNames[static_cast<std::size_t>(row.index)] = row.valueName;
    for (std::int16_t i = 0; i < kSwitchCount; ++i) {
        store_.CheckString(kHkeyLocalMachine, kDebugKeyPath, SwitchNames[static_cast<std::size_t>(i)]);
        if (store_.StringFound == kTrue) form_.Set_chkCHEAT_Value(i, kChecked);
    }
}

void SwitchEditor::chkCHEAT_Click(std::int16_t index) {
    if (index < 0 || index >= kSwitchCount) return;
    const char* name = kSwitchTable[static_cast<std::size_t>(index)].valueName;
    switch (form_.chkCHEAT_Value(index)) {
    case kUnchecked:
        store_.DeleteValue(kHkeyLocalMachine, kDebugKeyPath, name);
        break;
    case kChecked:
        store_.SaveString(kHkeyLocalMachine, kDebugKeyPath, name, kSwitchOnData);
        break;
    default:
        break;  // greyed: the program never greys a box, and a greyed one touches nothing
    }
}

void SwitchEditor::cmdClose_Click() { form_.Unload(); }

void SwitchEditor::Label1_Click() { OpenMakerAddress(); }

void SwitchEditor::Image1_Click() { OpenMakerAddress(); }

void SwitchEditor::OpenMakerAddress() {
    shell_.ShellExecuteA(form_.hWnd(), kOpenVerb, makerUrl_, nullptr, nullptr, kSwShowNormal);
}

}  // namespace switchdesk
