#include "switchdesk/win32_adapters.h"

#include <windows.h>
#include <objbase.h>
#include <shellapi.h>

namespace switchdesk {

// The platform-free core spells these Win32 numbers out; here they meet the headers.
static_assert(kRegNone == REG_NONE);
static_assert(kRegSz == REG_SZ);
static_assert(kSwShowNormal == SW_SHOWNORMAL);
static_assert(kCoinitApartmentThreaded == COINIT_APARTMENTTHREADED);
static_assert(kCoinitDisableOle1Dde == COINIT_DISABLE_OLE1DDE);

namespace root_check {
// HKEY_LOCAL_MACHINE casts to HKEY, a pointer, which no constant expression may
// hold; with HKEY naming the core's integer handle here, the macro's own
// expansion becomes a constant that can be compared.
using HKEY = RegistryKey;
static_assert(HKEY_LOCAL_MACHINE == kHkeyLocalMachine);
}  // namespace root_check

namespace {

HKEY AsHkey(RegistryKey key) { return reinterpret_cast<HKEY>(key); }

// DWORD and std::uint32_t are distinct types of one width: outputs pass through
// a DWORD that starts with what the caller put in, and is copied back after.
class DwordSlot {
public:
    explicit DwordSlot(std::uint32_t* target) : target_(target), value_(target ? *target : 0) {}
    ~DwordSlot() {
        if (target_) *target_ = value_;
    }
    DwordSlot(const DwordSlot&) = delete;
    DwordSlot& operator=(const DwordSlot&) = delete;
    DWORD* get() { return target_ ? &value_ : nullptr; }

private:
    std::uint32_t* target_;
    DWORD value_;
};

std::int32_t OpenOrCreate(LONG (WINAPI* call)(HKEY, LPCSTR, PHKEY), RegistryKey key, const char* subKey,
                          RegistryKey* result) {
    HKEY opened = result ? AsHkey(*result) : nullptr;
    const LONG status = call(AsHkey(key), subKey, result ? &opened : nullptr);
    if (result) *result = reinterpret_cast<RegistryKey>(opened);
    return status;
}

}  // namespace

std::int32_t Win32RegistryApi::RegCreateKeyA(RegistryKey key, const char* subKey, RegistryKey* result) {
    return OpenOrCreate(::RegCreateKeyA, key, subKey, result);
}

std::int32_t Win32RegistryApi::RegOpenKeyA(RegistryKey key, const char* subKey, RegistryKey* result) {
    return OpenOrCreate(::RegOpenKeyA, key, subKey, result);
}

std::int32_t Win32RegistryApi::RegSetValueExA(RegistryKey key, const char* valueName, std::uint32_t reserved,
                                              std::uint32_t type, const std::uint8_t* data, std::uint32_t size) {
    return ::RegSetValueExA(AsHkey(key), valueName, reserved, type, data, size);
}

std::int32_t Win32RegistryApi::RegDeleteValueA(RegistryKey key, const char* valueName) {
    return ::RegDeleteValueA(AsHkey(key), valueName);
}

std::int32_t Win32RegistryApi::RegQueryValueExA(RegistryKey key, const char* valueName, std::uint32_t* reserved,
                                                std::uint32_t* type, std::uint8_t* data, std::uint32_t* size) {
    DwordSlot reservedSlot(reserved);
    DwordSlot typeSlot(type);
    DwordSlot sizeSlot(size);
    return ::RegQueryValueExA(AsHkey(key), valueName, reservedSlot.get(), typeSlot.get(), data, sizeSlot.get());
}

std::int32_t Win32RegistryApi::RegCloseKey(RegistryKey key) { return ::RegCloseKey(AsHkey(key)); }

std::int32_t Win32ComApi::CoInitializeEx(void* reserved, std::uint32_t coInit) {
    return ::CoInitializeEx(reserved, coInit);
}

void Win32ComApi::CoUninitialize() { ::CoUninitialize(); }

std::uintptr_t Win32ShellApi::ShellExecuteA(Window window, const char* operation, const char* file,
                                            const char* parameters, const char* directory, int showCommand) {
    return reinterpret_cast<std::uintptr_t>(
        ::ShellExecuteA(reinterpret_cast<HWND>(window), operation, file, parameters, directory, showCommand));
}

}  // namespace switchdesk
