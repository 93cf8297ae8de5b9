// The readers' report over rigkit's lines is the readers' own reading of the
// file: on every corpus file with CR LF line ends, each keyword search (from,
// found), each count and the stop (its line and error number) are what the
// same readers tell about the file's bytes.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "base/Context.hpp"
#include "base/RunError.hpp"
#include "kit/KitTestSupport.hpp"
#include "kit/rigport/RigportReport.hpp"
#include "kit/smd/SmdDocument.hpp"
#include "model/ReferenceModel.hpp"
#include "smd/ReadSmdAnimation.hpp"
#include "smd/ReadSmdReference.hpp"
#include "text/Lines.hpp"

namespace rigport::test {
namespace {

// Everything a reader tells, in the order it tells it, lines as the
// document numbers them.
class Recorder : public ReadObserver {
 public:
  void Searched(ReadStep step, std::uint32_t from, std::uint32_t found) override {
    out << "search " << int(step) << " " << Line(from) << " " << Line(found) << "\n";
  }
  void Counted(ReadCount count, std::uint32_t value) override {
    counts[static_cast<int>(count)] = value;
  }
  void EndReadAsPose(std::uint32_t line) override { endAsPose = Line(line); }
  void Stopped(ReadStop stop, int number, std::uint32_t line) override {
    this->stop = stop;
    stopNumber = number;
    stopLine = Line(line);
  }

  static std::uint32_t Line(std::uint32_t readerLine) {
    return readerLine == 0 ? kNoLine : readerLine - 1;
  }

  std::ostringstream out;
  std::uint32_t counts[4] = {};
  std::uint32_t endAsPose = kNoLine;
  ReadStop stop = ReadStop::None;
  int stopNumber = 0;
  std::uint32_t stopLine = kNoLine;
};

std::string Searches(const RigportReport& report) {
  std::ostringstream out;
  for (std::uint32_t i = 0; i < report.searchCount; ++i) {
    const ReadSearch& s = report.searches[i];
    out << "search " << int(s.step) << " " << s.from << " " << s.found << "\n";
  }
  return out.str();
}

TEST(RigportReport, IsWhatTheReadersTellAboutTheBytes) {
  const std::vector<std::string> files = CorpusFiles();
  if (files.empty()) GTEST_SKIP() << "../shared/corpus is absent";
  std::size_t stops = 0, reads = 0;
  for (const std::string& file : files) {
    const std::string bytes = WithCrLfLineEnds(ReadFileBytes(CorpusPath(file)));
    const SmdDocument doc = ReadSmdDocument(bytes);
    for (const SmdKind kind : {SmdKind::Model, SmdKind::Animation}) {
      const std::string label =
          file + (kind == SmdKind::Model ? " as a model" : " as an animation");
      Recorder recorder;
      OwnedContext context(Console::Warnings::kKept);
      CatchStop([&] {
        if (kind == SmdKind::Model) {
          ReferenceModel model;
          ReadSmdReference(context, TextFileView(file, bytes), model, recorder);
        } else {
          PoseTable animation;
          ReadSmdAnimation(context, TextFileView(file, bytes), animation, recorder);
        }
      });
      const RigportReport report = ReportRigport(doc, kind);
      EXPECT_EQ(Searches(report), recorder.out.str()) << label;
      EXPECT_EQ(report.nodeCount, recorder.counts[int(ReadCount::Nodes)]) << label;
      EXPECT_EQ(report.triangleCount, recorder.counts[int(ReadCount::Triangles)]) << label;
      EXPECT_EQ(report.frameCount, recorder.counts[int(ReadCount::Frames)]) << label;
      EXPECT_EQ(report.materialCount, recorder.counts[int(ReadCount::Materials)]) << label;
      EXPECT_EQ(report.firstEndAsPose, recorder.endAsPose) << label;
      EXPECT_EQ(report.stop, recorder.stop) << label;
      EXPECT_EQ(report.stopNumber, recorder.stopNumber) << label;
      // A section left open is reported at its keyword line; every other
      // stop at the reader's own line.
      if (recorder.stop != ReadStop::NodesNotClosed &&
          recorder.stop != ReadStop::TrianglesNotClosed) {
        EXPECT_EQ(report.stopLine, recorder.stopLine) << label;
      }
      ++(report.stop == ReadStop::None ? reads : stops);
    }
  }
  EXPECT_GT(reads, 20u);
  EXPECT_GT(stops, 10u);  // models read as animations and the other way round, mostly
}

// A section without its "end" is reported at its keyword line.
TEST(RigportReport, AnOpenSectionIsReportedAtItsKeyword) {
  const SmdDocument nodes = ReadSmdDocument("version 1\r\nnodes\r\n0 \"a\" -1\r\n");
  const RigportReport open = ReportRigport(nodes, SmdKind::Model);
  EXPECT_EQ(open.stop, ReadStop::NodesNotClosed);
  EXPECT_EQ(open.stopNumber, kErrorShortRead);
  EXPECT_EQ(open.stopLine, 1u);
  const SmdDocument triangles = ReadSmdDocument(
      "nodes\r\n0 \"a\" -1\r\nend\r\nskeleton\r\ntime 0\r\n0 0 0 0 0 0 0\r\nend\r\n"
      "triangles\r\nm\r\n");
  const RigportReport openTriangles = ReportRigport(triangles, SmdKind::Model);
  EXPECT_EQ(openTriangles.stop, ReadStop::TrianglesNotClosed);
  EXPECT_EQ(openTriangles.stopLine, 7u);
}

}  // namespace
}  // namespace rigport::test
