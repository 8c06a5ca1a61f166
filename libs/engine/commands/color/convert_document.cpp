#include "engine/commands/color/convert_document.hpp"

#include <array>
#include <atomic>
#include <memory>
#include <string>
#include <utility>

#include "base/unicode_case.hpp"
#include "color/convert.hpp"
#include "doc/effects/effects.hpp"
#include "doc/model/document.hpp"
#include "doc/model/layer.hpp"
#include "doc/model/fill.hpp"
#include "doc/model/fill_cache.hpp"
#include "engine/commands/image/for_each_surface.hpp"
#include "engine/session/session.hpp"

namespace brevanto::color_cmds {

namespace convert_document_impl {

std::atomic<ManagedConversion> g_managed{nullptr};

std::string folded(std::string_view text) {
  std::string out;
  for (char c : text)
    if (c != ' ' && c != '-' && c != '_') out.push_back(c);
  return unicode::ascii_lower(out);
}

// A surface moved from `from` to `to` (mode only; depth and alpha kept). CMYK is read and
// written through the CMYK space of its own side's profile, by way of 32-bit RGB.
Surface to_mode(const Surface& s, const Profile& from, const Profile& to) {
  const ColorMode target = storage_mode(to.mode);
  if (s.format.mode == target && !(target == ColorMode::Cmyk && !shared_bytes_equal(from.icc, to.icc)))
    return s;
  const PixelFormat rgb{ColorMode::Rgb, SampleType::F32, s.format.alpha};
  const PixelFormat out{target, s.format.sample, s.format.alpha};
  Surface mid = [&] {
    const Restore guard = install_cmyk_space(CmykSpace::for_profile(from.icc));
    return s.format.mode == ColorMode::Cmyk ? s.convert(rgb) : s;
  }();
  const Restore guard = install_cmyk_space(CmykSpace::for_profile(to.icc));
  return mid.convert(out);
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
  if (const json::Value* v = s.color_settings.find("intent"))
    if (const std::string* text = v->if_string())
      if (auto i = parse_intent(*text)) return *i;
  return Intent::RelativeColorimetric;
}

bool session_black_point(const Session& s) {
  if (const json::Value* v = s.color_settings.find("blackPointCompensation"))
    if (const bool* b = v->if_bool()) return *b;
  return true;
}

Profile document_profile(const Document& doc) { return Profile{doc.mode, doc.icc_profile}; }

ManagedConversion set_managed_conversion(ManagedConversion convert) {
  return convert_document_impl::g_managed.exchange(convert);
}

std::expected<void, EngineError> convert_document(Document& doc, const Profile& to, Intent intent,
                                                  bool black_point) {
  using namespace convert_document_impl;
  if (ManagedConversion managed = g_managed.load()) {
    if (auto done = managed(doc, to, intent, black_point); !done) return done;
    doc.mode = to.mode;
    doc.icc_profile = to.icc;
    return {};
  }
  const Profile from = document_profile(doc);
  if (from.mode != to.mode || (to.mode == ColorMode::Cmyk && !shared_bytes_equal(from.icc, to.icc))) {
    image_cmds::for_each_surface(doc.layers, false, [&](Surface& s) { s = to_mode(s, from, to); });
    std::vector<std::vector<Layer>*> work{&doc.layers};
    while (!work.empty()) {
      std::vector<Layer>* list = work.back();
      work.pop_back();
      for (Layer& l : *list) {
        if (!std::as_const(l).effects->items.empty())
          for (auto& e : l.effects->items) e = e.in_mode(to.mode);
        if (auto* fill = l.content.get_if<LayerContent::Fill>()) *fill = std::move(*fill).in_mode(to.mode);
        l.fill_cache.reset();  // rendered in the old mode; drawn again from the fill
        if (auto* g = l.content.get_if<LayerContent::Group>()) work.push_back(&g->children);
      }
    }
  }
  doc.mode = to.mode;
  doc.icc_profile = to.icc;
  return {};
}

}  // namespace brevanto::color_cmds
