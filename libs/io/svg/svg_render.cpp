/*
 * Wraps librsvg and Cairo behind a movable object. Loading turns SVG bytes into one parsed handle,
 * kept with the drawing's size. Measuring and painting both pass that size as the viewport, so a
 * box from the first can be used to place the canvas of the second. Failures come back as values:
 * a message from loading, an empty optional from measuring, false from painting.
 */
#include "io/svg/svg_render.hpp"

#include <librsvg/rsvg.h>

#include <cstring>

namespace brevanto::io::svg {

struct RenderDrawing::Impl {
  RsvgHandle* handle = nullptr;
  double width = 0.0, height = 0.0;
  ~Impl() {
    if (handle) g_object_unref(handle);
  }
};

RenderDrawing::RenderDrawing(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
// Defaulted here, where Impl is complete, because unique_ptr needs the full type to delete it. A
// moved-from object holds a null impl_, which ink_box and draw dereference, so only assign to it
// or destroy it.
RenderDrawing::RenderDrawing(RenderDrawing&&) noexcept = default;
RenderDrawing& RenderDrawing::operator=(RenderDrawing&&) noexcept = default;
RenderDrawing::~RenderDrawing() = default;

std::expected<RenderDrawing, std::string> RenderDrawing::load(std::span<const std::uint8_t> text, double width,
                                                              double height) {
  // From memory, with no base file and without RSVG_HANDLE_FLAG_UNLIMITED: the handle
  // keeps the library's own size limits and can resolve no outside reference.
  GInputStream* stream = g_memory_input_stream_new_from_data(text.data(), static_cast<gssize>(text.size()), nullptr);
  GError* error = nullptr;
  RsvgHandle* handle = rsvg_handle_new_from_stream_sync(stream, nullptr, RSVG_HANDLE_FLAGS_NONE, nullptr, &error);
  // The parse is synchronous and the stream only borrows the caller's bytes, so `text` need not
  // outlive load.
  g_object_unref(stream);
  if (!handle) {
    std::string why = error ? error->message : "the drawing could not be read";
    while (!why.empty() && (why.back() == '\n' || why.back() == ' ')) why.pop_back();
    if (error) g_error_free(error);
    return std::unexpected(why);
  }
  rsvg_handle_set_dpi(handle, 96.0);
  auto impl = std::make_unique<Impl>();
  impl->handle = handle;
  impl->width = width;
  impl->height = height;
  return RenderDrawing(std::move(impl));
}

std::optional<InkBox> RenderDrawing::ink_box(const std::string& id) const {
  const RsvgRectangle viewport{0.0, 0.0, impl_->width, impl_->height};
  RsvgRectangle ink{}, logical{};
  GError* error = nullptr;
  const std::string ref = "#" + id;
  if (!rsvg_handle_get_geometry_for_layer(impl_->handle, ref.c_str(), &viewport, &ink, &logical, &error)) {
    if (error) g_error_free(error);
    return std::nullopt;
  }
  // The negated test makes a NaN size count as empty too.
  if (!(ink.width > 0.0 && ink.height > 0.0)) return std::nullopt;
  return InkBox{ink.x, ink.y, ink.x + ink.width, ink.y + ink.height};
}

bool RenderDrawing::draw(const std::string* id, std::span<std::uint8_t> rgba, std::uint32_t w, std::uint32_t h,
                         double scale, double x0, double y0) const {
  const int stride = cairo_format_stride_for_width(CAIRO_FORMAT_ARGB32, static_cast<int>(w));
  // The canvas must be tightly packed: w = 2 and h = 3 need a stride of 8 and exactly 24 bytes. A
  // refusal here leaves the caller's bytes untouched.
  if (stride != static_cast<int>(w) * 4 || rgba.size() != std::size_t{w} * h * 4) return false;
  std::memset(rgba.data(), 0, rgba.size());
  cairo_surface_t* surface = cairo_image_surface_create_for_data(rgba.data(), CAIRO_FORMAT_ARGB32, static_cast<int>(w),
                                                                 static_cast<int>(h), stride);
  if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(surface);
    return false;
  }
  cairo_t* cr = cairo_create(surface);
  // Cairo applies the transform added last to a point first, so points are scaled and then shifted
  // by whole pixels of x0: with scale 2 and x0 = 10, x = 30 lands on 50. Swapping the two calls
  // would give 40.
  cairo_translate(cr, -x0, -y0);
  cairo_scale(cr, scale, scale);
  const RsvgRectangle viewport{0.0, 0.0, impl_->width, impl_->height};
  GError* error = nullptr;
  bool ok = false;
  if (id) {
    const std::string ref = "#" + *id;
    ok = rsvg_handle_render_layer(impl_->handle, cr, ref.c_str(), &viewport, &error);
  } else {
    ok = rsvg_handle_render_document(impl_->handle, cr, &viewport, &error);
  }
  if (error) g_error_free(error);
  cairo_destroy(cr);
  cairo_surface_flush(surface);
  cairo_surface_destroy(surface);
  // Cairo's pixels are native-endian 32-bit words 0xAARRGGBB; reorder to R, G, B, A.
  for (std::size_t i = 0; i < rgba.size(); i += 4) {
    // Reading the whole word and shifting works in either byte order: 0x80402010 becomes the bytes
    // 40 20 10 80.
    std::uint32_t px = 0;
    std::memcpy(&px, rgba.data() + i, 4);
    rgba[i] = static_cast<std::uint8_t>(px >> 16);
    rgba[i + 1] = static_cast<std::uint8_t>(px >> 8);
    rgba[i + 2] = static_cast<std::uint8_t>(px);
    rgba[i + 3] = static_cast<std::uint8_t>(px >> 24);
  }
  return ok;
}

}  // namespace brevanto::io::svg
