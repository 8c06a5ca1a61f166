// The graphics set-up in words and numbers: which adapter, backend and driver the program
// draws with and which compositor draws the canvas (`GpuInfo`, with its text lines and its
// JSON form), the device limits asked of the GPU layer, and the machine's memory size from
// which the canvas derives its texture budget.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/record_fwd.hpp"

namespace brevanto::gpu {
class Adapter;
struct AdapterInfo;
struct Limits;
}  // namespace brevanto::gpu

namespace brevanto::gpu_canvas {

struct GpuInfo {
  std::string adapter;      // "adapter"
  std::string backend;      // "backend": "noop", "vulkan", "metal", "dx12", "gl", "webgpu"
  std::string device_type;  // "deviceType": "other", "integratedGpu", …, "cpu"
  std::string driver;       // "driver": driver name and information joined by one space
  std::string preference;   // "preference": the backend the preferences asked for
  std::string selected;     // "selected": the backend start-up selected, or "env"
  std::optional<std::string> fallback;  // "fallback": why start-up chose a fallback
  std::string canvas = "cpu";           // "canvas": "gpu" while the GPU canvas draws
  std::optional<std::string> lost;      // "lost": the failure that ended GPU drawing
  // The GPU layer compositor built on the device, as its accumulator format ("RGBA32Float
  // accumulator"), or why it could not be built; absent without a device. A System Info
  // line only, not part of the JSON form.
  std::optional<std::string> compositor;

  // Replaces adapter, backend, device type and driver; the rest is kept.
  void set_adapter(const gpu::AdapterInfo& info);
  // System Info's lines, fixed English: seven, plus "GPU layer compositor: …",
  // "Fallback: …" and "This session: …" when those are present.
  std::vector<std::string> lines() const;

  template <class Self, class V>
  static void fields(Self& self, V& v);
  void serialize(Sink& s) const;
  bool operator==(const GpuInfo&) const = default;
};

// The JSON object of the nine keys (optional ones null when absent), keys in byte order.
std::string gpu_info_json(const GpuInfo& info);

// An unsigned decimal number after trimming white space: digits with an optional leading
// "+"; none for anything else, an empty text, a lone sign or a value beyond 64 bits.
std::optional<std::uint64_t> parse_unsigned(std::string_view text);

// The memory size rule, with its inputs handed in: the value of BREVANTO_RAM_MB (none
// when unset) in mebibytes decides when it is a valid number (nothing when the byte count
// overflows 64 bits); otherwise the "MemTotal:" line of /proc/meminfo's text (kB).
std::optional<std::uint64_t> memory_size_from(const char* ram_mb, std::optional<std::string> meminfo);
// The machine's memory size in bytes, computed once per process (BREVANTO_RAM_MB, then
// /proc/meminfo); none when neither tells.
std::optional<std::uint64_t> physical_memory();

// The device limits requested for an adapter: the GPU layer's defaults (its downlevel
// limits for a GL backend) with the adapter's own largest 2D texture and buffer sizes.
gpu::Limits device_limits(const gpu::Adapter& adapter);

}  // namespace brevanto::gpu_canvas
