#include "engine/commands/color/convert_document.hpp"

#include <string>

#include "base/unicode_case.hpp"
#include "doc/model/document.hpp"
#include "cms/icc/profile.hpp"
#include "engine/commands/color/color_state.hpp"
#include "engine/commands/color/managed_conversion.hpp"
#include "engine/session/session.hpp"

namespace brevanto::color_cmds {

namespace convert_document_impl {

std::string folded(std::string_view text) {
  std::string out;
  for (char c : text)
    if (c != ' ' && c != '-' && c != '_') out.push_back(c);
  return unicode::ascii_lower(out);
}

}  // namespace convert_document_impl

std::optional<Intent> parse_intent(std::string_view text) {
  const std::string f = convert_document_impl::folded(text);
  if (f == "perceptual") return Intent::Perceptual;
  if (f == "relativecolorimetric") return Intent::RelativeColorimetric;
  if (f == "saturation") return Intent::Saturation;
  if (f == "absolutecolorimetric") return Intent::AbsoluteColorimetric;
  return std::nullopt;
}

Intent session_intent(const Session& s) {
  if (auto i = ::brevanto::parse_intent(s.color->settings.intent)) return static_cast<Intent>(*i);
  return Intent::RelativeColorimetric;
}

bool session_black_point(const Session& s) { return s.color->settings.bpc; }

Profile conversion_target(const Document& doc) { return Profile{doc.mode, doc.icc_profile}; }

std::expected<void, EngineError> convert_document(Document& doc, const Profile& to, Intent intent,
                                                  bool black_point) {
  if (auto done = managed_conversion::convert(doc, to, intent, black_point); !done) return done;
  doc.mode = to.mode;
  doc.icc_profile = to.icc;
  return {};
}

}  // namespace brevanto::color_cmds
