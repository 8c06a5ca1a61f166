/*
 * Writes image files for layers whose names ask for them, on request for the active document or
 * after a save. The session's web state lists the ids of the documents that have this turned on;
 * the toggle edits that list and the save hook looks its document up in it. Both paths lead to one
 * pass that first gathers default items and asset requests from all layers, then makes each
 * request once for each default item. A failed output is reported beside the finished files and
 * does not stop the rest.
 */
#include "engine/commands/image_assets/image_assets.hpp"

#include <algorithm>
#include <cmath>
#include <filesystem>

#include "codecs/options.hpp"
#include "compose/core/buffer.hpp"
#include "compose/core/renderer.hpp"
#include "doc/model/document.hpp"
#include "doc/model/layer.hpp"
#include "engine/commands/file/file_cmds.hpp"
#include "engine/commands/file/per_file.hpp"
#include "engine/commands/layer_menu/layer_menu.hpp"
#include "engine/commands/params/param_record.hpp"
#include "engine/commands/image_assets/asset_names.hpp"
#include "engine/commands/image_assets/image_assets_records.hpp"
#include "engine/commands/image_assets/web_cmds.hpp"
#include "engine/commands/image_assets/web_document.hpp"
#include "engine/commands/image_assets/web_optimize.hpp"
#include "engine/commands/image_assets/web_settings.hpp"
#include "engine/editing/output_file.hpp"
#include "engine/session/session.hpp"

namespace brevanto::web_cmds {

namespace {

// Gives a reference into the session's state, so edits made through it change the session's own
// list.
std::vector<DocId>& asset_docs(Session& s) { return s.family_states.of<WebState>(kWebStateType).asset_docs; }

// The web settings of an asset format; WebP is written by the document writer instead.
WebSettings asset_settings(const AssetSpec& spec) {
  WebSettings w;
  w.palette = quantize::PaletteKind::Selective;
  w.colors = 256;
  w.dither_amount = 0.88f;
  w.web_snap = 0.0f;
  w.interlaced = false;
  w.progressive = false;
  w.optimized = true;
  w.embed_icc = false;
  w.convert_to_srgb = true;
  w.metadata = WebMetadata::None;
  w.quality = 60;
  w.transparency = true;
  w.matte = std::nullopt;
  w.dither = WebDither::Diffusion;
  switch (spec.format) {
    case AssetFormat::Png:
    // WebP uses these settings only for making the sized copy; the encoder that takes them is not
    // reached for that format.
    case AssetFormat::Webp: w.format = WebFormat::Png24; break;
    case AssetFormat::Png24:
      w.format = WebFormat::Png24, w.transparency = false, w.matte = std::array<float, 3>{1.0f, 1.0f, 1.0f};
      break;
    case AssetFormat::Png8: w.format = WebFormat::Png8, w.dither = WebDither::None; break;
    case AssetFormat::Gif: w.format = WebFormat::Gif, w.dither = WebDither::None; break;
    case AssetFormat::Jpeg:
      w.format = WebFormat::Jpeg, w.matte = std::array<float, 3>{1.0f, 1.0f, 1.0f};
      // A JPEG without a stated quality gets 90, not the 60 set above. The clamp comes before the
      // narrowing to 8 bits.
      w.quality = static_cast<std::uint8_t>(std::clamp<std::uint32_t>(spec.quality.value_or(90), 1, 100));
      break;
  }
  return w;
}

// The size after the asset's own size and then the default item's.
std::pair<double, double> asset_pixel_size(double w0, double h0, const AssetSpec& spec, const AssetDefault& item) {
  double w = w0, h = h0;
  const AssetSize& a = spec.size;
  if (a.kind == AssetSize::Kind::Scale) {
    w = a.scale * w0, h = a.scale * h0;
  } else if (a.width && a.height) {
    w = *a.width, h = *a.height;
  } else if (a.width) {
    // One given side sets the other by the layer's proportions: a 200 x 100 layer with width 50
    // becomes 50 x 25.
    w = *a.width, h = h0 * *a.width / w0;
  } else if (a.height) {
    w = w0 * *a.height / h0, h = *a.height;
  }
  const AssetSize& d = item.size;
  if (d.kind == AssetSize::Kind::Scale) {
    // A default factor multiplies the asset's own size, so 50 x 25 at 200% becomes 100 x 50, while
    // default pixel sides replace it.
    w *= d.scale, h *= d.scale;
  } else if (d.width && d.height) {
    w = *d.width, h = *d.height;
  } else if (d.width) {
    // The height is computed first because it needs the old width: 50 x 25 with a default width of
    // 300 becomes 300 x 150.
    h = h * *d.width / w, w = *d.width;
  } else if (d.height) {
    w = w * *d.height / h, h = *d.height;
  }
  return {w, h};
}

// The relative output name: the default's folder, the stem, the suffix, "." and the
// extension ("png" when the file has no ".").
std::string asset_output_name(const AssetSpec& spec, const AssetDefault& item) {
  const std::size_t dot = spec.file.rfind('.');
  const std::string stem = dot == std::string::npos ? spec.file : spec.file.substr(0, dot);
  const std::string ext = dot == std::string::npos ? std::string("png") : spec.file.substr(dot + 1);
  return item.folder + stem + item.suffix + "." + ext;
}

std::string asset_path(std::string_view folder, const std::string& name) {
  if (folder.empty()) return name;
  // An existing separator at the end is kept, so none is doubled.
  if (folder.back() == '/' || folder.back() == '\\') return std::string(folder) + name;
  return std::string(folder) + "/" + name;
}

// One output: the layer alone, sized, encoded and written.
std::expected<std::string, EngineError> make_asset(const Document& doc, LayerId layer, const AssetSpec& spec,
                                                   const AssetDefault& item, std::string_view folder) {
  const std::string name = asset_output_name(spec, item);
  // The check takes the joined name, since a default item's folder and suffix can change where it
  // points. It runs before any work on pixels.
  if (auto unsafe = unsafe_asset_name(name)) return std::unexpected(EngineError::failed(*unsafe));
  auto alone = layer_menu_cmds::layer_document(doc, layer);
  if (!alone) return std::unexpected(std::move(alone.error()));
  // Cleared before the two ways of writing part, so it holds for WebP as well.
  alone->metadata = Metadata{};
  const double w0 = alone->width, h0 = alone->height;
  const auto [tw, th] = asset_pixel_size(w0, h0, spec, item);
  // Refused before any resizing: a side past the format's limit or more pixels than the
  // codec registry decodes (a NaN size counts as too large).
  const double W = std::max(std::round(tw), 1.0), H = std::max(std::round(th), 1.0);
  const double side = spec.format == AssetFormat::Webp ? kMaxWebpAssetSide : kMaxAssetSide;
  if (!(W <= side) || !(H <= side) || !(W * H <= static_cast<double>(codecs::Limits{}.max_pixels)))
    return std::unexpected(EngineError::failed("the asset size " + std::to_string(static_cast<long long>(std::min(W, 1e15))) +
                                               " x " + std::to_string(static_cast<long long>(std::min(H, 1e15))) +
                                               " is too large (at most " + std::to_string(static_cast<int>(side)) +
                                               " pixels a side)"));
  const WebSettings settings = asset_settings(spec);
  json::Object size{{"width", json::Value(W)}, {"height", json::Value(H)}};
  auto copy = web_document(*alone, json::Value(std::move(size)), settings);
  if (!copy) return std::unexpected(std::move(copy.error()));
  const std::string path = asset_path(folder, name);
  if (spec.format == AssetFormat::Webp) {
    auto saved = file_cmds::save_doc(copy->doc, path, std::nullopt);
    if (!saved) return std::unexpected(std::move(saved.error()));
    return path;
  }
  // Sides and resolution are read now because the document is moved into the shared pointer below.
  const std::uint32_t w = copy->doc.width, h = copy->doc.height;
  const float ppi = copy->doc.resolution;
  const Rect whole{0, 0, static_cast<std::int32_t>(w), static_cast<std::int32_t>(h)};
  auto rendered = render_tiled(std::make_shared<const Document>(std::move(copy->doc)), whole, 256);
  if (!rendered) return std::unexpected(EngineError::failed(rendered.error().message()));
  // The span covers four floats a pixel; the count is widened to size_t before multiplying, so it
  // does not wrap at 32 bits.
  auto encoded = optimize(std::span<const float>(rendered->pixels.data()->data(), static_cast<std::size_t>(w) * h * 4), w,
                          whole, settings, std::nullopt, std::nullopt, ppi, false);
  if (!encoded) return std::unexpected(std::move(encoded.error()));
  if (auto written = file_cmds::write_file(path, encoded->bytes); !written) return std::unexpected(std::move(written.error()));
  return path;
}

json::Value strings_json(const std::vector<std::string>& list) {
  json::Array out;
  for (const std::string& s : list) out.emplace_back(s);
  return json::Value(std::move(out));
}

}  // namespace

std::string assets_dir(std::string_view document_path) {
  const std::string folder = std::filesystem::path(std::string(document_path)).parent_path().string();
  return file_cmds::join(folder, std::string(file_cmds::stem(document_path)) + "-assets");
}

GeneratedAssets generate_assets(const Document& doc, std::string_view folder) {
  // An infinite or NaN resolution counts as 1 and smaller values are raised to 1, so unit
  // conversion gets a finite positive factor.
  const double ppi = std::isfinite(doc.resolution) ? std::max(static_cast<double>(doc.resolution), 1.0) : 1.0;
  std::vector<AssetDefault> defaults;
  std::vector<std::pair<LayerId, AssetSpec>> assets;
  for (const Document::WalkEntry& e : doc.walk()) {
    const Layer& l = *e.layer;
    if (auto line = parse_defaults(l.name, ppi)) {
      // A later default line replaces an earlier one instead of adding to it. As outputs are made
      // after the walk, the last line also governs assets found before it.
      defaults = std::move(*line);
      continue;
    }
    // Tested after the default line, so an adjustment layer can hold the defaults but asks for no
    // asset itself.
    if (l.content.kind() == LayerContent::Kind::Adjustment) continue;
    for (AssetSpec& spec : parse_asset_name(l.name, ppi)) assets.emplace_back(l.id, std::move(spec));
  }
  // Without one plain item the inner loop below would not run and no asset would be made. With it
  // each asset is written once, as named.
  if (defaults.empty()) defaults.push_back(AssetDefault{});
  GeneratedAssets out;
  for (const auto& [layer, spec] : assets)
    for (const AssetDefault& item : defaults) {
      auto made = make_asset(doc, layer, spec, item, folder);
      if (made) out.files.push_back(std::move(*made));
      else out.errors.push_back(json::Value(json::Object{{"asset", json::Value(spec.file)},
                                                         {"error", json::Value(made.error().message())}}));
    }
  return out;
}

std::expected<json::Value, EngineError> image_assets(Session& s, const json::Value& params) {
  const DocState* st = s.active_state();
  if (st == nullptr) return std::unexpected(EngineError::no_active_document());
  std::vector<DocId>& on_list = asset_docs(s);
  const DocId id = st->doc->id;
  const bool was_on = std::find(on_list.begin(), on_list.end(), id) != on_list.end();
  const ImageAssetsKeys keys = commands::read_keys<ImageAssetsKeys>(params);
  // A missing or non-boolean value flips the present state.
  const bool on = keys.on && keys.on->is_bool() ? *keys.on->if_bool() : !was_on;
  if (!on) {
    std::erase(on_list, id);
    return json::Value(json::Object{{"enabled", json::Value(false)}});
  }
  // Added only when absent, so an id stands once in the list. This comes before the folder is
  // known, so an unsaved document is already listed when it is saved.
  if (!was_on) on_list.push_back(id);
  std::optional<std::string> folder;
  // A given folder serves this call only and is not stored; on_saved works out its own from the
  // document's path.
  if (keys.dir && keys.dir->is_string()) folder = *keys.dir->if_string();
  else if (st->path) folder = assets_dir(*st->path);
  if (!folder)
    return json::Value(json::Object{{"enabled", json::Value(true)},
                                    {"dir", json::Value()},
                                    {"files", json::Value(json::Array{})},
                                    {"note", json::Value("assets are written when the document is saved")}});
  // Asset files are exports: a session that confines its exports keeps them inside.
  if (!file_cmds::export_allowed(s, *folder + "/x"))
    return std::unexpected(EngineError::failed("Image Assets may not write into " + *folder));
  GeneratedAssets made = generate_assets(*st->doc, *folder);
  return json::Value(json::Object{{"enabled", json::Value(true)},
                                  {"dir", json::Value(*folder)},
                                  {"files", strings_json(made.files)},
                                  {"errors", json::Value(json::Array(made.errors.begin(), made.errors.end()))}});
}

std::optional<json::Value> on_saved(Session& s, std::size_t index) {
  if (index >= s.docs.size()) return std::nullopt;
  const DocState& st = s.docs[index];
  const std::vector<DocId>& on_list = asset_docs(s);
  // None means the document is not listed or has no path; a listed document without assets still
  // gets a result, with empty lists.
  if (std::find(on_list.begin(), on_list.end(), st.doc->id) == on_list.end() || !st.path) return std::nullopt;
  const std::string folder = assets_dir(*st.path);
  GeneratedAssets made = generate_assets(*st.doc, folder);
  return json::Value(json::Object{{"dir", json::Value(folder)},
                                  {"files", strings_json(made.files)},
                                  {"errors", json::Value(json::Array(made.errors.begin(), made.errors.end()))}});
}

bool assets_on(const Session& s) {
  const DocState* st = s.active_state();
  // The session is const here, so the state is only looked up; a session without one counts as
  // off.
  const auto* state = static_cast<const WebState*>(s.family_states.find(kWebStateType));
  if (st == nullptr || state == nullptr) return false;
  return std::find(state->asset_docs.begin(), state->asset_docs.end(), st->doc->id) != state->asset_docs.end();
}

}  // namespace brevanto::web_cmds
