#include "ui/render/redraw.hpp"

#include <imgui.h>

#include <cstring>
#include <type_traits>
#include <variant>

#include "ui/paint.hpp"

namespace brevanto::ui {

namespace {

// Appends the bytes of values without padding (each is a scalar or a packed array of
// scalars), so that equal frames give equal byte strings.
class Bytes {
 public:
  explicit Bytes(std::vector<std::byte>& out) : out_(out) { out_.clear(); }
  template <class T>
  void add(const T& v) {
    static_assert(std::is_scalar_v<T>);
    raw(&v, sizeof v);
  }
  void raw(const void* p, std::size_t n) {
    const auto* b = static_cast<const std::byte*>(p);
    out_.insert(out_.end(), b, b + n);
  }

 private:
  std::vector<std::byte>& out_;
};

static_assert(sizeof(ImDrawVert) == 2 * sizeof(ImVec2) + sizeof(ImU32),
              "draw vertices are compared as bytes and must hold no padding");

// The byte string of what the draw lists show; false when they hold a paint callback.
bool picture_bytes(const ImDrawData& dd, std::uint32_t width_px, std::uint32_t height_px,
                   Color32 clear, std::vector<std::byte>& out) {
  Bytes b(out);
  b.add(width_px);
  b.add(height_px);
  b.add(clear.r);
  b.add(clear.g);
  b.add(clear.b);
  b.add(clear.a);
  for (float f : {dd.DisplayPos.x, dd.DisplayPos.y, dd.DisplaySize.x, dd.DisplaySize.y,
                  dd.FramebufferScale.x, dd.FramebufferScale.y})
    b.add(f);
  b.add(dd.CmdListsCount);
  for (int i = 0; i < dd.CmdListsCount; ++i) {
    const ImDrawList& list = *dd.CmdLists[i];
    b.add(list.VtxBuffer.Size);
    b.raw(list.VtxBuffer.Data, sizeof(ImDrawVert) * static_cast<std::size_t>(list.VtxBuffer.Size));
    b.add(list.IdxBuffer.Size);
    b.raw(list.IdxBuffer.Data, sizeof(ImDrawIdx) * static_cast<std::size_t>(list.IdxBuffer.Size));
    b.add(list.CmdBuffer.Size);
    for (const ImDrawCmd& cmd : list.CmdBuffer) {
      if (cmd.UserCallback == &paint_callback_marker) return false;
      for (float f : {cmd.ClipRect.x, cmd.ClipRect.y, cmd.ClipRect.z, cmd.ClipRect.w}) b.add(f);
      b.add(cmd.TextureId);
      b.add(cmd.VtxOffset);
      b.add(cmd.IdxOffset);
      b.add(cmd.ElemCount);
      b.add(cmd.UserCallback);
      b.add(cmd.UserCallbackData);
    }
  }
  return true;
}

bool asks_for_screenshot(const FullOutput& out) {
  for (const ViewportCommand& c : out.commands)
    if (std::holds_alternative<viewport::Screenshot>(c)) return true;
  return false;
}

}  // namespace

bool RedrawGate::should_draw(const ImDrawData& dd, const FullOutput& out,
                             std::uint32_t width_px, std::uint32_t height_px, Color32 clear) {
  const bool comparable = picture_bytes(dd, width_px, height_px, clear, next_);
  const bool draw = !drawn_ || !comparable || !out.textures.empty() || asks_for_screenshot(out) ||
                    next_ != last_;
  if (draw) {
    std::swap(last_, next_);
    drawn_ = comparable;  // a frame with a paint callback is never compared with
  }
  return draw;
}

}  // namespace brevanto::ui
