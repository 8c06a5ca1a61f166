// Two threads that use the registry first, at the same moment, get one registry, built
// once. Runs in a fresh process, where nothing has built the registry yet.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <latch>
#include <thread>

#include "engine/commands/registry.hpp"

namespace brevanto {
namespace registry_threads_test {

std::atomic<int> g_builds{0};

std::optional<std::string> always(const Session&) { return std::nullopt; }
std::expected<json::Value, EngineError> noop(Session&, const json::Value&) { return json::Value(); }

std::vector<CommandSpec> counted_specs() {
  g_builds.fetch_add(1);
  return {{"test.builtOnce", "Built Once", {}, "{}", always, noop, std::nullopt, true}};
}

void two_first_callers() {
  const bool registered = commands::register_family(950, counted_specs);
  std::latch go(2);
  const CommandSpec* seen[2] = {nullptr, nullptr};
  const Registry* regs[2] = {nullptr, nullptr};
  auto body = [&](int i) {
    go.arrive_and_wait();
    seen[i] = find("test.builtOnce");
    regs[i] = &registry();
  };
  std::thread a(body, 0), b(body, 1);
  a.join();
  b.join();
  const bool ok = registered && seen[0] != nullptr && seen[0] == seen[1] &&
                  regs[0] == regs[1] && g_builds.load() == 1;
  std::fprintf(stderr, "builds=%d %s\n", g_builds.load(), ok ? "one registry" : "wrong");
  std::exit(0);
}

TEST(RegistryDeathTest, TwoFirstCallersShareOneBuild) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      two_first_callers(),
      ::testing::ExitedWithCode(0), "builds=1 one registry");
}

}  // namespace registry_threads_test
}  // namespace brevanto
