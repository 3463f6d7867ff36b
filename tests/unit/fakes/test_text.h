// What the unit tests share besides the fakes: how calls and bytes are written
// into the call logs, and the game's registry key and window as the tests spell
// them (apart from the product's own constants, so that a typo there shows).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace test_text {

inline constexpr const char* kDebugKeyPath = "Software\\DMA Design Ltd\\GTA2\\Debug";
inline constexpr const char* kGameClass = "WinMain";
inline constexpr const char* kGameTitle = "GTA2";

inline std::string Hex(std::uint64_t value) {
    char text[32];
    std::snprintf(text, sizeof text, "%llx", static_cast<unsigned long long>(value));
    return text;
}

inline std::string HexBytes(const void* data, std::size_t size) {
    std::string out;
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    for (std::size_t i = 0; i < size; ++i) {
        char pair[3];
        std::snprintf(pair, sizeof pair, "%02x", bytes[i]);
        out += pair;
    }
    return out;
}

inline std::string HexBytes(const std::vector<std::uint8_t>& bytes) { return HexBytes(bytes.data(), bytes.size()); }

}  // namespace test_text
