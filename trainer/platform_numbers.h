// The Win32 numbers that the platform-free code passes to its seams or reads back,
// in one place; win32_adapters.cpp asserts each against its <windows.h> macro.
#pragma once

#include <cstdint>

namespace trainer {

inline constexpr std::uint32_t kProcessAllAccess = 0x1F0FFF;
inline constexpr std::uint32_t kPageExecuteReadWrite = 0x40;
inline constexpr std::uint32_t kSynchronize = 0x00100000;
inline constexpr std::uint32_t kInfinite = 0xFFFFFFFF;
inline constexpr std::uint32_t kWaitObject0 = 0;
inline constexpr std::uint32_t kErrorAccessDenied = 5;
inline constexpr std::uint32_t kErrorInvalidParameter = 87;
inline constexpr std::uint32_t kErrorPartialCopy = 299;

}  // namespace trainer
