// rigkit info's and preview's fuzz target as a plain function, shared by the
// libFuzzer main and the replay test (tests/kit/preview/KitPreviewTest.cpp); header
// only, so the test program builds it without another source. Any bytes as an
// SMD file, read as rigkit fix would make them:
// - the verdict on the bytes as stored is rigport's (ReadAsRigport), and a
//   file the fix leaves alone has one verdict;
// - a reading rigport accepts stays within rigport's limits, every triangle
//   corner names a welded vertex, and there is a pose per frame and node;
// - the bounds hold every welded vertex;
// - the SVG of the first and the last frame is well-formed XML with an <svg>
//   root and nothing that reaches outside the file.
// Returns normally for any input; a broken invariant aborts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "FuzzCheck.hpp"
#include "XmlCheck.hpp"
#include "kit/cli/KitInfo.hpp"
#include "kit/preview/PreviewSvg.hpp"
#include "kit/rigport/RigportReading.hpp"
#include "model/ContainerBytes.hpp"

namespace rigport::fuzz {

// Only the elements and attributes the preview writes: none that runs a
// script, styles from elsewhere or refers to anything by address or id.
inline bool PreviewSvgIsSelfContained(const XmlSummary& xml) {
  static const std::set<std::string> kElements = {"svg", "rect", "text", "path", "circle", "g"};
  static const std::set<std::string> kAttributes = {
      "xmlns",        "version",        "width", "height", "viewBox", "font-family",
      "font-size",    "font-weight",    "x",     "y",      "fill",    "stroke",
      "stroke-width", "stroke-linecap", "d",     "cx",     "cy",      "r"};
  for (const std::string& name : xml.elementNames) {
    if (!kElements.count(name)) return false;
  }
  for (const std::string& name : xml.attributeNames) {
    if (!kAttributes.count(name)) return false;
  }
  return !xml.urlInAttribute;
}

inline void CheckPreviewSvg(const std::string& svg) {
  const XmlSummary xml = CheckXml(svg);
  if (!xml.error.empty()) std::fprintf(stderr, "xml: %s\n", xml.error.c_str());
  FUZZ_CHECK(xml.error.empty());
  FUZZ_CHECK(xml.root == "svg");
  FUZZ_CHECK(PreviewSvgIsSelfContained(xml));
}

inline int FuzzKitPreview(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const RigportReading reading = ReadFixedAsRigport(bytes, "in.smd");
  const RigportVerdict stored = ReadAsRigport(bytes, reading.kind, "in.smd");
  FUZZ_CHECK(stored.refused == reading.asStored.refused);
  FUZZ_CHECK(stored.detail == reading.asStored.detail);
  if (!reading.fixChanged) {
    FUZZ_CHECK(reading.fixed.refused == reading.asStored.refused);
    FUZZ_CHECK(reading.fixed.detail == reading.asStored.detail);
  }
  if (!reading.Readable()) {
    FUZZ_CHECK(reading.nodeCount == 0 && reading.triangles.empty());
    return 0;
  }
  FUZZ_CHECK(reading.nodeCount <= kMaxCount);
  FUZZ_CHECK(reading.nodeNames.size() == reading.nodeCount);
  FUZZ_CHECK(reading.parents.size() == reading.nodeCount);
  FUZZ_CHECK(reading.triangles.size() <= kMaxTriangles);
  FUZZ_CHECK(reading.vertices.size() <= 3 * reading.triangles.size());
  FUZZ_CHECK(reading.materialNames.size() <= kMaxMaterials);
  FUZZ_CHECK(reading.materialListLength <= 255);
  FUZZ_CHECK(reading.frameCount >= 1 && reading.frameCount <= kMaxCount);
  FUZZ_CHECK(reading.positions.size() == std::size_t{reading.frameCount} * reading.nodeCount);
  FUZZ_CHECK(reading.rotations.size() == reading.positions.size());
  if (reading.kind == SmdKind::Model) FUZZ_CHECK(reading.frameCount == 1);
  for (const auto& corners : reading.triangles) {
    for (const std::uint16_t c : corners) FUZZ_CHECK(c < reading.vertices.size());
  }
  const SmdFigures figures = FiguresOf(reading);
  FUZZ_CHECK(figures.hasBounds == !reading.vertices.empty());
  FUZZ_CHECK(figures.boundNodes <= reading.vertices.size());
  for (const VertexRecord& v : reading.vertices) {
    const Vector3 p = v.position;
    FUZZ_CHECK(!(p.x < figures.min.x) && !(p.x > figures.max.x));
    FUZZ_CHECK(!(p.y < figures.min.y) && !(p.y > figures.max.y));
    FUZZ_CHECK(!(p.z < figures.min.z) && !(p.z > figures.max.z));
  }
  PreviewSettings settings;
  settings.title = std::string(bytes.substr(0, 40));  // any bytes in the title too
  settings.note = reading.asStored.detail;
  CheckPreviewSvg(RenderPreviewSvg(reading, settings));
  if (reading.frameCount > 1) {
    settings.frame = reading.frameCount - 1;
    CheckPreviewSvg(RenderPreviewSvg(reading, settings));
  }
  return 0;
}

}  // namespace rigport::fuzz
