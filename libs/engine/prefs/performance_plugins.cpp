// Stored forms of the Performance, Scratch Disks, Plug-ins, Integrations and Riveza Voz
// defaults sections.
#include "engine/prefs/performance_plugins.hpp"

#include "engine/prefs/section_forms.hpp"

namespace brevanto::prefs {

// Pairs the fields of these sections with their JSON keys and works out which renderer the program
// starts with. Both overloads of effective_renderer boil their input down to an optional mode, a
// GPU flag and a back end, then end in choose_renderer, so raw JSON and a loaded section follow
// one rule. A text that names no back end gives none here, which the raw reading turns into Auto.
std::optional<GpuBackend> parse_gpu_backend(std::string_view text) {
  return record::from_name<GpuBackend>(text);
}

namespace {

// A stored mode wins over the other two settings: mode Gpu with use_gpu false and back end Cpu
// gives {Gpu, Auto}. Without a mode, use_gpu true and back end Cpu give {Cpu, Auto}.
RendererChoice choose_renderer(std::optional<RenderingMode> mode, bool use_gpu,
                               GpuBackend backend) {
  RendererChoice c;
  c.mode = mode ? *mode
                : (!use_gpu || backend == GpuBackend::Cpu ? RenderingMode::Cpu
                                                          : RenderingMode::Auto);
  // The wish for the CPU survives only in the mode; the back end handed on must be one a GPU
  // renderer can ask for.
  c.backend = backend == GpuBackend::Cpu ? GpuBackend::Auto : backend;
  return c;
}

}  // namespace

RendererChoice effective_renderer(const json::Value& performance) {
  // The view points into the string held by `performance`, so it must not outlive that value.
  const auto text = [&](std::string_view key) -> std::optional<std::string_view> {
    const json::Value* v = performance.find(key);
    const std::string* s = v != nullptr ? v->if_string() : nullptr;
    if (s == nullptr) return std::nullopt;
    return std::string_view(*s);
  };
  const json::Value* gpu = performance.find("useGpu");
  const bool use_gpu = gpu != nullptr && gpu->is_bool() ? *gpu->if_bool() : true;
  const auto backend_text = text("gpuBackend");
  const GpuBackend backend =
      backend_text ? parse_gpu_backend(*backend_text).value_or(GpuBackend::Auto) : GpuBackend::Auto;
  const auto mode_text = text("renderingMode");
  // An unknown name gives none rather than Auto, so the fallback still applies: "fast" with useGpu
  // false ends as Cpu.
  const std::optional<RenderingMode> mode =
      mode_text ? record::from_name<RenderingMode>(*mode_text) : std::nullopt;
  return choose_renderer(mode, use_gpu, backend);
}

RendererChoice effective_renderer(const Performance& performance) {
  return choose_renderer(performance.rendering_mode, performance.use_gpu,
                         performance.gpu_backend);
}

template <class Self, class V>
void Performance::fields(Self& self, V& v) {
  // Reading does not enforce these bounds, so a historyStates of 5000 in a file is kept; `range`
  // in paths.hpp reports them.
  v.opt(record::Ranged{"memoryUsageMb", 256, 1048576}, self.memory_usage_mb);
  v.opt(record::Ranged{"historyStates", 1, 1000}, self.history_states);
  v.opt(record::Ranged{"cacheLevels", 1, 8}, self.cache_levels);
  v.opt(record::Ranged{"cacheTileSize", 256, 16384}, self.cache_tile_size);
  v.opt("useGpu", self.use_gpu);
  v.opt("renderingMode", self.rendering_mode);
  v.opt("gpuBackend", self.gpu_backend);
  v.opt("lowResolutionPreviews", self.low_resolution_previews);
  v.opt("linuxDisplayServer", self.linux_display_server);
  v.opt(record::Ranged{"effectCacheMb", 16, 65536}, self.effect_cache_mb);
  v.opt("legacyCompositing", self.legacy_compositing);
}

template <class Self, class V>
void ScratchDisk::fields(Self& self, V& v) {
  v.opt("path", self.path);
  v.opt("enabled", self.enabled);
}

template <class Self, class V>
void ScratchDisks::fields(Self& self, V& v) {
  v.opt("disks", self.disks);
}

template <class Self, class V>
void PlugIns::fields(Self& self, V& v) {
  v.opt("useAdditionalPluginsFolder", self.use_additional_plugins_folder);
  v.opt("additionalPluginsFolder", self.additional_plugins_folder);
  v.opt("showExtensionPanels", self.show_extension_panels);
  v.opt("allowScriptsToConnect", self.allow_scripts_to_connect);
  v.opt("generatorEnabled", self.generator_enabled);
}

template <class Self, class V>
void Integrations::fields(Self& self, V& v) {
  v.opt("allowAgentControl", self.allow_agent_control);
  // 0, the default, lies inside the bounds; 65535 is the highest TCP port.
  v.opt(record::Ranged{"controlPort", 0, 65535}, self.control_port);
}

template <class Self, class V>
void RawDefaults::fields(Self& self, V& v) {
  v.opt("colorSpace", self.color_space);
  v.opt("bitDepth", self.bit_depth);
  v.opt(record::Ranged{"resolution", 1, 10000}, self.resolution);
  v.opt("sharpenFor", self.sharpen_for);
  v.opt("openAsSmartObject", self.open_as_smart_object);
  v.opt("applyAutoTone", self.apply_auto_tone);
  v.opt("openInCameraRaw", self.open_in_camera_raw);
}

// The bodies of the `fields` templates are visible only in this file, so the forms built on them
// are made here, one line per record.
BREVANTO_PREFS_SECTION_FORMS(Performance)
BREVANTO_PREFS_SECTION_FORMS(ScratchDisk)
BREVANTO_PREFS_SECTION_FORMS(ScratchDisks)
BREVANTO_PREFS_SECTION_FORMS(PlugIns)
BREVANTO_PREFS_SECTION_FORMS(Integrations)
BREVANTO_PREFS_SECTION_FORMS(RawDefaults)

}  // namespace brevanto::prefs
