// Recording fakes of the trainer's seams. Each call is logged as one line of text
// so that a test can compare the whole sequence with a literal list.
#pragma once

#include <cstdint>
#include <cstring>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "fakes/test_text.h"
#include "trainer/cheat_controller.h"
#include "trainer/game_process.h"
#include "trainer/left_alone_notice.h"

namespace trainer {

// For a record in a failed check, found by argument lookup.
inline void PrintTo(const LeftAlone& met, std::ostream* out) {
    *out << "{window " << std::hex << met.process.window << std::dec << ", pid " << met.process.processId << ", "
         << (met.why == LeftAloneWhy::OtherBuild ? "OtherBuild" : "Refused") << ", "
         << static_cast<unsigned>(met.sitesOther) << " sites other}";
}

}  // namespace trainer

namespace trainer_fakes {

using test_text::Hex;
using test_text::HexBytes;

// A game process behind the platform calls: a window that may or may not exist,
// a byte-addressed memory, and a count of handles opened and not yet closed.
class FakeProcessApi final : public trainer::ProcessApi {
public:
    trainer::Window gameWindow = 0x1234;  // 0: no such window
    std::string gameClass = test_text::kGameClass;
    std::string gameTitle = test_text::kGameTitle;
    std::uint32_t gamePid = 4242;
    trainer::ProcessHandle nextHandle = 0x80;  // 0 makes OpenProcess fail
    bool readFails = false;
    std::uint32_t openError = trainer::kErrorInvalidParameter;  // GetLastError after a failed open
    std::uint32_t readError = trainer::kErrorPartialCopy;       // and after a failed read
    std::map<std::uint32_t, std::uint8_t> memory;
    std::vector<std::string> calls;
    int openHandles = 0;

    trainer::Window FindWindowA(const char* className, const char* windowName) override {
        calls.push_back(std::string("FindWindowA ") + className + "," + windowName);
        return gameClass == className && gameTitle == windowName ? gameWindow : 0;
    }
    std::uint32_t GetWindowThreadProcessId(trainer::Window window, std::uint32_t* processId) override {
        calls.push_back("GetWindowThreadProcessId " + Hex(window) + (processId ? ",out" : ",null"));
        if (processId) *processId = gamePid;
        return 1;
    }
    trainer::ProcessHandle OpenProcess(std::uint32_t access, bool inherit, std::uint32_t pid) override {
        calls.push_back("OpenProcess " + Hex(access) + "," + (inherit ? "1" : "0") + "," + std::to_string(pid));
        if (nextHandle != 0) ++openHandles;
        if (nextHandle == 0) lastError = openError;
        return nextHandle;
    }
    bool VirtualProtectEx(trainer::ProcessHandle process, std::uintptr_t address, std::size_t size,
                          std::uint32_t newProtect, std::uint32_t* oldProtect) override {
        calls.push_back("VirtualProtectEx " + Hex(process) + "," + Hex(address) + "," + std::to_string(size) + "," +
                        Hex(newProtect) + (oldProtect ? ",out" : ",null"));
        if (oldProtect) *oldProtect = 0x20;
        return process != 0;
    }
    bool WriteProcessMemory(trainer::ProcessHandle process, std::uintptr_t address, const void* source,
                            std::size_t size, std::size_t* written) override {
        calls.push_back("WriteProcessMemory " + Hex(process) + "," + Hex(address) + "," + HexBytes(source, size) +
                        "," + std::to_string(size) + (written ? ",out" : ",null"));
        if (process == 0) return false;
        const auto* bytes = static_cast<const std::uint8_t*>(source);
        for (std::size_t i = 0; i < size; ++i) memory[static_cast<std::uint32_t>(address + i)] = bytes[i];
        return true;
    }
    bool ReadProcessMemory(trainer::ProcessHandle process, std::uintptr_t address, void* destination,
                           std::size_t size, std::size_t* read) override {
        // Logs the destination as it arrives, so a test sees that it was zeroed.
        calls.push_back("ReadProcessMemory " + Hex(process) + "," + Hex(address) + "," +
                        HexBytes(destination, size) + "," + std::to_string(size) + (read ? ",out" : ",null"));
        if (process == 0 || readFails) {
            lastError = process == 0 ? kErrorInvalidHandle : readError;
            return false;
        }
        auto* bytes = static_cast<std::uint8_t*>(destination);
        for (std::size_t i = 0; i < size; ++i) {
            auto it = memory.find(static_cast<std::uint32_t>(address + i));
            bytes[i] = it == memory.end() ? 0xcd : it->second;  // unmapped bytes are not zero
        }
        return true;
    }
    bool CloseHandle(trainer::ProcessHandle handle) override {
        calls.push_back("CloseHandle " + Hex(handle));
        if (handle != 0) --openHandles;
        return handle != 0;
    }
    std::uint32_t GetLastError() override {
        calls.push_back("GetLastError");
        return lastError;
    }

private:
    static constexpr std::uint32_t kErrorInvalidHandle = 6;
    std::uint32_t lastError = 0;
};

// The game as the cheat controller sees it: writes land in a byte memory, reads
// come from it. Every access is logged as "W address bytes" or "R address size".
class FakeGameMemory final : public trainer::GameMemory {
public:
    std::map<std::uint32_t, std::uint8_t> memory;
    std::vector<std::string> accesses;
    std::vector<std::string> wrongIdentity;  // accesses not aimed at WinMain/GTA2

    void WriteGameMemory(const char* windowClass, const char* windowTitle, std::uint32_t address,
                         const void* source, std::size_t size) override {
        CheckIdentity(windowClass, windowTitle);
        accesses.push_back("W " + Hex(address) + " " + HexBytes(source, size));
        const auto* bytes = static_cast<const std::uint8_t*>(source);
        for (std::size_t i = 0; i < size; ++i) memory[address + static_cast<std::uint32_t>(i)] = bytes[i];
    }
    std::uint32_t ReadGameMemory(const char* windowClass, const char* windowTitle, std::uint32_t address,
                                 std::size_t size) override {
        CheckIdentity(windowClass, windowTitle);
        accesses.push_back("R " + Hex(address) + " " + std::to_string(size));
        std::uint32_t value = 0;
        for (std::size_t i = 0; i < size; ++i) {
            auto it = memory.find(address + static_cast<std::uint32_t>(i));
            if (it != memory.end()) value |= static_cast<std::uint32_t>(it->second) << (8 * i);
        }
        return value;
    }
    void Put32(std::uint32_t address, std::uint32_t value) {
        for (int i = 0; i < 4; ++i) memory[address + i] = static_cast<std::uint8_t>(value >> (8 * i));
    }
    std::string Bytes(std::uint32_t address, std::size_t size) const {
        std::string out;
        for (std::size_t i = 0; i < size; ++i) {
            auto it = memory.find(address + static_cast<std::uint32_t>(i));
            out += it == memory.end() ? std::string("..") : HexBytes(&it->second, 1);
        }
        return out;
    }

private:
    void CheckIdentity(const char* windowClass, const char* windowTitle) {
        if (std::strcmp(windowClass, test_text::kGameClass) != 0 || std::strcmp(windowTitle, test_text::kGameTitle) != 0) {
            wrongIdentity.push_back(std::string(windowClass) + "/" + windowTitle);
        }
    }
};

// Buttons under one main window: GetDlgItem hands out 0x10000 + id.
class FakeCaptionApi final : public trainer::CaptionApi {
public:
    std::vector<std::string> calls;
    std::map<trainer::Window, std::string> captions;

    trainer::Window GetDlgItem(trainer::Window parent, int id) override {
        calls.push_back("GetDlgItem " + Hex(parent) + "," + std::to_string(id));
        return 0x10000 + static_cast<trainer::Window>(id);
    }
    bool SetWindowTextA(trainer::Window window, const char* text) override {
        calls.push_back("SetWindowTextA " + Hex(window) + "," + text);
        captions[window] = text;
        return true;
    }
};

}  // namespace trainer_fakes
