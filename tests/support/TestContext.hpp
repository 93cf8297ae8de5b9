// The stages' context for tests that call them directly: a block pool and a
// console of the test's own, warnings kept for the test to take.
#pragma once

#include "base/Context.hpp"

namespace rigport::test {

class TestContext : public OwnedContext {
 public:
  TestContext() : OwnedContext(Console::Warnings::kKept) {}
};

// One context for the calls of a test that takes nothing from its console.
inline const Context& QuietContext() {
  static TestContext context;
  return context;
}

}  // namespace rigport::test
