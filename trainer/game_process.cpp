#include "trainer/game_process.h"

#include <array>

namespace trainer {

namespace {

std::uint32_t LittleEndian(const std::array<std::uint8_t, 4>& bytes) {
    return static_cast<std::uint32_t>(bytes[0]) | static_cast<std::uint32_t>(bytes[1]) << 8 |
           static_cast<std::uint32_t>(bytes[2]) << 16 | static_cast<std::uint32_t>(bytes[3]) << 24;
}

// Finds the game's process up to the point of opening it; false when the access ends first.
// Every call after FindWindowA runs whatever the one before it returned.
bool FindGameProcess(ProcessApi& api, AccessGate& gate, const char* windowClass, const char* windowTitle,
                     std::uint32_t& processId) {
    gate.Starting();
    if (!gate.Continue()) return false;
    const Window window = api.FindWindowA(windowClass, windowTitle);
    if (window == 0 || !gate.Continue()) return false;
    api.GetWindowThreadProcessId(window, &processId);
    return gate.Enter(window, processId);
}

}  // namespace

void WriteGameMemory(ProcessApi& api, const char* windowClass, const char* windowTitle, std::uint32_t address,
                     const void* source, std::size_t size) {
    OpenGate gate;
    WriteGameMemory(api, gate, windowClass, windowTitle, address, source, size);
}

std::uint32_t ReadGameMemory(ProcessApi& api, const char* windowClass, const char* windowTitle,
                             std::uint32_t address, std::size_t size) {
    OpenGate gate;
    return ReadGameMemory(api, gate, windowClass, windowTitle, address, size);
}

// The call sequence is the contract here, so the handle is closed by hand, not by a guard:
// no result after FindWindowA is examined and every step runs even if one before it failed.
// Only the gate ends an access early, and what it opened is still closed.
void WriteGameMemory(ProcessApi& api, AccessGate& gate, const char* windowClass, const char* windowTitle,
                     std::uint32_t address, const void* source, std::size_t size) {
    std::uint32_t processId = 0;
    if (!FindGameProcess(api, gate, windowClass, windowTitle, processId)) return;
    const ProcessHandle process = api.OpenProcess(kProcessAllAccess, false, processId);
    if (gate.Continue()) {
        std::uint32_t previousProtection = 0;
        api.VirtualProtectEx(process, address, size, kPageExecuteReadWrite, &previousProtection);
        if (gate.Continue()) api.WriteProcessMemory(process, address, source, size, nullptr);
    }
    api.CloseHandle(process);
}

std::uint32_t ReadGameMemory(ProcessApi& api, AccessGate& gate, const char* windowClass, const char* windowTitle,
                             std::uint32_t address, std::size_t size) {
    std::uint32_t processId = 0;
    if (!FindGameProcess(api, gate, windowClass, windowTitle, processId)) return 0;
    const ProcessHandle process = api.OpenProcess(kProcessAllAccess, false, processId);
    std::array<std::uint8_t, 4> bytes{};
    // The result holds 4 bytes; a longer read would run past it.
    const std::size_t count = size < bytes.size() ? size : bytes.size();
    const bool read = gate.Continue();
    if (read) api.ReadProcessMemory(process, address, bytes.data(), count, nullptr);
    api.CloseHandle(process);
    // A read that was given up may have filled part of the result: it counts as refused.
    return read && gate.Continue() ? LittleEndian(bytes) : 0;
}

void ProcessGameMemory::WriteGameMemory(const char* windowClass, const char* windowTitle, std::uint32_t address,
                                        const void* source, std::size_t size) {
    trainer::WriteGameMemory(api_, gate_, windowClass, windowTitle, address, source, size);
}

std::uint32_t ProcessGameMemory::ReadGameMemory(const char* windowClass, const char* windowTitle,
                                                std::uint32_t address, std::size_t size) {
    return trainer::ReadGameMemory(api_, gate_, windowClass, windowTitle, address, size);
}

}  // namespace trainer
