// The interpreter: instances, linear memory and the execution loop.
//
// Values live on one explicit stack of 64-bit words; a frame is (function, pc, frame
// base) on an explicit frame stack. A function's parameters and locals are the first
// words above its frame base, its operands follow. Each instruction costs one unit of
// fuel; when none is left the loop saves pc and stack height in the top frame and returns,
// and resume() re-enters the loop from there.
#include <sys/mman.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <type_traits>

#include "plugins/wasm/fill.hpp"
#include "plugins/wasm/module.hpp"

// Creates instances from compiled modules, runs their functions and meters the fuel and memory
// they use. Instance::create checks the store limits, sets up table, memory and globals, and runs
// the start function. Instance::call then writes the arguments to the stack and enters State::run,
// which handles nested calls by pushing frames instead of recursing in C++. A run ends finished,
// trapped or out of fuel; after the last, the caller adds fuel with set_fuel and continues with
// resume. State holds what a run touches, so an instance carries one call at a time, while
// MemoryPool counts the bytes of linear memory through atomics.
static_assert(std::endian::native == std::endian::little,
              "the interpreter copies linear memory in host byte order");

namespace brevanto::wasm {

namespace exec {

// One active call. fp is an index into State::stack and not a pointer, so it stays valid when the
// stack is resized; fn points into the module, which State keeps alive through its shared_ptr.
struct Frame {
  const Function* fn = nullptr;
  std::uint32_t pc = 0;
  std::uint32_t fp = 0;
  std::size_t sp = 0;  // saved operand height while a callee runs or fuel ran out
};

}  // namespace exec

using exec::Frame;

namespace {

constexpr std::uint64_t kPage = 65536;
// The bytes memory.copy and memory.fill move for one unit of fuel beyond the instruction's
// own.
constexpr std::uint64_t kBulkBytesPerFuel = 64;
// Marks a table slot that holds no function. create fills new tables with it, and call_indirect
// traps on it before using the slot as a function index.
constexpr std::uint32_t kNullElement = std::numeric_limits<std::uint32_t>::max();

// The stack is untyped: a 32-bit float sits in the low half of its word with the upper half zero.
// bit_cast moves the bits without converting the number, so 1.0f is held as 0x3F800000.
float f32_of(std::uint64_t b) { return std::bit_cast<float>(static_cast<std::uint32_t>(b)); }
double f64_of(std::uint64_t b) { return std::bit_cast<double>(b); }
std::uint64_t bits_of(float f) { return std::bit_cast<std::uint32_t>(f); }
std::uint64_t bits_of(double d) { return std::bit_cast<std::uint64_t>(d); }

// std::fmin would drop a NaN when the other operand is a number, so the NaN case comes first.
// Equal operands need a second test because -0 == +0 in C++: min(+0, -0) finds no sign bit on a
// and returns b, which is -0.
template <class F>
F wasm_min(F a, F b) {
  if (std::isnan(a) || std::isnan(b)) return a + b;  // a NaN, quiet
  if (a == b) return std::signbit(a) ? a : b;        // -0 is below +0
  return a < b ? a : b;
}
// Mirrors wasm_min with the sign choice reversed: for max(-0, +0) the sign bit of a is set, so b,
// the +0, is returned.
template <class F>
F wasm_max(F a, F b) {
  if (std::isnan(a) || std::isnan(b)) return a + b;
  if (a == b) return std::signbit(a) ? b : a;
  return a > b ? a : b;
}

}  // namespace

// The state behind an Instance, kept between calls. Frames and the value stack describe the
// current or suspended call; globals, table and linear memory outlast it, also when it traps.
struct Instance::State {
  std::shared_ptr<const Module> module;
  StoreLimits limits;
  // The defaults here and in value_slots are replaced by create with the module's own figures. The
  // depth counts frames, the entry call included; value_slots caps the stack in 64-bit words.
  std::uint32_t max_depth = 1024;
  std::uint32_t value_slots = 125000;
  std::vector<std::uint64_t> stack;
  std::vector<Frame> frames;
  std::vector<std::uint64_t> globals;
  // Function indices in the module's numbering, where imported functions come first; kNullElement
  // marks an empty slot.
  std::vector<std::uint32_t> table;
  std::uint8_t* mem = nullptr;
  // Size in bytes, changed only by resize_memory once the mapping has succeeded. It equals what
  // the pool has been charged, so the destructor can give back exactly this amount.
  std::uint64_t mem_size = 0;
  std::uint64_t mem_max_pages = 0;
  std::uint64_t fuel = 0;
  bool suspended = false;
  // Raised when the pool turns down a request and not lowered again, so it tells that a refusal
  // happened at some time, not that the latest growth failed.
  bool refused_by_pool = false;
  std::uint32_t entry_results = 0;
  // The type of the entry function's first result. run() needs it at the outermost return, since a
  // stack word carries no type.
  ValType entry_result_type = ValType::I32;

  // Also runs when create gives up halfway, so memory taken from the pool for a failed instance is
  // returned. With no memory mem_size is 0 and nothing changes in the pool.
  ~State() {
    if (mem != nullptr) munmap(mem, mem_size);
    if (limits.pool != nullptr) limits.pool->give_back(mem_size);
  }

  // Reserves `bytes` of zeroed memory in place of the current block; false when the
  // machine or the pool refuses. Memory only grows, so the pool is asked for the growth.
  bool resize_memory(std::uint64_t bytes) {
    if (bytes == mem_size) return true;
    if (bytes > std::numeric_limits<std::size_t>::max()) return false;
    // The pool is charged before the kernel is asked, so that concurrent requests cannot together
    // pass its capacity; a failed mapping below undoes the charge.
    if (limits.pool != nullptr && bytes > mem_size && !limits.pool->try_take(bytes - mem_size)) {
      refused_by_pool = true;
      return false;
    }
    void* p;
    if (mem == nullptr) {
      p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    } else {
      // The block may move, which makes older pointers into it stale. The loop therefore reads mem
      // afresh at each access instead of caching it. Pages added to an anonymous mapping start as
      // zero.
      p = mremap(mem, mem_size, bytes, MREMAP_MAYMOVE);
    }
    // On failure the old block is still mapped and mem and mem_size are untouched, so the instance
    // can go on with the memory it had.
    if (p == MAP_FAILED) {
      if (limits.pool != nullptr && bytes > mem_size) limits.pool->give_back(bytes - mem_size);
      return false;
    }
    mem = static_cast<std::uint8_t*>(p);
    mem_size = bytes;
    return true;
  }

  // memory.grow: the old size in pages, or -1.
  std::uint32_t grow(std::uint32_t delta) {
    // The sum is taken in 64 bits, so a huge delta cannot wrap around to a small size. With 2
    // pages and a delta of 3, pages is 5, the block becomes 327680 bytes and the result is 2.
    std::uint64_t old_pages = mem_size / kPage;
    std::uint64_t pages = old_pages + delta;
    if (pages > mem_max_pages || pages * kPage > limits.max_memory_bytes) return 0xFFFFFFFFu;
    // A delta of 0 only asks for the current size and makes no request to the system or the pool.
    if (delta != 0 && !resize_memory(pages * kPage)) return 0xFFFFFFFFu;
    return static_cast<std::uint32_t>(old_pages);
  }

  // Makes room for `slots` words in total, counted from the bottom of the stack; false when that
  // passes value_slots. The size at least doubles, with a floor of 128, so deep recursion does not
  // resize at each call: from 128 words a request for 300 gives 300, one for 200 gives 256. The
  // cap is applied last. A resize moves the words, so a caller holding stack.data() must fetch it
  // again.
  bool ensure_stack(std::uint64_t slots) {
    if (slots > value_slots) return false;
    if (slots > stack.size()) {
      std::uint64_t n = std::max<std::uint64_t>(stack.size() * 2, 128);
      n = std::min<std::uint64_t>(std::max(n, slots), value_slots);
      stack.resize(n);
    }
    return true;
  }

  // Runs the top frame until the entry function returns, a trap occurs or fuel runs out. Needs at
  // least one frame, and stack room already reserved for it; call() and the call instructions see
  // to both.
  Outcome run();
};

namespace {

// A truncation towards zero that saturates: NaN is 0, a value beyond the integer range
// its nearest end.
template <class I, class F>
I saturate(F a) {
  constexpr int bits = static_cast<int>(sizeof(I) * 8);
  if (std::isnan(a)) return 0;
  if constexpr (std::is_signed_v<I>) {
    constexpr F bound = static_cast<F>(std::uint64_t{1} << (bits - 1));  // 2^(bits-1), exact
    if (a < -bound) return std::numeric_limits<I>::min();
    if (a >= bound) return std::numeric_limits<I>::max();
  } else {
    // 2^bits is built by doubling because shifting a 64-bit one by 64 places is undefined.
    constexpr F bound = F{2} * static_cast<F>(std::uint64_t{1} << (bits - 1));  // 2^bits, exact
    // Values between -1 and 0 pass this test and the cast truncates them to 0, so -0.5 and -7 both
    // give 0.
    if (!(a > F{-1})) return 0;
    if (a >= bound) return std::numeric_limits<I>::max();
  }
  return static_cast<I>(a);
}

// Ends the current call for good: with the frames gone, resume() reports that nothing is
// suspended. Writes made to memory, globals and table before the trap stay.
Outcome trap(Instance::State& s, std::string text) {
  s.frames.clear();
  s.suspended = false;
  Outcome o;
  o.kind = Outcome::Kind::Trapped;
  o.message = std::move(text);
  return o;
}

}  // namespace

Outcome Instance::State::run() {
  // The top frame is mirrored in locals for speed. While the loop runs, these locals are the truth
  // and the frame's pc and sp are stale; they must be written back before a call or a suspension.
  Frame* top = &frames.back();
  const Function* fn = top->fn;
  const Ins* code = fn->code.data();
  std::uint32_t pc = top->pc;
  std::uint32_t fp = top->fp;
  std::size_t sp = top->sp;
  std::uint64_t* st = stack.data();
  const Module& m = *module;

// Leaves run() at once. The do/while makes it a single statement, so it can follow an `if` without
// braces.
#define TRAP(text)           \
  do {                       \
    return trap(*this, text); \
  } while (0)
#define POP() st[--sp]
#define TOP() st[sp - 1]
#define PUSH(v) st[sp++] = (v)
// The operand macros end in their own `break`, so a case that uses one needs none. The right
// operand is popped and the result overwrites the left one. Arithmetic is unsigned and wraps
// modulo 2^32: 0xFFFFFFFF + 1 gives 0. Storing through std::uint32_t keeps the upper half of the
// word zero.
#define BIN32(expr)                                             \
  {                                                             \
    std::uint32_t b = static_cast<std::uint32_t>(st[--sp]);     \
    std::uint32_t a = static_cast<std::uint32_t>(st[sp - 1]);   \
    st[sp - 1] = static_cast<std::uint32_t>(expr);              \
    break;                                                      \
  }
#define BIN64(expr)             \
  {                             \
    std::uint64_t b = st[--sp]; \
    std::uint64_t a = st[sp - 1]; \
    st[sp - 1] = (expr);        \
    break;                      \
  }
// Ordinary C++ comparison gives the wanted NaN results: each relation with a NaN is 0, except !=
// which is 1. The result is an i32 even though the operands are floats.
#define CMPF32(op)                                  \
  {                                                 \
    float b = f32_of(st[--sp]);                     \
    float a = f32_of(st[sp - 1]);                   \
    st[sp - 1] = (a op b) ? 1u : 0u;                \
    break;                                          \
  }
#define CMPF64(op)                                  \
  {                                                 \
    double b = f64_of(st[--sp]);                    \
    double a = f64_of(st[sp - 1]);                  \
    st[sp - 1] = (a op b) ? 1u : 0u;                \
    break;                                          \
  }
#define UNF32(expr)                  \
  {                                  \
    float a = f32_of(st[sp - 1]);    \
    st[sp - 1] = bits_of(static_cast<float>(expr)); \
    break;                           \
  }
#define UNF64(expr)                  \
  {                                  \
    double a = f64_of(st[sp - 1]);   \
    st[sp - 1] = bits_of(static_cast<double>(expr)); \
    break;                           \
  }
// The cast back to float rounds the result to single precision before its bits are stored.
#define BINF32(expr)                 \
  {                                  \
    float b = f32_of(st[--sp]);      \
    float a = f32_of(st[sp - 1]);    \
    st[sp - 1] = bits_of(static_cast<float>(expr)); \
    break;                           \
  }
#define BINF64(expr)                 \
  {                                  \
    double b = f64_of(st[--sp]);     \
    double a = f64_of(st[sp - 1]);   \
    st[sp - 1] = bits_of(static_cast<double>(expr)); \
    break;                           \
  }
// Address and offset are added in 64 bits, so 0xFFFFFFFF plus 16 stays above 4 GiB and traps
// instead of wrapping to 15. With one page, a 4-byte access at 65532 ends exactly at 65536 and is
// allowed; at 65533 it traps. With no memory mem_size is 0, so an access of one byte or more traps
// before the null mem is used.
#define EA(n)                                                            \
  std::uint64_t ea = static_cast<std::uint32_t>(st[sp - 1]) + std::uint64_t{in.a}; \
  if (ea + (n) > mem_size) TRAP("out of bounds memory access")
// The loaded value replaces the address in place, so the height does not change. memcpy is used
// because addresses need not be aligned; conv decides between sign and zero extension.
#define LOAD(T, n, conv)          \
  {                               \
    EA(n);                        \
    T v;                          \
    std::memcpy(&v, mem + ea, n); \
    st[sp - 1] = (conv);          \
    break;                        \
  }
// The value lies above the address, so it is popped first to bring the address to the top for EA.
// The address is dropped after the write. An out-of-bounds store traps before a byte is written.
#define STORE(T, n)                                            \
  {                                                            \
    std::uint64_t val = st[--sp];                              \
    EA(n);                                                     \
    T v = static_cast<T>(val);                                 \
    std::memcpy(mem + ea, &v, n);                              \
    --sp;                                                      \
    break;                                                     \
  }
// The upper half of `word` is the number of values carried along, the lower half the height to cut
// back to, counted from fp and so including the locals. One value at most is moved. With fp 10,
// height 3 and arity 1, the top value goes to st[13] and sp becomes 14. The copy must come before
// sp changes. There is no `break` inside, unlike the operand macros.
#define BRANCH(word, to)                                             \
  {                                                                  \
    std::uint32_t arity = static_cast<std::uint32_t>((word) >> 32);  \
    std::size_t h = fp + static_cast<std::uint32_t>(word);           \
    if (arity != 0) st[h] = st[sp - 1];                              \
    sp = h + arity;                                                  \
    pc = (to);                                                       \
  }

  for (;;) {
#ifndef BREVANTO_WASM_NO_FUEL
    // Tested before the fetch, so the saved pc names an instruction that has not run and nothing
    // is repeated or lost on resume. Only the top frame needs saving, as its callers stored their
    // pc when they made their calls.
    if (fuel == 0) {
      top->pc = pc;
      top->sp = sp;
      suspended = true;
      Outcome o;
      o.kind = Outcome::Kind::OutOfFuel;
      o.needed = 1;
      return o;
    }
    --fuel;
#endif
    // pc already points past this instruction from here on. Branches overwrite it, a call saves it
    // as the return address, and a bulk operation that suspends has to step it back.
    const Ins& in = code[pc++];
    switch (in.op) {
      case 0x00: TRAP("wasm `unreachable` instruction executed");
      case 0x0C: BRANCH(in.b, in.a); break;
      case 0x0D:
        if (static_cast<std::uint32_t>(st[--sp]) != 0) BRANCH(in.b, in.a);
        break;
      case 0x0E: {
        std::uint32_t i = static_cast<std::uint32_t>(st[--sp]);
        // An index beyond the list selects the last entry as the default: with in.b equal to 2, an
        // index of 7 becomes 2. The comparison is unsigned, so a negative i32 also lands there.
        if (i > in.b) i = static_cast<std::uint32_t>(in.b);
        const BranchTarget& t = fn->tables[in.a + i];
        BRANCH(t.word, t.pc);
        break;
      }
      // This test and the plain jump change only pc; unlike BRANCH they leave the operands below
      // as they are.
      case kOpBrIfZero:
        if (static_cast<std::uint32_t>(st[--sp]) == 0) pc = in.a;
        break;
      case kOpJump: pc = in.a; break;
      case 0x0F: {  // return
        std::uint32_t arity = in.a;
        // The result lands where the callee's first word was, which is where the caller's
        // arguments began. With fp 5 and one result, it goes to st[5] and sp becomes 6, so the
        // caller sees its arguments replaced by the result.
        if (arity != 0) st[fp] = st[sp - 1];
        sp = fp + arity;
        frames.pop_back();
        // The entry function has returned. The stack keeps its size for the next call; only the
        // frame is gone.
        if (frames.empty()) {
          suspended = false;
          Outcome o;
          o.kind = Outcome::Kind::Finished;
          if (arity != 0) o.results.push_back(Value{entry_result_type, st[fp]});
          return o;
        }
        // The caller's sp is not read back from its frame: sp, just set from the callee's fp and
        // arity, is already the caller's new height.
        top = &frames.back();
        fn = top->fn;
        code = fn->code.data();
        pc = top->pc;
        fp = top->fp;
        break;
      }
      case 0x10:
      case 0x11: {  // call, call_indirect
        std::uint32_t fi;
        if (in.op == 0x10) {
          fi = in.a;
        } else {
          std::uint32_t i = static_cast<std::uint32_t>(st[--sp]);
          // Three checks in a fixed order: the slot must exist, must be filled, and its function
          // must have the expected type. Types are compared by content, so two different type
          // indices with equal types match.
          if (i >= table.size()) TRAP("undefined element");
          fi = table[i];
          if (fi == kNullElement) TRAP("uninitialized element");
          if (!(m.types[m.func_types[fi]] == m.types[in.a])) TRAP("indirect call type mismatch");
        }
        // funcs holds only the module's own functions, so the count of imported ones is subtracted
        // from the index.
        const Function* callee = &m.funcs[fi - m.imported_funcs];
        if (frames.size() >= max_depth) TRAP("call stack exhausted");
        // The arguments already on the caller's stack become the callee's first locals without
        // being copied. num_locals includes the parameters: with sp 20, 2 parameters and 5 locals,
        // new_fp is 18, words 20 to 22 are zeroed and the operands start at 23.
        std::size_t new_fp = sp - callee->num_params;
        // Room for the locals and the greatest operand height is reserved once here, which is why
        // PUSH has no bounds check. A max_height that is too low would let pushes run past the
        // stack.
        if (!ensure_stack(std::uint64_t{new_fp} + callee->num_locals + callee->max_height))
          TRAP("call stack exhausted");
        // ensure_stack may have moved the stack, so the cached pointer has to be renewed before
        // the fill below.
        st = stack.data();
        // Must precede push_back, which can move the frames and leave `top` dangling.
        top->pc = pc;
        top->sp = new_fp;
        std::fill(st + sp, st + new_fp + callee->num_locals, std::uint64_t{0});
        frames.push_back(Frame{callee, 0, static_cast<std::uint32_t>(new_fp), 0});
        top = &frames.back();
        fn = callee;
        code = fn->code.data();
        pc = 0;
        fp = static_cast<std::uint32_t>(new_fp);
        sp = new_fp + callee->num_locals;
        break;
      }
      case 0x1A: --sp; break;
      case 0x1B: {
        std::uint32_t c = static_cast<std::uint32_t>(st[--sp]);
        std::uint64_t b = st[--sp];
        // c and b are popped and a is left on top: a non-zero condition keeps a, zero replaces it
        // with b.
        if (c == 0) st[sp - 1] = b;
        break;
      }
      case 0x20: PUSH(st[fp + in.a]); break;
      case 0x21: st[fp + in.a] = POP(); break;
      case 0x22: st[fp + in.a] = TOP(); break;
      case 0x23: PUSH(globals[in.a]); break;
      case 0x24: globals[in.a] = POP(); break;

      case 0x28: LOAD(std::uint32_t, 4, v)
      case 0x29: LOAD(std::uint64_t, 8, v)
      case 0x2A: LOAD(std::uint32_t, 4, v)
      case 0x2B: LOAD(std::uint64_t, 8, v)
      case 0x2C: LOAD(std::int8_t, 1, static_cast<std::uint32_t>(static_cast<std::int32_t>(v)))
      case 0x2D: LOAD(std::uint8_t, 1, v)
      case 0x2E: LOAD(std::int16_t, 2, static_cast<std::uint32_t>(static_cast<std::int32_t>(v)))
      case 0x2F: LOAD(std::uint16_t, 2, v)
      case 0x30: LOAD(std::int8_t, 1, static_cast<std::uint64_t>(static_cast<std::int64_t>(v)))
      case 0x31: LOAD(std::uint8_t, 1, v)
      case 0x32: LOAD(std::int16_t, 2, static_cast<std::uint64_t>(static_cast<std::int64_t>(v)))
      case 0x33: LOAD(std::uint16_t, 2, v)
      case 0x34: LOAD(std::int32_t, 4, static_cast<std::uint64_t>(static_cast<std::int64_t>(v)))
      case 0x35: LOAD(std::uint32_t, 4, v)
      case 0x36: STORE(std::uint32_t, 4)
      case 0x37: STORE(std::uint64_t, 8)
      case 0x38: STORE(std::uint32_t, 4)
      case 0x39: STORE(std::uint64_t, 8)
      case 0x3A: STORE(std::uint8_t, 1)
      case 0x3B: STORE(std::uint16_t, 2)
      case 0x3C: STORE(std::uint8_t, 1)
      case 0x3D: STORE(std::uint16_t, 2)
      case 0x3E: STORE(std::uint32_t, 4)
      case 0x3F: PUSH(mem_size / kPage); break;
      case 0x40: {
        std::uint32_t delta = static_cast<std::uint32_t>(TOP());
        // A failure pushes 0xFFFFFFFF, the i32 -1, and the program goes on. Growing may move mem
        // but not the value stack, so st stays valid.
        TOP() = grow(delta);
        break;
      }
      case 0x41:
      case 0x42:
      case 0x43:
      case 0x44: PUSH(in.b); break;

      // The cast limits the test to the low half, as the operand is an i32; the i64 form below at
      // 0x50 compares the whole word.
      case 0x45: st[sp - 1] = static_cast<std::uint32_t>(st[sp - 1]) == 0 ? 1u : 0u; break;
      case 0x46: BIN32(a == b)
      case 0x47: BIN32(a != b)
      case 0x48: BIN32(static_cast<std::int32_t>(a) < static_cast<std::int32_t>(b))
      case 0x49: BIN32(a < b)
      case 0x4A: BIN32(static_cast<std::int32_t>(a) > static_cast<std::int32_t>(b))
      case 0x4B: BIN32(a > b)
      case 0x4C: BIN32(static_cast<std::int32_t>(a) <= static_cast<std::int32_t>(b))
      case 0x4D: BIN32(a <= b)
      case 0x4E: BIN32(static_cast<std::int32_t>(a) >= static_cast<std::int32_t>(b))
      case 0x4F: BIN32(a >= b)
      case 0x50: st[sp - 1] = st[sp - 1] == 0 ? 1u : 0u; break;
      case 0x51: BIN64(a == b ? 1u : 0u)
      case 0x52: BIN64(a != b ? 1u : 0u)
      case 0x53: BIN64(static_cast<std::int64_t>(a) < static_cast<std::int64_t>(b) ? 1u : 0u)
      case 0x54: BIN64(a < b ? 1u : 0u)
      case 0x55: BIN64(static_cast<std::int64_t>(a) > static_cast<std::int64_t>(b) ? 1u : 0u)
      case 0x56: BIN64(a > b ? 1u : 0u)
      case 0x57: BIN64(static_cast<std::int64_t>(a) <= static_cast<std::int64_t>(b) ? 1u : 0u)
      case 0x58: BIN64(a <= b ? 1u : 0u)
      case 0x59: BIN64(static_cast<std::int64_t>(a) >= static_cast<std::int64_t>(b) ? 1u : 0u)
      case 0x5A: BIN64(a >= b ? 1u : 0u)
      case 0x5B: CMPF32(==)
      case 0x5C: CMPF32(!=)
      case 0x5D: CMPF32(<)
      case 0x5E: CMPF32(>)
      case 0x5F: CMPF32(<=)
      case 0x60: CMPF32(>=)
      case 0x61: CMPF64(==)
      case 0x62: CMPF64(!=)
      case 0x63: CMPF64(<)
      case 0x64: CMPF64(>)
      case 0x65: CMPF64(<=)
      case 0x66: CMPF64(>=)

      case 0x67: st[sp - 1] = std::countl_zero(static_cast<std::uint32_t>(st[sp - 1])); break;
      case 0x68: st[sp - 1] = std::countr_zero(static_cast<std::uint32_t>(st[sp - 1])); break;
      case 0x69: st[sp - 1] = std::popcount(static_cast<std::uint32_t>(st[sp - 1])); break;
      case 0x6A: BIN32(a + b)
      case 0x6B: BIN32(a - b)
      case 0x6C: BIN32(a * b)
      case 0x6D: {
        std::int32_t b = static_cast<std::int32_t>(st[--sp]);
        std::int32_t a = static_cast<std::int32_t>(st[sp - 1]);
        if (b == 0) TRAP("integer divide by zero");
        // The smallest i32 divided by -1 would be 2147483648, which does not fit and is undefined
        // in C++, so it traps.
        if (a == std::numeric_limits<std::int32_t>::min() && b == -1) TRAP("integer overflow");
        st[sp - 1] = static_cast<std::uint32_t>(a / b);
        break;
      }
      case 0x6E: {
        std::uint32_t b = static_cast<std::uint32_t>(st[--sp]);
        std::uint32_t a = static_cast<std::uint32_t>(st[sp - 1]);
        if (b == 0) TRAP("integer divide by zero");
        st[sp - 1] = a / b;
        break;
      }
      case 0x6F: {
        std::int32_t b = static_cast<std::int32_t>(st[--sp]);
        std::int32_t a = static_cast<std::int32_t>(st[sp - 1]);
        if (b == 0) TRAP("integer divide by zero");
        // A remainder by -1 is 0 for each dividend, but C++ leaves it undefined for the smallest
        // one, where the hardware may fault. The result is therefore given without dividing, and
        // unlike the division this case does not trap.
        st[sp - 1] = b == -1 ? 0u : static_cast<std::uint32_t>(a % b);
        break;
      }
      case 0x70: {
        std::uint32_t b = static_cast<std::uint32_t>(st[--sp]);
        std::uint32_t a = static_cast<std::uint32_t>(st[sp - 1]);
        if (b == 0) TRAP("integer divide by zero");
        st[sp - 1] = a % b;
        break;
      }
      case 0x71: BIN32(a & b)
      case 0x72: BIN32(a | b)
      case 0x73: BIN32(a ^ b)
      case 0x74: BIN32(a << (b & 31))
      case 0x75: BIN32(static_cast<std::int32_t>(a) >> (b & 31))
      case 0x76: BIN32(a >> (b & 31))
      case 0x77: BIN32(std::rotl(a, static_cast<int>(b & 31)))
      case 0x78: BIN32(std::rotr(a, static_cast<int>(b & 31)))

      case 0x79: st[sp - 1] = static_cast<std::uint64_t>(std::countl_zero(st[sp - 1])); break;
      case 0x7A: st[sp - 1] = static_cast<std::uint64_t>(std::countr_zero(st[sp - 1])); break;
      case 0x7B: st[sp - 1] = static_cast<std::uint64_t>(std::popcount(st[sp - 1])); break;
      case 0x7C: BIN64(a + b)
      case 0x7D: BIN64(a - b)
      case 0x7E: BIN64(a * b)
      case 0x7F: {
        std::int64_t b = static_cast<std::int64_t>(st[--sp]);
        std::int64_t a = static_cast<std::int64_t>(st[sp - 1]);
        if (b == 0) TRAP("integer divide by zero");
        // The same two traps as for i32, here for the quotient 2^63, which is one above the
        // largest i64.
        if (a == std::numeric_limits<std::int64_t>::min() && b == -1) TRAP("integer overflow");
        st[sp - 1] = static_cast<std::uint64_t>(a / b);
        break;
      }
      case 0x80: {
        std::uint64_t b = st[--sp];
        std::uint64_t a = st[sp - 1];
        if (b == 0) TRAP("integer divide by zero");
        st[sp - 1] = a / b;
        break;
      }
      case 0x81: {
        std::int64_t b = static_cast<std::int64_t>(st[--sp]);
        std::int64_t a = static_cast<std::int64_t>(st[sp - 1]);
        if (b == 0) TRAP("integer divide by zero");
        st[sp - 1] = b == -1 ? 0u : static_cast<std::uint64_t>(a % b);
        break;
      }
      case 0x82: {
        std::uint64_t b = st[--sp];
        std::uint64_t a = st[sp - 1];
        if (b == 0) TRAP("integer divide by zero");
        st[sp - 1] = a % b;
        break;
      }
      case 0x83: BIN64(a & b)
      case 0x84: BIN64(a | b)
      case 0x85: BIN64(a ^ b)
      case 0x86: BIN64(a << (b & 63))
      case 0x87: BIN64(static_cast<std::uint64_t>(static_cast<std::int64_t>(a) >> (b & 63)))
      case 0x88: BIN64(a >> (b & 63))
      case 0x89: BIN64(std::rotl(a, static_cast<int>(b & 63)))
      case 0x8A: BIN64(std::rotr(a, static_cast<int>(b & 63)))

      case 0x8B: st[sp - 1] &= 0x7FFFFFFFu; break;
      // Sign changes work on the bits and not through float arithmetic, so a NaN keeps its
      // payload. The mask keeps the upper half of the word zero.
      case 0x8C: st[sp - 1] = (st[sp - 1] ^ 0x80000000u) & 0xFFFFFFFFu; break;
      case 0x8D: UNF32(std::ceil(a))
      case 0x8E: UNF32(std::floor(a))
      case 0x8F: UNF32(std::trunc(a))
      case 0x90: UNF32(std::nearbyint(a))
      case 0x91: UNF32(std::sqrt(a))
      case 0x92: BINF32(a + b)
      case 0x93: BINF32(a - b)
      case 0x94: BINF32(a * b)
      case 0x95: BINF32(a / b)
      case 0x96: BINF32(wasm_min(a, b))
      case 0x97: BINF32(wasm_max(a, b))
      case 0x98: {
        // Takes the sign bit from b and the rest from a, again on the raw bits, so NaNs pass
        // through unaltered.
        std::uint64_t b = st[--sp];
        st[sp - 1] = (st[sp - 1] & 0x7FFFFFFFu) | (b & 0x80000000u);
        break;
      }
      case 0x99: st[sp - 1] &= 0x7FFFFFFFFFFFFFFFull; break;
      case 0x9A: st[sp - 1] ^= 0x8000000000000000ull; break;
      case 0x9B: UNF64(std::ceil(a))
      case 0x9C: UNF64(std::floor(a))
      case 0x9D: UNF64(std::trunc(a))
      case 0x9E: UNF64(std::nearbyint(a))
      case 0x9F: UNF64(std::sqrt(a))
      case 0xA0: BINF64(a + b)
      case 0xA1: BINF64(a - b)
      case 0xA2: BINF64(a * b)
      case 0xA3: BINF64(a / b)
      case 0xA4: BINF64(wasm_min(a, b))
      case 0xA5: BINF64(wasm_max(a, b))
      case 0xA6: {
        std::uint64_t b = st[--sp];
        st[sp - 1] = (st[sp - 1] & 0x7FFFFFFFFFFFFFFFull) | (b & 0x8000000000000000ull);
        break;
      }

      // An i64 is cut to its low half here. The extension at 0xAD uses the same mask, because an
      // unsigned i32 widened to 64 bits is just its zero-extended word.
      case 0xA7: st[sp - 1] &= 0xFFFFFFFFu; break;
      case 0xA8: {
        float a = f32_of(st[sp - 1]);
        if (std::isnan(a)) TRAP("invalid conversion to integer");
        // Both limits are exact powers of two in float. The lower one may be inclusive because no
        // float lies between -2147483649 and -2147483648, so no fraction that would truncate into
        // range is turned away.
        if (!(a >= -2147483648.0f && a < 2147483648.0f)) TRAP("integer overflow");
        st[sp - 1] = static_cast<std::uint32_t>(static_cast<std::int32_t>(a));
        break;
      }
      case 0xA9: {
        float a = f32_of(st[sp - 1]);
        if (std::isnan(a)) TRAP("invalid conversion to integer");
        // Fractions above -1 truncate to 0 and are accepted: -0.5 gives 0, while -1 traps.
        if (!(a > -1.0f && a < 4294967296.0f)) TRAP("integer overflow");
        st[sp - 1] = static_cast<std::uint32_t>(a);
        break;
      }
      case 0xAA: {
        double a = f64_of(st[sp - 1]);
        if (std::isnan(a)) TRAP("invalid conversion to integer");
        // Unlike a float, a double can hold fractions just below the smallest i32. -2147483648.5
        // truncates to -2147483648 and is accepted, so the lower limit is exclusive at
        // -2147483649.
        if (!(a > -2147483649.0 && a < 2147483648.0)) TRAP("integer overflow");
        st[sp - 1] = static_cast<std::uint32_t>(static_cast<std::int32_t>(a));
        break;
      }
      case 0xAB: {
        double a = f64_of(st[sp - 1]);
        if (std::isnan(a)) TRAP("invalid conversion to integer");
        if (!(a > -1.0 && a < 4294967296.0)) TRAP("integer overflow");
        st[sp - 1] = static_cast<std::uint32_t>(a);
        break;
      }
      case 0xAC:
        st[sp - 1] = static_cast<std::uint64_t>(
            static_cast<std::int64_t>(static_cast<std::int32_t>(st[sp - 1])));
        break;
      case 0xAD: st[sp - 1] &= 0xFFFFFFFFu; break;
      case 0xAE: {
        float a = f32_of(st[sp - 1]);
        if (std::isnan(a)) TRAP("invalid conversion to integer");
        // 2^63 is excluded at the top because it is the first value that no longer fits. Testing
        // against the largest i64 instead would round that to 2^63 as a float and let it through.
        if (!(a >= -9223372036854775808.0f && a < 9223372036854775808.0f))
          TRAP("integer overflow");
        st[sp - 1] = static_cast<std::uint64_t>(static_cast<std::int64_t>(a));
        break;
      }
      case 0xAF: {
        float a = f32_of(st[sp - 1]);
        if (std::isnan(a)) TRAP("invalid conversion to integer");
        if (!(a > -1.0f && a < 18446744073709551616.0f)) TRAP("integer overflow");
        st[sp - 1] = static_cast<std::uint64_t>(a);
        break;
      }
      case 0xB0: {
        double a = f64_of(st[sp - 1]);
        if (std::isnan(a)) TRAP("invalid conversion to integer");
        if (!(a >= -9223372036854775808.0 && a < 9223372036854775808.0)) TRAP("integer overflow");
        st[sp - 1] = static_cast<std::uint64_t>(static_cast<std::int64_t>(a));
        break;
      }
      case 0xB1: {
        double a = f64_of(st[sp - 1]);
        if (std::isnan(a)) TRAP("invalid conversion to integer");
        if (!(a > -1.0 && a < 18446744073709551616.0)) TRAP("integer overflow");
        st[sp - 1] = static_cast<std::uint64_t>(a);
        break;
      }
      case 0xB2:
        // The cast picks the signed reading of the low half: 0xFFFFFFFF becomes -1.0f here and, in
        // the unsigned case after it, about 4.29e9.
        st[sp - 1] = bits_of(static_cast<float>(static_cast<std::int32_t>(st[sp - 1])));
        break;
      case 0xB3:
        st[sp - 1] = bits_of(static_cast<float>(static_cast<std::uint32_t>(st[sp - 1])));
        break;
      case 0xB4:
        st[sp - 1] = bits_of(static_cast<float>(static_cast<std::int64_t>(st[sp - 1])));
        break;
      case 0xB5: st[sp - 1] = bits_of(static_cast<float>(st[sp - 1])); break;
      case 0xB6: st[sp - 1] = bits_of(static_cast<float>(f64_of(st[sp - 1]))); break;
      case 0xB7:
        st[sp - 1] = bits_of(static_cast<double>(static_cast<std::int32_t>(st[sp - 1])));
        break;
      case 0xB8:
        st[sp - 1] = bits_of(static_cast<double>(static_cast<std::uint32_t>(st[sp - 1])));
        break;
      case 0xB9:
        st[sp - 1] = bits_of(static_cast<double>(static_cast<std::int64_t>(st[sp - 1])));
        break;
      case 0xBA: st[sp - 1] = bits_of(static_cast<double>(st[sp - 1])); break;
      case 0xBB: st[sp - 1] = bits_of(static_cast<double>(f32_of(st[sp - 1]))); break;
      case 0xBC:
      case 0xBD:
      case 0xBE:
      case 0xBF: break;  // reinterpretations keep the bits

      // Sign extension: an i32 is held zero-extended, an i64 whole.
      case 0xC0: st[sp - 1] = static_cast<std::uint32_t>(std::int32_t{static_cast<std::int8_t>(st[sp - 1])}); break;
      // With 0x8000 in the low bits the result is 0xFFFF8000: signed widening to 32 bits first,
      // then a zero upper half, as an i32 requires.
      case 0xC1: st[sp - 1] = static_cast<std::uint32_t>(std::int32_t{static_cast<std::int16_t>(st[sp - 1])}); break;
      case 0xC2: st[sp - 1] = static_cast<std::uint64_t>(std::int64_t{static_cast<std::int8_t>(st[sp - 1])}); break;
      case 0xC3: st[sp - 1] = static_cast<std::uint64_t>(std::int64_t{static_cast<std::int16_t>(st[sp - 1])}); break;
      case 0xC4: st[sp - 1] = static_cast<std::uint64_t>(std::int64_t{static_cast<std::int32_t>(st[sp - 1])}); break;

      // The saturating conversions: NaN gives 0, values beyond the range its nearest end.
      case kOpPrefixed + 0: st[sp - 1] = static_cast<std::uint32_t>(saturate<std::int32_t>(f32_of(st[sp - 1]))); break;
      case kOpPrefixed + 1: st[sp - 1] = saturate<std::uint32_t>(f32_of(st[sp - 1])); break;
      case kOpPrefixed + 2: st[sp - 1] = static_cast<std::uint32_t>(saturate<std::int32_t>(f64_of(st[sp - 1]))); break;
      case kOpPrefixed + 3: st[sp - 1] = saturate<std::uint32_t>(f64_of(st[sp - 1])); break;
      case kOpPrefixed + 4: st[sp - 1] = static_cast<std::uint64_t>(saturate<std::int64_t>(f32_of(st[sp - 1]))); break;
      case kOpPrefixed + 5: st[sp - 1] = saturate<std::uint64_t>(f32_of(st[sp - 1])); break;
      case kOpPrefixed + 6: st[sp - 1] = static_cast<std::uint64_t>(saturate<std::int64_t>(f64_of(st[sp - 1]))); break;
      case kOpPrefixed + 7: st[sp - 1] = saturate<std::uint64_t>(f64_of(st[sp - 1])); break;

      // memory.copy (dst, src, n) and memory.fill (dst, byte, n): bounds checked whole before
      // any byte moves; a length costs one more unit of fuel per kBulkBytesPerFuel bytes, so
      // a loop over large copies spends its budget as a loop over stores would.
      case kOpPrefixed + 10:
      case kOpPrefixed + 11: {
        // The three operands are read without popping them, since the instruction may have to
        // suspend below and then needs them again on resume.
        const std::uint64_t n = static_cast<std::uint32_t>(st[sp - 1]);
#ifndef BREVANTO_WASM_NO_FUEL
        // 1000 bytes give 15 extra units, 16 with the instruction's own; fewer than 64 bytes cost
        // nothing more.
        const std::uint64_t extra = n / kBulkBytesPerFuel;
        // The whole price must be at hand before a byte moves, so the operation is not done in
        // parts. `needed` reports the full price, extra plus 1, because the instruction starts
        // over and pays its own unit again. Resuming with less suspends at the same place.
        if (fuel < extra) {
          ++fuel;  // the unit taken for this instruction: it runs again on resume
          top->pc = pc - 1;
          top->sp = sp;
          suspended = true;
          Outcome o;
          o.kind = Outcome::Kind::OutOfFuel;
          o.needed = extra + 1;
          return o;
        }
        fuel -= extra;
#endif
        const std::uint64_t second = static_cast<std::uint32_t>(st[sp - 2]);
        const std::uint64_t dst = static_cast<std::uint32_t>(st[sp - 3]);
        sp -= 3;
        // The sums are 64-bit and cannot wrap. A length of 0 is still checked: dst equal to
        // mem_size passes, one byte beyond it traps.
        if (dst + n > mem_size) TRAP("out of bounds memory access");
        if (in.op == kOpPrefixed + 10) {
          if (second + n > mem_size) TRAP("out of bounds memory access");
          // memmove handles source and destination ranges that overlap. The length test avoids
          // handing it a null mem when the instance has no memory.
          if (n != 0) std::memmove(mem + dst, mem + second, n);
        } else if (n != 0) {
          std::memset(mem + dst, static_cast<int>(second & 0xFF), n);
        }
        break;
      }
      // An opcode without a case ends the call instead of being skipped.
      default: TRAP("invalid compiled instruction");
    }
  }
#undef TRAP
#undef POP
#undef TOP
#undef PUSH
#undef BIN32
#undef BIN64
#undef CMPF32
#undef CMPF64
#undef UNF32
#undef UNF64
#undef BINF32
#undef BINF64
#undef EA
#undef LOAD
#undef STORE
#undef BRANCH
}

Instance::Instance() : s_(std::make_unique<State>()) {}
Instance::~Instance() = default;

const Module& Instance::module() const { return *s_->module; }

// A linear search in export order; null when no name matches. The pointer refers into the module.
const Export* Instance::find_export(std::string_view name) const {
  for (const Export& e : s_->module->exports)
    if (e.name == name) return &e;
  return nullptr;
}

// Replaces the remaining fuel and does not add to it. After an OutOfFuel outcome it has to be set
// before resume(), at least to Outcome::needed for the pending instruction to run.
void Instance::set_fuel(std::uint64_t fuel) { s_->fuel = fuel; }
std::uint64_t Instance::fuel() const { return s_->fuel; }
bool Instance::suspended() const { return s_->suspended; }

// Empty when there is no memory. The span is a view of the current block: once memory.grow has
// run, it may point to an address no longer mapped, so fetch it again after call() or resume().
std::span<std::uint8_t> Instance::memory() {
  return {s_->mem, static_cast<std::size_t>(s_->mem_size)};
}
std::uint64_t Instance::memory_size() const { return s_->mem_size; }

bool Instance::refused_by_pool() const { return s_->refused_by_pool; }

bool MemoryPool::try_take(std::uint64_t bytes) {
  std::uint64_t now = in_use_.load();
  for (;;) {
    // Written as a subtraction so that a huge request cannot overflow a sum; it relies on `now`
    // not exceeding the capacity. With a capacity of 150 and 100 in use, 60 is refused and 50
    // accepted.
    if (bytes > capacity_ - now) return false;
    // When another thread changed the counter, the failed exchange loads its new value into `now`,
    // and the capacity test is repeated with it.
    if (in_use_.compare_exchange_weak(now, now + bytes)) break;
  }
  std::uint64_t seen = peak_.load();
  // Raises the peak to this request's total unless another thread has already recorded a higher
  // one; a failed exchange refreshes `seen`.
  while (now + bytes > seen && !peak_.compare_exchange_weak(seen, now + bytes)) {
  }
  return true;
}

// There is no check here: callers must return just what try_take granted them, or the count goes
// wrong for the other users of the pool.
void MemoryPool::give_back(std::uint64_t bytes) { in_use_.fetch_sub(bytes); }

// The index is not checked against the number of globals, so the caller must pass one that exists.
Value Instance::global(std::uint32_t index) const {
  return Value{s_->module->globals[index].type, s_->globals[index]};
}

// Runs a function from its start. Refusals are reported as traps, which also clear the frames, so
// a suspended call is lost even if the new one is turned down for a bad index or argument.
Outcome Instance::call(std::uint32_t index, std::span<const Value> args) {
  State& s = *s_;
  // A call still suspended is abandoned.
  s.suspended = false;
  const Module& m = *s.module;
  if (index >= m.func_types.size() || index < m.imported_funcs)
    return trap(s, "unknown function");
  const FuncType& ft = m.types[m.func_types[index]];
  if (args.size() != ft.params.size()) return trap(s, "argument mismatch");
  for (std::size_t i = 0; i < args.size(); ++i)
    if (args[i].type != ft.params[i]) return trap(s, "argument mismatch");
  const Function* fn = &m.funcs[index - m.imported_funcs];
  if (!s.ensure_stack(std::uint64_t{fn->num_locals} + fn->max_height))
    return trap(s, "call stack exhausted");
  // Words left by an earlier call are still on the stack, so the locals are zeroed before the
  // arguments overwrite the first of them.
  std::fill(s.stack.begin(), s.stack.begin() + fn->num_locals, std::uint64_t{0});
  for (std::size_t i = 0; i < args.size(); ++i) {
    std::uint64_t bits = args[i].bits;
    // Clears whatever the caller left in the upper half, as 32-bit values are held zero-extended
    // on the stack.
    if (args[i].type == ValType::I32 || args[i].type == ValType::F32) bits &= 0xFFFFFFFFu;
    s.stack[i] = bits;
  }
  s.frames.clear();
  // The entry frame starts at the bottom of the stack, with its operands directly above the
  // locals; run() takes its starting pc and sp from here.
  s.frames.push_back(Frame{fn, 0, 0, fn->num_locals});
  s.entry_results = static_cast<std::uint32_t>(ft.results.size());
  if (!ft.results.empty()) s.entry_result_type = ft.results[0];
  return s.run();
}

// Continues a call that ran out of fuel. If none is waiting, the outcome is a trap and not a
// silent success.
Outcome Instance::resume() {
  State& s = *s_;
  if (!s.suspended || s.frames.empty()) return trap(s, "no call is suspended");
  return s.run();
}

// Builds an instance step by step and returns an error text when a step fails; the half-built
// instance is then destroyed and its memory given back. The fuel passed in also pays for the start
// function, and what is left remains for later calls.
std::expected<std::unique_ptr<Instance>, std::string> Instance::create(
    std::shared_ptr<const Module> module, const StoreLimits& limits, std::uint64_t fuel) {
  const Module& m = *module;
  // No import can be supplied, so a module that has one is refused, naming the first.
  if (!m.imports.empty())
    return std::unexpected(
        fill("unknown import `{}.{}`", m.imports[0].module, m.imports[0].field));
  std::unique_ptr<Instance> inst(new Instance());
  State& s = *inst->s_;
  s.module = std::move(module);
  s.limits = limits;
  s.max_depth = m.max_call_depth;
  s.value_slots = m.value_slots;
  s.fuel = fuel;
  if (m.tables.size() > limits.max_tables)
    return std::unexpected("the store's limit of tables is exceeded");
  if (m.memories.size() > limits.max_memories)
    return std::unexpected("the store's limit of memories is exceeded");
  if (!m.tables.empty()) {
    if (m.tables[0].min > limits.max_table_elements)
      return std::unexpected(fill("table of {} elements exceeds the store limit of {}",
                                         m.tables[0].min, limits.max_table_elements));
    s.table.assign(m.tables[0].min, kNullElement);
  }
  if (!m.memories.empty()) {
    const MemoryType& mt = m.memories[0];
    // Without a declared maximum the limit is 65536 pages, which is 4 GiB, the reach of a 32-bit
    // address. The store's byte limit applies on top of it in grow().
    s.mem_max_pages = mt.max ? *mt.max : 65536;
    std::uint64_t bytes = std::uint64_t{mt.min} * kPage;
    if (bytes > limits.max_memory_bytes)
      return std::unexpected(fill("memory of {} pages exceeds the store limit of {} bytes",
                                         mt.min, limits.max_memory_bytes));
    // A minimum of 0 pages maps nothing and leaves mem null; memory.grow can create the block
    // later.
    if (bytes != 0 && !s.resize_memory(bytes))
      return std::unexpected(s.refused_by_pool ? std::string(kPoolExhausted) : std::string("memory allocation failed"));
  }
  s.globals.reserve(m.globals.size());
  for (const GlobalDef& g : m.globals) s.globals.push_back(g.init);
  // The segments, both elements and data, are checked before one is copied. The sums are 64-bit so
  // that a large offset cannot wrap past the check.
  for (const ElementSegment& e : m.elements)
    if (std::uint64_t{e.offset} + e.funcs.size() > s.table.size())
      return std::unexpected("elements segment does not fit");
  for (const DataSegment& d : m.data)
    if (std::uint64_t{d.offset} + d.bytes.size() > s.mem_size)
      return std::unexpected("data segment does not fit");
  // Segments are copied in module order, so where two overlap the later one wins.
  for (const ElementSegment& e : m.elements)
    std::copy(e.funcs.begin(), e.funcs.end(), s.table.begin() + e.offset);
  for (const DataSegment& d : m.data)
    if (!d.bytes.empty()) std::memcpy(s.mem + d.offset, d.bytes.data(), d.bytes.size());
  // Runs last, because the start function may use the table, memory and globals set up above.
  if (m.start) {
    Outcome o = inst->call(*m.start, {});
    // A start function is not resumed later: running out of fuel makes the creation fail, so no
    // instance is handed out with its start half done.
    if (o.kind == Outcome::Kind::OutOfFuel) {
      s.frames.clear();
      s.suspended = false;
      return std::unexpected(std::string(kOutOfFuel));
    }
    if (o.kind == Outcome::Kind::Trapped) return std::unexpected(std::move(o.message));
  }
  return inst;
}

// Takes arbitrary bytes through compile, create and call. Input that does not compile, or has
// imports that create would refuse, is dropped early.
void fuzz_one(std::span<const std::uint8_t> bytes) {
  EngineConfig cfg;
  auto m = compile(bytes, cfg);
  if (!m || !(*m)->imports.empty()) return;
  StoreLimits limits;
  // 1 MiB, or 16 pages, keeps a module from claiming much memory in a single run.
  limits.max_memory_bytes = 1 << 20;
  auto inst = Instance::create(*m, limits, 100000);
  if (!inst) return;
  // Call every exported function taking no parameters, each with a small budget.
  for (const Export& e : (*m)->exports) {
    if (e.kind != ExternKind::Func || !func_type(**m, e.index).params.empty()) continue;
    (*inst)->set_fuel(100000);
    Outcome o = (*inst)->call(e.index, {});
    if (o.kind == Outcome::Kind::OutOfFuel) {
      (*inst)->set_fuel(1000);
      // Continuing with a little more fuel exercises the save and restore of pc and stack height
      // as well as plain calls.
      o = (*inst)->resume();
      if (o.kind == Outcome::Kind::OutOfFuel) {
        // Leave it suspended; a fresh instance is not needed for the next export.
        (*inst)->set_fuel(0);
        (*inst)->resume();
        break;
      }
    }
  }
}

}  // namespace brevanto::wasm
