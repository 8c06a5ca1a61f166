// The interpreter's budgets and limits: fuel per instruction and resumption, call depth,
// value stack, memory growth against the store limit, module-structure limits, counts
// refused before allocating, and a deterministic mutation pass over the fuzz entry point.
#include <gtest/gtest.h>

#include <cstring>

#include "base/testing/scale.hpp"
#include "plugins/tests/wasm_tools.hpp"
#include "plugins/wasm/wasm.hpp"

namespace brevanto {
namespace {

using wasm::Outcome;
using wasm::Value;

std::shared_ptr<const wasm::Module> build(const std::string& wat,
                                          const wasm::EngineConfig& config = {}) {
  std::string error;
  auto bytes = testing::assemble(wat, &error);
  EXPECT_FALSE(bytes.empty()) << error;
  auto m = wasm::compile(bytes, config);
  EXPECT_TRUE(m.has_value()) << (m ? "" : m.error());
  return m ? *m : nullptr;
}

std::unique_ptr<wasm::Instance> instance(std::shared_ptr<const wasm::Module> m,
                                         std::uint64_t fuel = 1'000'000,
                                         wasm::StoreLimits limits = {}) {
  auto inst = wasm::Instance::create(std::move(m), limits, fuel);
  EXPECT_TRUE(inst.has_value()) << (inst ? "" : inst.error());
  return inst ? std::move(*inst) : nullptr;
}

std::uint32_t export_index(const wasm::Instance& inst, const char* name) {
  const wasm::Export* e = inst.find_export(name);
  EXPECT_NE(e, nullptr) << name;
  return e ? e->index : 0;
}

const char* kCountdown = R"((module
  (func (export "count") (param i32) (result i32) (local i32)
    (block $done (loop $again
      (br_if $done (i32.eqz (local.get 0)))
      (local.set 1 (i32.add (local.get 1) (i32.const 3)))
      (local.set 0 (i32.sub (local.get 0) (i32.const 1)))
      (br $again)))
    (local.get 1))))";

TEST(WasmFuel, ACallThatRunsOutResumesWhereItStoppedWithTheSameResult) {
  auto m = build(kCountdown);
  ASSERT_TRUE(m);
  auto whole = instance(m);
  whole->set_fuel(10'000'000);
  Outcome full = whole->call(export_index(*whole, "count"), std::vector{Value::i32(1000)});
  ASSERT_EQ(full.kind, Outcome::Kind::Finished);
  EXPECT_EQ(full.results[0].bits, 3000u);
  const std::uint64_t used = 10'000'000 - whole->fuel();

  // Sliced in pieces of 7 units, the call stops and resumes until it finishes, and the
  // fuel charged in total is exactly what the one-go call used.
  auto sliced = instance(m);
  sliced->set_fuel(7);
  Outcome o = sliced->call(export_index(*sliced, "count"), std::vector{Value::i32(1000)});
  std::uint64_t slices = 1;
  while (o.kind == Outcome::Kind::OutOfFuel) {
    EXPECT_EQ(o.needed, 1u);
    EXPECT_TRUE(sliced->suspended());
    sliced->set_fuel(7);
    o = sliced->resume();
    ++slices;
  }
  ASSERT_EQ(o.kind, Outcome::Kind::Finished) << o.message;
  EXPECT_EQ(o.results[0].bits, 3000u);
  EXPECT_EQ((slices - 1) * 7 + (7 - sliced->fuel()), used);
}

TEST(WasmFuel, NoFuelStopsBeforeTheFirstInstruction) {
  auto m = build(kCountdown);
  ASSERT_TRUE(m);
  auto inst = instance(m);
  inst->set_fuel(0);
  Outcome o = inst->call(export_index(*inst, "count"), std::vector{Value::i32(1)});
  EXPECT_EQ(o.kind, Outcome::Kind::OutOfFuel);
  EXPECT_EQ(o.needed, 1u);
}

TEST(WasmFuel, AStartFunctionThatLoopsRunsOutOfItsFuel) {
  auto m = build("(module (func $s (loop $l (br $l))) (start $s))");
  ASSERT_TRUE(m);
  auto inst = wasm::Instance::create(m, {}, 100'000);
  ASSERT_FALSE(inst.has_value());
  EXPECT_EQ(inst.error(), wasm::kOutOfFuel);
}

TEST(WasmLimits, CallDepthAndValueStackAreBounded) {
  const char* recurse = R"((module
    (func $r (export "r") (param i32) (result i32)
      (if (result i32) (i32.eqz (local.get 0)) (then (i32.const 0))
        (else (i32.add (i32.const 1) (call $r (i32.sub (local.get 0) (i32.const 1)))))))))";
  wasm::EngineConfig config;
  config.max_call_depth = 16;
  auto m = build(recurse, config);
  ASSERT_TRUE(m);
  // Depth counts the entry call: 15 nested calls below it fit, 16 do not.
  auto a = instance(m);
  Outcome fine = a->call(export_index(*a, "r"), std::vector{Value::i32(15)});
  ASSERT_EQ(fine.kind, Outcome::Kind::Finished) << fine.message;
  EXPECT_EQ(fine.results[0].bits, 15u);
  auto b = instance(m);
  Outcome deep = b->call(export_index(*b, "r"), std::vector{Value::i32(16)});
  EXPECT_EQ(deep.kind, Outcome::Kind::Trapped);
  EXPECT_EQ(deep.message, "call stack exhausted");

  // With the default depth, a value stack of 2,000 bytes holds only a few frames.
  wasm::EngineConfig small;
  small.max_value_stack_bytes = 2000;
  auto m2 = build(recurse, small);
  ASSERT_TRUE(m2);
  auto c = instance(m2);
  Outcome o = c->call(export_index(*c, "r"), std::vector{Value::i32(1000)});
  EXPECT_EQ(o.kind, Outcome::Kind::Trapped);
  EXPECT_EQ(o.message, "call stack exhausted");
}

TEST(WasmLimits, MemoryGrowthPastTheStoreLimitReturnsMinusOne) {
  auto m = build(R"((module (memory (export "memory") 1)
    (func (export "grow") (param i32) (result i32) (memory.grow (local.get 0)))))");
  ASSERT_TRUE(m);
  wasm::StoreLimits limits;
  limits.max_memory_bytes = 4 * 65536;
  auto inst = instance(m, 1000, limits);
  const std::uint32_t grow = export_index(*inst, "grow");
  struct Case {
    std::uint32_t delta;
    std::uint32_t result;
  } cases[] = {{4, 0xFFFFFFFFu}, {3, 1}, {1, 0xFFFFFFFFu}, {0, 4}};
  for (const Case& c : cases) {
    inst->set_fuel(1000);
    Outcome o = inst->call(grow, std::vector{Value::i32(c.delta)});
    ASSERT_EQ(o.kind, Outcome::Kind::Finished);
    EXPECT_EQ(o.results[0].bits, c.result) << "grow by " << c.delta;
  }
  EXPECT_EQ(inst->memory_size(), 4u * 65536);
  // A memory whose initial size is over the limit fails to instantiate.
  auto big = build("(module (memory 5))");
  EXPECT_FALSE(wasm::Instance::create(big, limits, 0).has_value());
}

TEST(WasmLimits, ModuleStructureLimitsUseTheirTexts) {
  wasm::EngineConfig config;
  config.limits.max_globals = 2;
  config.limits.max_functions = 2;
  config.limits.max_params = 2;
  config.limits.max_results = 0;
  config.limits.max_element_segments = 1;
  config.limits.max_data_segments = 1;
  config.limits.max_tables = 0;
  config.limits.max_memories = 0;
  struct Case {
    const char* wat;
    const char* text;
  } cases[] = {
      {"(module (global i32 (i32.const 0)) (global i32 (i32.const 0)) (global i32 (i32.const 0)))",
       "the Wasm module exceeds the limit of 2 global variables"},
      {"(module (func) (func) (func))", "the Wasm modules exceeds the limit of 2 functions"},
      {"(module (type (func (param i32 i32 i32))))",
       "a function type exceeds the limit of 2 parameters"},
      {"(module (type (func (result i32))))", "a function type exceeds the limit of 0 results"},
      {"(module (table 1 funcref))", "the Wasm module exceeds the limit of 0 tables"},
      {"(module (memory 1))", "the Wasm module exceeds the limit of 0 memories"},
  };
  for (const Case& c : cases) {
    std::string error;
    auto bytes = testing::assemble(c.wat, &error);
    ASSERT_FALSE(bytes.empty()) << error;
    auto m = wasm::compile(bytes, config);
    ASSERT_FALSE(m.has_value()) << c.wat;
    EXPECT_EQ(m.error(), c.text);
  }
  wasm::EngineConfig segs;
  segs.limits.max_element_segments = 1;
  segs.limits.max_data_segments = 1;
  struct Seg {
    const char* wat;
    const char* text;
  } seg_cases[] = {
      {"(module (table 2 funcref) (func) (elem (i32.const 0) 0) (elem (i32.const 1) 0))",
       "the Wasm module exceeds the limit of 1 active element segments"},
      {"(module (memory 1) (data (i32.const 0) \"a\") (data (i32.const 1) \"b\"))",
       "the Wasm module exceeds the limit of 1 active data segments"},
  };
  for (const Seg& c : seg_cases) {
    auto m = wasm::compile(testing::assemble(c.wat), segs);
    ASSERT_FALSE(m.has_value()) << c.wat;
    EXPECT_EQ(m.error(), c.text);
  }
}

TEST(WasmLimits, SmallAverageFunctionBodiesAreRefusedOnceTheyTotalAThousandBytes) {
  // 400 empty functions: bodies of 2 bytes each, 800 bytes in all, pass; 500 (1,000 bytes)
  // fail with an average of 2.
  for (auto [count, ok] : {std::pair{400, true}, std::pair{500, false}}) {
    std::string wat = "(module";
    for (int i = 0; i < count; ++i) wat += " (func)";
    wat += ")";
    auto m = wasm::compile(testing::assemble(wat), {});
    EXPECT_EQ(m.has_value(), ok) << count;
    if (!ok && !m)
      EXPECT_EQ(m.error(),
                "the Wasm module failed to meet the minimum average bytes per function of 40: avg=2");
  }
}

TEST(WasmDecode, HugeCountsAreRefusedBeforeAllocating) {
  // A type section claiming 2^32 - 1 entries, a function body claiming 2^32 - 1 locals of
  // one group, and a data segment longer than the module.
  const std::vector<std::vector<std::uint8_t>> cases = {
      {0, 'a', 's', 'm', 1, 0, 0, 0, 1, 5, 0xFF, 0xFF, 0xFF, 0xFF, 0x0F},
      {0, 'a', 's', 'm', 1, 0, 0, 0, 1, 4, 1, 0x60, 0, 0, 3, 2, 1, 0,
       10, 10, 1, 8, 1, 0xFF, 0xFF, 0xFF, 0xFF, 0x0F, 0x7F, 0x0B},
      {0, 'a', 's', 'm', 1, 0, 0, 0, 5, 3, 1, 0, 1, 11, 9, 1, 0, 0x41, 0, 0x0B, 0xFF, 0xFF, 0xFF, 0x0F},
  };
  for (const auto& bytes : cases) {
    auto m = wasm::compile(bytes, {});
    EXPECT_FALSE(m.has_value());
  }
}

TEST(WasmDecode, ImportsAreListedAndRefusedAtInstantiation) {
  auto m = build(R"((module (import "env" "f" (func)) (import "wasi" "g" (memory 1))))");
  ASSERT_TRUE(m);
  ASSERT_EQ(wasm::imports(*m).size(), 2u);
  EXPECT_EQ(wasm::imports(*m)[0].module, "env");
  EXPECT_EQ(wasm::imports(*m)[0].field, "f");
  EXPECT_EQ(wasm::imports(*m)[1].kind, wasm::ExternKind::Memory);
  EXPECT_FALSE(wasm::Instance::create(m, {}, 0).has_value());
}

// A deterministic mutation pass over the fuzz entry point: valid modules with random bytes
// changed, inserted or cut must never crash, hang or allocate without bound.
TEST(WasmFuzz, MutatedModulesNeverCrash) {
  const char* seeds[] = {
      kCountdown,
      R"((module (memory (export "memory") 1 2) (data (i32.const 8) "xyz")
        (table 2 funcref) (elem (i32.const 0) $a)
        (global (mut i32) (i32.const 7))
        (func $a (export "a") (result i32)
          (i32.store (i32.const 0) (memory.grow (i32.const 1)))
          (drop (call_indirect (type 0) (i32.const 1))) (i32.load (i32.const 0)))
        (type (func (result i32)))
        (func (export "b") (result f64)
          (f64.div (f64.const 1) (f64.convert_i32_s (global.get 0))))))",
  };
  std::uint64_t state = 0x9E3779B97F4A7C15ull;
  auto next = [&state] {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return state;
  };
  const std::size_t rounds = testing::scaled(3000, 200);
  for (const char* seed : seeds) {
    const std::vector<std::uint8_t> base = testing::assemble(seed);
    ASSERT_FALSE(base.empty());
    wasm::fuzz_one(base);
    for (std::size_t i = 0; i < rounds; ++i) {
      std::vector<std::uint8_t> bytes = base;
      const int edits = 1 + static_cast<int>(next() % 4);
      for (int e = 0; e < edits; ++e) {
        const std::size_t at = next() % bytes.size();
        switch (next() % 4) {
          case 0: bytes[at] = static_cast<std::uint8_t>(next()); break;
          case 1: bytes[at] ^= static_cast<std::uint8_t>(1u << (next() % 8)); break;
          case 2: bytes.insert(bytes.begin() + static_cast<std::ptrdiff_t>(at), static_cast<std::uint8_t>(next())); break;
          case 3: bytes.resize(std::max<std::size_t>(at, 8)); break;
        }
      }
      wasm::fuzz_one(bytes);
    }
  }
}

}  // namespace
}  // namespace brevanto
