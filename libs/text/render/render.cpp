#include "text/render/render.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <initializer_list>
#include <limits>
#include <map>
#include <new>
#include <numbers>
#include <optional>
#include <tuple>
#include <type_traits>
#include <unordered_map>
#include <variant>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "base/uninit_vector.hpp"
#include "color/pixel.hpp"
#include "text/parser/face.hpp"
#include "vector/boolean.hpp"

namespace brevanto::text::render {

namespace {

using raster::Transform;

constexpr std::uint64_t kMaxPixels = std::uint64_t{1} << 28;

Transform from_affine(const Affine& a) { return {a.m[0], a.m[1], a.m[2], a.m[3], a.m[4], a.m[5]}; }

// The faces of one layout and the outlines drawn from them, for the length of one call.
// Layout faces of one font file and face index share one opened face (the layout makes a
// face entry for every glyph run, so a long text names the same face on every line), and
// those of equal coordinates and size share one instance. None when the face cannot be
// opened or its size is not a positive number.
//
// Every outline a glyph of an instance gives is recorded the first time it is drawn and
// replayed after that: the sink receives the same calls with the same numbers as from the
// font parser, without the parser decoding the glyph again for each of its placements.
// Recordings are bounded (kMaxRecorded numbers for one call); past that, and when memory
// for one runs out, glyphs are drawn from the parser as they come.
class Faces {
 public:
  explicit Faces(const layout::TextLayout& layout) : layout_(layout), slot_of_(layout.faces.size(), kUnopened) {}

  const parser::Instance* get(std::uint32_t index) {
    const std::uint32_t s = slot(index);
    return s == kNone ? nullptr : &instances_[s];
  }

  // The glyph's outline drawn into `sink` as Instance::outline draws it; false when the
  // face has no instance or the glyph no outline.
  bool outline(std::uint32_t index, std::uint32_t glyph, parser::OutlineSink& sink) {
    const std::uint32_t s = slot(index);
    if (s == kNone) return false;
    const parser::Instance& inst = instances_[s];
    const std::uint64_t key = (std::uint64_t{s} << 32) | glyph;
    auto it = recorded_.find(key);
    if (it == recorded_.end()) {
      if (!recording_) return inst.outline(glyph, sink);
      std::optional<Recorded> r = record(inst, glyph);
      if (!r) return inst.outline(glyph, sink);
      it = recorded_.emplace(key, *r).first;
    }
    replay(it->second, sink);
    return it->second.drew;
  }

 private:
  static constexpr std::uint32_t kUnopened = 0xFFFFFFFE, kNone = 0xFFFFFFFF;
  static constexpr std::size_t kMaxRecorded = std::size_t{1} << 21;  // numbers (8 MiB)

  enum class Op : std::uint8_t { Move, Line, Quad, Cubic, Close };
  struct Recorded {
    std::size_t op_start = 0, op_end = 0, arg_start = 0;
    bool drew = false;
  };

  // Keeps the calls of one outline at the end of the shared arrays.
  class Tape final : public parser::OutlineSink {
   public:
    Tape(std::vector<Op>& ops, std::vector<float>& args, std::size_t limit) : ops_(ops), args_(args), limit_(limit) {}
    void move_to(float x, float y) override { put(Op::Move, {x, y}); }
    void line_to(float x, float y) override { put(Op::Line, {x, y}); }
    void quad_to(float cx, float cy, float x, float y) override { put(Op::Quad, {cx, cy, x, y}); }
    void cubic_to(float c1x, float c1y, float c2x, float c2y, float x, float y) override {
      put(Op::Cubic, {c1x, c1y, c2x, c2y, x, y});
    }
    void close() override { put(Op::Close, {}); }
    bool over = false;  // past the limit, or out of memory: the recording is not kept

   private:
    void put(Op op, std::initializer_list<float> values) {
      if (over) return;
      if (args_.size() + values.size() > limit_) {
        over = true;
        return;
      }
      try {
        ops_.push_back(op);
        args_.insert(args_.end(), values);
      } catch (const std::bad_alloc&) {
        over = true;
      }
    }
    std::vector<Op>& ops_;
    std::vector<float>& args_;
    std::size_t limit_;
  };

  std::optional<Recorded> record(const parser::Instance& inst, std::uint32_t glyph) {
    Recorded r{ops_.size(), 0, args_.size(), false};
    Tape tape(ops_, args_, kMaxRecorded);
    const bool drew = inst.outline(glyph, tape);
    if (tape.over) {
      // What the recording held is given back; later glyphs are drawn from the parser.
      ops_.resize(r.op_start);
      args_.resize(r.arg_start);
      recording_ = false;
      return std::nullopt;
    }
    r.op_end = ops_.size();
    r.drew = drew;
    return r;
  }

  void replay(const Recorded& r, parser::OutlineSink& sink) const {
    const float* a = args_.data() + r.arg_start;
    for (std::size_t i = r.op_start; i < r.op_end; ++i) {
      switch (ops_[i]) {
        case Op::Move:
          sink.move_to(a[0], a[1]);
          a += 2;
          break;
        case Op::Line:
          sink.line_to(a[0], a[1]);
          a += 2;
          break;
        case Op::Quad:
          sink.quad_to(a[0], a[1], a[2], a[3]);
          a += 4;
          break;
        case Op::Cubic:
          sink.cubic_to(a[0], a[1], a[2], a[3], a[4], a[5]);
          a += 6;
          break;
        case Op::Close:
          sink.close();
          break;
      }
    }
  }

  // The instance slot of layout face `index`, opened on first use.
  std::uint32_t slot(std::uint32_t index) {
    if (index >= slot_of_.size()) return kNone;
    std::uint32_t& s = slot_of_[index];
    if (s == kUnopened) s = open(layout_.faces[index]);
    return s;
  }

  std::uint32_t open(const layout::GlyphFace& gf) {
    if (!gf.font || !(gf.size > 0) || !std::isfinite(gf.size)) return kNone;
    const InstanceKey key{gf.font.get(), gf.index, std::bit_cast<std::uint32_t>(gf.size), gf.coords};
    if (const auto it = slots_.find(key); it != slots_.end()) return it->second;
    auto face = faces_.find({gf.font.get(), gf.index});
    if (face == faces_.end())
      face = faces_.emplace(std::pair{gf.font.get(), gf.index}, parser::Face::open(gf.font->bytes(), gf.index, gf.font))
                 .first;
    std::uint32_t s = kNone;
    if (face->second) {
      std::vector<float> coords(gf.coords.size());
      for (std::size_t i = 0; i < coords.size(); ++i) coords[i] = static_cast<float>(gf.coords[i]) / 16384.0f;
      instances_.push_back(face->second->instance(coords, gf.size));
      s = static_cast<std::uint32_t>(instances_.size() - 1);
    }
    slots_.emplace(key, s);
    return s;
  }

  // A face instance: font data, face index, size (its bits) and coordinates.
  using InstanceKey = std::tuple<const fonts::Blob*, std::uint32_t, std::uint32_t, std::vector<std::int16_t>>;
  const layout::TextLayout& layout_;
  std::vector<std::uint32_t> slot_of_;  // per layout face: its instance, kUnopened or kNone
  std::map<std::pair<const fonts::Blob*, std::uint32_t>, std::optional<parser::Face>> faces_;
  std::map<InstanceKey, std::uint32_t> slots_;
  std::vector<parser::Instance> instances_;
  std::unordered_map<std::uint64_t, Recorded> recorded_;
  std::vector<Op> ops_;
  std::vector<float> args_;
  bool recording_ = true;
};

const CharStyle* style_of(const layout::TextLayout& layout, std::uint32_t index) {
  return index < layout.styles.size() ? &layout.styles[index] : nullptr;
}

// The text-space offsets at which a glyph is drawn (draw_offsets), without a heap block a
// glyph: (0, 0) alone, or the eight emboldening offsets.
struct Offsets {
  std::array<std::pair<double, double>, 8> at{};
  std::size_t count = 1;
};
Offsets offsets_of(const layout::TextLayout& layout, const layout::PlacedGlyph& g);

// Gathers the lines of an emboldened glyph's copies into closed rings (a line that does not
// start where the one before ended starts a ring), then draws their union: the copies
// overlap, and drawn one over the other their edge coverages would add up where the
// glyph's outline is the union of theirs. When the union is refused (coordinates beyond
// its range, too many points) the copies are drawn as they came, which covers the same
// area.
class CopiesSink final : public raster::LineSink {
 public:
  void line(double x0, double y0, double x1, double y1) override {
    lines_.push_back({x0, y0, x1, y1});
    if (rings_.empty() || rings_.back().empty() || rings_.back().back().x != x0 || rings_.back().back().y != y0)
      rings_.push_back({Point{x0, y0}});
    rings_.back().push_back(Point{x1, y1});
  }
  void draw_union_into(raster::LineSink& out) {
    for (boolean::Ring& r : rings_)
      if (r.size() > 1 && r.front().x == r.back().x && r.front().y == r.back().y) r.pop_back();
    const auto area = boolean::fill_area(rings_, vector::FillRule::NonZero);
    if (!area) {
      for (const std::array<double, 4>& l : lines_) out.line(l[0], l[1], l[2], l[3]);
      return;
    }
    for (const boolean::Ring& r : *area)
      for (std::size_t i = 0; i < r.size(); ++i) {
        const Point a = r[i], b = r[(i + 1) % r.size()];
        out.line(a.x, a.y, b.x, b.y);
      }
  }

 private:
  std::vector<std::array<double, 4>> lines_;
  std::vector<boolean::Ring> rings_;
};

// Draws the glyphs and decorations whose style passes `wanted` into `sink`: through a
// warp sink placing by `placement` when there is a warp, else through `placement` directly.
// An emboldened glyph's copies are drawn as their union (CopiesSink).
template <class Wanted>
void walk(const layout::TextLayout& layout, Faces& faces, const Transform& placement,
          const std::optional<StyleWarp>& warp, raster::LineSink& sink, Wanted wanted) {
  std::optional<WarpSink> warped;
  if (warp) warped.emplace(sink, *warp, placement);
  raster::LineSink& target = warped ? static_cast<raster::LineSink&>(*warped) : sink;
  for (const layout::PlacedGlyph& g : layout.glyphs) {
    if (!wanted(g.style)) continue;
    if (faces.get(g.face) == nullptr) continue;
    const Transform base = glyph_transform(layout, g);
    const Offsets offsets = offsets_of(layout, g);
    std::optional<CopiesSink> copies;
    if (offsets.count > 1) copies.emplace();
    for (std::size_t i = 0; i < offsets.count; ++i) {
      Transform t = base;
      t.e += offsets.at[i].first;
      t.f += offsets.at[i].second;
      raster::Pen pen(copies ? static_cast<raster::LineSink&>(*copies) : target,
                      warped ? t : raster::then(t, placement));
      if (!faces.outline(g.face, g.glyph_id, pen)) continue;
      pen.close();
    }
    if (copies) copies->draw_union_into(target);
  }
  for (const layout::DecorationRect& d : layout.decorations) {
    if (!wanted(d.style)) continue;
    raster::Pen pen(target, warped ? Transform{} : placement);
    pen.move_to(d.x0, d.y0);
    pen.line_to(d.x1, d.y0);
    pen.line_to(d.x1, d.y1);
    pen.line_to(d.x0, d.y1);
    pen.line_to(d.x0, d.y0);
    pen.close();
  }
}

std::int32_t clamp_i32(double v) {
  constexpr double lo = std::numeric_limits<std::int32_t>::min(), hi = std::numeric_limits<std::int32_t>::max();
  return static_cast<std::int32_t>(std::clamp(v, lo, hi));
}

// The ink colour in the target mode (the first C values). A component that is not a
// number (the style record checks nothing) counts as 0, so no pixel becomes NaN.
std::array<float, 4> ink_of(const Color& c, PixelFormat format) {
  std::array<float, 4> out{0, 0, 0, 0};
  const std::size_t n = channels(format.mode);
  if (c.mode == format.mode) {
    for (std::size_t k = 0; k < n; ++k) out[k] = c.c[k];
  } else {
    const std::array<float, 3> rgb = c.to_rgb();
    std::array<float, 5> samples{};
    const PixelFormat plain{format.mode, format.sample, false};
    (void)from_rgba_into(plain, {rgb[0], rgb[1], rgb[2], 1.0f}, samples);
    for (std::size_t k = 0; k < n; ++k) out[k] = samples[k];
  }
  for (float& v : out)
    if (!std::isfinite(v)) v = 0.0f;
  return out;
}

// Colours equal when every component, alpha and mode are exactly equal (so a colour
// holding a NaN is distinct even from itself, and has its own pass).
bool same_color(const Color& a, const Color& b) { return a == b; }

// The segments of one pass as polylines: a segment that starts where the one before it
// ended (bit for bit, as the pen sends a contour's pieces) adds its end point alone, so a
// segment takes 16 bytes instead of 32. Each polyline keeps the range of its points' finite
// y values, so that a band passes over the polylines that cannot reach it. `each` gives
// back the polylines' points in the same order, but for the polylines passed over.
struct Polylines {
  using P = raster::Pt;
  struct Span {
    std::uint32_t start = 0;  // the index in `points` of the polyline's first point
    double y_min = INFINITY, y_max = -INFINITY;
  };
  std::vector<P> points;
  std::vector<Span> spans;

  // The segments for rows first_row … band_end − 1 of a raster whose row 0 lies at `oy`:
  // a polyline is passed over when each of its segments would leave nothing in those
  // rows, by the same single-precision tests Coverage::line makes (one that ends above
  // the first row, or starts at or past band_end, adds nothing), applied to the polyline's
  // y range (rounding keeps the order of the values).
  template <class F>
  void each(double oy, float first_row, float band_end, F&& f) const {
    for (std::size_t s = 0; s < spans.size(); ++s) {
      const Span& span = spans[s];
      if (!(span.y_min <= span.y_max)) continue;  // no finite point: every segment is dropped
      if (static_cast<float>(span.y_max - oy) <= first_row) continue;
      if (!(std::floor(std::max(static_cast<float>(span.y_min - oy), 0.0f)) < band_end)) continue;
      const std::size_t end = s + 1 < spans.size() ? spans[s + 1].start : points.size();
      f(std::span<const P>(points.data() + span.start, end - span.start));
    }
  }
};

// The segments one walk sends, in document pixels: their bounds are the ink rectangle's,
// and each pass keeps its own so that the outlines are flattened once, not once for the
// ink and again for every band. Past `limit` bytes of them (or when memory runs out) the
// segments are dropped and the passes walk the outlines again instead.
class Recording final : public raster::LineSink {
 public:
  explicit Recording(std::size_t limit) : limit_(limit) {}
  // A kept segment costs its end point alone (the bounds take the box of the kept points
  // when the walk is done); a segment not kept widens the bounds at once.
  void line(double x0, double y0, double x1, double y1) override {
    if (into_ == nullptr) return bounds_.line(x0, y0, x1, y1);
    const bool joined = !into_->points.empty() && same_bits(into_->points.back().x, x0) &&
                        same_bits(into_->points.back().y, y0);
    kept_ += joined ? sizeof(Polylines::P) : 2 * sizeof(Polylines::P) + sizeof(Polylines::Span);
    if (kept_ > limit_) {
      drop();
      return bounds_.line(x0, y0, x1, y1);
    }
    try {
      if (!joined) {
        into_->spans.push_back({static_cast<std::uint32_t>(into_->points.size())});
        into_->points.push_back({x0, y0});
        Kept kept = open();
        kept.add(x0, y0);
        close(kept);
      }
      into_->points.push_back({x1, y1});
      Kept kept = open();
      kept.add(x1, y1);
      close(kept);
    } catch (const std::bad_alloc&) {
      // What went in is folded into the bounds by the drop; the segment goes in whole.
      drop();
      bounds_.line(x0, y0, x1, y1);
    }
  }
  // A flattened curve's pieces together: when they fit under the limit and the points'
  // room can be had, what line() keeps for them one by one (every piece after the first
  // joins the one before it), else the pieces one by one.
  void polyline(raster::Pt from, std::span<const raster::Pt> to) override {
    if (into_ == nullptr || to.empty()) return LineSink::polyline(from, to);
    std::vector<Polylines::P>& points = into_->points;
    const bool joined = !points.empty() && same_bits(points.back().x, from.x) && same_bits(points.back().y, from.y);
    const std::size_t cost = (joined ? sizeof(Polylines::P) : 2 * sizeof(Polylines::P) + sizeof(Polylines::Span)) +
                             (to.size() - 1) * sizeof(Polylines::P);
    const std::size_t room = points.size() + to.size() + 1;
    if (kept_ + cost > limit_ || (!joined && into_->spans.size() == into_->spans.capacity()))
      return LineSink::polyline(from, to);
    if (points.capacity() < room) {
      try {
        points.reserve(std::max(room, 2 * points.capacity()));
      } catch (const std::bad_alloc&) {
        return LineSink::polyline(from, to);
      }
    }
    kept_ += cost;
    if (!joined) {
      into_->spans.push_back({static_cast<std::uint32_t>(points.size())});
      points.push_back(from);
    }
    Kept kept = open();
    if (!joined) kept.add(from.x, from.y);
    // A few points a curve: one by one into the room made above, not through a block copy.
    for (const raster::Pt& p : to) {
      points.push_back(p);
      kept.add(p.x, p.y);
    }
    close(kept);
  }
  void into(Polylines* segs) { into_ = segs; }
  bool dropped() const { return dropped_; }
  // The bounds of every segment sent.
  const raster::Bounds& finish() {
    add_box();
    return bounds_;
  }
  std::vector<Polylines> passes;

 private:
  static bool same_bits(double a, double b) { return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b); }
  // The kept points go into the y range of their polyline (the points with a finite y)
  // and into one box (the points with both coordinates finite) as they are kept, in the
  // order they come, while they are at hand; the box is added to the bounds by its corners
  // when the walk is done (or the segments are dropped): the smallest and largest of the
  // finite points are those Bounds::add would reach point by point.
  struct Kept {
    double low, high;        // the y range of the polyline the points join
    double x0, y0, x1, y1;   // the box of the kept points
    void add(double x, double y) {
      if (!std::isfinite(y)) return;
      low = std::min(low, y);
      high = std::max(high, y);
      if (!std::isfinite(x)) return;
      x0 = std::min(x0, x);
      x1 = std::max(x1, x);
      y0 = std::min(y0, y);
      y1 = std::max(y1, y);
    }
  };
  // The running values, for points that join the last polyline of the pass kept into.
  Kept open() const {
    const Polylines::Span& span = into_->spans.back();
    return {span.y_min, span.y_max, box_[0], box_[1], box_[2], box_[3]};
  }
  void close(const Kept& k) {
    Polylines::Span& span = into_->spans.back();
    span.y_min = k.low;
    span.y_max = k.high;
    box_[0] = k.x0;
    box_[1] = k.y0;
    box_[2] = k.x1;
    box_[3] = k.y1;
  }
  void add_box() {
    if (box_[0] <= box_[2]) {
      bounds_.add(box_[0], box_[1]);
      bounds_.add(box_[2], box_[3]);
    }
    box_[0] = box_[1] = INFINITY;
    box_[2] = box_[3] = -INFINITY;
  }
  void drop() {
    add_box();
    dropped_ = true;
    passes.clear();
    passes.shrink_to_fit();
    into_ = nullptr;
  }
  raster::Bounds bounds_;
  double box_[4] = {INFINITY, INFINITY, -INFINITY, -INFINITY};  // x0, y0, x1, y1 of the kept points
  Polylines* into_ = nullptr;
  std::size_t limit_;
  std::size_t kept_ = 0;
  bool dropped_ = false;
};

#if defined(__SSE2__)
// colour_samples for four samples a pixel and fixed inks, four pixels at a time: the same
// operations lane by lane (min(x, 1) keeps a NaN as std::min does when 1 is its second
// operand), each pixel's four samples selected by its `a > 0` from (ink, a) and zeros.
// Gives the count of pixels done, a multiple of four.
template <bool kBinary>
std::size_t fixed_rgb_samples(const float* sums, std::size_t m, float alpha, const std::array<float, 4>& ink,
                              float* out) {
  const __m128 one = _mm_set1_ps(1.0f), half = _mm_set1_ps(0.5f), zero = _mm_setzero_ps();
  const __m128 magnitude = _mm_castsi128_ps(_mm_set1_epi32(0x7FFFFFFF));
  const __m128 alphas = _mm_set1_ps(alpha);
  const __m128 inks = _mm_setr_ps(ink[0], ink[1], ink[2], 0.0f);
  const __m128 last = _mm_castsi128_ps(_mm_setr_epi32(0, 0, 0, -1));
  std::size_t j = 0;
  for (; j + 4 <= m; j += 4) {
    __m128 c = _mm_min_ps(one, _mm_and_ps(_mm_loadu_ps(sums + j), magnitude));
    if constexpr (kBinary) c = _mm_and_ps(_mm_cmpge_ps(c, half), one);
    const __m128 a = _mm_mul_ps(alphas, c);
    const __m128 inked = _mm_cmpgt_ps(a, zero);
    const auto pixel = [&](auto lane) {
      constexpr int k = decltype(lane)::value;
      const __m128 ak = _mm_shuffle_ps(a, a, _MM_SHUFFLE(k, k, k, k));
      const __m128 mk = _mm_shuffle_ps(inked, inked, _MM_SHUFFLE(k, k, k, k));
      _mm_storeu_ps(out + (j + k) * 4, _mm_and_ps(_mm_or_ps(inks, _mm_and_ps(ak, last)), mk));
    };
    pixel(std::integral_constant<int, 0>{});
    pixel(std::integral_constant<int, 1>{});
    pixel(std::integral_constant<int, 2>{});
    pixel(std::integral_constant<int, 3>{});
  }
  return j;
}
#endif

// Segments in document pixels moved by (−ox, −oy) into a coverage, as Coverage::add_polyline
// moves the kept points.
class Moved final : public raster::LineSink {
 public:
  Moved(raster::Coverage& cov, double ox, double oy) : cov_(cov), ox_(ox), oy_(oy) {}
  void line(double x0, double y0, double x1, double y1) override { cov_.line(x0 - ox_, y0 - oy_, x1 - ox_, y1 - oy_); }
  void polyline(raster::Pt from, std::span<const raster::Pt> to) override {
    if (to.empty()) return;
    line(from.x, from.y, to.front().x, to.front().y);
    cov_.add_polyline(to, ox_, oy_);
  }

 private:
  raster::Coverage& cov_;
  double ox_, oy_;
};

// The samples (`S` per pixel: the colour channels, then alpha) of `m` pixels of one colour
// over transparent ones, from their running coverage sums: coverage min(|sum|, 1), with
// `kBinary` (anti-aliasing None) 1 from 0.5 on and else 0; a = alpha × coverage; a pixel
// whose a is not above 0 is all zeros, another has channels (a·ink[k] + (1 − a)·0) /
// (a + (1 − a)·0) clamped to [0, 1] and alpha a + (1 − a)·0, as compositing over the
// transparent pixel and un-premultiplying give them. (1 − a)·0 is +0 for a in (0, 1], so
// that alpha is a; with `kFixed` every ink channel is 0 or 1 and the channel is exactly
// that (0 / a and a / a).

template <std::size_t S, bool kBinary, bool kFixed>
void colour_samples(const float* sums, std::size_t m, float alpha, const std::array<float, 4>& ink, float* out) {
  std::size_t j = 0;
#if defined(__SSE2__)
  if constexpr (S == 4 && kFixed) j = fixed_rgb_samples<kBinary>(sums, m, alpha, ink, out);
#endif
  for (; j < m; ++j) {
    float c = std::min(std::fabs(sums[j]), 1.0f);
    if constexpr (kBinary) c = c >= 0.5f ? 1.0f : 0.0f;
    const float a = alpha * c;
    const bool inked = a > 0.0f;
    float* px = out + j * S;
    if constexpr (kFixed) {
      for (std::size_t k = 0; k + 1 < S; ++k) px[k] = inked ? ink[k] : 0.0f;
      px[S - 1] = inked ? a : 0.0f;
    } else {
      if (!inked) {
        for (std::size_t k = 0; k < S; ++k) px[k] = 0.0f;
        continue;
      }
      for (std::size_t k = 0; k + 1 < S; ++k) px[k] = std::clamp((a * ink[k] + 0.0f) / a, 0.0f, 1.0f);
      px[S - 1] = a;
    }
  }
}

using ColourSamples = void (*)(const float*, std::size_t, float, const std::array<float, 4>&, float*);

template <std::size_t S>
ColourSamples colour_samples_of(bool binary, bool fixed) {
  if (binary) return fixed ? colour_samples<S, true, true> : colour_samples<S, true, false>;
  return fixed ? colour_samples<S, false, true> : colour_samples<S, false, false>;
}

// For `stride` samples a pixel (a mode's channels, 1, 3 or 4, and alpha); none for another.
ColourSamples one_colour_samples(std::size_t stride, bool binary, bool fixed) {
  switch (stride) {
    case 2: return colour_samples_of<2>(binary, fixed);
    case 4: return colour_samples_of<4>(binary, fixed);
    case 5: return colour_samples_of<5>(binary, fixed);
    default: return nullptr;
  }
}

// The ink rectangle of finite bounds: whole pixels with one pixel of margin on each side.
Rect ink_of_bounds(const raster::Bounds& b);

}  // namespace

Transform glyph_transform(const layout::TextLayout& layout, const layout::PlacedGlyph& g) {
  const CharStyle* st = style_of(layout, g.style);
  const layout::GlyphFace* face = g.face < layout.faces.size() ? &layout.faces[g.face] : nullptr;
  const double sx = st && st->horizontal_scale > 0 ? st->horizontal_scale : 1.0;
  const double sy = st && st->vertical_scale > 0 ? st->vertical_scale : 1.0;
  const double s = st ? static_cast<double>(st->baseline_shift_pt * layout.scale) : 0.0;
  const double skew = (face ? face->skew : 0.0f) + (st && st->faux_italic ? 12.0 : 0.0);
  const double k = std::tan(skew * std::numbers::pi / 180.0);
  const double gx = g.x, gy = g.y;
  switch (g.orientation) {
    case 1:
      return {sx, 0, k * sy, -sy, gx + s, gy};
    case 2:
      return {0, sx, sy, k * sy, gx + s, gy};
    default:
      return {sx, 0, k * sy, -sy, gx, gy - s};
  }
}

namespace {

Offsets offsets_of(const layout::TextLayout& layout, const layout::PlacedGlyph& g) {
  const CharStyle* st = style_of(layout, g.style);
  const layout::GlyphFace* face = g.face < layout.faces.size() ? &layout.faces[g.face] : nullptr;
  Offsets out;
  if (!((st && st->faux_bold) || (face && face->embolden))) return out;
  const double r = face ? static_cast<double>(face->size * 0.018f) : 0.0;
  constexpr std::pair<double, double> kDirs[] = {{-1, 0},     {1, 0},       {0, -1},     {0, 1},
                                                 {0.7, 0.7}, {-0.7, -0.7}, {0.7, -0.7}, {-0.7, 0.7}};
  out.count = 0;
  for (const auto& [dx, dy] : kDirs) out.at[out.count++] = {r * dx, r * dy};
  return out;
}

}  // namespace

std::vector<std::pair<double, double>> draw_offsets(const layout::TextLayout& layout,
                                                    const layout::PlacedGlyph& g) {
  const Offsets o = offsets_of(layout, g);
  return {o.at.begin(), o.at.begin() + static_cast<std::ptrdiff_t>(o.count)};
}

void WarpSink::line(double x0, double y0, double x1, double y1) {
  const double step = std::max(std::min(warp_.half_width, warp_.half_height) * 0.0625, 0.5);
  double n = std::ceil(std::hypot(x1 - x0, y1 - y0) / step);
  if (!(n >= 1.0)) n = 1.0;  // also NaN
  const int pieces = static_cast<int>(std::min(n, 256.0));
  auto mapped = [&](int i) {
    const double t = static_cast<double>(i) / pieces;
    const Point w = warp_.apply(x0 + (x1 - x0) * t, y0 + (y1 - y0) * t);
    return std::pair{placement_.a * w.x + placement_.c * w.y + placement_.e,
                     placement_.b * w.x + placement_.d * w.y + placement_.f};
  };
  auto prev = mapped(0);
  for (int i = 1; i <= pieces; ++i) {
    const auto next = mapped(i);
    inner_.line(prev.first, prev.second, next.first, next.second);
    prev = next;
  }
}

namespace {

Rect ink_of_bounds(const raster::Bounds& b) {
  if (!b.present) return {};
  if (!std::isfinite(b.min_x) || !std::isfinite(b.min_y) || !std::isfinite(b.max_x) || !std::isfinite(b.max_y))
    return {};
  const Rect r{clamp_i32(std::floor(b.min_x) - 1), clamp_i32(std::floor(b.min_y) - 1),
               clamp_i32(std::ceil(b.max_x) + 1), clamp_i32(std::ceil(b.max_y) + 1)};
  if (r.x0 >= r.x1 || r.y0 >= r.y1) return {};
  if (std::int64_t{r.x1} - r.x0 > std::int64_t{kMaxPixels} || std::int64_t{r.y1} - r.y0 > std::int64_t{kMaxPixels})
    return {};
  return r;
}

}  // namespace

Rect ink_rect_warped(const layout::TextLayout& layout, const Affine& transform,
                     const std::optional<StyleWarp>& warp) {
  Faces faces(layout);
  raster::Bounds b;
  walk(layout, faces, from_affine(transform), warp, b, [](std::uint32_t) { return true; });
  return ink_of_bounds(b);
}

std::expected<Rendered, raster::RasterError> rasterize_warped(const layout::TextLayout& layout,
                                                              const Affine& transform, PixelFormat format,
                                                              AntiAlias antialias,
                                                              const std::optional<StyleWarp>& warp,
                                                              const RasterOptions& options) {
  const PixelFormat out_format{format.mode, format.sample, true};
  Rendered result{{}, Surface(out_format)};

  // The distinct colours in the order they first appear, with their inks and alphas.
  struct Pass {
    Color color;
    std::array<float, 4> ink;
    float alpha;
    std::vector<std::uint32_t> styles;  // the style indices of this colour
    float acc = 0.0f;                   // the running sum at the end of the band above
    float carry[2] = {0.0f, 0.0f};      // what the band above left past its last row
  };
  std::vector<Pass> passes;
  std::vector<std::uint32_t> pass_of(layout.styles.size());
  for (std::uint32_t i = 0; i < layout.styles.size(); ++i) {
    const Color& c = layout.styles[i].color;
    auto it = std::find_if(passes.begin(), passes.end(), [&](const Pass& p) { return same_color(p.color, c); });
    if (it == passes.end()) {
      const float a = std::isnan(c.alpha) ? 0.0f : std::clamp(c.alpha, 0.0f, 1.0f);
      passes.push_back({c, ink_of(c, format), a, {}});
      it = passes.end() - 1;
    }
    it->styles.push_back(i);
    pass_of[i] = static_cast<std::uint32_t>(it - passes.begin());
  }
  auto in_pass = [&](std::uint32_t p) {
    return [&pass_of, p](std::uint32_t s) { return s < pass_of.size() && pass_of[s] == p; };
  };

  // One walk over every pass: the ink rectangle, and the segments of each pass.
  Faces faces(layout);
  const Transform doc = from_affine(transform);
  Recording rec(options.kept_bytes);
  try {
    rec.passes.resize(passes.size());
  } catch (const std::bad_alloc&) {
    return std::unexpected(raster::RasterError{raster::RasterError::Kind::OutOfMemory, 0, 0});
  }
  // Room for the points of a pass's glyphs at a text size's usual count, made before its
  // walk, so that the points of a long text are not copied into larger blocks as they grow
  // (pages the points do not reach are never touched); when it cannot be had the points
  // grow as they come.
  {
    std::vector<std::size_t> glyphs(passes.size(), 0);
    for (const layout::PlacedGlyph& g : layout.glyphs)
      if (g.style < pass_of.size()) ++glyphs[pass_of[g.style]];
    constexpr std::size_t kPointsAGlyph = 128;
    const std::size_t kMostPoints = options.kept_bytes / sizeof(Polylines::P);
    for (std::uint32_t p = 0; p < passes.size(); ++p) {
      try {
        rec.passes[p].points.reserve(std::min(glyphs[p], kMostPoints / kPointsAGlyph) * kPointsAGlyph);
      } catch (const std::bad_alloc&) {
      }
    }
  }
  for (std::uint32_t p = 0; p < passes.size(); ++p) {
    rec.into(rec.dropped() ? nullptr : &rec.passes[p]);
    walk(layout, faces, doc, warp, rec, in_pass(p));
  }
  // Glyphs and decorations whose style index is outside the styles belong to no pass but
  // still count for the ink rectangle, as ink_rect_warped counts them.
  rec.into(nullptr);
  walk(layout, faces, doc, warp, rec, [&](std::uint32_t s) { return s >= pass_of.size(); });
  const Rect ink = ink_of_bounds(rec.finish());
  const std::uint64_t w64 = static_cast<std::uint64_t>(ink.width()), h64 = static_cast<std::uint64_t>(ink.height());
  if (w64 == 0 || h64 == 0 || w64 * h64 > kMaxPixels) return result;
  // The result's tiles hold whole 256 × 256 squares: a thin, steep ink (a sheared or
  // warped line of text) inks a tile in every row of them however narrow it is, so the
  // bound holds for the tiles its rectangle meets too, or an ink under the bound could
  // still take many gigabytes of tiles.
  const auto tile_of = [](std::int64_t v) { return v >= 0 ? v / kTileSize : -((-v + kTileSize - 1) / kTileSize); };
  const auto tiles_across = [&](std::int64_t a, std::int64_t b) {
    return static_cast<std::uint64_t>(tile_of(b - 1) - tile_of(a) + 1);
  };
  const std::uint64_t tile_pixels = tiles_across(ink.x0, ink.x1) * tiles_across(ink.y0, ink.y1) *
                                    std::uint64_t{kTileSize} * kTileSize;
  if (tile_pixels > kMaxPixels) return result;
  const auto w = static_cast<std::uint32_t>(w64), h = static_cast<std::uint32_t>(h64);
  const std::size_t C = channels(format.mode), stride = C + 1;

  const std::uint64_t fit = options.band_pixels / w;
  const auto band_rows = static_cast<std::uint32_t>(std::clamp<std::uint64_t>(fit, 1, h));
  const bool binary = antialias == AntiAlias::None;
  const double ox = ink.x0, oy = ink.y0;
  // One coverage block serves every band and every pass.
  auto cov = raster::Coverage::create_band(w, h, 0, band_rows);
  if (!cov) return std::unexpected(raster::RasterError{cov.error().kind, w, h});
  // Pass p's coverage of the band of rows r0 … r0 + bh − 1, continuing its running sum.
  auto cover = [&](std::uint32_t p, std::uint32_t r0, std::uint32_t bh) {
    Pass& pass = passes[p];
    cov->restart(r0, bh);
    std::span<float> cells = cov->cells();
    cells[0] += pass.carry[0];
    cells[1] += pass.carry[1];
    if (rec.dropped()) {
      // The outlines walked again in document pixels and moved to the raster, as the kept
      // segments are, so that both give the same pixels.
      Moved moved(*cov, ox, oy);
      walk(layout, faces, doc, warp, moved, in_pass(p));
    } else {
      rec.passes[p].each(oy, static_cast<float>(r0), static_cast<float>(r0 + bh),
                         [&](std::span<const raster::Pt> points) { cov->add_polyline(points, ox, oy); });
    }
    return cells;
  };
  const auto write = [&](std::uint32_t y0, std::uint32_t y1, const UninitVector<float>& samples) {
    const Rect rows{ink.x0, static_cast<std::int32_t>(std::int64_t{ink.y0} + y0), ink.x1,
                    static_cast<std::int32_t>(std::int64_t{ink.y0} + y1)};
    return result.surface.try_write_region_pruned(
        rows, std::span<const float>(samples.data(), std::size_t{w} * (y1 - y0) * stride));
  };
  // With one colour every inked pixel is that colour composited over a transparent one,
  // which its own coverage decides: the band's samples are made and written a tile row at
  // a time, through a buffer of at most one tile row, instead of an accumulator of the
  // whole band that every pixel passes through three times. The values are those of the
  // general form below.
  const bool one_colour = passes.size() == 1 && one_colour_samples(stride, false, false) != nullptr;
  const std::uint32_t sample_rows = one_colour ? std::min<std::uint32_t>(band_rows, kTileSize) : band_rows;
  // Every row handed to the surface is written first, so the buffer is not cleared when
  // it is made.
  UninitVector<float> acc;
  try {
    acc.resize(std::size_t{w} * sample_rows * stride);
  } catch (const std::bad_alloc&) {
    return std::unexpected(raster::RasterError{raster::RasterError::Kind::OutOfMemory, w, h});
  }
  for (std::uint32_t r0 = 0; r0 < h; r0 += band_rows) {
    const std::uint32_t bh = std::min(band_rows, h - r0);
    const std::size_t n = std::size_t{w} * bh;
    if (one_colour) {
      Pass& pass = passes[0];
      // Inks whose every channel is 0 or 1 give those values on every inked pixel.
      bool all_fixed = true;
      std::array<float, 4> fixed{};
      for (std::size_t k = 0; k < C; ++k) {
        all_fixed = all_fixed && (pass.ink[k] == 0.0f || pass.ink[k] == 1.0f);
        fixed[k] = pass.ink[k] == 0.0f ? 0.0f : 1.0f;
      }
      const ColourSamples to_samples = one_colour_samples(stride, binary, all_fixed);
      const std::array<float, 4>& inks = all_fixed ? fixed : pass.ink;
      const std::span<float> cells = cover(0, r0, bh);
      float sum = pass.acc;
      for (std::uint32_t y0 = r0; y0 < r0 + bh;) {
        // The rows up to the next tile row of the document or the band's end.
        const std::int64_t doc = std::int64_t{ink.y0} + y0;
        const std::int64_t rows_left = (tile_of(doc) + 1) * std::int64_t{kTileSize} - doc;
        const auto y1 = static_cast<std::uint32_t>(std::min<std::int64_t>(std::int64_t{r0} + bh, y0 + rows_left));
        float* cell = cells.data() + std::size_t{w} * (y0 - r0);
        const std::size_t m = std::size_t{w} * (y1 - y0);
        // The running sum, in place (the one serial chain), then every pixel's samples
        // from its sum, without a branch.
        for (std::size_t j = 0; j < m; ++j) {
          sum += cell[j];
          cell[j] = sum;
        }
        to_samples(cell, m, pass.alpha, inks, acc.data());
        if (!write(y0, y1, acc)) return std::unexpected(raster::RasterError{raster::RasterError::Kind::OutOfMemory, w, h});
        y0 = y1;
      }
      pass.acc = sum;
      pass.carry[0] = cells[n];
      pass.carry[1] = cells[n + 1];
      continue;
    }
    // Each band clears the part of the accumulator it uses before its passes add to it.
    std::fill(acc.begin(), acc.begin() + static_cast<std::ptrdiff_t>(n * stride), 0.0f);
    for (std::uint32_t p = 0; p < passes.size(); ++p) {
      Pass& pass = passes[p];
      const std::span<float> cells = cover(p, r0, bh);
      float sum = pass.acc;
      for (std::size_t j = 0; j < n; ++j) {
        sum += cells[j];
        float c = std::min(std::fabs(sum), 1.0f);
        if (binary) c = c >= 0.5f ? 1.0f : 0.0f;
        const float a = pass.alpha * c;
        if (!(a > 0.0f)) continue;
        float* px = &acc[j * stride];
        for (std::size_t k = 0; k < C; ++k) px[k] = a * pass.ink[k] + (1.0f - a) * px[k];
        px[C] = a + (1.0f - a) * px[C];
      }
      pass.acc = sum;
      pass.carry[0] = cells[n];
      pass.carry[1] = cells[n + 1];
    }
    for (std::size_t j = 0; j < n; ++j) {
      float* px = &acc[j * stride];
      const float a = px[C];
      if (!(a > 0.0f)) continue;
      for (std::size_t k = 0; k < C; ++k) px[k] = std::clamp(px[k] / a, 0.0f, 1.0f);
    }
    if (!write(r0, r0 + bh, acc)) return std::unexpected(raster::RasterError{raster::RasterError::Kind::OutOfMemory, w, h});
  }
  result.ink = ink;
  return result;
}

namespace {

// Records one glyph outline unflattened: each point mapped by the glyph transform, the
// warp when there is one, then the placement.
class Recorder final : public parser::OutlineSink {
 public:
  Recorder(Transform glyph, const std::optional<StyleWarp>& warp, Transform placement)
      : glyph_(glyph), warp_(warp), placement_(placement) {}
  void move_to(float x, float y) override {
    const auto [px, py] = map(x, y);
    elements.emplace_back(raster::MoveTo{px, py});
  }
  void line_to(float x, float y) override {
    const auto [px, py] = map(x, y);
    elements.emplace_back(raster::LineTo{px, py});
  }
  void quad_to(float cx, float cy, float x, float y) override {
    const auto [qx, qy] = map(cx, cy);
    const auto [px, py] = map(x, y);
    elements.emplace_back(raster::QuadTo{qx, qy, px, py});
  }
  void cubic_to(float c1x, float c1y, float c2x, float c2y, float x, float y) override {
    const auto [ax, ay] = map(c1x, c1y);
    const auto [bx, by] = map(c2x, c2y);
    const auto [px, py] = map(x, y);
    elements.emplace_back(raster::CubicTo{ax, ay, bx, by, px, py});
  }
  void close() override { elements.emplace_back(raster::Close{}); }
  std::vector<PathEl> elements;

 private:
  std::pair<double, double> map(float x, float y) const {
    const double u = x, v = y;
    double tx = glyph_.a * u + glyph_.c * v + glyph_.e;
    double ty = glyph_.b * u + glyph_.d * v + glyph_.f;
    if (warp_) {
      const Point p = warp_->apply(tx, ty);
      tx = p.x;
      ty = p.y;
    }
    return {placement_.a * tx + placement_.c * ty + placement_.e, placement_.b * tx + placement_.d * ty + placement_.f};
  }
  Transform glyph_;
  const std::optional<StyleWarp>& warp_;
  Transform placement_;
};

}  // namespace

std::vector<std::vector<PathEl>> outlines(const layout::TextLayout& layout, const Affine& transform,
                                          const std::optional<StyleWarp>& warp) {
  Faces faces(layout);
  const Transform placement = from_affine(transform);
  std::vector<std::vector<PathEl>> out;
  for (const layout::PlacedGlyph& g : layout.glyphs) {
    if (faces.get(g.face) == nullptr) continue;
    Recorder rec(glyph_transform(layout, g), warp, placement);
    if (!faces.outline(g.face, g.glyph_id, rec) || rec.elements.empty()) continue;
    out.push_back(std::move(rec.elements));
  }
  return out;
}

std::vector<DrawnOutline> drawn_outlines(const layout::TextLayout& layout, const Affine& transform,
                                         const std::optional<StyleWarp>& warp) {
  Faces faces(layout);
  const Transform placement = from_affine(transform);
  std::vector<DrawnOutline> out;
  for (const layout::PlacedGlyph& g : layout.glyphs) {
    if (faces.get(g.face) == nullptr) continue;
    const Transform base = glyph_transform(layout, g);
    const Offsets offsets = offsets_of(layout, g);
    DrawnOutline glyph;
    glyph.copies = offsets.count;
    for (std::size_t i = 0; i < offsets.count; ++i) {
      Transform t = base;
      t.e += offsets.at[i].first;
      t.f += offsets.at[i].second;
      Recorder rec(t, warp, placement);
      if (!faces.outline(g.face, g.glyph_id, rec) || rec.elements.empty()) continue;
      // Each copy is a closed outline of its own, as the renderer closes its pen.
      if (!std::holds_alternative<raster::Close>(rec.elements.back())) rec.elements.emplace_back(raster::Close{});
      glyph.elements.insert(glyph.elements.end(), rec.elements.begin(), rec.elements.end());
    }
    if (!glyph.elements.empty()) out.push_back(std::move(glyph));
  }
  return out;
}

}  // namespace brevanto::text::render
