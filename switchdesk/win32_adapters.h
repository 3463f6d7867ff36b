// The seams of the switchdesk core, forwarded to the Win32 functions of the same names.
#pragma once

#include "switchdesk/com_apartment.h"
#include "switchdesk/registry_store.h"
#include "switchdesk/switch_editor.h"

namespace switchdesk {

// Holds no state: the key handles stay with the caller, who must close what it opened through
// RegCloseKey.
class Win32RegistryApi final : public RegistryApi {
public:
    std::int32_t RegCreateKeyA(RegistryKey key, const char* subKey, RegistryKey* result) override;
    // What result points at is handed in as the starting handle and written back whatever the
    // status, so check the status before using the key.
    std::int32_t RegOpenKeyA(RegistryKey key, const char* subKey, RegistryKey* result) override;
    std::int32_t RegSetValueExA(RegistryKey key, const char* valueName, std::uint32_t reserved, std::uint32_t type,
                                const std::uint8_t* data, std::uint32_t size) override;
    std::int32_t RegDeleteValueA(RegistryKey key, const char* valueName) override;
    // size goes both ways: buffer capacity in, byte count out. Null output pointers are passed on
    // as null.
    std::int32_t RegQueryValueExA(RegistryKey key, const char* valueName, std::uint32_t* reserved,
                                  std::uint32_t* type, std::uint8_t* data, std::uint32_t* size) override;
    std::int32_t RegCloseKey(RegistryKey key) override;
};

class Win32ComApi final : public ComApi {
public:
    std::int32_t CoInitializeEx(void* reserved, std::uint32_t coInit) override;
    void CoUninitialize() override;
};

class Win32ShellApi final : public ShellApi {
public:
    // The returned handle is only a number; by the Win32 convention, above 32 means success.
    std::uintptr_t ShellExecuteA(Window window, const char* operation, const char* file, const char* parameters,
                                 const char* directory, int showCommand) override;
};

}  // namespace switchdesk
