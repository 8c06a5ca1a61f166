/*
 * Turns the GPU device's loss and uncaptured-error callbacks into one stored fault and a flag, and
 * stops polling or waiting once that flag is up. `watch` connects both callbacks to `mark`, which
 * stores the fault under the mutex and then raises the flag, so `is_lost` can be read without
 * locking.
 */
#include "interface/gpu_canvas/device_health.hpp"

#include "gpu/device/device.hpp"
#include "shell/logging/logging.hpp"

namespace brevanto::gpu_canvas {

std::string Fault::display() const {
  if (kind == Kind::Error) return "GPU error: " + text.value_or("");
  return text ? "GPU device lost: " + *text : std::string("GPU device lost");
}

std::shared_ptr<DeviceHealth> DeviceHealth::watch(gpu::Device& device) {
  auto health = std::make_shared<DeviceHealth>();
  std::weak_ptr<DeviceHealth> weak = health;
  // Both callbacks hold a weak pointer, so they do not keep the watch alive; once it is gone a
  // loss is ignored and an error is only logged.
  device.set_device_lost_callback([weak](gpu::LostReason, std::string_view message) {
    if (auto h = weak.lock())
      h->mark({Fault::Kind::Lost, message.empty() ? std::nullopt : std::optional<std::string>(message)});
  });
  device.set_uncaptured_error_handler([weak](const gpu::GpuError& e) {
    logging::log(logging::Level::Error, "brevanto_ui::gpu_canvas", "uncaptured GPU error: " + e.message());
    if (auto h = weak.lock()) h->mark({Fault::Kind::Error, e.message()});
  });
  return health;
}

std::optional<Fault> DeviceHealth::fault() const {
  std::lock_guard lock(mutex_);
  return fault_;
}

void DeviceHealth::mark(Fault fault) {
  {
    std::lock_guard lock(mutex_);
    if (!fault_ || (fault.kind == Fault::Kind::Lost && fault_->kind != Fault::Kind::Lost))
      fault_ = std::move(fault);
  }
  // Raised for plain errors as well as losses, and after the fault is stored, so a reader that
  // sees the flag also finds a fault.
  lost.store(true, std::memory_order_release);
}

void DeviceHealth::poll(gpu::Device& device) const {
  if (!is_lost()) (void)device.poll(gpu::Maintain::Poll);
}

void DeviceHealth::wait(gpu::Device& device) const {
  if (is_lost()) return;
  if (!device.poll(gpu::Maintain::Wait))
    logging::log(logging::Level::Warn, "brevanto_ui::gpu_canvas", "GPU wait did not complete");
}

}  // namespace brevanto::gpu_canvas
