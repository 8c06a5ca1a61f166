/*
 * Decides what becomes of a document's embedded colour profile when it is opened, and later
 * carries out the user's answer to a mismatch. open_policy picks the profile family the mode calls
 * for; apply_open_policy then compares the embedded profile with the working one, changes the
 * document as the settings say and returns a JSON report. own_profile_report leaves a usable
 * embedded profile alone and otherwise hands over to open_policy. The mismatch command works on
 * the active document instead, as an edit of the session.
 */
#include "engine/commands/color/open_policy.hpp"

#include "cms/builtin/builtin.hpp"
#include "cms/icc/profile.hpp"
#include "codecs/resolution.hpp"
#include "doc/model/document.hpp"
#include "engine/model/color_state.hpp"
#include "engine/commands/color/profile_cmds.hpp"
#include "engine/commands/enable_tests.hpp"
#include "engine/commands/params/param_record.hpp"
#include "engine/session/edit.hpp"
#include "engine/session/session.hpp"

namespace brevanto::color_cmds {

namespace open_policy_impl {

constexpr std::string_view kMismatchId = "color.profileMismatch";

std::string_view policy_name(Policy p) {
  return p == Policy::Convert ? "convert" : p == Policy::Off ? "off" : "preserve";
}

// RGB, Indexed and Multichannel share the RGB policy through default. Lab doesn't reach this
// point: open_policy answers for it first.
Policy policy_of(const ColorSettings& s, ColorMode m) {
  switch (m) {
    case ColorMode::Bitmap:
    case ColorMode::Grayscale:
    case ColorMode::Duotone: return s.policy_gray;
    case ColorMode::Cmyk: return s.policy_cmyk;
    default: return s.policy_rgb;
  }
}

// Bytes the profile already holds are shared as they are, so the embedded copy is identical to
// them; otherwise the profile is written out anew.
SharedBytes encoded(const profile::Profile& p) { return p.raw_bytes ? p.raw_bytes : p.to_bytes(); }

// An intent name that doesn't parse falls back to relative colorimetric.
Intent settings_intent(const ColorSettings& s) {
  return ::brevanto::parse_intent(s.intent).value_or(Intent::RelativeColorimetric);
}

// The embedded-or-missing decision for a document whose embedded profile must be of
// `family`.
json::Value apply_open_policy(const ColorState& color, Document& doc, profile::ColorSpace family) {
  const SharedProfile working = color.working(doc.mode);
  const Policy policy = policy_of(color.settings, doc.mode);
  SharedProfile embedded;
  // Bytes that don't parse or belong to another family count as missing: a CMYK profile in an RGB
  // document goes on to the untagged-or-assigned part below.
  if (doc.icc_profile)
    if (auto p = profile_from_bytes(doc.icc_profile); p && (*p)->color_space.kind == family.kind) embedded = *p;
  json::Object report;
  if (embedded) {
    const bool same = embedded->same_colors(*working);
    report["embedded"] = json::Value(embedded->description);
    report["working"] = json::Value(working->description);
    report["mismatch"] = json::Value(!same);
    report["policy"] = json::Value(policy_name(policy));
    const bool linear_float = doc.depth == SampleType::F32 &&
                              (embedded->same_colors(builtin::profile(builtin::Builtin::LinearSrgb)) ||
                               embedded->same_colors(builtin::linear_gray()));
    // A 32-bit float document in linear sRGB or linear grey keeps its profile under every policy,
    // though "mismatch" may still be true. This return leaves "ask" out of the report.
    if (same || linear_float) {
      report["action"] = json::Value("kept");
      return json::Value(std::move(report));
    }
    std::string_view action = "kept";
    if (policy == Policy::Convert) {
      // Converting works in place and can fail after some layers have changed, so it runs on a
      // copy. On failure doc is untouched and the action stays "kept".
      Document copy = doc;
      if (convert_document(copy, working, settings_intent(color.settings), color.settings.bpc)) {
        doc = std::move(copy);
        action = "converted";
      }
    } else if (policy == Policy::Off) {
      doc.icc_profile = nullptr;
      action = "discarded";
    }
    report["action"] = json::Value(action);
    // The policy has already been applied by now; "ask" passes on the setting so that the caller
    // can put the question.
    report["ask"] = json::Value(color.settings.ask_on_mismatch);
    return json::Value(std::move(report));
  }
  const SharedProfile fallback = working_profile(doc.mode);
  std::string_view action = "untagged";
  // The working profile is embedded when its content differs from what working_profile gives for
  // the mode; when both are the same, the document stays untagged. No pixel is converted in either
  // case.
  if (policy != Policy::Off && working->content_hash() != fallback->content_hash()) {
    doc.icc_profile = encoded(*working);
    action = "assigned";
  }
  report["action"] = json::Value(action);
  report["working"] = json::Value(working->description);
  report["policy"] = json::Value(policy_name(policy));
  report["ask"] = json::Value(color.settings.ask_on_missing);
  report["missing"] = json::Value(true);
  return json::Value(std::move(report));
}

struct MismatchParams {
  std::optional<std::string> action;
  static constexpr bool kNullIsEmpty = true;
  static constexpr std::string_view kNotAnObject = "parameters must be an object";
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.opt(commands::Param{.key = "action",
                          .shown = R"~("preserve|convert|discard|assignWorking")~",
                          .bare = true},
          self.action);
  }
};

std::expected<json::Value, EngineError> profile_mismatch(Session& s, const MismatchParams& p) {
  const DocState* st = s.active_state();
  if (st == nullptr) return std::unexpected(EngineError::no_active_document());
  const std::string action = p.action.value_or("preserve");
  const SharedProfile working = s.color->working(st->doc->mode, &s.read_roots);
  // Runs one change as a labelled session edit. The int is a mere success value, dropped here; an
  // error from the change passes through the edit to the caller.
  const auto commit = [&](std::string_view label, auto change) -> std::expected<void, EngineError> {
    auto r = s.edit(label, [&](Document& d, std::optional<LayerId>&) -> std::expected<int, EngineError> {
      if (auto ok = change(d); !ok) return std::unexpected(std::move(ok.error()));
      return 0;
    });
    if (!r) return std::unexpected(std::move(r.error()));
    return {};
  };
  // Returns before any edit, since the document already has its profile. This and the next two
  // actions each accept a second word that the refusal text doesn't list.
  if (action == "preserve" || action == "useEmbedded") return json::Value(json::Object{{"action", json::Value("kept")}});
  if (action == "convert" || action == "convertToWorking") {
    const Intent intent = settings_intent(s.color->settings);
    const bool bpc = s.color->settings.bpc;
    if (auto ok = commit("Convert to Working RGB", [&](Document& d) { return convert_document(d, working, intent, bpc); }); !ok)
      return std::unexpected(std::move(ok.error()));
    return json::Value(json::Object{{"action", json::Value("converted")}, {"profile", json::Value(working->description)}});
  }
  if (action == "discard" || action == "off") {
    if (auto ok = commit("Discard Profile", [&](Document& d) -> std::expected<void, EngineError> {
          // Removes the tag and leaves the pixel numbers alone, so the same numbers may now show
          // as other colours; assignWorking below likewise swaps the tag without converting.
          d.icc_profile = nullptr;
          return {};
        });
        !ok)
      return std::unexpected(std::move(ok.error()));
    return json::Value(json::Object{{"action", json::Value("discarded")}});
  }
  if (action == "assignWorking") {
    if (auto ok = commit("Assign Profile", [&](Document& d) -> std::expected<void, EngineError> {
          d.icc_profile = working->to_bytes();
          return {};
        });
        !ok)
      return std::unexpected(std::move(ok.error()));
    return json::Value(json::Object{{"action", json::Value("assigned")}, {"profile", json::Value(working->description)}});
  }
  return std::unexpected(EngineError::invalid_params(
      kMismatchId, "unknown action `" + action + "` (preserve|convert|discard|assignWorking)"));
}

}  // namespace open_policy_impl

using namespace open_policy_impl;

// Keys of extra replace those of base: {"action": "kept"} with {"exif": true} gives both. If
// either is not an object, base comes back unchanged.
json::Value merge(json::Value base, const json::Value& extra) {
  json::Object* b = base.if_object();
  const json::Object* e = extra.if_object();
  if (b == nullptr || e == nullptr) return base;
  for (const auto& [k, v] : *e) (*b)[k] = v;
  return base;
}

json::Value open_policy(const ColorState& color, Document& doc, bool ignore_exif) {
  switch (doc.mode) {
    case ColorMode::Lab: return json::Value(json::Object{{"action", json::Value("kept")}});
    case ColorMode::Bitmap:
    case ColorMode::Grayscale:
    case ColorMode::Duotone:
    case ColorMode::Cmyk: return apply_open_policy(color, doc, family_of(doc.mode));
    default: break;
  }
  // An EXIF colour space of 1 means sRGB. The tag is set before the policy runs, so the document
  // is treated as one with an embedded sRGB profile: kept if the working space has the same
  // colours, else handled by the policy. A document with profile bytes, even unreadable ones,
  // skips this.
  if (!ignore_exif && !doc.icc_profile && doc.metadata.exif && codecs::exif_color::exif_color_space(*doc.metadata.exif) == 1u) {
    doc.icc_profile = encoded(builtin::profile(builtin::Builtin::Srgb));
    return merge(apply_open_policy(color, doc, family_of(ColorMode::Rgb)),
                 json::Value(json::Object{{"exif", json::Value(true)}}));
  }
  return apply_open_policy(color, doc, family_of(ColorMode::Rgb));
}

// With a usable embedded profile this reads the document without changing it, and reports "kept"
// whatever the policy says, with no "ask". Without one, or for Lab, open_policy takes over and may
// tag the document.
json::Value own_profile_report(const ColorState& color, Document& doc, bool ignore_exif) {
  // The family the ordinary policy expects of the document's mode.
  const bool own_family = doc.mode == ColorMode::Bitmap || doc.mode == ColorMode::Grayscale ||
                          doc.mode == ColorMode::Duotone || doc.mode == ColorMode::Cmyk;
  const profile::ColorSpace family = family_of(own_family ? doc.mode : ColorMode::Rgb);
  SharedProfile embedded;
  if (doc.icc_profile && doc.mode != ColorMode::Lab)
    if (auto p = profile_from_bytes(doc.icc_profile); p && (*p)->color_space.kind == family.kind) embedded = *p;
  if (!embedded) return open_policy(color, doc, ignore_exif);
  const SharedProfile working = color.working(doc.mode);
  return json::Value(json::Object{{"action", json::Value("kept")},
                                  {"embedded", json::Value(embedded->description)},
                                  {"working", json::Value(working->description)},
                                  {"mismatch", json::Value(!embedded->same_colors(*working))},
                                  {"policy", json::Value(policy_name(policy_of(color.settings, doc.mode)))}});
}

CommandSpec profile_mismatch_spec() {
  return commands::command<MismatchParams, profile_mismatch>(
                                    kMismatchId, "Embedded Profile Mismatch", {}, has_doc);
}

}  // namespace brevanto::color_cmds
