/*
 * Supplies the views' axes and the single scale and centre that map world points into a panel.
 * BasisOf's toward axes must match Toward in the header, since face shading uses both.
 */
#include "kit/preview/PreviewProjection.hpp"

#include <algorithm>
#include <cmath>

namespace rigport {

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

PreviewFit::PreviewFit(const PreviewBounds& bounds, double panelSize, double inset)
    : panel(panelSize) {
  double extent = 0;
  for (int k = 0; k < 3; ++k) extent = std::max(extent, bounds.max[k] - bounds.min[k]);
  // A single point, or none, has extent 0, and a huge difference can overflow to infinity; 1 keeps
  // the scale finite and nonzero.
  if (!(extent > 0) || !std::isfinite(extent)) extent = 1;
  scale = (panelSize - 2 * inset) / extent;
  centre = {(bounds.min[0] + bounds.max[0]) / 2, (bounds.min[1] + bounds.max[1]) / 2,
            (bounds.min[2] + bounds.max[2]) / 2};
}

double PreviewPanelLeft(int view) {
  return kPreviewMargin + view * (kPreviewPanel + kPreviewMargin);
}

}  // namespace rigport
