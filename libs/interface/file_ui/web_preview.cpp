#include "interface/file_ui/web_preview.hpp"

#include <algorithm>
#include <cmath>
#include <string>

namespace brevanto::interface::file_ui {

namespace {

// Round to the nearest whole number, halves away from zero.
double web_round(double v) { return std::round(v); }

double web_number_or(const json::Object& o, std::string_view key, double fallback) {
  const auto it = o.find(key);
  if (it == o.end()) return fallback;
  const json::Number* n = it->second.if_number();
  return n != nullptr ? n->as_f64() : fallback;
}

std::uint32_t web_side(double v) {
  // At least 1; a side beyond 32 bits cannot come from a 32-bit document at 1000 %.
  return static_cast<std::uint32_t>(std::clamp(web_round(v), 1.0, 4294967295.0));
}

}  // namespace

WebProxy web_proxy(std::uint32_t doc_width, std::uint32_t doc_height, const json::Value* percent) {
  double p = 100.0;
  if (percent != nullptr)
    if (const json::Number* n = percent->if_number()) p = std::max(n->as_f64(), 1.0);
  const double w = p / 100.0 * doc_width, h = p / 100.0 * doc_height;
  const double longer = std::max(w, h);
  const double k = longer > 0.0 ? std::min(640.0 / longer, 1.0) : 1.0;
  WebProxy out;
  out.width = web_side(w * k);
  out.height = web_side(h * k);
  out.ratio = (w * h) / std::max(static_cast<double>(out.width) * out.height, 1.0);
  return out;
}

json::Object web_variant(const json::Object& settings, int d) {
  json::Object out = settings;
  const auto f = settings.find("format");
  const std::string format = f != settings.end() && f->second.is_string() ? *f->second.if_string() : "jpeg";
  if (format == "jpeg") {
    out["quality"] = json::Value(static_cast<long long>(std::max(web_round(web_number_or(settings, "quality", 60.0) / d), 1.0)));
  } else if (format == "gif" || format == "png8") {
    out["colors"] = json::Value(static_cast<long long>(std::max(web_round(web_number_or(settings, "colors", 128.0) / d), 2.0)));
  } else {
    out["format"] = json::Value(d == 2 ? "png8" : "gif");
    out["colors"] = json::Value(256 / d);
  }
  return out;
}

}  // namespace brevanto::interface::file_ui
