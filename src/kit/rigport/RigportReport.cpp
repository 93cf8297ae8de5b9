#include "kit/rigport/RigportReport.hpp"

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/Context.hpp"
#include "base/RunError.hpp"
#include "model/ReferenceModel.hpp"
#include "smd/ReadSmdAnimation.hpp"
#include "smd/ReadSmdReference.hpp"
#include "text/Lines.hpp"

namespace rigport {
namespace {

// The reader's line numbers count from 1, with 0 for none.
std::uint32_t DocumentLine(std::uint32_t readerLine) {
  return readerLine == 0 ? kNoLine : readerLine - 1;
}

// Fills a report with what a reader tells.
class Reporter : public ReadObserver {
 public:
  explicit Reporter(RigportReport& report) : report_(report) {}

  void Searched(ReadStep step, std::uint32_t from, std::uint32_t found) override {
    if (report_.searchCount < std::size(report_.searches)) {
      report_.searches[report_.searchCount++] = {step, DocumentLine(from), DocumentLine(found)};
    }
  }

  void Counted(ReadCount count, std::uint32_t value) override {
    switch (count) {
      case ReadCount::Nodes:
        report_.nodeCount = value;
        break;
      case ReadCount::Triangles:
        report_.triangleCount = value;
        break;
      case ReadCount::Frames:
        report_.frameCount = value;
        break;
      case ReadCount::Materials:
        report_.materialCount = value;
        break;
    }
  }

  void EndReadAsPose(std::uint32_t line) override { report_.firstEndAsPose = DocumentLine(line); }

  void Stopped(ReadStop stop, int number, std::uint32_t line) override {
    report_.stop = stop;
    report_.stopNumber = number;
    report_.stopLine = DocumentLine(line);
    // A section left open is about its keyword line, the line before the
    // search for its "end" began.
    if (line == 0 && (stop == ReadStop::NodesNotClosed || stop == ReadStop::TrianglesNotClosed) &&
        report_.searchCount > 0) {
      const ReadSearch& search = report_.searches[report_.searchCount - 1];
      if (search.from != kNoLine && search.from > 0) report_.stopLine = search.from - 1;
    }
  }

 private:
  RigportReport& report_;
};

// The bytes most of the lines lie in, which the number parser may read around them.
std::string_view BytesOf(const SmdDocument& doc) {
  return doc.bytes;
}
std::string_view BytesOf(const MendedLines& lines) {
  return lines.Document().bytes;
}

// Lines is an SmdDocument or MendedLines: LineCount() and Text(line).
template <typename Lines>
RigportReport Report(const Lines& doc, SmdKind kind, const ReadOverride& override,
                     const std::string& name) {
  const std::uint32_t count = doc.LineCount();
  std::vector<std::string_view> lines(count);
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::string_view text = doc.Text(i);
    const bool overridden = override.original != nullptr && text == override.keyword &&
                            override.original->Text(i) != override.keyword;
    lines[i] = overridden ? override.original->Text(i) : text;
  }
  RigportReport report;
  report.kind = kind;
  Reporter reporter(report);
  ReadObserver& observer = reporter;  // the readers' forms built for tools
  // The readers' warnings are dropped: check names the same problems itself.
  OwnedContext context(Console::Warnings::kDropped);
  const std::span<const std::string_view> all(lines);
  const std::optional<RunError> stop = CatchStop([&] {
    // Where the readers go and stop needs no number's value: none is parsed.
    LineList counting{name, all, BytesOf(doc), 0, 0, false};
    LineList filling{name, all, BytesOf(doc), 0, 0, false};
    if (kind == SmdKind::Model) {
      ReferenceModel model;
      CountSmdReference(context, counting, model, observer);
      FillSmdReference(context, filling, model, observer);
    } else {
      PoseTable animation;
      ReadSmdAnimation(context, counting, filling, animation, observer);
    }
  });
  if (stop) report.verdict = {true, stop->Number(), stop->Detail()};
  return report;
}

}  // namespace

const ReadSearch* RigportReport::Search(ReadStep step) const {
  for (std::uint32_t i = 0; i < searchCount; ++i) {
    if (searches[i].step == step) return &searches[i];
  }
  return nullptr;
}

RigportReport ReportRigport(const SmdDocument& doc, SmdKind kind, const ReadOverride& override) {
  return Report(doc, kind, override, {});
}

RigportReport ReportRigport(const MendedLines& lines, SmdKind kind, const ReadOverride& override,
                            const std::string& name) {
  return Report(lines, kind, override, name);
}

bool ReadsAsStored(const MendedLines& lines) {
  const SmdLineEndCounts& ends = lines.Document().lineEnds;
  return !lines.RewritesAny() && ends.count[static_cast<std::size_t>(LineEnd::Lf)] == 0 &&
         ends.count[static_cast<std::size_t>(LineEnd::CrCrLf)] == 0;
}

}  // namespace rigport
