// What the PSD adjustment and layer-style tests share: opening and saving through the
// format rows as File > Open and Save do, and one adjustment of each of the sixteen kinds
// that PSD carries, every one away from its defaults.
#pragma once

#include <expected>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cms/lutfile.hpp"
#include "doc/adjust/adjustment.hpp"
#include "doc/model/document.hpp"
#include "io/export.hpp"
#include "io/import.hpp"
#include "psd/io.hpp"

namespace brevanto::psd_test_files {

inline std::expected<io::ImportResult, io::IoError> open(const psd::Bytes& b) {
  return io::import("t.psd", b, io::ImportOptions{});
}

// The PSD bytes of a document, its warnings into `warnings` when given.
inline psd::Bytes save(const Document& doc, std::vector<std::string>* warnings = nullptr) {
  auto r = io::export_(doc, "x.psd", {});
  EXPECT_TRUE(r.has_value()) << r.error().message();
  if (!r) return {};
  if (warnings) *warnings = r->warnings;
  return std::move(r->bytes);
}

// In kind order, Unsupported left out.
inline std::vector<Adjustment> every_kind() {
  adjust::Levels levels;
  levels.master = {0.1f, 0.9f, 1.37f, 0.05f, 0.95f};
  levels.per_channel[1] = {0.2f, 0.8f, 0.5f, 0.0f, 1.0f};
  adjust::Curves curves;
  curves.master = {{0.0f, 0.1f}, {0.5f, 0.6f}, {1.0f, 0.9f}};
  curves.per_channel = {adjust::Curve{{0.0f, 0.0f}, {1.0f, 1.0f}}, adjust::Curve{{0.0f, 0.2f}, {1.0f, 1.0f}},
                        adjust::Curve{{0.0f, 0.0f}, {0.7f, 1.0f}}};
  adjust::HueSaturation hue;
  hue.hue = 25, hue.saturation = -40, hue.lightness = 10;
  hue.ranges[2].saturation = 33;
  adjust::ChannelMixer mixer;
  mixer.matrix[1] = {0.25f, 0.5f, 0.25f, 0.1f};
  adjust::SelectiveColor selective;
  selective.adjustments[3] = {10, -10, 20, -20};
  const auto lut = std::make_shared<const std::vector<float>>(lutfile::LutFile::identity(3).data);
  return {adjust::BrightnessContrast{40, -20, false},
          levels,
          curves,
          adjust::Exposure{0.5f, 0.01f, 1.2f},
          adjust::Vibrance{30, -15},
          hue,
          adjust::ColorBalance{{10, -20, 30}, {0, 5, -5}, {-100, 100, 0}, false},
          adjust::BlackWhite{{10, 20, 30, 40, 50, 60}, std::array<float, 3>{0.9f, 0.8f, 0.7f}},
          adjust::PhotoFilter{{0.9f, 0.5f, 0.1f}, 0.33f, false},
          mixer,
          Adjustment(adjust::ColorLookup{"Identity 3", lut, 3, false, true}),
          adjust::Invert{},
          adjust::Posterize{7},
          adjust::Threshold{0.3f},
          adjust::GradientMap{{{0.0f, {0.1f, 0.2f, 0.3f}}, {0.4f, {1.0f, 0.0f, 0.5f}}, {1.0f, {0.9f, 0.9f, 0.1f}}}, true, true},
          selective};
}

}  // namespace brevanto::psd_test_files
