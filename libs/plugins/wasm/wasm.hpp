// A WebAssembly interpreter: binary decoder, validator and an interpreter that runs exported
// functions under a fuel budget.
//
// - compile() decodes and validates a module once and pre-decodes every function body
//   into a flat instruction array whose branches carry their targets (pc, stack height,
//   arity) so that execution never searches for a matching `end`. Instantiating a module
//   never decodes or validates again.
// - The 1.0 core language is accepted with what compilers' default targets add to it: sign
//   extension, the non-trapping (saturating) float-to-int conversions, mutable globals,
//   bulk memory's memory.copy and memory.fill, and call_indirect's table index written as a
//   LEB128 number (table 0 only). The instructions and sections of other proposals (SIMD,
//   multi-value blocks, reference and table instructions, passive data segments, tail
//   calls, atomics and shared memory, exception handling) are refused at validation with a
//   text that names the feature and the compiler flag that avoids it.
// - Every count and length read from the binary is checked against the bytes that remain
//   and against the module limits before anything is allocated for it.
// - Nothing recurses: validation keeps its control frames in a vector, execution keeps
//   explicit value and frame stacks, both bounded (call depth, value-stack bytes), so a
//   hostile module cannot exhaust the native stack.
// - Each executed instruction costs one unit of fuel; memory.copy and memory.fill cost one
//   more per 64 bytes they move. A call that runs out stops before the instruction it
//   cannot pay for and reports what that instruction needs (one unit, or a bulk operation's
//   whole cost); set_fuel() and resume() continue it exactly where it stopped.
// - Linear memory is reserved with mmap/mremap: a growth the machine cannot back, or one
//   past the store's limit or the memory's maximum, makes memory.grow return -1.
// - Modules may declare imports (imports() lists them) but instantiate() links none: a
//   module with imports fails to instantiate.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace brevanto::wasm {

enum class ValType : std::uint8_t { I32 = 0x7F, I64 = 0x7E, F32 = 0x7D, F64 = 0x7C };

// "i32", "i64", "f32", "f64".
std::string_view val_type_name(ValType t);

struct FuncType {
  std::vector<ValType> params;
  std::vector<ValType> results;
  bool operator==(const FuncType&) const = default;
};

// A value: its type and its bits (f32 in the low 32 bits, i32 zero-extended).
struct Value {
  ValType type = ValType::I32;
  std::uint64_t bits = 0;
  static Value i32(std::uint32_t v) { return {ValType::I32, v}; }
  static Value i64(std::uint64_t v) { return {ValType::I64, v}; }
  static Value f32_bits(std::uint32_t v) { return {ValType::F32, v}; }
  static Value f64_bits(std::uint64_t v) { return {ValType::F64, v}; }
  bool operator==(const Value&) const = default;
};

enum class ExternKind : std::uint8_t { Func = 0, Table = 1, Memory = 2, Global = 3 };

struct Import {
  std::string module;
  std::string field;
  ExternKind kind = ExternKind::Func;
};

struct Export {
  std::string name;
  ExternKind kind = ExternKind::Func;
  std::uint32_t index = 0;
};

// Limits on a module's structure, checked while decoding; a module over one fails with
// the text given beside it.
struct ModuleLimits {
  std::uint32_t max_globals = 1000;         // "the Wasm module exceeds the limit of {} global variables"
  std::uint32_t max_functions = 10000;      // "the Wasm modules exceeds the limit of {} functions"
  std::uint32_t max_tables = 100;           // "the Wasm module exceeds the limit of {} tables"
  std::uint32_t max_memories = 1;           // "the Wasm module exceeds the limit of {} memories"
  std::uint32_t max_element_segments = 1000;  // "... {} active element segments"
  std::uint32_t max_data_segments = 1000;     // "... {} active data segments"
  std::uint32_t max_params = 32;            // "a function type exceeds the limit of {} parameters"
  std::uint32_t max_results = 32;           // "a function type exceeds the limit of {} results"
  // When the function bodies total at least min_avg_total bytes, their average size must
  // be at least min_avg_bytes ("the Wasm module failed to meet the minimum average bytes
  // per function of {}: avg={}"). 0 turns the check off.
  std::uint32_t min_avg_bytes = 40;
  std::uint32_t min_avg_total = 1000;
  // Locals of one function (parameters included); not a module-limit text of its own.
  std::uint32_t max_locals = 50000;
};

struct EngineConfig {
  ModuleLimits limits;
  std::uint32_t max_call_depth = 1024;
  std::uint64_t max_value_stack_bytes = 1000000;
};

class Module;

// Decodes and validates `bytes`; the error is a description text ("magic header not
// detected", "type mismatch", a module-limit text, ...).
std::expected<std::shared_ptr<const Module>, std::string> compile(
    std::span<const std::uint8_t> bytes, const EngineConfig& config);

const std::vector<Import>& imports(const Module& m);
const std::vector<Export>& exports(const Module& m);
// The type of function `index` of the module's function index space.
const FuncType& func_type(const Module& m, std::uint32_t index);

// Linear memory shared by several stores running at once: every byte of their memories is
// taken from it first, so that together they never hold more than `capacity`. A growth the
// pool cannot give fails as the store's own limit does (memory.grow answers -1), and the
// store remembers that it was refused (Instance::refused_by_pool).
class MemoryPool {
 public:
  explicit MemoryPool(std::uint64_t capacity) : capacity_(capacity) {}
  MemoryPool(const MemoryPool&) = delete;
  MemoryPool& operator=(const MemoryPool&) = delete;
  bool try_take(std::uint64_t bytes);
  void give_back(std::uint64_t bytes);
  std::uint64_t capacity() const { return capacity_; }
  std::uint64_t in_use() const { return in_use_.load(); }
  // The most ever in use at once.
  std::uint64_t peak() const { return peak_.load(); }

 private:
  std::uint64_t capacity_;
  std::atomic<std::uint64_t> in_use_{0};
  std::atomic<std::uint64_t> peak_{0};
};

// Resource limits of one store (one instance).
struct StoreLimits {
  std::uint64_t max_memory_bytes = 536870912;
  std::uint32_t max_table_elements = 100000;
  std::uint32_t max_tables = 4;
  std::uint32_t max_memories = 1;
  // The pool the memory is drawn from, or none; not owned, it outlives the store.
  MemoryPool* pool = nullptr;
};

// Text of the instantiation failure when the pool cannot give the initial memory.
inline constexpr std::string_view kPoolExhausted = "the shared memory pool is exhausted";

// The outcome of a call or a resumption.
struct Outcome {
  enum class Kind { Finished, OutOfFuel, Trapped };
  Kind kind = Kind::Finished;
  std::vector<Value> results;   // Finished
  std::uint64_t needed = 0;     // OutOfFuel: the fuel the next step needs
  std::string message;          // Trapped: the trap's description
};

// Text of the trap that means exhausted fuel during instantiation (the start function).
inline constexpr std::string_view kOutOfFuel = "all fuel consumed by WebAssembly";

class Instance {
 public:
  // Instantiates `module` with no imports: globals, table, memory, element and data
  // segments, then the start function under `fuel`. Errors are description texts; a start
  // function that runs out of fuel fails with kOutOfFuel.
  static std::expected<std::unique_ptr<Instance>, std::string> create(
      std::shared_ptr<const Module> module, const StoreLimits& limits, std::uint64_t fuel);
  ~Instance();
  Instance(const Instance&) = delete;
  Instance& operator=(const Instance&) = delete;

  const Module& module() const;
  // The export of that name and kind, or none.
  const Export* find_export(std::string_view name) const;

  void set_fuel(std::uint64_t fuel);
  std::uint64_t fuel() const;

  // Starts function `index` with `args` (their count and types must match its type,
  // else Trapped "argument mismatch"). A call still suspended is abandoned.
  Outcome call(std::uint32_t index, std::span<const Value> args);
  // Continues a call that stopped for lack of fuel.
  Outcome resume();
  // Whether a call is suspended (stopped for lack of fuel).
  bool suspended() const;

  // The linear memory's bytes (empty without a memory).
  std::span<std::uint8_t> memory();
  std::uint64_t memory_size() const;
  // Whether the pool of StoreLimits refused a growth of this store's memory.
  bool refused_by_pool() const;

  // The value of global `index` (tests).
  Value global(std::uint32_t index) const;

  struct State;

 private:
  Instance();
  std::unique_ptr<State> s_;
};

// Fuzz entry point: decode, validate and, when that succeeds and the module has no
// imports, instantiate it under a small fuel budget and a 1 MiB memory limit. Never
// crashes on any input.
void fuzz_one(std::span<const std::uint8_t> bytes);

}  // namespace brevanto::wasm
