// The text engine: the one object through which the program lays out, measures and
// renders text, a layouter and the font database. The process keeps exactly one, `SHARED`,
// built once on the thread "brevanto-font-scan" (the system font scan is slow) and handed
// out behind one mutex. Interface code asks with `try_shared`, which never waits; commands
// and importers ask with `shared`, which waits for the scan or builds on the caller.
//
// With the environment variable BREVANTO_NO_SYSTEM_FONTS present (any value, even empty)
// the engine holds only the four built-in fonts and is built at once on the first request,
// without a worker.
//
// Every use locks `mutex` for one request (a layout, a family list, a kerning query) and
// releases it before returning; results are owned values. The font database and the
// layouter take no locks of their own.
#pragma once

#include <cstddef>
#include <expected>
#include <mutex>
#include <optional>
#include <utility>

#include "color/color.hpp"
#include "text/fonts/font_db.hpp"
#include "text/layout/layout.hpp"
#include "text/render/render.hpp"
#include "text/warm/warm.hpp"

namespace brevanto::text {

struct TextEngine {
  layout::Layouter layouter;
  fonts::FontDb fonts;

  // The built-in fonts and the system fonts.
  static TextEngine with_system_fonts();

  // The layer laid out at `resolution` (pixels per inch) and rasterised in `format` with
  // its transform, anti-aliasing and warp (the warp over the union of the line boxes,
  // turned a quarter turn for vertical text). An error only when memory runs out.
  std::expected<std::pair<layout::TextLayout, render::Rendered>, raster::RasterError> render(
      const TextLayer& layer, PixelFormat format, float resolution);

  // The kerning applied after the character at byte `caret` (in thousandths of an em,
  // positive adds space): the distance to the next character as laid out, less the
  // distance with that pair's kerning off and manual kern 0. None when the caret is not
  // a character boundary inside the text, either character is a line break, the pair
  // spans two lines, the first is right to left, or the size is not positive.
  std::optional<float> pair_kerning(const TextLayer& layer, std::size_t caret, float resolution);
};

struct SharedEngine {
  std::mutex mutex;
  TextEngine engine;
};

// A new, unlocked engine: the built-in fonts only when BREVANTO_NO_SYSTEM_FONTS is present,
// else with the system fonts.
std::unique_ptr<SharedEngine> new_shared();

// The process's one engine cell; it lives until the process exits and is never rebuilt
// (never destroyed either: the detached scan may still be running while the process ends).
extern warm::Warm<SharedEngine>& SHARED;

// The shared engine when ready, else null (starting the scan on the first call). Never
// waits for the scan and never throws (a build that fails on this thread gives null).
SharedEngine* try_shared();
// The shared engine, waiting for the scan or building it on this thread.
SharedEngine& shared();

}  // namespace brevanto::text
