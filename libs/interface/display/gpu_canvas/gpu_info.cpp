/*
 * Gathers the graphics facts that the program reports and sizes itself by. Adapter details are
 * stored as plain strings in one record, which is then rendered either as fixed text lines or as
 * keyed fields. The memory size comes from an environment override or the kernel's text, both read
 * through the same strict number parser, and is cached after the first request. Device limits
 * start from fixed values chosen by backend and end with two taken from the adapter.
 */
#include "interface/display/gpu_canvas/gpu_info.hpp"

#include <cctype>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <mutex>
#include <sstream>

#include "base/enum_table.hpp"
#include "base/fields.hpp"
#include "gpu/device/device.hpp"
#include "shell/gpu_startup/gpu_startup.hpp"

namespace brevanto::gpu_canvas {

// The type is stored by its table name, and `lines` later compares it with "cpu", so a change to
// that spelling also changes the renderer line.
void GpuInfo::set_adapter(const gpu::AdapterInfo& info) {
  adapter = info.name;
  backend = std::string(record::name_of(info.backend));
  device_type = std::string(record::name_of(info.device_type));
  driver = gpu_startup::driver_text(info.driver, info.driver_info);
}

std::vector<std::string> GpuInfo::lines() const {
  auto or_word = [](const std::string& s, std::string_view word) {
    return s.empty() ? std::string(word) : s;
  };
  std::vector<std::string> out;
  out.push_back("Graphics adapter: " + or_word(adapter, "unknown"));
  out.push_back("Backend: " + or_word(backend, "unknown") + " (" + or_word(device_type, "unknown type") + ")");
  out.push_back("Driver: " + or_word(driver, "unknown"));
  out.push_back("GPU backend preference: " + or_word(preference, "auto"));
  out.push_back("Selected at launch: " + or_word(selected, "auto"));
  // Appended: from the concatenation's move GCC 12 at -O2 reports a short-string copy that
  // never runs (-Warray-bounds) when this source compiles on its own.
  out.push_back(std::string("Image compositor: ").append(canvas == "gpu" ? "GPU" : "CPU"));
  // The software test comes first, because a software adapter can have a name too; "Unknown" is
  // left for an empty name.
  out.push_back(std::string("Window renderer: ").append(device_type == "cpu"   ? "Software adapter"
                                                        : !adapter.empty()     ? "Graphics adapter"
                                                                               : "Unknown"));
  if (compositor) out.push_back("GPU layer compositor: " + *compositor);
  if (fallback) out.push_back("Fallback: " + *fallback);
  if (lost) out.push_back("This session: " + *lost);
  return out;
}

// The body is defined here rather than in the header, so other sources reach it through
// `serialize`. A new key belongs at its place in byte order.
template <class Self, class V>
void GpuInfo::fields(Self& self, V& v) {
  v("adapter", self.adapter);
  v("backend", self.backend);
  v("canvas", self.canvas);
  v("deviceType", self.device_type);
  v("driver", self.driver);
  v("fallback", self.fallback);
  v("lost", self.lost);
  v("preference", self.preference);
  v("selected", self.selected);
}

void GpuInfo::serialize(Sink& s) const { record::write_fields(s, *this); }

std::string gpu_info_json(const GpuInfo& info) { return record::to_text(info); }

// White space is trimmed before the sign is looked for, so " +42 " gives 42 while "+ 42" gives
// none.
std::optional<std::uint64_t> parse_unsigned(std::string_view text) {
  auto space = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
  while (!text.empty() && space(text.front())) text.remove_prefix(1);
  while (!text.empty() && space(text.back())) text.remove_suffix(1);
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    // Both steps need the check: for 18446744073709551616 the multiplication still fits, and
    // adding the last digit, 6, overflows.
    if (__builtin_mul_overflow(v, 10u, &v) || __builtin_add_overflow(v, static_cast<unsigned>(c - '0'), &v))
      return std::nullopt;
  }
  return v;
}

std::optional<std::uint64_t> memory_size_from(const char* ram_mb, std::optional<std::string> meminfo) {
  if (ram_mb != nullptr) {
    // "512" gives 536870912 bytes. Text that is not a number falls through to the kernel's figure,
    // but an overflowing product ends the search with none.
    if (const auto mb = parse_unsigned(ram_mb)) {
      std::uint64_t bytes = 0;
      if (__builtin_mul_overflow(*mb, std::uint64_t{1048576}, &bytes)) return std::nullopt;
      return bytes;
    }
  }
  // Linux has no hw.memsize to ask; its kernel reports the same figure as MemTotal in kB.
  if (!meminfo) return std::nullopt;
  std::istringstream in(*meminfo);
  std::string line;
  while (std::getline(in, line)) {
    if (!line.starts_with("MemTotal:")) continue;
    // Skips the nine characters of "MemTotal:". From "MemTotal: 16384 kB" the parser gets " 16384
    // ", trims it and the result is 16777216 bytes.
    std::string_view rest = std::string_view(line).substr(9);
    if (rest.ends_with("kB")) rest.remove_suffix(2);
    const auto kb = parse_unsigned(rest);
    std::uint64_t bytes = 0;
    // The first matching line decides; if it can't be read, later lines are not tried.
    if (!kb || __builtin_mul_overflow(*kb, std::uint64_t{1024}, &bytes)) return std::nullopt;
    return bytes;
  }
  return std::nullopt;
}

std::optional<std::uint64_t> physical_memory() {
  static std::once_flag once;
  static std::optional<std::uint64_t> value;
  // Concurrent first callers wait for one computation, and later changes to the environment
  // variable have no effect.
  std::call_once(once, [] {
    std::optional<std::string> meminfo;
    // A file that cannot be opened leaves the text absent, so only the override can then supply a
    // size.
    if (std::ifstream f("/proc/meminfo"); f)
      meminfo = std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
    value = memory_size_from(std::getenv("BREVANTO_RAM_MB"), std::move(meminfo));
  });
  return value;
}

gpu::Limits device_limits(const gpu::Adapter& adapter) {
  const gpu::Limits& own = adapter.limits();
  gpu::Limits l;
  l.max_bind_groups = gpu::kMaxBindGroups;
  l.max_bindings_per_bind_group = gpu::kBindingsPerGroup;
  l.max_texture_dimension_2d = 8192;
  l.max_texture_array_layers = 256;
  l.max_color_attachments = 8;
  l.max_vertex_buffers = 8;
  l.max_vertex_attributes = 16;
  l.min_uniform_buffer_offset_alignment = 256;
  // The GL branch allows no storage buffer binding and leaves the compute limits at their initial
  // values.
  if (adapter.info().backend == gpu::Backend::Gl) {
    // WebGL2-class downlevel limits.
    l.max_texture_dimension_1d = 2048;
    l.max_texture_dimension_3d = 256;
    l.max_uniform_buffer_binding_size = 16 << 10;
    l.max_storage_buffer_binding_size = 0;
  } else {
    l.max_texture_dimension_1d = 8192;
    l.max_texture_dimension_3d = 2048;
    l.max_uniform_buffer_binding_size = 64 << 10;
    l.max_storage_buffer_binding_size = 128u << 20;
    l.max_compute_workgroup_size = {256, 256, 64};
    l.max_compute_invocations_per_workgroup = 256;
    l.max_compute_workgroups_per_dimension = 65535;
  }
  // Assigned after the branches, so the adapter's values hold for both kinds of backend.
  l.max_texture_dimension_2d = own.max_texture_dimension_2d;
  l.max_buffer_size = own.max_buffer_size;
  return l;
}

}  // namespace brevanto::gpu_canvas
