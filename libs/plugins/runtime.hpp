// The sandbox: a loaded plug-in (its module compiled once, its manifest read from an
// instance made for that purpose), fresh instances per use, typed export lookup, the
// resumable call loop that hands out fuel in slices and polls the time budget between
// them, and the filter run over a surface (apply.cpp).
//
// The plug-in ABI, version 1: exports `memory`, `qv_abi_version` () -> i32 returning 1,
// `qv_manifest` () -> i64 (low 32 bits the manifest's offset, high 32 bits its length),
// `qv_alloc` (i32) -> i32 (0: out of memory) and `qv_filter` (8 x i32) -> i32 (0: done).
// The module gets no imports at all.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/interrupt.hpp"
#include "base/json.hpp"
#include "geom/geom.hpp"
#include "plugins/error.hpp"
#include "plugins/manifest.hpp"
#include "plugins/wasm/wasm.hpp"
#include "raster/surface.hpp"

namespace brevanto::plugins::runtime {

inline constexpr std::int32_t kAbiVersion = 1;
inline constexpr std::uint64_t kMaxManifestBytes = 65536;
inline constexpr std::uint64_t kFuelSlice = 20000000;
// The text of the Failed error a run stopped by its cancel check ends with.
inline constexpr std::string_view kCancelled = "cancelled";

// The time budget of one load or one filter run, shared by every band of a run: the first
// error recorded (a band's failure or the lapsed budget) is what every later check returns.
class Deadline {
 public:
  static Deadline create(std::uint64_t ms);
  // The same, also stopped once `cancelled` answers true (checked with the time).
  static Deadline create(std::uint64_t ms, InterruptCheck cancelled);
  // Succeeds, or gives the recorded error, or records and gives "time budget" (or
  // kCancelled once the cancel check answered true).
  std::expected<void, Error> check() const;
  // Records `e` unless an error is recorded already.
  void abort(Error e) const;
  // How many times check() has been called (for tests of the slicing).
  std::uint64_t checks() const { return shared_->checks.load(); }

 private:
  struct Shared {
    std::mutex mutex;
    std::optional<Error> first_error;
    std::atomic<std::uint64_t> checks{0};
    InterruptCheck cancelled;
  };
  std::chrono::steady_clock::time_point at_;
  std::shared_ptr<Shared> shared_;
};

// An exported function of a live instance, of a checked type.
struct Func {
  std::uint32_t index = 0;
};

// One running instance, owned by one thread and dropped after one load or one band.
class Live {
 public:
  explicit Live(std::unique_ptr<wasm::Instance> instance) : instance_(std::move(instance)) {}
  // The export `name` as a function of exactly these types, else Abi "export `name`: …".
  std::expected<Func, Error> func(std::string_view name, std::span<const wasm::ValType> params,
                                  std::span<const wasm::ValType> results) const;
  std::span<std::uint8_t> memory() { return instance_->memory(); }
  wasm::Instance& instance() { return *instance_; }

 private:
  std::unique_ptr<wasm::Instance> instance_;
};

// The one mapping from interpreter failure texts to errors: exhausted fuel is
// BudgetExceeded "instruction budget", anything else Trapped with the text.
Error wasm_err(const std::string& text);

class Plugin {
 public:
  manifest::Manifest manifest;
  std::optional<std::string> source;
  std::shared_ptr<const wasm::Module> module;
  SandboxLimits limits;
  std::uint64_t size = 0;

  // Validates, compiles and probes the module; not registered.
  static std::expected<Plugin, Error> load(std::span<const std::uint8_t> bytes,
                                           const SandboxLimits& limits);
  // A fresh instance with its start function run under fuel_per_call, its memory drawn
  // from `pool` when one is given.
  std::expected<Live, Error> instantiate(const Deadline& deadline, wasm::MemoryPool* pool = nullptr) const;
  // Runs `f` with a budget of `fuel` units in slices of kFuelSlice.
  static std::expected<std::vector<wasm::Value>, Error> call(Live& live, Func f,
                                                             std::span<const wasm::Value> args,
                                                             std::uint64_t fuel,
                                                             const Deadline& deadline);

  // The filter over `source` (never modified): the filtered copy, or an error and nothing.
  // `interrupt` is polled between fuel slices and bands (a cancelled run fails with
  // kCancelled and changes nothing) and told the fraction of bands written.
  std::expected<Surface, Error> apply(const Surface& source, const Rect& canvas,
                                      const Surface* mask, const json::Value& params,
                                      const Interrupt& interrupt = interrupt::never()) const;
  // The same with the run's linear memory drawn from `pool` (apply above makes one of
  // limits.max_memory_bytes); tests read what the run held at most from it.
  std::expected<Surface, Error> apply(const Surface& source, const Rect& canvas, const Surface* mask,
                                      const json::Value& params, wasm::MemoryPool& pool,
                                      const Interrupt& interrupt = interrupt::never()) const;
  // The rectangle apply() writes.
  Rect output_area(const Surface& source, const Rect& canvas, const Surface* mask) const;

  struct BandContext;
  // One band: its output samples over `band` (channels interleaved), or an error. When the
  // run's shared memory pool refused the band's instance some memory, `starved` is set and
  // the outcome is no answer: the band runs again on its own (see apply).
  std::expected<std::vector<float>, Error> filter_buffer(const Rect& band,
                                                         const BandContext& ctx,
                                                         const Deadline& deadline,
                                                         bool& starved) const;
};

// The bands of a run over `out` for a surface of `channels` samples per pixel: one tile
// row high, starting on tile columns, each a span of tiles cut by `out`, row by row.
std::vector<Rect> bands_of(const Rect& out, std::size_t channels, const SandboxLimits& limits);

// The store limits of every instance.
wasm::StoreLimits store_limits(const SandboxLimits& limits);

}  // namespace brevanto::plugins::runtime
