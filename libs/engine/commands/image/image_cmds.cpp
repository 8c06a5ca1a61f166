// The Image menu's command table, the bit-depth and colour-mode rows and Duplicate.
#include "engine/commands/image/image_cmds.hpp"

#include <algorithm>
#include <array>
#include <memory>
#include <string>

#include "color/pixel.hpp"
#include "doc/model/document.hpp"
#include "doc/model/layer.hpp"
#include "engine/editing/canvas_geom.hpp"
#include "engine/commands/color/convert_document.hpp"
#include "engine/commands/enable_tests.hpp"
#include "engine/editing/for_each_surface.hpp"
#include "engine/editing/image_canvas.hpp"
#include "engine/commands/image/reidentify.hpp"
#include "engine/commands/image_mode/mode_convert.hpp"
#include "engine/commands/params/param_record.hpp"
#include "engine/jobs/edit_job.hpp"
#include "engine/session/edit.hpp"
#include "engine/session/session.hpp"

namespace brevanto::image_cmds {

namespace {

constexpr std::array<std::string_view, 1> kImage{"Image"};
constexpr std::array<std::string_view, 2> kMode{"Image", "Mode"};

template <ColorMode M>
std::expected<json::Value, EngineError> mode_row(Session& s, const ModeParams& params) {
  return mode_cmds::convert_mode(s, M, mode_cmds::ModeRequest{params.profile, params.intent, params.bpc});
}

// The parameters of the depth rows are ignored.
template <SampleType T>
std::expected<json::Value, EngineError> depth_row(Session& s, const commands::NoParams&) {
  return convert_depth(s, T);
}

// A copy's flattened layer: the composite in the render format, as one "Background" layer.
// The composite as one Background layer, made piece by piece; with `ctx`, the cancel is
// read and the share of the rows done reported after each piece (a cancelled walk answers
// "cancelled").
std::expected<Layer, EngineError> merged_layer(const std::shared_ptr<const Document>& doc,
                                               const JobCtx* ctx = nullptr, std::string_view label = {}) {
  const PixelFormat format = canvas_geom::render_format(*doc);
  Surface surface(format);
  const Rect canvas = canvas_rect(doc->width, doc->height);
  const std::size_t n = format.channels();
  std::vector<float> samples;
  const double rows = std::max(1.0, double(canvas.y1));
  auto walked = for_each_composite_piece(doc, canvas, [&](const Rect& piece, std::span<const std::array<float, 4>> px) {
    if (ctx != nullptr && ctx->is_cancelled()) return;
    samples.resize(px.size() * n);
    for (std::size_t i = 0; i < px.size(); ++i)
      from_rgba_into(format, px[i], std::span<float>(samples).subspan(i * n, n));
    surface.write_region(piece, samples);
    if (ctx != nullptr && piece.x1 == canvas.x1) ctx->progress(label, static_cast<float>(0.95 * double(piece.y1) / rows));
  });
  if (!walked) return std::unexpected(std::move(walked.error()));
  if (ctx != nullptr && ctx->is_cancelled()) return std::unexpected(EngineError::cancelled());
  surface.prune();
  return Layer::create("Background", LayerContent(std::move(surface)));
}

}  // namespace

std::expected<json::Value, EngineError> convert_depth(Session& s, SampleType sample) {
  const DocState* st = s.active_state();
  if (st == nullptr) return std::unexpected(EngineError::no_active_document());
  if (st->doc->depth == sample) return json::Value();
  if (auto refused = edit_detail::job_refusal(s)) return std::unexpected(std::move(*refused));
  // One step, computed as an edit job on the document's copy, surface by surface with the
  // cancel read between them.
  return jobs::edit_job(
      s, "Bit Depth",
      [sample](Document& d, JobCtx& ctx) -> std::expected<bool, EngineError> {
        static constexpr std::string_view kLabel = "Bit Depth";
        ctx.progress(kLabel, 0.0f);
        std::vector<Surface*> surfaces;
        for_each_surface(d.layers, true, [&](Surface& surface, bool) { surfaces.push_back(&surface); });
        for (AlphaChannel& ch : d.channels) surfaces.push_back(&ch.surface);
        if (d.quick_mask) surfaces.push_back(&d.quick_mask->surface);
        for (std::size_t i = 0; i < surfaces.size(); ++i) {
          if (ctx.is_cancelled()) return std::unexpected(EngineError::cancelled());
          Surface& surface = *surfaces[i];
          surface = surface.convert(PixelFormat{surface.format.mode, sample, surface.format.alpha});
          ctx.progress(kLabel, static_cast<float>(i + 1) / static_cast<float>(surfaces.size()));
        }
        if (ctx.is_cancelled()) return std::unexpected(EngineError::cancelled());
        d.depth = sample;
        ctx.progress(kLabel, 1.0f);
        return true;
      },
      [](bool) { return CommandResult(json::Value()); });
}

std::expected<json::Value, EngineError> duplicate(Session& s, const DuplicateParams& params) {
  const DocState* st = s.active_state();
  if (st == nullptr) return std::unexpected(EngineError::no_active_document());
  // The copy is made as a job over the document as it is now (a copy of all layers shares
  // their tiles and costs little; a merged copy flattens the picture, piece by piece with
  // the cancel read between the pieces); at the job's end it is added as a new document and
  // made the active one, as an opened file is.
  const std::string name = params.name.value_or(st->doc->name + " copy");
  return jobs::run(
      s, "Duplicate", false,
      [source = st->doc, name, merged = params.merged_only](JobCtx& ctx) mutable -> std::expected<Document, EngineError> {
        static constexpr std::string_view kLabel = "Duplicate";
        ctx.progress(kLabel, 0.0f);
        if (ctx.is_cancelled()) return std::unexpected(EngineError::cancelled());
        Document copy = *source;
        copy.id = DocId::next();
        copy.name = name;
        if (merged) {
          auto layer = merged_layer(source, &ctx, kLabel);
          if (!layer) return std::unexpected(std::move(layer.error()));
          copy.layers.clear();
          copy.layers.push_back(std::move(*layer));
          copy.layer_comps.clear();
          copy.last_document_state.reset();
        }
        source.reset();
        reidentify_copied_layers(copy);
        if (ctx.is_cancelled()) return std::unexpected(EngineError::cancelled());
        ctx.progress(kLabel, 1.0f);
        return copy;
      },
      [](Session& s2, Document copy) -> CommandResult {
        const std::string copy_name = copy.name;
        const std::size_t index = s2.add_document(std::move(copy));
        s2.set_active(index);
        return json::Value(json::Object{{"document", json::Value(index)}, {"name", json::Value(copy_name)}});
      });
}

std::vector<CommandSpec> specs() {
  using color_cmds::has_doc;
  using commands::command;
  using commands::NoParams;
  return {
      command<ImageSizeParams, image_size>("image.imageSize", "Image Size…", kImage, has_doc),
      command<CanvasSizeParams, canvas_size>("image.canvasSize", "Canvas Size…", kImage, has_doc),
      command<CropParams, crop>("image.crop", "Crop", kImage, has_doc),
      command<TrimParams, trim>("image.trim", "Trim…", kImage, has_doc, std::nullopt, true, kAsksInForm),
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
