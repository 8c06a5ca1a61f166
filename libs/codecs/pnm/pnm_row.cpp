// The Netpbm row of the format registry (PBM, PGM, PPM, PAM and PFM); new files are PPMs.
#include "codecs/encode.hpp"
#include "codecs/pnm/pnm.hpp"
#include "codecs/registry.hpp"

namespace brevanto::codecs::pnm {

namespace {

constexpr std::string_view kExtensions[] = {"pnm", "pbm", "pgm", "ppm", "pam", "pfm"};
constexpr SampleType kSamples[] = {SampleType::U8, SampleType::U16, SampleType::F32};
constexpr ChannelLayout kLayouts[] = {ChannelLayout::Gray, ChannelLayout::GrayA,
                                      ChannelLayout::Rgb,  ChannelLayout::Rgba,
                                      ChannelLayout::Cmyk, ChannelLayout::CmykA};

// 'P', a form digit 1 to 7 or 'F'/'f', then white space (vertical tab does not count).
bool signature(std::span<const std::uint8_t> b) {
  if (b.size() < 3 || b[0] != 'P') return false;
  const bool form = (b[1] >= '1' && b[1] <= '7') || b[1] == 'F' || b[1] == 'f';
  return form && (b[2] == '\t' || b[2] == '\n' || b[2] == '\f' || b[2] == '\r' || b[2] == ' ');
}

// The Netpbm writer's one switch is the file's kind, which its extension decides.
std::expected<std::vector<std::uint8_t>, CodecError> write(const Image& image, SampleType sample,
                                                           ChannelLayout layout,
                                                           const EncodeOptions& options) {
  if (options.pnm_form > static_cast<std::uint8_t>(PnmForm::Pfm))
    return std::unexpected(CodecError::encode(Format::Pnm, "unknown Netpbm kind"));
  const auto form = static_cast<PnmForm>(options.pnm_form);
  const auto [s, l] = form_plan(form, image.sample, image.layout, {sample, layout});
  return encode(image, s, l, form);
}

}  // namespace

// clang-format off
extern const FormatRow row{.id = Format::Pnm,
                           .extensions = kExtensions,
                           .file_extension = "ppm",
                           .probe_rank = 130,
                           .probe = signature,
                           .reader = {Format::Pnm, info, decode},
                           .writer = write,
                           .caps = make_caps(kSamples, kLayouts, "1110000000"),
                           .dialog = {"Netpbm", std::span<const std::string_view>(kExtensions).subspan(1), 160}};
// clang-format on

}  // namespace brevanto::codecs::pnm
