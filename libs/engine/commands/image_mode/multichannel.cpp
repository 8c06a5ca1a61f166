/*
 * Converts a document between ordinary colour modes and a set of ink channels, in both directions.
 * Going in, flattened yields one float plane per colour channel, inks_of turns those planes into
 * named coverages, and the job in to_multichannel wraps each as a spot channel before it drops the
 * layers. Coming back, from_multichannel picks the inks out by their spot value and either maps
 * them one to one onto the target's channels or renders their combined look. Coverage runs
 * opposite to light, so additive samples are inverted on the way in and again on the way out,
 * while CMYK samples pass unchanged.
 */
#include "engine/commands/image_mode/multichannel.hpp"

#include <algorithm>
#include <array>
#include <memory>

#include "color/color_records.hpp"
#include "color/pixel.hpp"
#include "compose/core/renderer.hpp"
#include "doc/model/document.hpp"
#include "doc/model/layer.hpp"
#include "engine/commands/channel/channel_sources.hpp"
#include "engine/commands/channel/plain_layer.hpp"
#include "engine/commands/params/param_record.hpp"
#include "engine/commands/registry.hpp"
#include "engine/editing/image_canvas.hpp"
#include "engine/jobs/edit_job.hpp"
#include "engine/pixels/allocation.hpp"
#include "engine/session/edit.hpp"
#include "engine/session/session.hpp"

namespace brevanto::multichannel_cmds {

namespace multichannel_impl {

constexpr std::string_view kPurpose = "converting to Multichannel";
constexpr std::array<std::string_view, 2> kMultichannelMenu{"Image", "Mode"};

// The sides are widened to 64 bits before subtracting and multiplying, so a canvas of 100000 by
// 100000 gives 10000000000 instead of overflowing. An empty rectangle counts as 0.
std::uint64_t mc_pixels(const Rect& r) {
  return r.is_empty() ? 0 : std::uint64_t(std::int64_t{r.x1} - r.x0) * std::uint64_t(std::int64_t{r.y1} - r.y0);
}

// One ink to be made: its name, display colour and coverage plane.
struct Ink {
  std::string name;
  std::array<float, 3> display;
  channel_cmds::Plane coverage;
};

// The order matters: inks_of indexes this table by plane, so C, M, Y, K must match the CMYK
// channel order, and RGB planes take the first three entries as their complements.
constexpr std::array<std::pair<std::string_view, std::array<float, 3>>, 4> kProcessInks{{
    {"Cyan", {0.0f, 0.682f, 0.937f}},
    {"Magenta", {0.925f, 0.0f, 0.549f}},
    {"Yellow", {1.0f, 0.949f, 0.0f}},
    {"Black", {0.137f, 0.122f, 0.125f}},
}};

// The flattened document as one plane per colour channel of the pixel mode: the single
// plain raster layer read directly (over the paper white where it is transparent), else
// the composite over white converted into the pixel mode.
std::expected<channel_cmds::Planes, EngineError> flattened(const std::shared_ptr<const Document>& doc,
                                                           ColorMode pixel_mode) {
  // The format has no alpha, so n counts colour channels only and is also the index of the alpha
  // sample in a source pixel that has one.
  const PixelFormat plain{pixel_mode, doc->depth, false};
  const std::size_t n = plain.channels();
  const Rect canvas = image_cmds::canvas_rect(*doc);
  const std::uint64_t count = mc_pixels(canvas);
  // Dividing the limit, rather than multiplying count, keeps the test itself from overflowing. It
  // runs before the first plane is allocated.
  if (count > allocation::kMaxFloats / (n + 1)) return std::unexpected(allocation::error(kPurpose));
  channel_cmds::Planes planes(n);
  for (auto& p : planes) {
    auto buf = allocation::filled(count, kPurpose, 0.0f);
    if (!buf) return std::unexpected(std::move(buf.error()));
    p = std::move(*buf);
  }
  // An empty canvas still answers with n planes, each of length zero, so inks_of can index
  // planes[0] and every ink of the mode is made.
  if (count == 0) return planes;
  const std::vector<float> white = from_rgba(plain, {1.0f, 1.0f, 1.0f, 1.0f});
  const Layer* only = channel_cmds::plain_layer(*doc);
  // Samples are copied directly only when the layer already stores the wanted mode; this skips the
  // trip through RGB, which could not give back the same CMYK values. Any other document goes
  // through the renderer below.
  if (only != nullptr && only->surface()->format.mode == pixel_mode) {
    const Surface* px = only->surface();
    auto read = allocation::read_region(*px, canvas, kPurpose);
    if (!read) return std::unexpected(std::move(read.error()));
    const std::size_t m = px->format.channels();
    for (std::uint64_t i = 0; i < count; ++i) {
      const float* s = read->data() + i * m;
      const float a = px->format.alpha ? s[n] : 1.0f;
      // Colour is stored unmultiplied, so it is blended over white here: alpha 0.25 with sample
      // 0.4 and white 1.0 gives 0.1 + 0.75 = 0.85. Without alpha the sample is taken as it is.
      for (std::size_t c = 0; c < n; ++c) planes[c][i] = px->format.alpha ? a * s[c] + (1.0f - a) * white[c] : s[c];
    }
    return planes;
  }
  auto rendered = render_tiled(doc, canvas, 256);
  if (!rendered)
    return std::unexpected(EngineError::failed("could not read the composite: " + rendered.error().message()));
  // Four floats hold the widest pixel mode used here, CMYK; only the first n are read back for
  // each pixel.
  std::array<float, 4> v{};
  for (std::uint64_t i = 0; i < count; ++i) {
    const auto& p = rendered->pixels[i];
    const float a = p[3];
    // The blend over white is done in RGB, before conversion to the pixel mode, so a fully
    // transparent pixel becomes paper white and not whatever colour it carries.
    const std::array<float, 4> over{(1.0f - a) + a * p[0], (1.0f - a) + a * p[1], (1.0f - a) + a * p[2], 1.0f};
    from_rgba_into(plain, over, v);
    for (std::size_t c = 0; c < n; ++c) planes[c][i] = v[c];
  }
  return planes;
}

void invert_plane(channel_cmds::Plane& p) {
  for (float& v : p) v = 1.0f - v;
}

// The inks of the document's mode from its flattened planes.
std::vector<Ink> inks_of(const Document& doc, channel_cmds::Planes planes) {
  std::vector<Ink> inks;
  // Planes are moved into their inks where each plane feeds one ink; the Duotone branch instead
  // reads a single plane several times.
  switch (doc.mode) {
    case ColorMode::Rgb:
    case ColorMode::Cmyk:
      for (std::size_t c = 0; c < planes.size(); ++c) {
        // RGB measures light and an ink measures coverage, so red 0.25 becomes cyan 0.75. CMYK
        // samples are coverage already and must not be inverted.
        if (doc.mode == ColorMode::Rgb) invert_plane(planes[c]);
        inks.push_back({std::string(kProcessInks[c].first), kProcessInks[c].second, std::move(planes[c])});
      }
      break;
    case ColorMode::Lab:
      for (std::size_t c = 0; c < planes.size(); ++c) {
        invert_plane(planes[c]);
        inks.push_back({"Alpha " + std::to_string(c + 1), {0.0f, 0.0f, 0.0f}, std::move(planes[c])});
      }
      break;
    default:
      // A Duotone document was flattened as Grayscale, so planes[0] holds its grey. Without any
      // inks it falls through to the single Black ink, like a Grayscale document.
      if (doc.mode == ColorMode::Duotone && doc.duotone && !doc.duotone->inks.empty()) {
        for (const mode::DuotoneInk& ink : doc.duotone->inks) {
          // The ink's amount for the coverage 1 − grey as Duotone::render evaluates its
          // curve: a black ink alone prints 1 − amount.
          mode::Duotone alone;
          alone.inks.push_back(mode::DuotoneInk{ink.name, {0.0f, 0.0f, 0.0f}, ink.curve});
          // Each ink gets a plane of its own, because planes[0] is still needed unchanged for the
          // inks that follow.
          channel_cmds::Plane cov(planes[0].size());
          for (std::size_t i = 0; i < cov.size(); ++i) cov[i] = 1.0f - alone.render(planes[0][i])[0];
          inks.push_back({ink.name, ink.color, std::move(cov)});
        }
      } else {
        invert_plane(planes[0]);
        inks.push_back({"Black", {0.0f, 0.0f, 0.0f}, std::move(planes[0])});
      }
  }
  return inks;
}

// Serves as a template argument of MultichannelParams, so it has to stay a compile-time constant.
constexpr std::string_view kMultichannelNote =
    "(flattens; RGB → Cyan/Magenta/Yellow, CMYK → Cyan/Magenta/Yellow/Black, Lab → Alpha 1–3, Grayscale → "
    "Black, Duotone → its inks)";
using MultichannelParams = commands::NoParamsNoted<kMultichannelNote>;

// Adapts the typed registry signature to to_multichannel, which ignores its parameters, so a null
// value is enough.
std::expected<json::Value, EngineError> run_to_multichannel(Session& s, const MultichannelParams&) {
  return to_multichannel(s, json::Value());
}

}  // namespace multichannel_impl

using namespace multichannel_impl;

// Answers the reason for refusal, or nothing when the command may run. The registry entry and
// to_multichannel both use it, so the menu state and the command agree.
std::optional<std::string> enabled(const Session& s) {
  const DocState* st = s.active_state();
  if (st == nullptr) return std::string("no document open");
  const ColorMode m = st->doc->mode;
  if (m == ColorMode::Bitmap || m == ColorMode::Indexed || m == ColorMode::Multichannel)
    return "Multichannel needs an RGB, CMYK, Lab, Grayscale or Duotone image (the document is " +
           std::string(record::name_of(m)) + ")";
  return std::nullopt;
}

std::expected<json::Value, EngineError> to_multichannel(Session& s, const json::Value&) {
  const DocState* st = s.active_state();
  // Tested ahead of enabled so that a missing document is reported as its own kind of error, not
  // as a general failure carrying enabled's text.
  if (st == nullptr) return std::unexpected(EngineError::no_active_document());
  if (auto why = enabled(s)) return std::unexpected(EngineError::failed(*why));
  if (auto refused = edit_detail::job_refusal(s)) return std::unexpected(std::move(*refused));
  // One step, computed as an edit job on the document's copy: the composite flattened into
  // planes, then one ink channel made from each, the cancel read between them.
  return jobs::edit_job(
      s, "Multichannel",
      [](Document& d, std::optional<LayerId>& active, JobCtx& ctx) -> std::expected<json::Value, EngineError> {
        static constexpr std::string_view kLabel = "Multichannel";
        ctx.progress(kLabel, 0.0f);
        if (ctx.is_cancelled()) return std::unexpected(EngineError::cancelled());
        std::vector<Ink> inks;
        {
          // The renderer wants a shared, constant document, so the flattening reads a copy while d
          // stays free to change. The enclosing block releases this copy and the planes' holder
          // before the ink surfaces are built.
          const auto source = std::make_shared<const Document>(d);
          const ColorMode pixel_mode = source->mode == ColorMode::Duotone ? ColorMode::Grayscale : source->mode;
          auto planes = flattened(source, pixel_mode);
          if (!planes) return std::unexpected(std::move(planes.error()));
          if (ctx.is_cancelled()) return std::unexpected(EngineError::cancelled());
          ctx.progress(kLabel, 0.5f);
          inks = inks_of(*source, std::move(*planes));
        }
        json::Array names;
        const Rect canvas = image_cmds::canvas_rect(d);
        const PixelFormat gray{ColorMode::Grayscale, d.depth, false};
        std::vector<AlphaChannel> channels;
        for (std::size_t i = 0; i < inks.size(); ++i) {
          if (ctx.is_cancelled()) return std::unexpected(EngineError::cancelled());
          Ink& ink = inks[i];
          auto surface = channel_cmds::plane_surface(ink.coverage, canvas, gray);
          if (!surface) return std::unexpected(std::move(surface.error()));
          // Frees the float plane as soon as its surface exists, so the planes and surfaces of all
          // inks are not held at the same time.
          ink.coverage = {};
          AlphaChannel ch;
          ch.name = ink.name;
          ch.surface = std::move(*surface);
          ch.color = Color{ColorMode::Rgb, {1.0f, 0.0f, 0.0f, 0.0f}, 1.0f};
          // The spot value is what marks the channel as an ink: from_multichannel sorts channels
          // by its presence, so an ink without it would be carried along as an ordinary alpha
          // channel.
          ch.spot = std::pair{Color{ColorMode::Rgb, {ink.display[0], ink.display[1], ink.display[2], 0.0f}, 1.0f}, 0.0f};
          ch.opacity = 0.5f;
          ch.indicates = ColorIndicates::MaskedAreas;
          names.push_back(json::Value(ink.name));
          channels.push_back(std::move(ch));
          // The first half of the range belongs to flattening and the last 0.05 to the final
          // changes; three inks report 0.65, 0.8 and 0.95.
          ctx.progress(kLabel, 0.5f + 0.45f * static_cast<float>(i + 1) / static_cast<float>(inks.size()));
        }
        // The last point at which a cancel is honoured. Up to here d has only been read; the loop
        // below starts moving its channels out.
        if (ctx.is_cancelled()) return std::unexpected(EngineError::cancelled());
        // Channels the document already had follow the new inks in their old order, brought to the
        // same alpha-free grey format and depth.
        for (AlphaChannel& ch : d.channels) {
          if (ch.surface.format != gray) ch.surface = ch.surface.convert(gray);
          channels.push_back(std::move(ch));
        }
        d.channels = std::move(channels);
        // The picture now lives in the channels alone. With no layer left, the active layer has to
        // be cleared too, or it would name one that is gone.
        d.layers.clear();
        active.reset();
        d.mode = ColorMode::Multichannel;
        d.quick_mask.reset();
        d.color_table.reset();
        d.duotone.reset();
        d.icc_profile = nullptr;
        ctx.progress(kLabel, 1.0f);
        // The names list only the inks made here; channels carried over from before are not in it.
        return json::Value(
            json::Object{{"mode", json::Value("multichannel")}, {"channels", json::Value(std::move(names))}});
      },
      [](json::Value answer) { return CommandResult(std::move(answer)); });
}

std::expected<json::Value, EngineError> from_multichannel(Document& doc, ColorMode target, const Interrupt& interrupt) {
  std::vector<AlphaChannel> inks;
  std::vector<AlphaChannel> others;
  // Splits the channels by moving them, keeping the order within each group. From here
  // doc.channels holds moved-from entries until restore or the final assignment refills it.
  for (AlphaChannel& ch : doc.channels) (ch.spot ? inks : others).push_back(std::move(ch));
  // The new layer has alpha, so a pixel takes n + 1 floats and its alpha sits at index n.
  const PixelFormat format{target, doc.depth, true};
  const std::size_t n = format.channels() - 1;
  const std::size_t k = inks.size();
  // One to one mapping needs exactly as many inks as the target has colour channels. It goes by
  // count and order, not by ink name: three inks to Rgb map directly, while three to Cmyk go by
  // appearance.
  const bool direct = (k == 1 && target == ColorMode::Grayscale) || (k == 4 && target == ColorMode::Cmyk) ||
                      (k == 3 && (target == ColorMode::Rgb || target == ColorMode::Lab));
  const Rect canvas = image_cmds::canvas_rect(doc);
  const std::uint64_t count = mc_pixels(canvas);
  // Gives the channels back on a failure, inks first and the others after them. The cancelled
  // returns skip it, since the caller drops the document then.
  auto restore = [&] {
    doc.channels = std::move(inks);
    for (AlphaChannel& ch : others) doc.channels.push_back(std::move(ch));
  };
  // Bounds count * (n + 1), so the allocation size below cannot overflow.
  if (count > allocation::kMaxFloats / (n + 1)) {
    restore();
    return std::unexpected(allocation::error(kPurpose));
  }
  auto buf = allocation::filled(count * (n + 1), "converting from Multichannel", 0.0f);
  if (!buf) {
    restore();
    return std::unexpected(std::move(buf.error()));
  }
  std::vector<float>& px = *buf;
  if (direct) {
    for (std::size_t i = 0; i < k; ++i) {
      auto plane = channel_cmds::read_plane(inks[i].surface, canvas);
      if (!plane) {
        restore();
        return std::unexpected(std::move(plane.error()));
      }
      // Writes plane i into interleaved pixels: with n = 3, pixel 2 of ink 1 lands at 2 * 4 + 1 =
      // 9. Coverage goes to CMYK unchanged and is inverted otherwise, so 0.75 cyan returns as red
      // 0.25.
      for (std::uint64_t p = 0; p < count; ++p)
        px[p * (n + 1) + i] = target == ColorMode::Cmyk ? (*plane)[p] : 1.0f - (*plane)[p];
      if (interrupt.stop_requested()) return std::unexpected(EngineError::cancelled());
      interrupt.report(0.8f * static_cast<float>(i + 1) / static_cast<float>(k));
    }
    for (std::uint64_t p = 0; p < count; ++p) px[p * (n + 1) + n] = 1.0f;
  } else if (count > 0) {
    // The copy takes over moved-from channels, so they are replaced at once. The inks are copied,
    // not moved, because restore may still need them, and the other channels stay out of the
    // rendered look.
    auto look = std::make_shared<Document>(doc);
    look->channels = inks;
    auto rendered = render_tiled(look, canvas, 256);
    if (!rendered) {
      restore();
      return std::unexpected(EngineError::failed("could not read the composite: " + rendered.error().message()));
    }
    if (interrupt.stop_requested()) return std::unexpected(EngineError::cancelled());
    interrupt.report(0.5f);
    for (std::uint64_t p = 0; p < count; ++p) {
      const auto& c = rendered->pixels[p];
      // The composite's own alpha is not read; each pixel is written opaque.
      from_rgba_into(format, {c[0], c[1], c[2], 1.0f}, std::span<float>(px.data() + p * (n + 1), n + 1));
    }
  }
  if (interrupt.stop_requested()) return std::unexpected(EngineError::cancelled());
  interrupt.report(0.8f);
  Surface surface(format);
  // Writing needs memory of its own and can fail; doc still has its layers and mode at this point,
  // so restoring the channels is enough.
  if (auto written = surface.try_write_region(canvas, px); !written) {
    restore();
    return std::unexpected(EngineError::failed("not enough memory for converting from Multichannel (" +
                                               written.error().message() + ")"));
  }
  surface.prune();
  doc.layers.clear();
  doc.layers.push_back(Layer::create("Background", LayerContent(std::move(surface))));
  // The inks have become pixels and are dropped; only the channels without a spot value remain.
  doc.channels = std::move(others);
  doc.mode = target;
  interrupt.report(1.0f);
  std::string lower(record::name_of(target));
  // Lowers ASCII letters only, independent of locale, so the answer uses the same style as the
  // "multichannel" literal.
  for (char& c : lower) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return json::Value(json::Object{{"mode", json::Value(lower)},
                                  {"from", json::Value("multichannel")},
                                  {"converted", json::Value(direct ? "channels" : "appearance")}});
}

std::vector<CommandSpec> specs() {
  return {commands::command<MultichannelParams, run_to_multichannel>("image.mode.multichannel", "Multichannel",
                                                                     kMultichannelMenu, enabled)};
}

}  // namespace brevanto::multichannel_cmds
