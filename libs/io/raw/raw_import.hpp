// Camera raw files opened as documents: the raw decoder's frame developed with default
// settings into one 16-bit layer in ProPhoto RGB with plain-language notes, or, when the
// decoder refuses the raw data as unsupported, the camera's embedded JPEG preview. The
// tuned open develops with the Riveza Voz dialog's exposure, temperature and tint.
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>

#include "codecs/image.hpp"
#include "io/records.hpp"
#include "raw/develop.hpp"
#include "raw/look.hpp"
#include "raw/sensor.hpp"

namespace brevanto::io::raw {

// The working-space name the notes print.
inline constexpr std::string_view kWorkingSpace = "ProPhoto RGB (ROMM primaries, D50, gamma 1.8)";

struct Tuned {
  float temperature = 0, tint = 0, exposure = 0;
};

struct TunedResult {
  ImportResult result;
  bool applied = false;  // the temperature and tint reached the white balance
};

// The options the import door develops with: as-shot white balance, "ahd", upright, the
// default limits.
brevanto::raw::develop::DevelopOptions default_options();

// The tuned open's multipliers: temperature and tint clamped to -100..100, red x (1 + u),
// green x (1 - v), blue x (1 - u) with u = temperature / 100 x 0.35, v = tint / 100 x 0.25.
brevanto::raw::color::Vec3 tuned_multipliers(const brevanto::raw::color::Vec3& camera_wb, float temperature, float tint);
// "developed in Riveza Voz (exposure +0.50 EV, ...)" with the temperature and tint as given
// (signed, no decimals) when they were applied.
std::string tuned_description(const Tuned& tuned, bool applied);

std::expected<ImportResult, IoError> import_raw_with(std::string_view name, std::span<const std::uint8_t> bytes,
                                                     const brevanto::raw::develop::DevelopOptions& options);
std::expected<TunedResult, IoError> import_raw_tuned(std::string_view name, std::span<const std::uint8_t> bytes,
                                                     const Tuned& tuned);
std::expected<ImportResult, IoError> developed_document(std::string_view name, std::string_view format,
                                                        brevanto::raw::develop::Developed developed,
                                                        std::string_view description);
std::expected<codecs::Image, IoError> upright_preview(std::span<const std::uint8_t> raw_bytes,
                                                      std::span<const std::uint8_t> jpeg);
std::expected<brevanto::raw::look::CameraLook, std::string> fit_preview_look(
    std::span<const std::uint8_t> raw_bytes, const brevanto::raw::sensor::Sensor& frame,
    const brevanto::raw::develop::DevelopOptions& options);

// The first warning of the camera's embedded preview opened in place of the sensor data,
// one sentence: "{format}: {detail} is not supported yet; opened the camera's embedded
// {width}x{height} JPEG preview instead (8-bit, not the raw sensor data)", where a detail
// that gives its own verdict ("… is not decoded yet", "no CFA image found") stands without
// "is not supported yet" and without the "{format}: " it may begin with.
std::string preview_notice(std::string_view format, std::string_view detail, std::uint32_t width,
                           std::uint32_t height);

// The camera name of the notes: the model alone when it begins with the make's first word
// (ASCII case ignored), else make and model; either alone; none.
std::string camera_name(const std::optional<std::string>& make, const std::optional<std::string>& model);

}  // namespace brevanto::io::raw
