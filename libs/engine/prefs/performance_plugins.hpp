// The Performance, Scratch Disks, Plug-ins, Integrations and Riveza Voz defaults sections
// of the preferences.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine/prefs/section_decl.hpp"

namespace brevanto::prefs {

enum class GpuBackend : std::uint8_t { Auto, Vulkan, Dx12, Metal, Gl, Cpu };
// The back end whose id equals the text exactly (case-sensitive, untrimmed), or none.
std::optional<GpuBackend> parse_gpu_backend(std::string_view text);
enum class RenderingMode : std::uint8_t { Auto, Gpu, Cpu };
enum class LinuxDisplayServer : std::uint8_t { Auto, X11 };

// "performance": memory, history and renderer.
struct Performance {
  std::uint32_t memory_usage_mb = 8192;  // each document's undo history budget, MiB
  std::uint32_t history_states = 50;     // 0 from a file acts as 1
  std::uint32_t cache_levels = 4;        // stored only
  std::uint32_t cache_tile_size = 8192;  // GPU canvas tile edge, read at start-up
  bool use_gpu = true;
  std::optional<RenderingMode> rendering_mode;  // none: derived from useGpu and gpuBackend
  GpuBackend gpu_backend = GpuBackend::Auto;
  bool low_resolution_previews = true;
  LinuxDisplayServer linux_display_server = LinuxDisplayServer::Auto;  // stored only
  std::uint32_t effect_cache_mb = 768;  // the layer-effect cache budget, MiB
  bool legacy_compositing = false;      // stored only

  BREVANTO_PREFS_RECORD(Performance)
};

// The renderer the program starts with: mode Cpu is the CPU renderer without a GPU canvas;
// Auto and Gpu are the GPU renderer asking for `backend`, which is then never Cpu (the
// platform's shell turns back ends it lacks into Auto).
struct RendererChoice {
  RenderingMode mode = RenderingMode::Auto;
  GpuBackend backend = GpuBackend::Auto;
  bool operator==(const RendererChoice&) const = default;
};
// Start-up's tolerant reading of the "performance" object of the preferences file: a
// "gpuBackend" text that parse_gpu_backend takes, else Auto; a boolean "useGpu", else true;
// a "renderingMode" of "auto", "gpu" or "cpu", else Cpu when useGpu is false or the back
// end is Cpu, and Auto otherwise. Any other value (no object at all) reads as empty.
RendererChoice effective_renderer(const json::Value& performance);
// The same rule over the loaded section.
RendererChoice effective_renderer(const Performance& performance);

// One scratch location; an absent key reads as an empty path and false.
struct ScratchDisk {
  std::string path;
  bool enabled = false;

  BREVANTO_PREFS_RECORD(ScratchDisk)
};

// "scratchDisks": stored only. A "disks" list that is present replaces the default whole.
struct ScratchDisks {
  std::vector<ScratchDisk> disks{ScratchDisk{"(system temp)", true}};

  BREVANTO_PREFS_RECORD(ScratchDisks)
};

// "plugIns": the additional plug-ins folder.
struct PlugIns {
  bool use_additional_plugins_folder = false;
  std::string additional_plugins_folder;  // white space around it is ignored
  bool show_extension_panels = true;      // stored only
  bool allow_scripts_to_connect = false;  // stored only
  bool generator_enabled = false;         // stored only

  BREVANTO_PREFS_RECORD(PlugIns)
};

// "integrations": stored only; the control server takes its port from the command line.
struct Integrations {
  bool allow_agent_control = true;
  std::uint32_t control_port = 0;

  BREVANTO_PREFS_RECORD(Integrations)
};

enum class RawColorSpace : std::uint8_t { Srgb, AdobeRgb, ProPhoto, DisplayP3 };
enum class RawDepth : std::uint8_t { Eight, Sixteen };
enum class RawSharpen : std::uint8_t { None, Screen, Glossy, Matte };

// "rawDefaults": camera-raw development defaults; only openInCameraRaw acts.
struct RawDefaults {
  RawColorSpace color_space = RawColorSpace::AdobeRgb;
  RawDepth bit_depth = RawDepth::Sixteen;
  double resolution = 300.0;
  RawSharpen sharpen_for = RawSharpen::None;
  bool open_as_smart_object = false;
  bool apply_auto_tone = false;
  bool open_in_camera_raw = true;

  BREVANTO_PREFS_RECORD(RawDefaults)
};

}  // namespace brevanto::prefs

namespace brevanto::record {

template <>
struct EnumInfo<prefs::GpuBackend> {
  static constexpr std::string_view type_name = "GpuBackend";
  static constexpr std::array<EnumEntry, 6> entries{{{"auto", "Auto"}, {"vulkan", "Vulkan"},
                                                     {"dx12", "Dx12"}, {"metal", "Metal"},
                                                     {"gl", "Gl"}, {"cpu", "Cpu"}}};
};
template <>
struct EnumInfo<prefs::RenderingMode> {
  static constexpr std::string_view type_name = "RenderingMode";
  static constexpr std::array<EnumEntry, 3> entries{{{"auto", ""}, {"gpu", ""}, {"cpu", ""}}};
};
template <>
struct EnumInfo<prefs::LinuxDisplayServer> {
  static constexpr std::string_view type_name = "LinuxDisplayServer";
  static constexpr std::array<EnumEntry, 2> entries{{{"auto", ""}, {"x11", ""}}};
};
template <>
struct EnumInfo<prefs::RawColorSpace> {
  static constexpr std::string_view type_name = "RawColorSpace";
  static constexpr std::array<EnumEntry, 4> entries{{{"srgb", "sRGB"},
                                                     {"adobeRgb", "Adobe RGB (1998)"},
                                                     {"proPhoto", "ProPhoto RGB"},
                                                     {"displayP3", "Display P3"}}};
};
template <>
struct EnumInfo<prefs::RawDepth> {
  static constexpr std::string_view type_name = "RawDepth";
  static constexpr std::array<EnumEntry, 2> entries{
      {{"8", "8 bits per channel"}, {"16", "16 bits per channel"}}};
};
template <>
struct EnumInfo<prefs::RawSharpen> {
  static constexpr std::string_view type_name = "RawSharpen";
  static constexpr std::array<EnumEntry, 4> entries{
      {{"none", ""}, {"screen", ""}, {"glossy", ""}, {"matte", ""}}};
};

}  // namespace brevanto::record
