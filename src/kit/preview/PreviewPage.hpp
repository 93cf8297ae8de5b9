// The page around rigkit preview's views: the panels and their labels, the
// legend of node colours, the caption.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "kit/rigport/RigportReading.hpp"

namespace rigport {

inline constexpr std::size_t kPreviewLegendEntries = 48;  // shown; then "... and N more"
inline constexpr double kPreviewCaptionLine = 18;

// The three panels, framed and labelled.
void AddPanels(std::string& out);

struct PreviewLegendEntry {
  std::string colour;
  std::string text;  // already XmlText
};

// Rows of entries in columns; returns the height used.
double AddLegend(std::string& out, const std::vector<PreviewLegendEntry>& entries, std::size_t more,
                 std::string_view moreText, double top);

// The height AddLegend takes for so many entries.
double LegendHeight(std::size_t entries);

// The caption's lines from top, the first in black, the others grey.
void AddCaption(std::string& out, const std::vector<std::string>& lines, double top);

// "3 spine", or "300 (no such node)": a node's number and name for the legend.
std::string NodeLabel(const RigportReading& reading, std::uint32_t node);

}  // namespace rigport
