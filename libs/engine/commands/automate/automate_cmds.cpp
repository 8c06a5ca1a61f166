// Conditional Mode Change, Load Files into Stack and the two flatten scripts, with the
// baking of one layer they share (file_automate.hpp).
#include <algorithm>
#include <array>
#include <limits>
#include <utility>

#include "base/unicode_case.hpp"
#include "compose/core/renderer.hpp"
#include "compose/flatten/flatten.hpp"
#include "doc/effects/effects.hpp"
#include "doc/model/document.hpp"
#include "doc/model/layer.hpp"
#include "engine/commands/automate/file_automate.hpp"
#include "engine/commands/enable_tests.hpp"
#include "engine/editing/image_canvas.hpp"
#include "format/store/input_file.hpp"
#include "engine/commands/file/per_file.hpp"
#include "engine/commands/smart_objects/smart_cmds.hpp"
#include "engine/session/edit.hpp"
#include "engine/session/session.hpp"
#include "raster/surface.hpp"

namespace brevanto::file_cmds {

namespace automate_cmds_impl {

// An id is shared between a command's row at the end and the refusals its handler returns, so both
// must use the same constant.
constexpr std::string_view kModeId = "file.automate.conditionalModeChange";
constexpr std::string_view kStackId = "file.scripts.loadFilesIntoStack";
constexpr std::array<std::string_view, 2> kAutomateMenu{"File", "Automate"};
constexpr std::array<std::string_view, 2> kScriptsMenu{"File", "Scripts"};

// The colour mode names in ColorMode order.
constexpr std::array<std::string_view, 8> kModeNames{"bitmap", "grayscale", "indexed", "rgb",
                                                     "cmyk",   "lab",       "multichannel", "duotone"};

// Retained PSD blocks whose content a flattened layer no longer has.
constexpr std::array<std::string_view, 9> kEffectBlocks{"PlLd", "SoLE", "SoLd", "TySh", "vmsk",
                                                        "vogk", "vscg", "vsms", "vstk"};
constexpr std::array<std::string_view, 2> kMaskBlocks{"vmsk", "vsms"};

template <std::size_t N>
void drop_blocks(Layer& l, const std::array<std::string_view, N>& keys) {
  // The block's key bytes are viewed as text without copying, and the view lasts only for this one
  // comparison.
  std::erase_if(l.psd_blocks, [&](const PsdBlock& b) {
    const std::string_view key(reinterpret_cast<const char*>(b.key.data()), b.key.size());
    return std::find(keys.begin(), keys.end(), key) != keys.end();
  });
}

// Values stop at the 32-bit limits instead of wrapping, so padding a region that already touches a
// limit cannot turn it inside out.
std::int32_t sat_add(std::int32_t v, std::int64_t d) {
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(std::int64_t{v} + d, std::numeric_limits<std::int32_t>::min(),
                                                            std::numeric_limits<std::int32_t>::max()));
}

// The answer tells whether surface() may be dereferenced. Groups, adjustments and the other kinds
// say no, and bake then works from the canvas rectangle alone.
bool holds_pixels(const Layer& l) {
  switch (l.content.kind()) {
    case LayerContent::Kind::Raster:
    case LayerContent::Kind::Text:
    case LayerContent::Kind::Shape:
    case LayerContent::Kind::Smart: return l.surface() != nullptr;
    default: return false;
  }
}

// Both switches count: the effects as a whole must be on and at least one item in the list
// enabled. Effects that are present but switched off do not make a layer due for flattening.
bool has_enabled_effect(const Layer& l) {
  const Effects& fx = *l.effects;
  return fx.enabled && std::any_of(fx.items.begin(), fx.items.end(), [](const effects::Effect& e) { return e.enabled(); });
}

// An empty result means the command is available, and a text is the reason it is not.
std::optional<std::string> has_doc_reason(const Session& s) {
  if (s.active_state() == nullptr) return std::string("no document open");
  return std::nullopt;
}

}  // namespace automate_cmds_impl

// Renders one layer by itself into a new surface and leaves the layer untouched, so the callers
// decide what to replace. With `keep_effects` the effects and fill opacity go into the pixels, and
// without it they are left out because the layer goes on applying them.
std::expected<Surface, EngineError> bake(const Layer& layer, const Rect& canvas, PixelFormat format, bool keep_effects) {
  using namespace automate_cmds_impl;
  Layer copy = layer;
  // These properties stay on the real layer and act again whenever it is composed, so they are
  // neutral in the copy. Baked in, an opacity of 0.5 would count twice and show as 0.25.
  // Visibility is forced on so that a hidden layer still yields its pixels.
  copy.opacity = 1.0f;
  copy.visible = true;
  copy.blend = BlendMode::Normal;
  copy.clipped = false;
  if (!keep_effects) {
    copy.effects = Effects{};
    copy.fill_opacity = 1.0f;
  }
  // The region joins the canvas with the layer's own pixels, so content lying off the canvas
  // survives. An empty canvas is left out of the union, and a layer without pixels uses the canvas
  // alone.
  Rect region = canvas;
  if (holds_pixels(layer)) {
    const Rect own = layer.surface()->content_bounds();
    if (!own.is_empty()) region = canvas.is_empty() ? own : Rect::union_(canvas, own);
  }
  // Effects such as shadows and glows draw outside the layer's pixels, so 256 pixels are added on
  // each side to hold them.
  if (keep_effects) region = Rect{sat_add(region.x0, -256), sat_add(region.y0, -256), sat_add(region.x1, 256), sat_add(region.y1, 256)};
  Surface out(format);
  if (region.is_empty()) return out;
  // Band by band, so that a large layer never needs its whole render at once.
  constexpr std::int64_t kBand = 256;
  const std::size_t channels = format.channels();
  std::vector<float> samples;
  // The counter is 64-bit so that stepping past the bottom edge cannot overflow near the 32-bit
  // limit. A canvas 1000 high, padded to run from -256 to 1256, takes six bands, the last from
  // 1024 to 1256.
  for (std::int64_t y = region.y0; y < region.y1; y += kBand) {
    const Rect band{region.x0, static_cast<std::int32_t>(y), region.x1,
                    static_cast<std::int32_t>(std::min<std::int64_t>(y + kBand, region.y1))};
    auto rendered = render_layer(copy, band);
    if (!rendered) return std::unexpected(EngineError::failed(rendered.error().message()));
    // The buffer is resized and zeroed for each band, as the last one may be shorter. Pixel i
    // fills the `channels` floats starting at i * channels, in the layout of the target format.
    samples.assign(static_cast<std::size_t>(band.width() * band.height()) * channels, 0.0f);
    for (std::size_t i = 0; i < rendered->pixels.size(); ++i)
      from_rgba_into(format, rendered->pixels[i], std::span<float>(samples.data() + i * channels, channels));
    out.write_region(band, samples);
  }
  out.prune();
  return out;
}

Result conditional_mode_change(Session& s, const ConditionalModeChangeParams& p) {
  using namespace automate_cmds_impl;
  // The target is checked before the document, so an unsupported mode is reported even when
  // nothing is open. Case is ignored, and "gray" is accepted for "grayscale".
  auto to = str_param(p.to ? &*p.to : nullptr, "to", kModeId);
  if (!to) return std::unexpected(std::move(to.error()));
  std::string target = unicode::ascii_lower(*to);
  if (target == "gray") target = "grayscale";
  if (target != "rgb" && target != "lab" && target != "cmyk" && target != "grayscale")
    return std::unexpected(EngineError::invalid_params(
        kModeId, "unsupported target mode \"" + target + "\" (rgb, grayscale, cmyk, lab)"));
  const DocState* st = s.active_state();
  if (st == nullptr) return std::unexpected(EngineError::no_active_document());
  // The table is indexed by the enum's value, so its order must follow ColorMode. The view points
  // at constant text and stays valid after the mode command has replaced the document.
  const std::string_view current = kModeNames[static_cast<std::size_t>(st->doc->mode)];
  std::vector<std::string> from;
  // A list keeps its strings and ignores other entries, so an empty list matches no mode and
  // nothing changes. A missing value, or one that is neither list nor string, matches any mode.
  if (p.from && p.from->if_array() != nullptr) {
    for (const json::Value& v : *p.from->if_array())
      if (const std::string* t = v.if_string()) {
        std::string name = unicode::ascii_lower(*t);
        from.push_back(name == "gray" ? "grayscale" : name);
      }
  } else if (const std::string* t = p.from ? p.from->if_string() : nullptr; t != nullptr && *t != "any") {
    from.push_back(unicode::ascii_lower(*t));
  } else {
    from.push_back("any");
  }
  const bool listed = std::any_of(from.begin(), from.end(), [&](const std::string& f) { return f == "any" || f == current; });
  // A document already in the target mode is a success with "changed" false. For a CMYK document,
  // `from` of ["rgb", "CMYK"] and `to` of "Lab" run image.mode.lab.
  const bool change = current != target && listed;
  if (change)
    if (auto r = s.execute("image.mode." + target, json::Value(json::Object{})); !r)
      return std::unexpected(std::move(r.error()));
  return json::Value(json::Object{{"changed", json::Value(change)}, {"mode", json::Value(target)}});
}

Result load_files_into_stack(Session& s, const LoadFilesIntoStackParams& p) {
  using namespace automate_cmds_impl;
  // `paths` wins over `input` whenever it is given. A string is expanded by list_images, while a
  // list is taken as it stands, with entries that are not strings passed over.
  const json::Value* given = p.paths ? &*p.paths : p.input ? &*p.input : nullptr;
  std::vector<std::string> paths;
  if (given != nullptr && given->if_string() != nullptr) {
    auto listed = list_images(*given->if_string());
    if (!listed) return std::unexpected(std::move(listed.error()));
    paths = std::move(*listed);
  } else if (given != nullptr && given->if_array() != nullptr) {
    for (const json::Value& v : *given->if_array())
      if (const std::string* t = v.if_string()) paths.push_back(*t);
  } else {
    return std::unexpected(EngineError::invalid_params(kStackId, "missing \"paths\""));
  }
  if (paths.empty()) return std::unexpected(EngineError::invalid_params(kStackId, "no files to load"));
  // Every file is read and imported before the stack is begun, so a single failure ends the
  // command with no document added. `docs` and `paths` keep the same order, and the loop below
  // pairs them by index.
  std::vector<std::shared_ptr<const Document>> docs;
  for (const std::string& path : paths) {
    auto bytes = read_input_file(s.read_roots, path);
    if (!bytes) return std::unexpected(EngineError::failed(path + ": " + bytes.error()));
    auto doc = import(last_component(path), *bytes);
    if (!doc) return std::unexpected(std::move(doc.error()));
    docs.push_back(std::make_shared<const Document>(std::move(*doc)));
  }
  // The canvas takes the largest width and the largest height separately, so files of 800 x 600
  // and 640 x 900 make one of 800 x 900.
  std::uint32_t w = 0;
  std::uint32_t h = 0;
  for (const auto& d : docs) {
    w = std::max(w, d->width);
    h = std::max(h, d->height);
  }
  // The first file sets the name, colour mode, depth, resolution and profile for the whole stack,
  // so the order of the paths matters.
  Document stack = Document::create(stem(paths.front()), w, h, docs.front()->mode, docs.front()->depth);
  stack.resolution = docs.front()->resolution;
  stack.icc_profile = docs.front()->icc_profile;
  const PixelFormat format = layer_pixel_format(stack);
  for (std::size_t i = 0; i < docs.size(); ++i) {
    // Each document is flattened straight into the stack's pixel format, whatever its own mode,
    // and becomes one layer named after its file.
    auto flat = flatten_to_surface(docs[i], format, std::nullopt);
    if (!flat) return std::unexpected(EngineError::failed(paths[i] + ": " + flat.error().message()));
    stack.layers.push_back(Layer::create(last_component(paths[i]), LayerContent(std::move(*flat))));
  }
  if (p.create_smart_object) {
    // The loaded layers become the contents of one smart object named after the stack.
    LayerList loaded = std::move(stack.layers);
    // A moved-from list is not guaranteed to be empty, so it is cleared before the smart object
    // becomes the only layer.
    stack.layers.clear();
    auto smart = smart_cmds::layers_to_smart(stack, stack.name, std::move(loaded));
    if (!smart) return std::unexpected(std::move(smart.error()));
    stack.layers.push_back(std::move(*smart));
  }
  const std::size_t at = s.add_document(std::move(stack));
  // "layers" counts the files loaded, so three files put into one smart object still report 3.
  return json::Value(json::Object{{"document", json::Value(at)}, {"layers", json::Value(paths.size())}});
}

Result flatten_all_layer_effects(Session& s, const commands::NoParams&) {
  using namespace automate_cmds_impl;
  return s.edit("Flatten All Layer Effects", [&](Document& d, std::optional<LayerId>&) -> Result {
    const Rect canvas = image_cmds::canvas_rect(d);
    const PixelFormat format = layer_pixel_format(d);
    std::size_t flattened = 0;
    for (const Document::WalkEntry& e : d.walk()) {
      const Layer& l = *e.layer;
      const auto kind = l.content.kind();
      // Groups and adjustments have no pixels of their own to replace, so they keep their effects
      // and are not counted. The walk still reaches the layers inside groups.
      if (kind == LayerContent::Kind::Group || kind == LayerContent::Kind::Adjustment || !has_enabled_effect(l)) continue;
      // Baking has to come first, because it renders from the content, effects and masks that the
      // lines below replace.
      auto pixels = bake(l, canvas, format, true);
      if (!pixels) return std::unexpected(std::move(pixels.error()));
      Layer* m = d.layer_mut(l.id);
      m->content = LayerContent(std::move(*pixels));
      // Whatever the render has already applied is reset, otherwise it would act a second time on
      // the baked pixels. Opacity, blend mode, clipping and visibility were left out of the bake
      // and so stay as they are.
      m->effects = Effects{};
      m->mask = std::nullopt;
      m->vector_mask = std::nullopt;
      m->fill_opacity = 1.0f;
      m->fill_cache = std::nullopt;
      drop_blocks(*m, kEffectBlocks);
      ++flattened;
    }
    return json::Value(json::Object{{"flattened", json::Value(flattened)}});
  });
}

Result flatten_all_masks(Session& s, const commands::NoParamsNoted<kFlattenMasksNote>&) {
  using namespace automate_cmds_impl;
  return s.edit("Flatten All Masks", [&](Document& d, std::optional<LayerId>&) -> Result {
    const Rect canvas = image_cmds::canvas_rect(d);
    const PixelFormat format = layer_pixel_format(d);
    std::size_t flattened = 0;
    std::size_t skipped = 0;
    for (const Document::WalkEntry& e : d.walk()) {
      const Layer& l = *e.layer;
      // A pixel mask counts only while it is enabled, so a layer whose one mask is switched off is
      // left alone and appears in neither count.
      if (!((l.mask && l.mask->enabled) || l.vector_mask)) continue;
      // Replacing the content of a text, shape or smart layer would lose what makes it editable,
      // so a masked layer that is not raster is only counted as skipped.
      if (l.content.kind() != LayerContent::Kind::Raster) {
        ++skipped;
        continue;
      }
      // Effects and fill opacity are left out of this bake because they remain live on the layer.
      // Only the masks go into the pixels, and so only the masks and their retained blocks are
      // removed afterwards.
      auto pixels = bake(l, canvas, format, false);
      if (!pixels) return std::unexpected(std::move(pixels.error()));
      Layer* m = d.layer_mut(l.id);
      m->content = LayerContent(std::move(*pixels));
      m->mask = std::nullopt;
      m->vector_mask = std::nullopt;
      drop_blocks(*m, kMaskBlocks);
      ++flattened;
    }
    return json::Value(json::Object{{"flattened", json::Value(flattened)}, {"skipped", json::Value(skipped)}});
  });
}

CommandSpec conditional_mode_change_row() {
  using namespace automate_cmds_impl;
  return commands::command<ConditionalModeChangeParams, conditional_mode_change>(
      kModeId, "Conditional Mode Change…", kAutomateMenu, has_doc_reason);
}
CommandSpec load_files_into_stack_row() {
  using namespace automate_cmds_impl;
  // This command makes its own document, so unlike the other three it is available with nothing
  // open.
  return commands::command<LoadFilesIntoStackParams, load_files_into_stack>(kStackId, "Load Files into Stack…",
                                                                            kScriptsMenu, brush_cmds::always);
}
CommandSpec flatten_all_layer_effects_row() {
  using namespace automate_cmds_impl;
  return commands::command<commands::NoParams, flatten_all_layer_effects>(
      "file.scripts.flattenAllLayerEffects", "Flatten All Layer Effects", kScriptsMenu, has_doc_reason);
}
CommandSpec flatten_all_masks_row() {
  using namespace automate_cmds_impl;
  return commands::command<commands::NoParamsNoted<kFlattenMasksNote>, flatten_all_masks>(
      "file.scripts.flattenAllMasks", "Flatten All Masks", kScriptsMenu, has_doc_reason);
}

}  // namespace brevanto::file_cmds
