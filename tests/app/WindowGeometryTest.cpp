// Size and place of the window for a screen, and its drag band, as tables.
#include <gtest/gtest.h>

#include "app/WindowGeometry.h"

namespace {

TEST(WindowGeometry, FitsTheDesignIntoTheWorkAreaWithoutGrowingPastTheScreenScale) {
  struct Case {
    int screenDpi;
    RECT workArea;
    int dpi;
    RECT frame;
  } cases[] = {
      {96, {0, 0, 1366, 728}, 96, {258, 94, 1108, 634}},
      {144, {0, 0, 1920, 1040}, 144, {322, 115, 1597, 925}},
      {96, {0, 0, 800, 560}, 90, {1, 27, 798, 533}},
      // A roomy screen never enlarges a 100 % design.
      {96, {0, 0, 3840, 2100}, 96, {1495, 780, 2345, 1320}},
      // The height can be the limit, and a work area need not start at 0.
      {120, {100, 50, 1700, 600}, 97, {470, 52, 1329, 598}},
      {96, {-1600, 0, 0, 900}, 96, {-1225, 180, -375, 720}},
      // Degenerate work areas still give a window of at least 1/96 scale.
      {96, {0, 0, 5, 5}, 1, {-2, 0, 7, 6}},
  };
  for (const Case& c : cases) {
    const int dpi = FitDpiToWorkArea(c.screenDpi, c.workArea);
    EXPECT_EQ(dpi, c.dpi) << c.workArea.right - c.workArea.left << " x "
                          << c.workArea.bottom - c.workArea.top << " at " << c.screenDpi;
    const RECT frame = CentreWindowInWorkArea(dpi, c.workArea);
    EXPECT_EQ(frame.left, c.frame.left) << "dpi " << dpi;
    EXPECT_EQ(frame.top, c.frame.top) << "dpi " << dpi;
    EXPECT_EQ(frame.right, c.frame.right) << "dpi " << dpi;
    EXPECT_EQ(frame.bottom, c.frame.bottom) << "dpi " << dpi;
  }
}

TEST(WindowGeometry, OnlyTheTopBandOutsideTheTitleButtonsDragsTheWindow) {
  struct Case {
    int dpi;
    POINT point;
    LRESULT hit;
  } cases[] = {
      {96, {0, 0}, HTCAPTION},
      {96, {400, 58}, HTCAPTION},
      {96, {400, 59}, HTCLIENT},
      {96, {400, -1}, HTCLIENT},
      {96, {765, 20}, HTCAPTION},
      {96, {766, 13}, HTCLIENT},   // minimize
      {96, {801, 46}, HTCLIENT},   // minimize
      {96, {802, 20}, HTCAPTION},  // the gap between the two buttons
      {96, {803, 20}, HTCLIENT},   // close
      {96, {836, 46}, HTCLIENT},   // close
      {96, {837, 20}, HTCAPTION},
      {96, {780, 12}, HTCAPTION},  // above the buttons
      {96, {780, 47}, HTCAPTION},  // below them, still in the band
      {96, {600, 300}, HTCLIENT},
      {144, {600, 88}, HTCAPTION},  // 59 units are 88.5, rounded to 89 pixels at 150 %
      {144, {600, 89}, HTCLIENT},
      {144, {1150, 30}, HTCLIENT},  // minimize at 150 %: 1149..1203
      {144, {1148, 30}, HTCAPTION},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(TitleBarHitTest(c.dpi, c.point), c.hit)
        << "(" << c.point.x << ", " << c.point.y << ") at " << c.dpi;
  }
}

}  // namespace
