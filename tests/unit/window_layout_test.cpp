#include "trainer/window_layout.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

namespace {

TEST(WindowLayout, CentredOriginHalvesEachExtentOnItsOwn) {
    struct Case {
        std::uint32_t screenWidth, screenHeight;
        std::int32_t x, y;
    };
    const Case cases[] = {
        {1024, 768, 313, 243}, {800, 600, 201, 159}, {640, 480, 121, 99},
        {1366, 768, 484, 243}, {320, 240, -39, -21}, {0, 0, -199, -141},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(trainer::CentredOrigin(trainer::kTrainerWidth, c.screenWidth), c.x) << "width " << c.screenWidth;
        EXPECT_EQ(trainer::CentredOrigin(trainer::kTrainerHeight, c.screenHeight), c.y) << "height " << c.screenHeight;
    }
}

// The buttons that show a flag start with a caption ending in 0, as the timers show it at flag 0.
TEST(WindowLayout, FlagButtonsAreCreatedShowingFlagZero) {
    int flagButtons = 0;
    for (const trainer::ControlSpec& c : trainer::kControls) {
        const trainer::TimerAction timer = trainer::LookUpTimer(c.id + trainer::kTimerIdOffset);
        if (timer.kind == trainer::TimerKind::None) continue;
        ++flagButtons;
        EXPECT_EQ(c.text[std::strlen(c.text) - 1], '0') << "button " << c.id;
    }
    EXPECT_EQ(flagButtons, 13);
}

TEST(WindowLayout, LastControlShowsAWebAddress) {
    const trainer::ControlSpec& last = trainer::kControls.back();
    EXPECT_EQ(last.id, 5501u);
    EXPECT_EQ(std::strncmp(last.text, "http", 4), 0) << last.text;
}

}  // namespace
