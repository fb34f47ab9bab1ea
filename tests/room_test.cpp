// Memory for a display's pixels: the cap on one buffer, and a size whose
// memory was refused is not asked for again until the size changes.
#include "platform/display/room.h"

#include <gtest/gtest.h>

#include <climits>

namespace {

TEST(Room, BytesWithinTheCapOnly) {
    struct Case {
        int width, height, pixel_bytes;
        size_t expected;
    };
    const Case cases[] = {
        {640, 480, 4, size_t(640) * 480 * 4},
        {7680, 4320, 4, size_t(7680) * 4320 * 4},
        {7680, 8640, 4, room::kMostBufferBytes},  // the cap itself
        {7680, 8641, 4, 0},
        {32767, 32767, 4, 0},
        {INT_MAX, INT_MAX, 4, 0},  // no product overflows
        {INT_MAX, 1, INT_MAX, 0},
        {0, 480, 4, 0},
        {640, -1, 4, 0},
        {640, 480, 0, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(room::bytes_for(c.width, c.height, c.pixel_bytes), c.expected)
            << c.width << " x " << c.height << " x " << c.pixel_bytes;
}

TEST(Room, ARefusedSizeWaitsForTheNext) {
    room::Tries tries;
    EXPECT_TRUE(tries.worth_trying(9000, 9000));
    tries.failed(9000, 9000);
    EXPECT_FALSE(tries.worth_trying(9000, 9000));
    EXPECT_TRUE(tries.worth_trying(700, 500));
    EXPECT_TRUE(tries.worth_trying(9000, 9001));
    tries.failed(700, 500);
    EXPECT_TRUE(tries.worth_trying(9000, 9000));
    // Had at another size, then back at the refused one: tried again.
    tries.had();
    EXPECT_TRUE(tries.worth_trying(700, 500));
}

}  // namespace
