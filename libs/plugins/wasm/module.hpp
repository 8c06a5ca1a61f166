// The compiled form of a module, shared by the decoder and the interpreter.
//
// A function body is a flat array of Ins. Structured control is resolved at compile time:
// `block`, `loop` and `end` emit nothing; `if` jumps to its else-arm or end when the
// condition is zero; `else` jumps to the end; branches carry the target pc, the stack height
// (counted from the frame base, locals included) the target expects below its results, and
// the number of results they carry. A body ends with a `return`.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "plugins/wasm/wasm.hpp"

namespace brevanto::wasm {

// Opcodes of the compiled form: the binary's own opcodes, plus these internal ones.
enum : std::uint16_t {
  kOpBrIfZero = 0x100,  // `if`: jump to `a` when the popped condition is zero
  kOpJump = 0x101,      // `else`: jump to `a`
  kOpPrefixed = 0x200,  // + n: the 0xFC instruction n (a saturating conversion, memory.copy, memory.fill)
};

struct Ins {
  std::uint16_t op = 0;
  std::uint32_t a = 0;
  std::uint64_t b = 0;
};

// Branch target: b = (arity << 32) | height.
inline std::uint64_t branch_word(std::uint32_t arity, std::uint32_t height) {
  return (std::uint64_t{arity} << 32) | height;
}

struct BranchTarget {
  std::uint32_t pc = 0;
  std::uint64_t word = 0;
};

struct Function {
  std::uint32_t type = 0;
  std::uint32_t num_params = 0;
  std::uint32_t num_locals = 0;     // parameters included
  std::uint32_t max_height = 0;     // deepest operand stack above the locals
  std::vector<Ins> code;
  std::vector<BranchTarget> tables;  // br_table targets, each table's default last
};

struct TableType {
  std::uint32_t min = 0;
  std::optional<std::uint32_t> max;
};

struct MemoryType {
  std::uint32_t min = 0;  // pages
  std::optional<std::uint32_t> max;
};

struct GlobalDef {
  ValType type = ValType::I32;
  bool mutable_ = false;
  std::uint64_t init = 0;   // constant initialiser bits
};

struct ElementSegment {
  std::uint32_t offset = 0;
  std::vector<std::uint32_t> funcs;
};

struct DataSegment {
  std::uint32_t offset = 0;
  std::vector<std::uint8_t> bytes;
};

class Module {
 public:
  std::vector<FuncType> types;
  std::vector<Import> imports;
  std::uint32_t imported_funcs = 0;
  std::vector<std::uint32_t> func_types;  // type index of every function, imports first
  std::vector<Function> funcs;            // defined functions
  std::vector<TableType> tables;
  std::vector<MemoryType> memories;
  std::vector<GlobalDef> globals;
  std::vector<Export> exports;
  std::optional<std::uint32_t> start;
  std::vector<ElementSegment> elements;
  std::vector<DataSegment> data;
  // From the engine configuration the module was compiled with.
  std::uint32_t max_call_depth = 1024;
  std::uint32_t value_slots = 125000;  // value-stack words
};

}  // namespace brevanto::wasm
