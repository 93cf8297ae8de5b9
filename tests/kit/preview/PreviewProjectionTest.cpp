// Where a point lands in the panels: the faces' placing in all views at once
// agrees with the skeleton's view by view, so bones and faces meet.
#include <gtest/gtest.h>

#include <limits>

#include "kit/preview/PreviewProjection.hpp"

namespace rigport::test {
namespace {

TEST(PreviewProjection, PlacingInEveryViewAtOnceIsPlacingInEach) {
  PreviewBounds bounds;
  bounds.Add({-3.25, 7.5, 0.125});
  bounds.Add({11.0, -2.0, 40.0});
  bounds.Add({0, std::numeric_limits<double>::infinity(), 0});  // left out
  ASSERT_TRUE(bounds.any);
  EXPECT_EQ(bounds.max[1], 7.5);
  const PreviewFit fit(bounds, kPreviewPanel, kPreviewInset);
  const Point3 points[] = {{-3.25, 7.5, 0.125},
                           {11.0, -2.0, 40.0},
                           {0.1, 0.2, 0.3},
                           {1e6, -1e6, 3.0000001},
                           {-0.0, 0.05, -0.05}};
  for (const Point3& p : points) {
    std::int64_t x[3], y[3];
    fit.PlaceInViews(p, x, y);
    for (const PreviewView view : kPreviewViews) {
      std::int64_t wantX = 0, wantY = 0;
      fit.Place(view, p, wantX, wantY);
      EXPECT_EQ(x[static_cast<int>(view)], wantX) << p.x << " view " << static_cast<int>(view);
      EXPECT_EQ(y[static_cast<int>(view)], wantY) << p.x << " view " << static_cast<int>(view);
    }
  }
}

}  // namespace
}  // namespace rigport::test
