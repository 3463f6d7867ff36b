// Entry point: the registry and shell adapters, the store, the form and its
// handlers live for the whole run; the exit code is the message loop's. The form
// enters the thread's COM apartment as it is made, before its window exists.
#include <windows.h>

#include "build_config.h"
#include "switchdesk/form.h"
#include "switchdesk/registry_store.h"
#include "switchdesk/switch_editor.h"
#include "switchdesk/win32_adapters.h"

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int showCommand) {
    switchdesk::Win32RegistryApi registry;
    switchdesk::Win32ShellApi shell;
    switchdesk::modVexmoor store(registry);
    switchdesk::Form form;
    switchdesk::SwitchEditor editor(form, store, shell, MAKER_URL);
    if (!form.Load(instance, editor, showCommand)) return switchdesk::kFormFailedExitCode;
    return form.Run();
}
