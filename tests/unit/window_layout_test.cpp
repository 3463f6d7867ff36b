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

// The buttons that show a flag start with the caption ending in 0, the one the timers show at flag 0.
TEST(WindowLayout, FlagButtonsAreCreatedShowingFlagZero) {
    int flagButtons = 0;
    for (const trainer::ControlSpec& c : trainer::kControls) {
        const trainer::TimerAction timer = trainer::LookUpTimer(c.id + trainer::kTimerIdOffset);
        if (c.id < 500 || c.id > 545 || timer.kind == trainer::TimerKind::None) continue;
        ++flagButtons;
        const char* first = timer.kind == trainer::TimerKind::Weapon ? trainer::kWeaponCheats[timer.row].captions[0]
                                                                      : trainer::kTimeOfDayForces[timer.row].captions[0];
        EXPECT_STREQ(c.text, first) << "button " << c.id;
        EXPECT_EQ(c.text[std::strlen(c.text) - 1], '0') << "button " << c.id;
    }
    EXPECT_EQ(flagButtons, 13);
}

TEST(WindowLayout, WebAddressIsTheBuildSetting) {
    const trainer::ControlSpec& last = trainer::kControls.back();
    EXPECT_EQ(last.id, 5501u);
    EXPECT_STREQ(last.text, MAKER_URL);
    EXPECT_EQ(std::strncmp(last.text, "http", 4), 0) << last.text;
}

}  // namespace
