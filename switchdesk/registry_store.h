// modVexmoor: the program's only access to the registry. Each procedure opens
// (or, to write, creates) one key, does one thing to one value and closes the
// key again, so no handle lives from one event to the next.
#pragma once

#include <cstdint>

namespace switchdesk {

using RegistryKey = std::uintptr_t;

// The predefined root handle, sign-extended as Windows defines it on every width.
inline constexpr RegistryKey kHkeyLocalMachine =
    static_cast<RegistryKey>(static_cast<std::intptr_t>(static_cast<std::int32_t>(0x80000002u)));

inline constexpr std::uint32_t kRegNone = 0;
inline constexpr std::uint32_t kRegSz = 1;

// Flags are 16-bit integers: -1 for true, 0 for false.
inline constexpr std::int16_t kTrue = -1;
inline constexpr std::int16_t kFalse = 0;

// Exactly the advapi32 calls the store makes, under their Win32 names; each
// returns the Win32 status code, which the store never examines.
struct RegistryApi {
    virtual ~RegistryApi() = default;
    virtual std::int32_t RegCreateKeyA(RegistryKey key, const char* subKey, RegistryKey* result) = 0;
    virtual std::int32_t RegOpenKeyA(RegistryKey key, const char* subKey, RegistryKey* result) = 0;
    virtual std::int32_t RegSetValueExA(RegistryKey key, const char* valueName, std::uint32_t reserved,
                                        std::uint32_t type, const std::uint8_t* data, std::uint32_t size) = 0;
    virtual std::int32_t RegDeleteValueA(RegistryKey key, const char* valueName) = 0;
    virtual std::int32_t RegQueryValueExA(RegistryKey key, const char* valueName, std::uint32_t* reserved,
                                          std::uint32_t* type, std::uint8_t* data, std::uint32_t* size) = 0;
    virtual std::int32_t RegCloseKey(RegistryKey key) = 0;
};

class modVexmoor {
public:
    explicit modVexmoor(RegistryApi& api) : api_(api) {}

    // Writes `data` as REG_SZ, its length in characters and no terminating zero;
    // creates every missing level of the key path; replaces a value of any type.
    void SaveString(RegistryKey root, const char* keyPath, const char* valueName, const char* data);

    // Removes the value; never creates the key.
    void DeleteValue(RegistryKey root, const char* keyPath, const char* valueName);

    // Sets StringFound to -1 when the value exists with type REG_SZ, else 0;
    // never creates the key and never reads the data.
    void CheckString(RegistryKey root, const char* keyPath, const char* valueName);

    // The answer of the latest CheckString; 0 until the first.
    std::int16_t StringFound = kFalse;

private:
    RegistryApi& api_;
};

}  // namespace switchdesk
