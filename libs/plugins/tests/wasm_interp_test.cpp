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

// Assembles the text and compiles the bytes under config. The execution limits tested below, call
// depth and value stack, also enter here, since creating an instance takes no config. A failure is
// recorded without ending the test and gives null, so callers put an ASSERT_TRUE on the result.
std::shared_ptr<const wasm::Module> build(const std::string& wat,
                                          const wasm::EngineConfig& config = {}) {
  std::string error;
  auto bytes = testing::assemble(wat, &error);
  EXPECT_FALSE(bytes.empty()) << error;
  auto m = wasm::compile(bytes, config);
  EXPECT_TRUE(m.has_value()) << (m ? "" : m.error());
  return m ? *m : nullptr;
}

// Fuel is spent by a start function during creation, and what is left serves the calls that
// follow. Tests that count units therefore set the amount again with set_fuel or pass their own. A
// refused creation is recorded and returns null.
std::unique_ptr<wasm::Instance> instance(std::shared_ptr<const wasm::Module> m,
                                         std::uint64_t fuel = 1'000'000,
                                         wasm::StoreLimits limits = {}) {
  auto inst = wasm::Instance::create(std::move(m), limits, fuel);
  EXPECT_TRUE(inst.has_value()) << (inst ? "" : inst.error());
  return inst ? std::move(*inst) : nullptr;
}

// Turns an export name into the index that call takes. The 0 returned for a missing name is itself
// a possible function index, so the recorded failure is what tells the two cases apart.
std::uint32_t export_index(const wasm::Instance& inst, const char* name) {
  const wasm::Export* e = inst.find_export(name);
  EXPECT_NE(e, nullptr) << name;
  return e ? e->index : 0;
}

// Adds 3 to a zero-initialised local on each turn while the parameter counts down, so count(n)
// gives 3n: 1000 gives 3000, and 0 leaves at once with 0. The running total lives in a local, so a
// resume that lost or repeated a turn would show in the result.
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
  // Because set_fuel replaces the balance instead of adding to it, the difference from the amount
  // just set is the exact cost of the call.
  const std::uint64_t used = 10'000'000 - whole->fuel();

  // Sliced in pieces of 7 units, the call stops and resumes until it finishes, and the
  // fuel charged in total is exactly what the one-go call used.
  auto sliced = instance(m);
  sliced->set_fuel(7);
  Outcome o = sliced->call(export_index(*sliced, "count"), std::vector{Value::i32(1000)});
  std::uint64_t slices = 1;
  while (o.kind == Outcome::Kind::OutOfFuel) {
    // Needing one unit means the balance is at zero, so every slice that stops has spent all of
    // its 7 units. The sum after the loop relies on this.
    EXPECT_EQ(o.needed, 1u);
    EXPECT_TRUE(sliced->suspended());
    sliced->set_fuel(7);
    o = sliced->resume();
    ++slices;
  }
  ASSERT_EQ(o.kind, Outcome::Kind::Finished) << o.message;
  EXPECT_EQ(o.results[0].bits, 3000u);
  // All slices but the last count in full, and the last counts only what it used. If a call cost
  // 24 units, three slices would spend 21 and the fourth would end with 4 left: 3 * 7 + (7 - 4) =
  // 24.
  EXPECT_EQ((slices - 1) * 7 + (7 - sliced->fuel()), used);
}

TEST(WasmFuel, NoFuelStopsBeforeTheFirstInstruction) {
  auto m = build(kCountdown);
  ASSERT_TRUE(m);
  auto inst = instance(m);
  // The balance is emptied after creation, so the call itself is what meets zero fuel. The outcome
  // is a stop that names its price, one unit, and not a trap.
  inst->set_fuel(0);
  Outcome o = inst->call(export_index(*inst, "count"), std::vector{Value::i32(1)});
  EXPECT_EQ(o.kind, Outcome::Kind::OutOfFuel);
  EXPECT_EQ(o.needed, 1u);
}

TEST(WasmFuel, AStartFunctionThatLoopsRunsOutOfItsFuel) {
  auto m = build("(module (func $s (loop $l (br $l))) (start $s))");
  ASSERT_TRUE(m);
  // The start function runs inside create, so its endless loop is bounded by the fuel passed here.
  // Running out at this point is a creation error, not a suspended instance that could be resumed.
  auto inst = wasm::Instance::create(m, {}, 100'000);
  ASSERT_FALSE(inst.has_value());
  EXPECT_EQ(inst.error(), wasm::kOutOfFuel);
}

TEST(WasmLimits, CallDepthAndValueStackAreBounded) {
  // Each level adds 1 to the result of the level below, so r(n) returns n and needs n + 1 frames
  // with the entry call. r(15) fills the 16 allowed frames exactly, and r(16) would need a 17th.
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
  // This call would need 1,001 frames, which leaves less than 2 bytes of the 2,000 for each, too
  // little for even one i32. The trap text is the same as for call depth, so the message alone
  // does not tell which limit was hit.
  Outcome o = c->call(export_index(*c, "r"), std::vector{Value::i32(1000)});
  EXPECT_EQ(o.kind, Outcome::Kind::Trapped);
  EXPECT_EQ(o.message, "call stack exhausted");
}

TEST(WasmLimits, MemoryGrowthPastTheStoreLimitReturnsMinusOne) {
  auto m = build(R"((module (memory (export "memory") 1)
    (func (export "grow") (param i32) (result i32) (memory.grow (local.get 0)))))");
  ASSERT_TRUE(m);
  wasm::StoreLimits limits;
  // Four pages of 64 KiB. The module declares one page and no maximum of its own, so the store
  // limit is what stops growth here.
  limits.max_memory_bytes = 4 * 65536;
  auto inst = instance(m, 1000, limits);
  const std::uint32_t grow = export_index(*inst, "grow");
  // The cases share one instance and depend on their order. From 1 page, growing by 4 would make 5
  // and is refused; growing by 3 returns the old size, 1, and leaves 4; one more is refused;
  // growing by 0 reports 4. A refusal is the i32 value -1, seen in bits as 0xFFFFFFFF.
  struct Case {
    std::uint32_t delta;
    std::uint32_t result;
  } cases[] = {{4, 0xFFFFFFFFu}, {3, 1}, {1, 0xFFFFFFFFu}, {0, 4}};
  for (const Case& c : cases) {
    inst->set_fuel(1000);
    Outcome o = inst->call(grow, std::vector{Value::i32(c.delta)});
    // Refused growth is an ordinary result that the module can test for, so the call finishes even
    // in the cases that return -1.
    ASSERT_EQ(o.kind, Outcome::Kind::Finished);
    EXPECT_EQ(o.results[0].bits, c.result) << "grow by " << c.delta;
  }
  // The refused requests left the size alone; only the growth by 3 pages counted.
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
  // Each module goes one over a single limit, such as three globals against 2 or one table against
  // 0, so the error can come only from the limit under test. The texts are compared whole, so a
  // change of wording in the engine has to be repeated here.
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
    // The assembler has to accept the module first; otherwise the refusal below would say nothing
    // about the limits.
    ASSERT_FALSE(bytes.empty()) << error;
    auto m = wasm::compile(bytes, config);
    ASSERT_FALSE(m.has_value()) << c.wat;
    EXPECT_EQ(m.error(), c.text);
  }
  // Active segments need a table or a memory, which the config above refuses outright. This second
  // config keeps the default for those and lowers only the segment limits, so that each module
  // gets as far as its second segment.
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
    // Each empty function has a body of two bytes, an empty list of locals and the end opcode. The
    // check applies from 1,000 bytes on, inclusive: 400 bodies stop at 800 and are let through,
    // while 500 reach 1,000 and their average, 1000 / 500 = 2, is under 40.
    std::string wat = "(module";
    for (int i = 0; i < count; ++i) wat += " (func)";
    wat += ")";
    auto m = wasm::compile(testing::assemble(wat), {});
    EXPECT_EQ(m.has_value(), ok) << count;
    // The error may be read only when compile failed. If the module was wrongly accepted, the
    // check above has already recorded it.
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
  // The modules are given as bytes because the text format has no way to state a count that
  // differs from the content. Only the refusal is checked, not its text.
  for (const auto& bytes : cases) {
    auto m = wasm::compile(bytes, {});
    EXPECT_FALSE(m.has_value());
  }
}

TEST(WasmDecode, ImportsAreListedAndRefusedAtInstantiation) {
  auto m = build(R"((module (import "env" "f" (func)) (import "wasi" "g" (memory 1))))");
  ASSERT_TRUE(m);
  // Compiling succeeds with imports present, so a caller can list what a module asks for before
  // trying to run it. The list keeps the order of the module.
  ASSERT_EQ(wasm::imports(*m).size(), 2u);
  EXPECT_EQ(wasm::imports(*m)[0].module, "env");
  EXPECT_EQ(wasm::imports(*m)[0].field, "f");
  EXPECT_EQ(wasm::imports(*m)[1].kind, wasm::ExternKind::Memory);
  // The refusal comes at creation, whatever the kind of import.
  EXPECT_FALSE(wasm::Instance::create(m, {}, 0).has_value());
}

// Modules that clang-19 builds with its default target (sign extension, mutable globals,
// call_indirect with a padded table index) and with the two features later defaults add
// (the saturating conversions, memory.copy and memory.fill) run, and every probe returns
// what wabt's wasm-interp returns for it.
TEST(WasmFeatures, ModulesClangBuildsRunAsWasmInterpRunsThem) {
  // A missing tool fails the test instead of skipping it, since the expected values come from its
  // output.
  auto interp = testing::wasm_tool("wasm-interp");
  ASSERT_TRUE(interp) << "wabt's wasm-interp is needed (scripts/setup installs wabt)";
  for (const std::vector<std::string>& flags :
       {std::vector<std::string>{}, std::vector<std::string>{"-mbulk-memory", "-mnontrapping-fptoint"}}) {
    std::string error;
    const std::vector<std::uint8_t> bytes = testing::fixture_plugin("features", &error, flags);
    ASSERT_FALSE(bytes.empty()) << error;
    SCOPED_TRACE(flags.empty() ? "clang-19 defaults" : "with bulk memory and saturating conversions");
    testing::TempDir dir("brevanto-features");
    const std::filesystem::path file = dir.path / "features.wasm";
    {
      // The file must be closed before the tool starts, because fwrite may leave bytes in the
      // stream's buffer until fclose.
      std::FILE* f = std::fopen(file.c_str(), "wb");
      ASSERT_NE(f, nullptr);
      std::fwrite(bytes.data(), 1, bytes.size(), f);
      std::fclose(f);
    }
    testing::ToolSetup setup;
    setup.errors = testing::ToolErrors::WithOutput;
    const testing::ToolRun theirs = testing::run_tool({interp->string(), file.string(), "--run-all-exports"}, setup);
    ASSERT_EQ(theirs.status, 0) << theirs.out;
    auto m = wasm::compile(bytes, {});
    ASSERT_TRUE(m.has_value()) << m.error();
    auto inst = instance(*m, 10'000'000);
    ASSERT_TRUE(inst);
    int probes = 0;
    for (const char* name : {"probe_sign", "probe_table", "probe_convert", "probe_memory"}) {
      // The tool prints one line for each export it runs, in the form name() => i32:value.
      // Searching for the whole head ties the number to its probe, whatever the order of the
      // lines.
      const std::string head = std::string(name) + "() => i32:";
      const std::size_t at = theirs.out.find(head);
      ASSERT_NE(at, std::string::npos) << theirs.out;
      // stoull stops at the first character that is not a digit, so the output after this value
      // does no harm.
      const std::uint64_t want = std::stoull(theirs.out.substr(at + head.size()));
      // Refilled before each probe, so the cost of one cannot make the next run out.
      inst->set_fuel(10'000'000);
      const Outcome o = inst->call(export_index(*inst, name), {});
      ASSERT_EQ(o.kind, Outcome::Kind::Finished) << name << ": " << o.message;
      ASSERT_EQ(o.results.size(), 1u);
      EXPECT_EQ(o.results[0].bits, want) << name;
      ++probes;
    }
    EXPECT_EQ(probes, 4);
  }
}

// A module that uses an instruction of a feature the interpreter does not run is refused
// with a text that names the feature and the compiler flag that avoids it.
TEST(WasmFeatures, RefusalsNameTheFeatureAndTheFlag) {
  // Refusal goes by instruction, not by whole feature: memory.init and data.drop are refused as
  // bulk-memory, although memory.copy and memory.fill of the same feature run in the next test.
  struct Case {
    const char* wat;
    const char* feature;
    const char* flag;
  } cases[] = {
      {"(module (func (result i32 i32) (i32.const 1) (i32.const 2)) (func (block (result i32 i32) (i32.const 1) "
       "(i32.const 2)) (drop) (drop)))",
       "multivalue", "-mno-multivalue"},
      {"(module (func (param i32) (drop (i8x16.splat (local.get 0)))))", "simd128", "-mno-simd128"},
      {"(module (memory 1) (data \"ab\") (func (memory.init 0 (i32.const 0) (i32.const 0) (i32.const 1))))",
       "bulk-memory", "-mno-bulk-memory"},
      {"(module (memory 1) (data \"ab\") (func (data.drop 0)))", "bulk-memory", "-mno-bulk-memory"},
      {"(module (func (drop (ref.null func))))", "reference-types", "-mno-reference-types"},
      {"(module (table 1 funcref) (func (drop (table.size 0))))", "reference-types", "-mno-reference-types"},
      {"(module (func $f (return_call $f)))", "tail-call", "-mno-tail-call"},
      {"(module (memory 1 1 shared) (func (drop (i32.atomic.load (i32.const 0)))))", "atomics", "-mno-atomics"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.wat);
    std::string error;
    // All features are switched on in the assembler, so it encodes these modules and the refusal
    // is left to compile.
    const std::vector<std::uint8_t> bytes = testing::assemble_with(c.wat, {"--enable-all"}, &error);
    ASSERT_FALSE(bytes.empty()) << error;
    auto m = wasm::compile(bytes, {});
    ASSERT_FALSE(m.has_value());
    EXPECT_NE(m.error().find(c.feature), std::string::npos) << m.error();
    EXPECT_NE(m.error().find(c.flag), std::string::npos) << m.error();
  }
  // An opcode that no feature owns is still an illegal opcode.
  auto m = wasm::compile(std::vector<std::uint8_t>{0, 'a', 's', 'm', 1, 0, 0, 0, 1, 4, 1, 0x60, 0, 0, 3, 2, 1, 0,
                                                   10, 5, 1, 3, 0, 0xE0, 0x0B},
                         {});
  ASSERT_FALSE(m.has_value());
  // 224 is 0xE0 in decimal. Only the start of the text is fixed, so what follows the opcode number
  // may change without breaking this test.
  EXPECT_TRUE(m.error().starts_with("illegal opcode 224")) << m.error();
}

// memory.copy and memory.fill pay for their length: a copy of 64 KiB costs 1025 units, a
// call with less fuel stops before it and resumes to the same result.
TEST(WasmFeatures, BulkMemoryPaysForItsLength) {
  std::string error;
  // The load reads the last byte of the two pages, 131071. It is 7 only if the fill reached the
  // end of the first page and the copy carried that page over in full.
  const auto bytes = testing::assemble_with(R"((module (memory 2)
    (func (export "run") (result i32)
      (memory.fill (i32.const 0) (i32.const 7) (i32.const 65536))
      (memory.copy (i32.const 65536) (i32.const 0) (i32.const 65536))
      (i32.load8_u (i32.const 131071)))))",
                                            testing::accepted_feature_flags(), &error);
  ASSERT_FALSE(bytes.empty()) << error;
  auto compiled = wasm::compile(bytes, {});
  ASSERT_TRUE(compiled.has_value()) << compiled.error();
  auto whole = instance(*compiled, 100'000);
  Outcome full = whole->call(export_index(*whole, "run"), {});
  ASSERT_EQ(full.kind, Outcome::Kind::Finished) << full.message;
  EXPECT_EQ(full.results[0].bits, 7u);
  // Three constants, the fill (1 + 1024), three constants, the copy (1 + 1024), a constant,
  // the load and the function's end.
  EXPECT_EQ(100'000 - whole->fuel(), 3 + 1025 + 3 + 1025 + 1 + 1 + 1u);
  // After the three constants 497 units remain, too few for the fill, so it does not begin. The
  // amount reported as needed is its full price of 1025, not the 528 that are lacking, which suits
  // set_fuel because that replaces the balance.
  auto sliced = instance(*compiled, 500);
  Outcome o = sliced->call(export_index(*sliced, "run"), {});
  ASSERT_EQ(o.kind, Outcome::Kind::OutOfFuel);
  EXPECT_EQ(o.needed, 1025u);
  sliced->set_fuel(o.needed);
  o = sliced->resume();
  // Granting exactly what is asked lets at least the next charge go through on each turn, so the
  // loop ends. The fill uses up its grant, and the run then stops again for single units and for
  // the copy's 1025.
  while (o.kind == Outcome::Kind::OutOfFuel) {
    sliced->set_fuel(o.needed);
    o = sliced->resume();
  }
  ASSERT_EQ(o.kind, Outcome::Kind::Finished) << o.message;
  EXPECT_EQ(o.results[0].bits, 7u);
}

// A deterministic mutation pass over the fuzz entry point: valid modules with random bytes
// changed, inserted or cut must never crash, hang or allocate without bound.
TEST(WasmFuzz, MutatedModulesNeverCrash) {
  // The second seed combines memory, data, a table, a global and floating point. Its table has two
  // slots and only slot 0 is filled, so the indirect call through slot 1 in function a leads to a
  // trap, while b computes 1 / 7.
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
  // A xorshift generator with a fixed start, so every run makes the same edits. The state must not
  // be zero, because shifts and xors would keep it there. It carries on from seed to seed, so
  // changing the seeds, their order or the rounds changes the later mutations too.
  std::uint64_t state = 0x9E3779B97F4A7C15ull;
  auto next = [&state] {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return state;
  };
  // A seed of the instructions beyond 1.0, assembled with their features.
  const char* feature_seed = R"((module (memory (export "memory") 1) (global (export "g") (mut i32) (i32.const 1))
    (func (export "f") (result i64)
      (memory.copy (i32.const 100) (i32.const 8) (i32.extend8_s (i32.const 0x17)))
      (memory.fill (i32.const 3) (i32.const 0x55) (i32.trunc_sat_f64_u (f64.const 300.5)))
      (i64.extend32_s (i64.trunc_sat_f64_s (f64.const -1e30))))))";
  const std::size_t rounds = testing::scaled(3000, 200);
  for (const char* seed : {seeds[0], seeds[1], feature_seed}) {
    // The comparison is of pointers, which works because the loop's list holds this same pointer.
    // Only that seed needs the feature flags to assemble.
    const std::vector<std::uint8_t> base =
        seed == feature_seed ? testing::assemble_with(seed, testing::accepted_feature_flags()) : testing::assemble(seed);
    ASSERT_FALSE(base.empty());
    // The unchanged module goes first. No result is checked here or below: a failure shows as a
    // crash or a hang of the test itself.
    wasm::fuzz_one(base);
    for (std::size_t i = 0; i < rounds; ++i) {
      // Each round starts from the valid module again, so damage does not build up over rounds.
      // Only the one to four edits of a round stack on each other.
      std::vector<std::uint8_t> bytes = base;
      const int edits = 1 + static_cast<int>(next() % 4);
      for (int e = 0; e < edits; ++e) {
        // The remainder needs a size above zero. That holds because the base is not empty,
        // inserting only grows it, and a cut leaves at least 8 bytes.
        const std::size_t at = next() % bytes.size();
        switch (next() % 4) {
          case 0: bytes[at] = static_cast<std::uint8_t>(next()); break;
          case 1: bytes[at] ^= static_cast<std::uint8_t>(1u << (next() % 8)); break;
          case 2: bytes.insert(bytes.begin() + static_cast<std::ptrdiff_t>(at), static_cast<std::uint8_t>(next())); break;
          // A cut keeps the first bytes up to the chosen place but not less than 8, the length of
          // the magic number and version: place 40 keeps 40 bytes, place 3 keeps 8. The input can
          // then still get past the header check.
          case 3: bytes.resize(std::max<std::size_t>(at, 8)); break;
        }
      }
      wasm::fuzz_one(bytes);
    }
  }
}

}  // namespace
}  // namespace brevanto
