// Where a point lands in the panels: the faces' placing in all views at once
// agrees with the skeleton's view by view, so bones and faces meet.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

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

TEST(PreviewProjection, BoundsOfATableAreThosePointByPoint) {
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // IsFinitePoint: each coordinate in turn not finite.
  for (const double bad : {inf, -inf, nan}) {
    EXPECT_FALSE(IsFinitePoint({bad, 0, 0}));
    EXPECT_FALSE(IsFinitePoint({0, bad, 0}));
    EXPECT_FALSE(IsFinitePoint({0, 0, bad}));
  }
  EXPECT_TRUE(IsFinitePoint({-0.0, 1e308, -1e-310}));
  // A table's bounds against the first finite point and std::min and
  // std::max after it, to the bit (which zero wins a tie too), whether the
  // table starts the bounds or adds to them.
  std::mt19937_64 random(3);
  const double values[] = {0.0, -0.0, 1.5, -2.25, 1e300, -1e-300, inf, -inf, nan};
  for (int round = 0; round < 200; ++round) {
    std::vector<Point3> points(random() % 12);
    for (Point3& p : points) {
      p = {values[random() % 9], values[random() % 9], values[random() % 9]};
    }
    PreviewBounds expected, got;
    if (round % 2 == 1) {
      expected.Add({-0.0, 0.0, 0.5});
      got.Add({-0.0, 0.0, 0.5});
    }
    for (const Point3& p : points) {
      if (!(std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z))) continue;
      const double c[3] = {p.x, p.y, p.z};
      for (int k = 0; k < 3; ++k) {
        expected.min[k] = expected.any ? std::min(expected.min[k], c[k]) : c[k];
        expected.max[k] = expected.any ? std::max(expected.max[k], c[k]) : c[k];
      }
      expected.any = true;
    }
    got.AddEach(std::span<const Point3>(points), [](Point3 p) { return p; });
    EXPECT_EQ(got.any, expected.any) << round;
    EXPECT_EQ(std::memcmp(got.min, expected.min, sizeof got.min), 0) << round;
    EXPECT_EQ(std::memcmp(got.max, expected.max, sizeof got.max), 0) << round;
  }
}

}  // namespace
}  // namespace rigport::test
