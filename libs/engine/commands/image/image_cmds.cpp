// The Image menu's command table, the bit-depth and colour-mode rows and Duplicate.
#include "engine/commands/image/image_cmds.hpp"

#include <array>
#include <memory>
#include <string>

#include "color/pixel.hpp"
#include "doc/model/document.hpp"
#include "doc/model/layer.hpp"
#include "engine/commands/canvas/canvas_geom.hpp"
#include "engine/commands/color/convert_document.hpp"
#include "engine/commands/enable_tests.hpp"
#include "engine/commands/image/for_each_surface.hpp"
#include "engine/commands/image/image_canvas.hpp"
#include "engine/commands/image/reidentify.hpp"
#include "engine/commands/params/param_record.hpp"
#include "engine/session/edit.hpp"
#include "engine/session/session.hpp"

namespace brevanto::image_cmds {

namespace {

constexpr std::array<std::string_view, 1> kImage{"Image"};
constexpr std::array<std::string_view, 2> kMode{"Image", "Mode"};

std::string_view intent_name(color_cmds::Intent i) {
  switch (i) {
    case color_cmds::Intent::Perceptual: return "perceptual";
    case color_cmds::Intent::Saturation: return "saturation";
    case color_cmds::Intent::AbsoluteColorimetric: return "absolute";
    case color_cmds::Intent::RelativeColorimetric: break;
  }
  return "relative";
}

// The mode rows' settings: the destination profile (only the working space of the
// target's family can be resolved in this build), the intent and black-point
// compensation, each the session's colour setting when left out.
struct ModeRequest {
  bool has_profile = false;
  color_cmds::Intent intent = color_cmds::Intent::RelativeColorimetric;
  bool bpc = true;
};

std::expected<ModeRequest, EngineError> request_of(const Session& s, const ModeParams& params) {
  ModeRequest p;
  p.intent = color_cmds::session_intent(s);
  p.bpc = params.bpc.value_or(color_cmds::session_black_point(s));
  if (params.profile) {
    p.has_profile = true;
    if (const std::string* name = params.profile->if_string(); name && *name != "working" && *name != "default")
      return std::unexpected(EngineError::failed("profile `" + *name + "` can't be resolved in this build"));
  }
  if (params.intent) {
    const std::string& word = *params.intent;
    const auto parsed = word == "relative"   ? std::optional(color_cmds::Intent::RelativeColorimetric)
                        : word == "absolute" ? std::optional(color_cmds::Intent::AbsoluteColorimetric)
                                             : ::brevanto::parse_intent(word);
    if (!parsed)
      return std::unexpected(
          EngineError::failed("unknown intent `" + word + "` (perceptual|relative|saturation|absolute)"));
    p.intent = *parsed;
  }
  return p;
}

// The four mode rows: the document converted into the working space of the target's
// family by the whole-document conversion, one step "Mode Change".
std::expected<json::Value, EngineError> convert_mode(Session& s, ColorMode target, const ModeParams& params) {
  const DocState* st = s.active_state();
  if (st == nullptr) return std::unexpected(EngineError::no_active_document());
  if (st->doc->mode == ColorMode::Multichannel)
    return std::unexpected(EngineError::not_available(
        "image.mode", "a Multichannel document can't be converted in this build"));
  auto p = request_of(s, params);
  if (!p) return std::unexpected(std::move(p.error()));
  if (st->doc->mode == target && !p->has_profile) return json::Value();
  const color_cmds::ConversionTarget to{target, nullptr};
  auto r = s.edit("Mode Change", [&](Document& d, std::optional<LayerId>&) -> std::expected<int, EngineError> {
    if (auto ok = color_cmds::convert_document(d, to, p->intent, p->bpc); !ok)
      return std::unexpected(std::move(ok.error()));
    return 0;
  });
  if (!r) return std::unexpected(std::move(r.error()));
  return json::Value(json::Object{{"profile", json::Value("working")},
                                  {"intent", json::Value(intent_name(p->intent))},
                                  {"bpc", json::Value(p->bpc)}});
}

template <ColorMode M>
std::expected<json::Value, EngineError> mode_row(Session& s, const ModeParams& params) {
  return convert_mode(s, M, params);
}

// The parameters of the depth rows are ignored.
template <SampleType T>
std::expected<json::Value, EngineError> depth_row(Session& s, const commands::NoParams&) {
  return convert_depth(s, T);
}

// A copy's flattened layer: the composite in the render format, as one "Background" layer.
std::expected<Layer, EngineError> merged_layer(const std::shared_ptr<const Document>& doc) {
  const PixelFormat format = canvas_geom::render_format(*doc);
  Surface surface(format);
  const Rect canvas = canvas_rect(doc->width, doc->height);
  const std::size_t n = format.channels();
  std::vector<float> samples;
  auto walked = for_each_composite_piece(doc, canvas, [&](const Rect& piece, std::span<const std::array<float, 4>> px) {
    samples.resize(px.size() * n);
    for (std::size_t i = 0; i < px.size(); ++i)
      from_rgba_into(format, px[i], std::span<float>(samples).subspan(i * n, n));
    surface.write_region(piece, samples);
  });
  if (!walked) return std::unexpected(std::move(walked.error()));
  surface.prune();
  return Layer::create("Background", LayerContent(std::move(surface)));
}

}  // namespace

std::expected<json::Value, EngineError> convert_depth(Session& s, SampleType sample) {
  const DocState* st = s.active_state();
  if (st == nullptr) return std::unexpected(EngineError::no_active_document());
  if (st->doc->depth == sample) return json::Value();
  auto r = s.edit("Bit Depth", [&](Document& d, std::optional<LayerId>&) -> std::expected<int, EngineError> {
    const auto convert = [&](Surface& surface) {
      surface = surface.convert(PixelFormat{surface.format.mode, sample, surface.format.alpha});
    };
    for_each_surface(d.layers, true, [&](Surface& surface, bool) { convert(surface); });
    for (AlphaChannel& ch : d.channels) convert(ch.surface);
    if (d.quick_mask) convert(d.quick_mask->surface);
    d.depth = sample;
    return 0;
  });
  if (!r) return std::unexpected(std::move(r.error()));
  return json::Value();
}

std::expected<json::Value, EngineError> duplicate(Session& s, const DuplicateParams& params) {
  const DocState* st = s.active_state();
  if (st == nullptr) return std::unexpected(EngineError::no_active_document());
  Document copy = *st->doc;
  copy.id = DocId::next();
  copy.name = params.name.value_or(st->doc->name + " copy");
  if (params.merged_only) {
    auto layer = merged_layer(st->doc);
    if (!layer) return std::unexpected(std::move(layer.error()));
    copy.layers.clear();
    copy.layers.push_back(std::move(*layer));
    copy.layer_comps.clear();
    copy.last_document_state.reset();
  }
  reidentify_copied_layers(copy);
  const std::string copy_name = copy.name;
  const std::size_t index = s.add_document(std::move(copy));
  s.set_active(index);
  return json::Value(json::Object{{"document", json::Value(index)}, {"name", json::Value(copy_name)}});
}

std::vector<CommandSpec> specs() {
  using color_cmds::has_doc;
  using commands::command;
  using commands::NoParams;
  return {
      command<ImageSizeParams, image_size>("image.imageSize", "Image Size…", kImage, has_doc),
      command<CanvasSizeParams, canvas_size>("image.canvasSize", "Canvas Size…", kImage, has_doc),
      command<CropParams, crop>("image.crop", "Crop", kImage, has_doc),
      command<TrimParams, trim>("image.trim", "Trim…", kImage, has_doc),
      command<ModeParams, mode_row<ColorMode::Rgb>>("image.mode.rgb", "RGB Color", kMode, has_doc),
      command<ModeParams, mode_row<ColorMode::Grayscale>>("image.mode.grayscale", "Grayscale", kMode, has_doc),
      command<ModeParams, mode_row<ColorMode::Cmyk>>("image.mode.cmyk", "CMYK Color", kMode, has_doc),
      command<ModeParams, mode_row<ColorMode::Lab>>("image.mode.lab", "Lab Color", kMode, has_doc),
      command<NoParams, depth_row<SampleType::U8>>("image.mode.bits8", "8 Bits/Channel", kMode, has_doc),
      command<NoParams, depth_row<SampleType::U16>>("image.mode.bits16", "16 Bits/Channel", kMode, has_doc),
      command<NoParams, depth_row<SampleType::F32>>("image.mode.bits32", "32 Bits/Channel", kMode, has_doc),
      command<DuplicateParams, duplicate>("image.duplicate", "Duplicate…", kImage, has_doc),
  };
}

}  // namespace brevanto::image_cmds
