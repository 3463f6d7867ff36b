#include "trainer/game_process.h"

#include <array>

namespace trainer {

// The call sequence is the contract here, so the handle is closed by hand, not by a guard:
// no result after FindWindowA is examined and every step runs even if one before it failed.
void WriteGameMemory(ProcessApi& api, const char* windowClass, const char* windowTitle, std::uint32_t address,
                     const void* source, std::size_t size) {
    const Window window = api.FindWindowA(windowClass, windowTitle);
    if (window == 0) return;
    std::uint32_t processId = 0;
    api.GetWindowThreadProcessId(window, &processId);
    const ProcessHandle process = api.OpenProcess(kProcessAllAccess, false, processId);
    std::uint32_t previousProtection = 0;
    api.VirtualProtectEx(process, address, size, kPageExecuteReadWrite, &previousProtection);
    api.WriteProcessMemory(process, address, source, size, nullptr);
    api.CloseHandle(process);
}

std::uint32_t ReadGameMemory(ProcessApi& api, const char* windowClass, const char* windowTitle,
                             std::uint32_t address, std::size_t size) {
    const Window window = api.FindWindowA(windowClass, windowTitle);
    if (window == 0) return 0;
    std::uint32_t processId = 0;
    api.GetWindowThreadProcessId(window, &processId);
    const ProcessHandle process = api.OpenProcess(kProcessAllAccess, false, processId);
    std::array<std::uint8_t, 4> bytes{};
    // The result holds 4 bytes; a longer read would run past it.
    const std::size_t count = size < bytes.size() ? size : bytes.size();
    api.ReadProcessMemory(process, address, bytes.data(), count, nullptr);
    api.CloseHandle(process);
    return static_cast<std::uint32_t>(bytes[0]) | static_cast<std::uint32_t>(bytes[1]) << 8 |
           static_cast<std::uint32_t>(bytes[2]) << 16 | static_cast<std::uint32_t>(bytes[3]) << 24;
}

void ProcessGameMemory::WriteGameMemory(const char* windowClass, const char* windowTitle, std::uint32_t address,
                                        const void* source, std::size_t size) {
    trainer::WriteGameMemory(api_, windowClass, windowTitle, address, source, size);
}

std::uint32_t ProcessGameMemory::ReadGameMemory(const char* windowClass, const char* windowTitle,
                                                std::uint32_t address, std::size_t size) {
    return trainer::ReadGameMemory(api_, windowClass, windowTitle, address, size);
}

}  // namespace trainer
