// An in-memory registry behind switchdesk's registry seam. Every call is logged
// as one line of text (arguments and, for outputs, what the caller passed in),
// so that a test can compare the whole sequence with a literal list; the log can
// be shared with the other fakes to show how their calls interleave.
#pragma once

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "fakes/test_text.h"
#include "switchdesk/registry_store.h"

namespace switchdesk_fakes {

// The code under test receives these as plain integers, so their values must equal the Win32 error
// codes.
inline constexpr std::int32_t kErrorSuccess = 0;
inline constexpr std::int32_t kErrorFileNotFound = 2;
inline constexpr std::int32_t kErrorAccessDenied = 5;
inline constexpr std::int32_t kErrorInvalidHandle = 6;

inline constexpr std::uint32_t kRegExpandSz = 2;
inline constexpr std::uint32_t kRegBinary = 3;
inline constexpr std::uint32_t kRegDword = 4;
inline constexpr std::uint32_t kRegMultiSz = 7;

using test_text::Hex;
using test_text::HexBytes;
using test_text::kDebugKeyPath;

// Adds no terminating null; a test that wants one in the stored data must put it into the text.
inline std::vector<std::uint8_t> Bytes(const std::string& text) { return {text.begin(), text.end()}; }

struct StoredValue {
    std::uint32_t type;
    std::vector<std::uint8_t> data;
    bool operator==(const StoredValue&) const = default;
};

// Two maps hold the state: handles_ leads from an open handle to a full lower-case path, and
// values_ from that path to the key's values. Each registry call is logged before its checks, so
// refused calls appear in the log as well.
class FakeRegistryApi final : public switchdesk::RegistryApi {
public:
    using Key = switchdesk::RegistryKey;
    static constexpr Key kLocalMachine = switchdesk::kHkeyLocalMachine;

    explicit FakeRegistryApi(std::vector<std::string>& log) : calls(log) {}

    // Refers to the caller's list, which must outlive this fake.
    std::vector<std::string>& calls;
    bool createFails = false;    // e.g. no write access to HKEY_LOCAL_MACHINE
    bool writesRefused = false;  // a key that may be read only: opens succeed, changes do not

    // Keys are "HKLM\path" without case, as the registry compares them.
    void AddKey(const std::string& path) {
        std::string full = "hklm";
        std::size_t start = 0;
        // Walks the path one component at a time and creates each level: "Soft\App" adds hklm\soft
        // and then hklm\soft\app, so both count in KeyCount. For the last component find returns
        // npos, min cuts it to the path's length, and start then passes the end and stops the
        // loop.
        while (start <= path.size()) {
            const std::size_t end = std::min(path.find('\\', start), path.size());
            full += "\\" + Lower(path.substr(start, end - start));
            // Indexing creates the key when it is missing and leaves the values of an existing one
            // alone.
            values_[full];
            start = end + 1;
        }
    }
    void SetValue(const std::string& path, const std::string& name, std::uint32_t type,
                  std::vector<std::uint8_t> data) {
        AddKey(path);
        values_[Full(kLocalMachine, path)][Lower(name)] = {type, std::move(data)};
    }
    // As another program would: no call is logged.
    void RemoveValue(const std::string& path, const std::string& name) {
        values_[Full(kLocalMachine, path)].erase(Lower(name));
    }
    bool KeyExists(const std::string& path) const { return values_.count(Full(kLocalMachine, path)) != 0; }
    // Null means that either the key or the value is missing. Otherwise the pointer leads into the
    // map itself and holds until that value is removed.
    const StoredValue* Value(const std::string& path, const std::string& name) const {
        const auto key = values_.find(Full(kLocalMachine, path));
        if (key == values_.end()) return nullptr;
        const auto value = key->second.find(Lower(name));
        return value == key->second.end() ? nullptr : &value->second;
    }
    std::size_t KeyCount() const { return values_.size(); }
    // True once every handle given out has been closed, which lets a test detect a leaked key.
    bool NoOpenKeys() const { return handles_.empty(); }
    // Gives 0 both for a missing key and for a key without values.
    std::size_t ValueCount(const std::string& path) const {
        const auto key = values_.find(Full(kLocalMachine, path));
        return key == values_.end() ? 0 : key->second.size();
    }

    std::int32_t RegCreateKeyA(Key key, const char* subKey, Key* result) override {
        calls.push_back("RegCreateKeyA " + Hex(key) + "," + subKey + "," + Out(result));
        // Returns before anything is created and leaves *result untouched. Only the predefined
        // root is accepted, so a subkey cannot be created relative to an opened handle.
        if (createFails || key != kLocalMachine) return kErrorAccessDenied;
        AddKey(subKey);
        return Open(Full(key, subKey), result);
    }
    // Unlike RegCreateKeyA this never adds a key, and writesRefused has no effect on it.
    std::int32_t RegOpenKeyA(Key key, const char* subKey, Key* result) override {
        calls.push_back("RegOpenKeyA " + Hex(key) + "," + subKey + "," + Out(result));
        const std::string full = Full(key, subKey);
        if (key != kLocalMachine || values_.count(full) == 0) return kErrorFileNotFound;
        return Open(full, result);
    }
    std::int32_t RegSetValueExA(Key key, const char* valueName, std::uint32_t reserved, std::uint32_t type,
                                const std::uint8_t* data, std::uint32_t size) override {
        // The bytes are copied before any check, so data must be readable for size bytes even when
        // the call is going to be refused.
        std::vector<std::uint8_t> bytes(data, data + size);
        calls.push_back("RegSetValueExA " + Hex(key) + "," + valueName + "," + std::to_string(reserved) + "," +
                        std::to_string(type) + "," + HexBytes(bytes) + "," + std::to_string(size));
        const auto handle = handles_.find(key);
        // An unknown handle is reported ahead of refused writes, so a closed key gives 6 even when
        // writesRefused is set.
        if (handle == handles_.end()) return kErrorInvalidHandle;
        if (writesRefused) return kErrorAccessDenied;
        // The move empties bytes, so it has to come after the log line that prints them.
        values_[handle->second][Lower(valueName)] = {type, std::move(bytes)};
        return kErrorSuccess;
    }
    std::int32_t RegDeleteValueA(Key key, const char* valueName) override {
        calls.push_back("RegDeleteValueA " + Hex(key) + "," + valueName);
        const auto handle = handles_.find(key);
        if (handle == handles_.end()) return kErrorInvalidHandle;
        if (writesRefused) return kErrorAccessDenied;
        // The map's erase returns the number of entries removed, 0 or 1, which separates a deleted
        // value from one that was not there.
        return values_[handle->second].erase(Lower(valueName)) ? kErrorSuccess : kErrorFileNotFound;
    }
    // Reports the type and size of a value but does not fill data. Both outputs are optional and
    // stay unchanged when the call fails.
    std::int32_t RegQueryValueExA(Key key, const char* valueName, std::uint32_t* reserved, std::uint32_t* type,
                                  std::uint8_t* data, std::uint32_t* size) override {
        calls.push_back("RegQueryValueExA " + Hex(key) + "," + valueName + "," + (reserved ? "reserved" : "null") +
                        "," + InOut(type) + "," + (data ? "data" : "null") + "," + InOut(size));
        const auto handle = handles_.find(key);
        if (handle == handles_.end()) return kErrorInvalidHandle;
        const auto& values = values_[handle->second];
        const auto value = values.find(Lower(valueName));
        if (value == values.end()) return kErrorFileNotFound;
        if (type) *type = value->second.type;
        if (size) *size = static_cast<std::uint32_t>(value->second.data.size());
        return kErrorSuccess;
    }
    std::int32_t RegCloseKey(Key key) override {
        calls.push_back("RegCloseKey " + Hex(key));
        // Erasing fails for a handle that was never opened or is closed already, so a second close
        // returns an error.
        if (handles_.erase(key) == 0) return kErrorInvalidHandle;
        return kErrorSuccess;
    }

private:
    static std::string Lower(std::string text) {
        // tolower is undefined for negative arguments other than EOF, so a char above 127 has to
        // pass through unsigned char first.
        for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return text;
    }
    static std::string Full(Key root, const std::string& path) {
        // For the local machine this must build the same text as AddKey, or keys added there would
        // not be found.
        return (root == kLocalMachine ? "hklm\\" : Hex(root) + "\\") + Lower(path);
    }
    // An output is logged with the value the caller left in it before the call.
    static std::string Out(const Key* p) { return p ? "out=" + Hex(*p) : "null"; }
    static std::string InOut(const std::uint32_t* p) { return p ? "in=" + std::to_string(*p) : "null"; }

    // Every open gets its own handle, even for a path that is open already, and each one must be
    // closed separately.
    std::int32_t Open(const std::string& full, Key* result) {
        const Key handle = nextHandle_++;
        handles_[handle] = full;
        if (result) *result = handle;
        return kErrorSuccess;
    }

    // Only ever counts up, so a closed handle is not given out again, and the first keys opened
    // are predictably 0x100, 0x101 and so on in a literal call list.
    Key nextHandle_ = 0x100;
    std::map<Key, std::string> handles_;
    std::map<std::string, std::map<std::string, StoredValue>> values_;
};

}  // namespace switchdesk_fakes
