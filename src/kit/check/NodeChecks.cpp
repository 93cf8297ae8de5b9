/*
 * Checks each line of the node list for what rigport would misread or refuse, and adds the
 * findings to the shared CheckRun. For every line it compares the document's own lenient reading
 * of the parent with the one rigport gets from the same text. How far the two agree sets the
 * severity, and the range checks then use rigport's value alone.
 */
#include <string>

#include "kit/check/CheckRun.hpp"
#include "kit/files/KitText.hpp"
#include "model/ContainerBytes.hpp"
#include "text/Lines.hpp"
#include "text/Numbers.hpp"

namespace rigport {

void CheckNodeList(CheckRun& run) {
  // The first node past the limit sits at index kMaxCount, which exists because the size is
  // larger. The loop below still goes through all the lines.
  if (run.doc.nodes.size() > kMaxCount) {
    run.findings.AddSingle(
        ProblemCode::TooManyNodes, Severity::Error, run.doc.nodes[kMaxCount].line,
        "the node list has " + std::to_string(run.doc.nodes.size()) +
            " lines; rigport holds at most " + std::to_string(kMaxCount) + " nodes");
  }
  for (std::uint32_t n = 0; n < run.nodeCount; ++n) {
    const SmdNode& node = run.doc.nodes[n];
    const std::uint32_t i = node.line;
    const std::string_view text = RigportLine(run.doc, i);
    if (Trim(text).empty()) {
      run.findings.Add(ProblemCode::BlankLine, Severity::Warning, i, [] {
        return std::string(
            "a blank line in the node list; rigport counts it as a node with "
            "parent 0");
      });
      // A blank line still takes up place n, so the nodes after it keep their places; it has no
      // number or parent to check.
      continue;
    }
    if (!node.numberValid || node.number != static_cast<std::int32_t>(n)) {
      run.findings.Add(ProblemCode::NodeNumbering, Severity::Warning, i, [&] {
        return "node " + std::to_string(n) + " is numbered " +
               (node.numberValid ? std::to_string(node.number) : std::string("with no number")) +
               "; rigport numbers nodes by their place, so parents, poses and vertex lines "
               "that name a node by its number can mean another one";
      });
    }
    // Taken by quotes, as rigport does: in 0 "root" -1 it is the text after the closing quote, -1.
    const std::int32_t read = ParseInteger(Trim(FieldAt(text, '"', 3)));
    // With a parent of 2 in the document but 0 read here, the fault costs the parent and is a
    // warning; with equal values it is only a note.
    const bool agrees = node.parentValid && node.parent == read;
    if (!node.quoted) {
      run.findings.Add(ProblemCode::NodeUnquoted, agrees ? Severity::Note : Severity::Warning, i,
                       [&] {
                         return std::string("the node line has no name in double quotes") +
                                (agrees ? ""
                                        : "; rigport reads the parent after the closing "
                                          "quote, so it reads " +
                                              std::to_string(read));
                       });
    } else if (node.name.empty()) {
      run.findings.Add(
          ProblemCode::NodeNameEmpty, agrees ? Severity::Note : Severity::Warning, i, [&] {
            return std::string("the node's name is empty") +
                   (agrees
                        ? ""
                        : "; after \"\" rigport finds no parent and reads " + std::to_string(read));
          });
    } else if (!agrees) {
      run.findings.Add(ProblemCode::ParentUnreadable, Severity::Warning, i, [&] {
        const std::string_view after = Trim(FieldAt(text, '"', 3));
        return "rigport reads the parent " + ShownText(after) + " as " + std::to_string(read) +
               (node.parentValid ? " instead of " + std::to_string(node.parent) : "");
      });
    }
    // Judged on read, since that is the parent rigport would use. -1 names no node and skips the
    // next test; with 3 nodes, 2 is the last known parent and 3 is reported.
    if (read < -1 || read > kMaxParent) {
      run.findings.AddSingle(ProblemCode::ParentRange, Severity::Error, i,
                             "parent " + std::to_string(read) + " is outside -1.." +
                                 std::to_string(kMaxParent) +
                                 ", the nodes a parent can name in rigport");
    } else if (read != -1 && static_cast<std::uint32_t>(read) >= run.nodeCount) {
      run.findings.Add(ProblemCode::ParentUnknown, Severity::Warning, i, [&] {
        return "parent " + std::to_string(read) + " names no node: the node list has " +
               Counted(run.nodeCount, "line", "lines");
      });
    }
  }
}

}  // namespace rigport
