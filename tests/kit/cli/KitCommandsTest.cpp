// The check and fix commands as the user meets them: their output, exit
// statuses and files, called directly and through the built rigkit.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <sstream>

#include "base/Version.hpp"
#include "kit/KitTestSupport.hpp"
#include "kit/cli/KitCheck.hpp"
#include "kit/cli/KitFix.hpp"

namespace rigport::test {
namespace {

// Tests check and fix from two sides: Check and Fix fill the options and call RunCheck and RunFix
// in process with string streams, while other tests start the built programs. Most inputs come
// from the small model built here as a list of lines; a test edits one by index, so index n is
// reported as line n + 1, and joins them with CrLf or Lf. That choice matters: check passes the CR
// LF form silently but reports an error for LF alone. Tests work in a TempDir of their own, and
// several list it at the end to show that nothing else was left.
std::vector<std::string> Model() {
  return {"version 1", "nodes",  "0 \"root\" -1",     "1 \"arm\" 0",       "end",
          "skeleton",  "time 0", "0 0 0 0 0 0 0",     "1 0 0 1 0 0 0",     "end",
          "triangles", "skin",   "0 0 0 0 0 0 1 0 0", "1 1 0 0 0 0 1 1 0", "1 0 1 0 0 0 1 0 1",
          "end"};
}

bool TempDirIsEmpty(const std::string& path) {
  return std::filesystem::is_empty(path);
}

// Result of a call in process: status is what RunCheck or RunFix returned, the same number the
// tests expect as the program's exit status.
struct Output {
  int status;
  std::string out;
  std::string err;
};

Output Check(const std::vector<std::string>& files, bool json = false) {
  CheckOptions options;
  options.files = files;
  options.json = json;
  std::ostringstream out, err;
  const int status = RunCheck(options, out, err);
  return {status, out.str(), err.str()};
}

Output Fix(const std::string& in, const std::string& outPath, bool quiet = false,
           bool bind = false) {
  FixCommandOptions options;
  options.input = in;
  options.output = outPath;
  options.quiet = quiet;
  options.bindFromLinks = bind;
  std::ostringstream out, err;
  const int status = RunFix(options, out, err);
  return {status, out.str(), err.str()};
}

TEST(KitCheckCommand, PrintsOneLinePerProblemAndASummaryAndExitsByTheWorst) {
  TempDir dir;
  dir.Write("clean.smd", CrLf(Model()));
  dir.Write("notes.smd", CrLf([] {
              auto lines = Model();
              lines[5] = "Skeleton";
              return lines;
            }()));
  dir.Write("warned.smd", CrLf([] {
              auto lines = Model();
              // Seven fields where the model's vertex lines have nine; being short is a warning,
              // not an error.
              lines[12] = "0 0 0 0 0 0 1";
              return lines;
            }()));
  // The content is that of clean.smd; the LF line ends alone make rigport refuse it.
  dir.Write("refused.smd", Lf(Model()));

  Output clean = Check({dir.PathOf("clean.smd")});
  EXPECT_EQ(clean.status, 0);
  EXPECT_EQ(clean.out, "");
  EXPECT_EQ(clean.err, "");

  Output notes = Check({dir.PathOf("notes.smd")});
  EXPECT_EQ(notes.status, 0);  // notes alone are no reason to fail
  EXPECT_EQ(notes.out, dir.PathOf("notes.smd") +
                           ":6: note: keyword line 'Skeleton' is not in lower case; rigport takes "
                           "only \"skeleton\" exactly for the keyword [keyword-case]\n");
  EXPECT_EQ(notes.err, dir.PathOf("notes.smd") + ": model, 0 errors, 0 warnings, 1 note\n");

  // The output has to begin with the second file's warning, which shows that the clean file before
  // it printed nothing, and the status is that of the worse file.
  Output warned = Check({dir.PathOf("clean.smd"), dir.PathOf("warned.smd")});
  EXPECT_EQ(warned.status, 1);
  EXPECT_EQ(warned.out.rfind(dir.PathOf("warned.smd") + ":13: warning: ", 0), 0u) << warned.out;
  EXPECT_NE(warned.out.find("[short-vertex-line]\n"), std::string::npos);

  // All 16 lines end in LF, yet the summary counts a single error: line ends are reported once for
  // the file.
  Output refused = Check({dir.PathOf("refused.smd")});
  EXPECT_EQ(refused.status, 1);
  EXPECT_EQ(refused.err,
            dir.PathOf("refused.smd") +
                ": model, 1 error, 0 warnings, 0 notes; rigport refuses it as it is\n");

  // A file that cannot be read gives 2, which outranks the 1 that the warning in the other file
  // would give.
  Output missing = Check({dir.PathOf("warned.smd"), dir.PathOf("none.smd")});
  EXPECT_EQ(missing.status, 2);
  EXPECT_NE(missing.err.find("rigkit check: cannot read \"" + dir.PathOf("none.smd") + "\""),
            std::string::npos);
  EXPECT_NE(missing.out.find("[short-vertex-line]"),
            std::string::npos);  // the others still checked
}

TEST(KitCheckCommand, WritesOneJsonDocumentOfTheGivenShape) {
  TempDir dir;
  auto lines = Model();
  // The hex escape stops after ff because "i" is no hex digit; a letter from a to f there would be
  // taken into it.
  lines[11] = "sk\xffin|x";  // not UTF-8, and a bar
  dir.Write("a.smd", CrLf(lines));
  dir.Write("b.smd", CrLf(Model()));
  const Output json = Check({dir.PathOf("a.smd"), dir.PathOf("b.smd")}, true);
  EXPECT_EQ(json.status, 1);
  // With JSON the summary line per file is left out, even for a.smd with its warning.
  EXPECT_EQ(json.err, "");
  // The ordered type keeps the keys as they were written and compares their order too; plain
  // nlohmann::json sorts them, which would hide a changed order.
  const nlohmann::ordered_json document = nlohmann::ordered_json::parse(json.out);
  const nlohmann::ordered_json expected = nlohmann::ordered_json::parse(R"({"files": [
      {"file": "A", "kind": "model", "problems": [
        {"line": 12, "severity": "warning", "code": "material-bar", "message": "M"}]},
      {"file": "B", "kind": "model", "problems": []}]})");
  nlohmann::ordered_json got = document;
  // An assertion that stops the test, since the lines below index into these elements.
  ASSERT_EQ(got["files"].size(), 2u);
  EXPECT_EQ(got["files"][0]["file"], dir.PathOf("a.smd"));
  EXPECT_EQ(got["files"][1]["file"], dir.PathOf("b.smd"));
  // The paths change with each temporary directory, so they are checked on their own and then
  // replaced by the placeholders of the expected document, as is the message further down.
  got["files"][0]["file"] = "A";
  got["files"][1]["file"] = "B";
  ASSERT_EQ(got["files"][0]["problems"].size(), 1u);
  const std::string message = got["files"][0]["problems"][0]["message"];
  EXPECT_NE(message.find("\xef\xbf\xbd"), std::string::npos);  // the byte replaced
  got["files"][0]["problems"][0]["message"] = "M";
  EXPECT_EQ(got, expected);  // the keys in this order, and nothing more
}

TEST(KitFixCommand, ReportsEachKindOfChangeWithItsCountAndFirstLines) {
  TempDir dir;
  dir.Write("in.smd", TestData("messy.smd"));
  const Output fixed = Fix(dir.PathOf("in.smd"), dir.PathOf("out.smd"));
  // Status 0 although a warning is left: rigport can read the result, and only remaining errors
  // make it 1.
  EXPECT_EQ(fixed.status, 0) << fixed.err;
  // What no rewrite mends is named as check names it.
  const std::string outName = dir.PathOf("out.smd");
  EXPECT_EQ(fixed.err, outName +
                           ":14: warning: a material named 'End': rigport reads it as a name, but "
                           "readers that ignore case take it for the end of the triangles "
                           "[material-end]\nrigkit fix: rigport reads \"" +
                           outName + "\", but no rewrite mends the warnings above\n");
  const std::string in = dir.PathOf("in.smd");
  // Each kind of change is one output line, placed at the first line it touched. At most three
  // line numbers are listed, with dots only if there are more: the tabs in 2 lines show both, the
  // exponents in 5 lines show 10, 11, 16 and dots.
  EXPECT_EQ(fixed.out,
            in + ":1: line ends made CR LF: 22 lines (lines 1, 2, 3, ...)\n" + in +
                ":2: keyword lines trimmed, lower-cased and single-spaced: 6 lines (lines 2, 6, 7, "
                "...)\n" +
                in + ":10: tabs between fields made spaces: 2 lines (lines 10, 19)\n" + in +
                ":10: numbers with an exponent written in plain digits: 6 numbers in 5 lines "
                "(lines 10, 11, 16, ...)\n");
  EXPECT_EQ(dir.Read("out.smd"), TestData("messy-clean.smd"));
  EXPECT_EQ(dir.Read("in.smd"), TestData("messy.smd"));

  // Quiet silences the report on standard output and must not affect the bytes written.
  const Output quiet = Fix(dir.PathOf("in.smd"), dir.PathOf("quiet.smd"), true);
  EXPECT_EQ(quiet.status, 0);
  EXPECT_EQ(quiet.out, "");
  EXPECT_EQ(dir.Read("quiet.smd"), dir.Read("out.smd"));

  // Fixing is idempotent: its own output needs no further change and is copied as it is.
  const Output again = Fix(dir.PathOf("out.smd"), dir.PathOf("again.smd"));
  EXPECT_EQ(again.out, dir.PathOf("out.smd") + ": nothing to change; copied byte for byte\n");
  EXPECT_EQ(dir.Read("again.smd"), dir.Read("out.smd"));
}

TEST(KitFixCommand, ConvertsTheMessyFixtureWithItsValuesIntact) {
  TempDir dir;
  dir.Write("in.smd", TestData("messy.smd"));
  ASSERT_EQ(Fix(dir.PathOf("in.smd"), dir.PathOf("fixed.smd"), true).status, 0);
  dir.Write("scale.txt", "1\r\n0\r\n");
  const RunResult run = RunProgram(RIGPORT_BINARY, dir, {"r", "fixed.smd", "mesh.txt"});
  ASSERT_EQ(run.exitStatus, 0) << run.out << run.err;
  const std::string mesh = dir.Read("mesh.txt");
  const std::string cache = dir.Read("cache.dat");
  // 1.0e1, 1e-05 (the float nearest 0.00001), -1.25e2; tabs and all.
  for (const char* line : {"\r\n10 0 0\r\n", "\r\n0 0.00000999999974737875 0\r\n",
                           "\r\n-125 0 0\r\n", "\r\nEnd\r\n", "\r\nskin\r\n", "\r\n1 1 1\r\n"}) {
    // The CR LF on both sides ties each match to a whole line, so "10 0 0" cannot be found inside
    // "110 0 0".
    EXPECT_NE(mesh.find(line), std::string::npos) << line << mesh;
  }
  // 1.5e+00 behind a tab, 2.5E-1, 1.5707963e0: the base pose.
  for (const char* line : {"\r\n1 1.5 0 0 0 0 0\r\n", "\r\n2 0 0.25 0 0 0 1.570796251297\r\n"}) {
    // 1.5707963 comes out as 1.570796251297, the value of the nearest float, so the rewritten
    // digits still lead to the same number.
    EXPECT_NE(cache.find(line), std::string::npos) << line << cache;
  }
}

TEST(KitFixCommand, RefusesToWriteOverItsInput) {
  TempDir dir;
  const std::string bytes = Lf(Model());
  dir.Write("in.smd", bytes);
  // A hard link is a second name for the same file, with nothing in the path to tell; comparing
  // names alone would miss it.
  ASSERT_EQ(::link(dir.PathOf("in.smd").c_str(), dir.PathOf("hard.smd").c_str()), 0);
  // The relative target is resolved from the directory of the link, not from where the test runs.
  ASSERT_EQ(::symlink("in.smd", dir.PathOf("soft.smd").c_str()), 0);
  ::mkdir(dir.PathOf("sub").c_str(), 0755);
  // Four names for one file, of which only the first equals the input path as text.
  for (const std::string& out : {dir.PathOf("in.smd"), dir.PathOf("hard.smd"),
                                 dir.PathOf("soft.smd"), dir.PathOf("sub/../in.smd")}) {
    const Output refused = Fix(dir.PathOf("in.smd"), out);
    EXPECT_EQ(refused.status, 2) << out;
    EXPECT_NE(refused.err.find("is the input file"), std::string::npos) << refused.err;
    EXPECT_EQ(refused.out, "");
  }
  EXPECT_EQ(dir.Read("in.smd"), bytes);
  // A missing input named twice: refused as the same file before reading.
  EXPECT_EQ(Fix(dir.PathOf("gone.smd"), dir.PathOf("./gone.smd")).status, 2);
  // No gone.smd and no temporary file: a refusal creates nothing.
  EXPECT_EQ(dir.List(), (std::vector<std::string>{"hard.smd", "in.smd", "soft.smd", "sub"}));
}

TEST(KitFixCommand, LeavesNoHalfFileWhenItCannotWrite) {
  TempDir dir;
  dir.Write("in.smd", Lf(Model()));
  // The directory "none" does not exist, so the output cannot be created there.
  const Output noDir = Fix(dir.PathOf("in.smd"), dir.PathOf("none/out.smd"));
  EXPECT_EQ(noDir.status, 2);
  EXPECT_NE(noDir.err.find("cannot write"), std::string::npos);
  const Output noInput = Fix(dir.PathOf("missing.smd"), dir.PathOf("out.smd"));
  EXPECT_EQ(noInput.status, 2);
  EXPECT_NE(noInput.err.find("cannot read"), std::string::npos);
  ::mkdir(dir.PathOf("locked").c_str(), 0555);
  if (::geteuid() != 0) {  // root writes anywhere
    EXPECT_EQ(Fix(dir.PathOf("in.smd"), dir.PathOf("locked/out.smd")).status, 2);
    // A temporary file begun beside the output would show up here.
    EXPECT_TRUE(TempDirIsEmpty(dir.PathOf("locked")));
  }
  // Neither the failed write nor the missing input left an out.smd.
  EXPECT_EQ(dir.List(), (std::vector<std::string>{"in.smd", "locked"}));
}

TEST(KitFixCommand, ReplacesAnOutputKeepingItsMode) {
  TempDir dir;
  dir.Write("in.smd", Lf(Model()));
  dir.Write("out.smd", "old");
  // Under the usual umask of 022 a new file gets 0644, so 0640 survives only if fix carries the
  // old mode over.
  ASSERT_EQ(::chmod(dir.PathOf("out.smd").c_str(), 0640), 0);
  EXPECT_EQ(Fix(dir.PathOf("in.smd"), dir.PathOf("out.smd"), true).status, 0);
  EXPECT_EQ(dir.Read("out.smd"), CrLf(Model()));
  struct stat st;
  ASSERT_EQ(::stat(dir.PathOf("out.smd").c_str(), &st), 0);
  // st_mode holds the file type as well; the mask leaves the permission bits.
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  // The replacement leaves neither a backup nor a temporary file next to the output.
  EXPECT_EQ(dir.List(), (std::vector<std::string>{"in.smd", "out.smd"}));
}

TEST(KitFixCommand, WritesWhatItCanAndNamesTheErrorsNoRewriteMends) {
  TempDir dir;
  auto lines = Model();
  lines[3] = "1  \"arm\"  300";  // a parent rigport cannot hold
  lines[1] = "  Nodes";
  lines.pop_back();  // and the triangles never end
  dir.Write("in.smd", Lf(lines));
  const Output fixed = Fix(dir.PathOf("in.smd"), dir.PathOf("out.smd"), true);
  // Status 1 still comes with a written output, unlike the 2 for input or output that failed.
  EXPECT_EQ(fixed.status, 1);
  EXPECT_EQ(fixed.out, "");
  const std::string out = dir.PathOf("out.smd");
  EXPECT_NE(fixed.err.find(out + ":4: error: "), std::string::npos) << fixed.err;
  EXPECT_NE(fixed.err.find("[parent-range]"), std::string::npos) << fixed.err;
  EXPECT_NE(fixed.err.find(out + ":11: error: "), std::string::npos) << fixed.err;
  EXPECT_NE(fixed.err.find("[section-not-closed]"), std::string::npos) << fixed.err;
  EXPECT_EQ(fixed.err.find("keyword"), std::string::npos) << fixed.err;  // that one is mended
  lines[1] = "nodes";  // all the rest as it was, with CR LF
  // The doubled blanks in the "arm" line are expected to stay: fix rewrites the keyword line and
  // the line ends and leaves other spacing alone.
  EXPECT_EQ(dir.Read("out.smd"), CrLf(lines));
}

// The lines of check's standard output that are no notes.
std::string WarningsAndErrors(const std::string& checkOut) {
  std::istringstream lines(checkOut);
  std::string line, kept;
  while (std::getline(lines, line)) {
    // getline drops the newline, so it is put back; the kept lines then compare byte for byte with
    // what fix prints.
    if (line.find(": note: ") == std::string::npos) kept += line + "\n";
  }
  return kept;
}

TEST(KitFixCommand, NamesTheWarningsNoRewriteMendsAsCheckWould) {
  TempDir dir;
  auto lines = Model();
  // The second node line now says 5 where 1 is expected, which gives the node-numbering warning.
  lines[3] = "5 \"arm\" 0";        // numbered otherwise
  // Index 8 is the line of node 1 under "time 0"; without it the frame covers one node of two and
  // is reported as short.
  lines.erase(lines.begin() + 8);  // and the base pose has no line for it
  std::vector<std::pair<std::string, std::string>> inputs = {{"in.smd", Lf(lines)}};
  const std::string bate = CorpusPath("kbat/bate.smd");
  // The corpus file is added only where the corpus is present; the input built above keeps the
  // test useful without it.
  if (!SharedDir("corpus").empty()) inputs.emplace_back("bate.smd", ReadFileBytes(bate));
  for (const auto& [name, bytes] : inputs) {
    dir.Write(name, bytes);
    const RunResult fix = RunRigkit(dir, {"fix", "--quiet", name, "out.smd"});
    EXPECT_EQ(fix.exitStatus, 0) << name << ": " << fix.err;
    EXPECT_EQ(fix.out, "");
    // Both runs name the file as "out.smd", relative to dir, so their lines can be equal to the
    // letter. The statuses differ on purpose: fix gives 0 as rigport reads the file, check gives 1
    // for the warnings.
    const RunResult check = RunRigkit(dir, {"check", "out.smd"});
    EXPECT_EQ(check.exitStatus, 1) << name;
    const std::string named = WarningsAndErrors(check.out);
    EXPECT_NE(named.find("[node-numbering]"), std::string::npos) << name << ": " << named;
    EXPECT_NE(named.find("[short-frame]"), std::string::npos) << name << ": " << named;
    // The expected text is built from what check really printed, so the two commands must agree in
    // wording and order as well as in findings.
    EXPECT_EQ(fix.err, named +
                           "rigkit fix: rigport reads \"out.smd\", but no rewrite mends the "
                           "warnings above\n")
        << name;
  }
  // Nothing left to say: nothing said.
  dir.Write("clean.smd", Lf(Model()));
  // The input has LF line ends, so fix does change it, and with --quiet even that goes
  // unmentioned.
  const RunResult clean = RunRigkit(dir, {"fix", "--quiet", "clean.smd", "out.smd"});
  EXPECT_EQ(clean.exitStatus, 0);
  EXPECT_EQ(clean.out + clean.err, "");
}

TEST(RigkitProgram, HasHelpAVersionAndStatus2ForAWrongCommandLine) {
  TempDir dir;
  const RunResult help = RunRigkit(dir, {"--help"});
  EXPECT_EQ(help.exitStatus, 0);
  EXPECT_NE(help.out.find("check"), std::string::npos);
  EXPECT_NE(help.out.find("fix"), std::string::npos);
  const RunResult checkHelp = RunRigkit(dir, {"check", "--help"});
  EXPECT_EQ(checkHelp.exitStatus, 0);
  EXPECT_NE(checkHelp.out.find("--json"), std::string::npos);
  const RunResult fixHelp = RunRigkit(dir, {"fix", "--help"});
  EXPECT_EQ(fixHelp.exitStatus, 0);
  EXPECT_NE(fixHelp.out.find("--bind-from-links"), std::string::npos);
  EXPECT_NE(fixHelp.out.find("--quiet"), std::string::npos);
  const RunResult version = RunRigkit(dir, {"--version"});
  EXPECT_EQ(version.exitStatus, 0);
  EXPECT_EQ(version.out, std::string("rigkit ") + kVersion + "\n");
  // No command, too few files, too many, an unknown option, and export without its -o: each must
  // be refused before any file is written, as the empty directory at the end confirms.
  for (const std::vector<std::string>& args :
       std::vector<std::vector<std::string>>{{},
                                             {"check"},
                                             {"fix", "in.smd"},
                                             {"fix", "a", "b", "c"},
                                             {"check", "--xml", "a"},
                                             {"export", "a"}}) {
    const RunResult wrong = RunRigkit(dir, args);
    // The first case has no arguments, so args[0] must not be touched for it.
    EXPECT_EQ(wrong.exitStatus, 2) << (args.empty() ? "" : args[0]);
    EXPECT_EQ(wrong.out, "");
    EXPECT_FALSE(wrong.err.empty());
  }
  EXPECT_TRUE(dir.List().empty());
}

TEST(RigkitProgram, RunsCheckAndFixOnFiles) {
  TempDir dir;
  dir.Write("in.smd", Lf(Model()));
  const RunResult check = RunRigkit(dir, {"check", "in.smd"});
  EXPECT_EQ(check.exitStatus, 1);
  EXPECT_EQ(check.out.rfind("in.smd:1: error: ", 0), 0u) << check.out;
  const RunResult fix = RunRigkit(dir, {"fix", "--quiet", "in.smd", "out.smd"});
  EXPECT_EQ(fix.exitStatus, 0) << fix.err;
  EXPECT_EQ(fix.out, "");
  EXPECT_EQ(dir.Read("out.smd"), CrLf(Model()));
  const RunResult clean = RunRigkit(dir, {"check", "out.smd"});
  EXPECT_EQ(clean.exitStatus, 0);
  EXPECT_EQ(clean.out + clean.err, "");
}

TEST(RigkitProgram, RigportsOwnWarningsStayOutOfItsOutput) {
  // Node lines numbered otherwise make rigport's reader warn; check runs that
  // reader for its verdict, and says the same in its own words only.
  std::vector<std::string> lines = Model();
  lines[3] = "5 \"arm\" 0";
  TempDir dir;
  // Written with CR LF so that the line ends add no error of their own to the numbering warning.
  dir.Write("in.smd", CrLf(lines));
  const RunResult check = RunRigkit(dir, {"check", "in.smd"});
  EXPECT_EQ(check.exitStatus, 1);
  EXPECT_NE(check.out.find("[node-numbering]"), std::string::npos) << check.out;
  // Both streams are searched, as the reader's warning must not slip out on either.
  EXPECT_EQ((check.out + check.err).find("rigport: warning"), std::string::npos) << check.err;
}

}  // namespace
}  // namespace rigport::test
