/*
 * Chooses profiles from the session's settings and keeps the proof state of each document.
 * Working-space lookups resolve the settings text, check its family and fall back to the built-in
 * profile, so a bad text never becomes an error there. Other names go to resolve_profile, whose
 * errors reach the caller.
 */
#include "engine/model/color_state.hpp"

#include "cms/icc/profile.hpp"
#include "doc/model/document.hpp"

namespace brevanto::color_cmds {

namespace color_state_impl {

// A working-space text resolved as a profile of the mode's family, or none.
std::optional<SharedProfile> in_family(const std::string& text, ColorMode mode, const ReadRoots* roots) {
  auto p = resolve_profile(text, nullptr, mode, roots);
  // The resolver's error is dropped here, unlike in validate_settings, because the callers have a
  // fallback.
  if (p && (*p)->color_space.kind == family_of(mode).kind) return *p;
  return std::nullopt;
}

}  // namespace color_state_impl

const SharedProfile& default_proof_profile() {
  // Built on the first call and kept until the program ends, so the returned reference stays
  // valid.
  static const SharedProfile profile = builtin_profile("coated-cmyk");
  return profile;
}

ProofView ColorState::proof(DocId doc) const {
  if (auto it = proofs.find(doc); it != proofs.end()) return it->second;
  return ProofView{};
}

// try_emplace leaves an existing entry untouched. The reference survives insertions for other
// documents, but not the erasure of its own entry.
ProofView& ColorState::proof_mut(DocId doc) { return proofs.try_emplace(doc).first->second; }

SharedProfile ColorState::working(ColorMode mode, const ReadRoots* roots) const {
  const std::string* text = nullptr;
  switch (mode) {
    // Lab has no setting, so it returns before text, still null, would be dereferenced.
    case ColorMode::Lab: return working_profile(mode);
    case ColorMode::Bitmap:
    case ColorMode::Grayscale:
    case ColorMode::Duotone: text = &settings.working_gray; break;
    case ColorMode::Cmyk: text = &settings.working_cmyk; break;
    default: text = &settings.working_rgb; break;
  }
  if (auto p = color_state_impl::in_family(*text, mode, roots)) return *p;
  return working_profile(mode);
}

std::expected<SharedProfile, EngineError> ColorState::resolve(std::string_view name, const Document* doc,
                                                              std::optional<ColorMode> mode,
                                                              const ReadRoots* roots) const {
  // An explicit mode beats the document's: Cmyk with an RGB document gives the CMYK working space.
  // With neither, RGB is used.
  if (name == "working" || name == "default")
    return working(mode ? *mode : doc != nullptr ? doc->mode : ColorMode::Rgb, roots);
  const auto alias = [&](const std::string& text, ColorMode m) {
    if (auto p = color_state_impl::in_family(text, m, roots)) return *p;
    return working_profile(m);
  };
  if (name == "workingRgb" || name == "working-rgb") return alias(settings.working_rgb, ColorMode::Rgb);
  if (name == "workingCmyk" || name == "working-cmyk") return alias(settings.working_cmyk, ColorMode::Cmyk);
  if (name == "workingGray" || name == "working-gray") return alias(settings.working_gray, ColorMode::Grayscale);
  return resolve_profile(name, doc, mode, roots);
}

}  // namespace brevanto::color_cmds
