/*
 * Funnels failures that the device reports through callbacks into one lasting fault that drawing
 * code can query cheaply. Both callbacks write a log line first, outside the lock, and then call
 * `mark`, which stores the fault under the mutex and raises the atomic flag last. Readers test the
 * flag before anything else: `poll` and `wait` leave the device alone once it is up, and `fault`
 * takes the lock only then. Nothing here lowers the flag again.
 */
#include "gpu/health/device_health.hpp"

#include <cstdio>
#include <cstdlib>

#include "base/utf8.hpp"
#include "gpu/device/device.hpp"

namespace brevanto::gpu {

namespace {

// Lowers ASCII letters only, so neither the locale nor multi-byte characters matter; "Device Lost"
// and "was destroyed" both count.
bool mentions_loss(std::string_view text) {
  std::string lower(text);
  for (char& c : lower)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return lower.find("lost") != std::string::npos || lower.find("destroyed") != std::string::npos;
}

}  // namespace

std::string Fault::display() const {
  if (kind == Kind::Error) return "GPU error: " + text.value_or("");
  return text && !text->empty() ? "GPU device lost: " + *text : std::string("GPU device lost");
}

std::string first_line(std::string_view text) {
  std::size_t at = 0;
  while (at <= text.size()) {
    std::size_t end = text.find('\n', at);
    if (end == std::string_view::npos) end = text.size();
    // A carriage return before the line feed belongs to the break; trimming removes it.
    const std::string_view line = utf8::trim_white_space(text.substr(at, end - at));
    if (!line.empty()) {
      const std::string whole = utf8::decode_lossy(line);
      std::string out;
      std::size_t i = 0, count = 0;
      while (i < whole.size() && count < 200) {
        const auto [c, n] = utf8::code_point_at(whole, i);
        utf8::append(out, c);
        i += n;
        ++count;
      }
      // `i` counts bytes and `count` code points: 200 ASCII characters end with `i` at the size
      // and stay whole, while 201 stop at `i` = 200 and gain the ellipsis.
      if (i < whole.size()) out += "\u2026";
      return out;
    }
    if (end == text.size()) break;
    at = end + 1;
  }
  return {};
}

std::shared_ptr<DeviceHealth> DeviceHealth::watch(Device& device, HealthLog log) {
  auto health = std::make_shared<DeviceHealth>(std::move(log));
  // The callbacks hold the record for the device's life.
  device.set_device_lost_callback(
      [health](LostReason reason, std::string_view message) { health->on_lost(reason, message); });
  device.set_uncaptured_error_handler([health](const GpuError& e) { health->on_uncaptured(e); });
  return health;
}

void DeviceHealth::on_lost(LostReason reason, std::string_view message) {
  std::string text(message);
  if (text.empty()) text = reason == LostReason::Destroyed ? "device destroyed" : "lost by the driver";
  log(HealthLogLevel::Error, std::string("GPU device lost (reason ") +
                                 (reason == LostReason::Destroyed ? "Destroyed" : "Unknown") + "): " + text);
  mark({Fault::Kind::Lost, std::move(text)});
}

void DeviceHealth::on_uncaptured(const GpuError& error) {
  uncaptured_.fetch_add(1, std::memory_order_relaxed);
  const std::string text = error.kind == ErrorKind::OutOfMemory ? std::string("Out of Memory") : error.message();
  log(HealthLogLevel::Error, "uncaptured GPU device error: " + text);
  // The kind is judged on the whole text but only one line is kept, so a loss named further down
  // still counts as a loss.
  mark({mentions_loss(text) ? Fault::Kind::Lost : Fault::Kind::Error, first_line(text)});
}

std::optional<Fault> DeviceHealth::fault() const {
  if (!faulted()) return std::nullopt;
  std::lock_guard lock(mutex_);
  return fault_;
}

void DeviceHealth::mark(Fault fault) {
  {
    std::lock_guard lock(mutex_);
    if (!fault_ || (fault.kind == Fault::Kind::Lost && fault_->kind != Fault::Kind::Lost)) fault_ = std::move(fault);
    // Set after the fault and within the lock, so a reader that sees the flag and then locks finds
    // a fault stored.
    faulted_.store(true, std::memory_order_seq_cst);
  }
}

void DeviceHealth::poll(Device& device) const {
  if (!faulted()) (void)device.poll(Maintain::Poll);
}

bool DeviceHealth::wait(Device& device, std::optional<SubmissionIndex> submission) const {
  if (faulted()) return false;
  if (!device.poll(Maintain::Wait, submission))
    log(HealthLogLevel::Warn, "GPU wait did not complete (a time-out or a wrong submission index)");
  // Asked again because a callback may have marked a fault during the wait; an incomplete wait is
  // only logged and marks nothing by itself.
  return !faulted();
}

void DeviceHealth::log(HealthLogLevel level, std::string_view text) const {
  if (log_) {
    log_(level, kHealthLogTarget, text);
    return;
  }
  std::fprintf(stderr, "[%s %.*s] %.*s\n", level == HealthLogLevel::Error ? "ERROR" : "WARN",
               static_cast<int>(kHealthLogTarget.size()), kHealthLogTarget.data(), static_cast<int>(text.size()),
               text.data());
}

bool fx_trace_enabled() {
  static const bool on = std::getenv("BREVANTO_FX_TRACE") != nullptr;
  return on;
}

}  // namespace brevanto::gpu
