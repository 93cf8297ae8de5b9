#include "kit/cli/KitMatch.hpp"

#include "base/Console.hpp"
#include "kit/files/InputFiles.hpp"
#include "kit/files/KitText.hpp"
#include "kit/smd/NodeList.hpp"
#include "kit/smd/SmdDocument.hpp"

namespace rigport {
namespace {

// The node list of a file, or false with the reason on err. The lenient
// reader gives the same node list as it gives of the file `rigkit fix`
// makes: the fix changes no node line but its line end.
bool ReadFileNodeList(const std::string& path, NodeList& list, std::ostream& err) {
  std::string bytes;
  std::string error;
  if (!ReadWholeFileText(path, bytes, error)) {
    err << "rigkit match: " << EscapeControls(error) << '\n';
    return false;
  }
  list = ReadNodeList(ReadSmdDocument(bytes));
  if (!list.present) {
    err << "rigkit match: \"" << EscapeControls(path)
        << "\" has no node list (no line \"nodes\"); is it an SMD file?\n";
    return false;
  }
  return true;
}

}  // namespace

int RunMatch(const MatchOptions& options, std::ostream& out, std::ostream& err) {
  NodeList model;
  if (!ReadFileNodeList(options.model, model, err)) return 2;
  const std::string modelName = EscapeControls(options.model);
  bool unreadable = false;
  bool differs = false;
  for (const std::string& path : options.animations) {
    NodeList animation;
    if (!ReadFileNodeList(path, animation, err)) {
      unreadable = true;
      continue;
    }
    const NodeDifference difference = CompareNodeLists(model, animation);
    if (difference.same) {
      out << EscapeControls(path) << ": matches " << modelName << " ("
          << Counted(model.nodes.size(), "node", "nodes") << ")\n";
    } else {
      differs = true;
      out << EscapeControls(path) << ": differs from " << modelName << ": "
          << DescribeDifference(model, animation, difference) << '\n';
    }
  }
  out.flush();
  if (unreadable) return 2;
  return differs ? 1 : 0;
}

}  // namespace rigport
