#include "ui/render/redraw.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>
#include <span>
#include <queue>
#include <array>
#include <type_traits>
#include <variant>

#include "base/fnv1a.hpp"
#include "ui/paint.hpp"

namespace brevanto::ui {

namespace {

using Vertex = RedrawGate::Vertex;
using Frame = RedrawGate::Frame;
using Command = RedrawGate::Command;

static_assert(std::is_trivially_copyable_v<Vertex> && sizeof(ImDrawVert) == sizeof(Vertex) &&
                  offsetof(ImDrawVert, pos) == offsetof(Vertex, x) && offsetof(ImDrawVert, uv) == offsetof(Vertex, u) &&
                  offsetof(ImDrawVert, col) == offsetof(Vertex, color),
              "draw vertices are kept and compared as the gate's vertex and must hold no padding");

// More rectangles than this are drawn as fewer, larger ones (see Regions). Each is one
// round of the renderer's draw calls within it, which costs far less than the pixels a
// rectangle around far-apart changes would redraw.
constexpr std::size_t kMostRects = 64;
// A redraw of more than this share of the frame is drawn whole.
constexpr double kMostShare = 0.5;

template <class T>
void add_bytes(std::vector<std::byte>& out, const T& v) {
  static_assert(std::is_scalar_v<T>);
  const auto* b = reinterpret_cast<const std::byte*>(&v);
  out.insert(out.end(), b, b + sizeof v);
}

// The hash of a window's name (0 for none).
std::uint64_t name_hash(const char* name) { return name == nullptr ? 0 : fnv1a::hash64(name); }

// What the draw lists show, kept in `f`; false when they cannot be compared (a paint
// callback without a content key, an index beyond its list's vertices).
bool capture(const ImDrawData& dd, std::uint32_t width_px, std::uint32_t height_px, Color32 clear, Frame& f) {
  f.header.clear();
  f.lists.clear();
  f.keys.clear();
  f.commands.clear();
  f.verts.clear();
  f.atlas = 0;
  if (dd.CmdListsCount > 0 && dd.CmdLists[0]->_Data != nullptr && dd.CmdLists[0]->_Data->Font != nullptr &&
      dd.CmdLists[0]->_Data->Font->ContainerAtlas != nullptr)
    f.atlas = static_cast<std::uint64_t>(
        reinterpret_cast<std::uintptr_t>(dd.CmdLists[0]->_Data->Font->ContainerAtlas->TexID));
  add_bytes(f.header, width_px);
  add_bytes(f.header, height_px);
  for (std::uint8_t c : {clear.r, clear.g, clear.b, clear.a}) add_bytes(f.header, c);
  for (float v : {dd.DisplayPos.x, dd.DisplayPos.y, dd.DisplaySize.x, dd.DisplaySize.y, dd.FramebufferScale.x,
                  dd.FramebufferScale.y})
    add_bytes(f.header, v);
  f.verts.reserve(static_cast<std::size_t>(std::max(0, dd.TotalIdxCount)));
  for (int i = 0; i < dd.CmdListsCount; ++i) {
    const ImDrawList& list = *dd.CmdLists[i];
    f.lists.push_back(f.commands.size());
    f.keys.push_back({reinterpret_cast<std::uintptr_t>(&list), name_hash(list._OwnerName)});
    const auto vertices = static_cast<std::size_t>(list.VtxBuffer.Size);
    const auto indices = static_cast<std::size_t>(list.IdxBuffer.Size);
    for (const ImDrawCmd& cmd : list.CmdBuffer) {
      Command c;
      c.clip[0] = cmd.ClipRect.x, c.clip[1] = cmd.ClipRect.y, c.clip[2] = cmd.ClipRect.z, c.clip[3] = cmd.ClipRect.w;
      c.texture = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(cmd.TextureId));
      c.first = f.verts.size() / 3;
      if (cmd.UserCallback == &paint_callback_marker) {
        const auto* e = static_cast<const PaintCallbackEntry*>(cmd.UserCallbackData);
        const std::optional<std::uint64_t> key =
            e != nullptr && e->callback ? e->callback->content_key() : std::nullopt;
        if (!key) return false;
        c.painted = true;
        c.key = *key;
        c.rect[0] = e->rect.min.x, c.rect[1] = e->rect.min.y, c.rect[2] = e->rect.max.x, c.rect[3] = e->rect.max.y;
      } else if (cmd.UserCallback != nullptr) {
        c.callback = reinterpret_cast<const void*>(cmd.UserCallback);
        c.callback_data = cmd.UserCallbackData;
      } else {
        const std::size_t first = cmd.IdxOffset, count = cmd.ElemCount - cmd.ElemCount % 3;
        if (first + count > indices) return false;
        // The command's vertices copied straight from the lists' buffers (every frame of the
        // program passes here, so no per-vertex growth or bounds-checked access).
        const std::size_t at = f.verts.size();
        f.verts.resize(at + count);
        Vertex* out = f.verts.data() + at;
        const ImDrawIdx* idx = list.IdxBuffer.Data + first;
        const ImDrawVert* vtx = list.VtxBuffer.Data;
        for (std::size_t k = 0; k < count; ++k) {
          const std::size_t v = std::size_t{cmd.VtxOffset} + idx[k];
          if (v >= vertices) return false;
          std::memcpy(static_cast<void*>(out + k), vtx + v, sizeof(Vertex));  // trivially copyable
        }
        c.count = count / 3;
      }
      f.commands.push_back(c);
    }
  }
  f.lists.push_back(f.commands.size());
  return true;
}

bool asks_for_screenshot(const FullOutput& out) {
  for (const ViewportCommand& c : out.commands)
    if (std::holds_alternative<viewport::Screenshot>(c)) return true;
  return false;
}

// Whether triangles [i, i + n) of `a` and [j, j + n) of `b` hold the same bytes.
bool same_triangles(const Frame& a, std::size_t i, const Frame& b, std::size_t j, std::size_t n) {
  return n == 0 || std::memcmp(&a.verts[3 * i], &b.verts[3 * j], 3 * n * sizeof(Vertex)) == 0;
}

// How many triangles from the start (or, with `from_end`, from the end) of two runs are the
// same: blocks of triangles compared at once, then one at a time within the first block
// that differs.
std::size_t equal_run(const Frame& a, std::size_t ai, std::size_t an, const Frame& b, std::size_t bi,
                      std::size_t bn, std::size_t most, bool from_end) {
  constexpr std::size_t kBlock = 64;
  auto same = [&](std::size_t k, std::size_t n) {  // n triangles starting k from the start or end
    return from_end ? same_triangles(a, ai + an - k - n, b, bi + bn - k - n, n)
                    : same_triangles(a, ai + k, b, bi + k, n);
  };
  std::size_t k = 0;
  while (k + kBlock <= most && same(k, kBlock)) k += kBlock;
  while (k < most && same(k, 1)) ++k;
  return k;
}

// Collects the changed places of two frames of equal headers, in device pixels.
class Damage {
 public:
  Damage(const ImDrawData& dd, std::uint32_t width_px, std::uint32_t height_px)
      : origin_(dd.DisplayPos),
        sx_(dd.DisplaySize.x > 0 ? width_px / dd.DisplaySize.x : 1.0f),
        sy_(dd.DisplaySize.y > 0 ? height_px / dd.DisplaySize.y : 1.0f),
        w_(static_cast<std::int32_t>(width_px)),
        h_(static_cast<std::int32_t>(height_px)) {}

  // The whole clip of a command.
  void clip(const Command& c) { add(c.clip[0], c.clip[1], c.clip[2], c.clip[3], c, 0); }
  // The bounds of triangles [from, to) of a command, within its clip: of runs of
  // neighbouring triangles, each run as long as its bounds stay within a small square, so
  // that an outline or a line of text that changed is followed along its length.
  void triangles(const Frame& f, const Command& c, std::size_t from, std::size_t to) {
    constexpr float kRunSide = 32.0f;  // device pixels
    bool open = false;
    float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    for (std::size_t t = c.first + from; t < c.first + to; ++t) {
      float tx0 = INFINITY, ty0 = INFINITY, tx1 = -INFINITY, ty1 = -INFINITY;
      triangle_bounds(f, t, tx0, ty0, tx1, ty1);
      if (open) {
        const float nx0 = std::min(x0, tx0), ny0 = std::min(y0, ty0), nx1 = std::max(x1, tx1), ny1 = std::max(y1, ty1);
        if ((nx1 - nx0) * sx_ <= kRunSide && (ny1 - ny0) * sy_ <= kRunSide) {
          x0 = nx0, y0 = ny0, x1 = nx1, y1 = ny1;
          continue;
        }
        // A pixel of margin around the bounds: their edges are rounded outwards as well.
        add(x0, y0, x1, y1, c, 1);
      }
      x0 = tx0, y0 = ty0, x1 = tx1, y1 = ty1;
      open = true;
    }
    if (open) add(x0, y0, x1, y1, c, 1);
  }
  // Wherever a command draws: its triangles within its clip, or a callback's whole clip.
  void command(const Frame& f, const Command& c) {
    if (c.painted || c.callback != nullptr)
      clip(c);
    else
      triangles(f, c, 0, c.count);
  }
  // Where the triangles of a command sampling a texture of `size` texels reach the texel
  // rectangles `rects` (see the header).
  void sampled(const Frame& f, const Command& c, std::array<std::uint32_t, 2> size,
               std::span<const std::array<std::uint32_t, 4>> rects) {
    const double tw = size[0], th = size[1];
    for (std::size_t t = c.first; t < c.first + c.count; ++t) {
      const Vertex& p0 = f.verts[3 * t];
      const Vertex& p1 = f.verts[3 * t + 1];
      const Vertex& p2 = f.verts[3 * t + 2];
      float x0 = INFINITY, y0 = INFINITY, x1 = -INFINITY, y1 = -INFINITY;
      triangle_bounds(f, t, x0, y0, x1, y1);
      // The texture coordinates in texels, within the texture (clamped or repeated
      // sampling beyond its edges is not followed).
      const double s[3] = {p0.u * tw, p1.u * tw, p2.u * tw}, r[3] = {p0.v * th, p1.v * th, p2.v * th};
      bool inside = true;
      for (int k = 0; k < 3; ++k) inside = inside && s[k] >= 0.0 && s[k] <= tw && r[k] >= 0.0 && r[k] <= th;
      if (!inside) {
        add(x0, y0, x1, y1, c, 1);
        continue;
      }
      const double smin = std::min({s[0], s[1], s[2]}), smax = std::max({s[0], s[1], s[2]});
      const double rmin = std::min({r[0], r[1], r[2]}), rmax = std::max({r[0], r[1], r[2]});
      // The texture coordinates over the triangle, from its corner p0: (s, r) = (s0, r0) +
      // a (s1 - s0, r1 - r0) + b (s2 - s0, r2 - r0), where the point is p0 + a e1 + b e2.
      const double ds1 = s[1] - s[0], dr1 = r[1] - r[0], ds2 = s[2] - s[0], dr2 = r[2] - r[0];
      const double det = ds1 * dr2 - ds2 * dr1;
      const double scale = std::max({std::abs(ds1), std::abs(dr1), std::abs(ds2), std::abs(dr2)});
      const bool invertible = std::isfinite(det) && scale > 0.0 && std::abs(det) > 1e-9 * scale * scale;
      for (const auto& q : rects) {
        // The texels that sampling blends with these: one more on every side.
        const double qs0 = double(q[0]) - 1.0, qr0 = double(q[1]) - 1.0;
        const double qs1 = double(q[0]) + double(q[2]) + 1.0, qr1 = double(q[1]) + double(q[3]) + 1.0;
        if (smax < qs0 || smin > qs1 || rmax < qr0 || rmin > qr1) continue;  // never sampled there
        if (!invertible) {
          add(x0, y0, x1, y1, c, 1);
          continue;
        }
        // The points whose coordinates are the rectangle's corners; their bounds hold every
        // point of the triangle that samples inside it.
        double bx0 = INFINITY, by0 = INFINITY, bx1 = -INFINITY, by1 = -INFINITY;
        for (const auto& [cs, cr] : {std::pair{qs0, qr0}, {qs1, qr0}, {qs0, qr1}, {qs1, qr1}}) {
          const double a = ((cs - s[0]) * dr2 - (cr - r[0]) * ds2) / det;
          const double b = ((cr - r[0]) * ds1 - (cs - s[0]) * dr1) / det;
          const double px = p0.x + a * (double(p1.x) - p0.x) + b * (double(p2.x) - p0.x);
          const double py = p0.y + a * (double(p1.y) - p0.y) + b * (double(p2.y) - p0.y);
          bx0 = std::min(bx0, px), by0 = std::min(by0, py), bx1 = std::max(bx1, px), by1 = std::max(by1, py);
        }
        if (!(std::isfinite(bx0) && std::isfinite(by0) && std::isfinite(bx1) && std::isfinite(by1))) {
          add(x0, y0, x1, y1, c, 1);
          continue;
        }
        add(std::max(x0, float(std::floor(bx0))), std::max(y0, float(std::floor(by0))),
            std::min(x1, float(std::ceil(bx1))), std::min(y1, float(std::ceil(by1))), c, 1);
      }
    }
  }
  // Wherever the commands of list `l` of `f` draw.
  void list(const Frame& f, std::size_t l) {
    for (std::size_t i = f.lists[l]; i < f.lists[l + 1]; ++i) command(f, f.commands[i]);
  }
  // The rectangle around everything list `l` of `f` draws (as list() would name it), grown
  // around `r`.
  void list_bounds(const Frame& f, std::size_t l, PixelRect& r) const {
    for (std::size_t i = f.lists[l]; i < f.lists[l + 1]; ++i) {
      const Command& c = f.commands[i];
      if (c.painted || c.callback != nullptr) {
        grow(r, pixels(c.clip[0], c.clip[1], c.clip[2], c.clip[3], c, 0));
        continue;
      }
      float x0 = INFINITY, y0 = INFINITY, x1 = -INFINITY, y1 = -INFINITY;
      for (std::size_t t = c.first; t < c.first + c.count; ++t) triangle_bounds(f, t, x0, y0, x1, y1);
      grow(r, pixels(x0, y0, x1, y1, c, 1));
    }
  }
  // A place in device pixels, as it is.
  void place(const PixelRect& r) {
    if (r.w > 0 && r.h > 0) rects_.push_back(r);
  }
  const std::vector<PixelRect>& rects() const { return rects_; }

 private:
  // Grows the bounds x0..y1 around triangle t of `f`.
  static void triangle_bounds(const Frame& f, std::size_t t, float& x0, float& y0, float& x1, float& y1) {
    for (std::size_t v = 3 * t; v < 3 * t + 3; ++v) {
      const Vertex& p = f.verts[v];
      x0 = std::min(x0, p.x), y0 = std::min(y0, p.y), x1 = std::max(x1, p.x), y1 = std::max(y1, p.y);
    }
  }
  static void grow(PixelRect& r, const PixelRect& b) {
    if (b.w <= 0 || b.h <= 0) return;
    if (r.w <= 0 || r.h <= 0) {
      r = b;
      return;
    }
    const std::int32_t x1 = std::max(r.x + r.w, b.x + b.w), y1 = std::max(r.y + r.h, b.y + b.h);
    r.x = std::min(r.x, b.x), r.y = std::min(r.y, b.y);
    r.w = x1 - r.x, r.h = y1 - r.y;
  }
  // Bounds in points within a command's clip, as device pixels rounded outwards with
  // `margin` pixels more, within the frame; empty when nothing is left.
  PixelRect pixels(float x0, float y0, float x1, float y1, const Command& c, std::int32_t margin) const {
    x0 = std::max(x0, c.clip[0]), y0 = std::max(y0, c.clip[1]);
    x1 = std::min(x1, c.clip[2]), y1 = std::min(y1, c.clip[3]);
    if (!(x1 > x0 && y1 > y0)) return {};  // NaN bounds fail here too
    const float fx0 = std::floor((x0 - origin_.x) * sx_) - float(margin);
    const float fy0 = std::floor((y0 - origin_.y) * sy_) - float(margin);
    const float fx1 = std::ceil((x1 - origin_.x) * sx_) + float(margin);
    const float fy1 = std::ceil((y1 - origin_.y) * sy_) + float(margin);
    const auto clampi = [](float v, std::int32_t hi) {
      return static_cast<std::int32_t>(std::clamp(v, 0.0f, static_cast<float>(hi)));
    };
    const std::int32_t ax = clampi(fx0, w_), ay = clampi(fy0, h_), bx = clampi(fx1, w_), by = clampi(fy1, h_);
    if (bx <= ax || by <= ay) return {};
    return {ax, ay, bx - ax, by - ay};
  }
  void add(float x0, float y0, float x1, float y1, const Command& c, std::int32_t margin) {
    place(pixels(x0, y0, x1, y1, c, margin));
  }

  ImVec2 origin_;
  float sx_, sy_;
  std::int32_t w_, h_;
  std::vector<PixelRect> rects_;
};

bool same_command_frame(const Command& a, const Command& b) {
  return std::memcmp(a.clip, b.clip, sizeof a.clip) == 0 && a.texture == b.texture && a.callback == b.callback &&
         a.callback_data == b.callback_data && a.painted == b.painted;
}

// Whether command `ca` of `a` draws what command `cb` of `b` draws.
bool same_command(const Frame& a, const Command& ca, const Frame& b, const Command& cb) {
  if (!same_command_frame(ca, cb)) return false;
  if (ca.painted) return ca.key == cb.key && std::memcmp(ca.rect, cb.rect, sizeof ca.rect) == 0;
  return ca.count == cb.count && same_triangles(a, ca.first, b, cb.first, ca.count);
}

// Collects the changed places of list `lb` of `b` against its match, list `la` of `a`,
// into `d`; gives how many of the list's first commands are a's unchanged.
std::size_t compare_list(const Frame& a, std::size_t la, const Frame& b, std::size_t lb, Damage& d) {
  const std::size_t a0 = a.lists[la], a1 = a.lists[la + 1], b0 = b.lists[lb], b1 = b.lists[lb + 1];
  const std::size_t na = a1 - a0, nb = b1 - b0;
  if (na != nb) {
    // Commands came or went: the longest equal first and last commands are kept, the ones
    // between changed wherever they draw, in either frame.
    const std::size_t n = std::min(na, nb);
    std::size_t head = 0, tail = 0;
    while (head < n && same_command(a, a.commands[a0 + head], b, b.commands[b0 + head])) ++head;
    while (tail < n - head && same_command(a, a.commands[a1 - 1 - tail], b, b.commands[b1 - 1 - tail])) ++tail;
    for (std::size_t i = a0 + head; i < a1 - tail; ++i) d.command(a, a.commands[i]);
    for (std::size_t i = b0 + head; i < b1 - tail; ++i) d.command(b, b.commands[i]);
    return head;
  }
  std::size_t unchanged = nb;
  for (std::size_t k = 0; k < nb; ++k) {
    const Command& ca = a.commands[a0 + k];
    const Command& cb = b.commands[b0 + k];
    if (!same_command_frame(ca, cb)) {
      d.command(a, ca);
      d.command(b, cb);
      unchanged = std::min(unchanged, k);
      continue;
    }
    if (ca.painted) {
      if (ca.key != cb.key || std::memcmp(ca.rect, cb.rect, sizeof ca.rect) != 0) {
        d.clip(cb);
        unchanged = std::min(unchanged, k);
      }
      continue;
    }
    // The longest equal beginning and end; what lies between changed.
    if (ca.count == cb.count && same_triangles(a, ca.first, b, cb.first, ca.count)) continue;
    unchanged = std::min(unchanged, k);
    const std::size_t n = std::min(ca.count, cb.count);
    const std::size_t head = equal_run(a, ca.first, ca.count, b, cb.first, cb.count, n, false);
    const std::size_t tail = equal_run(a, ca.first, ca.count, b, cb.first, cb.count, n - head, true);
    d.triangles(a, ca, head, ca.count - tail);
    d.triangles(b, cb, head, cb.count - tail);
  }
  return unchanged;
}

constexpr std::size_t kNoMatch = static_cast<std::size_t>(-1);

// For each list of `b`, the list of `a` with the same key (the first one not taken when
// keys repeat), or kNoMatch.
std::vector<std::size_t> match_lists(const Frame& a, const Frame& b) {
  const std::size_t na = a.keys.size(), nb = b.keys.size();
  std::vector<std::size_t> match(nb, kNoMatch);
  if (na == nb && a.keys == b.keys) {  // the usual frame: the same lists in the same order
    for (std::size_t i = 0; i < nb; ++i) match[i] = i;
    return match;
  }
  std::vector<std::pair<RedrawGate::ListKey, std::size_t>> sorted;
  sorted.reserve(na);
  for (std::size_t j = 0; j < na; ++j) sorted.push_back({a.keys[j], j});
  std::sort(sorted.begin(), sorted.end());
  std::vector<bool> taken(na, false);
  for (std::size_t i = 0; i < nb; ++i) {
    auto it = std::lower_bound(sorted.begin(), sorted.end(), std::pair{b.keys[i], std::size_t{0}});
    for (; it != sorted.end() && it->first == b.keys[i]; ++it)
      if (!taken[it->second]) {
        taken[it->second] = true;
        match[i] = it->second;
        break;
      }
  }
  return match;
}

// Collects the changed places of `b` against `a` into `d` (see the header), and gives how
// many of b's commands, from the first, are a's commands unchanged; nothing when the two
// cannot be told apart place by place (too many lists changed their order to compare each
// pair).
std::optional<std::size_t> compare(const Frame& a, const Frame& b,
                                   std::span<const RedrawGate::TextureChange> changed_textures, Damage& d) {
  const std::vector<std::size_t> match = match_lists(a, b);
  const std::size_t nb = b.keys.size();
  std::size_t unchanged = b.commands.size();
  bool counting = true;  // every list before this one is a's list at the same place, unchanged
  std::vector<bool> matched(a.keys.size(), false);
  for (std::size_t i = 0; i < nb; ++i) {
    if (match[i] == kNoMatch) {
      d.list(b, i);
      if (counting) unchanged = b.lists[i], counting = false;
      continue;
    }
    const std::size_t j = match[i];
    matched[j] = true;
    const std::size_t same = compare_list(a, j, b, i, d);
    // The count goes on past a list only when it is the old one, whole, at the same place
    // (a list that lost its last commands keeps its first ones, but the next list's
    // commands then follow other ones than before).
    const std::size_t count = b.lists[i + 1] - b.lists[i];
    if (counting && (j != i || same != count || a.lists[j + 1] - a.lists[j] != count)) {
      unchanged = b.lists[i] + (j == i ? same : 0);
      counting = false;
    }
  }
  for (std::size_t j = 0; j < matched.size(); ++j)
    if (!matched[j]) d.list(a, j);
  // Matched lists whose order changed: where both draw. The pairs are only looked at when
  // the order is not the old one, and then at most kMostReordered lists.
  constexpr std::size_t kMostReordered = 512;
  std::vector<std::size_t> order;  // the matched lists of b, in b's order
  for (std::size_t i = 0; i < nb; ++i)
    if (match[i] != kNoMatch) order.push_back(i);
  const bool kept_order =
      std::is_sorted(order.begin(), order.end(), [&](std::size_t x, std::size_t y) { return match[x] < match[y]; });
  if (!kept_order) {
    if (order.size() > kMostReordered) return std::nullopt;
    // Each list's bounds in both frames.
    std::vector<PixelRect> bounds(order.size());
    for (std::size_t k = 0; k < order.size(); ++k) {
      d.list_bounds(a, match[order[k]], bounds[k]);
      d.list_bounds(b, order[k], bounds[k]);
    }
    for (std::size_t p = 0; p < order.size(); ++p)
      for (std::size_t q = p + 1; q < order.size(); ++q) {
        if (match[order[p]] < match[order[q]]) continue;
        if (const PixelRect both = intersect(bounds[p], bounds[q]); both.w != 0) d.place(both);
      }
  }
  // Commands sampling a texture the pass changed: wherever they draw.
  if (!changed_textures.empty())
    for (std::size_t i = 0; i < b.commands.size(); ++i) {
      const Command& c = b.commands[i];
      if (c.painted || c.callback != nullptr) continue;
      const auto it = std::lower_bound(changed_textures.begin(), changed_textures.end(), c.texture,
                                       [](const RedrawGate::TextureChange& t, std::uint64_t id) { return t.id < id; });
      if (it == changed_textures.end() || it->id != c.texture) continue;
      if (it->everywhere)
        d.command(b, c);
      else
        d.sampled(b, c, it->size, it->rects);
      unchanged = std::min(unchanged, i);
    }
  return unchanged;
}

// The changed places as disjoint rectangles. The frame is cut into square cells (a square
// of at most 128 x 128 of them), each with the rectangle around the parts of the places within
// it; the cells are the leaves of a quadtree, whose node stands for the rectangle around
// its quarters' rectangles once it is merged. Merges are made cheapest first (the pixels a
// merge adds per rectangle it saves), bottom up, while there are more rectangles than are
// worth drawing apart or a merge adds next to nothing. Rectangles of different nodes lie in
// different cells, so they never overlap. A fine cut follows thin changes closely: a ring
// moved across a picture (the brush outline over the canvas) changes a band along it, not
// the square around it.
class Regions {
 public:
  using Cell = RegionCells::Cell;
  Regions(const std::vector<PixelRect>& places, std::int32_t w, std::int32_t h, RegionCells& cells)
      : levels_(cells.levels) {
    while (std::max(w, h) > cell_ * kSide) cell_ *= 2, ++shift_;
    if (levels_.empty()) {
      levels_.emplace_back(std::size_t(kSide) * kSide, Cell{.leaf = true});
      for (std::int32_t side = kSide / 2; side >= 1; side /= 2) levels_.emplace_back(std::size_t(side) * side);
    }
    // The cells the last frame filled or summed are cleared; every other cell is still
    // empty (the leaves' default is a leaf, the other levels' none).
    for (const std::uint32_t i : cells.filled) levels_[0][i] = Cell{.leaf = true};
    cells.filled.clear();
    cells.touched.resize(levels_.size());
    for (std::size_t l = 1; l < levels_.size(); ++l) {
      for (const std::uint32_t i : cells.touched[l]) levels_[l][i] = Cell{};
      cells.touched[l].clear();
    }
    for (std::size_t i = 0; i < places.size(); ++i) {
      const PixelRect& p = places[i];
      if (p.w <= 0 || p.h <= 0 || (i > 0 && p == places[i - 1])) continue;
      const PixelRect in = intersect(p, {0, 0, w, h});
      if (in.w == 0) continue;
      const std::int32_t x0 = in.x, y0 = in.y, x1 = in.x + in.w, y1 = in.y + in.h;
      // Cells by shifts: the coordinates are within the frame, not negative.
      for (std::int32_t cy = y0 >> shift_; cy <= (y1 - 1) >> shift_; ++cy)
        for (std::int32_t cx = x0 >> shift_; cx <= (x1 - 1) >> shift_; ++cx) {
          const std::int32_t gx = cx * cell_, gy = cy * cell_;
          Cell& n = node(0, cx, cy);
          if (empty(n)) cells.filled.push_back(std::uint32_t(cy) * kSide + std::uint32_t(cx));
          add(n, {std::max(x0, gx), std::max(y0, gy), std::min(x1, gx + cell_), std::min(y1, gy + cell_)});
          n.rects = 1;
        }
    }
    count_ = int(cells.filled.size());
    // Each level from the cells of the one below that hold something: a node is the sum of
    // its quarters, and the quarters that hold nothing add nothing, so only the nodes above
    // filled leaves are summed (and cleared by the next frame).
    for (std::size_t l = 1; l < levels_.size(); ++l) {
      const std::vector<std::uint32_t>& below = l == 1 ? cells.filled : cells.touched[l - 1];
      const std::uint32_t side_below = std::uint32_t(kSide) >> (l - 1), side = side_below / 2;
      for (const std::uint32_t i : below) {
        const Cell& c = levels_[l - 1][i];
        const std::uint32_t at = i / side_below / 2 * side + i % side_below / 2;
        Cell& n = levels_[l][at];
        if (n.rects == 0) cells.touched[l].push_back(at);
        add(n, c);
        n.rects += c.rects;
      }
    }
    first_ = cells.touched[1];
    std::sort(first_.begin(), first_.end());
  }

  std::vector<PixelRect> rects() {
    for (const std::uint32_t i : first_) consider(1, std::int32_t(i % (kSide / 2)), std::int32_t(i / (kSide / 2)));
    while (!ready_.empty()) {
      const Merge m = ready_.top();
      if (static_cast<std::size_t>(count_) <= kMostRects && m.cost > kFreeMerge) break;
      ready_.pop();
      Cell& n = node(m.level, m.x, m.y);
      const int saved = n.rects - 1;
      n.leaf = true;
      count_ -= saved;
      for (std::size_t l = m.level; l + 1 < levels_.size(); ++l) node(l + 1, m.x >> (l + 1 - m.level), m.y >> (l + 1 - m.level)).rects -= saved;
      n.rects = 1;
      if (m.level + 1 < levels_.size()) consider(m.level + 1, m.x / 2, m.y / 2);
    }
    std::vector<PixelRect> out;
    collect(levels_.size() - 1, 0, 0, out);
    return out;
  }

 private:
  static constexpr std::int32_t kSide = 128;  // cells along each side of the square
  static constexpr double kFreeMerge = 256.0;  // pixels a merge may add for nothing
  static bool empty(const Cell& c) { return c.x1 <= c.x0; }
  static std::uint64_t area(const Cell& c) {
    return empty(c) ? 0 : std::uint64_t(c.x1 - c.x0) * std::uint64_t(c.y1 - c.y0);
  }
  // Grows `to`'s box around `b`'s.
  static void add(Cell& to, const Cell& b) {
    if (empty(b)) return;
    if (empty(to)) {
      to.x0 = b.x0, to.y0 = b.y0, to.x1 = b.x1, to.y1 = b.y1;
      return;
    }
    to.x0 = std::min(to.x0, b.x0), to.y0 = std::min(to.y0, b.y0), to.x1 = std::max(to.x1, b.x1),
    to.y1 = std::max(to.y1, b.y1);
  }
  Cell& node(std::size_t l, std::int32_t x, std::int32_t y) {
    return levels_[l][std::size_t(y) * std::size_t(kSide >> l) + std::size_t(x)];
  }
  std::array<Cell*, 4> children(std::size_t l, std::int32_t x, std::int32_t y) {
    return {&node(l - 1, 2 * x, 2 * y), &node(l - 1, 2 * x + 1, 2 * y), &node(l - 1, 2 * x, 2 * y + 1),
            &node(l - 1, 2 * x + 1, 2 * y + 1)};
  }
  struct Merge {
    double cost;  // pixels added per rectangle saved
    std::size_t level;
    std::int32_t x, y;
    bool operator>(const Merge& o) const { return cost > o.cost; }
  };
  // A node whose quarters are all leaves or empty can merge: at once when it saves
  // nothing, else when its turn comes. (The first level's quarters are the leaves
  // themselves; an empty node gives nothing, so it is never merged and never waited for.)
  void consider(std::size_t l, std::int32_t x, std::int32_t y) {
    Cell& n = node(l, x, y);
    if (n.leaf) return;
    if (l > 1)
      for (const Cell* c : children(l, x, y))
        if (!c->leaf && c->rects != 0) return;
    if (n.rects <= 1) {  // the same rectangle, one level up
      n.leaf = true;
      if (l + 1 < levels_.size()) consider(l + 1, x / 2, y / 2);
      return;
    }
    std::uint64_t parts = 0;
    for (const Cell* c : children(l, x, y)) parts += area(*c);
    ready_.push({double(area(n) - parts) / double(n.rects - 1), l, x, y});
  }
  void collect(std::size_t l, std::int32_t x, std::int32_t y, std::vector<PixelRect>& out) {
    const Cell& n = node(l, x, y);
    if (n.rects == 0 || empty(n)) return;
    if (n.leaf) {
      out.push_back({n.x0, n.y0, n.x1 - n.x0, n.y1 - n.y0});
      return;
    }
    for (std::int32_t k = 0; k < 4; ++k) collect(l - 1, 2 * x + (k & 1), 2 * y + (k >> 1), out);
  }

  std::int32_t cell_ = 16;  // device pixels
  int shift_ = 4;           // cell_ is 1 << shift_
  std::vector<std::vector<Cell>>& levels_;
  std::vector<std::uint32_t> first_;  // the first level's non-empty nodes, row by row
  int count_ = 0;
  std::priority_queue<Merge, std::vector<Merge>, std::greater<>> ready_;
};

}  // namespace

std::vector<PixelRect> join_places(const std::vector<PixelRect>& places, std::int32_t width, std::int32_t height,
                                   RegionCells& cells) {
  return Regions(places, width, height, cells).rects();
}

std::uint64_t Redraw::pixels(std::uint32_t width_px, std::uint32_t height_px) const {
  if (!draw) return 0;
  if (full) return std::uint64_t{width_px} * height_px;
  std::uint64_t n = 0;
  for (const PixelRect& r : rects) n += std::uint64_t(r.w) * std::uint64_t(r.h);
  return n;
}

Redraw RedrawGate::plan(const ImDrawData& dd, const FullOutput& out, std::uint32_t width_px,
                        std::uint32_t height_px, Color32 clear) {
  const bool comparable = capture(dd, width_px, height_px, clear, next_);
  // What the pass changed of each texture, and the textures' sizes as they now are (the
  // renderer frees first, then uploads in order).
  changed_textures_.clear();
  const auto change_of = [&](std::uint64_t id) -> TextureChange& {
    for (TextureChange& t : changed_textures_)
      if (t.id == id) return t;
    TextureChange& t = changed_textures_.emplace_back();
    t.id = id;
    return t;
  };
  for (const std::uint64_t id : out.textures.free) {
    change_of(id).everywhere = true;
    sizes_.erase(id);
  }
  for (const TextureUpload& u : out.textures.set) {
    TextureChange& t = change_of(u.id);
    const auto size = sizes_.find(u.id);
    if (!u.pos) {
      t.everywhere = true;
      sizes_[u.id] = {u.width, u.height};
    } else if (size == sizes_.end() || std::uint64_t{(*u.pos)[0]} + u.width > size->second[0] ||
               std::uint64_t{(*u.pos)[1]} + u.height > size->second[1]) {
      t.everywhere = true;  // a texture of unknown size, or a rectangle the renderer leaves out
    } else {
      t.size = size->second;
      t.rects.push_back({(*u.pos)[0], (*u.pos)[1], u.width, u.height});
    }
  }
  std::sort(changed_textures_.begin(), changed_textures_.end(),
            [](const TextureChange& x, const TextureChange& y) { return x.id < y.id; });
  const auto changed = [&](std::uint64_t id) {
    return id != 0 && std::any_of(changed_textures_.begin(), changed_textures_.end(),
                                  [&](const TextureChange& t) { return t.id == id; });
  };
  Redraw r;
  bool whole = !drawn_ || !comparable || asks_for_screenshot(out) || next_.header != last_.header ||
               changed(next_.atlas) || changed(last_.atlas);
  if (!whole) {
    Damage d(dd, width_px, height_px);
    const std::optional<std::size_t> unchanged = compare(last_, next_, changed_textures_, d);
    if (!unchanged) {
      whole = true;
    } else {
      if (d.rects().empty()) return r;  // the picture is the one on screen
      r.draw = true;
      r.full = false;
      r.unchanged = *unchanged;
      r.rects = join_places(d.rects(), std::int32_t(width_px), std::int32_t(height_px), cells_);
      const double share =
          double(r.pixels(width_px, height_px)) / std::max(1.0, double(width_px) * double(height_px));
      r.full = share > kMostShare;
      if (r.full) r.rects.clear();
    }
  }
  if (whole) {
    r.draw = true;
    r.full = true;
    r.rects.clear();
    r.unchanged = 0;
  }
  std::swap(last_, next_);
  drawn_ = comparable;  // a frame with a callback that has no key is never compared with
  return r;
}

}  // namespace brevanto::ui
