// Binary decoder, validator and body compiler of WebAssembly 1.0 modules.
//
// Decoding and validation run in one pass over the sections. Function bodies are validated
// with the standard operand/control stack algorithm (both explicit vectors, no recursion)
// while they are translated to the flat instruction form of module.hpp.
#include <algorithm>
#include <cstring>

#include "plugins/wasm/fill.hpp"
#include "plugins/wasm/module.hpp"

namespace brevanto::wasm {

std::string_view val_type_name(ValType t) {
  switch (t) {
    case ValType::I32: return "i32";
    case ValType::I64: return "i64";
    case ValType::F32: return "f32";
    case ValType::F64: return "f64";
  }
  return "?";
}

const std::vector<Import>& imports(const Module& m) { return m.imports; }
const std::vector<Export>& exports(const Module& m) { return m.exports; }
// Function indices count the imported functions first and then the module's own. The lookup takes
// two steps, from function to type index to type, and checks neither, so index must already be
// known to be in range.
const FuncType& func_type(const Module& m, std::uint32_t index) {
  return m.types[m.func_types[index]];
}

namespace {

// Error type used inside the decoder; compile hands its text on as a plain string.
struct Fail {
  std::string text;
};

// Reads the binary; every failure is a Fail with the decoder's text.
class Reader {
 public:
  // The reader borrows the range and owns nothing. decode makes a separate one for each section
  // and each function body, so a read that runs past a declared size fails there instead of taking
  // bytes from what follows.
  Reader(const std::uint8_t* p, const std::uint8_t* end) : p_(p), end_(end) {}
  std::size_t left() const { return static_cast<std::size_t>(end_ - p_); }
  bool done() const { return p_ == end_; }
  const std::uint8_t* pos() const { return p_; }

  std::expected<std::uint8_t, Fail> byte() {
    if (p_ == end_) return std::unexpected(Fail{"unexpected end"});
    return *p_++;
  }
  // Unsigned LEB128 of at most `bits` bits, seven per byte, lowest first. For 32 bits the fifth
  // byte has room for 4: 0x0F is accepted, while 0x10 leaves 1 after the shift by 4 and is too
  // large. Zero padding within the allowed length, such as 0x80 0x00 for 0, is accepted.
  std::expected<std::uint64_t, Fail> uleb(unsigned bits) {
    std::uint64_t result = 0;
    unsigned shift = 0;
    for (;;) {
      if (p_ == end_) return std::unexpected(Fail{"unexpected end"});
      std::uint8_t b = *p_++;
      unsigned room = bits - shift;  // bits still to fill
      if (room < 7) {
        // Last byte: no continuation, and the unused bits must be zero.
        if ((b & 0x80) != 0) return std::unexpected(Fail{"integer representation too long"});
        if ((b >> room) != 0) return std::unexpected(Fail{"integer too large"});
      }
      result |= std::uint64_t{b & 0x7Fu} << shift;
      if ((b & 0x80) == 0) return result;
      shift += 7;
      // Reached with a true condition only when the width is a multiple of 7, as a shorter last
      // byte is settled above. It keeps bits - shift from wrapping below zero.
      if (shift >= bits) return std::unexpected(Fail{"integer representation too long"});
    }
  }
  // Signed LEB128. The value is gathered as unsigned bits and sign-extended at its last byte,
  // which avoids shifting negative numbers.
  std::expected<std::int64_t, Fail> sleb(unsigned bits) {
    std::uint64_t result = 0;
    unsigned shift = 0;
    for (;;) {
      if (p_ == end_) return std::unexpected(Fail{"unexpected end"});
      std::uint8_t b = *p_++;
      unsigned room = bits - shift;
      if (room < 7) {
        if ((b & 0x80) != 0) return std::unexpected(Fail{"integer representation too long"});
        // The unused bits must all equal the sign bit of the value.
        std::uint8_t rest = static_cast<std::uint8_t>(b & 0x7F) >> (room - 1);
        // rest is the sign bit together with the unused bits above it, and all is the same field
        // filled with ones. For 32 bits the fifth byte has room 4, so both are shifted by 3: 0x7F
        // gives 0x0F and passes, 0x07 gives 0 and passes, 0x08 gives 1 and is refused.
        std::uint8_t all = static_cast<std::uint8_t>(0x7Fu >> (room - 1));
        if (rest != 0 && rest != all) return std::unexpected(Fail{"integer too large"});
      }
      result |= std::uint64_t{b & 0x7Fu} << shift;
      shift += 7;
      if ((b & 0x80) == 0) {
        // Bit 6 of the last byte is the sign, and shift already points past it: the single byte
        // 0x7F gives 0x7F with shift 7, and filling from bit 7 up makes it -1. A tenth byte brings
        // shift to 70, where the fill would be undefined and is not needed, because bit 63 is
        // already set from the byte itself.
        if (shift < 64 && (b & 0x40) != 0) result |= ~std::uint64_t{0} << shift;
        return static_cast<std::int64_t>(result);
      }
      if (shift >= bits) return std::unexpected(Fail{"integer representation too long"});
    }
  }
  std::expected<std::uint32_t, Fail> u32() {
    auto v = uleb(32);
    if (!v) return std::unexpected(v.error());
    return static_cast<std::uint32_t>(*v);
  }
  // Little-endian value of n bytes, with n at most 8 so that it fits the result. The length is
  // checked first, so the position does not move on failure.
  std::expected<std::uint64_t, Fail> fixed(unsigned n) {
    if (left() < n) return std::unexpected(Fail{"unexpected end"});
    std::uint64_t v = 0;
    for (unsigned i = 0; i < n; ++i) v |= std::uint64_t{p_[i]} << (8 * i);
    p_ += n;
    return v;
  }
  // A vector count: at most the bytes left divided by the smallest element size.
  std::expected<std::uint32_t, Fail> count(std::size_t min_element_bytes) {
    // Bounds the loops and the reserve and resize calls that depend on the count by the size of
    // the input. With 10 bytes left and elements of at least 3 bytes, a count of 3 passes and 4
    // fails. Dividing avoids the overflow a multiplication could have; a minimum of 0 turns the
    // check off.
    auto n = u32();
    if (!n) return n;
    if (min_element_bytes > 0 && *n > left() / min_element_bytes)
      return std::unexpected(Fail{"length out of bounds"});
    return n;
  }
  // The result is a view into the input, not a copy, so whatever the module keeps has to be copied
  // out of it.
  std::expected<std::span<const std::uint8_t>, Fail> bytes(std::uint32_t n) {
    if (n > left()) return std::unexpected(Fail{"length out of bounds"});
    std::span<const std::uint8_t> s(p_, n);
    p_ += n;
    return s;
  }
  std::expected<std::string, Fail> name();

 private:
  const std::uint8_t* p_;
  const std::uint8_t* end_;
};

// n is the number of continuation bytes that follow the lead byte. The lead ranges already exclude
// 0xC0, 0xC1 and everything above 0xF4, which can only begin overlong or out-of-range forms.
bool valid_utf8(std::span<const std::uint8_t> s) {
  std::size_t i = 0;
  while (i < s.size()) {
    std::uint8_t c = s[i];
    std::size_t n;
    std::uint32_t cp;
    if (c < 0x80) { ++i; continue; }
    if (c >= 0xC2 && c <= 0xDF) { n = 1; cp = c & 0x1F; }
    else if (c >= 0xE0 && c <= 0xEF) { n = 2; cp = c & 0x0F; }
    else if (c >= 0xF0 && c <= 0xF4) { n = 3; cp = c & 0x07; }
    else return false;
    for (std::size_t k = 1; k <= n; ++k) {
      // The sequence is cut off by the end of the name.
      if (i + k >= s.size()) return false;
      std::uint8_t d = s[i + k];
      if ((d & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (d & 0x3F);
    }
    // Refuses what the lead byte alone does not show: overlong forms, surrogates and values beyond
    // U+10FFFF. ED A0 80 decodes to 0xD800 and fails as a surrogate; E0 80 80 decodes to 0 and
    // fails as overlong.
    if ((n == 2 && cp < 0x800) || (n == 3 && (cp < 0x10000 || cp > 0x10FFFF)) ||
        (cp >= 0xD800 && cp <= 0xDFFF))
      return false;
    i += n + 1;
  }
  return true;
}

std::expected<std::string, Fail> Reader::name() {
  auto n = u32();
  if (!n) return std::unexpected(n.error());
  auto b = bytes(*n);
  if (!b) return std::unexpected(b.error());
  if (!valid_utf8(*b)) return std::unexpected(Fail{"malformed UTF-8 encoding"});
  return std::string(b->begin(), b->end());
}

// Unwraps an expected into a new variable or returns its error. It expands to several statements
// and declares both var and var_r, so it cannot be the body of an unbraced if, a name can be used
// once per scope, and a case that uses it needs its own braces.
#define TRY(var, expr)                                   \
  auto var##_r = (expr);                                 \
  if (!var##_r) return std::unexpected(var##_r.error()); \
  auto var = *var##_r

// For results whose value is not needed. The do-while makes it a single statement, so it can
// follow an if without braces.
#define TRYV(expr)                                 \
  do {                                             \
    auto tryv_r = (expr);                          \
    if (!tryv_r) return std::unexpected(tryv_r.error()); \
  } while (0)

// The text is evaluated only when the condition fails, so messages built with fill cost nothing
// for a valid module. It expands to a bare if, and an else written after it would attach to that.
#define CHECK(cond, text) \
  if (!(cond)) return std::unexpected(Fail{text})

std::expected<ValType, Fail> read_val_type(Reader& r) {
  TRY(b, r.byte());
  switch (b) {
    // The byte is cast, not mapped: ValType's values are the binary codes. The operand types rely
    // on the same equality when t() casts back and the result is compared with I32 to F64.
    case 0x7F: case 0x7E: case 0x7D: case 0x7C: return static_cast<ValType>(b);
    // What a compiler emits for fixed-width SIMD: named as the refused instructions are.
    case 0x7B:
      return std::unexpected(Fail{"the v128 value type is not accepted (the fixed-width SIMD feature, simd128); "
                                  "build the plug-in without -msimd128"});
    default: return std::unexpected(Fail{"malformed value type"});
  }
}

// Reads a minimum and an optional maximum in whatever unit the caller uses. That the minimum does
// not exceed the maximum is checked by add_table and add_memory, not here.
std::expected<std::pair<std::uint32_t, std::optional<std::uint32_t>>, Fail> read_limits(
    Reader& r) {
  TRY(flag, r.byte());
  CHECK(flag != 2 && flag != 3, "a shared memory is not accepted (the atomics feature); build the plug-in "
                                "without -pthread, with -mno-atomics");
  CHECK(flag <= 1, "integer too large");
  TRY(min, r.u32());
  std::optional<std::uint32_t> max;
  if (flag == 1) {
    TRY(m, r.u32());
    max = m;
  }
  return std::pair{min, max};
}

// Operand types on the validation stack; 0 is the unknown type of unreachable code.
using OpType = std::uint8_t;
constexpr OpType kUnknown = 0;
constexpr OpType t(ValType v) { return static_cast<OpType>(v); }
constexpr OpType I32 = 0x7F, I64 = 0x7E, F32 = 0x7D, F64 = 0x7C;

// Signatures of the plain numeric opcodes: operands (0, 1 or 2 of one type) and result.
struct NumSig {
  std::uint8_t n = 0xFF;  // 0xFF: not a plain numeric opcode
  OpType in = 0, out = 0;
};

// Lets run treat all these opcodes alike: pop n operands of type in, push one of type out. 0x6A
// gives {2, I32, I32}, while the comparison 0x51 gives {2, I64, I32}. The default result has n at
// 0xFF, which sends the opcode on to mem_sig and then to the switch.
constexpr NumSig num_sig(std::uint8_t op) {
  if (op == 0x45) return {1, I32, I32};
  if (op >= 0x46 && op <= 0x4F) return {2, I32, I32};
  if (op == 0x50) return {1, I64, I32};
  if (op >= 0x51 && op <= 0x5A) return {2, I64, I32};
  if (op >= 0x5B && op <= 0x60) return {2, F32, I32};
  if (op >= 0x61 && op <= 0x66) return {2, F64, I32};
  if (op >= 0x67 && op <= 0x69) return {1, I32, I32};
  if (op >= 0x6A && op <= 0x78) return {2, I32, I32};
  if (op >= 0x79 && op <= 0x7B) return {1, I64, I64};
  if (op >= 0x7C && op <= 0x8A) return {2, I64, I64};
  if (op >= 0x8B && op <= 0x91) return {1, F32, F32};
  if (op >= 0x92 && op <= 0x98) return {2, F32, F32};
  if (op >= 0x99 && op <= 0x9F) return {1, F64, F64};
  if (op >= 0xA0 && op <= 0xA6) return {2, F64, F64};
  switch (op) {
    case 0xA7: return {1, I64, I32};
    case 0xA8: case 0xA9: return {1, F32, I32};
    case 0xAA: case 0xAB: return {1, F64, I32};
    case 0xAC: case 0xAD: return {1, I32, I64};
    case 0xAE: case 0xAF: return {1, F32, I64};
    case 0xB0: case 0xB1: return {1, F64, I64};
    case 0xB2: case 0xB3: return {1, I32, F32};
    case 0xB4: case 0xB5: return {1, I64, F32};
    case 0xB6: return {1, F64, F32};
    case 0xB7: case 0xB8: return {1, I32, F64};
    case 0xB9: case 0xBA: return {1, I64, F64};
    case 0xBB: return {1, F32, F64};
    case 0xBC: return {1, F32, I32};
    case 0xBD: return {1, F64, I64};
    case 0xBE: return {1, I32, F32};
    case 0xBF: return {1, I64, F64};
    // Sign extension.
    case 0xC0: case 0xC1: return {1, I32, I32};
    case 0xC2: case 0xC3: case 0xC4: return {1, I64, I64};
    default: return {};
  }
}

// Loads and stores: value type and natural alignment (log2 of the access size).
struct MemSig {
  bool valid = false;
  bool store = false;
  OpType type = 0;
  std::uint8_t align = 0;
};

// align follows the width of the access, not the value type: 0x34 yields an I64 but reads 4 bytes,
// so its limit is 2 (log2 of 4) and not 3.
constexpr MemSig mem_sig(std::uint8_t op) {
  switch (op) {
    case 0x28: return {true, false, I32, 2};
    case 0x29: return {true, false, I64, 3};
    case 0x2A: return {true, false, F32, 2};
    case 0x2B: return {true, false, F64, 3};
    case 0x2C: case 0x2D: return {true, false, I32, 0};
    case 0x2E: case 0x2F: return {true, false, I32, 1};
    case 0x30: case 0x31: return {true, false, I64, 0};
    case 0x32: case 0x33: return {true, false, I64, 1};
    case 0x34: case 0x35: return {true, false, I64, 2};
    case 0x36: return {true, true, I32, 2};
    case 0x37: return {true, true, I64, 3};
    case 0x38: return {true, true, F32, 2};
    case 0x39: return {true, true, F64, 3};
    case 0x3A: return {true, true, I32, 0};
    case 0x3B: return {true, true, I32, 1};
    case 0x3C: return {true, true, I64, 0};
    case 0x3D: return {true, true, I64, 1};
    case 0x3E: return {true, true, I64, 2};
    default: return {};
  }
}

// One open construct on the control stack. It remembers where the construct's operands begin and
// which emitted branches still wait for its end.
struct Ctrl {
  std::uint8_t kind = 0;  // 0x02 block, 0x03 loop, 0x04 if, 0x05 else-arm, 0 function
  OpType result = 0;      // 0: none
  // Number of operands when the construct was opened. Those below it belong to the enclosing
  // constructs, and pop does not reach them.
  std::uint32_t height = 0;
  // Set once control cannot reach the next instruction; from then on pop supplies unknown operands
  // instead of failing at height.
  bool unreachable = false;
  // Filled for a block too, but it is a final branch target only for a loop.
  std::uint32_t loop_pc = 0;
  std::uint32_t if_ins = 0;            // the kOpBrIfZero to patch at else/end
  std::vector<std::uint32_t> patches;  // Ins indices whose `a` becomes the end pc
  // Kept apart from patches because these indices refer to f_.tables and not to f_.code.
  std::vector<std::uint32_t> table_patches;  // BranchTarget indices likewise
};

// An instruction of a later proposal that is not accepted: the refusal names its feature
// and the compiler flag that keeps a build from emitting it.
Fail not_accepted(std::string_view what, std::string_view feature, std::string_view flag) {
  return Fail{fill("{} is not accepted (the {} feature); build the plug-in with {}", what, feature, flag)};
}

// The refusal of an opcode this interpreter does not run: a feature's when the opcode
// belongs to one, else the illegal opcode.
Fail unknown_opcode(std::uint8_t op) {
  switch (op) {
    case 0x06: case 0x07: case 0x08: case 0x09: case 0x0A: case 0x18: case 0x19: case 0x1F:
      return not_accepted(fill("opcode {} (exception handling)", op), "exception-handling", "-mno-exception-handling");
    case 0x12: case 0x13:
      return not_accepted(fill("opcode {} (a tail call)", op), "tail-call", "-mno-tail-call");
    case 0x1C: case 0x25: case 0x26: case 0xD0: case 0xD1: case 0xD2:
      return not_accepted(fill("opcode {} (a reference or table instruction)", op), "reference-types",
                          "-mno-reference-types");
    case 0xFD: return not_accepted("a SIMD instruction (opcode 253)", "simd128", "-mno-simd128");
    case 0xFE: return not_accepted("an atomic instruction (opcode 254)", "atomics", "-mno-atomics");
    default:
      return Fail{fill("illegal opcode {} (accepted: WebAssembly 1.0 with sign extension, non-trapping "
                       "float-to-int conversions, mutable globals and bulk memory's memory.copy and "
                       "memory.fill)",
                       op)};
  }
}

// Compiles one function body. ops_ and ctrl_ track types and open constructs as the bytes are
// read, and each accepted instruction is appended to f_.code. Structured control turns into jumps:
// a loop's target is known at once, while branches to other constructs are patched in end_block.
// The module's types, functions, tables, memories and globals must already be decoded, because the
// body's indices are checked against them.
class BodyCompiler {
 public:
  BodyCompiler(const Module& m, Function& f, std::vector<OpType> locals, OpType result,
               std::uint32_t value_slots)
      : m_(m), f_(f), locals_(std::move(locals)), value_slots_(value_slots) {
    // The body itself is the outermost construct, so a branch to that depth is valid. Its target
    // is the return that end_block emits for the function.
    Ctrl c;
    c.kind = 0;
    c.result = result;
    c.height = 0;
    ctrl_.push_back(std::move(c));
  }

  std::expected<void, Fail> run(Reader& r);

 private:
  // Operands lie directly above the locals in the frame, parameters included, so the first operand
  // has slot number base().
  std::uint32_t base() const { return static_cast<std::uint32_t>(locals_.size()); }
  std::uint32_t pc() const { return static_cast<std::uint32_t>(f_.code.size()); }
  // The meaning of a and b depends on the opcode: a carries an index, a memory offset or a target
  // pc; b carries a constant, a branch word or the size of a branch table.
  void emit(std::uint16_t op, std::uint32_t a = 0, std::uint64_t b = 0) {
    f_.code.push_back(Ins{op, a, b});
  }
  std::expected<void, Fail> push(OpType t) {
    ops_.push_back(t);
    // max_height rises only at a new deepest point, so the limit needs checking only there. The
    // sum is made in 64 bits so that it cannot wrap.
    if (ops_.size() > f_.max_height) {
      f_.max_height = static_cast<std::uint32_t>(ops_.size());
      if (std::uint64_t{f_.max_height} + base() > value_slots_)
        return std::unexpected(Fail{"function needs a deeper value stack than the limit"});
    }
    return {};
  }
  std::expected<OpType, Fail> pop() {
    Ctrl& c = ctrl_.back();
    // At the construct's floor nothing may be taken. In unreachable code the missing operand
    // counts as unknown, so an i32.add right after a br takes two unknowns and still validates.
    if (ops_.size() == c.height) {
      if (c.unreachable) return kUnknown;
      return std::unexpected(Fail{"type mismatch"});
    }
    OpType v = ops_.back();
    ops_.pop_back();
    return v;
  }
  std::expected<OpType, Fail> pop(OpType expect) {
    TRY(v, pop());
    if (v != expect && v != kUnknown && expect != kUnknown)
      return std::unexpected(Fail{"type mismatch"});
    // Returns the more definite of the two types, so an unknown operand takes on the expected
    // type.
    return v == kUnknown ? expect : v;
  }
  // Drops the operands of the current construct, which no later instruction can reach, and leaves
  // those of the enclosing ones. The flag lasts until the construct's else or end.
  void set_unreachable() {
    Ctrl& c = ctrl_.back();
    ops_.resize(c.height);
    c.unreachable = true;
  }
  // The label of depth `depth`: its arity and the branch word.
  std::expected<Ctrl*, Fail> label(std::uint32_t depth) {
    // Depth 0 is the innermost construct. The returned pointer refers into ctrl_ and is valid only
    // until a construct is opened or closed.
    if (depth >= ctrl_.size()) return std::unexpected(Fail{"unknown label"});
    return &ctrl_[ctrl_.size() - 1 - depth];
  }
  // A branch to a loop goes back to its start, where no operand is expected, so the loop's own
  // result type does not count.
  static OpType label_type(const Ctrl& c) { return c.kind == 0x03 ? 0 : c.result; }
  std::uint64_t label_word(const Ctrl& c) const {
    // Carries the number of values the branch keeps and the height of the target, counted with the
    // locals: with 3 locals and a block opened at 2 operands the height is 5.
    return branch_word(label_type(c) != 0 ? 1 : 0, base() + c.height);
  }
  // Records that Ins `ins` branches to label `c`.
  void target(Ctrl& c, std::uint32_t ins) {
    // A loop's start is already known. Any other construct ends further on, so the instruction is
    // noted and gets its target in end_block.
    if (c.kind == 0x03) f_.code[ins].a = c.loop_pc;
    else c.patches.push_back(ins);
  }
  std::expected<OpType, Fail> block_type(Reader& r) {
    TRY(b, r.byte());
    if (b == 0x40) return OpType{0};
    if (b == 0x7F || b == 0x7E || b == 0x7D || b == 0x7C) return OpType{b};
    // A type index (a non-negative s33, so its first byte has bit 6 clear) is a block of
    // several values or of parameters.
    if ((b & 0x40) == 0)
      return std::unexpected(not_accepted("a block with parameters or several results", "multivalue", "-mno-multivalue"));
    return std::unexpected(Fail{"malformed block type (only MVP block types are accepted)"});
  }
  std::expected<void, Fail> end_block();
  std::expected<void, Fail> prefixed(Reader& r);

  const Module& m_;
  Function& f_;
  std::vector<OpType> locals_;
  std::uint32_t value_slots_;
  std::vector<OpType> ops_;
  std::vector<Ctrl> ctrl_;
};

// Closes the innermost construct: checks what it leaves on the stack, points the waiting branches
// at the next instruction, removes the construct and hands its result to the enclosing one.
std::expected<void, Fail> BodyCompiler::end_block() {
  Ctrl& c = ctrl_.back();
  if (c.result != 0) TRYV(pop(c.result));
  // With the result taken off, the stack must be back at the height where the construct began;
  // leftover values are an error even in unreachable code.
  CHECK(ops_.size() == c.height, "type mismatch");
  // An `if` with a result needs an else-arm.
  CHECK(!(c.kind == 0x04 && c.result != 0), "type mismatch");
  std::uint32_t end = pc();
  // Still 0x04 means no else was seen, so a false condition jumps straight to the end. With an
  // else, the jump was already aimed at that arm.
  if (c.kind == 0x04) f_.code[c.if_ins].a = end;
  for (std::uint32_t i : c.patches) f_.code[i].a = end;
  for (std::uint32_t i : c.table_patches) f_.tables[i].pc = end;
  // Copied out because c refers to the element that pop_back destroys.
  OpType result = c.result;
  bool function = c.kind == 0;
  ctrl_.pop_back();
  // The return lands at exactly the pc just patched into the waiting branches, so a br out of the
  // body runs into it. ctrl_ is now empty, which ends the loop in run.
  if (function) {
    emit(0x0F, result != 0 ? 1 : 0);
    return {};
  }
  if (result != 0) return push(result);
  return {};
}

// Goes on until the function's own end closes the last construct. A body that stops earlier fails
// in r.byte(), and bytes after that end are left for decode to refuse.
std::expected<void, Fail> BodyCompiler::run(Reader& r) {
  while (!ctrl_.empty()) {
    TRY(op, r.byte());
    if (auto s = num_sig(op); s.n != 0xFF) {
      for (unsigned i = 0; i < s.n; ++i) {
        TRYV(pop(s.in));
      }
      emit(op);
      TRYV(push(s.out));
      continue;
    }
    if (auto s = mem_sig(op); s.valid) {
      TRY(align, r.u32());
      TRY(offset, r.u32());
      CHECK(!m_.memories.empty(), "unknown memory 0");
      // The alignment is only validated and not emitted. It is compared as a plain number, so a
      // very large one is refused without being used as a shift.
      CHECK(align <= s.align, "alignment must not be larger than natural");
      if (s.store) {
        // The value lies above the address, so it is popped first.
        TRYV(pop(s.type));
        TRYV(pop(I32));
      } else {
        TRYV(pop(I32));
        TRYV(push(s.type));
      }
      emit(op, offset);
      continue;
    }
    switch (op) {
      case 0x00:  // unreachable
        emit(op);
        set_unreachable();
        break;
      case 0x01:  // nop
        break;
      case 0x02:
      case 0x03: {  // block, loop
        TRY(bt, block_type(r));
        // No instruction is emitted for a block or a loop. loop_pc is therefore the index of the
        // first instruction inside it.
        Ctrl c;
        c.kind = op;
        c.result = bt;
        c.height = static_cast<std::uint32_t>(ops_.size());
        c.loop_pc = pc();
        ctrl_.push_back(std::move(c));
        break;
      }
      case 0x04: {  // if
        TRY(bt, block_type(r));
        // The condition belongs to the enclosing construct, so it must be gone before the height
        // is recorded.
        TRYV(pop(I32));
        Ctrl c;
        c.kind = 0x04;
        c.result = bt;
        c.height = static_cast<std::uint32_t>(ops_.size());
        c.if_ins = pc();
        emit(kOpBrIfZero);
        ctrl_.push_back(std::move(c));
        break;
      }
      case 0x05: {  // else
        Ctrl& c = ctrl_.back();
        CHECK(c.kind == 0x04, "else without matching if");
        if (c.result != 0) {
          TRYV(pop(c.result));
        }
        CHECK(ops_.size() == c.height, "type mismatch");
        // The first arm ends with a jump over the second. With the if at 5 and its arm at 6 and 7,
        // the jump goes in at 8, the if is pointed at 9, and the jump gets its target at end. pc()
        // must be read before the jump is emitted for the patch and after it for the if.
        c.patches.push_back(pc());
        emit(kOpJump);
        f_.code[c.if_ins].a = pc();
        // The new kind makes a second else fail and tells end_block that the if is already patched
        // and may have a result. The second arm is reached through the condition, however the
        // first one finished, so it starts as reachable code.
        c.kind = 0x05;
        c.unreachable = false;
        break;
      }
      case 0x0B: {  // end
        TRYV(end_block());
        break;
      }
      case 0x0C:
      case 0x0D: {  // br, br_if
        TRY(depth, r.u32());
        if (op == 0x0D) {
          // The condition lies above the value that the label takes.
          TRYV(pop(I32));
        }
        TRY(c, label(depth));
        OpType lt = label_type(*c);
        if (lt != 0) {
          TRYV(pop(lt));
        }
        std::uint32_t ins = pc();
        emit(op, 0, label_word(*c));
        // Must follow emit, because for a loop it writes into the instruction just added.
        target(*c, ins);
        if (op == 0x0C) set_unreachable();
        else if (lt != 0) {
          // When br_if is not taken the value stays on the stack. Pushing the label's type also
          // makes an unknown operand definite.
          TRYV(push(lt));
        }
        break;
      }
      case 0x0E: {  // br_table
        TRY(n, r.count(1));
        std::uint32_t first = static_cast<std::uint32_t>(f_.tables.size());
        std::optional<OpType> arity_type;
        // n labels and then the default, so n + 1 entries are read. The 64-bit counter keeps i <=
        // n from looping forever at the largest 32-bit n.
        for (std::uint64_t i = 0; i <= n; ++i) {
          TRY(depth, r.u32());
          TRY(c, label(depth));
          OpType lt = label_type(*c);
          // One value is popped for whichever label is chosen, so all labels must take the same
          // type, or none.
          if (arity_type && *arity_type != lt) return std::unexpected(Fail{"type mismatch"});
          arity_type = lt;
          std::uint32_t idx = static_cast<std::uint32_t>(f_.tables.size());
          // For a loop this pc is final. For any other construct it only fills the place until
          // end_block writes the end.
          f_.tables.push_back(BranchTarget{c->loop_pc, label_word(*c)});
          if (c->kind != 0x03) c->table_patches.push_back(idx);
        }
        TRYV(pop(I32));
        if (*arity_type != 0) {
          TRYV(pop(*arity_type));
        }
        // The entries lie at first to first + n in f_.tables, with the default last.
        emit(op, first, n);
        set_unreachable();
        break;
      }
      case 0x0F: {  // return
        // The function's construct stays at the bottom of ctrl_, so a return from any depth is
        // checked against its result.
        OpType res = ctrl_.front().result;
        if (res != 0) {
          TRYV(pop(res));
        }
        emit(0x0F, res != 0 ? 1 : 0);
        set_unreachable();
        break;
      }
      case 0x10:
      case 0x11: {  // call, call_indirect
        const FuncType* ft;
        std::uint32_t index;
        if (op == 0x10) {
          TRY(fi, r.u32());
          CHECK(fi < m_.func_types.size(), "unknown function");
          ft = &m_.types[m_.func_types[fi]];
          index = fi;
        } else {
          TRY(ti, r.u32());
          // The table index: one zero byte in 1.0, a LEB128 number since reference types
          // (compilers that enable them write it padded to five bytes). Only table 0 exists.
          TRY(table, r.u32());
          CHECK(table == 0, "unknown table");
          CHECK(!m_.tables.empty(), "unknown table");
          CHECK(ti < m_.types.size(), "unknown type");
          ft = &m_.types[ti];
          index = ti;
          // The table index lies above the arguments and is popped before them.
          TRYV(pop(I32));
        }
        // The last argument is on top, so the types are checked from back to front: for (i32, f64)
        // the f64 goes first. The condition tests before it decrements, so an empty list is
        // skipped.
        for (std::size_t i = ft->params.size(); i-- > 0;) {
          TRYV(pop(t(ft->params[i])));
        }
        for (ValType res : ft->results) {
          TRYV(push(t(res)));
        }
        // The operand is a function index for call and a type index for call_indirect.
        emit(op, index);
        break;
      }
      case 0x1A: {  // drop
        TRYV(pop());
        emit(op);
        break;
      }
      case 0x1B: {  // select
        TRYV(pop(I32));
        TRY(b, pop());
        // Both choices must have one type. If one of them is unknown, the pops settle on the
        // other's type; the result stays unknown only when both are.
        TRY(a, pop(b));
        TRYV(push(a == kUnknown ? b : a));
        emit(op);
        break;
      }
      case 0x20:
      case 0x21:
      case 0x22: {  // local.get/set/tee
        TRY(li, r.u32());
        CHECK(li < locals_.size(), "unknown local");
        OpType lt = locals_[li];
        if (op == 0x20) {
          TRYV(push(lt));
        } else {
          TRYV(pop(lt));
          if (op == 0x22) {
            TRYV(push(lt));
          }
        }
        emit(op, li);
        break;
      }
      case 0x23:
      case 0x24: {  // global.get/set
        TRY(gi, r.u32());
        CHECK(gi < m_.globals.size(), "unknown global");
        const GlobalDef& g = m_.globals[gi];
        if (op == 0x23) {
          TRYV(push(t(g.type)));
        } else {
          CHECK(g.mutable_, "global is immutable");
          TRYV(pop(t(g.type)));
        }
        emit(op, gi);
        break;
      }
      case 0x3F:
      case 0x40: {  // memory.size, memory.grow
        TRY(zero, r.byte());
        // Read as one raw byte, so a padded zero such as 0x80 0x00 is refused, unlike the table
        // index of call_indirect.
        CHECK(zero == 0, "zero byte expected");
        CHECK(!m_.memories.empty(), "unknown memory 0");
        if (op == 0x40) {
          TRYV(pop(I32));
        }
        TRYV(push(I32));
        emit(op);
        break;
      }
      case 0x41: {
        TRY(v, r.sleb(32));
        // The cast leaves the upper half of the word zero: -1 is stored as 0x00000000FFFFFFFF.
        emit(op, 0, static_cast<std::uint32_t>(v));
        TRYV(push(I32));
        break;
      }
      case 0x42: {
        TRY(v, r.sleb(64));
        emit(op, 0, static_cast<std::uint64_t>(v));
        TRYV(push(I64));
        break;
      }
      case 0x43: {
        // Floating-point constants stay raw bits and are not loaded into a float, which preserves
        // a NaN's payload exactly.
        TRY(v, r.fixed(4));
        emit(op, 0, v);
        TRYV(push(F32));
        break;
      }
      case 0x44: {
        TRY(v, r.fixed(8));
        emit(op, 0, v);
        TRYV(push(F64));
        break;
      }
      case 0xFC:
        TRYV(prefixed(r));
        break;
      default:
        return std::unexpected(unknown_opcode(op));
    }
  }
  return {};
}

// The 0xFC instructions: the non-trapping float-to-int conversions (0-7) and bulk memory's
// memory.copy (10) and memory.fill (11), compiled as kOpPrefixed + the sub-opcode.
std::expected<void, Fail> BodyCompiler::prefixed(Reader& r) {
  // Unlike the main opcodes, the sub-opcode is a LEB128 number.
  TRY(sub, r.u32());
  if (sub <= 7) {
    // Bit 1 selects the source and bit 2 the result, so 6 takes an F64 and gives an I64. Bit 0
    // does not affect the types.
    const OpType in = (sub & 2) == 0 ? F32 : F64;
    const OpType out = sub < 4 ? I32 : I64;
    TRYV(pop(in));
    emit(static_cast<std::uint16_t>(kOpPrefixed + sub));
    return push(out);
  }
  if (sub == 10 || sub == 11) {
    // memory.copy names two memories and memory.fill one, so the second stays 0 for a fill and
    // passes the check below.
    TRY(first, r.u32());
    std::uint32_t second = 0;
    if (sub == 10) {
      TRY(other, r.u32());
      second = other;
    }
    CHECK(first == 0 && second == 0 && !m_.memories.empty(), "unknown memory 0");
    TRYV(pop(I32));  // the length
    TRYV(pop(I32));  // the source address, or the fill byte
    TRYV(pop(I32));  // the destination address
    emit(static_cast<std::uint16_t>(kOpPrefixed + sub));
    return {};
  }
  if (sub == 8 || sub == 9)
    return std::unexpected(not_accepted(sub == 8 ? "memory.init" : "data.drop", "bulk-memory (passive data segments)",
                                        "-mno-bulk-memory"));
  if (sub >= 12 && sub <= 17)
    return std::unexpected(not_accepted(fill("the table instruction 0xFC {}", sub), "reference-types",
                                        "-mno-reference-types and -mno-bulk-memory"));
  return std::unexpected(Fail{fill("illegal opcode 0xFC {}", sub)});
}

// A constant expression of type `want`: one constant or global.get of an immutable
// imported global, then `end`.
std::expected<std::uint64_t, Fail> const_expr(Reader& r, const Module& m, ValType want,
                                              std::uint32_t imported_globals) {
  TRY(op, r.byte());
  std::uint64_t bits = 0;
  ValType got;
  switch (op) {
    case 0x41: {
      TRY(v, r.sleb(32));
      bits = static_cast<std::uint32_t>(v);
      got = ValType::I32;
      break;
    }
    case 0x42: {
      TRY(v, r.sleb(64));
      bits = static_cast<std::uint64_t>(v);
      got = ValType::I64;
      break;
    }
    case 0x43: {
      TRY(v, r.fixed(4));
      bits = v;
      got = ValType::F32;
      break;
    }
    case 0x44: {
      TRY(v, r.fixed(8));
      bits = v;
      got = ValType::F64;
      break;
    }
    case 0x23: {
      TRY(gi, r.u32());
      // Imported globals have the lowest indices because the import section comes first, so this
      // bound excludes every global the module defines itself.
      CHECK(gi < imported_globals, "unknown global");
      CHECK(!m.globals[gi].mutable_, "constant expression required");
      got = m.globals[gi].type;
      break;
    }
    default:
      return std::unexpected(Fail{"constant expression required"});
  }
  TRY(end, r.byte());
  // One instruction and its end make up the whole expression; a second instruction would be found
  // here in place of the end.
  CHECK(end == 0x0B, "constant expression required");
  CHECK(got == want, "type mismatch");
  return bits;
}

// Walks the sections once and stops at the first failure. Each section is checked against what
// earlier ones left in the module, so the ascending order enforced in the loop is what makes the
// index checks and the body compiler work.
std::expected<std::shared_ptr<Module>, Fail> decode(std::span<const std::uint8_t> bytes,
                                                    const EngineConfig& cfg) {
  const ModuleLimits& lim = cfg.limits;
  auto m = std::make_shared<Module>();
  m->max_call_depth = cfg.max_call_depth;
  Reader r(bytes.data(), bytes.data() + bytes.size());
  {
    TRY(magic, r.fixed(4));
    CHECK(magic == 0x6D736100u, "magic header not detected");
  }
  {
    auto version = r.fixed(4);
    CHECK(version.has_value(), "unexpected end");
    CHECK(*version == 1, "unknown binary version");
  }
  std::uint8_t last_id = 0;
  std::uint32_t imported_globals = 0;
  std::uint32_t declared_funcs = 0;
  bool have_code = false;
  std::uint64_t body_bytes = 0;
  // One slot takes 8 bytes, so a 1 MiB stack gives 131072 slots. The cap of 2^30 is applied in 64
  // bits before the cast, so the number fits 32 bits.
  std::uint32_t value_slots =
      static_cast<std::uint32_t>(std::min<std::uint64_t>(cfg.max_value_stack_bytes / 8, 1u << 30));
  m->value_slots = value_slots;
  // Used for imported and defined tables alike, so the limits cover both together. The configured
  // limit is tested first: with max_tables at 0, the first table is refused with the limit's text.
  auto add_table = [&](std::uint32_t min, std::optional<std::uint32_t> max)
      -> std::expected<void, Fail> {
    CHECK(m->tables.size() < lim.max_tables,
          fill("the Wasm module exceeds the limit of {} tables", lim.max_tables));
    CHECK(m->tables.empty(), "multiple tables");
    CHECK(!max || min <= *max, "size minimum must not be greater than maximum");
    m->tables.push_back({min, max});
    return {};
  };
  auto add_memory = [&](std::uint32_t min, std::optional<std::uint32_t> max)
      -> std::expected<void, Fail> {
    CHECK(m->memories.size() < lim.max_memories,
          fill("the Wasm module exceeds the limit of {} memories", lim.max_memories));
    CHECK(m->memories.empty(), "multiple memories");
    CHECK(min <= 65536, "memory size must be at most 65536 pages (4GiB)");
    CHECK(!max || *max <= 65536, "memory size must be at most 65536 pages (4GiB)");
    CHECK(!max || min <= *max, "size minimum must not be greater than maximum");
    m->memories.push_back({min, max});
    return {};
  };
  // Keeps the type index of each function, imported ones first. The types must already be read;
  // without a type section any function fails as unknown type.
  auto add_func = [&](std::uint32_t type) -> std::expected<void, Fail> {
    CHECK(m->func_types.size() < lim.max_functions,
          fill("the Wasm modules exceeds the limit of {} functions", lim.max_functions));
    CHECK(type < m->types.size(), "unknown type");
    m->func_types.push_back(type);
    return {};
  };
  auto add_global = [&](GlobalDef g) -> std::expected<void, Fail> {
    CHECK(m->globals.size() < lim.max_globals,
          fill("the Wasm module exceeds the limit of {} global variables",
                      lim.max_globals));
    m->globals.push_back(g);
    return {};
  };

  while (!r.done()) {
    TRY(id, r.byte());
    TRY(size, r.u32());
    TRY(body, r.bytes(size));
    Reader s(body.data(), body.data() + body.size());
    if (id != 0) {
      CHECK(id <= 11, id == 12 ? "the data count section is not accepted (the bulk-memory feature's passive data "
                                 "segments); build the plug-in with -mno-bulk-memory"
                               : "malformed section id");
      // Strictly ascending ids refuse a repeated section as well as one out of order. Custom
      // sections skip this test and may stand anywhere.
      CHECK(id > last_id, "unexpected content after last section");
      last_id = id;
    }
    switch (id) {
      case 0: {  // custom
        TRYV(s.name());
        // Goes on with the while loop and so skips the check below that a section was used up.
        continue;  // the rest of a custom section is ignored
      }
      case 1: {  // types
        // The smallest type is 3 bytes: the form and two zero counts. The minimum passed to count
        // in the other sections is derived in the same way.
        TRY(n, s.count(3));
        m->types.reserve(n);
        for (std::uint32_t i = 0; i < n; ++i) {
          TRY(form, s.byte());
          CHECK(form == 0x60, "integer representation too long");
          FuncType ft;
          TRY(np, s.count(1));
          CHECK(np <= lim.max_params,
                fill("a function type exceeds the limit of {} parameters", lim.max_params));
          for (std::uint32_t k = 0; k < np; ++k) {
            TRY(v, read_val_type(s));
            ft.params.push_back(v);
          }
          TRY(nr, s.count(1));
          CHECK(nr <= lim.max_results,
                fill("a function type exceeds the limit of {} results", lim.max_results));
          for (std::uint32_t k = 0; k < nr; ++k) {
            TRY(v, read_val_type(s));
            ft.results.push_back(v);
          }
          CHECK(ft.results.size() <= 1, "invalid result arity: a function with several results is not accepted "
                                        "(the multivalue feature); build the plug-in with -mno-multivalue");
          m->types.push_back(std::move(ft));
        }
        break;
      }
      case 2: {  // imports
        TRY(n, s.count(4));
        for (std::uint32_t i = 0; i < n; ++i) {
          Import im;
          TRY(mod, s.name());
          TRY(field, s.name());
          im.module = std::move(mod);
          im.field = std::move(field);
          TRY(kind, s.byte());
          switch (kind) {
            case 0: {
              TRY(ti, s.u32());
              TRYV(add_func(ti));
              ++m->imported_funcs;
              break;
            }
            case 1: {
              TRY(et, s.byte());
              CHECK(et == 0x70, "malformed element type");
              TRY(l, read_limits(s));
              TRYV(add_table(l.first, l.second));
              break;
            }
            case 2: {
              TRY(l, read_limits(s));
              TRYV(add_memory(l.first, l.second));
              break;
            }
            case 3: {
              TRY(vt, read_val_type(s));
              TRY(mut, s.byte());
              CHECK(mut <= 1, "malformed mutability");
              // The binary holds no value for an imported global, so its initial value is entered
              // as 0.
              TRYV(add_global(GlobalDef{vt, mut == 1, 0}));
              ++imported_globals;
              break;
            }
            default:
              return std::unexpected(Fail{"malformed import kind"});
          }
          // The switch has already refused any kind above 3, so the cast gives a known kind.
          im.kind = static_cast<ExternKind>(kind);
          m->imports.push_back(std::move(im));
        }
        break;
      }
      case 3: {  // functions
        TRY(n, s.count(1));
        for (std::uint32_t i = 0; i < n; ++i) {
          TRY(ti, s.u32());
          TRYV(add_func(ti));
        }
        // Kept for the code section, which must hold exactly one body per declared function, and
        // for the check after the loop.
        declared_funcs = n;
        break;
      }
      case 4: {  // tables
        TRY(n, s.count(3));
        for (std::uint32_t i = 0; i < n; ++i) {
          TRY(et, s.byte());
          CHECK(et == 0x70, "malformed element type");
          TRY(l, read_limits(s));
          TRYV(add_table(l.first, l.second));
        }
        break;
      }
      case 5: {  // memories
        TRY(n, s.count(2));
        for (std::uint32_t i = 0; i < n; ++i) {
          TRY(l, read_limits(s));
          TRYV(add_memory(l.first, l.second));
        }
        break;
      }
      case 6: {  // globals
        TRY(n, s.count(4));
        for (std::uint32_t i = 0; i < n; ++i) {
          TRY(vt, read_val_type(s));
          TRY(mut, s.byte());
          CHECK(mut <= 1, "malformed mutability");
          // Evaluated before the global is added, so an initializer cannot refer to its own
          // global.
          TRY(init, const_expr(s, *m, vt, imported_globals));
          TRYV(add_global(GlobalDef{vt, mut == 1, init}));
        }
        break;
      }
      case 7: {  // exports
        TRY(n, s.count(3));
        for (std::uint32_t i = 0; i < n; ++i) {
          Export e;
          TRY(name, s.name());
          e.name = std::move(name);
          TRY(kind, s.byte());
          TRY(index, s.u32());
          switch (kind) {
            case 0: CHECK(index < m->func_types.size(), "unknown function"); break;
            case 1: CHECK(index < m->tables.size(), "unknown table"); break;
            case 2: CHECK(index < m->memories.size(), "unknown memory"); break;
            case 3: CHECK(index < m->globals.size(), "unknown global"); break;
            default: return std::unexpected(Fail{"malformed export kind"});
          }
          // Names must differ across all kinds, so a function and a memory cannot share one. Each
          // export is compared with every earlier one, and the work grows with the square of their
          // number.
          for (const Export& other : m->exports)
            CHECK(other.name != e.name, "duplicate export name");
          e.kind = static_cast<ExternKind>(kind);
          e.index = index;
          m->exports.push_back(std::move(e));
        }
        break;
      }
      case 8: {  // start
        TRY(fi, s.u32());
        CHECK(fi < m->func_types.size(), "unknown function");
        const FuncType& ft = m->types[m->func_types[fi]];
        CHECK(ft.params.empty() && ft.results.empty(), "start function");
        m->start = fi;
        break;
      }
      case 9: {  // elements
        TRY(n, s.count(4));
        CHECK(n <= lim.max_element_segments,
              fill("the Wasm module exceeds the limit of {} active element segments",
                          lim.max_element_segments));
        for (std::uint32_t i = 0; i < n; ++i) {
          TRY(ti, s.u32());
          // Only table 0 can pass, and only when the module has a table, whether imported or its
          // own.
          CHECK(ti == 0 && !m->tables.empty(), "unknown table");
          TRY(off, const_expr(s, *m, ValType::I32, imported_globals));
          ElementSegment seg;
          // The offset is stored as it stands; decoding does not compare the segment's range with
          // the size of the table.
          seg.offset = static_cast<std::uint32_t>(off);
          TRY(k, s.count(1));
          seg.funcs.reserve(k);
          for (std::uint32_t j = 0; j < k; ++j) {
            TRY(fi, s.u32());
            CHECK(fi < m->func_types.size(), "unknown function");
            seg.funcs.push_back(fi);
          }
          m->elements.push_back(std::move(seg));
        }
        break;
      }
      case 10: {  // code
        TRY(n, s.count(1));
        CHECK(n == declared_funcs, "function and code section have inconsistent lengths");
        have_code = true;
        // Sized before the loop because f and the body compiler hold references into the vector,
        // which must not move while a body is compiled.
        m->funcs.resize(n);
        for (std::uint32_t i = 0; i < n; ++i) {
          TRY(sz, s.u32());
          TRY(fb, s.bytes(sz));
          body_bytes += sz;
          Reader b(fb.data(), fb.data() + fb.size());
          Function& f = m->funcs[i];
          // Bodies belong to defined functions only, so the imported ones are skipped: with 2
          // imports, body 0 is function 2.
          f.type = m->func_types[m->imported_funcs + i];
          const FuncType& ft = m->types[f.type];
          std::vector<OpType> locals;
          // Parameters are the first locals, so local.get 0 reads the first parameter, and
          // num_locals below includes them.
          for (ValType p : ft.params) locals.push_back(t(p));
          f.num_params = static_cast<std::uint32_t>(ft.params.size());
          TRY(groups, b.count(2));
          for (std::uint32_t g = 0; g < groups; ++g) {
            TRY(cnt, b.u32());
            TRY(vt, read_val_type(b));
            // Checked before the insertion, since a few bytes can declare billions of locals. The
            // 64-bit sum matters: 4294967295 more on top of 1 would wrap to 0 in 32 bits.
            CHECK(std::uint64_t{cnt} + locals.size() <= lim.max_locals, "too many locals");
            locals.insert(locals.end(), cnt, t(vt));
          }
          // push tests the stack limit only when an operand is pushed; this covers a body that has
          // many locals and no operands.
          CHECK(locals.size() <= value_slots, "too many locals");
          f.num_locals = static_cast<std::uint32_t>(locals.size());
          BodyCompiler bc(*m, f, std::move(locals),
                          ft.results.empty() ? 0 : t(ft.results[0]), value_slots);
          TRYV(bc.run(b));
          // run stops at the function's final end, so anything left in the body is an error.
          CHECK(b.done(), "section size mismatch");
        }
        break;
      }
      case 11: {  // data
        TRY(n, s.count(3));
        CHECK(n <= lim.max_data_segments,
              fill("the Wasm module exceeds the limit of {} active data segments",
                          lim.max_data_segments));
        for (std::uint32_t i = 0; i < n; ++i) {
          TRY(mi, s.u32());
          CHECK(mi == 0 && !m->memories.empty(), "unknown memory");
          TRY(off, const_expr(s, *m, ValType::I32, imported_globals));
          TRY(len, s.u32());
          TRY(data, s.bytes(len));
          DataSegment seg;
          seg.offset = static_cast<std::uint32_t>(off);
          // Copied out of the input, so the module does not depend on the caller's buffer.
          seg.bytes.assign(data.begin(), data.end());
          m->data.push_back(std::move(seg));
        }
        break;
      }
      default:
        break;
    }
    // Every non-custom section must be used up exactly; reading too far has already failed in the
    // section's own reader.
    CHECK(s.done(), "section size mismatch");
  }
  // The code section makes the same comparison when it is present; this covers its absence.
  CHECK(have_code || declared_funcs == 0, "function and code section have inconsistent lengths");
  // Applies only when a minimum is set and the bodies together reach min_avg_total bytes. The last
  // condition avoids dividing by zero. The average rounds down, so 1999 bytes in 2 functions count
  // as 999.
  if (lim.min_avg_bytes > 0 && body_bytes >= lim.min_avg_total && !m->funcs.empty()) {
    std::uint64_t avg = body_bytes / m->funcs.size();
    CHECK(avg >= lim.min_avg_bytes,
          fill("the Wasm module failed to meet the minimum average bytes per function "
                      "of {}: avg={}",
                      lim.min_avg_bytes, avg));
  }
  return m;
}

}  // namespace

// Runs decode and turns its error into a plain string. On success the module is handed out as
// const, so callers cannot change it through the pointer, and the input bytes are no longer
// needed.
std::expected<std::shared_ptr<const Module>, std::string> compile(
    std::span<const std::uint8_t> bytes, const EngineConfig& config) {
  auto m = decode(bytes, config);
  if (!m) return std::unexpected(std::move(m.error().text));
  return std::shared_ptr<const Module>(std::move(*m));
}

}  // namespace brevanto::wasm
