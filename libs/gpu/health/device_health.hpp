// The device-health watch: GPU work fails asynchronously (the device is lost, commands
// fail validation or run out of memory long after they were recorded), so the device's
// loss callback and its uncaptured-error handler, which run on the GPU layer's threads,
// write the first significant fault into one shared record that the drawing code reads
// at well-defined points. Once a fault is recorded the record stays faulted for the
// device's life: polls and waits are skipped from then on, so a lost device is never
// polled after its loss is known.
//
// Concurrency: the mutex guards only the fault; `faulted` is an atomic flag, so the
// every-frame `fault` check costs one atomic load while the device is healthy.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "gpu/device/types.hpp"

namespace brevanto::gpu {

class Device;

struct Fault {
  enum class Kind : std::uint8_t { Error, Lost };
  Kind kind = Kind::Lost;
  // The message; absent or empty for a loss without one.
  std::optional<std::string> text;
  // "GPU error: {message}", "GPU device lost: {message}" or "GPU device lost".
  std::string display() const;
  bool operator==(const Fault&) const = default;
};

// Where the watch writes its three log lines (error: device lost, error: uncaptured
// device error, warning: a wait that did not complete), under the target
// "brevanto_gpu::health". The GPU layer has no log of its own; the program hands its
// logger in. Without one the lines go to standard error.
enum class HealthLogLevel : std::uint8_t { Warn, Error };
using HealthLog = std::function<void(HealthLogLevel, std::string_view target, std::string_view text)>;
inline constexpr std::string_view kHealthLogTarget = "brevanto_gpu::health";

class DeviceHealth {
 public:
  DeviceHealth() = default;
  explicit DeviceHealth(HealthLog log) : log_(std::move(log)) {}

  // A new record (no fault, count 0, flag clear) hooked to the device's loss callback and
  // uncaptured-error handler (replacing earlier ones).
  static std::shared_ptr<DeviceHealth> watch(Device& device, HealthLog log = {});

  // A copy of the recorded fault; answers none without the lock while unfaulted.
  std::optional<Fault> fault() const;
  // Records a fault: a recorded loss stays; a loss replaces a recorded error; otherwise
  // the first fault stays. Sets the faulted flag.
  void mark(Fault fault);
  // A non-blocking poll of the device; nothing once faulted.
  void poll(Device& device) const;
  // False at once when faulted; otherwise waits (without a time-out) for the submission,
  // or for all submitted work, and answers whether the record is still unfaulted.
  bool wait(Device& device, std::optional<SubmissionIndex> submission = std::nullopt) const;
  bool faulted() const { return faulted_.load(std::memory_order_acquire); }
  std::uint64_t uncaptured() const { return uncaptured_.load(std::memory_order_relaxed); }

  // What the device's callbacks do, callable directly (tests, and simulated faults).
  void on_lost(LostReason reason, std::string_view message);
  void on_uncaptured(const GpuError& error);

 private:
  void log(HealthLogLevel level, std::string_view text) const;

  HealthLog log_;
  mutable std::mutex mutex_;
  std::optional<Fault> fault_;
  std::atomic<std::uint64_t> uncaptured_{0};
  std::atomic<bool> faulted_{false};
};

// The message of a fault made from a long error text: its first line that is not blank,
// trimmed of Unicode white space, at most 200 characters (Unicode scalar values) with "…"
// appended when it was longer; empty when every line is blank.
std::string first_line(std::string_view text);

// Whether effect tracing is on: the environment variable BREVANTO_FX_TRACE exists (any
// value, empty too), read once per process.
bool fx_trace_enabled();

}  // namespace brevanto::gpu
