/*
 * Appends the SVG around the views to a string the caller owns: panel frames and labels, legend,
 * caption. Positions are page pixels, and the caller passes the top of the legend and the caption.
 * LegendHeight repeats AddLegend's row arithmetic without writing anything, so the two have to
 * change together.
 */
#include "kit/preview/PreviewPage.hpp"

#include <algorithm>

#include "kit/preview/PreviewProjection.hpp"
#include "kit/preview/PreviewSvg.hpp"
#include "kit/preview/SvgText.hpp"

namespace rigport {
namespace {

constexpr std::size_t kLegendColumns = 4;
constexpr double kLegendRow = 18;
constexpr double kLegendColumn = (kPreviewWidth - 2 * kPreviewMargin) / kLegendColumns;
constexpr const char* kViewLabels[3] = {"front: x right, z up", "side: y right, z up",
                                        "top: x right, y up"};

}  // namespace

void AddPanels(std::string& out) {
  for (int v = 0; v < 3; ++v) {
    AddSvgText(out, PreviewPanelLeft(v), kPreviewTop - 6, 12, kViewLabels[v], "fill=\"#444\"");
    AddSvgFrame(out, PreviewPanelLeft(v), kPreviewTop, kPreviewPanel, "#c8c8c8", 1);
  }
}

double AddLegend(std::string& out, const std::vector<PreviewLegendEntry>& entries, std::size_t more,
                 std::string_view moreText, double top) {
  const std::size_t shown = std::min(entries.size(), kPreviewLegendEntries);
  // Rounded up: 9 entries in 4 columns take (9 + 3) / 4 = 3 rows.
  const std::size_t rows = (shown + kLegendColumns - 1) / kLegendColumns;
  for (std::size_t k = 0; k < shown; ++k) {
    // Filled column by column: with 3 rows, entry 5 lands in column 1, row 2. No entries means 0
    // rows, but then the loop never divides by it.
    const double x = kPreviewMargin + static_cast<double>(k / rows) * kLegendColumn;
    const double y = top + static_cast<double>(k % rows) * kLegendRow;
    out += "<rect x=\"";
    AddSvgNumber(out, x);
    out += "\" y=\"";
    AddSvgNumber(out, y);
    out += "\" width=\"12\" height=\"12\" stroke=\"#202020\" stroke-width=\"0.5\" fill=\"";
    out += entries[k].colour;
    out += "\"/>\n";
    AddSvgText(out, x + 18, y + 10.5, 12, entries[k].text);
  }
  double height = static_cast<double>(rows) * kLegendRow;
  // Entries past the limit plus those the caller never passed: 50 entries and more = 3 give 50 -
  // 48 + 3 = 5.
  const std::size_t left = entries.size() - shown + more;
  if (left > 0) {
    AddSvgText(out, kPreviewMargin, top + height + 10.5, 12,
               XmlText("... and " + std::to_string(left) + " more " + std::string(moreText)));
    height += kLegendRow;
  }
  return height;
}

double LegendHeight(std::size_t entries) {
  const std::size_t shown = std::min(entries, kPreviewLegendEntries);
  const std::size_t rows = (shown + kLegendColumns - 1) / kLegendColumns;
  // Knows nothing of AddLegend's `more`, so the two agree when that is 0 or the entries already
  // exceed the limit. For 50 entries: 12 rows and the extra line, 13 * 18 = 234.
  return static_cast<double>(rows) * kLegendRow + (entries > shown ? kLegendRow : 0);
}

void AddCaption(std::string& out, const std::vector<std::string>& lines, double top) {
  for (std::size_t k = 0; k < lines.size(); ++k) {
    AddSvgText(out, kPreviewMargin, top + 12 + static_cast<double>(k) * kPreviewCaptionLine, 12,
               XmlText(lines[k], 400), k == 0 ? "" : "fill=\"#444\"");
  }
}

std::string NodeLabel(const RigportReading& reading, std::uint32_t node) {
  // A vertex may name a node the file lacks; this test also keeps the index below in range. The
  // label is not escaped here, while a legend entry's text must be.
  if (node >= reading.nodeCount) return std::to_string(node) + " (no such node)";
  return std::to_string(node) + " " + std::string(reading.nodeNames[node]);
}

}  // namespace rigport
