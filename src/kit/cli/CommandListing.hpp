// What rigkit says when its command line names no command it knows: the
// commands, one line each, and for a slip of the keyboard the name meant.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace rigport {

struct CommandSummary {
  std::string name;
  std::string description;
};

// Single-character insertions, deletions and substitutions, a swap of two
// neighbours counting as one ("exprot" is one from "export").
std::size_t EditDistance(std::string_view a, std::string_view b);

// The command nearest to typed, when near enough to be a slip (at most one
// edit for every three characters of the longer name); empty otherwise. The
// first of equally near ones.
std::string_view NearestCommand(std::string_view typed,
                                const std::vector<CommandSummary>& commands);

// For typed empty (no command at all): the usage and the commands. Else
// `rigkit: unknown command "X"`, or for typed starting with '-' (an option
// before any command) `rigkit: unknown option "--X"` without what follows
// an '=', with `; did you mean "Y"?` when a command is near X, then the same.
std::string CommandListing(std::string_view typed, const std::vector<CommandSummary>& commands);

}  // namespace rigport
