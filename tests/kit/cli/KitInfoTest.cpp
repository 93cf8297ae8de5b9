// rigkit info: each column on a fixture that shows what rigport's reading
// makes of it (where a lenient count would differ), the table and the JSON,
// the exit statuses, and on the corpus every figure against what the rigport
// program writes for the file once rigkit fix has made it acceptable.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>

#include "kit/KitTestSupport.hpp"
#include "kit/cli/KitInfo.hpp"

namespace rigport::test {
namespace {

using Json = nlohmann::ordered_json;

struct Output {
  int status;
  std::string out;
  std::string err;
};

// Calls RunInfo in this process with string streams for its two outputs, so the text and the error
// messages can be checked apart. RunRigkit, used further down, starts the built program instead.
Output Info(const std::vector<std::string>& files, bool json) {
  InfoOptions options;
  options.files = files;
  options.json = json;
  std::ostringstream out, err;
  const int status = RunInfo(options, out, err);
  return {status, out.str(), err.str()};
}

// The JSON entry of one file with these bytes, and the status.
Json InfoOf(const std::string& bytes, int& status) {
  // The file name is the same for every case, so only the bytes can make two entries differ.
  TempDir dir;
  dir.Write("in.smd", bytes);
  const Output output = Info({dir.PathOf("in.smd")}, true);
  status = output.status;
  // Json::parse throws on text that is not JSON, which fails the calling test before any field is
  // compared.
  const Json document = Json::parse(output.out);
  // EXPECT and not ASSERT, because the ASSERT macros return without a value and do not compile in
  // a function that returns one.
  EXPECT_EQ(document["files"].size(), 1u);
  return document["files"][0];
}

// Puts the parts one after another in the order given. Since each part is a vector of its own, a
// call can mix braced lines with the results of Triangle and ModelOf.
std::vector<std::string> Join(std::initializer_list<std::vector<std::string>> parts) {
  std::vector<std::string> lines;
  for (const auto& part : parts) lines.insert(lines.end(), part.begin(), part.end());
  return lines;
}

// A model of the given node lines (base pose all zeros) and triangle lines.
std::vector<std::string> ModelOf(const std::vector<std::string>& nodes,
                                 const std::vector<std::string>& triangles) {
  // The pose lines are numbered by position, so the node lines passed in have to be numbered 0, 1,
  // 2 and so on for the two to agree. Two nodes give "0 0 0 0 0 0 0" and "1 0 0 0 0 0 0".
  std::vector<std::string> poses;
  for (std::size_t i = 0; i < nodes.size(); ++i)
    poses.push_back(std::to_string(i) + " 0 0 0 0 0 0");
  // Each section is closed by its own "end" before the next begins. The lines carry no line ends
  // yet: the caller picks CrLf or Lf, which lets the same model be tested both as rigport accepts
  // it and as it refuses it.
  return Join({{"version 1", "nodes"},
               nodes,
               {"end", "skeleton", "time 0"},
               poses,
               {"end", "triangles"},
               triangles,
               {"end"}});
}

// The smallest list with both a root and a child: it counts as 2 nodes and 1 root.
const std::vector<std::string> kTwoNodes = {"0 \"root\" -1", "1 \"arm\" 0"};

// One triangle of material m, corners bound to the given nodes at distinct places.
std::vector<std::string> Triangle(const std::string& m, int b0, int b1, int b2, int at = 0) {
  // The value of at becomes the z of all three corners. Triangles with different values share no
  // position and so cannot weld, while two with the same value weld corner by corner, whatever
  // nodes they bind. With b0 = 0 and at = 2 the first corner is "0 0 0 2 0 0 1 0 0": node,
  // position, normal, texture coordinates.
  const std::string z = std::to_string(at);
  return {m, std::to_string(b0) + " 0 0 " + z + " 0 0 1 0 0",
          std::to_string(b1) + " 1 0 " + z + " 0 0 1 1 0",
          std::to_string(b2) + " 0 1 " + z + " 0 0 1 0 1"};
}

// One row of the table below. The bytes already have their line ends, and a field left out of
// expected goes unchecked for that row.
struct InfoCase {
  const char* what;
  std::string bytes;
  Json expected;  // the fields compared; the others are not
  int status;
};

// Every row expects exit status 0, also those with refused_as_is true: a file that rigkit fix can
// make acceptable is no failure for rigkit info.
TEST(KitInfo, EachColumnIsWhatRigportReads) {
  // With the digit added below, a name has 101 characters, and 102 with its "|". Two names take
  // 204 and the third would end at 306, so the list stops at 255 and one name counts as cut.
  const std::string longName(100, 'm');
  // Worked figures for the less plain rows: in the welded one the first triangle gives 3 vertices,
  // the second welds two corners into them and adds one for its other normal, so 4. "A|B|" is 4
  // characters long though A comes back after B. In the animation 3 frames of 2 nodes make 6
  // poses.
  const std::vector<InfoCase> cases = {
      {"a plain model",
       CrLf(ModelOf(kTwoNodes, Triangle("skin", 0, 1, 1))),
       {{"kind", "model"},
        {"nodes", 2},
        {"roots", 1},
        {"triangles", 1},
        {"vertices", 3},
        {"materials", 1},
        {"frames", 1},
        {"bound_nodes", 2},
        {"bounds", {{"min", {0.0, 0.0, 0.0}}, {"max", {1.0, 1.0, 0.0}}}},
        {"refused_as_is", false},
        {"refused", false},
        {"material_list_length", 5}},
       0},
      // rigport reads the parent after the name's closing quote: an
      // unquoted node line has parent 0, so it is no root.
      {"roots by rigport's parents",
       CrLf(ModelOf({"0 \"a\" -1", "1 \"b\" -1", "2 c -1", "3 \"d\" 2"}, Triangle("m", 0, 0, 0))),
       {{"nodes", 4}, {"roots", 2}},
       0},
      // Corners weld when position and normal are equal (0 and -0 alike),
      // whatever their node and texture coordinates; another normal does not.
      {"welded vertices",
       CrLf(ModelOf(kTwoNodes,
                    {"m", "0 0 0 0 0 0 1 0 0", "0 1 0 0 0 0 1 1 0", "0 0 1 0 0 0 1 0 1", "m",
                     "1 -0 0 0 0 0 1 0.5 0.5", "1 1 0 0 0 0 1 1 0", "0 0 1 0 0 1 0 0 1"})),
       {{"triangles", 2}, {"vertices", 4}},
       0},
      // A welded vertex keeps its first corner's node: the second triangle's
      // corners bind node 1 in the file, but weld into the first's.
      {"bound nodes of the welded vertices",
       CrLf(ModelOf(kTwoNodes, Join({Triangle("m", 0, 0, 0), Triangle("m", 1, 1, 1)}))),
       {{"vertices", 3}, {"bound_nodes", 1}},
       0},
      {"distinct materials and their list",
       CrLf(ModelOf(kTwoNodes, Join({Triangle("A", 0, 0, 0, 0), Triangle("A", 0, 0, 0, 1),
                                     Triangle("B", 0, 0, 0, 2), Triangle("A", 0, 0, 0, 3)}))),
       {{"materials", 2}, {"material_list_length", 4}, {"material_names_cut", 0}},
       0},
      // Three names of 100 characters and their "|": the third does not fit.
      {"a material list past 255 characters",
       CrLf(ModelOf(kTwoNodes, Join({Triangle(longName + "1", 0, 0, 0, 0),
                                     Triangle(longName + "2", 0, 0, 0, 1),
                                     Triangle(longName + "3", 0, 0, 0, 2)}))),
       {{"materials", 3}, {"material_list_length", 255}, {"material_names_cut", 1}},
       0},
      // Three lines left over before "end" are no triangle.
      {"a cut triangle",
       CrLf(ModelOf(kTwoNodes, Join({Triangle("m", 0, 0, 0, 0),
                                     Triangle("m", 0, 0, 0, 1),
                                     {"m", "0 5 5 5 0 0 1 0 0", "0 6 6 6 0 0 1 0 0"}}))),
       {{"triangles", 2}, {"vertices", 6}},
       0},
      // As rigkit fix makes it: the exponent in plain digits, the tab a space.
      {"bounds of the fixed numbers",
       Lf(ModelOf(kTwoNodes, {"m", "0 -2.5 0 0 0 0 1 0 0", "0 1e+01 0.25 0 0 0 1 0 0",
                              "0 0\t-3 7.5 0 0 1 0 0"})),
       {{"bounds", {{"min", {-2.5, -3.0, 0.0}}, {"max", {10.0, 0.25, 7.5}}}},
        {"refused_as_is", true}},
       0},
      {"a model with LF line ends",
       Lf(ModelOf(kTwoNodes, Triangle("skin", 0, 1, 1))),
       {{"kind", "model"},
        {"nodes", 2},
        {"vertices", 3},
        {"refused_as_is", true},
        {"refused", false}},
       0},
      {"an animation",
       CrLf({"version 1", "nodes", "0 \"root\" -1", "1 \"arm\" 0", "end", "skeleton", "time 0",
             "0 0 0 0 0 0 0", "1 0 0 1 0 0 0", "time 1", "0 0 0 0 0 0 0", "1 0 0 2 0 0 0", "time 2",
             "0 0 0 0 0 0 0", "1 0 0 3 0 0 0", "end"}),
       {{"kind", "animation"},
        {"nodes", 2},
        {"roots", 1},
        {"triangles", 0},
        {"vertices", 0},
        {"frames", 3},
        {"poses", 6},
        {"bound_nodes", 0},
        {"bounds", nullptr},
        {"refused_as_is", false}},
       0},
  };
  for (const InfoCase& c : cases) {
    int status = -1;
    const Json entry = InfoOf(c.bytes, status);
    EXPECT_EQ(status, c.status) << c.what;
    // Walks the expected fields and not the entry's, so a column added to the JSON later does not
    // break these rows.
    for (const auto& [key, value] : c.expected.items()) {
      // The entry is const, and the const operator[] needs the key to exist. An expected field
      // must therefore be one that rigkit info writes for that kind of file.
      EXPECT_EQ(entry[key], value) << c.what << ": " << key;
    }
    // Holds for every row, even where expected does not mention the verdict: the reason is there
    // exactly when the file is refused as stored.
    EXPECT_EQ(entry.contains("refused_as_is_reason"), entry["refused_as_is"] == true) << c.what;
  }
}

// Two files that rigkit fix cannot rescue, one over a limit and one cut short. Each is asked for
// as JSON and then as a table, and both forms must exit with 1.
TEST(KitInfo, SaysWhyRigportRefusesAFileEvenFixedAndExits1) {
  std::vector<std::string> materials;
  // Names m0 to m255 are 256 different materials, one more than the 255 allowed. Passing k as the
  // z keeps the triangles apart, so welding plays no part.
  for (int k = 0; k < 256; ++k) {
    std::string name = std::to_string(k);
    // Inserts one 'm' at the front, so "7" becomes "m7".
    name.insert(0, 1, 'm');
    const std::vector<std::string> t = Triangle(name, 0, 0, 0, k);
    materials.insert(materials.end(), t.begin(), t.end());
  }
  // Stops after the first corner of a triangle, with neither the other two corners nor the closing
  // "end".
  const std::vector<std::string> truncated = {"version 1", "nodes",  "0 \"root\" -1",    "end",
                                              "skeleton",  "time 0", "0 0 0 0 0 0 0",    "end",
                                              "triangles", "m",      "0 0 0 0 0 0 1 0 0"};
  // Only the first element spells out the tuple type. The type of the list is deduced from it, and
  // the second element's plain braces are converted to it.
  for (const auto& [what, bytes, reason] :
       {std::tuple<const char*, std::string, const char*>{"256 materials",
                                                          Lf(ModelOf(kTwoNodes, materials)),
                                                          "more than 255 different materials"},
        {"no end after the triangles", Lf(truncated), "end of file"}}) {
    int status = -1;
    const Json entry = InfoOf(bytes, status);
    // Status 1 and not 2: the file could be read, and it is the verdict on it that is bad. Status
    // 2 is for a file that cannot be read or a wrong command line.
    EXPECT_EQ(status, 1) << what;
    EXPECT_EQ(entry["refused"], true) << what;
    EXPECT_EQ(entry["refused_as_is"], true) << what;
    // Only a part of the reason is compared, so the words around it may change freely.
    EXPECT_NE(entry["reason"].get<std::string>().find(reason), std::string::npos)
        << what << ": " << entry["reason"];
    // The figures are null and not 0, because 0 is a real figure, as for the triangles of an
    // animation.
    for (const char* key : {"nodes", "triangles", "vertices", "bounds"}) {
      EXPECT_TRUE(entry[key].is_null()) << what << ": " << key;
    }
    TempDir dir;
    dir.Write("in.smd", bytes);
    const Output table = Info({dir.PathOf("in.smd")}, false);
    EXPECT_EQ(table.status, 1);
    EXPECT_NE(table.out.find("  refused        rigport refuses it even as rigkit fix makes it: "),
              std::string::npos)
        << table.out;
  }
}

TEST(KitInfo, PrintsATablePerFileAndJsonOfTheIssuesShape) {
  const std::string model = std::string(RIGPORT_EXAMPLES_DIR) + "/lantern.smd";
  const std::string animation = std::string(RIGPORT_EXAMPLES_DIR) + "/lantern_swing.smd";
  const Output table = Info({model, animation}, false);
  EXPECT_EQ(table.status, 0) << table.err;
  EXPECT_EQ(table.err, "");
  // Most of these strings begin and end with a line break, so they match whole lines with their
  // column spacing. The one that runs into the animation's path also proves the blank line between
  // the two tables and their order. The 24 poses are 8 frames times 3 nodes.
  for (const std::string& line :
       {model + "\n  kind           model\n  nodes               3 / 65535\n",
        std::string("\n  triangles          14 / 21845\n"),
        std::string("\n  vertices           28 / 65535   welded, as the mesh text counts them\n"),
        std::string(
            "\n  bound nodes         2           distinct nodes the welded vertices bind\n"),
        std::string("\n  bounds min     -1.5 -1.5 0\n  bounds max     1.5 1.5 7.25\n"),
        std::string("\n  as stored      rigport reads it as it is\n\n") + animation +
            "\n  kind           animation\n",
        std::string("\n  frames              8 / 65535\n  poses              24 / 65535   "
                    "frames x nodes\n")}) {
    EXPECT_NE(table.out.find(line), std::string::npos) << line << "\nin:\n" << table.out;
  }

  const Output json = Info({model, animation}, true);
  EXPECT_EQ(json.status, 0);
  const Json document = Json::parse(json.out);
  ASSERT_EQ(document["files"].size(), 2u);
  // The order counts here: Json is ordered_json, which keeps the keys as they were written, where
  // plain nlohmann::json would sort them. Further keys, such as limits, may follow these.
  const std::vector<std::string> shape = {"file",        "kind",     "nodes",        "roots",
                                          "triangles",   "vertices", "materials",    "frames",
                                          "bound_nodes", "bounds",   "refused_as_is"};
  for (const Json& entry : document["files"]) {
    std::vector<std::string> keys;
    for (const auto& item : entry.items()) keys.push_back(item.key());
    // Has to stop the test when it fails, since begin() + shape.size() below would otherwise run
    // past the end of keys.
    ASSERT_GE(keys.size(), shape.size());
    EXPECT_EQ(std::vector<std::string>(keys.begin(), keys.begin() + shape.size()), shape);
  }
  EXPECT_EQ(document["files"][0]["file"], model);
  EXPECT_EQ(document["files"][1]["kind"], "animation");
  EXPECT_EQ(document["files"][0]["limits"]["triangles"], 21845);
}

// The missing file comes first on purpose of the check: the table of the second then shows that
// the run went on, and the status stays 2 although the last file was fine.
TEST(KitInfo, GoesOnPastAFileItCannotReadAndExits2) {
  TempDir dir;
  dir.Write("ok.smd", CrLf(ModelOf(kTwoNodes, Triangle("m", 0, 0, 0))));
  const Output output = Info({dir.PathOf("missing.smd"), dir.PathOf("ok.smd")}, false);
  EXPECT_EQ(output.status, 2);
  EXPECT_NE(output.err.find("rigkit info: cannot read \"" + dir.PathOf("missing.smd") + "\""),
            std::string::npos)
      << output.err;
  EXPECT_NE(output.out.find(dir.PathOf("ok.smd") + "\n  kind           model\n"),
            std::string::npos);
  // The built program, for errors in the command line itself: no file at all, and an option it
  // does not know.
  TempDir run;
  EXPECT_EQ(RunRigkit(run, {"info"}).exitStatus, 2);
  EXPECT_EQ(RunRigkit(run, {"info", "--yaml", dir.PathOf("ok.smd")}).exitStatus, 2);
}

// --- The corpus against the rigport program -------------------------------------------------

std::vector<std::string> CrLfLines(const std::string& text) {
  // Splits at "\r\n" only, so a lone "\n" stays inside its line. Empty lines are kept, and a final
  // line end adds none: "a\r\n\r\nb\r\n" gives "a", "" and "b".
  std::vector<std::string> lines;
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t end = text.find("\r\n", at);
    // Text after the last line end still counts as a line.
    if (end == std::string::npos) {
      lines.push_back(text.substr(at));
      break;
    }
    lines.push_back(text.substr(at, end - at));
    at = end + 2;
  }
  return lines;
}

// What rigport's outputs say of a model: the mesh text and cache.dat.
struct WrittenModel {
  std::size_t vertices = 0, faces = 0, nodes = 0, roots = 0;
  // A set, so a node bound by many vertices counts once. Its size is what bound_nodes is compared
  // with.
  std::set<int> bound;
  // Meaningful only if vertices is above 0; without vertices they stay at zero.
  float min[3] = {}, max[3] = {};
};

// Finds everything by line position: "verts", the count, three lines for each vertex, then twelve
// for each face. The at() calls throw on a text that is too short, which fails the test.
WrittenModel ReadWrittenModel(const std::string& mesh, const std::string& cache) {
  WrittenModel w;
  const std::vector<std::string> lines = CrLfLines(mesh);
  EXPECT_EQ(lines.at(0), "verts");
  w.vertices = std::stoul(lines.at(1));
  for (std::size_t v = 0; v < w.vertices; ++v) {
    std::istringstream position(lines.at(2 + 3 * v));
    std::string word;
    for (int k = 0; k < 3; ++k) {
      position >> word;
      const float value = std::strtof(word.c_str(), nullptr);
      // The first vertex sets both bounds. Starting from the zeros instead would pull the origin
      // into the box of a model that lies away from it.
      w.min[k] = v == 0 ? value : std::min(w.min[k], value);
      w.max[k] = v == 0 ? value : std::max(w.max[k], value);
    }
    w.bound.insert(std::stoi(lines.at(4 + 3 * v)));
  }
  for (std::size_t at = 2 + 3 * w.vertices; at < lines.size(); at += 12) {
    EXPECT_EQ(lines[at], "face");
    ++w.faces;
  }
  const std::vector<std::string> cacheLines = CrLfLines(cache);
  EXPECT_EQ(cacheLines.at(0), "nodes");
  // The node list ends at the first empty line, which is why CrLfLines must keep empty lines.
  for (std::size_t at = 1; at < cacheLines.size() && !cacheLines[at].empty(); ++at) {
    ++w.nodes;
    // Adds 1 when the line ends in a parent of -1, otherwise 0.
    w.roots += cacheLines[at].size() >= 3 && cacheLines[at].ends_with(" -1");
  }
  return w;
}

// Narrows to float so that the figures can be compared exactly with what strtof read. NAN equals
// nothing, so a null bound fails the comparison.
float AsFloat(const Json& value) {
  // Null stands for a coordinate beyond the float range (none in the corpus).
  return value.is_null() ? NAN : static_cast<float>(value.get<double>());
}

// Runs the built rigkit info once over the whole corpus, then rigport twice for each file: on the
// stored file for the refused_as_is verdict, and on the fixed copy for the figures.
TEST(KitInfo, EveryCorpusFileGetsTheFiguresRigportWritesForItOnceFixed) {
  const std::vector<std::string> files = CorpusFiles();
  if (files.empty()) GTEST_SKIP() << "../shared/corpus absent";
  std::vector<std::string> paths;
  for (const std::string& file : files) paths.push_back(CorpusPath(file));
  TempDir here;
  std::vector<std::string> args = {"info", "--json"};
  args.insert(args.end(), paths.begin(), paths.end());
  const RunResult info = RunRigkit(here, args);
  // Status 0 for the whole run means that no corpus file is unreadable or refused once fixed.
  EXPECT_EQ(info.exitStatus, 0) << info.err;
  const Json document = Json::parse(info.out);
  ASSERT_EQ(document["files"].size(), files.size());
  std::size_t models = 0, refused = 0;
  for (std::size_t i = 0; i < files.size(); ++i) {
    const Json& entry = document["files"][i];
    const std::string& file = files[i];
    EXPECT_EQ(entry["file"], paths[i]);
    // A new directory for each file, so the b.txt and cache.dat read below cannot be left over
    // from the file before.
    TempDir dir;
    dir.Write("scale.txt", "1\r\n0\r\n");
    // rigport's verdict on the file as stored.
    const bool model = entry["kind"] == "model";
    // An animation is run with "s", after an "r" run on an example model in the same directory.
    // Both "s" runs below, stored and fixed, come after it.
    if (!model) {
      ASSERT_EQ(RunProgram(RIGPORT_BINARY, dir,
                           {"r", std::string(RIGPORT_EXAMPLES_DIR) + "/lantern.smd", "m.txt"})
                    .exitStatus,
                0);
    }
    const RunResult stored =
        RunProgram(RIGPORT_BINARY, dir, {model ? "r" : "s", paths[i], "a.txt"});
    // Exit status 4 is what counts as rigport's refusal.
    EXPECT_EQ(entry["refused_as_is"], stored.exitStatus == 4) << file;
    refused += stored.exitStatus == 4;
    // rigport on the file as the built rigkit fix makes it.
    const RunResult fix = RunRigkit(dir, {"fix", "--quiet", paths[i], "fixed.smd"});
    // Stops the test on failure, because the next run takes fixed.smd as its input.
    ASSERT_EQ(fix.exitStatus, 0) << file << fix.err;
    const RunResult run =
        RunProgram(RIGPORT_BINARY, dir, {model ? "r" : "s", "fixed.smd", "b.txt"});
    ASSERT_EQ(run.exitStatus, 0) << file << run.out;
    if (model) {
      ++models;
      const WrittenModel w = ReadWrittenModel(dir.Read("b.txt"), dir.Read("cache.dat"));
      EXPECT_EQ(entry["vertices"], w.vertices) << file;
      EXPECT_EQ(entry["triangles"], w.faces) << file;
      EXPECT_EQ(entry["nodes"], w.nodes) << file;
      EXPECT_EQ(entry["roots"], w.roots) << file;
      EXPECT_EQ(entry["bound_nodes"], w.bound.size()) << file;
      EXPECT_EQ(entry["frames"], 1) << file;  // cache.dat holds one frame, the base pose
      // Without vertices ReadWrittenModel leaves its bounds at zero, where rigkit info gives null,
      // so the two cases are checked apart.
      if (w.vertices > 0) {
        for (int k = 0; k < 3; ++k) {
          EXPECT_EQ(AsFloat(entry["bounds"]["min"][k]), w.min[k]) << file << " min " << k;
          EXPECT_EQ(AsFloat(entry["bounds"]["max"][k]), w.max[k]) << file << " max " << k;
        }
      } else {
        EXPECT_TRUE(entry["bounds"].is_null()) << file;
      }
    } else {
      // The animation text's header: action, name, 0, frames + 1, nodes.
      const std::vector<std::string> header = CrLfLines(dir.Read("b.txt"));
      // The text holds one more than the frame count: 8 frames are written as 9.
      EXPECT_EQ(entry["frames"].get<int>() + 1, std::stoi(header.at(3))) << file;
      EXPECT_EQ(entry["nodes"], std::stoi(header.at(4))) << file;
      EXPECT_EQ(entry["vertices"], 0) << file;
    }
  }
  // Exact totals for the corpus as it stands; they have to be updated when its files change. They
  // also keep the loop from passing with models taken for animations.
  EXPECT_EQ(models, 24u);
  EXPECT_EQ(refused, 29u);
}

}  // namespace
}  // namespace rigport::test
