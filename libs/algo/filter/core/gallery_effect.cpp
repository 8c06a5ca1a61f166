#include "algo/filter/core/gallery_effect.hpp"

#include <cmath>

#include "base/numeric.hpp"
#include "base/record.hpp"

namespace brevanto {

float GalleryEffect::get(std::string_view name) const {
  auto it = values.find(name);
  if (it == values.end()) return 0.0f;
  const float* f = std::get_if<float>(&it->second);
  return f ? *f : 0.0f;
}

std::string_view GalleryEffect::choice(std::string_view name) const {
  auto it = values.find(name);
  if (it == values.end()) return {};
  const std::string* s = std::get_if<std::string>(&it->second);
  return s ? std::string_view(*s) : std::string_view{};
}

void GalleryEffect::serialize(Sink& s) const {
  s.begin_object();
  s.key("filter");
  record::write(s, filter);
  s.key("values");
  s.begin_object();
  for (const auto& [k, v] : values) {
    s.key(k);
    if (const float* f = std::get_if<float>(&v))
      s.f32(*f);
    else
      s.string(std::get<std::string>(v));
  }
  s.end_object();
  s.end_object();
}

std::string to_string(const GalleryEffect& e) { return record::to_text(e); }

namespace artistic {
std::string_view name(GalleryFilter f) { return record::label_of(f); }
}  // namespace artistic

namespace artistic_fx {
std::uint32_t daubs_radius(const GalleryEffect& e) {
  float r = e.get("brushSize") * 0.5f;
  const std::string_view type = e.choice("brushType");
  if (type == "wideSharp" || type == "wideBlurry") r = r * 1.5f;
  if (!(r >= 1.0f)) r = 1.0f;
  return sat_u32(std::trunc(r));
}
}  // namespace artistic_fx

}  // namespace brevanto
