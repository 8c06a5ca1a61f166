// The registry's own document, edit and session commands: new and close, Clear, the
// canvas turns of Image Rotation, Desaturate, the toolbox colours, and what automation
// clients use to look at the session (inspection, activating and moving documents, the
// command list, one composite pixel). The adjustment entries follow them in the table
// (core/adjustment_cmds.cpp).
#include <algorithm>
#include <array>
#include <limits>
#include <memory>
#include <string>

#include "color/pixel.hpp"
#include "compose/core/renderer.hpp"
#include "doc/adjust/adjustment.hpp"
#include "doc/model/document.hpp"
#include "doc/model/layer.hpp"
#include "engine/editing/turn.hpp"
#include "engine/editing/channel_planes.hpp"
#include "engine/model/channel_target.hpp"
#include "engine/commands/core/adjustment_cmds.hpp"
#include "engine/editing/clear_area.hpp"
#include "engine/editing/fill_blend.hpp"
#include "engine/commands/enable_tests.hpp"
#include "engine/commands/file/new_document.hpp"
#include "engine/commands/file/new_document_records.hpp"
#include "engine/prefs/document_presets.hpp"
#include "engine/editing/targets.hpp"
#include "engine/commands/params/params.hpp"
#include "engine/commands/params/param_record.hpp"
#include "engine/commands/registry.hpp"
#include "engine/inspect/inspect.hpp"
#include "engine/jobs/edit_job.hpp"
#include "engine/session/edit.hpp"
#include "engine/session/session.hpp"
#include "raster/tile.hpp"

namespace brevanto::commands {

namespace {

constexpr std::array<std::string_view, 1> kFileMenu{"File"};
constexpr std::array<std::string_view, 1> kEditOnly{"Edit"};
constexpr std::array<std::string_view, 2> kImageRotationMenu{"Image", "Image Rotation"};
constexpr std::array<std::string_view, 2> kImageAdjustmentsMenu{"Image", "Adjustments"};

constexpr std::uint32_t kMaxSide = 300000;

Rect doc_canvas_rect(const Document& d) {
  constexpr std::uint32_t kMax = std::numeric_limits<std::int32_t>::max();
  return Rect{0, 0, static_cast<std::int32_t>(std::min(d.width, kMax)),
              static_cast<std::int32_t>(std::min(d.height, kMax))};
}

// A non-negative JSON integer, the form of document indices.
std::optional<std::size_t> document_index_value(const json::Value& v) {
  const json::Number* n = v.if_number();
  if (n == nullptr || n->kind() != json::Number::Kind::PosInt) return std::nullopt;
  const auto u = n->as_u64();
  if (!u || *u > std::numeric_limits<std::size_t>::max()) return std::nullopt;
  return static_cast<std::size_t>(*u);
}

// "document.inspect": the document by its index, the active one when left out (its field
// kind refuses another value, "`document` must be an index", and an index past the open
// documents, "no document at index 5").
struct DocIndexParams {
  commands::DocumentKey document;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.opt(commands::Param{.key = "document", .shown = "index"}, self.document);
  }
};

// "file.close": the document by its index, and whether its unsaved edits are let go
// ("discardChanges": an Edit Contents document closes without writing its edits back into
// its smart object; without it they are written back first, and when that fails it stays
// open with its edits and the failure is the answer).
struct CloseParams {
  commands::DocumentKey document = commands::DocumentKey::past_end_is_no_active();
  std::optional<bool> discard_changes;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.opt(commands::Param{.key = "document", .shown = "index"}, self.document);
    v.opt(commands::Param{.key = "discardChanges"}, self.discard_changes);
  }
};

// "document.activate": the index is needed (a missing one and one of another form are
// refused with the same text).
struct DocActivateParams {
  commands::DocumentKey document;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.opt(commands::Param{.key = "document", .shown = "index", .bare = true, .refusal = "missing `document`"},
          self.document);
  }
};

// "document.move": the tab to move (the active one when left out) and where to.
struct DocMoveParams {
  commands::DocumentKey document = commands::DocumentKey::past_end_is_no_active();
  std::optional<json::Value> to;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.opt(commands::Param{.key = "document", .shown = "index", .refusal = "`document` must be a tab index"},
          self.document);
    v.opt(commands::Param{.key = "to",
                          .shown = "index",
                          .bare = true,
                          .own_type_rule = true,
                          .takes = record::json_type::number},
          self.to);
  }
};

// "document.pixel": the pixel's coordinates (0 when left out or not numbers).
struct DocPixelParams {
  std::optional<json::Value> x, y;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.opt(
        commands::Param{
            .key = "x", .shown = "i32", .bare = true, .takes = record::json_type::number},
        self.x);
    v.opt(
        commands::Param{
            .key = "y", .shown = "i32", .bare = true, .takes = record::json_type::number},
        self.y);
  }
};

// "tools.setColors": either colour, read by color_value; left out, it stays.
struct SetColorsParams {
  std::optional<json::Value> foreground, background;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.opt(commands::Param{.key = "foreground",
                          .shown = "\"#rrggbb\"",
                          .takes = record::json_type::string | record::json_type::sequence},
          self.foreground);
    v.opt(commands::Param{.key = "background",
                          .shown = "\"#rrggbb\"",
                          .takes = record::json_type::string | record::json_type::sequence},
          self.background);
  }
};

EngineError no_document_at(std::size_t index) {
  return EngineError::failed("no document at index " + std::to_string(index));
}

// ---- file.new ---------------------------------------------------------------------------

std::uint32_t new_side_param(const std::optional<json::Value>& given, std::uint32_t fallback) {
  const json::Number* n = given ? given->if_number() : nullptr;
  if (n == nullptr) return fallback;
  const std::int64_t v = number_as_i64(*n);  // rounded halves away from zero
  return static_cast<std::uint32_t>(std::clamp<std::int64_t>(v, 1, kMaxSide));
}

// The text of a value as given, or null.
const std::string* new_text(const std::optional<json::Value>& given) {
  return given ? given->if_string() : nullptr;
}

CommandResult run_new(Session& s, const document_preset_cmds::NewDocumentParams& p) {
  if (auto valid = document_preset_cmds::validate_new(s, p); !valid)
    return std::unexpected(std::move(valid.error()));
  const std::uint32_t width = new_side_param(p.width, 1920);
  const std::uint32_t height = new_side_param(p.height, 1080);
  ColorMode mode = ColorMode::Rgb;
  if (const std::string* t = new_text(p.mode))
    mode = document_preset_cmds::color_mode(*t).value_or(ColorMode::Rgb);
  SampleType depth = SampleType::U8;
  if (const json::Number* n = p.depth ? p.depth->if_number() : nullptr;
      n != nullptr && n->kind() == json::Number::Kind::PosInt) {
    const auto d = n->as_u64();
    if (d == 16u) depth = SampleType::U16;
    if (d == 32u) depth = SampleType::F32;
  }
  std::string name = "Untitled";
  if (const std::string* t = new_text(p.name)) name = *t;
  float resolution = 72.0f;
  if (const json::Number* n = p.resolution ? p.resolution->if_number() : nullptr)
    resolution = static_cast<float>(std::clamp(n->as_f64(), 1.0, 30000.0));
  std::string background = "white";
  if (const std::string* t = new_text(p.background)) background = *t;

  auto rgb_colour = [](float r, float g, float b, float a) {
    return Color{ColorMode::Rgb, {r, g, b, 0.0f}, a};
  };
  std::optional<Document> doc;
  if (background == "transparent") {
    doc = Document::create(name, width, height, mode, depth);
    doc->layers.push_back(Layer::raster("Layer 1", layer_pixel_format(*doc)));
  } else {
    Color colour = rgb_colour(1.0f, 1.0f, 1.0f, 1.0f);
    if (background == "black") {
      colour = rgb_colour(0.0f, 0.0f, 0.0f, 1.0f);
    } else if (background == "backgroundColor") {
      const Rgba& bg = s.tool.background;
      auto c = document_preset_cmds::background_color(p.background_color ? &*p.background_color : nullptr,
                                                       {bg[0], bg[1], bg[2]}, "file.new");
      if (!c) return std::unexpected(std::move(c.error()));
      colour = rgb_colour((*c)[0], (*c)[1], (*c)[2], 1.0f);
    } else if (auto hex = parse_hex(background)) {
      colour = rgb_colour((*hex)[0], (*hex)[1], (*hex)[2], (*hex)[3]);
    }
    doc = Document::with_background(name, width, height, mode, depth, colour);
  }
  doc->resolution = resolution;
  const std::size_t index = s.add_document(std::move(*doc));
  return json::Value(json::Object{{"document", json::Value(index)}});
}

// ---- file.close ---------------------------------------------------------------------------

CommandResult run_close(Session& s, const CloseParams& p) {
  // A "document" that names no open document was refused by its field kind.
  std::optional<std::size_t> index = p.document;
  if (!index) index = s.active_state() != nullptr ? s.active : std::nullopt;
  if (!index) return std::unexpected(EngineError::no_active_document());
  auto closed = s.close(*index, p.discard_changes.value_or(false));
  if (!closed) return std::unexpected(std::move(closed.error()));
  if (!*closed) return std::unexpected(EngineError::no_active_document());
  // The closed document's tile blocks go back to the system, not to the pool of released
  // blocks, which nothing else in the program empties.
  closed->reset();
  (void)purge_tile_blocks();
  return json::Value();
}

// ---- edit.clear ---------------------------------------------------------------------------

CommandResult run_clear(Session& s, const commands::LayerParams& p) {
  const Rgba bg = s.tool.background;
  const DocState* st = s.active_state();
  if (st == nullptr) return std::unexpected(EngineError::no_active_document());
  // The area a plane is cleared over: the selection's bounds on the canvas, or the canvas.
  // An empty one changes nothing and refuses nothing.
  const bool empty_area = st->doc->selection &&
                          Rect::intersect(st->doc->selection->content_bounds(), doc_canvas_rect(*st->doc)).is_empty();

  // A targeted alpha channel or the Quick Mask is cleared alone, to the background colour,
  // as an edit job on the document's copy; the plane's refusals are found on a copy now
  // (planes share their tiles), so that they answer before the job starts. The blend reads
  // the cancel between its bands.
  if (auto target = channel_cmds::targeted_plane(s)) {
    if (auto refused = edit_detail::job_refusal(s)) return std::unexpected(std::move(*refused));
    if (!empty_area) {
      Document trial = *st->doc;
      if (auto plane = channel_cmds::target_surface(trial, std::nullopt, *target); !plane)
        return std::unexpected(std::move(plane.error()));
    }
    return jobs::edit_job(
        s, "Clear",
        [target = *target, bg](Document& d, JobCtx& ctx) -> std::expected<bool, EngineError> {
          ctx.progress("Clear", 0.0f);
          auto done = edit_cmds::clear_channel_area(d, target, bg, ctx.interrupt("Clear"));
          if (!done) return std::unexpected(std::move(done.error()));
          if (ctx.is_cancelled()) return std::unexpected(EngineError::cancelled());
          ctx.progress("Clear", 1.0f);
          return true;
        },
        [](bool) { return CommandResult(json::Value()); });
  }

  auto layer = layer_or_active(s, p.layer);
  if (!layer) return std::unexpected(std::move(layer.error()));
  const ChannelView& view = st->channel_view;
  const bool one_colour = view.target == ChannelView::Target::Color;
  const std::uint32_t colour_index = view.index;
  if (!one_colour) {
    // The layer's pixels under the selection, cleared as an edit job on the document's
    // copy. The lock and kind refusals of the clear are answered before the job starts;
    // the clear is one pass over the area with no cancel point, so the cancel is read
    // before and after it.
    if (auto unlocked = commands::check_pixels_unlocked(*st->doc, *layer); !unlocked)
      return std::unexpected(std::move(unlocked.error()));
    if (const Layer* l = st->doc->layer(*layer); l != nullptr && l->content.get_if<Surface>() == nullptr)
      return std::unexpected(EngineError::failed("not a pixel layer"));
    if (auto refused = edit_detail::job_refusal(s)) return std::unexpected(std::move(*refused));
    return jobs::edit_job(
        s, "Clear",
        [id = *layer, bg](Document& d, JobCtx& ctx) -> std::expected<bool, EngineError> {
          ctx.progress("Clear", 0.0f);
          if (ctx.is_cancelled()) return std::unexpected(EngineError::cancelled());
          const Surface* sel = d.selection ? &*d.selection : nullptr;
          const Rect area = sel != nullptr ? sel->content_bounds() : doc_canvas_rect(d);
          auto done = edit_cmds::clear_area(d, id, area, sel, bg);
          if (!done) return std::unexpected(std::move(done.error()));
          if (ctx.is_cancelled()) return std::unexpected(EngineError::cancelled());
          ctx.progress("Clear", 1.0f);
          return true;
        },
        [](bool) { return CommandResult(json::Value()); });
  }
  // One colour channel of the layer's pixels, as an edit job on the document's copy, its
  // lock, kind and channel refusals found on a copy now. The clear is one pass with no
  // cancel point of its own, so the cancel is read before and after it.
  if (auto refused = edit_detail::job_refusal(s)) return std::unexpected(std::move(*refused));
  if (!empty_area) {
    Document trial = *st->doc;
    auto px = commands::paint_surface(trial, *layer);
    if (!px) return std::unexpected(std::move(px.error()));
    if (colour_index >= from_rgba((*px)->format, {bg[0], bg[1], bg[2], 1.0f}).size())
      return std::unexpected(
          EngineError::failed("no colour channel " + std::to_string(colour_index) + " in this layer"));
  }
  return jobs::edit_job(
      s, "Clear",
      [id = *layer, colour_index, bg](Document& d, JobCtx& ctx) -> std::expected<bool, EngineError> {
        ctx.progress("Clear", 0.0f);
        if (ctx.is_cancelled()) return std::unexpected(EngineError::cancelled());
        auto done = channel_cmds::clear_color_channel(d, id, colour_index, {bg[0], bg[1], bg[2]});
        if (!done) return std::unexpected(std::move(done.error()));
        if (ctx.is_cancelled()) return std::unexpected(EngineError::cancelled());
        ctx.progress("Clear", 1.0f);
        return true;
      },
      [](bool) { return CommandResult(json::Value()); });
}

// ---- canvas turns and Desaturate ----------------------------------------------------------

CommandResult run_flip_vertical(Session& s, const commands::NoParams&) {
  return turn(s, "Flip Canvas Vertical", TurnKind::FlipVertical);
}
CommandResult run_rotate_180(Session& s, const commands::NoParams&) {
  return turn(s, "Rotate Canvas", TurnKind::Rotate180);
}
CommandResult run_rotate_cw(Session& s, const commands::NoParams&) {
  return turn(s, "Rotate Canvas", TurnKind::Rotate90Cw);
}
CommandResult run_rotate_ccw(Session& s, const commands::NoParams&) {
  return turn(s, "Rotate Canvas", TurnKind::Rotate90Ccw);
}

CommandResult run_desaturate(Session& s, const commands::NoParams&) {
  // The six colour ranges keep their default spans and change nothing of their own.
  adjust::HueSaturation hs;
  hs.saturation = -100.0f;
  // The channel view's plane, whatever the caller passes: dispatch leaves the call context
  // without a plane when the parameters carry a "target", which Desaturate does not read,
  // so the plane is the one dispatch gives parameters without one.
  const std::optional<channel_cmds::Target> viewed =
      channel_cmds::injected_target(s, "image.adjustments.desaturate", json::Value());
  return destructive_adjust(s, "Desaturate", hs, viewed.value_or(channel_cmds::Target{}));
}

// ---- toolbox colours ----------------------------------------------------------------------

CommandResult run_set_colors(Session& s, const SetColorsParams& p) {
  if (p.foreground) s.tool.foreground = color_value(*p.foreground, s.tool.foreground);
  if (p.background) s.tool.background = color_value(*p.background, s.tool.background);
  return json::Value();
}

CommandResult run_swap_colors(Session& s, const commands::NoParams&) {
  std::swap(s.tool.foreground, s.tool.background);
  // A default-made result (null): GCC 12 takes a converted temporary for uninitialised
  // (-Wmaybe-uninitialized) in some unity batches.
  CommandResult done;
  return done;
}

CommandResult run_default_colors(Session& s, const commands::NoParams&) {
  constexpr Rgba kBlack{0.0f, 0.0f, 0.0f, 1.0f};
  constexpr Rgba kWhite{1.0f, 1.0f, 1.0f, 1.0f};
  // Mask editing paints white by default: white reveals.
  s.tool.foreground = s.tool.mask_colors ? kWhite : kBlack;
  s.tool.background = s.tool.mask_colors ? kBlack : kWhite;
  return json::Value();
}

// ---- session and documents ----------------------------------------------------------------

CommandResult run_session_inspect(Session& s, const commands::NoParams&) { return inspect::session(s); }

CommandResult run_document_inspect(Session& s, const DocIndexParams& p) {
  std::size_t index = 0;
  if (p.document) {
    index = *p.document;
  } else if (s.active_state() != nullptr) {
    index = *s.active;
  } else {
    return std::unexpected(EngineError::no_active_document());
  }
  return inspect::document(s.docs[index]);
}

CommandResult run_document_activate(Session& s, const DocActivateParams& p) {
  if (!p.document) return std::unexpected(bad("document.activate", "missing `document`"));
  if (!s.set_active(*p.document)) return std::unexpected(no_document_at(*p.document));
  return json::Value();
}

CommandResult run_document_move(Session& s, const DocMoveParams& p) {
  // A present key must hold a tab index; an absent one gives nothing.
  auto tab = [&](std::string_view key, const std::optional<json::Value>& v)
      -> std::expected<std::optional<std::size_t>, EngineError> {
    if (!v) return std::optional<std::size_t>{};
    const auto i = document_index_value(*v);
    if (!i) return std::unexpected(bad("document.move", "`" + std::string(key) + "` must be a tab index"));
    return i;
  };
  auto to = tab("to", p.to);
  if (!to) return std::unexpected(std::move(to.error()));
  std::optional<std::size_t> source = p.document;
  if (!source && s.active_state() != nullptr) source = s.active;
  if (!source) return std::unexpected(EngineError::no_active_document());
  if (!*to) return std::unexpected(bad("document.move", "missing `to`"));
  const auto at = s.move_document(*source, **to);
  if (!at) return std::unexpected(EngineError::no_active_document());
  return json::Value(json::Object{{"document", json::Value(*at)}});
}

CommandResult run_command_list(Session& s, const commands::NoParams&) {
  json::Array out;
  const auto& specs = registry().specs;
  out.reserve(specs.size());
  // An enable test that throws counts as not passing: one faulty entry must not take the
  // whole list away from the clients that read it.
  auto passes = [&s](const CommandSpec& spec) {
    try {
      return !spec.enabled(s).has_value();
    } catch (...) {
      return false;
    }
  };
  for (const CommandSpec& spec : specs) {
    json::Array menu;
    for (std::string_view level : spec.menu) menu.push_back(json::Value(level));
    out.push_back(json::Value(json::Object{
        {"enabled", json::Value(passes(spec))},
        {"id", json::Value(spec.id)},
        {"label", json::Value(spec.label)},
        {"menu", json::Value(std::move(menu))},
        {"params", json::Value(spec.params)},
        {"shortcut", spec.shortcut ? json::Value(*spec.shortcut) : json::Value()},
    }));
  }
  return json::Value(std::move(out));
}

// A pixel coordinate: 0 when absent or not a number, fractions rounded halves away from
// zero, refused outside the 32-bit range.
std::expected<std::int32_t, EngineError> pixel_coordinate(const std::optional<json::Value>& given,
                                                          std::string_view key) {
  const json::Number* n = given ? given->if_number() : nullptr;
  if (n == nullptr) return 0;
  const std::optional<std::int64_t> v = number_as_i64(*n);
  if (*v < std::numeric_limits<std::int32_t>::min() || *v > std::numeric_limits<std::int32_t>::max())
    return std::unexpected(bad("document.pixel", "`" + std::string(key) + "` must fit in 32 bits"));
  return static_cast<std::int32_t>(*v);
}

CommandResult run_document_pixel(Session& s, const DocPixelParams& p) {
  auto x = pixel_coordinate(p.x, "x");
  if (!x) return std::unexpected(std::move(x.error()));
  auto y = pixel_coordinate(p.y, "y");
  if (!y) return std::unexpected(std::move(y.error()));
  const DocState* st = s.active_state();
  if (st == nullptr) return std::unexpected(EngineError::no_active_document());
  auto next = [](std::int32_t v) {
    return v == std::numeric_limits<std::int32_t>::max() ? v : v + 1;
  };
  const RenderResult r = render_tiled(st->doc, Rect{*x, *y, next(*x), next(*y)}, 256);
  std::array<float, 4> px{};
  if (r && !r->pixels.empty()) px = r->pixels[0];
  json::Array out;
  for (float v : px) out.push_back(json::Value(double{v}));
  return json::Value(std::move(out));
}

}  // namespace

std::vector<CoreEntry> document_core_entries() {
  using brush_cmds::always;
  using color_cmds::has_doc;
  std::vector<CoreEntry> out{
      {0, commands::command<document_preset_cmds::NewDocumentParams, run_new>(
                  "file.new", "New…", kFileMenu, always, "Cmd+N", true, kNewDocument | kNoJobConflict)},
      {1, commands::command<CloseParams, run_close>("file.close", "Close", kFileMenu, has_doc, "Cmd+W", true,
                                                       kNoJobConflict)},
      // The summary has always left out the "layer" Clear reads (the active layer when
      // left out); the row keeps its text.
      {5, commands::with_summary(commands::command<commands::LayerParams, run_clear>(
                                     "edit.clear", "Clear", kEditOnly, has_pixel_or_channel, "Delete"),
                                 "{} (a targeted channel or Quick Mask is cleared alone)")},
      {35, commands::command<commands::NoParams, run_flip_vertical>("image.imageRotation.flipCanvasVertical", "Flip Canvas Vertical", kImageRotationMenu, has_doc, std::nullopt, true)},
      {36, commands::command<commands::NoParams, run_rotate_180>("image.imageRotation.180", "180°", kImageRotationMenu, has_doc, std::nullopt, true)},
      {37, commands::command<commands::NoParams, run_rotate_cw>("image.imageRotation.90cw", "90° Clockwise", kImageRotationMenu, has_doc, std::nullopt, true)},
      {38, commands::command<commands::NoParams, run_rotate_ccw>("image.imageRotation.90ccw", "90° Counter Clockwise", kImageRotationMenu, has_doc, std::nullopt, true)},
      {39, commands::command<commands::NoParams, run_desaturate>(
               "image.adjustments.desaturate", "Desaturate", kImageAdjustmentsMenu, extra_cmds::has_pixels,
               "Cmd+Shift+U", true, kFadeable | kFollowsChannelTarget)},
      {41, commands::command<SetColorsParams, run_set_colors>("tools.setColors", "Set Colors", {}, always,
                                                              std::nullopt, true, kNoJobConflict)},
      {42, commands::command<commands::NoParams, run_swap_colors>(
               "tools.swapColors", "Switch Foreground and Background Colors", {}, always, "X", true,
               kNoJobConflict)},
      {43, commands::command<commands::NoParams, run_default_colors>(
               "tools.defaultColors", "Default Foreground and Background Colors", {}, always, "D", true,
               kNoJobConflict)},
      {44, commands::command<commands::NoParams, run_session_inspect>("session.inspect", "Inspect Session", {}, always, std::nullopt, false)},
      {45, commands::command<DocIndexParams, run_document_inspect>("document.inspect", "Inspect Document", {},
                                                                   has_doc, std::nullopt, false)},
      {46, commands::command<DocActivateParams, run_document_activate>("document.activate", "Activate Document",
                                                                       {}, has_doc, std::nullopt, false)},
      {47, commands::command<DocMoveParams, run_document_move>("document.move", "Move Document", {}, has_doc,
                                                               std::nullopt, false)},
      {48, commands::command<commands::NoParams, run_command_list>("command.list", "List Commands", {}, always, std::nullopt, false)},
      {49, commands::command<DocPixelParams, run_document_pixel>("document.pixel", "Read Composite Pixel", {},
                                                                 has_doc, std::nullopt, false)},
  };
  std::vector<CoreEntry> adjustments = adjustment_core_entries();
  out.insert(out.end(), adjustments.begin(), adjustments.end());
  return out;
}

}  // namespace brevanto::commands
