// The registry lookup allocates nothing: counted with a replaced global operator new
// that forwards to the one it replaces (under the sanitizer, to the sanitizer test
// executables' own, base/testing/sanitizer_new.hpp, which this file's takes the place of).
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstddef>
#include <cstdlib>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "base/sanitizers.hpp"
#include "base/testing/sanitizer_new.hpp"
#include "engine/commands/registry.hpp"

namespace brevanto {
namespace registry_test {

// Allocations made through operator new on this thread while counting is on.
thread_local bool t_counting = false;
thread_local std::size_t t_allocations = 0;

using NewFn = void* (*)(std::size_t);

// The C++ library's operator new, which this file replaces in the plain build, found once.
NewFn next_new(const char* symbol) {
  void* f = ::dlsym(RTLD_NEXT, symbol);
  if (f == nullptr) std::abort();
  return reinterpret_cast<NewFn>(f);
}

void* counted_new(std::size_t n, bool array) {
  if (t_counting) ++t_allocations;
  if (address_sanitizer_linked()) return testing::sanitizer_new(n, array);
  static const NewFn plain = next_new("_Znwm");
  static const NewFn arr = next_new("_Znam");
  return array ? arr(n) : plain(n);
}

}  // namespace registry_test
}  // namespace brevanto

void* operator new(std::size_t n) { return brevanto::registry_test::counted_new(n, false); }
void* operator new[](std::size_t n) { return brevanto::registry_test::counted_new(n, true); }

namespace brevanto {
namespace registry_test {

TEST(RegistryTest, FindAllocatesNothing) {
  ASSERT_NE(find("edit.undo"), nullptr);  // builds the registry first
  const std::string long_id(300, 'x');
  t_allocations = 0;
  t_counting = true;
  const CommandSpec* undo = find("edit.undo");
  const CommandSpec* redo = find(std::string_view("edit.redo"));
  const CommandSpec* missing = find("edit.undo ");
  const CommandSpec* long_missing = find(long_id);
  const CommandSpec* empty = find("");
  t_counting = false;
  EXPECT_EQ(t_allocations, 0u);
  EXPECT_NE(undo, nullptr);
  EXPECT_NE(redo, nullptr);
  EXPECT_EQ(missing, nullptr);
  EXPECT_EQ(long_missing, nullptr);
  EXPECT_EQ(empty, nullptr);
  // The counter itself works.
  t_counting = true;
  auto* probe = new std::string(100, 'y');
  t_counting = false;
  EXPECT_GE(t_allocations, 1u);
  delete probe;
}

// The registry starts with the built-in table's lists, entry after entry in table order,
// core entries first; lists registered by the test executables come after them.
TEST(RegistryTest, BuiltInListsComeFirstInTableOrder) {
  const auto table = commands::builtin_families();
  ASSERT_FALSE(table.empty());
  EXPECT_EQ(table[0], &commands::core_specs);
  std::vector<std::string_view> want;
  for (const commands::SpecsFn list : table)
    for (const CommandSpec& spec : list()) want.push_back(spec.id);
  const auto& specs = registry().specs;
  ASSERT_GE(specs.size(), want.size());
  for (std::size_t i = 0; i < want.size(); ++i) EXPECT_EQ(specs[i].id, want[i]) << "entry " << i;
}

}  // namespace registry_test
}  // namespace brevanto
