/*
 * Turns the bytes of a camera raw file into a document. import_raw_with and import_raw_tuned both
 * decode the sensor frame, develop it and hand the pixels to developed_document, which tags them
 * with the working profile and writes the notes. They part on failure: the first answers an
 * unsupported decode or development with the embedded JPEG through preview_fallback, while the
 * second returns every refusal as an error. Only the first tries to fit a colour look to the
 * camera's own JPEG, and only for frames that carry no calibrations.
 */
#include "io/raw/raw_import.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include "raw/text.hpp"

#include "cms/builtin/builtin.hpp"
#include "cms/icc/profile.hpp"
#include "cms/transform/transform.hpp"
#include "codecs/decode.hpp"
#include "codecs/jpeg/jpeg_scaled.hpp"
#include "codecs/orientation.hpp"
#include "io/flat/flat_import.hpp"
#include "raw/decode.hpp"
#include "raw/identify.hpp"
#include "raw/preview.hpp"

namespace brevanto::io::raw {

namespace rw = brevanto::raw;

namespace {

// Kind::Raw is the kind IoError::message prints without a prefix, so the raw decoder's wording
// reaches the user unchanged.
IoError raw_error(const rw::RawError& e) { return IoError::text(IoError::Kind::Raw, e.message()); }

// Folds only A to Z, so the result does not depend on the locale. An empty prefix matches any
// text, which camera_name relies on for a blank make.
bool ieq_prefix(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    const auto lo = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
    if (lo(text[i]) != lo(prefix[i])) return false;
  }
  return true;
}

// The refusal comes back as the error only when the file has no preview at all; a preview that is
// found but does not decode reports its own codec error instead.
std::expected<ImportResult, IoError> preview_fallback(std::string_view name, std::span<const std::uint8_t> bytes,
                                                      std::string_view format, const rw::RawError& refusal) {
  const auto previews = rw::preview::embedded_previews(bytes);
  if (previews.empty()) return std::unexpected(raw_error(refusal));
  // Picks the largest pixel area, the later preview winning a tie. The products are taken in 64
  // bits because two 32-bit sides can overflow 32.
  const rw::preview::Preview* best = &previews[0];
  for (const auto& p : previews)
    if (std::uint64_t(p.width) * p.height >= std::uint64_t(best->width) * best->height) best = &p;
  auto image = upright_preview(bytes, best->data);
  if (!image) return std::unexpected(image.error());
  auto doc = image_to_document(name, std::move(*image));
  if (!doc) return doc;
  // Goes in front of whatever notes image_to_document gave, so the user first reads that these are
  // not the sensor data.
  doc->warnings.insert(doc->warnings.begin(),
                       preview_notice(format, refusal.detail, best->width, best->height));
  doc->import_only = true;
  return doc;
}

// Halves round away from zero and zero takes a plus: -2.5 gives "-3", while -0.4 rounds to 0 and
// gives "+0".
std::string signed_int(float v) {
  const long r = std::lround(v);
  return rw::text::fill("{}{}", r < 0 ? "-" : "+", r < 0 ? -r : r);
}

}  // namespace

rw::develop::DevelopOptions default_options() { return {}; }

std::string preview_notice(std::string_view format, std::string_view detail, std::uint32_t width,
                           std::uint32_t height) {
  // The strict size test leaves a detail that is nothing but the prefix as it is, so the sentence
  // never loses its whole detail.
  if (detail.size() > format.size() + 2 && ieq_prefix(detail, format) &&
      detail.substr(format.size(), 2) == ": ")
    detail.remove_prefix(format.size() + 2);
  // Tested after the prefix is gone, so that "DNG: no CFA image found" counts as starting with "no
  // ".
  const bool says_so = detail.starts_with("no ") || detail.find(" not ") != std::string_view::npos;
  return rw::text::fill(
      "{}: {}{}; opened the camera's embedded {}x{} JPEG preview instead (8-bit, not the raw "
      "sensor data)",
      format, detail, says_so ? "" : " is not supported yet", width, height);
}

brevanto::raw::color::Vec3 tuned_multipliers(const brevanto::raw::color::Vec3& camera_wb, float temperature, float tint) {
  // With the clamp, red and blue are scaled by 0.65 to 1.35 and green by 0.75 to 1.25, so no
  // multiplier can change sign. Temperature 50 gives u = 0.175: red x 1.175, blue x 0.825.
  const float t = std::clamp(temperature, -100.0f, 100.0f), n = std::clamp(tint, -100.0f, 100.0f);
  const float u = t / 100.0f * 0.35f, v = n / 100.0f * 0.25f;
  return {camera_wb[0] * double(1 + u), camera_wb[1] * double(1 - v), camera_wb[2] * double(1 - u)};
}

std::string tuned_description(const Tuned& tuned, bool applied) {
  const std::string wb = applied ? rw::text::fill("as-shot white balance, temperature {}, tint {}", signed_int(tuned.temperature),
                                                  signed_int(tuned.tint))
                                 : std::string("estimated white balance");
  return rw::text::fill("developed in Riveza Voz (exposure {:+.2f} EV, {})", tuned.exposure, wb);
}

// A make of "Acme Corp" with model "ACME X1" gives "ACME X1"; with model "X1" it gives "Acme Corp
// X1". A make that is only white space yields an empty word, which matches every model, so the
// model stands alone.
std::string camera_name(const std::optional<std::string>& make, const std::optional<std::string>& model) {
  if (make && model) {
    const std::string_view m = *make;
    const std::size_t start = m.find_first_not_of(" \t\r\n\f\v");
    std::string_view word = start == std::string_view::npos ? std::string_view{} : m.substr(start);
    word = word.substr(0, word.find_first_of(" \t\r\n\f\v"));
    if (ieq_prefix(*model, word)) return *model;
    return *make + " " + *model;
  }
  if (make) return *make;
  if (model) return *model;
  return {};
}

std::expected<codecs::Image, IoError> upright_preview(std::span<const std::uint8_t> raw_bytes,
                                                      std::span<const std::uint8_t> jpeg) {
  codecs::Limits limits;
  // Asks the decoder to leave the pixels unturned, because the turn is made below, once, after
  // both possible sources of the orientation have been consulted.
  limits.keep_orientation = true;
  auto image = codecs::decode_as_with(codecs::Format::Jpeg, jpeg, limits);
  if (!image) return std::unexpected(IoError::codec(image.error()));
  std::uint16_t orientation = 1;
  if (image->metadata.exif) orientation = codecs::exif_orientation(*image->metadata.exif);
  // The raw file's own orientation counts only when the JPEG has no EXIF or says 1; a JPEG that
  // names another orientation wins.
  if (orientation == 1) orientation = codecs::exif_orientation(raw_bytes);
  auto upright = std::move(*image).oriented(orientation);
  if (!upright) return std::unexpected(IoError::codec(upright.error()));
  return std::move(*upright);
}

// The error is a plain string because import_raw_with discards it: without a fitted look,
// development simply goes ahead with none.
std::expected<rw::look::CameraLook, std::string> fit_preview_look(std::span<const std::uint8_t> raw_bytes,
                                                                 const rw::sensor::Sensor& frame,
                                                                 const rw::develop::DevelopOptions& options) {
  const auto previews = rw::preview::embedded_previews(raw_bytes);
  if (previews.empty()) return std::unexpected("no embedded JPEG preview");
  const auto longer = [](const rw::preview::Preview& p) { return std::max(p.width, p.height); };
  // Takes the smallest preview whose longer side is at least 512, which keeps decoding cheap; if
  // none reaches that, the second loop takes the largest. Longer sides of 160, 1024 and 6000 pick
  // the 1024 one.
  const rw::preview::Preview* pick = nullptr;
  for (const auto& p : previews)
    if (longer(p) >= 512 && (!pick || longer(p) < longer(*pick))) pick = &p;
  if (!pick)
    for (const auto& p : previews)
      if (!pick || longer(p) >= longer(*pick)) pick = &p;
  // The fit needs no more than the sensor's resolution: a preview whose header claims more
  // than four times the sensor's pixels is decoded at 1/2, 1/4 or 1/8 of its size, the
  // first that fits, and skipped when even 1/8 does not (a small file can claim a huge JPEG).
  const std::uint64_t budget = 4 * std::uint64_t(frame.width) * frame.height;
  // Sides are divided rounding up. For a 1000x800 sensor the budget is 3,200,000 pixels: a
  // 6000x4000 preview has 24,000,000, at 1/2 still 6,000,000, at 1/4 1500x1000 = 1,500,000, so the
  // denominator is 4. Zero means that none fitted.
  unsigned denominator = 0;
  for (unsigned d : {1u, 2u, 4u, 8u})
    if (std::uint64_t((pick->width + d - 1) / d) * ((pick->height + d - 1) / d) <= budget) {
      denominator = d;
      break;
    }
  if (denominator == 0)
    return std::unexpected(rw::text::fill("the embedded preview ({}x{}) is larger than the raw frame needs", pick->width,
                                          pick->height));
  // A placeholder, since the variable needs some value; every branch below overwrites it, so
  // "cancelled" is never reported from here.
  std::expected<codecs::Image, IoError> image = std::unexpected(IoError::cancelled());
  if (denominator == 1) {
    image = upright_preview(raw_bytes, pick->data);
  } else {
    auto scaled = codecs::jpeg::decode_scaled(pick->data, denominator, codecs::Limits{});
    if (!scaled) {
      image = std::unexpected(IoError::codec(scaled.error()));
    } else {
      // The same order of orientation sources as in upright_preview, which decodes at full size
      // only and so cannot serve here.
      std::uint16_t orientation = scaled->metadata.exif ? codecs::exif_orientation(*scaled->metadata.exif) : 1;
      if (orientation == 1) orientation = codecs::exif_orientation(raw_bytes);
      auto upright = std::move(*scaled).oriented(orientation);
      if (upright) image = std::move(*upright);
      else image = std::unexpected(IoError::codec(upright.error()));
    }
  }
  if (!image) return std::unexpected("the embedded preview does not decode: " + image.error().message());
  // The conversion below steps three bytes per pixel, and fit_look is given only data, width and
  // height, so the layout has to be settled here.
  if (image->layout != codecs::ChannelLayout::Rgb || image->sample != codecs::SampleType::U8)
    return std::unexpected("the embedded preview is not 8-bit RGB");
  // The fit compares against sRGB values. A preview without a profile is taken as sRGB already,
  // and one whose colours equal sRGB skips the conversion.
  if (image->icc) {
    auto profile = profile::Profile::parse(*image->icc);
    if (!profile) return std::unexpected("the preview's ICC profile does not parse: " + profile.error().message());
    const profile::Profile& srgb = builtin::profile(builtin::Builtin::Srgb);
    if (!profile->same_colors(srgb)) {
      auto t = transform::Transform::with_options(*profile, srgb, {brevanto::Intent::RelativeColorimetric, false, true});
      if (!t) return std::unexpected(t.error().message());
      std::vector<std::uint8_t> out(image->data.size());
      t->convert_u8(image->data, 3, out, 3, false);
      image->data = std::move(out);
    }
  }
  auto look = rw::look::fit_look(frame, options, {image->data, image->width, image->height});
  if (!look) return std::unexpected("colour not fitted to the camera JPEG: " + look.error());
  return std::move(*look);
}

std::expected<ImportResult, IoError> developed_document(std::string_view name, std::string_view format,
                                                        rw::develop::Developed developed, std::string_view description) {
  std::vector<std::uint8_t> bytes(developed.pixels.size() * 2);
  std::memcpy(bytes.data(), developed.pixels.data(), bytes.size());
  // Swapping with an empty vector releases the samples' memory, which clear() would keep;
  // otherwise two full copies of the picture would stay alive while the document is built.
  std::vector<std::uint16_t>().swap(developed.pixels);
  auto image = codecs::Image::from_raw(developed.width, developed.height, codecs::ChannelLayout::Rgb,
                                       codecs::SampleType::U16, std::move(bytes));
  if (!image) return std::unexpected(IoError::codec(image.error()));
  auto doc = image_to_document(name, std::move(*image));
  if (!doc) return doc;
  // Set after the conversion to a document, because the image was built from bare samples and
  // carries no profile to say they are in the working space.
  doc->document.icc_profile = builtin::profile(builtin::Builtin::ProPhotoCompat).to_bytes();
  doc->own_profile = true;
  const std::string camera = camera_name(developed.make, developed.model);
  // Reads "DNG from ACME X1 ... into 16-bit ..."; with no camera name the " from" part drops out.
  // The developer's own warnings follow this sentence.
  doc->warnings.push_back(rw::text::fill("{}{} {} into 16-bit {}", format, camera.empty() ? "" : " from " + camera,
                                      description, kWorkingSpace));
  for (std::string& w : developed.warnings) doc->warnings.push_back(std::move(w));
  doc->import_only = true;
  return doc;
}

std::expected<ImportResult, IoError> import_raw_with(std::string_view name, std::span<const std::uint8_t> bytes,
                                                     const rw::develop::DevelopOptions& options) {
  const std::string_view format = rw::format_name(rw::identify(bytes));
  auto frame = rw::decode(bytes, options.limits);
  if (!frame) {
    if (frame.error().kind == rw::RawError::Kind::Unsupported) return preview_fallback(name, bytes, format, frame.error());
    return std::unexpected(raw_error(frame.error()));
  }
  // A copy, so that a fitted look can be added without touching the caller's options. A look the
  // caller supplied is kept, and a frame with calibrations is never fitted.
  rw::develop::DevelopOptions used = options;
  if (!used.look && frame->calibrations.empty())
    if (auto look = fit_preview_look(bytes, *frame, options)) used.look = std::move(*look);
  auto developed = rw::develop::develop_sensor(*frame, used);
  if (!developed) {
    if (developed.error().kind == rw::RawError::Kind::Unsupported)
      return preview_fallback(name, bytes, format, developed.error());
    return std::unexpected(raw_error(developed.error()));
  }
  // Drops the sensor data, no longer needed once developed, before the document takes its own
  // memory.
  frame = {};
  const std::string description = rw::text::fill("{} ({} demosaic, as-shot white balance)", "developed with default settings",
                                              rw::demosaic::method_name(used.demosaic));
  return developed_document(name, format, std::move(*developed), description);
}

std::expected<TunedResult, IoError> import_raw_tuned(std::string_view name, std::span<const std::uint8_t> bytes,
                                                     const Tuned& tuned) {
  const std::string_view format = rw::format_name(rw::identify(bytes));
  // Checked before the costly decode. Exactly -10 and 10 pass; NaN and infinities are refused.
  if (!std::isfinite(tuned.exposure) || std::fabs(tuned.exposure) > 10)
    return std::unexpected(raw_error(rw::RawError::malformed(rw::text::fill("exposure {} EV is out of range", tuned.exposure))));
  rw::develop::DevelopOptions options = default_options();
  auto frame = rw::decode(bytes, options.limits);
  if (!frame) return std::unexpected(raw_error(frame.error()));
  options.exposure = double(tuned.exposure);
  bool applied = false;
  // Without a recorded camera white balance there is nothing to scale: temperature and tint are
  // ignored, and `applied` stays false for both the note and the caller.
  if (frame->camera_wb) {
    options.white_balance = {rw::develop::WhiteBalance::Kind::Custom,
                             tuned_multipliers(*frame->camera_wb, tuned.temperature, tuned.tint)};
    applied = true;
  }
  auto developed = rw::develop::develop_sensor(*frame, options);
  if (!developed) return std::unexpected(raw_error(developed.error()));
  const std::string description = tuned_description(tuned, applied);
  auto doc = developed_document(name, format, std::move(*developed), description);
  if (!doc) return std::unexpected(doc.error());
  return TunedResult{std::move(*doc), applied};
}

}  // namespace brevanto::io::raw
