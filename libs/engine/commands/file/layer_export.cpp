// Layer export and content options: one layer written to an image file (Quick Export as
// PNG, Export As), the editor that edits a layer's content, and showing a linked smart
// object's file in the desktop's file manager. None of them changes the document.
//
// Exports write only inside the session's export roots when the session sets them (a
// command's "path" may come from an automation client, which must not replace any file the
// program may write), anywhere the user may write when it does not, and never over the
// file the document was opened from.
#include <cmath>
#include <filesystem>
#include <system_error>
#include <utility>

#include "color/pixel.hpp"
#include "compose/core/renderer.hpp"
#include "doc/adjust/adjustment.hpp"
#include "doc/content/smart_object.hpp"
#include "doc/model/document.hpp"
#include "doc/model/layer.hpp"
#include "engine/editing/targets.hpp"
#include "engine/commands/file/layer_export.hpp"
#include "engine/commands/params/params.hpp"
#include "format/store/path_roots.hpp"
#include "engine/session/session.hpp"
#include "format/store/atomic_file.hpp"
#include "io/export.hpp"

namespace brevanto::layer_menu_cmds {

namespace export_impl {

namespace fs = std::filesystem;

using path_roots::resolved;

// Gives the reason a destination is refused, or an empty optional when it may be written.
// export_layer calls it before encoding, so a refused path is never touched.
std::optional<EngineError> check_target(const Session& s, const std::string& path) {
  const auto target = resolved(path);
  if (!target)
    return EngineError::failed("layer export can't resolve the path " + path);
  if (!export_allowed(s, path))
    return EngineError::failed("layer export may not write " + path +
                               ": it lies outside the folders exports may write to");
  const DocState* st = s.active_state();
  // The comparison uses the resolved forms of both paths, not their text. A document without a
  // path, or whose path does not resolve, has nothing to compare and passes.
  if (st != nullptr && st->path)
    if (const auto own = resolved(*st->path); own && *own == *target)
      return EngineError::failed("layer export never writes over the document's own file " +
                                 path);
  return std::nullopt;
}

// Only ASCII letters are folded, so "A.PNG" passes whatever the locale. The length test comes
// first because size() - 4 would wrap around on a shorter name.
bool ends_with_png(std::string_view p) {
  if (p.size() < 4) return false;
  std::string tail(p.substr(p.size() - 4));
  for (char& c : tail)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return tail == ".png";
}

}  // namespace export_impl

// Renders the layer alone on a canvas of the document's size, finds the box of pixels with alpha
// above zero, and copies that box into a new raster layer. An unknown id, a failed render and a
// fully transparent result are errors.
std::expected<Document, EngineError> layer_document(const Document& doc, LayerId id) {
  const Layer* l = doc.layer(id);
  if (l == nullptr) return std::unexpected(EngineError::no_such_layer(id));
  Layer copy = *l;
  // Both flags are reset on the copy only: a hidden layer can still be exported, and a clipped one
  // has no base layer left to clip to.
  copy.visible = true;
  copy.clipped = false;
  // A Pass Through group lets its children blend with the layers beneath it. Here there are none,
  // so the group is composited as a Normal one.
  if (copy.content.kind() == LayerContent::Kind::Group && copy.blend == BlendMode::PassThrough)
    copy.blend = BlendMode::Normal;
  // Copying the whole document keeps its size, mode and depth for the render; only the copy's
  // layer list is replaced.
  auto alone = std::make_shared<Document>(doc);
  alone->layers.clear();
  alone->layers.push_back(std::move(copy));
  const Rect canvas{0, 0, static_cast<std::int32_t>(doc.width),
                    static_cast<std::int32_t>(doc.height)};
  auto rendered = render_tiled(std::move(alone), canvas, 256);
  if (!rendered) return std::unexpected(EngineError::failed(rendered.error().message()));
  const Buffer& buf = *rendered;
  // The box starts inside out so that the first visible pixel sets all four edges. On a 100 by 80
  // canvas it starts as {100, 80, 0, 0}; a single pixel at (10, 20) makes it {10, 20, 11, 21}. The
  // right and bottom edges are exclusive, hence the + 1 below.
  Rect b{canvas.x1, canvas.y1, canvas.x0, canvas.y0};
  bool any = false;
  for (std::int32_t y = canvas.y0; y < canvas.y1; ++y)
    for (std::int32_t x = canvas.x0; x < canvas.x1; ++x)
      if (buf.at(x, y)[3] > 0.0f) {
        any = true;
        b.x0 = std::min(b.x0, x);
        b.y0 = std::min(b.y0, y);
        b.x1 = std::max(b.x1, x + 1);
        b.y1 = std::max(b.y1, y + 1);
      }
  // Must come before the box is used, which is still inside out when no pixel was found. A layer
  // lying wholly off the canvas ends here too.
  if (!any) return std::unexpected(EngineError::failed("the layer is empty"));
  Document out = Document::create(l->name, static_cast<std::uint32_t>(b.width()),
                                  static_cast<std::uint32_t>(b.height()),
                                  storage_mode(doc.mode), doc.depth);
  // Document::create is given neither of these, so they are carried over by hand; without the
  // profile the samples would lose the color space they were made for.
  out.resolution = doc.resolution;
  out.icc_profile = doc.icc_profile;
  Layer layer = Layer::raster(l->name, layer_pixel_format(out));
  const PixelFormat fmt = layer_pixel_format(out);
  const std::size_t ch = fmt.channels();
  // Samples are interleaved row by row, with pixel i starting at i * ch. In a box 3 pixels wide
  // with 4 channels, the second row starts at i = 3, sample 12.
  std::vector<float> samples(static_cast<std::size_t>(b.width() * b.height()) * ch);
  std::size_t i = 0;
  for (std::int32_t y = b.y0; y < b.y1; ++y)
    for (std::int32_t x = b.x0; x < b.x1; ++x, ++i)
      from_rgba_into(fmt, buf.at(x, y), std::span<float>(samples.data() + i * ch, ch));
  // The region starts at 0,0 rather than at b.x0, b.y0, which moves the cropped pixels to the new
  // document's corner.
  layer.content.get<Surface>().write_region(
      Rect{0, 0, static_cast<std::int32_t>(b.width()), static_cast<std::int32_t>(b.height())},
      samples);
  out.layers.push_back(std::move(layer));
  return out;
}

// Renders, checks the path, scales, encodes, and writes last, so that a failure in an earlier step
// leaves an existing file at the path as it was. `id` only names the command in parameter errors.
Result export_layer(Session& s, const ExportParams& params, std::string_view id, bool png_only) {
  using namespace export_impl;
  const auto target = commands::layer_or_active(s, params.layer);
  if (!target) return std::unexpected(target.error());
  const DocState* st = s.active_state();
  if (st == nullptr) return std::unexpected(EngineError::no_active_document());
  auto one = layer_document(*st->doc, *target);
  if (!one) return std::unexpected(std::move(one.error()));
  // Tested after the render, so an empty layer is reported as such even when no path was given.
  if (!params.path.value) return std::unexpected(bad(id, "missing `path` (UIs ask for one)"));
  const std::string path = *params.path.value;
  if (png_only && !ends_with_png(path))
    return std::unexpected(bad(id, "Quick Export as PNG writes .png files"));
  // A NUL ends the path for the system: what follows it would be dropped without a word.
  if (path.find('\0') != std::string::npos) return std::unexpected(EngineError::failed(path + ": not a file path"));
  if (auto refusal = check_target(s, path)) return std::unexpected(std::move(*refusal));
  double scale = params.scale;
  // NaN has to be replaced before the clamp, which would hand it back unchanged because every
  // comparison with it is false.
  if (std::isnan(scale)) scale = 100.0;
  scale = std::clamp(scale, 1.0, 1000.0);
  Document result = std::move(*one);
  // A scale this close to 100 skips the resize, so the pixels are encoded without resampling.
  if (std::abs(scale - 100.0) > 0.001) {
    // A temporary session holds only the result, so the resize command runs without touching the
    // caller's session or document.
    Session resize;
    resize.add_document(std::move(result));
    // Only the width is passed on. A width of 333 at 50 percent gives 166.5 and rounds to 167; a
    // width of 30 at 1 percent rounds to 0 and is raised to 1.
    const double width = std::max(std::round(scale * resize.active_state()->doc->width / 100.0), 1.0);
    json::Object p;
    p["width"] = json::Value(static_cast<std::uint64_t>(width));
    auto done = resize.execute("image.imageSize", json::Value(std::move(p)));
    if (!done) return std::unexpected(std::move(done.error()));
    // Copied out here because the temporary session and its document end with this block.
    result = *resize.active_state()->doc;
  }
  // The whole file is built in memory first, so an encoding error is returned before anything on
  // disk changes.
  auto encoded = io::export_(result, path, io::ExportOptions{});
  if (!encoded) return std::unexpected(EngineError::failed(encoded.error().message()));
  // What killed exports of this path left beside it goes first.
  (void)remove_dead_temp_files_of(RealFs(), path);
  if (auto w = atomic_write_with(RealFs(), 100, 3, path, encoded->bytes); !w)
    return std::unexpected(EngineError::failed(w.error().message()));
  json::Array warnings;
  // A scale outside 1..1000 is clamped, not refused; the answer says so.
  if (!std::isnan(params.scale) && params.scale != scale)
    warnings.emplace_back("`scale` = " + json::write_compact(json::Value(params.scale)) +
                          " is outside 1..1000: clamped to " + json::write_compact(json::Value(scale)));
  for (const std::string& text : encoded->warnings) warnings.emplace_back(text);
  json::Object out;
  out["path"] = json::Value(path);
  out["bytes"] = json::Value(static_cast<std::uint64_t>(encoded->bytes.size()));
  // These are the sizes after cropping and scaling, not those of the canvas.
  out["width"] = json::Value(result.width);
  out["height"] = json::Value(result.height);
  out["warnings"] = json::Value(std::move(warnings));
  return json::Value(std::move(out));
}

// Returns why the command is unavailable, or nothing when it can run. The kinds refused here must
// stay in step with the switch in content_options.
std::optional<std::string> has_content_options(const Session& s) {
  const auto l = active_layer_of(s);
  if (!l) return std::string(l.error());
  const auto kind = (*l)->content.kind();
  if (kind == LayerContent::Kind::Raster || kind == LayerContent::Kind::Group)
    return std::string(commands::kind_label(**l)) + " layers have no content options";
  return std::nullopt;
}

// Only names the editor for the caller to open. An adjustment layer's answer also carries its
// kind, after the colon.
Result content_options(Session& s, const commands::NoParams&) {
  const auto l = active_layer_of(s);
  if (!l) return std::unexpected(EngineError::failed(std::string(l.error())));
  const Layer& layer = **l;
  std::string edit;
  switch (layer.content.kind()) {
    case LayerContent::Kind::Adjustment:
      edit = "adjustment:" +
             std::string(commands::adjustment_kind(layer.content.get<adjust::Adjustment>()));
      break;
    case LayerContent::Kind::Fill: edit = "fill"; break;
    case LayerContent::Kind::Text: edit = "text"; break;
    case LayerContent::Kind::Shape: edit = "shape"; break;
    case LayerContent::Kind::Smart: edit = "smartObject"; break;
    // Refuses by itself, so the command does not depend on has_content_options having been asked
    // first.
    default:
      return std::unexpected(EngineError::failed(std::string(commands::kind_label(layer)) +
                                                 " layers have no content options"));
  }
  json::Object out;
  out["layer"] = json::Value(layer.id.value);
  out["edit"] = json::Value(edit);
  return json::Value(std::move(out));
}

// Other layers and embedded smart objects get the same reason here; reveal_in_finder tells them
// apart.
std::optional<std::string> has_linked_smart(const Session& s) {
  const auto l = active_layer_of(s);
  if (!l) return std::string(l.error());
  const SmartObject* smart = (*l)->content.get_if<SmartObject>();
  if (smart == nullptr || !std::holds_alternative<SmartLinked>(smart->source.value))
    return std::string("the active layer is not a linked smart object");
  return std::nullopt;
}

// Builds the command without running it. For "/a/b/logo.png" the single argument is "/a/b".
std::expected<RevealCommand, EngineError> reveal_command(std::string_view path) {
  // The opener would read a leading "-" as an option of its own.
  if (path.empty() || path.front() == '-')
    return std::unexpected(EngineError::failed(
        "the linked file's path \"" + std::string(path) + "\" can't be revealed"));
  std::error_code ec;
  // A relative path is taken from the current directory. The file need not exist, and the error
  // code overload reports failure without throwing.
  std::filesystem::path abs = std::filesystem::absolute(std::filesystem::path(path), ec);
  if (ec)
    return std::unexpected(EngineError::failed(
        "the linked file's path \"" + std::string(path) + "\" can't be revealed"));
  // The file manager opens the folder that holds the file; the file itself is never
  // handed to the desktop, which would open it with whatever program handles its type.
  return RevealCommand{std::string(kRevealProgram), {abs.parent_path().string()}};
}

Result reveal(const HostServices& host, std::string_view path, bool dry_run) {
  auto cmd = reveal_command(path);
  if (!cmd) return std::unexpected(std::move(cmd.error()));
  json::Object out;
  // A dry run answers before the host is consulted, so it works even where no file manager is
  // available.
  if (dry_run) {
    json::Array args;
    for (const std::string& a : cmd->args) args.emplace_back(a);
    out["program"] = json::Value(cmd->program);
    out["args"] = json::Value(std::move(args));
    return json::Value(std::move(out));
  }
  if (!host.show_folder) return std::unexpected(EngineError::failed(std::string(kNoFileManager)));
  // args holds exactly one entry whenever reveal_command succeeds, so front() is valid. A returned
  // text means failure.
  if (auto err = host.show_folder(cmd->args.front()))
    return std::unexpected(EngineError::failed(cmd->program + ": " + *err));
  out["path"] = json::Value(std::string(path));
  return json::Value(std::move(out));
}

Result reveal_in_finder(Session& s, const RevealParams& params) {
  const DocState* st = s.active_state();
  if (st == nullptr) return std::unexpected(EngineError::no_active_document());
  // An unset active layer and an id the document no longer holds both end as "no active layer".
  const Layer* l = st->active_layer ? st->doc->layer(*st->active_layer) : nullptr;
  if (l == nullptr) return std::unexpected(EngineError::failed("no active layer"));
  const SmartObject* smart = l->content.get_if<SmartObject>();
  if (smart == nullptr)
    return std::unexpected(EngineError::failed("the active layer is not a smart object"));
  const SmartLinked* linked = std::get_if<SmartLinked>(&smart->source.value);
  if (linked == nullptr)
    return std::unexpected(EngineError::failed("embedded smart objects have no file to reveal"));
  return reveal(s.host, linked->path, params.dry_run);
}

}  // namespace brevanto::layer_menu_cmds
