// What the stages of a run share, owned by whoever runs them (a Session, the
// program, a test) and handed down by reference: the block pool the tables
// and buffers come from, the console that collects standard output and
// warnings, and the key of the welding's corner hash. Nothing in the stages
// is process-wide, so runs with contexts of their own may go on in several
// threads at once.
#pragma once

#include <cstdint>

#include "base/Blocks.hpp"
#include "base/Console.hpp"

namespace rigport {

struct Context {
  BlockPool& blocks;
  Console& console;
  std::uint64_t hashSeed;
};

// Random bits for a hash seed, drawn from the system: a file crafted to
// collide under one seed cannot know the next.
std::uint64_t DrawHashSeed();

// A context with everything it refers to: the program's own, a Session's,
// a test's.
class OwnedContext {
 public:
  explicit OwnedContext(Console::Warnings warnings)
      : console_(warnings), context_{blocks_, console_, DrawHashSeed()} {}
  OwnedContext(const OwnedContext&) = delete;
  OwnedContext& operator=(const OwnedContext&) = delete;

  const Context& Get() const { return context_; }
  operator const Context&() const { return context_; }
  Console& GetConsole() { return console_; }
  BlockPool& Blocks() { return blocks_; }

 private:
  BlockPool blocks_;  // first: given back last
  Console console_;
  Context context_;
};

}  // namespace rigport
