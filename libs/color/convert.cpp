#include "color/convert.hpp"

#include <atomic>
#include <cmath>
#include <mutex>
#include <utility>

#include "base/cache.hpp"
#include "base/parallel.hpp"
#include "color/pixel.hpp"

namespace brevanto {

// ---- Lab ------------------------------------------------------------------------------
//
// Single precision throughout, with the platform's single-precision cbrt and pow.

namespace {

// D50 reference white.
constexpr float kWhiteX = 0.96422f;
constexpr float kWhiteZ = 0.82521f;

// Lab companding: (6/29)^3, 3 (6/29)^2, 4/29 and 6/29.
constexpr float kEpsilon = 0.008856453f;
constexpr float kKappa = 0.12841856f;
constexpr float kOffset = 0.13793103f;
constexpr float kDelta = 0.20689656f;

float lab_f(float t) { return t > kEpsilon ? std::cbrt(t) : t / kKappa + kOffset; }
float lab_finv(float t) { return t > kDelta ? t * t * t : (t - kOffset) * kKappa; }

}  // namespace

std::array<float, 3> srgb_to_lab(float r, float g, float b) {
  const float lr = srgb_decode_unclamped(r);
  const float lg = srgb_decode_unclamped(g);
  const float lb = srgb_decode_unclamped(b);
  const float x = (0.436074f * lr + 0.385064f * lg + 0.14308f * lb) / kWhiteX;
  const float y = 0.222504f * lr + 0.716878f * lg + 0.060618f * lb;
  const float z = (0.013932f * lr + 0.097104f * lg + 0.714173f * lb) / kWhiteZ;
  const float fx = lab_f(x);
  const float fy = lab_f(y);
  const float fz = lab_f(z);
  return {116.0f * fy - 16.0f, 500.0f * (fx - fy), 200.0f * (fy - fz)};
}

std::array<float, 3> lab_to_srgb(float l, float a, float b) {
  const float fy = (l + 16.0f) / 116.0f;
  const float fx = fy + a / 500.0f;
  const float fz = fy - b / 200.0f;
  const float x = lab_finv(fx) * kWhiteX;
  const float y = lab_finv(fy);
  const float z = lab_finv(fz) * kWhiteZ;
  const float lr = (3.133856f * x - 1.616867f * y) - 0.490615f * z;
  const float lg = (1.916142f * y - 0.978768f * x) + 0.033454f * z;
  const float lb = (0.071945f * x - 0.228991f * y) + 1.405243f * z;
  return {srgb_encode(lr), srgb_encode(lg), srgb_encode(lb)};
}

// ---- Engine and built-in transforms ---------------------------------------------------

namespace {

// One registration of an engine with its two built-in transforms, each built on first
// need; concurrent first callers wait for that one build. A failed build stays absent
// for this registration.
struct EngineState {
  const CmykEngine* engine = nullptr;
  std::once_flag to_srgb_once;
  std::once_flag from_srgb_once;
  std::shared_ptr<const ColorTransform> to_srgb;
  std::shared_ptr<const ColorTransform> from_srgb;
};

// Every registration is kept for the rest of the process, so that the transforms handed
// out as plain pointers stay valid after the engine is replaced. Registrations are few:
// one at start-up, a handful in tests.
struct Registrations {
  std::mutex mutex;
  std::vector<std::unique_ptr<EngineState>> all;
};

Registrations& registrations() {
  static Registrations r;
  return r;
}

// No engine: no transforms. Constant-initialised, so usable before any dynamic
// initialisation.
constinit EngineState g_no_engine;
// The current registration: read by every conversion, replaced by set_cmyk_engine.
constinit std::atomic<EngineState*> g_state{&g_no_engine};

EngineState& current_state() { return *g_state.load(std::memory_order_acquire); }

const ColorTransform* builtin_of(EngineState& s, bool to_srgb) {
  std::once_flag& once = to_srgb ? s.to_srgb_once : s.from_srgb_once;
  std::shared_ptr<const ColorTransform>& t = to_srgb ? s.to_srgb : s.from_srgb;
  std::call_once(once, [&] {
    if (s.engine) t = s.engine->builtin_transform(to_srgb);
  });
  return t.get();
}

thread_local std::shared_ptr<const CmykSpace> t_current_space;

}  // namespace

const CmykEngine* set_cmyk_engine(const CmykEngine* engine) {
  EngineState* next = &g_no_engine;
  if (engine != nullptr) {
    auto state = std::make_unique<EngineState>();
    state->engine = engine;
    next = state.get();
    Registrations& r = registrations();
    const std::lock_guard lock(r.mutex);
    r.all.push_back(std::move(state));
  }
  return g_state.exchange(next, std::memory_order_acq_rel)->engine;
}

const ColorTransform* cmyk_to_srgb_transform() { return builtin_of(current_state(), true); }

const ColorTransform* srgb_to_cmyk_transform() { return builtin_of(current_state(), false); }

// ---- Space cache --------------------------------------------------------------------

namespace {

// A profile's shared byte vector (by identity: its address while it lives) under one
// engine registration: a space is looked up again after the engine is replaced.
struct SpaceKey {
  const void* bytes = nullptr;
  const EngineState* state = nullptr;
  bool operator==(const SpaceKey&) const = default;
};
struct SpaceKeyHash {
  std::size_t operator()(const SpaceKey& k) const {
    return std::hash<const void*>{}(k.bytes) ^ (std::hash<const void*>{}(k.state) * 31);
  }
};

struct SpaceEntry {
  // Tells whether the vector the key's address belonged to still lives (an address can
  // be reused once it is gone), without keeping it alive.
  std::weak_ptr<const std::vector<std::uint8_t>> bytes;
  std::shared_ptr<const CmykSpace> space;  // null: a cached "no space"
};

// Entries of vectors that are gone are swept out at the start of every request (they
// are few: one per open CMYK document and engine registration), and one found for a
// vector that is gone is built again.
struct SweepGoneProfiles : KeepAll {
  void before(auto& l) {
    l.evict_if([](const std::shared_ptr<const SpaceEntry>& e) { return e->bytes.expired(); });
  }
  bool fresh(const std::shared_ptr<const SpaceEntry>& e) { return !e->bytes.expired(); }
};

using SpaceCache = KeyedCache<SpaceKey, std::shared_ptr<const SpaceEntry>, SweepGoneProfiles, SpaceKeyHash>;

SpaceCache& space_cache() {
  static SpaceCache cache("CMYK spaces");
  return cache;
}

}  // namespace

std::shared_ptr<const CmykSpace> CmykSpace::for_profile(const IccBytes& profile) {
  if (!profile) return nullptr;
  const EngineState& state = current_state();
  // Parsing and linking are expensive: threads that miss at once wait for one build.
  const auto entry = space_cache().get(SpaceKey{profile.get(), &state}, [&] {
    auto e = std::make_shared<SpaceEntry>();
    e->bytes = profile;
    if (state.engine)
      e->space = state.engine->build_space(std::span<const std::uint8_t>(profile->data(), profile->size()));
    // The transforms are the colour engine's and accounted there; the entry is the handle.
    return Computed<std::shared_ptr<const SpaceEntry>>{std::move(e), sizeof(SpaceEntry)};
  });
  return entry->space;
}

// ---- Current space --------------------------------------------------------------------

Restore::~Restore() {
  if (active_) t_current_space = std::move(previous_);
}

Restore install_cmyk_space(std::shared_ptr<const CmykSpace> space) {
  std::shared_ptr<const CmykSpace> previous = std::move(t_current_space);
  t_current_space = std::move(space);
  return Restore(std::move(previous));
}

const std::shared_ptr<const CmykSpace>& current_cmyk_space() { return t_current_space; }

namespace {

// Conversions inside data-parallel loops (tiles, rows) use the space of the thread that
// started the loop.
[[maybe_unused]] const bool kCmykSpaceCarried = parallel::carry_thread_setting(
    {[] { return parallel::CarriedValue{0, t_current_space}; },
     [](const parallel::CarriedValue& v) {
       t_current_space = std::static_pointer_cast<const CmykSpace>(v.object);
     }});

}  // namespace

// ---- CMYK conversions -----------------------------------------------------------------

std::array<float, 3> cmyk_to_rgb(float c, float m, float y, float k) {
  const ColorTransform* t = t_current_space ? t_current_space->to_srgb.get() : nullptr;
  if (!t) t = cmyk_to_srgb_transform();
  if (t) {
    const std::array<float, 4> in{c, m, y, k};
    std::array<float, 3> out{};
    t->eval_fast(in, out);
    return out;
  }
  return {(1.0f - c) * (1.0f - k), (1.0f - m) * (1.0f - k), (1.0f - y) * (1.0f - k)};
}

std::array<float, 4> rgb_to_cmyk(float r, float g, float b) {
  const ColorTransform* t = t_current_space ? t_current_space->from_srgb.get() : nullptr;
  if (!t) t = srgb_to_cmyk_transform();
  if (t) {
    // Clamp to 0..1; a NaN passes both tests unchanged.
    auto clamp01 = [](float v) {
      if (v < 0.0f) v = 0.0f;
      if (v > 1.0f) v = 1.0f;
      return v;
    };
    const std::array<float, 3> in{clamp01(r), clamp01(g), clamp01(b)};
    std::array<float, 4> out{};
    t->eval_fast(in, out);
    return out;
  }
  // The maximum ignores a NaN operand.
  const float k = 1.0f - std::fmax(std::fmax(r, g), b);
  if (k >= 0.999999f) return {0.0f, 0.0f, 0.0f, 1.0f};
  const float d = 1.0f - k;
  return {((1.0f - r) - k) / d, ((1.0f - g) - k) / d, ((1.0f - b) - k) / d, k};
}

// ---- Colour conversions ---------------------------------------------------------------

std::array<float, 3> Color::to_rgb() const {
  switch (mode) {
    case ColorMode::Bitmap:
    case ColorMode::Grayscale:
    case ColorMode::Duotone:
      return {c[0], c[0], c[0]};
    case ColorMode::Cmyk:
      return cmyk_to_rgb(c[0], c[1], c[2], c[3]);
    case ColorMode::Lab:
      return lab_to_srgb(100.0f * c[0], 255.0f * c[1] - 128.0f, 255.0f * c[2] - 128.0f);
    case ColorMode::Indexed:
    case ColorMode::Rgb:
    case ColorMode::Multichannel:
    default:
      return {c[0], c[1], c[2]};
  }
}

namespace {
bool is_rgb_class(ColorMode m) {
  return m == ColorMode::Indexed || m == ColorMode::Rgb || m == ColorMode::Multichannel;
}
}  // namespace

Color Color::in_mode(ColorMode target) const {
  if (target == mode || (is_rgb_class(target) && is_rgb_class(mode))) return *this;
  const auto [r, g, b] = to_rgb();
  Color out;
  out.alpha = alpha;
  switch (target) {
    case ColorMode::Bitmap:
    case ColorMode::Grayscale:
    case ColorMode::Duotone:
      out.mode = target;
      out.c = {gray_of(r, g, b), 0.0f, 0.0f, 0.0f};
      break;
    case ColorMode::Lab: {
      const auto lab = srgb_to_lab(r, g, b);
      out.mode = ColorMode::Lab;
      out.c = {lab[0] / 100.0f, (lab[1] + 128.0f) / 255.0f, (lab[2] + 128.0f) / 255.0f, 0.0f};
      break;
    }
    case ColorMode::Cmyk:
      out.mode = ColorMode::Cmyk;
      out.c = rgb_to_cmyk(r, g, b);
      break;
    case ColorMode::Indexed:
    case ColorMode::Rgb:
    case ColorMode::Multichannel:
      out.mode = ColorMode::Rgb;
      out.c = {r, g, b, 0.0f};
      break;
  }
  return out;
}

}  // namespace brevanto
