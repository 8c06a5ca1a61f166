// The font previews' TextEngine over the program's real text engine: layouts come from
// the engine's layouter under its lock, ink rectangles and pixels from the renderer of
// the layout (which needs only the layout). Every call waits for the engine: a caller
// asks `text::try_shared()` first and uses this once the engine is ready.
#pragma once

#include <functional>

#include "interface/kit/font_preview/font_preview.hpp"

namespace brevanto::text {
struct SharedEngine;
}

namespace brevanto::interface::font_preview {

class SharedTextEngine final : public TextEngine {
 public:
  // `engine` gives the mutex-guarded engine (the program passes `text::shared`).
  explicit SharedTextEngine(std::function<text::SharedEngine&()> engine) : engine_(std::move(engine)) {}

  std::array<std::uint64_t, 2> generations() const override;
  std::optional<std::vector<char32_t>> coverage(std::string_view family) const override;
  Layout layout(std::u32string_view text, std::string_view family, float size_px) const override;
  Rect ink_rect(const Layout& layout, float dx, float dy) const override;
  Surface rasterize(const Layout& layout, float dx, float dy) const override;

 private:
  std::function<text::SharedEngine&()> engine_;
};

}  // namespace brevanto::interface::font_preview
