/*
 * Keeps the proofing view of a document and measures which of its pixels fall outside the proof
 * profile. The three handlers share one ProofView per document id, held by the session's colour
 * state: one sets its profile and options, one switches proof colours, and one switches the gamut
 * warning and sets its threshold. None of them goes through an edit, so the document itself stays
 * unchanged. The gamut warning also renders the document through gamut_mask and replies with the
 * count, using a copy of the setup so that a profile override lasts for one call.
 */
#include "engine/commands/color/soft_proof.hpp"

#include <algorithm>
#include <cmath>

#include "cms/gamut/gamut.hpp"
#include "compose/core/buffer.hpp"
#include "compose/core/renderer.hpp"
#include "doc/model/document.hpp"
#include "engine/model/color_state.hpp"
#include "engine/commands/enable_tests.hpp"
#include "engine/commands/params/param_record.hpp"
#include "engine/session/session.hpp"

namespace brevanto::color_cmds {

std::string_view intent_word(Intent i) {
  switch (i) {
    case Intent::Perceptual: return "perceptual";
    case Intent::Saturation: return "saturation";
    case Intent::AbsoluteColorimetric: return "absolute";
    // Relative leaves the switch and shares the final return, so the function has a result on
    // every path.
    case Intent::RelativeColorimetric: break;
  }
  return "relative";
}

std::expected<std::pair<std::vector<std::uint8_t>, std::uint64_t>, EngineError> gamut_mask(
    const std::shared_ptr<const Document>& doc, const ProofSetup& setup, float threshold) {
  // The check starts from the composite's own profile, since the pixels tested below are the
  // rendered composite and not a single layer.
  const SharedProfile source = composite_profile(*doc);
  auto check = gamut::GamutCheck::create(*source, *setup.profile, threshold);
  if (!check) return std::unexpected(cms_err(check.error()));
  const Rect canvas{0, 0, static_cast<std::int32_t>(doc->width), static_cast<std::int32_t>(doc->height)};
  auto rendered = render_tiled(doc, canvas, 256);
  if (!rendered) return std::unexpected(EngineError::failed(rendered.error().message()));
  // Widened before multiplying, because a large canvas exceeds 32 bits: 70000 x 70000 is
  // 4,900,000,000 pixels.
  const std::uint64_t n = std::uint64_t{doc->width} * doc->height;
  std::vector<std::uint8_t> mask;
  // One byte per pixel can be a very large block, so running out of memory is turned into an
  // ordinary error reply instead of an exception leaving the command.
  try {
    mask.assign(static_cast<std::size_t>(n), 0);
  } catch (const std::bad_alloc&) {
    return std::unexpected(EngineError::failed("not enough memory for the gamut mask"));
  }
  std::uint64_t count = 0;
  // Bounded by the shorter of the two buffers, so neither is read or written past its end; mask
  // bytes without a rendered pixel stay 0.
  const std::size_t have = std::min<std::size_t>(rendered->pixels.size(), mask.size());
  for (std::size_t i = 0; i < have; ++i) {
    const auto& px = rendered->pixels[i];
    // Written as a negated test so that a NaN alpha is skipped too, which `px[3] <= 0` would let
    // through.
    if (!(px[3] > 0.0f)) continue;
    const float rgb[3] = {px[0], px[1], px[2]};
    // Strictly greater: with a threshold of 4, a difference of exactly 4 still counts as in gamut.
    // With 0, any difference at all is marked.
    if (check->delta_e(rgb) > threshold) {
      mask[i] = 255;
      ++count;
    }
  }
  return std::pair{std::move(mask), count};
}

namespace soft_proof_impl {

struct ProofSetupParams {
  std::string profile = "working-cmyk";
  // Kept as the caller's word until proof_setup parses it, so that a refusal can quote it.
  std::optional<std::string> intent;
  bool bpc = true;
  bool simulate_paper = false;
  static constexpr bool kNullIsEmpty = true;
  static constexpr std::string_view kNotAnObject = "parameters must be an object";
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.opt(commands::Param{.key = "profile",
                          .shown = R"~("working-cmyk|srgb|display-p3|adobe-rgb-compat|prophoto-compat|linear-srgb|rec2020|gray-gamma-2.2|sgray|lab-d50|coated-cmyk" (or a path to an .icc file))~",
                          .bare = true},
          self.profile);
    v.opt(commands::Param{.key = "intent",
                          .shown = R"~("perceptual|relative|saturation|absolute"="relative")~",
                          .bare = true},
          self.intent);
    v.opt("bpc", self.bpc);
    v.opt("simulatePaper", self.simulate_paper);
  }
};

struct ToggleParams {
  // Empty means toggle, which is why this is not a plain bool: false has to mean switching off.
  std::optional<bool> on;
  static constexpr bool kNullIsEmpty = true;
  static constexpr std::string_view kNotAnObject = "parameters must be an object";
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.opt(commands::Param{.key = "on", .shown = "bool=toggle", .bare = true}, self.on);
  }
};

struct GamutWarningParams {
  std::optional<bool> on;
  std::optional<double> threshold;
  std::optional<std::string> profile;
  static constexpr bool kNullIsEmpty = true;
  static constexpr std::string_view kNotAnObject = "parameters must be an object";
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.opt(commands::Param{.key = "on", .shown = "bool=toggle", .bare = true}, self.on);
    v.opt(commands::Param{.key = "threshold", .shown = "deltaE=4", .bare = true}, self.threshold);
    v.opt(commands::Param{.key = "profile",
                          .shown = R"~("<proof profile override>")~",
                          .bare = true},
          self.profile);
  }
};

// JSON has no infinity or NaN, so such a number is reported as null.
json::Value finite_or_null(double v) { return std::isfinite(v) ? json::Value(v) : json::Value(); }

std::expected<json::Value, EngineError> proof_setup(Session& s, const ProofSetupParams& p) {
  const DocState* st = s.active_state();
  if (st == nullptr) return std::unexpected(EngineError::no_active_document());
  auto profile = s.color->resolve(p.profile, st->doc.get(), ColorMode::Cmyk, &s.read_roots);
  if (!profile) return std::unexpected(std::move(profile.error()));
  Intent intent = Intent::RelativeColorimetric;
  if (p.intent) {
    const auto parsed = ::brevanto::parse_intent(*p.intent);
    if (!parsed)
      return std::unexpected(
          EngineError::failed("unknown intent `" + *p.intent + "` (perceptual|relative|saturation|absolute)"));
    intent = *parsed;
  }
  // Reached only once the profile and intent are known to be good, so a refused setup leaves the
  // previous one in place.
  ProofView& v = s.color->proof_mut(st->doc->id);
  v.profile_name = p.profile;
  v.profile = *profile;
  // Back to the default kind, so a kind left from an earlier setup does not linger beside the new
  // profile.
  v.kind = ProofKind{};
  v.bpc = p.bpc;
  v.simulate_paper = p.simulate_paper;
  v.intent = intent;
  // proofColors is reported but not changed here: choosing a setup does not switch proofing on.
  return json::Value(json::Object{{"profile", json::Value(v.profile->description)},
                                  {"intent", json::Value(intent_word(intent))},
                                  {"bpc", json::Value(v.bpc)},
                                  {"simulatePaper", json::Value(v.simulate_paper)},
                                  {"proofColors", json::Value(v.proof_colors_on)}});
}

std::expected<json::Value, EngineError> proof_colors(Session& s, const ToggleParams& p) {
  const DocState* st = s.active_state();
  if (st == nullptr) return std::unexpected(EngineError::no_active_document());
  ProofView& v = s.color->proof_mut(st->doc->id);
  // Without "on" the stored state flips, so two such calls in a row bring back the first state.
  v.proof_colors_on = p.on.value_or(!v.proof_colors_on);
  return json::Value(
      json::Object{{"on", json::Value(v.proof_colors_on)}, {"profile", json::Value(v.profile->description)}});
}

std::expected<json::Value, EngineError> gamut_warning(Session& s, const GamutWarningParams& p) {
  const DocState* st = s.active_state();
  if (st == nullptr) return std::unexpected(EngineError::no_active_document());
  ProofView& v = s.color->proof_mut(st->doc->id);
  v.gamut_warning_on = p.on.value_or(!v.gamut_warning_on);
  // An omitted threshold keeps the one from the last call; a negative one is raised to 0, so -3
  // becomes 0.
  if (p.threshold) v.gamut_threshold = static_cast<float>(std::max(*p.threshold, 0.0));
  // A copy, so that the override below replaces the profile for this count only and the view keeps
  // its own.
  ProofSetup setup = v;
  const float threshold = v.gamut_threshold;
  const bool on = v.gamut_warning_on;
  if (p.profile) {
    auto over = resolve_profile(*p.profile, st->doc.get(), ColorMode::Cmyk, &s.read_roots);
    if (!over) return std::unexpected(std::move(over.error()));
    setup.profile = *over;
  }
  // The mask is computed whether the warning was switched on or off, because the reply carries the
  // count either way; the bytes themselves are not returned.
  auto mask = gamut_mask(st->doc, setup, threshold);
  if (!mask) return std::unexpected(std::move(mask.error()));
  // At least 1, so an empty canvas gives a fraction of 0 instead of dividing by zero. On 200 x 100
  // pixels, 500 out of gamut give 500 / 20000 = 0.025.
  const double pixels = std::max<double>(static_cast<double>(st->doc->width) * st->doc->height, 1.0);
  return json::Value(json::Object{{"on", json::Value(on)},
                                  {"profile", json::Value(setup.profile->description)},
                                  {"threshold", finite_or_null(threshold)},
                                  {"outOfGamut", json::Value(mask->second)},
                                  {"fraction", finite_or_null(static_cast<double>(mask->second) / pixels)}});
}

constexpr std::string_view kViewMenu[] = {"View"};
// View settings: a floating selection stays where it is, and a running job is no conflict.
constexpr Traits kViewTraits = kKeepsFloating | kNoJobConflict;

}  // namespace soft_proof_impl

std::vector<CommandSpec> proof_specs() {
  using namespace soft_proof_impl;
  return {
      commands::command<ProofSetupParams, proof_setup>("view.proofSetup", "Proof Setup…", {},
                                                                               has_doc, std::nullopt, false, kViewTraits),
      commands::command<ToggleParams, proof_colors>("view.proofColors", "Proof Colors",
                                                                            kViewMenu, has_doc, "Cmd+Y", false, kViewTraits),
      commands::command<GamutWarningParams, gamut_warning>(
                                 "view.gamutWarning", "Gamut Warning", kViewMenu, has_doc, "Cmd+Shift+Y", false, kViewTraits),
  };
}

}  // namespace brevanto::color_cmds
