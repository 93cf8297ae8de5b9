// Where rigkit preview puts a point (kit/preview/PreviewSvg.hpp has the
// formulas): the three views and their axes, the bounds of what is drawn,
// one scale that fits them into a panel, and the panels' places.
#pragma once

#include <emmintrin.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <span>

#include "kit/preview/PreviewSvg.hpp"
#include "kit/preview/SvgText.hpp"
#include "kit/smd/SkeletonPose.hpp"
#include "model/Records.hpp"

namespace rigport {

enum class PreviewView : int { Front = 0, Side = 1, Top = 2 };
constexpr PreviewView kPreviewViews[3] = {PreviewView::Front, PreviewView::Side, PreviewView::Top};

// How near a point is in a view: larger is nearer.
inline double Toward(PreviewView view, Point3 p) {
  switch (view) {
    case PreviewView::Front:
      return -p.y;
    case PreviewView::Side:
      return p.x;
    case PreviewView::Top:
      break;
  }
  return p.z;
}

// The view's right, up and toward axes in world coordinates.
struct ViewBasis {
  Point3 right, up, toward;
};
ViewBasis BasisOf(PreviewView view);

// x - x is 0 for a finite x, NaN for an infinite one or NaN, and NaN stays
// NaN in a sum: one test for the three.
inline bool IsFinitePoint(Point3 p) {
  return (p.x - p.x) + (p.y - p.y) + (p.z - p.z) == 0;
}
inline Point3 PointOf(Vector3 v) {
  return {v.x, v.y, v.z};
}

struct PreviewBounds {
  double min[3] = {0, 0, 0};
  double max[3] = {0, 0, 0};
  bool any = false;

  // A point that is not finite is left out.
  void Add(Point3 p) {
    AddEach(std::span<const Point3>(&p, 1), [](Point3 q) { return q; });
  }
  // pointOf(item) of each item in turn, as Add would; inline, the bounds in
  // registers: once a vertex or joint.
  template <typename Item, typename PointOf>
  void AddEach(std::span<const Item> items, PointOf pointOf) {
    std::size_t i = 0;
    for (; i < items.size() && !any; ++i) {  // from the first finite point
      const Point3 p = pointOf(items[i]);
      if (!IsFinitePoint(p)) continue;
      min[0] = max[0] = p.x;
      min[1] = max[1] = p.y;
      min[2] = max[2] = p.z;
      any = true;
    }
    // x and y two at a time: std::min(lo, c) is c < lo ? c : lo, minpd's
    // choice with c first, lane by lane (and std::max maxpd's).
    __m128d loXy = _mm_set_pd(min[1], min[0]), hiXy = _mm_set_pd(max[1], max[0]);
    double loZ = min[2], hiZ = max[2];
    for (; i < items.size(); ++i) {
      const Point3 p = pointOf(items[i]);
      if (!IsFinitePoint(p)) continue;
      const __m128d xy = _mm_set_pd(p.y, p.x);
      loXy = _mm_min_pd(xy, loXy);
      hiXy = _mm_max_pd(xy, hiXy);
      loZ = std::min(loZ, p.z);
      hiZ = std::max(hiZ, p.z);
    }
    _mm_storel_pd(&min[0], loXy);
    _mm_storeh_pd(&min[1], loXy);
    _mm_storel_pd(&max[0], hiXy);
    _mm_storeh_pd(&max[1], hiXy);
    min[2] = loZ;
    max[2] = hiZ;
  }
};

// Where points land in a panel of a given size: one scale, each view centred.
struct PreviewFit {
  double scale = 1;
  Point3 centre;
  double panel = kPreviewPanel;

  PreviewFit(const PreviewBounds& bounds, double panelSize, double inset);
  // In tenths of a pixel from the panel's top left corner.
  void Place(PreviewView view, Point3 p, std::int64_t& x, std::int64_t& y) const {
    const double right = view == PreviewView::Side ? p.y - centre.y : p.x - centre.x;
    const double up = view == PreviewView::Top ? p.y - centre.y : p.z - centre.z;
    x = RoundHalfAway(10 * (panel / 2 + scale * right));
    y = RoundHalfAway(10 * (panel / 2 - scale * up));
  }
  // Place in every view, by view: the front and top views share x, the
  // front and side views y, so four numbers are rounded rather than six.
  void PlaceInViews(Point3 p, std::int64_t (&x)[3], std::int64_t (&y)[3]) const {
    x[0] = x[2] = RoundHalfAway(10 * (panel / 2 + scale * (p.x - centre.x)));
    x[1] = RoundHalfAway(10 * (panel / 2 + scale * (p.y - centre.y)));
    y[0] = y[1] = RoundHalfAway(10 * (panel / 2 - scale * (p.z - centre.z)));
    y[2] = RoundHalfAway(10 * (panel / 2 - scale * (p.y - centre.y)));
  }
};

// The left edge of view 0, 1 or 2's panel.
double PreviewPanelLeft(int view);

}  // namespace rigport
