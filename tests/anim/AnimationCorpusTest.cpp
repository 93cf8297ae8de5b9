/*
 * Runs the converter on the animations of a shared corpus, each as stored and once more with CR LF
 * line ends. A run has to end in one of two ways: a text whose structure ExpectAnimationText
 * confirms, or a stop with a known number, an explanation and no output file. The pose values
 * themselves are not compared, as the corpus brings no expected texts.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <string>
#include <vector>

#include "support/TestSupport.hpp"

namespace rigport::test {
namespace {

// Animations are the SMD files without a triangles section.
std::vector<std::string> CorpusAnimations(const std::string& corpus) {
  std::vector<std::string> found;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(corpus)) {
    // The extension is compared with case, so a file ending in .SMD is passed over.
    if (!entry.is_regular_file() || entry.path().extension() != ".smd") continue;
    std::string bytes = ReadFileBytes(entry.path().string());
    // Lower case makes the search find the word in any spelling. It matches anywhere in the file,
    // so a bone named after triangles also excludes the file.
    std::transform(bytes.begin(), bytes.end(), bytes.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (bytes.find("triangles") == std::string::npos) found.push_back(entry.path().string());
  }
  // Directory iteration has no fixed order; sorting keeps the order of failures the same from run
  // to run.
  std::sort(found.begin(), found.end());
  return found;
}

// "a\r\nb" gives a and b, "a\r\n" gives just a, and an empty text gives no lines. A lone LF does
// not split and stays inside its line.
std::vector<std::string> SplitCrLf(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t at; (at = text.find("\r\n", start)) != std::string::npos; start = at + 2) {
    lines.push_back(text.substr(start, at - start));
  }
  if (start != text.size()) lines.push_back(text.substr(start));  // unterminated rest
  return lines;
}

// A converted text: header, the skeleton copy, then F frames of "", "frame"
// and N node lines, where line 4 is F + 1 and line 5 is N.
void ExpectAnimationText(const std::string& text, const std::string& skeleton,
                         const std::string& label) {
  // These checks are fatal because the code below indexes into the text; the 17 matched characters
  // also make size() - 2 valid in the next check.
  ASSERT_EQ(text.compare(0, 17, "action\r\nname\r\n0\r\n"), 0) << label;
  ASSERT_EQ(text.substr(text.size() - 2), "\r\n") << label;
  const std::vector<std::string> lines = SplitCrLf(text);
  const std::vector<std::string> cache = SplitCrLf(skeleton);
  // Guards the fixed indexes 3 to 5 and the comparison with the skeleton copy, which reads
  // cache.size() lines from index 6.
  ASSERT_GE(lines.size(), 6 + cache.size()) << label;
  const long frames = std::stol(lines[3]) - 1;
  const long nodes = std::stol(lines[4]);
  ASSERT_GE(frames, 1) << label;
  EXPECT_EQ(lines[5], "") << label;
  EXPECT_TRUE(std::equal(cache.begin(), cache.end(), lines.begin() + 6)) << label;
  // With 8 frames, 3 nodes and a skeleton of 9 lines this is 6 + 9 + 8 * 5 = 55. The loops below
  // rely on it to stay within the lines.
  ASSERT_EQ(lines.size(), 6 + cache.size() + frames * (2 + nodes)) << label;
  for (long f = 0; f < frames; ++f) {
    const std::size_t block = 6 + cache.size() + f * (2 + nodes);
    EXPECT_EQ(lines[block], "") << label << " frame " << f;
    EXPECT_EQ(lines[block + 1], "frame") << label << " frame " << f;
    for (long n = 0; n < nodes; ++n) {
      const std::string& line = lines[block + 2 + n];
      // A node line is its index and six numbers, so it has six spaces, and the indexes must run
      // from 0 without gaps.
      EXPECT_EQ(line.substr(0, line.find(' ')), std::to_string(n)) << label;
      EXPECT_EQ(std::count(line.begin(), line.end(), ' '), 6) << label << ": " << line;
    }
  }
}

TEST(AnimationCorpus, EveryAnimationConvertsOrIsRefusedWithAReason) {
  const std::string corpus = SharedDir("corpus");
  if (corpus.empty()) GTEST_SKIP() << "shared corpus not present";
  const std::vector<std::string> animations = CorpusAnimations(corpus);
  ASSERT_FALSE(animations.empty());
  const std::string examples = RIGPORT_EXAMPLES_DIR;

  int converted = 0;
  for (const std::string& path : animations) {
    const std::string stored = ReadFileBytes(path);
    const struct {
      const char* form;
      std::string bytes;
    } forms[] = {{"as stored", stored}, {"CR LF", WithCrLfLineEnds(stored)}};
    for (const auto& form : forms) {
      const std::string label = path.substr(corpus.size() + 1) + " (" + form.form + ")";
      // A fresh directory for each form, so that an anim.txt left by an earlier run cannot be
      // taken for this one's output.
      TempDir dir;
      dir.Write("lantern.smd", ReadFileBytes(examples + "/lantern.smd"));
      dir.Write("scale.txt", ReadFileBytes(examples + "/scale.txt"));
      // The mode-r run leaves the cache.dat that the mode-s run below copies into its text.
      ASSERT_EQ(RunRigport(dir, {"r", "lantern.smd", "lantern.txt"}).exitStatus, 0);
      const std::string skeleton = dir.Read("cache.dat");
      dir.Write("anim.smd", form.bytes);

      const RunResult run = RunRigport(dir, {"s", "anim.smd", "anim.txt"});
      ASSERT_NE(run.exitStatus, -1) << label << ": crashed or hung";
      if (run.exitStatus == 0) {
        ++converted;
        EXPECT_EQ(run.out, "") << label;
        ExpectAnimationText(dir.Read("anim.txt"), skeleton, label);
        continue;
      }
      EXPECT_EQ(run.exitStatus, 4) << label;
      // A refusal must carry one of these two stop numbers, and the error text must hold one of
      // the phrases below, so a new reason for refusing has to be added here.
      EXPECT_TRUE(IsStopLine(run.out, 100) || IsStopLine(run.out, 201)) << label << run.out;
      const bool explained = run.err.find("LF only") != std::string::npos ||
                             run.err.find("must match exactly") != std::string::npos ||
                             run.err.find("fewer lines than") != std::string::npos ||
                             run.err.find("65535") != std::string::npos;
      EXPECT_TRUE(explained) << label << ": " << run.err;
      EXPECT_FALSE(dir.Exists("anim.txt")) << label;
    }
  }
  // Most of the corpus is LF as stored; the CR LF copies must mostly convert.
  EXPECT_GE(converted, static_cast<int>(animations.size()) / 2);
}

}  // namespace
}  // namespace rigport::test
