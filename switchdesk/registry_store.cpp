#include "switchdesk/registry_store.h"

#include <cstring>

namespace switchdesk {

// The sequence of calls is the contract, so handles are closed by hand, not by a
// guard: a failed open leaves the handle 0 and the later calls fail on it harmlessly.

void modVexmoor::SaveString(RegistryKey root, const char* keyPath, const char* valueName, const char* data) {
    RegistryKey key = 0;
    api_.RegCreateKeyA(root, keyPath, &key);
    api_.RegSetValueExA(key, valueName, 0, kRegSz, reinterpret_cast<const std::uint8_t*>(data),
                        static_cast<std::uint32_t>(std::strlen(data)));
    api_.RegCloseKey(key);
}

void modVexmoor::DeleteValue(RegistryKey root, const char* keyPath, const char* valueName) {
    RegistryKey key = 0;
    api_.RegOpenKeyA(root, keyPath, &key);
    api_.RegDeleteValueA(key, valueName);
    api_.RegCloseKey(key);
}

void modVexmoor::CheckString(RegistryKey root, const char* keyPath, const char* valueName) {
    RegistryKey key = 0;
    api_.RegOpenKeyA(root, keyPath, &key);
    std::uint32_t type = kRegNone;
    std::uint32_t size = 0;
    api_.RegQueryValueExA(key, valueName, nullptr, &type, nullptr, &size);
    api_.RegCloseKey(key);
    StringFound = type == kRegSz ? kTrue : kFalse;
}

}  // namespace switchdesk
