/*
 * Supplies the session's conversion settings and converts documents, leaving pixels and colours to
 * managed_conversion::convert and then relabelling the document.
 */
#include "engine/commands/color/convert_document.hpp"

#include <string>

#include "doc/model/document.hpp"
#include "cms/icc/profile.hpp"
#include "engine/model/color_state.hpp"
#include "engine/commands/color/managed_conversion.hpp"
#include "engine/session/session.hpp"

namespace brevanto::color_cmds {

Intent session_intent(const Session& s) {
  if (auto i = ::brevanto::parse_intent(s.color->settings.intent)) return *i;
  return Intent::RelativeColorimetric;
}

bool session_black_point(const Session& s) { return s.color->settings.bpc; }

ConversionTarget conversion_target(const Document& doc) { return ConversionTarget{doc.mode, doc.icc_profile}; }

std::expected<void, EngineError> convert_document(Document& doc, const ConversionTarget& to, Intent intent,
                                                  bool black_point) {
  if (auto done = managed_conversion::convert(doc, to, intent, black_point); !done) return done;
  // Mode and profile change only after convert has succeeded, because until then they describe the
  // source side of the conversion.
  doc.mode = to.mode;
  doc.icc_profile = to.icc;
  return {};
}

}  // namespace brevanto::color_cmds
