#include "engine/commands/type/type_mask.hpp"

#include <algorithm>
#include <array>
#include <mutex>
#include <new>
#include <optional>
#include <string>
#include <utility>

#include "algo/selection/mask.hpp"
#include "base/numeric.hpp"
#include "doc/model/document.hpp"
#include "doc/model/layer.hpp"
#include "doc/text/text_layer.hpp"
#include "engine/commands/enable_tests.hpp"
#include "engine/commands/layer/layer_multi.hpp"
#include "engine/commands/params/param_record.hpp"
#include "engine/commands/registry.hpp"
#include "engine/commands/type/type_edit.hpp"
#include "engine/commands/type/type_refresh.hpp"
#include "engine/session/edit.hpp"
#include "engine/session/session.hpp"
#include "raster/surface.hpp"
#include "text/engine.hpp"

namespace brevanto::type_mask_cmds {

namespace {

using Result = std::expected<json::Value, EngineError>;
using commands::SettingKey;

constexpr std::string_view kId = "type.createSelection";
constexpr std::string_view kLabel = "Type Mask";
constexpr std::string_view kSummary =
    R"~({"layer":id? (a type layer whose glyphs become the selection),"removeLayer":bool=false (delete that layer in the same step: the Type Mask tools' temporary text),"operation":"new|add|subtract|intersect"="new","antialias":"none|sharp|crisp|strong|smooth"?, …without "layer", type.create's keys: "text","x","y" or "box","orientation","font","size","align",…})~";

// The mask's own keys; the text keys are those of type.create, read by new_text_layer.
struct MaskKeys {
  SettingKey layer, remove, operation, antialias, text, x, y, box;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.opt("layer", self.layer).opt("removeLayer", self.remove).opt("operation", self.operation);
    v.opt("antialias", self.antialias);
    v.hidden("text", self.text).hidden("x", self.x).hidden("y", self.y).hidden("box", self.box);
  }
};

EngineError bad(std::string_view message) { return EngineError::invalid_params(kId, message); }

std::expected<selection::Mode, EngineError> operation_of(const SettingKey& key) {
  if (!key.given) return selection::Mode::Replace;
  const std::string* w = key.found != nullptr ? key.found->if_string() : nullptr;
  if (w != nullptr) {
    if (*w == "new" || *w == "replace") return selection::Mode::Replace;
    if (*w == "add") return selection::Mode::Add;
    if (*w == "subtract") return selection::Mode::Subtract;
    if (*w == "intersect") return selection::Mode::Intersect;
  }
  return std::unexpected(bad("operation must be new, add, subtract or intersect"));
}

std::expected<std::optional<text::AntiAlias>, EngineError> antialias_of(const SettingKey& key) {
  if (!key.given) return std::optional<text::AntiAlias>();
  constexpr std::array<std::pair<std::string_view, text::AntiAlias>, 5> kNames{{
      {"none", text::AntiAlias::None},
      {"sharp", text::AntiAlias::Sharp},
      {"crisp", text::AntiAlias::Crisp},
      {"strong", text::AntiAlias::Strong},
      {"smooth", text::AntiAlias::Smooth},
  }};
  if (const std::string* w = key.found != nullptr ? key.found->if_string() : nullptr)
    for (const auto& [name, value] : kNames)
      if (*w == name) return std::optional<text::AntiAlias>(value);
  return std::unexpected(bad("antialias must be none, sharp, crisp, strong or smooth"));
}

Rect clamp_to_canvas(Rect r, const Document& doc) {
  return Rect::intersect(r, Rect{0, 0, static_cast<std::int32_t>(doc.width), static_cast<std::int32_t>(doc.height)});
}

json::Value result_of(const Document& doc) {
  if (!doc.selection) return json::Value(json::Object{{"selected", json::Value(false)}, {"bounds", json::Value()}});
  const Rect b = doc.selection->content_bounds();
  return json::Value(json::Object{
      {"selected", json::Value(true)},
      {"bounds", json::Value(json::Array{json::Value(b.x0), json::Value(b.y0), json::Value(b.x1), json::Value(b.y1)})},
  });
}

Result create_selection(Session& s, const json::Value& params) {
  const MaskKeys keys = commands::read_keys<MaskKeys>(params);
  auto mode = operation_of(keys.operation);
  if (!mode) return std::unexpected(std::move(mode.error()));
  auto aa = antialias_of(keys.antialias);
  if (!aa) return std::unexpected(std::move(aa.error()));
  bool remove = false;
  if (keys.remove.given) {
    const bool* b = keys.remove.found != nullptr ? keys.remove.found->if_bool() : nullptr;
    if (b == nullptr) return std::unexpected(bad("removeLayer must be true or false"));
    remove = *b;
  }
  const DocState* st = s.active_state();
  if (st == nullptr) return std::unexpected(EngineError::no_active_document());
  const Document& doc = *st->doc;

  // The source text.
  std::optional<LayerId> source_id;
  TextLayer source;
  if (keys.layer.value != nullptr) {
    const json::Number* n = keys.layer.value->if_number();
    if (n == nullptr || n->kind() != json::Number::Kind::PosInt) return std::unexpected(bad("layer must be a layer id"));
    source_id = LayerId{*n->as_u64()};
    const Layer* l = doc.layer(*source_id);
    if (l == nullptr) return std::unexpected(EngineError::no_such_layer(*source_id));
    const TextLayer* t = l->content.get_if<TextLayer>();
    if (t == nullptr) return std::unexpected(bad("layer " + std::to_string(source_id->value) + " is not a type layer"));
    source = *t;
  } else {
    if (remove) return std::unexpected(bad("removeLayer needs a layer"));
    auto made = type_cmds::new_text_layer(s, params, kId);
    if (!made) return std::unexpected(std::move(made.error()));
    source = std::move(*made);
  }
  if (*aa) source.antialias = **aa;
  // The coverage does not depend on the text's opacity.
  source.cache.reset();
  source.psd_raw.reset();
  for (text::TextRun& r : source.runs) r.style.color.alpha = 1.0f;
  source.color.alpha = 1.0f;

  // The rectangles: T of the glyphs on the canvas, S of the current selection, R worked on.
  const bool keeps_old = *mode == selection::Mode::Add || *mode == selection::Mode::Subtract;
  // Only add and subtract keep the old selection beyond T: the others need not scan it.
  const Rect canvas_s =
      keeps_old && doc.selection ? clamp_to_canvas(doc.selection->content_bounds(), doc) : Rect{};
  std::vector<float> buffer;
  Rect t_rect{}, r_rect{};
  {
    text::SharedEngine& shared = text::shared();
    const std::lock_guard lock(shared.mutex);
    auto rendered = shared.engine.render(source, type_cmds::layer_format(doc), doc.resolution);
    if (!rendered) return std::unexpected(EngineError::failed(rendered.error().message()));
    const Surface& glyphs = rendered->second.surface;
    // The renderer's ink rectangle holds every pixel it drew (and a pixel of margin, left
    // transparent): the selection made over it is the one made over the content bounds,
    // without scanning the pixels for them.
    t_rect = clamp_to_canvas(rendered->second.ink, doc);
    if (keeps_old && !canvas_s.is_empty())
      r_rect = t_rect.is_empty() ? canvas_s : Rect::union_(canvas_s, t_rect);
    else
      r_rect = t_rect;
    if (!r_rect.is_empty()) {
      auto made = coverage_buffer(r_rect);
      if (!made) return std::unexpected(std::move(made.error()));
      buffer = std::move(*made);
      if (!t_rect.is_empty()) read_alpha_into(glyphs, t_rect, r_rect, buffer);
    }
  }

  const std::shared_ptr<const Document> before = s.active_state() ? s.active_state()->doc : nullptr;
  auto done = s.edit(kLabel, [&](Document& d, std::optional<LayerId>& active) -> std::expected<void, EngineError> {
    if (r_rect.is_empty())
      d.selection.reset();
    else
      d.selection = selection::combine(d.selection ? &*d.selection : nullptr, buffer, r_rect, *mode);
    if (remove) {
      const std::vector<LayerId> next = layer_multi_cmds::deletion_neighbours(d.layers, *source_id);
      if (!d.remove(*source_id)) return std::unexpected(EngineError::no_such_layer(*source_id));
      if (d.layers.empty()) return std::unexpected(EngineError::failed("a document must keep at least one layer"));
      if (active && d.layer(*active) == nullptr) {
        active.reset();
        for (LayerId id : next)
          if (d.layer(id) != nullptr) {
            active = id;
            break;
          }
      }
    }
    return {};
  });
  if (!done) return std::unexpected(std::move(done.error()));
  DocState* now = s.active_state();
  // A run that changed nothing recorded no step, and the current state keeps its label.
  if (now->doc != before) now->history.set_current_label(std::string(kLabel));
  return result_of(*now->doc);
}

}  // namespace

std::expected<std::vector<float>, EngineError> coverage_buffer(const Rect& r) {
  std::uint64_t n = 0, bytes = 0;
  if (__builtin_mul_overflow(static_cast<std::uint64_t>(r.width()), static_cast<std::uint64_t>(r.height()), &n) ||
      __builtin_mul_overflow(n, std::uint64_t{sizeof(float)}, &bytes) || n > std::vector<float>().max_size())
    return std::unexpected(EngineError::failed(kSizeOverflowed));
  std::vector<float> out;
  // operator new reports a refused allocation by throwing; it is turned into the refusal.
  try {
    out.assign(static_cast<std::size_t>(n), 0.0f);
  } catch (const std::bad_alloc&) {
    return std::unexpected(EngineError::failed(kSizeOverflowed));
  } catch (const std::length_error&) {
    return std::unexpected(EngineError::failed(kSizeOverflowed));
  }
  return out;
}

void read_alpha_into(const Surface& surface, const Rect& t, const Rect& r, std::span<float> out) {
  const std::int64_t w = t.width(), rw = r.width();
  if (w == 0 || t.height() == 0) return;
  if (surface.format.alpha) {
    // The alpha samples alone, one row at a time straight into the buffer: no colour is
    // converted and nothing beside the buffer is allocated.
    const std::size_t alpha = surface.channels() - 1;
    for (std::int32_t row = t.y0; row < t.y1; ++row) {
      const std::size_t to = static_cast<std::size_t>((std::int64_t{row} - r.y0) * rw + (std::int64_t{t.x0} - r.x0));
      surface.sample_row_strided(row, t.x0, 1, alpha, out.subspan(to, static_cast<std::size_t>(w)));
    }
    return;
  }
  const std::int64_t rows = std::max<std::int64_t>(1, static_cast<std::int64_t>(kBandPixels) / w);
  std::vector<std::array<float, 4>> band;
  for (std::int32_t y = t.y0; y < t.y1;) {
    const std::int32_t y1 = static_cast<std::int32_t>(std::min<std::int64_t>(t.y1, std::int64_t{y} + rows));
    const Rect part{t.x0, y, t.x1, y1};
    band.resize(static_cast<std::size_t>(w * part.height()));
    surface.read_rgba_into(part, band);
    for (std::int32_t row = y; row < y1; ++row) {
      const std::size_t from = static_cast<std::size_t>((row - y) * w);
      const std::size_t to = static_cast<std::size_t>((std::int64_t{row} - r.y0) * rw + (std::int64_t{t.x0} - r.x0));
      for (std::int64_t k = 0; k < w; ++k) out[to + static_cast<std::size_t>(k)] = band[from + static_cast<std::size_t>(k)][3];
    }
    y = y1;
  }
}

std::vector<CommandSpec> specs() {
  CommandSpec spec;
  spec.id = kId;
  spec.label = kLabel;
  spec.enabled = color_cmds::has_doc;
  spec.run = &create_selection;
  return {commands::with_summary(commands::with_schema<MaskKeys>(std::move(spec)), kSummary)};
}

}  // namespace brevanto::type_mask_cmds
