/*
 * Takes a window screenshot in two steps. ui_screenshot checks the request, sees to the window's
 * focus and returns a numbered Screenshot disposition carrying the optional path. Once a picture
 * has been delivered, save_screenshot gets it together with that path, encodes it as PNG and
 * either returns the bytes as Base64 or hands them to the automation workspace. The request number
 * and the path are what link the two steps.
 */
#include "interface/program/control/screenshot.hpp"

#include <utility>
#include <vector>

#include "automation/workspace/workspace.hpp"
#include "base/base64.hpp"
#include "codecs/encode.hpp"
#include "codecs/image.hpp"
#include "codecs/registry.hpp"
#include "interface/core/app.hpp"
#include "interface/program/control/dispatch.hpp"
#include "interface/program/control/readers.hpp"
#include "ui/context.hpp"
#include "ui/output.hpp"

namespace brevanto::interface::control {

namespace {

json::Value failed(std::string text) { return json::Object{{"error", std::move(text)}, {"ok", false}}; }
json::Value done(json::Object result) { return json::Object{{"ok", true}, {"result", std::move(result)}}; }

}  // namespace

Disposition ui_screenshot(BrevantoApp& app, ui::Context& ctx, const json::Value& params) {
  static constexpr std::string_view kAllowed[] = {"path", "focus"};
  auto checked = input_object(params, std::nullopt, kAllowed);
  if (!checked) return err(std::move(checked.error()));
  const json::Value p(std::move(*checked));
  std::optional<std::string> path;
  if (const json::Value* v = member(p, "path")) {
    if (v->if_string() == nullptr) return err("path must be a string");
    path = *v->if_string();
  }
  const json::Value* focus = member(p, "focus");
  if (focus != nullptr && focus->if_bool() == nullptr) return err("focus must be a boolean");
  // A missing focus counts as true, so a request has to say false to leave the window's focus
  // alone.
  if (focus == nullptr || *focus->if_bool()) ctx.send_viewport_cmd(ui::viewport::Focus{});
  // The number is taken after every check has passed, so a refused request uses none up.
  const std::uint64_t request = app.next_screenshot++;
  ctx.request_repaint();
  return disposition::Screenshot{request, std::move(path)};
}

json::Value save_screenshot(BrevantoApp& app, const ui::event::Screenshot& shot, const std::optional<std::string>& path) {
  if (codecs::row_of(codecs::Format::Png).writer == nullptr) return failed("no PNG encoder configured");
  if (!shot.rgba) return failed("the window shell delivered no picture");
  auto image = codecs::Image::from_raw(shot.width, shot.height, codecs::ChannelLayout::Rgba, codecs::SampleType::U8,
                                       std::vector<std::uint8_t>(*shot.rgba));
  if (!image) return failed(image.error().message());
  auto png = codecs::encode(*image, codecs::Format::Png, codecs::EncodeOptions{});
  if (!png) return failed(png.error().message());
  if (!path)
    return done(json::Object{{"base64", base64::encode(*png)},
                             {"height", shot.height},
                             {"mime", "image/png"},
                             {"width", shot.width}});
  // The workspace matters just for a path. It and its write root are looked up before the write,
  // so a null service or an absent root becomes a refusal.
  const automation::workspace::AuthorizedWorkspace* ws = app.services.workspace.get();
  if (ws == nullptr || !ws->write_root()) return failed("automation write authority is not configured");
  if (auto written = ws->write(*path, *png); !written) return failed(written.error().message());
  return done(json::Object{{"height", shot.height}, {"path", *path}, {"width", shot.width}});
}

}  // namespace brevanto::interface::control
