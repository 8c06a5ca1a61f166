#include "engine/commands/channel/channel_clip.hpp"

#include <algorithm>
#include <array>
#include <utility>
#include <vector>

#include "algo/selection/mask.hpp"
#include "doc/model/document.hpp"
#include "doc/model/layer.hpp"
#include "engine/editing/channel_planes.hpp"
#include "engine/editing/clip.hpp"
#include "engine/editing/image_canvas.hpp"
#include "engine/editing/paste_place.hpp"
#include "engine/editing/targets.hpp"
#include "engine/commands/params/param_record.hpp"
#include "engine/pixels/allocation.hpp"
#include "engine/session/edit.hpp"
#include "engine/session/session.hpp"

namespace brevanto::channel_clip {

namespace {

EngineError clip_memory(const AllocationError& e, std::string_view what) {
  return EngineError::failed("not enough memory while " + std::string(what) + " (" + e.message() + ")");
}

EngineError no_colour_channel(std::uint64_t index) {
  return EngineError::failed("no colour channel " + std::to_string(index) + " in this layer");
}

// The "center" of a paste, read by the paste's one rule (edit_cmds::paste_center).
struct ChannelPasteParams {
  std::optional<json::Value> center;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.opt("center", self.center);
  }
};

}  // namespace

std::expected<std::optional<json::Value>, EngineError> copy(Session& s) {
  const DocState* st = s.active_state();
  if (st == nullptr) return std::optional<json::Value>();
  const Document& doc = *st->doc;
  const ChannelView& view = st->channel_view;
  using VT = ChannelView::Target;
  if (view.target != VT::Alpha && view.target != VT::Color) return std::optional<json::Value>();

  const Surface* source = nullptr;
  std::uint32_t sample = 0;
  if (view.target == VT::Alpha) {
    if (view.index >= doc.channels.size())
      return std::unexpected(EngineError::failed("no alpha channel " + std::to_string(view.index) +
                                                 " (document has " + std::to_string(doc.channels.size()) + ")"));
    source = &doc.channels[view.index].surface;
  } else {
    if (!st->active_layer) return std::unexpected(EngineError::failed("no active layer"));
    auto px = channel_cmds::read_target_surface(doc, st->active_layer, channel_cmds::Target{});
    if (!px) return std::unexpected(EngineError::failed("the active layer has no pixels"));
    source = *px;
    sample = view.index;
    if (sample >= source->channels()) return std::unexpected(no_colour_channel(sample));
  }

  const Rect canvas = image_cmds::canvas_rect(doc);
  const Surface* sel = doc.selection ? &*doc.selection : nullptr;
  const Rect rect = sel != nullptr ? Rect::intersect(sel->content_bounds(), canvas) : canvas;
  const EngineError empty = EngineError::failed("Could not copy: the selected area is empty");
  if (rect.is_empty()) return std::unexpected(empty);
  auto values = allocation::read_region(*source, rect, "copying a channel");
  if (!values) return std::unexpected(std::move(values.error()));
  const std::vector<float> coverage = sel != nullptr ? selection::mask_from_surface(sel, rect) : std::vector<float>();
  const std::size_t ch = source->channels();
  const std::size_t n = values->size() / ch;
  auto pairs = allocation::capacity(std::uint64_t{n} * 2, "copying a channel");
  if (!pairs) return std::unexpected(std::move(pairs.error()));
  for (std::size_t i = 0; i < n; ++i) {
    pairs->push_back((*values)[i * ch + sample]);
    pairs->push_back(sel != nullptr ? coverage[i] : 1.0f);
  }
  Surface out(PixelFormat{ColorMode::Grayscale, doc.depth, true});
  if (auto w = out.try_write_region(rect, *pairs); !w) return std::unexpected(clip_memory(w.error(), "copying a channel"));
  out.prune();
  const Rect bounds = out.content_bounds();
  if (bounds.is_empty()) return std::unexpected(empty);
  s.clipboard.emplace(Clip{bounds, std::move(out), std::nullopt, nullptr});
  return std::optional<json::Value>(json::Value(json::Object{
      {"bounds", json::Value(json::Array{json::Value(static_cast<long long>(bounds.x0)), json::Value(static_cast<long long>(bounds.y0)),
                                         json::Value(static_cast<long long>(bounds.width())),
                                         json::Value(static_cast<long long>(bounds.height()))})},
      {"channel", json::Value(static_cast<std::uint64_t>(sample))}}));
}

std::expected<json::Value, EngineError> paste(Session& s, const json::Value& params,
                                              std::uint32_t channel, bool in_place,
                                              const Surface* mask, std::string_view label) {
  const Clip* clip = s.clipboard.get();
  if (clip == nullptr) return std::unexpected(EngineError::failed("the clipboard is empty"));
  const DocState* st = s.active_state();
  if (st == nullptr) return std::unexpected(EngineError::no_active_document());
  if (!st->active_layer) return std::unexpected(EngineError::failed("no active layer"));
  auto p = commands::read_params<ChannelPasteParams>(params, label);
  if (!p) return std::unexpected(std::move(p.error()));

  const Rect canvas = image_cmds::canvas_rect(*st->doc);
  const auto [dx, dy] = edit_cmds::paste_offset(*clip, canvas, edit_cmds::paste_center(p->center, canvas), in_place);
  // Content moved wholly off the canvas pastes nothing; it is not moved at all, so that no
  // coordinate leaves the 32-bit range.
  const Rect c = clip->bounds;
  const bool meets = std::int64_t{c.x0} + dx < canvas.x1 && std::int64_t{c.x1} + dx > canvas.x0 &&
                     std::int64_t{c.y0} + dy < canvas.y1 && std::int64_t{c.y1} + dy > canvas.y0;
  std::optional<Surface> moved;
  Rect region{};
  if (meets) {
    moved = edit_cmds::shifted(clip->surface, dx, dy);
    region = Rect::intersect(moved->content_bounds(), canvas);
  }
  return s.edit(label, [&](Document& d, std::optional<LayerId>& active) -> std::expected<json::Value, EngineError> {
    if (!active) return std::unexpected(EngineError::failed("no active layer"));
    auto surface = commands::paint_surface(d, *active);
    if (!surface) return std::unexpected(std::move(surface.error()));
    Surface& px = **surface;
    const std::size_t ch = px.channels();
    if (channel >= ch) return std::unexpected(no_colour_channel(channel));
    if (!region.is_empty()) {
      const std::uint64_t n = static_cast<std::uint64_t>(region.width()) * static_cast<std::uint64_t>(region.height());
      auto rgba_room = allocation::capacity(n * 4, "pasting into a channel");
      if (!rgba_room) return std::unexpected(std::move(rgba_room.error()));
      std::vector<std::array<float, 4>> rgba(n);
      moved->read_rgba_into(region, rgba);
      std::vector<float> weight;
      if (mask != nullptr) {
        auto m = allocation::read_region(*mask, region, "pasting into a channel");
        if (!m) return std::unexpected(std::move(m.error()));
        weight = std::move(*m);
      }
      auto buf = allocation::read_region(px, region, "pasting into a channel");
      if (!buf) return std::unexpected(std::move(buf.error()));
      const std::size_t mch = mask != nullptr ? mask->channels() : 0;
      for (std::size_t i = 0; i < n; ++i) {
        float w = rgba[i][3];
        if (mask != nullptr) w *= mch > 0 ? weight[i * mch] : 0.0f;
        w = w > 0.0f ? (w < 1.0f ? w : 1.0f) : 0.0f;
        const float g = 0.299f * rgba[i][0] + 0.587f * rgba[i][1] + 0.114f * rgba[i][2];
        float& old = (*buf)[i * ch + channel];
        old = old + w * (g - old);
      }
      if (auto w = px.try_write_region(region, *buf); !w)
        return std::unexpected(clip_memory(w.error(), "pasting into a channel"));
      px.prune();
    }
    d.selection.reset();
    return json::Value(json::Object{
        {"layer", json::Value(active->value)},
        {"channel", json::Value(static_cast<std::uint64_t>(channel))},
        {"offset", json::Value(json::Array{json::Value(static_cast<long long>(dx)), json::Value(static_cast<long long>(dy))})}});
  });
}

}  // namespace brevanto::channel_clip
