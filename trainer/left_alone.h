// A running game that the trainer leaves alone, and why: what the window tells the
// player about, once per game process.
#pragma once

#include <cstdint>

#include "trainer/game_access.h"

namespace trainer {

enum class LeftAloneWhy : std::uint8_t {
    OtherBuild,  // its code patch sites hold other bytes: a write could crash it
    Refused,     // it runs with rights the trainer lacks: the trainer cannot reach it
};

// What the game access met at a game process that it then left alone.
struct LeftAlone {
    ProcessKey process;
    LeftAloneWhy why = LeftAloneWhy::OtherBuild;
    std::uint8_t sitesOther = 0;  // OtherBuild: of the seven code patch sites, how many hold other bytes
    bool operator==(const LeftAlone&) const = default;
};

}  // namespace trainer
