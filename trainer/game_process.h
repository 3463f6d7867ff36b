// The only way into the game's process: one write or one read per call, each
// finding the game's window and opening and closing its process on its own, so
// that a game started, restarted or closed meanwhile is picked up or dropped.
#pragma once

#include <cstddef>
#include <cstdint>

namespace trainer {

using Window = std::uintptr_t;
using ProcessHandle = std::uintptr_t;

inline constexpr std::uint32_t kProcessAllAccess = 0x1F0FFF;
inline constexpr std::uint32_t kPageExecuteReadWrite = 0x40;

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
};

// Writes `size` bytes; nothing is reported. The protection of the target range is
// left execute-read-write, as code patch sites need it to stay writable.
void WriteGameMemory(ProcessApi& api, const char* windowClass, const char* windowTitle, std::uint32_t address,
                     const void* source, std::size_t size);

// Reads up to 4 bytes as a little-endian value; 0 when there is no game or the read fails.
std::uint32_t ReadGameMemory(ProcessApi& api, const char* windowClass, const char* windowTitle,
                             std::uint32_t address, std::size_t size);

// What the cheat controller needs of the game: the two operations above.
struct GameMemory {
    virtual ~GameMemory() = default;
    virtual void WriteGameMemory(const char* windowClass, const char* windowTitle, std::uint32_t address,
                                 const void* source, std::size_t size) = 0;
    virtual std::uint32_t ReadGameMemory(const char* windowClass, const char* windowTitle, std::uint32_t address,
                                         std::size_t size) = 0;
};

// GameMemory through a ProcessApi.
class ProcessGameMemory final : public GameMemory {
public:
    explicit ProcessGameMemory(ProcessApi& api) : api_(api) {}
    void WriteGameMemory(const char* windowClass, const char* windowTitle, std::uint32_t address,
                         const void* source, std::size_t size) override;
    std::uint32_t ReadGameMemory(const char* windowClass, const char* windowTitle, std::uint32_t address,
                                 std::size_t size) override;

private:
    ProcessApi& api_;
};

}  // namespace trainer
