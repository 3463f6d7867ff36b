// The only way into the game's process: one write or one read per call, each
// finding the game's window and opening and closing its process on its own, so
// that a game started, restarted or closed meanwhile is picked up or dropped.
#pragma once

#include <cstddef>
#include <cstdint>

#include "trainer/game_access.h"
#include "trainer/platform_numbers.h"

namespace trainer {

// Exactly the platform calls one game access makes, under their Win32 names.
struct ProcessApi {
    virtual ~ProcessApi() = default;
    virtual Window FindWindowA(const char* className, const char* windowName) = 0;
    virtual std::uint32_t GetWindowThreadProcessId(Window window, std::uint32_t* processId) = 0;
    virtual ProcessHandle OpenProcess(std::uint32_t desiredAccess, bool inheritHandle, std::uint32_t processId) = 0;
    virtual bool VirtualProtectEx(ProcessHandle process, std::uintptr_t address, std::size_t size,
                                  std::uint32_t newProtect, std::uint32_t* oldProtect) = 0;
    virtual bool WriteProcessMemory(ProcessHandle process, std::uintptr_t address, const void* source,
                                    std::size_t size, std::size_t* written) = 0;
    virtual bool ReadProcessMemory(ProcessHandle process, std::uintptr_t address, void* destination,
                                   std::size_t size, std::size_t* read) = 0;
    virtual bool CloseHandle(ProcessHandle handle) = 0;
    // Only the build check asks it, and only after a call of its own that failed.
    virtual std::uint32_t GetLastError() = 0;
};

// Lets whoever runs an access end it early: when the trainer closes while the access's
// worker was given up, or when its process is one it must not touch (known not to
// answer, another build, not the one its step was kept for).
struct AccessGate {
    virtual ~AccessGate() = default;
    // Told as each access starts, before any call.
    virtual void Starting() = 0;
    // Asked before every call but CloseHandle; false ends the access, closing what it opened.
    virtual bool Continue() = 0;
    // Asked once the game's window and process are known, before the process is opened;
    // false ends the access there.
    virtual bool Enter(Window window, std::uint32_t processId) = 0;
};

// For an access that nothing ends early.
struct OpenGate final : AccessGate {
    void Starting() override {}
    bool Continue() override { return true; }
    bool Enter(Window, std::uint32_t) override { return true; }
};

// Writes `size` bytes; nothing is reported. The protection of the target range is
// left execute-read-write, as code patch sites need it to stay writable.
void WriteGameMemory(ProcessApi& api, const char* windowClass, const char* windowTitle, std::uint32_t address,
                     const void* source, std::size_t size);
void WriteGameMemory(ProcessApi& api, AccessGate& gate, const char* windowClass, const char* windowTitle,
                     std::uint32_t address, const void* source, std::size_t size);

// Reads up to 4 bytes as a little-endian value; 0 when there is no game, the read fails
// or the gate ends the access.
std::uint32_t ReadGameMemory(ProcessApi& api, const char* windowClass, const char* windowTitle,
                             std::uint32_t address, std::size_t size);
std::uint32_t ReadGameMemory(ProcessApi& api, AccessGate& gate, const char* windowClass, const char* windowTitle,
                             std::uint32_t address, std::size_t size);

// GameMemory through a ProcessApi, each access passing the gate.
class ProcessGameMemory final : public GameMemory {
public:
    ProcessGameMemory(ProcessApi& api, AccessGate& gate) : api_(api), gate_(gate) {}
    void WriteGameMemory(const char* windowClass, const char* windowTitle, std::uint32_t address,
                         const void* source, std::size_t size) override;
    std::uint32_t ReadGameMemory(const char* windowClass, const char* windowTitle, std::uint32_t address,
                                 std::size_t size) override;

private:
    ProcessApi& api_;
    AccessGate& gate_;
};

}  // namespace trainer
