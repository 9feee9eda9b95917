// The window's place and size handed to the next player across a switch of games: what is
// written is read back, and a value from elsewhere that is not a place is ignored.
#include <gtest/gtest.h>

#include <cstdlib>

#include "windowplace.h"

TEST(WindowPlacement, WrittenIsReadBackAndOddValuesAreIgnored) {
    const WindowPlacement written{-20, 35, 700, 520};
    const auto read = parsePlacement(placementText(written));
    ASSERT_TRUE(read);
    EXPECT_EQ(read->x, -20);
    EXPECT_EQ(read->y, 35);
    EXPECT_EQ(read->width, 700);
    EXPECT_EQ(read->height, 520);
    for (const char* odd : {"", "1,2,3", "1,2,3,4,5", "1,2,0,4", "1,2,3,-4", "1,2,40000,4", "a,b,c,d", "1, 2,3,4",
                            "1,2,3,4 ", "99999999999,1,1,1", "1,2,3,4\n"}) {
        EXPECT_FALSE(parsePlacement(odd)) << odd;
    }
}

TEST(WindowPlacement, TheVariableIsTakenOnceAndRemoved) {
    ::setenv(windowPlacementVariable, "10,20,640,480", 1);
    takeWindowPlacement();
    ASSERT_TRUE(startPlacement());
    EXPECT_EQ(startPlacement()->width, 640);
    EXPECT_EQ(std::getenv(windowPlacementVariable), nullptr);
    ::setenv(windowPlacementVariable, "not a place", 1);
    takeWindowPlacement();
    EXPECT_FALSE(startPlacement());
    EXPECT_EQ(std::getenv(windowPlacementVariable), nullptr);
}
