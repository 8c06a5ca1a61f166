/*
 * Turns a document's composite colours into what one monitor should show, as converted RGBA8
 * pixels or as a lookup cube. ColorState::canvas_display_for is the root: it picks the source
 * profile, resolves the monitor and keeps the finished CanvasDisplay in a shared cache. The
 * proofing transform, the signature and the cube each start from that result, so they agree on the
 * source profile, including its sRGB-encoded replacement for linear composites. Cache keys are
 * built from content hashes, so equal profiles share an entry whichever document they came from.
 * Failures are passed up as errors, except in the signature, which hashes a zero instead.
 */
#include "engine/display_color/canvas_display.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>

#include "base/cache.hpp"
#include "base/siphash.hpp"
#include "cms/gamut/gamut.hpp"
#include "cms/icc/profile.hpp"
#include "cms/lut3d/lut3d.hpp"
#include "cms/transform/transform.hpp"
#include "cms/transform/transform_cache.hpp"
#include "compose/core/buffer.hpp"
#include "doc/model/document.hpp"
#include "engine/model/color_state.hpp"
#include "engine/commands/family_services.hpp"
#include "engine/display_color/display_cube.hpp"

namespace brevanto::display_color {

namespace canvas_display_impl {

double srgb_encode_d(double c) { return c <= 0.0031308 ? 12.92 * c : 1.055 * std::pow(c, 1.0 / 2.4) - 0.055; }

float srgb_encode(float c) {
  c = c > 0.0f ? c : 0.0f;  // a non-number fails the test
  // 65504 is the largest finite half-precision float; infinity comes down to it as well.
  c = c < 65504.0f ? c : 65504.0f;
  return c <= 0.0031308f ? 12.92f * c : 1.055f * std::pow(c, 1.0f / 2.4f) - 0.055f;
}

// Rounds to the nearest byte after clamping to [0, 1], so 0.5 gives trunc(127.5 + 0.5) = 128. A
// NaN fails the first comparison and becomes 0.
std::uint8_t byte_of(float v) {
  const float c = v > 0.0f ? (v < 1.0f ? v : 1.0f) : 0.0f;
  return static_cast<std::uint8_t>(std::min(255.0f, std::trunc(255.0f * c + 0.5f)));
}

// Must stay a multiple of 4, so that no chunk cuts an RGBA pixel in two.
constexpr std::size_t kChunkBytes = 4'194'304;
constexpr std::size_t kMostEntries = 32;  // a store into a cache holding more empties it

// Conversions by (expected colour space, embedded profile hash, monitor hash).
struct CanvasKey {
  profile::ColorSpace space;
  // 0 stands for no embedded profile, and also for one that can't be parsed or has the wrong
  // colour space.
  std::uint64_t embedded = 0;
  std::uint64_t monitor = 0;
  bool operator==(const CanvasKey&) const = default;
};
// Feeds the same fields that operator== compares; a field added to the key belongs in both places.
struct CanvasKeyHash {
  std::size_t operator()(const CanvasKey& k) const {
    siphash::Hasher13 h;
    h.write_u8(static_cast<std::uint8_t>(k.space.kind));
    h.write_u32(k.space.value);
    h.write_u64(k.embedded);
    h.write_u64(k.monitor);
    return static_cast<std::size_t>(h.finish());
  }
};

// The proof part of a display transform's key, present while Proof Colors is on.
struct ProofKey {
  std::uint64_t profile = 0;
  bool bpc = false;
  Intent intent = Intent::RelativeColorimetric;
  bool simulate_paper = false;
  bool operator==(const ProofKey&) const = default;
};
struct TransformKey {
  std::uint64_t source = 0;
  std::uint64_t monitor = 0;
  std::optional<ProofKey> proof;
  bool operator==(const TransformKey&) const = default;
};
struct TransformKeyHash {
  std::size_t operator()(const TransformKey& k) const {
    siphash::Hasher13 h;
    h.write_u64(k.source);
    h.write_u64(k.monitor);
    // The presence byte separates a key without proofing from one whose proof fields happen to
    // hash alike.
    h.write_u8(k.proof ? 1 : 0);
    if (k.proof) {
      h.write_u64(k.proof->profile);
      h.write_u8(k.proof->bpc);
      h.write_u8(static_cast<std::uint8_t>(k.proof->intent));
      h.write_u8(k.proof->simulate_paper);
    }
    return static_cast<std::size_t>(h.finish());
  }
};

// Nothing is evicted by age or size: a store into a cache of more than 32 entries
// empties it first.
struct EmptyWhenFull : KeepAll {
  template <class K>
  bool store(auto& l, const K&, std::uint64_t) {
    // The test is strictly greater: with 32 entries the store goes ahead and makes 33, and the
    // next store empties the cache first.
    if (l.entries() > kMostEntries) l.evict_if([](const auto&) { return true; });
    return true;
  }
};

using CanvasCache = KeyedCache<CanvasKey, std::shared_ptr<const CanvasDisplay>, EmptyWhenFull, CanvasKeyHash>;
using TransformCache =
    KeyedCache<TransformKey, std::shared_ptr<const transform::Transform>, EmptyWhenFull, TransformKeyHash>;

bool is_gray_mode(ColorMode m) {
  return m == ColorMode::Bitmap || m == ColorMode::Grayscale || m == ColorMode::Duotone;
}

// Accepts each representation that amounts to y = x: the identity, a gamma of 1, a type 0
// parametric curve (a pure power) with exponent 1, or an evenly rising table. Other kinds count as
// not linear.
bool linear_curve(const curve::Curve& c) {
  if (std::holds_alternative<curve::Identity>(c.v)) return true;
  if (const auto* g = std::get_if<curve::Gamma>(&c.v)) return std::abs(g->g - 1.0) <= 1e-9;
  if (const auto* p = std::get_if<curve::Parametric>(&c.v))
    return p->function_type == 0 && std::abs(p->params[0] - 1.0) <= 1e-9;
  if (const auto* t = std::get_if<curve::Table>(&c.v)) {
    const std::size_t n = t->samples.size();
    // Too short to compare with a ramp, and a single sample would make the divisor n - 1 below
    // zero-valued; such a table counts as linear.
    if (n < 2) return true;
    // Each sample may be off by one 16-bit step. In a three-entry table the middle must be 0.5;
    // stored as 32768/65535 it is off by about 0.0000076 and still passes.
    for (std::size_t k = 0; k < n; ++k)
      if (std::abs(static_cast<double>(t->samples[k]) - static_cast<double>(k) / static_cast<double>(n - 1)) >
          1.0 / 65535.0)
        return false;
    return true;
  }
  return false;
}

// A linear-light RGB matrix/TRC profile (no device-to-connection tables, all three tone
// curves linear).
bool is_linear_rgb(const profile::Profile& p) {
  if (p.color_space.kind != profile::ColorSpace::Kind::Rgb) return false;
  if (p.a2b[0] || p.a2b[1] || p.a2b[2]) return false;
  // The test for trc has to come before the last line, which dereferences it.
  if (!p.trc || !(p.colorants || p.gray_trc)) return false;
  return std::all_of(p.trc->begin(), p.trc->end(), linear_curve);
}

// The profile with the IEC 61966-2-1 curve on its three channels.
color_cmds::SharedProfile srgb_encoded_copy(const profile::Profile& p) {
  profile::Profile copy = p;
  // Parametric type 3 with g, a, b, c, d in that order: (a·x + b)^g from d upwards, c·x below.
  // This is the decoding direction, the inverse of srgb_encode; the two joints match, since
  // 0.04045 / 12.92 is about 0.0031308.
  const curve::Curve srgb{curve::Parametric{3, {2.4, 1 / 1.055, 0.055 / 1.055, 1 / 12.92, 0.04045, 0.0, 0.0}}};
  copy.trc = std::array<curve::Curve, 3>{srgb, srgb, srgb};
  copy.description = p.description + " (sRGB-encoded)";
  return std::make_shared<const profile::Profile>(std::move(copy).with_encoded_bytes());
}

// Whether the transform maps every probe onto itself within half an 8-bit step.
bool is_identity(const transform::Transform& t, bool gray) {
  // A source or destination without exactly three channels can't be compared channel by channel,
  // so its transform is kept.
  if (t.inputs != 3 || t.outputs != 3) return false;
  constexpr float kTolerance = 0.5f / 255.0f;
  const auto same = [&](float r, float g, float b) {
    const float in[3] = {r, g, b};
    float out[16] = {};
    t.pipeline.eval(std::span<const float>(in, 3), std::span<float>(out, 3));
    for (int c = 0; c < 3; ++c)
      if (!(std::abs(out[c] - in[c]) <= kTolerance)) return false;
    return true;
  };
  // Gray modes are probed only on the neutral axis, at 33 levels from 0 to 1. A transform that
  // moves saturated colours but leaves neutrals alone therefore still counts as an identity for
  // them.
  if (gray) {
    for (int i = 0; i < 32; ++i) {
      const float v = static_cast<float>(i) / 32.0f;
      if (!same(v, v, v)) return false;
    }
    return same(1.0f, 1.0f, 1.0f);
  }
  // A 9 × 9 × 9 grid in steps of 1/8, 729 probes with both ends of each channel included.
  for (int r = 0; r <= 8; ++r)
    for (int g = 0; g <= 8; ++g)
      for (int b = 0; b <= 8; ++b)
        if (!same(r * 0.125f, g * 0.125f, b * 0.125f)) return false;
  return true;
}

// Used for the plain conversion in both canvas_display_for and display_transform_for, so the two
// agree while proofing is off.
constexpr transform::TransformOptions kDisplayOptions{Intent::RelativeColorimetric, true, true};

}  // namespace canvas_display_impl

using namespace canvas_display_impl;

struct DisplayCaches::Impl {
  CanvasCache canvas{"canvas display conversions"};
  TransformCache transforms{"display transforms"};
};

// The deleter is a plain function pointer set here, where Impl is complete; the header can then
// hold the unique_ptr with Impl only declared.
DisplayCaches::DisplayCaches() : impl(new Impl, [](Impl* p) { delete p; }) {}
std::size_t DisplayCaches::canvas_entries() const { return impl->canvas.size(); }
std::size_t DisplayCaches::transform_entries() const { return impl->transforms.size(); }

// A function-local static, so the first caller builds it, concurrent first callers wait, and the
// reference stays valid for the rest of the run. Example: entry 32768, linear 0.5, encodes to
// about 0.7354, and 255 times that rounds to 188.
const std::vector<std::uint8_t>& encode_table() {
  static const std::vector<std::uint8_t> table = [] {
    std::vector<std::uint8_t> t(65536);
    for (std::size_t i = 0; i < t.size(); ++i) {
      const double v = 255.0 * srgb_encode_d(static_cast<double>(i) / 65535.0) + 0.5;
      t[i] = static_cast<std::uint8_t>(std::min(255.0, std::trunc(v)));
    }
    return t;
  }();
  return table;
}

std::optional<Buffer> CanvasDisplay::texture_buffer(const Buffer& buffer) const {
  if (!srgb_encoded) return std::nullopt;
  Buffer out = buffer;
  // Values above 1 are not cut to 1: a linear 4.0 becomes about 1.82, so highlights survive into
  // the texture.
  for (auto& p : out.pixels)
    for (int c = 0; c < 3; ++c) p[c] = srgb_encode(p[c]);
  return out;
}

std::vector<std::uint8_t> CanvasDisplay::to_rgba8(const Buffer& buffer) const {
  const Rect& r = buffer.rect;
  // An empty or inverted rectangle gives 0 here; the subtraction alone would wrap to a huge size.
  const std::size_t w = r.x1 > r.x0 ? static_cast<std::size_t>(r.x1 - r.x0) : 0;
  const std::size_t h = r.y1 > r.y0 ? static_cast<std::size_t>(r.y1 - r.y0) : 0;
  std::vector<std::uint8_t> out;
  if (srgb_encoded) {
    out.assign(w * h * 4, 0);
    const std::vector<std::uint8_t>& table = encode_table();
    // Bounds both sides: a short pixel list leaves the rest of the output zero, and surplus pixels
    // are ignored.
    const std::size_t n = std::min(buffer.pixels.size(), w * h);
    for (std::size_t i = 0; i < n; ++i) {
      const auto& p = buffer.pixels[i];
      for (int c = 0; c < 3; ++c) {
        // The clamp keeps the table index within 0 to 65535 and turns a NaN into 0 before the cast
        // to an integer, which would be undefined for it.
        const float v = p[c] > 0.0f ? (p[c] < 1.0f ? p[c] : 1.0f) : 0.0f;
        out[i * 4 + c] = table[static_cast<std::size_t>(std::trunc(v * 65535.0f + 0.5f))];
      }
      // Alpha is coverage, not light, so it skips the sRGB table.
      out[i * 4 + 3] = byte_of(p[3]);
    }
  } else {
    out = buffer.to_rgba8().bytes;
  }
  if (transform) {
    std::vector<std::uint8_t> scratch;
    // The source of each chunk is copied to scratch because the result is written over the same
    // bytes of out. Example: 2000 × 2000 pixels are 16,000,000 bytes, converted as three full
    // chunks and a last one of 3,417,088 bytes.
    for (std::size_t at = 0; at < out.size(); at += kChunkBytes) {
      const std::size_t len = std::min(kChunkBytes, out.size() - at);
      scratch.assign(out.begin() + static_cast<std::ptrdiff_t>(at), out.begin() + static_cast<std::ptrdiff_t>(at + len));
      transform->convert_u8(scratch, 4, std::span(out).subspan(at, len), 4, true);
    }
  }
  return out;
}

}  // namespace brevanto::display_color

namespace brevanto::color_cmds {

using display_color::CanvasDisplay;
using namespace display_color::canvas_display_impl;

// Returns the cached conversion or builds it inside the cache's get. The builder can only hand
// back a null pointer on failure, so the error itself travels out through the captured variable
// failed.
std::expected<std::shared_ptr<const CanvasDisplay>, EngineError> ColorState::canvas_display_for(
    const Document& doc, std::optional<std::uint32_t> monitor_id) const {
  const profile::ColorSpace expected = family_of(doc.mode);
  std::uint64_t embedded = 0;
  // A profile that doesn't parse or doesn't fit the document's mode leaves the hash at 0, so the
  // document shares its entry with untagged ones of the same colour space.
  if (doc.icc_profile)
    if (auto p = profile_from_bytes(doc.icc_profile); p && (*p)->color_space == expected) embedded = (*p)->content_hash();
  const SharedProfile monitor = resolved_monitor(monitor_id).first;
  const CanvasKey key{expected, embedded, monitor->content_hash()};
  std::optional<EngineError> failed;
  auto built = display_caches.impl->canvas.get(key, [&]() -> Computed<std::shared_ptr<const CanvasDisplay>> {
    CanvasDisplay d;
    d.source = composite_profile(doc);
    // The swap has to come before the transform and the signatures are made, since both must
    // describe the encoded copy, not the linear profile.
    if (is_linear_rgb(*d.source)) {
      d.source = srgb_encoded_copy(*d.source);
      d.srgb_encoded = true;
    }
    d.monitor = monitor;
    // Equal content needs no conversion; the transform stays null and to_rgba8 skips that step.
    if (d.source->content_hash() != monitor->content_hash()) {
      auto t = transform::cached(*d.source, *monitor, kDisplayOptions);
      if (!t) {
        failed = cms_err(t.error());
        return {nullptr, 0, false};
      }
      // A transform that changes no probe by more than half an 8-bit step is dropped, which also
      // lets canvas_cube_with return no cube.
      if (!is_identity(**t, is_gray_mode(doc.mode))) d.transform = *t;
    }
    // The first signature changes with the monitor; the second covers only the source side and
    // stays the same when a window moves to another screen.
    siphash::Hasher13 sig, src;
    sig.write_u64(d.source->content_hash());
    sig.write_u64(monitor->content_hash());
    sig.write_u8(d.srgb_encoded);
    sig.write_u8(d.transform ? 1 : 0);
    src.write_u64(d.source->content_hash());
    src.write_u8(d.srgb_encoded);
    d.signature = sig.finish();
    d.source_signature = src.finish();
    return {std::make_shared<const CanvasDisplay>(std::move(d)), 1, true};
  });
  // Set only if this call ran the builder itself, so it must be tested before the null check that
  // leads to a retry.
  if (failed) return std::unexpected(*failed);
  if (!built) return canvas_display_for(doc, monitor_id);  // waited on a build that failed
  return built;
}

// Unlike CanvasDisplay::transform, the result is never null on success: even an identity
// conversion is built, because canvas_cube_with needs something to sample when only the gamut
// warning is on.
std::expected<std::shared_ptr<const transform::Transform>, EngineError> ColorState::display_transform_for(
    const Document& doc, std::optional<std::uint32_t> monitor_id) const {
  auto display = canvas_display_for(doc, monitor_id);
  if (!display) return std::unexpected(std::move(display.error()));
  const SharedProfile source = (*display)->source;
  const SharedProfile monitor = resolved_monitor(monitor_id).first;
  const ProofView view = proof(doc.id);
  // The proof part stays empty while Proof Colors is off, so changing the proof setup then doesn't
  // cause a rebuild.
  TransformKey key{source->content_hash(), monitor->content_hash(), std::nullopt};
  if (view.proof_colors_on)
    key.proof = ProofKey{view.profile->content_hash(), view.bpc, view.intent, view.simulate_paper};
  std::optional<EngineError> failed;
  auto t = display_caches.impl->transforms.get(key, [&]() -> Computed<std::shared_ptr<const transform::Transform>> {
    auto built = view.proof_colors_on ? transform::Transform::proof(*source, *view.profile, *monitor, view.intent,
                                                                    view.bpc, view.simulate_paper)
                                      : transform::Transform::with_options(*source, *monitor, kDisplayOptions);
    if (!built) {
      failed = cms_err(built.error());
      return {nullptr, 0, false};
    }
    return {std::make_shared<const transform::Transform>(std::move(*built)), 1, true};
  });
  if (failed) return std::unexpected(*failed);
  if (!t) return display_transform_for(doc, monitor_id);
  return t;
}

// A value means the preview really alters the picture; a neutral setting (exposure 0, gamma 1) is
// reported as none, so it neither forces a cube nor changes the signature's presence byte.
std::optional<HdrPreview> ColorState::hdr_preview(const Document& doc) const {
  if (doc.depth != SampleType::F32) return std::nullopt;
  auto it = hdr_previews.find(doc.id);
  if (it == hdr_previews.end()) return std::nullopt;
  const HdrPreview& p = it->second;
  if (p.method == "highlightCompression") return std::nullopt;
  if (p.exposure == 0.0f && p.gamma == 1.0f) return std::nullopt;
  return p;
}

std::expected<std::optional<std::vector<std::uint8_t>>, EngineError> ColorState::canvas_lut_with(
    const Document& doc, std::size_t grid, bool include_hdr, std::optional<std::uint32_t> monitor) const {
  auto cube = display_color::canvas_cube_with(*this, doc, grid, include_hdr, monitor);
  if (!cube) return std::unexpected(std::move(cube.error()));
  // The outer expected carries failure, the inner optional the case where the canvas needs no
  // cube.
  if (!*cube) return std::optional<std::vector<std::uint8_t>>{};
  return std::optional((*cube)->to_rgba8());
}

std::uint64_t ColorState::display_signature_for(const Document& doc, std::optional<std::uint32_t> monitor) const {
  siphash::Hasher13 h;
  auto display = canvas_display_for(doc, monitor);
  // A failed conversion is hashed as 0, so the caller still gets a usable number.
  h.write_u64(display ? (*display)->signature : 0);
  const ProofView view = proof(doc.id);
  const bool proofing = view.proof_colors_on || view.gamut_warning_on;
  h.write_u8(proofing);
  // Proof settings count only while proofing or the gamut warning is on; editing the intent with
  // both off leaves the signature unchanged.
  if (proofing) {
    h.write_u8(view.proof_colors_on);
    h.write_u8(view.gamut_warning_on);
    h.write_u64(view.profile->content_hash());
    h.write_u8(static_cast<std::uint8_t>(view.intent));
    h.write_u8(view.bpc);
    h.write_u8(view.simulate_paper);
    h.write_u8(static_cast<std::uint8_t>(view.kind.kind));
    h.write_u8(view.kind.index);
    h.write_f32_bits(view.gamut_threshold);
  }
  const auto hdr = hdr_preview(doc);
  h.write_u8(hdr.has_value());
  if (hdr) {
    h.write_text(hdr->method);
    h.write_f32_bits(hdr->exposure);
    h.write_f32_bits(hdr->gamma);
  }
  return h.finish();
}

}  // namespace brevanto::color_cmds

namespace brevanto::display_color {

std::expected<std::optional<lut3d::Lut3d>, EngineError> canvas_cube_with(const color_cmds::ColorState& color,
                                                                        const Document& doc, std::size_t grid,
                                                                        bool include_hdr,
                                                                        std::optional<std::uint32_t> monitor) {
  // At least two nodes per axis, since the step further down divides by s - 1.
  const std::size_t s = std::max<std::size_t>(grid, 2);
  const color_cmds::ProofView view = color.proof(doc.id);
  auto display = color.canvas_display_for(doc, monitor);
  if (!display) return std::unexpected(std::move(display.error()));
  const bool hdr = include_hdr && color.hdr_preview(doc).has_value();
  if (!view.proof_colors_on && !view.gamut_warning_on && !hdr) {
    if (!(*display)->transform) return std::optional<lut3d::Lut3d>{};
    return std::optional(lut3d::Lut3d::from_transform(*(*display)->transform, s));
  }
  lut3d::Lut3d cube;
  bool have = false;
  // The service is optional and may also decline by returning no cells; either way the plain
  // display transform fills the cube below.
  if (auto* sim = commands::family_services().proof_display_lut) {
    auto cells = sim(color, doc, s, include_hdr, monitor);
    if (!cells) return std::unexpected(std::move(cells.error()));
    if (*cells) {
      cube.size = s;
      cube.entries = std::move(**cells);
      have = true;
    }
  }
  if (!have) {
    auto t = color.display_transform_for(doc, monitor);
    if (!t) return std::unexpected(std::move(t.error()));
    cube = lut3d::Lut3d::from_transform(**t, s);
  }
  if (!view.gamut_warning_on) {
    // On the proofing road the fourth value is the gamut flag, so it has to be cleared when the
    // warning is off.
    for (auto& e : cube.entries) e[3] = 0.0f;
    return std::optional(std::move(cube));
  }
  auto check = gamut::GamutCheck::create(*(*display)->source, *view.profile, view.gamut_threshold);
  if (!check) return std::unexpected(color_cmds::cms_err(check.error()));
  const float step = 1.0f / static_cast<float>(s - 1);
  // Red runs fastest. With s = 3 the step is 0.5, and n = 5 gives red 2, green 1, blue 0, the
  // source colour (1, 0.5, 0).
  for (std::size_t n = 0; n < s * s * s; ++n) {
    const float colour[3] = {static_cast<float>(n % s) * step, static_cast<float>((n / s) % s) * step,
                             static_cast<float>(n / (s * s)) * step};
    // Tests the node's source colour against the proof profile, not the converted colour; a
    // difference equal to the threshold is still in gamut.
    cube.entries[n][3] = check->delta_e(colour) > view.gamut_threshold ? 1.0f : 0.0f;
  }
  return std::optional(std::move(cube));
}

}  // namespace brevanto::display_color
