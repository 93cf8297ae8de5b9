// Converts a model and its animation in memory, as `rigport r MODEL
// mesh.txt` then `rigport s ANIMATION animation.txt` would in this folder:
// it writes mesh.txt, cache.dat and animation.txt here, prints what rigport
// prints, and stops where rigport stops, with its exit status.
//
//   convert_in_memory MODEL.smd ANIMATION.smd SCALE.TXT
#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <rigport/rigport.hpp>
#include <string>
#include <vector>

namespace {

bool ReadFile(const char* path, std::string& bytes) {
  std::ifstream in(path, std::ios::binary);
  bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad() && in.is_open();
}

bool WriteFile(const char* path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out.flush());
}

void PrintWarnings(const std::vector<std::string>& warnings) {
  for (const std::string& line : warnings) std::cerr << line << '\n';
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::cerr << "usage: convert_in_memory MODEL.smd ANIMATION.smd SCALE.TXT\n";
    return 2;
  }
  std::string model, animation, scale;
  for (auto [path, bytes] :
       {std::pair{argv[1], &model}, std::pair{argv[2], &animation}, std::pair{argv[3], &scale}}) {
    if (!ReadFile(path, *bytes)) {
      std::cerr << "cannot read " << path << '\n';
      return 2;
    }
  }

  // Each run of rigport reads scale.txt and says what it misreads.
  std::vector<std::string> scaleWarnings;
  const rigport::Settings settings = rigport::ParseScaleText(scale, scaleWarnings);

  // One Session for both: it keeps its memory from the model to the animation.
  rigport::Session session;
  PrintWarnings(scaleWarnings);
  const rigport::ModelResult mesh = session.ConvertModel(model, argv[1], settings);
  std::cout << mesh.console;
  PrintWarnings(mesh.warnings);
  if (mesh.failure.number != 0) {
    std::cerr << mesh.failure.message << '\n';
    return 4;
  }
  if (!WriteFile("mesh.txt", mesh.mesh) || !WriteFile("cache.dat", mesh.skeleton)) return 2;

  PrintWarnings(scaleWarnings);
  const rigport::AnimationResult frames =
      session.ConvertAnimation(animation, argv[2], mesh.skeleton, settings);
  std::cout << frames.console;
  PrintWarnings(frames.warnings);
  if (frames.failure.number != 0) {
    std::cerr << frames.failure.message << '\n';
    return 4;
  }
  if (!WriteFile("animation.txt", frames.text)) return 2;
  return std::cout.flush() ? 0 : 2;
}
