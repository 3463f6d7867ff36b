// A synthetic image of the game as far as the trainer cares, and the sinks and
// files that the gamecheck tests run it through.
#pragma once

#include <cstdint>
#include <string>

#include "fakes/pe_builder.h"
#include "gamecheck/text.h"
#include "trainer/cheat_table.h"

namespace game_image {

// Code over the patch sites, read-only data after it, and writable data over every data cell.
inline pe_builder::ImageLayout GameLayout() {
    pe_builder::ImageLayout layout;
    layout.sections = {
        {".text", 0xcd000, 0x3000, 0x3000, pe_builder::kCode},
        {".rdata", 0xd0000, 0x1000, 0x200, pe_builder::kReadOnlyData},
        {".data", 0x195000, 0xdf000, 0x200, pe_builder::kData},
    };
    return layout;
}

// Writes each weapon's restore bytes at its site, wherever the file holds that byte.
inline void PutRestoreBytes(pe_builder::Image& image) {
    for (const trainer::WeaponCheat& w : trainer::kWeaponCheats) {
        if (w.patchSite == trainer::kNoPatchSite) continue;
        for (std::size_t i = 0; i < w.restoreBytes.size(); ++i) {
            if (std::uint8_t* at = image.AtAddress(w.patchSite + i)) *at = w.restoreBytes[i];
        }
    }
}

inline pe_builder::Image GameImage(const pe_builder::ImageLayout& layout = GameLayout()) {
    pe_builder::Image image = pe_builder::Build(layout);
    PutRestoreBytes(image);
    return image;
}

struct StringSink final : gamecheck::TextSink {
    std::string text;
    void Write(const char* t) override { text += t; }
};

}  // namespace game_image
