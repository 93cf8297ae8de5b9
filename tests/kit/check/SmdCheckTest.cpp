// rigkit check's analysis: one fault at a time, each at its line, with its
// code and severity, and errors exactly where rigport refuses.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <set>
#include <sstream>
#include <thread>

#include "kit/KitTestSupport.hpp"
#include "kit/check/SmdCheck.hpp"
#include "kit/rigport/RigportReport.hpp"
#include "text/Numbers.hpp"

namespace rigport::test {
namespace {

using Lines = std::vector<std::string>;

// Builds small SMD files in memory, alters them and compares what check reports with a table of
// expected lines, codes and severities. Model() and Animation() are the sound files; the helpers
// after them change copies, and CrLf, Lf or Joined turn the lines into bytes. The table in Cases()
// feeds the fault test, the verdict test and, in part, the thread test, so a new row is tried in
// more than one way. Indexes into the line lists start at 0 while reported lines start at 1, and
// the rows rely on the places of lines in the two sound files.
Lines Model() {
  return {"version 1", "nodes",  "0 \"root\" -1",     "1 \"arm\" 0",       "end",
          "skeleton",  "time 0", "0 0 0 0 0 0 0",     "1 0 0 1 0 0 0",     "end",
          "triangles", "skin",   "0 0 0 0 0 0 1 0 0", "1 1 0 0 0 0 1 1 0", "1 0 1 0 0 0 1 0 1",
          "end"};
}

// Two frames and no triangles section; the first test expects the kind Animation for it. The table
// relies on index 9 being the second time line, index 11 the last pose of that frame and index 12
// the closing end.
Lines Animation() {
  return {"version 1",   "nodes",         "0 \"root\" -1",
          "1 \"arm\" 0", "end",           "skeleton",
          "time 0",      "0 0 0 0 0 0 0", "1 0 0 1 0 0 0",
          "time 1",      "0 0 0 0 0 0 0", "1 0 0 2 0 0 0",
          "end"};
}

// Serves as the failure text and also as the value by which two results are compared. Equal texts
// mean the same problems in the same order, with line, severity, code and message; the verdict is
// not in it and has to be compared apart.
std::string Describe(const CheckResult& result) {
  std::ostringstream out;
  for (const Problem& p : result.problems) {
    out << p.line << ' ' << SeverityName(p.severity) << ' ' << ProblemCodeName(p.code) << " ("
        << p.message << ")\n";
  }
  return out.str();
}

// Rows and the fault test fill this by position, so the order of the fields matters.
struct Expected {
  std::uint32_t line;
  ProblemCode code;
  Severity severity;
};

struct Case {
  const char* name;
  // A function rather than a string, so an input of tens of thousands of lines is built when a
  // test asks for it and is not kept in the static table.
  std::function<std::string()> bytes;
  // Has to be in the order CheckSmd reports, since the comparison goes index by index.
  std::vector<Expected> problems;
};

// Takes the list by value, so calls can be nested and the caller's list stays as it was.
// With(Model(), 13, ...) changes the line that check reports as 14.
Lines With(Lines lines, std::size_t at, std::string line) {
  lines[at] = std::move(line);
  return lines;
}
Lines Without(Lines lines, std::size_t at) {
  lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(at));
  return lines;
}
Lines Inserted(Lines lines, std::size_t at, std::vector<std::string> more) {
  lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(at), more.begin(), more.end());
  return lines;
}
// The ends are used in turn: a list of one gives every line the same end, a list of 16 gives each
// line of Model() its own. The list must not be empty, as the index is taken modulo its size.
std::string Joined(const Lines& lines, const std::vector<std::string>& ends) {
  std::string out;
  for (std::size_t i = 0; i < lines.size(); ++i) out += lines[i] + ends[i % ends.size()];
  return out;
}

// Many triangles, each with a material name of its own when `names`.
Lines ModelWithTriangles(std::size_t triangles, bool names) {
  const Lines model = Model();
  // Keeps everything up to and including the "triangles" line, index 10.
  Lines lines(model.begin(), model.begin() + 11);
  for (std::size_t t = 0; t < triangles; ++t) {
    lines.push_back(names ? "m" + std::to_string(t) : "skin");
    lines.push_back("0 0 0 0 0 0 1 0 0");
    lines.push_back("1 1 0 0 0 0 1 1 0");
    lines.push_back("1 0 1 0 0 0 1 0 1");
  }
  lines.push_back("end");
  return lines;
}

using C = ProblemCode;
constexpr Severity kE = Severity::Error;
constexpr Severity kW = Severity::Warning;
constexpr Severity kN = Severity::Note;

const std::vector<Case>& Cases() {
  // Built once, at the first call; the tests then share the same rows by reference.
  static const std::vector<Case> cases = {
      {"lf", [] { return Lf(Model()); }, {{1, C::LfLineEnds, kE}}},
      {"cr", [] { return Joined(Model(), {"\r"}); }, {{1, C::CrLineEnds, kN}}},
      {"one lf in cr lf",
       [] {
         std::vector<std::string> ends(16, "\r\n");
         ends[7] = "\n";
         return Joined(Model(), ends);
       },
       {{8, C::MixedLineEnds, kW}}},
      {"cr among cr lf",
       [] {
         std::vector<std::string> ends(16, "\r\n");
         // A lone CR among CR LF is expected as a note, where the lone LF of the row before is a
         // warning.
         ends[3] = "\r";
         return Joined(Model(), ends);
       },
       {{4, C::MixedLineEnds, kN}}},
      {"doubled cr", [] { return Joined(Model(), {"\r\r\n"}); }, {{1, C::DoubledCr, kW}}},
      {"indented time 0",
       [] { return CrLf(With(Model(), 6, "  time 0")); },
       {{7, C::KeywordIndented, kE}}},
      {"Nodes", [] { return CrLf(With(Model(), 1, "Nodes")); }, {{2, C::KeywordCase, kE}}},
      {"time  0", [] { return CrLf(With(Model(), 6, "time  0")); }, {{7, C::KeywordSpacing, kE}}},
      {"Skeleton", [] { return CrLf(With(Model(), 5, "Skeleton")); }, {{6, C::KeywordCase, kN}}},
      {"indented triangles end",
       [] { return CrLf(With(Model(), 15, "  end")); },
       {{16, C::KeywordIndented, kE}}},
      {"END closing a model's skeleton",
       [] { return CrLf(With(Model(), 9, "END")); },
       {{10, C::KeywordCase, kN}}},
      {"END closing the node list, another end after it",
       [] { return CrLf(With(Model(), 4, "END")); },
       {{5, C::KeywordCase, kE}}},
      {"Nodes, and a node list after it",
       [] {
         return CrLf(Inserted(With(Model(), 1, "Nodes"), 16, {"nodes", "0 \"x\" -1", "end"}));
       },
       {{2, C::KeywordCase, kE}, {17, C::SecondSection, kW}}},
      {"indented time 0, and a second skeleton",
       [] {
         // The whole second skeleton goes in before "triangles". With it the indented "time 0" is
         // expected as a warning, while the same line without a second skeleton is an error.
         return CrLf(Inserted(With(Model(), 6, "  time 0"), 10,
                              {"skeleton", "time 0", "0 0 0 0 0 0 0", "1 0 0 2 0 0 0", "end"}));
       },
       {{7, C::KeywordIndented, kW}, {11, C::SecondSection, kW}}},
      {"two keywords that only together stop rigport",
       [] {
         Lines lines = With(With(Model(), 6, "  time 0"), 15, "  end");
         return CrLf(Inserted(
             lines, 16,
             {"skeleton", "time 0", "0 0 0 0 0 0 0", "1 0 0 2 0 0 0", "end", "triangles", "skin",
              "0 0 0 0 0 0 1 0 0", "1 1 0 0 0 0 1 1 0", "1 0 1 0 0 0 1 0 1", "end"}));
       },
       {{7, C::KeywordIndented, kE}, {17, C::SecondSection, kW}}},
      {"long vertex line",
       [] { return CrLf(With(Model(), 12, "0 0 0 0 0 0 1 0 0." + std::string(250, '0'))); },
       {{13, C::LineTooLong, kW}}},
      {"short vertex line",
       [] { return CrLf(With(Model(), 12, "0 0 0 0 0 0 1")); },
       {{13, C::ShortVertexLine, kW}}},
      {"short pose line",
       [] { return CrLf(With(Model(), 8, "1 0 0 1")); },
       {{9, C::ShortPoseLine, kW}}},
      {"unquoted node",
       [] { return CrLf(With(Model(), 3, "1 arm -1")); },
       {{4, C::NodeUnquoted, kW}}},
      {"unquoted node whose parent reads alike",
       [] { return CrLf(With(Model(), 3, "1 arm 0")); },
       {{4, C::NodeUnquoted, kN}}},
      {"empty node name",
       [] { return CrLf(With(Model(), 3, "1 \"\" -1")); },
       {{4, C::NodeNameEmpty, kW}}},
      {"node numbered 5",
       [] { return CrLf(With(Model(), 3, "5 \"arm\" 0")); },
       {{4, C::NodeNumbering, kW}}},
      {"parent 7 of 2 nodes",
       [] { return CrLf(With(Model(), 3, "1 \"arm\" 7")); },
       {{4, C::ParentUnknown, kW}}},
      {"parent 300",
       [] { return CrLf(With(Model(), 3, "1 \"arm\" 300")); },
       {{4, C::ParentRange, kE}}},
      {"parent zero",
       [] { return CrLf(With(Model(), 3, "1 \"arm\" zero")); },
       {{4, C::ParentUnreadable, kW}}},
      {"exponent",
       [] { return CrLf(With(Model(), 13, "1 1e0 0 0 0 0 1 1 0")); },
       {{14, C::NumberReadAsZero, kW}}},
      {"exponent of zero",
       [] { return CrLf(With(Model(), 13, "1 1 0e0 0 0 0 1 1 0")); },
       {{14, C::NumberReadAsZero, kN}}},
      {"1.2.3",
       [] { return CrLf(With(Model(), 13, "1 1.2.3 0 0 0 0 1 1 0")); },
       {{14, C::NumberReadAsZero, kW}}},
      {"tab",
       [] { return CrLf(With(Model(), 13, "1\t1 0 0 0 0 1 1 0")); },
       {{14, C::TabSeparated, kW}}},
      {"vertex node 256",
       [] { return CrLf(With(Model(), 13, "256 1 0 0 0 0 1 1 0")); },
       {{14, C::BoneRange, kE}}},
      {"vertex node 5 of 2",
       [] { return CrLf(With(Model(), 13, "5 1 0 0 0 0 1 1 0")); },
       {{14, C::BoneUnknown, kW}}},
      {"link to another node",
       [] { return CrLf(With(Model(), 13, "0 1 0 0 0 0 1 1 0 1 1 1.0")); },
       {{14, C::WeightLinks, kW}}},
      {"two links",
       [] { return CrLf(With(Model(), 13, "1 1 0 0 0 0 1 1 0 2 1 0.5 0 0.5")); },
       {{14, C::SeveralWeights, kW}}},
      {"empty material",
       [] { return CrLf(With(Model(), 11, "  ")); },
       {{12, C::MaterialEmpty, kW}}},
      {"material with a bar",
       [] { return CrLf(With(Model(), 11, "skin|bone")); },
       {{12, C::MaterialBar, kW}}},
      {"material End", [] { return CrLf(With(Model(), 11, "End")); }, {{12, C::MaterialEnd, kW}}},
      {"material list past 255",
       [] {
         Lines lines = ModelWithTriangles(2, true);
         // 200 characters fit within 255, and 60 more do not, so the cut is expected at the second
         // triangle's material, index 15, and not at the first.
         lines[11] = std::string(200, 'a');
         lines[15] = std::string(60, 'b');
         return CrLf(lines);
       },
       {{16, C::MaterialCut, kW}}},
      {"blank pose line", [] { return CrLf(With(Model(), 8, "")); }, {{9, C::BlankLine, kW}}},
      {"no node list", [] { return CrLf({"version 1"}); }, {{1, C::NoNodes, kE}}},
      {"time 1 only", [] { return CrLf(With(Model(), 6, "time 1")); }, {{7, C::NoTime0, kE}}},
      {"short base pose", [] { return CrLf(Without(Model(), 8)); }, {{9, C::ShortFrame, kW}}},
      {"long base pose",
       [] { return CrLf(Inserted(Model(), 9, {"2 0 0 0 0 0 0"})); },
       {{10, C::LongFrame, kW}}},
      {"poses out of order",
       [] { return CrLf(With(With(Model(), 7, "1 0 0 0 0 0 0"), 8, "0 0 0 1 0 0 0")); },
       {{8, C::PoseNumbering, kW}}},
      {"cut triangle", [] { return CrLf(Without(Model(), 14)); }, {{12, C::TriangleCut, kW}}},
      {"second triangles",
       [] {
         return CrLf(Inserted(Model(), 16,
                              {"triangles", "skin", "0 0 0 0 0 0 1 0 0", "1 1 0 0 0 0 1 1 0",
                               "1 0 1 0 0 0 1 0 1", "end"}));
       },
       {{17, C::SecondSection, kW}}},
      {"node list without end",
       [] { return CrLf(Without(Model(), 4)); },
       {{2, C::SectionNotClosed, kE}}},
      {"triangles without end",
       [] { return CrLf(Without(Model(), 15)); },
       {{11, C::SectionNotClosed, kE}}},
      {"256 materials",
       [] { return CrLf(ModelWithTriangles(256, true)); },
       {{276, C::MaterialCut, kW}, {1032, C::TooManyMaterials, kE}}},
      {"21846 triangles",
       [] { return CrLf(ModelWithTriangles(21846, false)); },
       {{87392, C::TooManyTriangles, kE}}},
      {"65536 nodes",
       [] {
         Lines lines = {"nodes"};
         for (int n = 0; n < 65536; ++n) lines.push_back(std::to_string(n) + " \"n\" -1");
         lines.push_back("end");
         lines.push_back("skeleton");
         lines.push_back("time 0");
         lines.push_back("end");
         return CrLf(lines);
       },
       {{65537, C::TooManyNodes, kE}, {65541, C::ShortFrame, kW}}},
      {"animation: a short frame",
       [] { return CrLf(Without(Animation(), 11)); },
       {{12, C::ShortFrame, kE}}},
      {"animation: END closing the skeleton",
       [] { return CrLf(With(Animation(), 12, "  END")); },
       {{13, C::KeywordIndented, kE}, {13, C::KeywordCase, kE}}},
      {"animation: an indented later time line",
       [] { return CrLf(With(Animation(), 9, "  time 1")); },
       {{10, C::KeywordIndented, kN}}},
      {"animation: 65536 frames",
       [] {
         Lines lines = {"nodes", "0 \"a\" -1", "end", "skeleton"};
         for (int f = 0; f < 65536; ++f) {
           lines.push_back("time " + std::to_string(f));
           lines.push_back("0 0 0 0 0 0 0");
         }
         lines.push_back("end");
         return CrLf(lines);
       },
       {{131075, C::TooManyFrames, kE}}},
  };
  return cases;
}

TEST(SmdCheck, ACleanModelAndAnimationHaveNoProblem) {
  for (const Lines& lines : {Model(), Animation()}) {
    const CheckResult result = CheckSmd(CrLf(lines), "clean.smd");
    EXPECT_TRUE(result.problems.empty()) << Describe(result);
    EXPECT_FALSE(result.verdict.refused);
  }
  // The kind is worked out from the content; the names passed here carry no hint of it.
  EXPECT_EQ(CheckSmd(CrLf(Model()), "m").kind, SmdKind::Model);
  EXPECT_EQ(CheckSmd(CrLf(Animation()), "a").kind, SmdKind::Animation);
}

TEST(SmdCheck, EachFaultIsFoundAtItsLineWithItsCodeAndSeverity) {
  for (const Case& c : Cases()) {
    const CheckResult result = CheckSmd(c.bytes(), "case.smd");
    std::vector<Expected> found;
    for (const Problem& p : result.problems) found.push_back({p.line, p.code, p.severity});
    // The sizes are compared first, so a missing or extra problem fails and the loop never indexes
    // past the shorter list.
    bool same = found.size() == c.problems.size();
    for (std::size_t i = 0; same && i < found.size(); ++i) {
      same = found[i].line == c.problems[i].line && found[i].code == c.problems[i].code &&
             found[i].severity == c.problems[i].severity;
    }
    EXPECT_TRUE(same) << c.name << ":\n" << Describe(result);
    // Errors exactly where rigport's own readers refuse the file.
    EXPECT_EQ(result.CountOf(Severity::Error) > 0, result.verdict.refused) << c.name;
  }
}

// Where check takes rigport's verdict from its own reading of the lines
// (ReadsAsStored), it is the verdict of the readers on the bytes: the stop,
// its number and its line for standard error, under every line end, with
// and without lines the fix would rewrite.
TEST(SmdCheck, TheVerdictIsWhatRigportsReadersSayOnTheBytesAsStored) {
  std::size_t shortcuts = 0;
  std::size_t refusals = 0;
  for (const Case& c : Cases()) {
    const std::string bytes = c.bytes();
    // The case's lines again with each line end rigport or the lenient
    // reader knows, and the last line left without one.
    std::vector<std::string> variants = {bytes};
    // Used just for its lines without their ends, so that each variant can be joined afresh. With
    // the stored bytes, a case gives five variants.
    const SmdDocument doc = ReadSmdDocument(bytes);
    for (const char* end : {"\r\n", "\r", "\n", "\r\r\n"}) {
      std::string joined;
      for (std::uint32_t i = 0; i < doc.LineCount(); ++i) {
        joined += std::string(doc.Text(i)) + (i + 1 < doc.LineCount() ? end : "");
      }
      variants.push_back(joined);
    }
    for (const std::string& variant : variants) {
      const SmdDocument read = ReadSmdDocument(variant);
      const CheckResult result = CheckDocument(read, "v.smd");
      // Gets the kind that the document was read as and the same file name as the call above,
      // since the two details are compared as whole texts.
      const RigportVerdict bytesVerdict = ReadAsRigport(variant, read.kind, "v.smd");
      EXPECT_EQ(result.verdict.refused, bytesVerdict.refused) << c.name;
      EXPECT_EQ(result.verdict.number, bytesVerdict.number) << c.name;
      EXPECT_EQ(result.verdict.detail, bytesVerdict.detail) << c.name;
      // The same findings as with the verdict worked out on the bytes.
      EXPECT_EQ(Describe(result), Describe(CheckDocument(read, bytesVerdict))) << c.name;
      // A bool adds 1 or 0, so this counts the variants for which the shortcut applies. The floors
      // after the loops keep the test from passing when one of the routes is hardly taken.
      shortcuts += ReadsAsStored(MendedLines(read));
      refusals += bytesVerdict.refused;
    }
  }
  // Both ways are taken, and refusals are among the cases.
  EXPECT_GT(shortcuts, 50u);
  EXPECT_GT(refusals, 20u);
}

TEST(SmdCheck, ARepeatedProblemIsOneLineWithItsCountAndFirstLine) {
  Lines lines = Model();
  lines[12] = "0 0 0 0 0 0 1 0";
  lines[14] = "1 0 1 0 0 0 1";
  const CheckResult result = CheckSmd(CrLf(lines), "x.smd");
  // Stops the test here on another size, since the next lines index the first problem.
  ASSERT_EQ(result.problems.size(), 1u) << Describe(result);
  EXPECT_EQ(result.problems[0].line, 13u);
  EXPECT_EQ(result.problems[0].count, 2u);
  EXPECT_NE(result.problems[0].message.find("2 lines like this"), std::string::npos);
}

TEST(SmdCheck, BlamesTheLineEndsWhenOnlyTheFileAsStoredIsRefused) {
  // As stored, the CR LF line of "time 0" hides behind a LF one: rigport
  // joins them, while the file as rigkit fix writes it reads well.
  std::vector<std::string> ends(16, "\r\n");
  // Index 5 is "skeleton", the line just before "time 0". The table has the same lone LF after a
  // pose line, index 7, where it is a warning because the file is still accepted.
  ends[5] = "\n";
  const CheckResult result = CheckSmd(Joined(Model(), ends), "x.smd");
  EXPECT_TRUE(result.verdict.refused);
  ASSERT_EQ(result.problems.size(), 1u) << Describe(result);
  EXPECT_EQ(result.problems[0].code, ProblemCode::MixedLineEnds);
  EXPECT_EQ(result.problems[0].severity, Severity::Error);
}

// A number is flagged exactly when rigport's own parser says it is not one.
TEST(SmdCheck, FlagsTheNumbersRigportsParserRefuses) {
  // No expected answer stands beside the words: ParseRealChecked gives it for each, so a word can
  // be added to the list without more.
  for (const char* word : {"-", ".", "+.", "1,5", "-.5", "5.", "+3", "007", "1.2.3", "1-2", "--1",
                           "1,2.3", "+-1", "1e5", "0x1", "1.5f", "-0.0"}) {
    // The word takes the place of the third of nine fields, so the line keeps its full length and
    // is not reported as short.
    const CheckResult result =
        CheckSmd(CrLf(With(Model(), 13, std::string("1 1 ") + word + " 0 0 0 1 1 0")), "x.smd");
    // Looks for the code alone, since its severity can be a warning or a note, as the two exponent
    // rows of the table show.
    const bool flagged =
        std::any_of(result.problems.begin(), result.problems.end(),
                    [](const Problem& p) { return p.code == C::NumberReadAsZero; });
    EXPECT_EQ(flagged, !ParseRealChecked(word, 0.0f).valid) << word << '\n' << Describe(result);
  }
}

// Checks hold no state of their own: several threads at once get what one gets.
TEST(SmdCheck, GivesTheSameResultsOnSeveralThreadsAtOnce) {
  std::vector<std::string> inputs;
  for (const Case& c : Cases()) {
    // Leaves out the inputs of tens of thousands of lines, as each input is checked 18 times on
    // the threads, three rounds on each of six. Cases with several problems are left out too.
    if (c.problems.size() == 1 && c.problems[0].line < 1000) inputs.push_back(c.bytes());
  }
  inputs.push_back(TestData("messy.smd"));
  std::vector<std::string> alone;
  // The results to compare with are worked out before a thread is started.
  for (const std::string& bytes : inputs) alone.push_back(Describe(CheckSmd(bytes, "x.smd")));
  // All slots exist before the threads start, and each thread writes to its own row, so no lock is
  // needed and no vector grows while it is shared.
  std::vector<std::vector<std::string>> together(6, std::vector<std::string>(inputs.size()));
  std::vector<std::thread> threads;
  for (std::size_t t = 0; t < together.size(); ++t) {
    // t is captured by value because the loop goes on changing it while threads run. The rest is
    // captured by reference and outlives the threads, which are joined below.
    threads.emplace_back([&, t] {
      for (int round = 0; round < 3; ++round) {
        for (std::size_t i = 0; i < inputs.size(); ++i) {
          // Each thread starts at another input, so different files are checked at the same time.
          // Slot i of thread t holds input (i + t) modulo the size: slot 0 of thread 2 is input 2.
          // The comparison below has to use the same shift.
          together[t][i] = Describe(CheckSmd(inputs[(i + t) % inputs.size()], "x.smd"));
        }
      }
    });
  }
  // Must come before the comparison, which reads what the threads write.
  for (std::thread& thread : threads) thread.join();
  for (std::size_t t = 0; t < together.size(); ++t) {
    for (std::size_t i = 0; i < inputs.size(); ++i) {
      EXPECT_EQ(together[t][i], alone[(i + t) % inputs.size()]) << t << " " << i;
    }
  }
}

TEST(SmdCheck, EveryCodeHasANameOfItsOwn) {
  std::set<std::string_view> names;
  for (const ProblemCodeInfo& info : ProblemCodes()) {
    // Looking a name up by its code has to agree with the table's own entry.
    EXPECT_EQ(ProblemCodeName(info.code), info.name);
    // insert gives false as its second value when the name is already in the set, so two codes
    // sharing a name fail here.
    EXPECT_TRUE(names.insert(info.name).second) << info.name;
    for (const char c : info.name)
      EXPECT_TRUE((c >= 'a' && c <= 'z') || c == '-' || (c >= '0' && c <= '9'));
  }
}

}  // namespace
}  // namespace rigport::test
