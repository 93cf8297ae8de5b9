#include "kit/preview/PreviewProjection.hpp"

#include <algorithm>
#include <cmath>

namespace rigport {
namespace {

double Right(PreviewView view, Point3 p) {
  return view == PreviewView::Side ? p.y : p.x;
}
double Up(PreviewView view, Point3 p) {
  return view == PreviewView::Top ? p.y : p.z;
}

}  // namespace

double Toward(PreviewView view, Point3 p) {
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

ViewBasis BasisOf(PreviewView view) {
  switch (view) {
    case PreviewView::Front:
      return {{1, 0, 0}, {0, 0, 1}, {0, -1, 0}};
    case PreviewView::Side:
      return {{0, 1, 0}, {0, 0, 1}, {1, 0, 0}};
    case PreviewView::Top:
      break;
  }
  return {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
}

bool IsFinitePoint(Point3 p) {
  return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z);
}

Point3 PointOf(Vector3 v) {
  return {v.x, v.y, v.z};
}

void PreviewBounds::Add(Point3 p) {
  if (!IsFinitePoint(p)) return;
  const double c[3] = {p.x, p.y, p.z};
  for (int k = 0; k < 3; ++k) {
    min[k] = any ? std::min(min[k], c[k]) : c[k];
    max[k] = any ? std::max(max[k], c[k]) : c[k];
  }
  any = true;
}

PreviewFit::PreviewFit(const PreviewBounds& bounds, double panelSize, double inset)
    : panel(panelSize) {
  double extent = 0;
  for (int k = 0; k < 3; ++k) extent = std::max(extent, bounds.max[k] - bounds.min[k]);
  if (!(extent > 0) || !std::isfinite(extent)) extent = 1;
  scale = (panelSize - 2 * inset) / extent;
  centre = {(bounds.min[0] + bounds.max[0]) / 2, (bounds.min[1] + bounds.max[1]) / 2,
            (bounds.min[2] + bounds.max[2]) / 2};
}

void PreviewFit::Place(PreviewView view, Point3 p, std::int64_t& x, std::int64_t& y) const {
  x = std::llround(10 * (panel / 2 + scale * (Right(view, p) - Right(view, centre))));
  y = std::llround(10 * (panel / 2 - scale * (Up(view, p) - Up(view, centre))));
}

double PreviewPanelLeft(int view) {
  return kPreviewMargin + view * (kPreviewPanel + kPreviewMargin);
}

}  // namespace rigport
