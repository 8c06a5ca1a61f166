/*
 * Builds the export copy by running ordinary commands in a throwaway session: colour mode first,
 * then profile, then size. Each step works on the result of the one before, and a failing step
 * ends the function with that command's error. The scale factors in the result describe the size
 * actually produced, so callers can map source coordinates onto the copy.
 */
#include "engine/commands/image_assets/web_document.hpp"

#include <algorithm>
#include <cmath>

#include "engine/commands/params/param_record.hpp"
#include "engine/commands/image_assets/web_records.hpp"
#include "engine/commands/image_assets/web_settings.hpp"
#include "engine/session/session.hpp"

namespace brevanto::web_cmds {

std::expected<WebCopy, EngineError> web_document(const Document& source, const json::Value& params,
                                                 const WebSettings& settings) {
  // The session gets its own Document copied from the source, so the commands below change nothing
  // the caller holds.
  Session scratch;
  scratch.add_document(Document(source));
  const auto run = [&scratch](std::string_view id, json::Value p) -> std::optional<EngineError> {
    auto done = scratch.execute(id, std::move(p));
    if (!done) return std::move(done.error());
    return std::nullopt;
  };
  if (source.mode != ColorMode::Rgb)
    if (auto e = run("image.mode.rgb", json::Value(json::Object{}))) return std::unexpected(std::move(*e));
  if (settings.convert_to_srgb && source.icc_profile) {
    json::Object p;
    p["profile"] = json::Value("srgb");
    p["intent"] = json::Value("perceptual");
    if (auto e = run("edit.convertToProfile", json::Value(std::move(p)))) return std::unexpected(std::move(*e));
  }
  const auto keys = commands::read_keys<WebSizeKeys>(params);
  // A missing key, another type, zero, a negative number and NaN are treated alike as not given;
  // the negated comparison is what catches NaN.
  const auto positive = [](const commands::SettingKey& key) -> std::optional<double> {
    const json::Number* n = key ? key->if_number() : nullptr;
    if (n == nullptr || !(n->as_f64() > 0.0)) return std::nullopt;
    return n->as_f64();
  };
  const double w0 = source.width, h0 = source.height;
  double tw = w0, th = h0;
  const auto pct = positive(keys.percent), W = positive(keys.width), H = positive(keys.height);
  // Percent wins over the pixel sizes, and both sizes together may change the proportions. One
  // size alone keeps them: 800 x 600 with width 400 gives 400 x 300.
  if (pct) tw = w0 * *pct / 100.0, th = h0 * *pct / 100.0;
  else if (W && H) tw = *W, th = *H;
  else if (W) tw = *W, th = h0 * *W / w0;
  else if (H) tw = w0 * *H / h0, th = *H;
  // The floor of one pixel keeps thin images valid: 1000 x 1 at 10 percent gives 100 x 1, not 100
  // x 0.
  const double wr = std::max(std::round(tw), 1.0), hr = std::max(std::round(th), 1.0);
  WebCopy out;
  // Both sides are whole numbers here, so a difference below 1 means the same size and the resize
  // is skipped.
  if (std::abs(wr - w0) >= 1.0 || std::abs(hr - h0) >= 1.0) {
    std::string resample = "bicubic";
    if (const std::string* named = keys.resample ? keys.resample->if_string() : nullptr) resample = *named;
    json::Object p;
    p["width"] = json::Value(static_cast<std::uint64_t>(wr));
    p["height"] = json::Value(static_cast<std::uint64_t>(hr));
    p["resample"] = json::Value(resample);
    if (auto e = run("image.imageSize", json::Value(std::move(p)))) return std::unexpected(std::move(*e));
    // Taken from the rounded size, not the request: 101 pixels at 50 percent become 51, a scale of
    // about 0.505.
    out.scale_x = wr / w0;
    out.scale_y = hr / h0;
  }
  const DocState* st = scratch.active_state();
  if (st == nullptr) return std::unexpected(EngineError::no_active_document());
  out.doc = *st->doc;
  return out;
}

}  // namespace brevanto::web_cmds
