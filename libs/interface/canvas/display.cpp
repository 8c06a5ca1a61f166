#include "interface/canvas/display.hpp"

#include <span>
#include <string>

#include "cms/builtin/builtin.hpp"
#include "cms/icc/profile.hpp"
#include "cms/lut3d/lut3d.hpp"
#include "cms/transform/transform.hpp"
#include "compose/core/buffer.hpp"
#include "doc/model/document.hpp"
#include "interface/app.hpp"
#include "interface/gpu_canvas/gpu_canvas.hpp"

namespace brevanto::interface::canvas {

namespace {

std::uint64_t fnv(const std::vector<std::uint8_t>& bytes) {
  std::uint64_t h = 0xcbf29ce484222325ull;
  for (std::uint8_t b : bytes) h = (h ^ b) * 0x100000001b3ull;
  return h | 1;
}

}  // namespace

std::shared_ptr<const DisplayConversion> canvas_display(BrevantoApp& app, const Document& doc) {
  if (!doc.icc_profile || doc.icc_profile->empty() || doc.mode != ColorMode::Rgb) return nullptr;
  const std::uint64_t key = fnv(*doc.icc_profile);
  CanvasState& cs = app.canvas;
  if (auto it = cs.displays.find(key); it != cs.displays.end()) return it->second;
  std::shared_ptr<const DisplayConversion> made;
  auto source = profile::Profile::parse(*doc.icc_profile);
  std::optional<std::string> error;
  if (!source) {
    error = source.error().message();
  } else {
    auto t = transform::Transform::with_options(*source, builtin::profile(builtin::Builtin::Srgb), {});
    if (!t || t->inputs != 3 || t->outputs != 3) {
      error = t ? std::string("the profile does not convert to RGB") : t.error().message();
    } else {
      auto d = std::make_shared<DisplayConversion>();
      d->key = key;
      d->transform = std::make_shared<const transform::Transform>(std::move(*t));
      d->lut = lut3d::Lut3d::from_transform(*d->transform, kLutSize).to_rgba8();
      made = std::move(d);
    }
  }
  if (error) {
    app.ui.status = "Color management: " + *error;
    app.ui.status_is_error = true;
  }
  cs.displays[key] = made;  // errors are cached too: reported once
  return made;
}

void convert_buffer(const DisplayConversion& c, Buffer& buffer) {
  if (buffer.pixels.empty()) return;
  c.transform->apply(std::span<float>(buffer.pixels.data()->data(), buffer.pixels.size() * 4), 4);
}

std::uint8_t sync_display_lut(BrevantoApp& app, const Document& doc, std::uint64_t texture_key,
                              std::optional<std::uint32_t> display) {
  if (!app.gpu_canvas) return 0;
  const std::shared_ptr<const DisplayConversion> c = canvas_display(app, doc);
  const std::uint64_t signature = c ? c->key : 0;
  const auto slot = std::pair{texture_key, display.value_or(0)};
  CanvasState& cs = app.canvas;
  if (auto it = cs.luts.find(slot); it != cs.luts.end() && it->second.first == signature) return it->second.second;
  std::uint8_t mode = 0;
  if (c) {
    app.gpu_canvas->set_display_lut(texture_key, display.value_or(0), kLutSize, std::span<const std::uint8_t>(c->lut));
    mode = 1;
  } else {
    app.gpu_canvas->set_display_lut(texture_key, display.value_or(0), kLutSize, std::nullopt);
  }
  ++cs.lut_builds;
  cs.luts[slot] = {signature, mode};
  return mode;
}

}  // namespace brevanto::interface::canvas
