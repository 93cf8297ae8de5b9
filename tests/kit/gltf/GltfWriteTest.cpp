// The export's JSON text is laid out as nlohmann's dump lays out the same
// document: parsed and dumped again it comes back byte for byte, compact in
// a .glb's JSON chunk and indented by two in a .gltf; names with escapes and
// UTF-8 included.
#include <gtest/gtest.h>

#include <cstring>
#include <nlohmann/json.hpp>

#include "GltfTestSupport.hpp"

namespace rigport::test {
namespace {

using Ordered = nlohmann::ordered_json;

// Two nodes whose names need escapes and UTF-8, four materials (one of them
// twice), one image beside the model.
const std::vector<std::string> kNamed = {"version 1",
                                         "nodes",
                                         "0 \"root\xC3\xAB\" -1",
                                         "1 \"a\\\\b\tc\" 0",
                                         "end",
                                         "skeleton",
                                         "time 0",
                                         "0 0 0 0 0 0 0",
                                         "1 1 0 0 0.1 0 0",
                                         "time 1",
                                         "0 0 0 1 0 0 0",
                                         "1 1 0 0 0.2 0 0",
                                         "end",
                                         "triangles",
                                         "skin.png",
                                         "0 0.5 0.25 0.000001 0 0 1 0.5 0.5",
                                         "1 1.5 0.25 0 0 0 1 0.5 0.5",
                                         "0 0.5 1.25 0 0 0 1 0.5 0.5",
                                         "w\xC3\xA9ird\\name.bmp",
                                         "0 -0.5 0.25 0 0 0 1 0.5 0.5",
                                         "1 1.5 -0.25 0 0 0 1 0.5 0.5",
                                         "0 0.5 -1.25 0 0 0 1 0.5 0.5",
                                         "skin.png",
                                         "0 2.5 0.25 0 0 0 1 0.5 0.5",
                                         "1 3.5 0.25 0 0 0 1 0.5 0.5",
                                         "0 2.5 1.25 0 0 0 1 0.5 0.5",
                                         "end"};

// Ends each line with CR LF, the last one included.
std::string CrLf(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\r\n";
  return text;
}

// The test needs ordered_json: it keeps keys in the order they were parsed, where the plain json
// type would sort them and the dump would differ even from a well laid out text.
TEST(GltfWrite, TheJsonIsLaidOutAsNlohmannDumpsIt) {
  TempDir dir;
  dir.Write("m.smd", CrLf(kNamed));
  // Only this one of the two textures the model names is put in the folder, which is why one image
  // is expected below.
  dir.Write("skin.png", ReadFileBytes(std::string(RIGPORT_DOCS_DIR) + "/preview-lantern.png"));
  struct Case {
    std::vector<std::string> args;
    const char* output;
  };
  // These cover the indented and the compact form, a model that also serves as its own animation,
  // and an example model with a separate animation whose text is indented.
  const Case cases[] = {{{"export", "m.smd", "-o", "m.gltf"}, "m.gltf"},
                        {{"export", "m.smd", "-o", "m.glb"}, "m.glb"},
                        {{"export", "m.smd", "m.smd", "-o", "a.glb"}, "a.glb"},
                        {{"export", std::string(RIGPORT_EXAMPLES_DIR) + "/lantern.smd",
                          std::string(RIGPORT_EXAMPLES_DIR) + "/lantern_swing.smd", "-o", "l.gltf"},
                         "l.gltf"}};
  for (const Case& c : cases) {
    const RunResult run = RunRigkit(dir, c.args);
    ASSERT_EQ(run.exitStatus, 0) << c.output << ": " << run.err;
    const std::string bytes = dir.Read(c.output);
    // The kind is told by the file's magic, not by the name asked for.
    const bool glb = bytes.compare(0, 4, "glTF") == 0;
    std::string json;
    if (glb) {
      // A .glb has a 12-byte header, then the first chunk's length at byte 12, its type at 16 and
      // its JSON text from 20 on. The length excludes those first 20 bytes, so it can be used as
      // the substring's size.
      std::uint32_t length = 0;
      std::memcpy(&length, bytes.data() + 12, 4);
      json = bytes.substr(20, length);
      while (!json.empty() && json.back() == ' ') json.pop_back();  // the chunk's padding
    } else {
      ASSERT_FALSE(bytes.empty());
      // The .gltf ends in a newline that dump does not produce, so it is required here and then
      // cut off. The check for an empty file comes first because back() needs at least one
      // character.
      ASSERT_EQ(bytes.back(), '\n') << c.output;
      json = bytes.substr(0, bytes.size() - 1);
    }
    const Ordered parsed = Ordered::parse(json);
    // An indent of -1 asks dump for the compact form. Comparing text rather than values also holds
    // the export to dump's spelling of numbers: 0.50 would parse to the same value but come back
    // as 0.5.
    EXPECT_EQ(parsed.dump(glb ? -1 : 2), json) << c.output;
    if (c.output == std::string("m.gltf")) {
      // The SMD line holds two backslashes and a real tab between its quotes. Both backslashes
      // must survive as they are, so the JSON text has four of them and a \t.
      EXPECT_EQ(parsed["nodes"][1]["name"], "a\\\\b\tc");
      EXPECT_EQ(parsed["images"].size(), 1u);
    }
  }
}

}  // namespace
}  // namespace rigport::test
