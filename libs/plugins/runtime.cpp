/*
 * Turns module bytes into a checked plug-in and runs its exported functions under two budgets,
 * fuel and time. Loading compiles the module, makes a throwaway instance, asks it for its ABI
 * version and manifest, and confirms that the filter exports exist. Each call spends its fuel in
 * slices, and the shared deadline is polled between them, so a long-running function can be
 * stopped without its cooperation. Failures come back as Error values, and the first one recorded
 * in a deadline ends all work sharing it.
 */
#include "plugins/runtime.hpp"

#include <algorithm>

namespace brevanto::plugins::runtime {

namespace {

Error abi(std::string text) { return Error{ErrorKind::Abi, std::move(text)}; }

wasm::EngineConfig engine_config(const SandboxLimits& limits) {
  wasm::EngineConfig c;
  // Depths outside 16 to 1048576 are pulled to the nearer end, so a limit of 4 still gives 16.
  c.max_call_depth = static_cast<std::uint32_t>(
      std::clamp<std::uint64_t>(limits.max_call_depth, 16, 1u << 20));
  c.max_value_stack_bytes = 1000000;
  return c;
}

}  // namespace

Deadline Deadline::create(std::uint64_t ms, InterruptCheck cancelled) {
  Deadline d = create(ms);
  // Set before the deadline is handed out, because check() reads it without taking the mutex.
  d.shared_->cancelled = std::move(cancelled);
  return d;
}

Deadline Deadline::create(std::uint64_t ms) {
  Deadline d;
  // Saturating: a budget that overflows the clock lapses never.
  const auto now = std::chrono::steady_clock::now();
  // The budget is compared with the time left on the clock before anything is added, since the
  // addition itself could overflow.
  const auto room = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::steady_clock::time_point::max() - now);
  d.at_ = ms >= static_cast<std::uint64_t>(room.count())
              ? std::chrono::steady_clock::time_point::max()
              : now + std::chrono::milliseconds(ms);
  d.shared_ = std::make_shared<Shared>();
  return d;
}

std::expected<void, Error> Deadline::check() const {
  shared_->checks.fetch_add(1);
  {
    // The lock ends with this block: abort() takes the same non-recursive mutex, and the cancel
    // check should not run while it is held.
    std::lock_guard lock(shared_->mutex);
    if (shared_->first_error) return std::unexpected(*shared_->first_error);
  }
  // Cancellation is asked about before the clock, so a run that is both cancelled and late reports
  // the cancellation.
  if (shared_->cancelled && shared_->cancelled()) {
    Error e{ErrorKind::Failed, std::string(kCancelled)};
    abort(e);
    return std::unexpected(std::move(e));
  }
  // The limit itself counts as lapsed, so a budget of 0 ms fails at the first check.
  if (std::chrono::steady_clock::now() < at_) return {};
  Error e{ErrorKind::BudgetExceeded, "time budget"};
  abort(e);
  return std::unexpected(std::move(e));
}

void Deadline::abort(Error e) const {
  std::lock_guard lock(shared_->mutex);
  if (!shared_->first_error) shared_->first_error = std::move(e);
}

Error wasm_err(const std::string& text) {
  // Matches the whole text, so callers must pass the interpreter's message unchanged for exhausted
  // fuel to be recognised.
  if (text == wasm::kOutOfFuel) return Error{ErrorKind::BudgetExceeded, "instruction budget"};
  return Error{ErrorKind::Trapped, text};
}

wasm::StoreLimits store_limits(const SandboxLimits& limits) {
  wasm::StoreLimits s;
  s.max_memory_bytes = limits.max_memory_bytes;
  s.max_table_elements = 100000;
  s.max_tables = 4;
  s.max_memories = 1;
  return s;
}

std::expected<Func, Error> Live::func(std::string_view name,
                                      std::span<const wasm::ValType> params,
                                      std::span<const wasm::ValType> results) const {
  auto fail = [&](const char* why) {
    return std::unexpected(abi("export `" + std::string(name) + "`: " + why));
  };
  const wasm::Export* e = instance_->find_export(name);
  if (e == nullptr || e->kind != wasm::ExternKind::Func) return fail("could not find exported function");
  const wasm::FuncType& t = wasm::func_type(instance_->module(), e->index);
  // The counts must be compared before the types: std::equal reads as many elements of the
  // export's list as the expected list has.
  if (t.params.size() != params.size()) return fail("encountered an incorrect number of parameters");
  if (!std::equal(params.begin(), params.end(), t.params.begin()))
    return fail("encountered incorrect function parameter type");
  if (t.results.size() != results.size()) return fail("encountered an incorrect number of results");
  if (!std::equal(results.begin(), results.end(), t.results.begin()))
    return fail("encountered incorrect function result type");
  return Func{e->index};
}

std::expected<Live, Error> Plugin::instantiate(const Deadline& deadline, wasm::MemoryPool* pool) const {
  // An already stopped run gives up here before paying for an instance. The deadline is not polled
  // during creation, where fuel is the only bound on running time.
  if (auto c = deadline.check(); !c) return std::unexpected(c.error());
  wasm::StoreLimits store = store_limits(limits);
  store.pool = pool;
  auto inst = wasm::Instance::create(module, store, limits.fuel_per_call);
  if (!inst) return std::unexpected(wasm_err(inst.error()));
  const wasm::Export* mem = (*inst)->find_export("memory");
  if (mem == nullptr || mem->kind != wasm::ExternKind::Memory)
    return std::unexpected(abi("the module must export its linear memory as `memory`"));
  return Live(std::move(*inst));
}

std::expected<std::vector<wasm::Value>, Error> Plugin::call(Live& live, Func f,
                                                            std::span<const wasm::Value> args,
                                                            std::uint64_t fuel,
                                                            const Deadline& deadline) {
  wasm::Instance& inst = live.instance();
  // With 50 million units the slices are 20, 20 and 10 million, and the deadline is polled before
  // the second and third. A function that finishes within its first slice never polls it here.
  std::uint64_t slice = std::min(fuel, kFuelSlice);
  std::uint64_t rest = fuel - slice;
  inst.set_fuel(slice);
  wasm::Outcome o = inst.call(f.index, args);
  for (;;) {
    switch (o.kind) {
      case wasm::Outcome::Kind::Finished: return std::move(o.results);
      case wasm::Outcome::Kind::Trapped: return std::unexpected(wasm_err(o.message));
      case wasm::Outcome::Kind::OutOfFuel: break;
    }
    // Resuming is useless when the pending step needs more than the whole remainder, so the budget
    // counts as spent even with some fuel left.
    if (rest == 0 || o.needed > rest)
      return std::unexpected(Error{ErrorKind::BudgetExceeded, "instruction budget"});
    if (auto c = deadline.check(); !c) return std::unexpected(c.error());
    // A step dearer than a normal slice gets a larger one: needing 25 million with 30 million left
    // gives a slice of 25 and leaves 5. The cap cannot cut below the need, as the check above
    // ensured.
    slice = std::min(std::max(o.needed, kFuelSlice), rest);
    inst.set_fuel(slice);
    rest -= slice;
    o = inst.resume();
  }
}

std::expected<Plugin, Error> Plugin::load(std::span<const std::uint8_t> bytes,
                                          const SandboxLimits& limits) {
  if (bytes.size() > limits.max_module_bytes)
    return std::unexpected(Error{ErrorKind::InvalidModule,
                                 "module is " + std::to_string(bytes.size()) + " bytes (limit " +
                                     std::to_string(limits.max_module_bytes) + ")"});
  static constexpr std::uint8_t kMagic[] = {0x00, 0x61, 0x73, 0x6D};
  // The length test comes first because the comparison reads four bytes.
  if (bytes.size() < 4 || !std::equal(kMagic, kMagic + 4, bytes.begin()))
    return std::unexpected(
        Error{ErrorKind::InvalidModule, "not a WebAssembly binary (missing \\0asm header)"});
  auto module = wasm::compile(bytes, engine_config(limits));
  if (!module) return std::unexpected(Error{ErrorKind::InvalidModule, module.error()});
  if (const auto& imports = wasm::imports(**module); !imports.empty())
    return std::unexpected(abi("the module imports `" + imports[0].module + "." + imports[0].field +
                               "`, but plug-ins get no host imports (no WASI, files or network)"));
  Plugin p;
  // The module and limits must be in place before instantiate(), which reads both from the
  // plug-in.
  p.module = std::move(*module);
  p.limits = limits;
  p.size = bytes.size();
  // One time budget covers the instance and both probing calls, while each call gets the full fuel
  // allowance anew.
  const Deadline deadline = Deadline::create(limits.time_budget_ms);
  auto live = p.instantiate(deadline);
  if (!live) return std::unexpected(live.error());
  using wasm::ValType;
  static constexpr ValType kI32[] = {ValType::I32};
  static constexpr ValType kI64[] = {ValType::I64};
  static constexpr ValType kI32x8[] = {ValType::I32, ValType::I32, ValType::I32, ValType::I32,
                                       ValType::I32, ValType::I32, ValType::I32, ValType::I32};
  auto version = live->func("qv_abi_version", {}, kI32);
  if (!version) return std::unexpected(version.error());
  auto v = call(*live, *version, {}, limits.fuel_per_call, deadline);
  if (!v) return std::unexpected(v.error());
  // The export's checked type promises exactly one i32, so element 0 exists and its low 32 bits
  // are the signed result.
  const auto got = static_cast<std::int32_t>((*v)[0].bits);
  if (got != kAbiVersion)
    return std::unexpected(abi("qv_abi_version returned " + std::to_string(got) +
                               "; this host implements version " + std::to_string(kAbiVersion)));
  auto where = live->func("qv_manifest", {}, kI64);
  if (!where) return std::unexpected(where.error());
  auto m = call(*live, *where, {}, limits.fuel_per_call, deadline);
  if (!m) return std::unexpected(m.error());
  // A result of 0x0000012C00000400 means offset 1024 and length 300.
  const std::uint64_t offset = (*m)[0].bits & 0xFFFFFFFFu;
  const std::uint64_t length = (*m)[0].bits >> 32;
  if (length > kMaxManifestBytes)
    return std::unexpected(Error{ErrorKind::InvalidManifest,
                                 "manifest is " + std::to_string(length) + " bytes (limit " +
                                     std::to_string(kMaxManifestBytes) + ")"});
  // Fetched after the call, since the module may have grown its memory while running.
  const std::span<std::uint8_t> memory = live->memory();
  // Both values fit in 32 bits and are added in 64, so the sum cannot wrap around and slip past
  // the test.
  if (offset + length > memory.size())
    return std::unexpected(abi("qv_manifest points outside memory"));
  auto manifest = manifest::Manifest::parse(memory.subspan(offset, length));
  if (!manifest) return std::unexpected(manifest.error());
  p.manifest = std::move(*manifest);
  // These two are only looked up, not called, so a missing or mistyped export fails the load
  // instead of the first filter run.
  if (auto f = live->func("qv_alloc", kI32, kI32); !f) return std::unexpected(f.error());
  if (auto f = live->func("qv_filter", kI32x8, kI32); !f) return std::unexpected(f.error());
  return p;
}

}  // namespace brevanto::plugins::runtime
