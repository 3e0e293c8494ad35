// Windows placed inside the screen's free area.
#include "ui/CScreenFit.h"

#include <gtest/gtest.h>

TEST(ScreenFit, WindowsAreMovedAndShrunkIntoTheArea)
{
    // Covers x from 0 to 1599 and y from 30 to 999, so a top edge of 0 would lie outside it.
    const QRect area(0, 30, 1600, 970);   // below a panel
    const struct {
        const char* name;
        QRect wanted;
        QRect fitted;
    } cases[] = {
        {"inside stays", QRect(100, 100, 400, 300), QRect(100, 100, 400, 300)},
        {"beside the owner off the right edge", QRect(1500, 100, 300, 600), QRect(1300, 100, 300, 600)},
        {"centred while taller than the screen", QRect(200, -100, 800, 1200), QRect(200, 30, 800, 970)},
        {"off the left and bottom", QRect(-50, 900, 200, 200), QRect(0, 800, 200, 200)},
        {"wider and taller than the screen", QRect(-100, -100, 2000, 1500), QRect(0, 30, 1600, 970)},
    };
    // Size is limited first, position follows: at the right edge x becomes 1600 - 300 = 1300, at
    // the bottom y becomes 1000 - 200 = 800. A window too tall gets height 970 and top 30.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QRect got = CScreenFit::Fit(c.wanted, area);
        EXPECT_EQ(got, c.fitted);
        EXPECT_TRUE(area.contains(got));
    }
    // No screen known: the wanted place is kept.
    EXPECT_EQ(CScreenFit::Fit(QRect(-5, -5, 10, 10), QRect()), QRect(-5, -5, 10, 10));
}
