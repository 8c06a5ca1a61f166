// The device-health watch: the one record of a GPU fault, fed by the device's loss
// callback and its uncaptured-error handler (which may run on other threads) and read by
// the canvas before it uploads or draws. The GPU layer compositor shares it when it
// arrives; this is its least form (a lost flag and the fault), which that compositor
// extends.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace brevanto::gpu {
class Device;
}

namespace brevanto::gpu_canvas {

struct Fault {
  enum class Kind : std::uint8_t { Error, Lost };
  Kind kind = Kind::Lost;
  // The error's message, or the loss's optional reason.
  std::optional<std::string> text;
  // "GPU error: {message}", "GPU device lost: {reason}" or "GPU device lost".
  std::string display() const;
  bool operator==(const Fault&) const = default;
};

class DeviceHealth {
 public:
  // A new watch with the lost flag clear and no fault, hooked to the device's loss
  // callback and uncaptured-error handler (replacing earlier ones).
  static std::shared_ptr<DeviceHealth> watch(gpu::Device& device);

  // The recorded fault, left in place.
  std::optional<Fault> fault() const;
  // Records a fault (a stored loss is kept, a loss replaces a stored error, otherwise the
  // first fault stays) and sets the lost flag.
  void mark(Fault fault);
  // A non-blocking poll; nothing once lost.
  void poll(gpu::Device& device) const;
  // Waits for the submitted work; nothing once lost.
  void wait(gpu::Device& device) const;
  bool is_lost() const { return lost.load(std::memory_order_acquire); }

  std::atomic<bool> lost{false};

 private:
  mutable std::mutex mutex_;
  std::optional<Fault> fault_;
};

}  // namespace brevanto::gpu_canvas
