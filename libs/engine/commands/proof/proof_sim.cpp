/*
 * Simulates other viewing conditions on the canvas: single printing plates, an old display gamma,
 * colour blindness, and exposure and gamma for 32-bit documents. The commands change no pixels;
 * they store a choice for the active document in the session's colour state. The cube builder
 * later reads that state and samples the whole chain, from document colour to screen colour, into
 * a grid of RGBA cells. It reaches its callers through the family services, while the command rows
 * come from specs().
 */
#include "engine/commands/proof/proof_sim.hpp"

#include <algorithm>
#include <cmath>
#include <functional>
#include <span>

#include "cms/transform/transform.hpp"
#include "cms/transform/transform_cache.hpp"
#include "doc/model/document.hpp"
#include "engine/commands/enable_tests.hpp"
#include "engine/commands/family_services.hpp"
#include "engine/commands/params/param_record.hpp"
#include "engine/commands/params/setting_keys.hpp"
#include "engine/model/color_state.hpp"
#include "engine/model/profile_names.hpp"
#include "engine/session/session.hpp"

namespace brevanto::proof_sim {

namespace {

using PK = ProofKind::Kind;
using Rgb = std::array<float, 3>;

constexpr std::string_view kPreviewId = "view.thirtyTwoBitPreviewOptions";
// Relative colorimetric, black-point compensation, full precision: the display options.
constexpr transform::TransformOptions kDisplay{Intent::RelativeColorimetric, true, true};

// One proof choice: the id used in commands and replies, the kind with its plate index, and the
// menu label.
struct KindName {
  std::string_view id;
  ProofKind kind;
  std::string_view label;
};
// The order is relied on: kind_id() finds the plates at rows 1 to 4 by adding 1 to their index,
// and specs() makes presets from rows 1 to 8. Row 0 has no label because it gets no preset row.
constexpr std::array<KindName, 9> kKinds{{
    {"profile", {PK::Profile, 0}, ""},
    {"workingCyanPlate", {PK::Plate, 0}, "Working Cyan Plate"},
    {"workingMagentaPlate", {PK::Plate, 1}, "Working Magenta Plate"},
    {"workingYellowPlate", {PK::Plate, 2}, "Working Yellow Plate"},
    {"workingBlackPlate", {PK::Plate, 3}, "Working Black Plate"},
    {"workingCmyPlate", {PK::CmyPlate, 0}, "Working CMY Plate"},
    {"legacyMacintoshRgb", {PK::LegacyMacRgb, 0}, "Legacy Macintosh RGB"},
    {"colorBlindnessProtanopia", {PK::Protanopia, 0}, "Color Blindness \u2014 Protanopia-type"},
    {"colorBlindnessDeuteranopia", {PK::Deuteranopia, 0}, "Color Blindness \u2014 Deuteranopia-type"},
}};

// The defaults describe a document with no stored options. A key left out of a call keeps the
// stored value and does not fall back to these.
struct PreviewKeys {
  commands::Setting<std::string> method{"exposureGamma"};
  commands::Setting<double> exposure{0.0};
  commands::Setting<double> gamma{1.0};
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.opt(commands::Param{.key = "method", .shown = R"("exposureGamma|highlightCompression"="exposureGamma")", .bare = true},
          self.method);
    v.opt(commands::Param{.key = "exposure", .min = -20, .max = 20}, self.exposure);
    v.opt(commands::Param{.key = "gamma", .min = 0.1, .max = 9.99}, self.gamma);
  }
};

// One colour through a transform; a one-channel (gray) output is used for all three.
Rgb proof_eval(const transform::Transform& t, std::span<const float> in) {
  // The input is cut to as many channels as the transform takes, so a gray source reads only the
  // first component.
  std::array<float, 16> out{};
  t.eval_fast(in.first(std::min(in.size(), t.inputs)), std::span<float>(out.data(), t.outputs));
  if (t.outputs == 1) return {out[0], out[0], out[0]};
  return {out[0], out[1], out[2]};
}

// Turns a colour library error into an engine error, so callers can pass it straight on.
std::expected<std::shared_ptr<const transform::Transform>, EngineError> proof_cached(const profile::Profile& a,
                                                                                    const profile::Profile& b,
                                                                                    transform::TransformOptions o) {
  auto t = transform::cached(a, b, o);
  if (!t) return std::unexpected(color_cmds::cms_err(t.error()));
  return *t;
}

// NaN is handled first because clamp would let it through.
float proof_unit(float v) { return std::isnan(v) ? 0.0f : std::clamp(v, 0.0f, 1.0f); }

// Updates the preview options of the active document and replies with the values now in force,
// after clamping.
std::expected<json::Value, EngineError> preview_32(Session& s, const json::Value& params) {
  const DocState* st = s.active_state();
  if (st == nullptr) return std::unexpected(EngineError::no_active_document());
  const DocId id = st->doc->id;
  color_cmds::HdrPreview p;
  // Starts from the stored options, so a call with only "gamma" leaves method and exposure as they
  // were.
  if (auto it = s.color->hdr_previews.find(id); it != s.color->hdr_previews.end()) p = it->second;
  const PreviewKeys k = commands::read_keys<PreviewKeys>(params);
  if (const std::string* m = k.method ? k.method->if_string() : nullptr) {
    // p is still a local copy here, so an unknown method leaves the stored options untouched.
    if (*m != "exposureGamma" && *m != "highlightCompression")
      return std::unexpected(EngineError::invalid_params(kPreviewId, "method `" + *m + "` (exposureGamma|highlightCompression)"));
    p.method = *m;
  }
  if (const json::Number* n = k.exposure ? k.exposure->if_number() : nullptr) {
    const float v = static_cast<float>(n->as_f64());
    // Out-of-range numbers are pulled in, not refused: 30 is stored as 20. NaN falls back to the
    // neutral 0, as gamma falls back to 1 below.
    p.exposure = std::isnan(v) ? 0.0f : std::clamp(v, -20.0f, 20.0f);
  }
  if (const json::Number* n = k.gamma ? k.gamma->if_number() : nullptr) {
    const float v = static_cast<float>(n->as_f64());
    p.gamma = std::isnan(v) ? 1.0f : std::clamp(v, 0.1f, 9.99f);
  }
  s.color->hdr_previews.insert_or_assign(id, p);
  return json::Value(json::Object{{"method", json::Value(p.method)},
                                  {"exposure", json::Value(static_cast<double>(p.exposure))},
                                  {"gamma", json::Value(static_cast<double>(p.gamma))}});
}

// The index is a template argument so that each preset is a function of its own and needs no
// captured state.
template <std::size_t kIndex>
std::expected<json::Value, EngineError> preset(Session& s, const json::Value&) {
  return set_kind(s, kKinds[kIndex].kind);
}

// View commands: they keep a floating selection and run while a job works.
constexpr Traits kProofView = kNoJobConflict | kKeepsFloating;

// The id and menu are statics, one set per index, so they outlive the row that is built from them.
template <std::size_t kIndex>
CommandSpec preset_row() {
  static constexpr std::array<std::string_view, 2> kMenu{"View", "Proof Setup"};
  static const std::string id = "view.proofSetup." + std::string(kKinds[kIndex].id);
  return commands::with_summary(commands::with_schema<commands::NoParams>(CommandSpec{
                                    id, kKinds[kIndex].label, kMenu, {}, color_cmds::has_doc, preset<kIndex>,
                                    std::nullopt, false, nullptr, kProofView}),
                                "{} (sets the proof and turns Proof Colors on)");
}

}  // namespace

// Accepts "profile" as well as the preset ids; an unknown id gives nothing, and the caller decides
// what that means.
std::optional<ProofKind> kind_from_id(std::string_view id) {
  for (const KindName& k : kKinds)
    if (k.id == id) return k.kind;
  return std::nullopt;
}

std::string_view kind_id(const ProofKind& kind) {
  // All four plates share one kind, so the search below would return cyan for each of them. Index
  // 2 gives row 3, yellow; an index above 3 counts as black.
  if (kind.kind == PK::Plate) return kKinds[1 + std::min<std::size_t>(kind.index, 3)].id;
  for (const KindName& k : kKinds)
    if (k.kind.kind == kind.kind) return k.id;
  return "profile";
}

// Stores the proof kind for the active document and turns the proof on. The plate kinds also
// switch the proof profile to the working CMYK one; the other kinds keep whatever profile the view
// already has, even one left by an earlier plate preset.
std::expected<json::Value, EngineError> set_kind(Session& s, ProofKind kind) {
  const DocState* st = s.active_state();
  if (st == nullptr) return std::unexpected(EngineError::no_active_document());
  color_cmds::ColorState& color = *s.color;
  std::optional<color_cmds::SharedProfile> cmyk;
  if (kind.kind == PK::Plate || kind.kind == PK::CmyPlate) {
    // Resolved before the view is touched, so a profile that cannot be found leaves the old proof
    // in place.
    auto resolved = color.resolve("working-cmyk", st->doc.get(), std::nullopt, s.read_roots ? &s.read_roots : nullptr);
    if (!resolved) return std::unexpected(std::move(resolved.error()));
    cmyk = *resolved;
  }
  color_cmds::ProofView& view = color.proof_mut(st->doc->id);
  if (cmyk) view.profile = *cmyk, view.profile_name = "working-cmyk";
  view.kind = kind;
  // Without this the new kind would be stored but have no effect, since the cube builder ignores
  // the kind while proof colours are off.
  view.proof_colors_on = true;
  return json::Value(json::Object{{"proof", json::Value(kind_id(kind))},
                                  {"profile", json::Value(view.profile->description)},
                                  {"proofColors", json::Value(true)}});
}

// Enable test of the preview command: returns the reason it is unavailable, or nothing when it can
// run.
std::optional<std::string> is_32(const Session& s) {
  const DocState* st = s.active_state();
  if (st == nullptr) return std::string("no document open");
  if (st->doc->depth != SampleType::F32) return std::string("32-bit Preview Options apply to 32-bit documents");
  return std::nullopt;
}

// sRGB to linear light: 0.5 gives about 0.214. Negative input takes the straight branch, so pow
// gets no negative base.
float srgb_decode(float v) { return v <= 0.04045f ? v / 12.92f : std::pow((v + 0.055f) / 1.055f, 2.4f); }
// The inverse of srgb_decode; the exponent is 1 / 2.4.
float srgb_encode(float y) { return y <= 0.0031308f ? 12.92f * y : 1.055f * std::pow(y, 0.41666666f) - 0.055f; }

// Works in linear light: RGB goes to three cone responses, the missing one is rebuilt from the
// other two, and the result goes back to RGB.
Rgb dichromat(const Rgb& srgb, bool protanopia) {
  Rgb c;
  // Squeezes 0..1 slightly, to 0.003974..0.996026, before the cone matrix.
  for (std::size_t i = 0; i < 3; ++i) c[i] = srgb_decode(srgb[i]) * 0.992052f + 0.003974f;
  const float L = 17.8824f * c[0] + 43.5161f * c[1] + 4.11935f * c[2];
  const float M = 3.45565f * c[0] + 27.1554f * c[1] + 3.86714f * c[2];
  const float S = 0.0299566f * c[0] + 0.184309f * c[1] + 1.46709f * c[2];
  float l2 = L, m2 = M;
  // The weights keep grays in place. For equal RGB of 1 the sums are L 65.518, M 34.478 and S
  // 1.681, and 2.02344 × 34.478 - 2.52581 × 1.681 is again about 65.518.
  if (protanopia) l2 = 2.02344f * M - 2.52581f * S;
  else m2 = 0.494207f * L + 1.24827f * S;
  const Rgb out{0.08094445f * l2 - 0.13050441f * m2 + 0.11672107f * S,
                -0.010248533f * l2 + 0.05401933f * m2 - 0.11361471f * S,
                -0.0003652970f * l2 - 0.0041216146f * m2 + 0.6935114f * S};
  // The way back can leave 0..1 for strong colours, so each channel is clamped before encoding.
  return {srgb_encode(proof_unit(out[0])), srgb_encode(proof_unit(out[1])), srgb_encode(proof_unit(out[2]))};
}

// Reads the numbers as if encoded with gamma 1.8 and encodes them again as sRGB, which lightens
// midtones: 0.5 becomes about 0.287 linear and then 0.572.
Rgb legacy_mac(const Rgb& rgb) {
  Rgb out;
  for (std::size_t i = 0; i < 3; ++i) {
    // A negative base with a fractional exponent would give NaN, so negatives are raised to 0
    // first.
    const float v = std::isnan(rgb[i]) ? 0.0f : std::max(rgb[i], 0.0f);
    out[i] = srgb_encode(proof_unit(std::pow(v, 1.8f)));
  }
  return out;
}

// Exposure counts in stops on linear light, each one doubling it; gamma then bends the result.
// With exposure 1 and gamma 1, 0.5 goes from 0.214 to 0.428 linear and comes back as about 0.686.
// Gamma must not be 0; the stored options keep it at 0.1 or more.
float exposure_gamma(float v, float exposure, float gamma) {
  const float lin = srgb_decode(v) * std::pow(2.0f, exposure);
  return srgb_encode(proof_unit(std::pow(std::max(lin, 0.0f), 1.0f / gamma)));
}

// Builds the cube for one document and monitor. There are three outcomes: an error when a profile
// or transform fails, an empty value when there is nothing to bake in, or the filled cells.
std::expected<std::optional<std::vector<std::array<float, 4>>>, EngineError> display_lut_with(
    const color_cmds::ColorState& color, const Document& doc, std::size_t grid, bool include_hdr,
    std::optional<std::uint32_t> monitor) {
  using Cells = std::optional<std::vector<std::array<float, 4>>>;
  const color_cmds::ProofView view = color.proof(doc.id);
  const std::optional<color_cmds::HdrPreview> hdr = include_hdr ? color.hdr_preview(doc) : std::nullopt;
  // With proof colours off the stored kind is ignored and the work falls to the Profile case.
  const PK kind = view.proof_colors_on ? view.kind.kind : PK::Profile;
  // A plain profile proof with no 32-bit preview gets no cube from here; the empty value is not an
  // error.
  if (kind == PK::Profile && !hdr) return Cells{};
  auto display = color.canvas_display_for(doc, monitor);
  if (!display) return std::unexpected(std::move(display.error()));
  const profile::Profile& source = *(*display)->source;
  const color_cmds::SharedProfile screen = color.resolved_monitor(monitor).first;
  const color_cmds::SharedProfile srgb = color_cmds::builtin_profile("srgb");
  // The colour function for the chosen kind. The lambdas capture the transforms below by
  // reference, so these are declared outside the switch and must live until the grid is filled.
  std::function<Rgb(const Rgb&)> m;
  std::shared_ptr<const transform::Transform> t1, t2;
  std::optional<transform::Transform> owned;
  switch (kind) {
    case PK::Profile: {
      // This case is reached only with a 32-bit preview on. With the proof on, one transform
      // simulates the proof profile on the screen; with it off, the colours go straight to the
      // screen and the cube adds just exposure and gamma.
      if (view.proof_colors_on) {
        auto built = transform::Transform::proof(source, *view.profile, *screen, view.intent, view.bpc, view.simulate_paper);
        if (!built) return std::unexpected(color_cmds::cms_err(built.error()));
        owned = std::move(*built);
        m = [&owned](const Rgb& in) { return proof_eval(*owned, in); };
      } else {
        auto t = proof_cached(source, *screen, kDisplay);
        if (!t) return std::unexpected(std::move(t.error()));
        t1 = *t;
        m = [&t1](const Rgb& in) { return proof_eval(*t1, in); };
      }
      break;
    }
    case PK::Plate:
    case PK::CmyPlate: {
      const profile::ColorSpace space = view.profile->color_space;
      // The code below reads four inks, so a profile that is neither CMYK nor four-channel is
      // refused.
      if (space.kind != profile::ColorSpace::Kind::Cmyk && space.channels() != 4)
        return std::unexpected(EngineError::failed("plate previews need a CMYK proof profile"));
      // The user's intent and black-point setting shape the separation into inks; the way back
      // from ink to screen uses the fixed display options.
      auto a = proof_cached(source, *view.profile, transform::TransformOptions{view.intent, view.bpc, true});
      if (!a) return std::unexpected(std::move(a.error()));
      auto b = proof_cached(*view.profile, *screen, kDisplay);
      if (!b) return std::unexpected(std::move(b.error()));
      t1 = *a, t2 = *b;
      const bool single = kind == PK::Plate;
      const std::size_t plate = std::min<std::size_t>(view.kind.index, 3);
      m = [&t1, &t2, single, plate](const Rgb& in) {
        std::array<float, 16> ink{};
        t1->eval_fast(std::span<const float>(in.data(), std::min<std::size_t>(3, t1->inputs)),
                      std::span<float>(ink.data(), t1->outputs));
        // A single plate is fed through the black channel so that it shows in grays: 0.7 magenta
        // becomes {0, 0, 0, 0.7}. The CMY view keeps three inks and leaves black out.
        const std::array<float, 4> fed = single ? std::array<float, 4>{0.0f, 0.0f, 0.0f, ink[plate]}
                                                : std::array<float, 4>{ink[0], ink[1], ink[2], 0.0f};
        return proof_eval(*t2, fed);
      };
      break;
    }
    case PK::LegacyMacRgb: {
      // Starts from sRGB and not from the document's profile, because legacy_mac() takes the raw
      // numbers and returns sRGB values.
      auto t = proof_cached(*srgb, *screen, kDisplay);
      if (!t) return std::unexpected(std::move(t.error()));
      t1 = *t;
      m = [&t1](const Rgb& in) { return proof_eval(*t1, legacy_mac(in)); };
      break;
    }
    case PK::Protanopia:
    case PK::Deuteranopia: {
      // The cone formulas expect sRGB, so colours are converted there first, simulated, and then
      // taken to the screen.
      auto a = proof_cached(source, *srgb, kDisplay);
      if (!a) return std::unexpected(std::move(a.error()));
      auto b = proof_cached(*srgb, *screen, kDisplay);
      if (!b) return std::unexpected(std::move(b.error()));
      t1 = *a, t2 = *b;
      const bool protanopia = kind == PK::Protanopia;
      m = [&t1, &t2, protanopia](const Rgb& in) { return proof_eval(*t2, dichromat(proof_eval(*t1, in), protanopia)); };
      break;
    }
  }
  // At least two points per axis, or the step below would divide by zero; a grid of 0 or 1 gives 8
  // cells.
  const std::size_t n = std::max<std::size_t>(grid, 2);
  std::vector<std::array<float, 4>> cells(n * n * n, std::array<float, 4>{0.0f, 0.0f, 0.0f, 1.0f});
  const float step = 1.0f / static_cast<float>(n - 1);
  std::size_t at = 0;
  // Red runs fastest and blue slowest, so a cell's index is r + n × (g + n × b). With n = 33, cell
  // (1, 2, 3) is 1 + 33 × 101 = 3334.
  for (std::size_t b = 0; b < n; ++b)
    for (std::size_t g = 0; g < n; ++g)
      for (std::size_t r = 0; r < n; ++r, ++at) {
        Rgb in{static_cast<float>(r) * step, static_cast<float>(g) * step, static_cast<float>(b) * step};
        // Exposure and gamma come before the proof, so what gets proofed is the adjusted colour.
        if (hdr)
          for (float& v : in) v = exposure_gamma(v, hdr->exposure, hdr->gamma);
        const Rgb out = m(in);
        cells[at] = {out[0], out[1], out[2], 1.0f};
      }
  return Cells(std::move(cells));
}

// Hands the cube builder to the shared services, through which other code can call it without
// including this module.
void provide(commands::FamilyServices& services) { services.proof_display_lut = display_lut_with; }

// The eight presets, then the 32-bit options. The options row alone is marked as having typed
// parameters, since the presets take none.
std::vector<CommandSpec> specs() {
  static constexpr std::array<std::string_view, 1> kViewMenu{"View"};
  return {
      preset_row<1>(), preset_row<2>(), preset_row<3>(), preset_row<4>(), preset_row<5>(), preset_row<6>(),
      preset_row<7>(), preset_row<8>(),
      commands::with_summary(
          commands::with_schema<PreviewKeys>(CommandSpec{kPreviewId, "32-bit Preview Options…", kViewMenu, {}, is_32,
                                                         preview_32, std::nullopt, false, nullptr, kProofView | kTypedParams}),
          R"({"method":"exposureGamma|highlightCompression"="exposureGamma","exposure":-20..20=0,"gamma":0.1..9.99=1})"),
  };
}

}  // namespace brevanto::proof_sim
