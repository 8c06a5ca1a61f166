/*
 * Implements two edits of a document's colour profile: assigning one, which swaps only the
 * embedded bytes, and converting to one, which also rewrites the pixels. Both handlers find the
 * profile through the session's colour state and refuse bad input before the document is touched.
 * Assigning then runs as a direct edit, while converting runs as an edit job that calls
 * convert_document on a copy. convert_document works out the mode from the profile's colour space
 * and hands over to the overload taking a ConversionTarget. The spec functions at the end tie each
 * parameter record to its handler.
 */
#include "engine/commands/color/profile_cmds.hpp"

#include "base/enum_table.hpp"
#include "cms/icc/profile.hpp"
#include "cms/transform/transform_cache.hpp"
#include "color/color_records.hpp"
#include "doc/model/document.hpp"
#include "engine/model/color_state.hpp"
#include "engine/commands/color/soft_proof.hpp"
#include "engine/commands/enable_tests.hpp"
#include "engine/commands/params/param_record.hpp"
#include "engine/jobs/edit_job.hpp"
#include "engine/session/edit.hpp"
#include "engine/session/session.hpp"

namespace brevanto::color_cmds {

namespace profile_cmds_impl {

constexpr std::string_view kAssignId = "edit.assignProfile";
constexpr std::string_view kConvertId = "edit.convertToProfile";
constexpr std::string_view kProfileCmdsMenu[] = {"Edit"};

struct AssignParams {
  // Has to hold a value when assign_profile runs, which dereferences it without a test. "none" is
  // an ordinary value here and means removing the profile.
  std::optional<std::string> profile;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v(commands::Param{.key = "profile",
                      .shown = R"~("working|srgb|display-p3|adobe-rgb-compat|prophoto-compat|linear-srgb|rec2020|gray-gamma-2.2|sgray|lab-d50|coated-cmyk|none" (or a path to an .icc file))~",
                      .bare = true},
      self.profile);
  }
};

struct ConvertParams {
  std::optional<std::string> profile;
  // Intent and bpc stay empty when omitted, so that convert_to_profile can fill them from the
  // session's colour settings; a default written here would hide those settings.
  std::optional<std::string> intent;
  std::optional<bool> bpc;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v(commands::Param{.key = "profile",
                      .shown = R"~("srgb|display-p3|adobe-rgb-compat|prophoto-compat|linear-srgb|rec2020|gray-gamma-2.2|sgray|lab-d50|coated-cmyk|working" (or a path to an .icc file))~",
                      .bare = true},
      self.profile);
    v.opt(commands::Param{.key = "intent",
                          .shown = R"~("perceptual|relative|saturation|absolute"="relative")~",
                          .bare = true},
          self.intent);
    v.opt(commands::Param{.key = "bpc", .shown = "bool=true", .bare = true}, self.bpc);
  }
};

// The profile's encoded bytes: the ones it keeps (shared), else a fresh encoding.
SharedBytes bytes_of(const profile::Profile& p) { return p.raw_bytes ? p.raw_bytes : p.to_bytes(); }

std::expected<json::Value, EngineError> assign_profile(Session& s, const AssignParams& p) {
  const DocState* st = s.active_state();
  if (st == nullptr) return std::unexpected(EngineError::no_active_document());
  // Null bytes stand for no profile: with "none" the block below is skipped, the edit stores null
  // and the reply says "none".
  SharedBytes bytes;
  std::string name = "none";
  if (*p.profile != "none") {
    auto r = s.color->resolve(*p.profile, st->doc.get(), std::nullopt, &s.read_roots);
    if (!r) return std::unexpected(std::move(r.error()));
    // Assigning changes no pixel values, so the profile must describe the kind of values already
    // there: an Rgb document takes an RGB profile and refuses a CMYK one.
    if ((*r)->color_space.kind != family_of(st->doc->mode).kind)
      return std::unexpected(EngineError::failed("profile `" + (*r)->description + "` is " +
                                                 family_name((*r)->color_space) + "; the document is " +
                                                 std::string(record::name_of(st->doc->mode))));
    // A device link, abstract or named-colour profile may be one the colour engine cannot
    // take as a source; embedded, it would make every later conversion of the document
    // fail, so it is refused here with the engine's own reason.
    using ClassKind = profile::ProfileClass::Kind;
    const ClassKind k = (*r)->class_.kind;
    // Only these three classes pay for the trial link, from the profile to itself. The transform
    // is thrown away; what counts is whether it could be built.
    if (k == ClassKind::DeviceLink || k == ClassKind::Abstract || k == ClassKind::NamedColor)
      if (auto t = transform::cached(**r, **r, transform::TransformOptions{Intent::RelativeColorimetric, false, true});
          !t)
        return std::unexpected(EngineError::failed("colour management: " + t.error().message()));
    bytes = bytes_of(**r);
    // The name is read from the very bytes that will be embedded, so the reply tells what a later
    // reader of the document finds. It is empty when they do not parse.
    auto parsed = profile_from_bytes(bytes);
    name = parsed ? (*parsed)->description : std::string();
  }
  auto done = s.edit("Assign Profile", [&](Document& d, std::optional<LayerId>&) -> std::expected<int, EngineError> {
    d.icc_profile = bytes;
    return 0;
  });
  if (!done) return std::unexpected(std::move(done.error()));
  return json::Value(json::Object{{"profile", json::Value(name)}});
}

std::expected<json::Value, EngineError> convert_to_profile(Session& s, const ConvertParams& p) {
  const DocState* st = s.active_state();
  if (st == nullptr) return std::unexpected(EngineError::no_active_document());
  auto destination = s.color->resolve(*p.profile, st->doc.get(), std::nullopt, &s.read_roots);
  if (!destination) return std::unexpected(std::move(destination.error()));
  // The settings' intent is the starting value, with relative colorimetric when that word does not
  // parse. A word given by the caller is treated more strictly: an unknown one is refused, not
  // replaced.
  Intent intent = ::brevanto::parse_intent(s.color->settings.intent).value_or(Intent::RelativeColorimetric);
  if (p.intent) {
    const auto parsed = ::brevanto::parse_intent(*p.intent);
    if (!parsed)
      return std::unexpected(
          EngineError::failed("unknown intent `" + *p.intent + "` (perceptual|relative|saturation|absolute)"));
    intent = *parsed;
  }
  const bool bpc = p.bpc.value_or(s.color->settings.bpc);
  // Asked after the parameters are checked and before the job is started, so a refusal leaves
  // nothing running.
  if (auto refused = edit_detail::job_refusal(s)) return std::unexpected(std::move(*refused));
  // Every surface goes through the colour engine: one step, computed as an edit job on the
  // document's copy. The conversion is one call that cannot be cut off midway, so a cancel
  // is read before and after it and drops the whole result.
  return jobs::edit_job(
      s, "Convert to Profile",
      [destination = std::move(*destination), intent, bpc](Document& d,
                                                            JobCtx& ctx) -> std::expected<json::Value, EngineError> {
        static constexpr std::string_view kLabel = "Convert to Profile";
        ctx.progress(kLabel, 0.0f);
        if (ctx.is_cancelled()) return std::unexpected(EngineError::cancelled());
        // A failure may leave d partly changed, which is acceptable because d is the job's copy
        // and the error drops it.
        if (auto ok = convert_document(d, destination, intent, bpc); !ok) return std::unexpected(std::move(ok.error()));
        if (ctx.is_cancelled()) return std::unexpected(EngineError::cancelled());
        ctx.progress(kLabel, 1.0f);
        // Built after the conversion, so "mode" is the mode the document has now, for example Cmyk
        // after a CMYK destination. The lambda owns its captures, so nothing here refers back to
        // the handler's locals.
        return json::Value(json::Object{{"profile", json::Value(destination->description)},
                                        {"mode", json::Value(record::name_of(d.mode))},
                                        {"intent", json::Value(intent_word(intent))},
                                        {"bpc", json::Value(bpc)}});
      },
      [](json::Value answer) { return CommandResult(std::move(answer)); });
}

}  // namespace profile_cmds_impl

using namespace profile_cmds_impl;

std::optional<ColorMode> mode_of(const profile::ColorSpace& space) {
  switch (space.kind) {
    case profile::ColorSpace::Kind::Gray: return ColorMode::Grayscale;
    case profile::ColorSpace::Kind::Rgb: return ColorMode::Rgb;
    case profile::ColorSpace::Kind::Cmyk: return ColorMode::Cmyk;
    case profile::ColorSpace::Kind::Lab: return ColorMode::Lab;
    // Any other colour space has no document mode to convert into; the empty result lets
    // convert_document refuse it by name.
    default: return std::nullopt;
  }
}

std::expected<void, EngineError> convert_document(Document& doc, const SharedProfile& destination, Intent intent,
                                                  bool bpc) {
  // The mode is settled before the document is touched, so an unsupported destination leaves it as
  // it was.
  const auto mode = mode_of(destination->color_space);
  if (!mode) return std::unexpected(EngineError::failed("cannot convert to a " + destination->color_space.name() + " profile"));
  // Mode and profile bytes travel together in the target, both taken from the same destination, so
  // they cannot disagree.
  return convert_document(doc, ConversionTarget{*mode, bytes_of(*destination)}, intent, bpc);
}

CommandSpec assign_profile_spec() {
  return commands::command<AssignParams, assign_profile>(kAssignId, "Assign Profile…", kProfileCmdsMenu, has_doc);
}

CommandSpec convert_to_profile_spec() {
  return commands::command<ConvertParams, convert_to_profile>(kConvertId, "Convert to Profile…", kProfileCmdsMenu, has_doc);
}

}  // namespace brevanto::color_cmds
