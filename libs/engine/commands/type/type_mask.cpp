#include "engine/commands/type/type_mask.hpp"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <mutex>
#include <new>
#include <optional>
#include <string>
#include <utility>

#include "algo/selection/mask.hpp"
#include "base/assert.hpp"
#include "base/numeric.hpp"
#include "base/parallel.hpp"
#include "color/pixel.hpp"
#include "doc/model/document.hpp"
#include "doc/model/layer.hpp"
#include "doc/text/text_layer.hpp"
#include "engine/commands/enable_tests.hpp"
#include "engine/commands/layer/layer_multi.hpp"
#include "engine/commands/params/param_record.hpp"
#include "engine/commands/registry.hpp"
#include "engine/commands/type/type_edit.hpp"
#include "engine/commands/type/type_refresh.hpp"
#include "engine/commands/type/type_style_keys.hpp"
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
  commands::TargetSetting<commands::TargetKind::Layer> layer;
  SettingKey remove, operation, antialias, text, x, y, box, name, orientation;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.opt(
         commands::Param{.key = "layer", .takes = record::json_type::number},
         self.layer)
        .opt(
            commands::Param{
                .key = "removeLayer", .own_type_rule = true, .takes = record::json_type::boolean},
            self.remove)
        .opt(
            commands::Param{
                .key = "operation", .own_type_rule = true, .takes = record::json_type::string},
            self.operation);
    v.opt(
        commands::Param{
            .key = "antialias", .own_type_rule = true, .takes = record::json_type::string},
        self.antialias);
    v.hidden("text", self.text).hidden("x", self.x).hidden("y", self.y).hidden("box", self.box);
    v.hidden("name", self.name).hidden("orientation", self.orientation);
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
  const PixelFormat format = type_cmds::layer_format(doc);
  // A new selection from 8-bit glyphs is built from their alpha bytes directly (R is T
  // then); the other modes and sample types go through the float coverage of R.
  const bool from_bytes = *mode == selection::Mode::Replace && format.sample == SampleType::U8;
  std::vector<float> buffer;
  std::optional<Surface> glyph_pixels;
  Rect t_rect{}, r_rect{};
  {
    text::SharedEngine& shared = text::shared();
    const std::lock_guard lock(shared.mutex);
    auto rendered = shared.engine.render(source, format, doc.resolution);
    if (!rendered) return std::unexpected(EngineError::failed(rendered.error().message()));
    Surface& glyphs = rendered->second.surface;
    // The renderer's ink rectangle holds every pixel it drew (and a pixel of margin, left
    // transparent): the selection made over it is the one made over the content bounds,
    // without scanning the pixels for them.
    t_rect = clamp_to_canvas(rendered->second.ink, doc);
    if (keeps_old && !canvas_s.is_empty())
      r_rect = t_rect.is_empty() ? canvas_s : Rect::union_(canvas_s, t_rect);
    else
      r_rect = t_rect;
    if (!r_rect.is_empty() && from_bytes) {
      // The rendered surface is this command's own value: it leaves the lock with it.
      glyph_pixels = std::move(glyphs);
    } else if (!r_rect.is_empty()) {
      auto made = coverage_buffer(r_rect);
      if (!made) return std::unexpected(std::move(made.error()));
      buffer = std::move(*made);
      if (!t_rect.is_empty()) read_alpha_into(glyphs, t_rect, r_rect, buffer);
    }
  }
  // Replace does not read the current selection, so its result is made before the edit.
  std::optional<Surface> replacing;
  if (glyph_pixels) {
    auto built = selection_from_alpha8(*glyph_pixels, r_rect);
    if (!built) return std::unexpected(std::move(built.error()));
    replacing = std::move(*built);
    glyph_pixels.reset();
  }

  const std::shared_ptr<const Document> before = s.active_state() ? s.active_state()->doc : nullptr;
  auto done = s.edit(kLabel, [&](Document& d, std::optional<LayerId>& active) -> std::expected<void, EngineError> {
    if (r_rect.is_empty())
      d.selection.reset();
    else if (from_bytes)
      d.selection = std::move(replacing);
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

const std::array<std::uint8_t, 256>& alpha8_selection_bytes() {
  // Byte a read as a float (decode_sample_u8, as read_alpha_into reads it), quantised as
  // the new coverage and read back and quantised again, as surface_from_masks stores a
  // replacing mask's value.
  static const std::array<std::uint8_t, 256> table = [] {
    std::array<std::uint8_t, 256> out{};
    for (std::size_t a = 0; a < out.size(); ++a) {
      const std::uint8_t q = selection::quantize_coverage(decode_sample_u8(static_cast<std::uint8_t>(a)));
      out[a] = selection::quantize_coverage(static_cast<float>(q) / 255.0f);
    }
    return out;
  }();
  return table;
}

namespace {

// Copies the alpha bytes of `count` 8-bit RGBA pixels from `src` (alpha last) to `dst`,
// ANDing them into `all` and ORing them into `any`: sixteen pixels at a time where SSE2 is
// there (each pixel's word shifted down to its alpha byte, then packed), the rest one by one.
void copy_rgba8_alpha(const std::uint8_t* src, std::uint8_t* dst, std::size_t count, std::uint8_t& all,
                      std::uint8_t& any) {
  std::size_t i = 0;
#if defined(__SSE2__)
  __m128i and_v = _mm_set1_epi8(static_cast<char>(-1)), or_v = _mm_setzero_si128();
  for (; i + 16 <= count; i += 16) {
    const auto at = [&](std::size_t k) {
      return _mm_srli_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(src + (i + k) * 4)), 24);
    };
    const __m128i lo = _mm_packs_epi32(at(0), at(4)), hi = _mm_packs_epi32(at(8), at(12));
    const __m128i bytes = _mm_packus_epi16(lo, hi);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i), bytes);
    and_v = _mm_and_si128(and_v, bytes);
    or_v = _mm_or_si128(or_v, bytes);
  }
  alignas(16) std::uint8_t a[16], o[16];
  _mm_store_si128(reinterpret_cast<__m128i*>(a), and_v);
  _mm_store_si128(reinterpret_cast<__m128i*>(o), or_v);
  for (std::size_t k = 0; k < 16; ++k) all &= a[k], any |= o[k];
#endif
  for (; i < count; ++i) {
    const std::uint8_t b = src[i * 4 + 3];
    dst[i] = b;
    all &= b;
    any |= b;
  }
}

}  // namespace

std::expected<std::optional<Surface>, EngineError> selection_from_alpha8(const Surface& glyphs, const Rect& r) {
  BREVANTO_ASSERT(glyphs.format.sample == SampleType::U8 && glyphs.format.alpha,
                  "glyph surface not 8-bit with alpha");
  if (r.is_empty()) return std::optional<Surface>();
  const std::array<std::uint8_t, 256>& to_byte = alpha8_selection_bytes();
  // Every 8-bit alpha is stored as itself: the bytes are then copied without the table,
  // in a loop the compiler can vectorise.
  bool same_bytes = true;
  for (std::size_t a = 0; a < to_byte.size(); ++a) same_bytes = same_bytes && to_byte[a] == a;
  const std::size_t bpp = glyphs.bytes_per_pixel(), alpha = glyphs.channels() - 1;
  // The byte of every pixel of a tile the glyphs do not store.
  const std::uint8_t absent = to_byte[glyphs.default_.size() > alpha ? glyphs.default_[alpha] : 0];
  Surface result = selection::empty_selection();
  auto made_full = result.try_solid_tile(std::array<float, 1>{1.0f});
  if (!made_full) return std::unexpected(EngineError::failed(kSizeOverflowed));
  const TileRef full = std::move(*made_full);
  const std::vector<TileCoord> coords = selection::tiles_of(r);
  std::vector<std::optional<TilePair>> built(coords.size());
  std::atomic<bool> refused{false};
  // Four tiles a task at least, as the coverage route builds them: a line of type is
  // built on the calling thread.
  parallel::for_each_index(coords.size(), 4, [&](std::size_t k) {
    const TileCoord c = coords[k];
    const Rect tile = c.rect();
    const Rect inside = Rect::intersect(tile, r);
    const TileRef* from = glyphs.tiles.find(c);
    if (from == nullptr && absent == 0) return;
    auto block = TileRef::try_uninitialized(kTilePixels);
    if (!block) {
      refused.store(true, std::memory_order_relaxed);
      return;
    }
    TileRef t = std::move(*block);
    std::uint8_t* bytes = t.make_mut().data();
    const bool whole = inside == tile;
    const std::size_t side = kTileSize;
    const std::size_t x_in = static_cast<std::size_t>(inside.x0 - tile.x0);
    const std::size_t count = static_cast<std::size_t>(inside.x1 - inside.x0);
    const std::size_t y_in = static_cast<std::size_t>(inside.y0 - tile.y0);
    const std::size_t rows = static_cast<std::size_t>(inside.y1 - inside.y0);
    // Pixels of the tile outside r are not selected: the rows above and below r and the
    // parts of its rows beside it are cleared, the rest is written below.
    if (!whole) {
      std::memset(bytes, 0, y_in * side);
      std::memset(bytes + (y_in + rows) * side, 0, (side - y_in - rows) * side);
      for (std::size_t y = y_in; y < y_in + rows; ++y) {
        std::memset(bytes + y * side, 0, x_in);
        std::memset(bytes + y * side + x_in + count, 0, side - x_in - count);
      }
    }
    // All 255 (a full tile when r covers it whole) and any byte set.
    std::uint8_t all = 255, any = 0;
    for (std::size_t y = y_in; y < y_in + rows; ++y) {
      const std::size_t row = y * side + x_in;
      std::uint8_t* dst = bytes + row;
      if (from == nullptr) {
        std::memset(dst, absent, count);
        all &= absent;
        any |= absent;
        continue;
      }
      const std::uint8_t* src = from->data().data() + row * bpp + alpha;
      std::uint8_t row_all = 255, row_any = 0;
      if (same_bytes && bpp == 4 && alpha == 3) {
        copy_rgba8_alpha(src - alpha, dst, count, row_all, row_any);
      } else if (same_bytes) {
        for (std::size_t i = 0; i < count; ++i) {
          const std::uint8_t b = src[i * bpp];
          dst[i] = b;
          row_all &= b;
          row_any |= b;
        }
      } else {
        for (std::size_t i = 0; i < count; ++i) {
          const std::uint8_t b = to_byte[src[i * bpp]];
          dst[i] = b;
          row_all &= b;
          row_any |= b;
        }
      }
      all &= row_all;
      any |= row_any;
    }
    if (any == 0) return;  // nothing selected: the tile is not stored
    built[k] = TilePair{c, whole && all == 255 ? full : std::move(t)};
  });
  if (refused.load(std::memory_order_relaxed)) return std::unexpected(EngineError::failed(kSizeOverflowed));
  result.put_tiles(built);
  if (result.tiles.empty()) return std::optional<Surface>();
  return std::optional<Surface>(std::move(result));
}

std::vector<CommandSpec> specs() {
  CommandSpec spec;
  spec.id = kId;
  spec.label = kLabel;
  spec.enabled = color_cmds::has_doc;
  spec.run = &create_selection;
  // The text keys are read as type.create reads them (new_text_layer), its character and
  // paragraph keys with them.
  return {commands::with_summary(commands::with_schema<MaskKeys, type_cmds::CharKeys, type_cmds::ParaKeys>(std::move(spec)), kSummary)};
}

}  // namespace brevanto::type_mask_cmds
