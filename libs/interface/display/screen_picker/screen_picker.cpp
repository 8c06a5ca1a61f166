/*
 * Lets a control ask for the colour of a pixel on the screen and hands it the answer as sRGB. A
 * click on the button records the control's key; tick starts the capture, polls it and turns the
 * images into textures; show draws them with a magnifier and stores the picked pixel as the
 * outcome. The following tick passes that outcome to finish, and take delivers the colour to the
 * control that asked. One Runtime in the context's memory, guarded by its mutex, carries the pick
 * through these steps, and tick has to run before show in a frame.
 */
#include "interface/display/screen_picker/screen_picker.hpp"

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <utility>

#include "cms/builtin/builtin.hpp"
#include "cms/icc/profile.hpp"
#include "cms/transform/transform.hpp"
#include "doc/model/document.hpp"
#include "engine/session/session.hpp"
#include "interface/core/app.hpp"
#include "interface/kit/i18n/catalog.hpp"
#include "interface/kit/notices.hpp"
#include "interface/core/seams.hpp"
#include "interface/kit/tokens.hpp"
#include "interface/kit/widgets/buttons.hpp"
#include "ui/context.hpp"
#include "ui/input.hpp"
#include "ui/keys.hpp"
#include "ui/painter.hpp"
#include "ui/textures.hpp"
#include "ui/ui.hpp"

namespace brevanto::interface::screen_picker {

namespace {

ui::Id runtime_key() { return ui::Id::from_salt("screen-picker.runtime"); }
// Holds whether a capture host exists: tick writes it and button reads it.
ui::Id available_key() { return ui::Id::from_salt("screen-picker.available"); }

// The comparisons alone would reject NaN and infinity too; a colour with a channel outside 0 to 1
// is not handed on.
bool finite01(float v) { return std::isfinite(v) && v >= 0.0f && v <= 1.0f; }

// Identifies where a pick was started by the active document and the last dialog in the list. tick
// compares it with the stored one to end a pick, or drop its result, once either has changed.
PickContext context_now(const BrevantoApp& app) {
  PickContext c;
  if (const DocState* s = app.session->active_state(); s != nullptr && s->doc) c.document = s->doc->id.value;
  if (!app.ui.dialogs.empty()) c.dialog = app.ui.dialogs.back().id;
  return c;
}

// Ends the pick: the colour goes to its control, an error becomes the notice.
void finish(BrevantoApp& app, ui::Context& ctx, Runtime& rt) {
  // The caller holds the runtime's mutex. A Finished without a colour is a cancelled pick: it
  // stores no result and posts no notice, but still goes through the cleanup below.
  if (const Finished* f = std::get_if<Finished>(&rt.outcome); f != nullptr && f->color) {
    const Rgb c = *f->color;
    if (finite01(c[0]) && finite01(c[1]) && finite01(c[2])) {
      rt.result_for = rt.active_for;
      rt.result = c;
    }
  } else if (const std::string* e = std::get_if<std::string>(&rt.outcome)) {
    notices::post(app, i18n::t("Pick screen color"), *e, 1);
  }
  // The snapshots own their textures by number, so these must be freed before the list is cleared
  // or the numbers would be lost.
  for (const Snapshot& s : rt.snapshots)
    if (s.texture != 0) (void)ctx.textures().free(s.texture);
  rt.snapshots.clear();
  rt.pending.reset();
  rt.active_for = ui::Id();
  rt.waiting = false;
  rt.outcome = std::monostate{};
  // Asks for another frame so that the waiting control can collect the result and its button can
  // become active again.
  ctx.request_repaint();
}

// The premultiplied texture pixels of an opaque capture are its own bytes.
std::expected<Snapshot, std::string> make_snapshot(ui::Context& ctx, ScreenImage image, std::uint64_t generation,
                                                   std::size_t index) {
  Snapshot s;
  // The transform is built once per image, since show evaluates it on each frame the pointer is
  // over the image. Without a profile it stays null and pixel_color takes the bytes as sRGB.
  if (image.icc) {
    auto t = profile_transform(*image.icc);
    if (!t) return std::unexpected(t.error());
    s.to_srgb = std::move(*t);
  }
  // The texture gets a copy; the image keeps its own pixels for pixel_color and the magnifier.
  std::vector<std::uint8_t> rgba = image.pixels;
  for (std::size_t i = 3; i < rgba.size(); i += 4) rgba[i] = 255;
  // The longest name just fits: 22 characters of prefix, 20 digits, a dash, 20 digits and the
  // terminator make 64.
  char name[64];
  std::snprintf(name, sizeof name, "screen-color-snapshot-%llu-%zu", static_cast<unsigned long long>(generation), index);
  // Width and height are read here, before the image is moved into the snapshot below. Nearest
  // filtering keeps the captured pixels unblended.
  auto tex = ctx.textures().load(name, image.width, image.height, std::move(rgba), ui::TextureFilter::Nearest);
  if (!tex) return std::unexpected(tex.error());
  s.texture = *tex;
  s.image = std::make_shared<const ScreenImage>(std::move(image));
  return s;
}

}  // namespace

std::shared_ptr<Runtime> runtime(ui::Context& ctx) {
  // Callers receive their own shared pointer, so the runtime and its mutex stay alive while they
  // use it, whatever happens to the memory slot.
  auto& slot = ctx.memory().temp_or_default<std::shared_ptr<Runtime>>(runtime_key());
  if (!slot) slot = std::make_shared<Runtime>();
  return slot;
}

std::optional<std::string> validate(const ScreenImage& image) {
  std::uint64_t px = 0;
  // The product is checked for overflow before it is compared, and a zero width or height is
  // caught as fewer than one pixel.
  if (__builtin_mul_overflow(std::uint64_t(image.width), std::uint64_t(image.height), &px) || px < 1 ||
      px > kMaxTotalPixels)
    return std::string("Screen image is too large or empty");
  const std::string geometry = "Invalid screen image geometry";
  // Four bytes per pixel: an image of 1920 by 1080 needs exactly 8294400 bytes. This equality is
  // what makes the magnifier's unchecked indexing valid.
  if (image.pixels.size() != px * 4) return geometry;
  const float* b = image.bounds;
  // The first two bounds are the position and may be negative; the other two are the size and must
  // be above 0 and at most 65535.
  if (!std::isfinite(b[0]) || !std::isfinite(b[1]) || std::fabs(b[0]) > 1e6f || std::fabs(b[1]) > 1e6f) return geometry;
  for (int k = 2; k < 4; ++k)
    if (!std::isfinite(b[k]) || !(b[k] > 0.0f) || b[k] > 65535.0f) return geometry;
  // An embedded profile may be at most 1 MiB.
  if (image.icc && image.icc->size() > (1u << 20)) return geometry;
  return std::nullopt;
}

std::optional<std::string> check_capture(const std::vector<ScreenImage>& images, std::uint32_t max_side) {
  if (images.empty() || images.size() > kMaxImages) return std::string(kInvalidCapture);
  // The pixel limit applies to the sum as well, so several images that each pass validate can
  // still be refused together.
  std::uint64_t total = 0;
  for (const ScreenImage& i : images) {
    std::uint64_t px = 0;
    if (__builtin_mul_overflow(std::uint64_t(i.width), std::uint64_t(i.height), &px) ||
        __builtin_add_overflow(total, px, &total) || total > kMaxTotalPixels)
      return std::string(kInvalidCapture);
  }
  for (const ScreenImage& i : images)
    if (validate(i)) return std::string(kInvalidCapture);
  // Tested last, so the texture limit message is given for a capture that is otherwise valid; the
  // specific texts of validate are replaced by the general one above.
  for (const ScreenImage& i : images)
    if (i.width > max_side || i.height > max_side) return std::string(kTextureLimit);
  return std::nullopt;
}

std::expected<std::shared_ptr<const transform::Transform>, std::string> profile_transform(
    const std::vector<std::uint8_t>& icc) {
  auto p = profile::Profile::parse(icc);
  if (!p) return std::unexpected(p.error().message());
  // pixel_color feeds the transform three channels, so a profile of another colour space, such as
  // CMYK, cannot be used.
  if (p->color_space.kind != profile::ColorSpace::Kind::Rgb) return std::unexpected(std::string(kNotRgbProfile));
  auto t = transform::Transform::with_options(*p, builtin::profile(builtin::Builtin::Srgb), transform::TransformOptions{});
  if (!t) return std::unexpected(t.error().message());
  return std::make_shared<const transform::Transform>(std::move(*t));
}

std::expected<Rgb, std::string> pixel_color(const Snapshot& s, std::uint64_t x, std::uint64_t y) {
  const ScreenImage& im = *s.image;
  if (x >= im.width || y >= im.height) return std::unexpected(std::string(kOutOfBounds));
  // Computed in 64 bits. In an image 100 pixels wide, x 3 and y 2 give pixel 203 and byte 812.
  const std::uint64_t at = (y * im.width + x) * 4;
  if (at + 3 >= im.pixels.size() + 1) return std::unexpected(std::string(kOutOfBounds));
  std::array<float, 3> in{im.pixels[at] / 255.0f, im.pixels[at + 1] / 255.0f, im.pixels[at + 2] / 255.0f};
  // Starts as the plain scaled bytes, which remain the answer when there is no transform.
  Rgb out = in;
  if (s.to_srgb) s.to_srgb->eval_fast(in, out);
  // A wide-gamut display's saturated colours land outside sRGB: each is clamped into 0..1
  // so that the pick still gives the nearest colour rather than nothing.
  for (float& c : out) c = std::isfinite(c) ? std::clamp(c, 0.0f, 1.0f) : 0.0f;
  return out;
}

std::optional<Rgb> take(ui::Context& ctx, ui::Id key) {
  const std::shared_ptr<Runtime> rt = runtime(ctx);
  std::lock_guard lock(rt->mutex);
  // An empty id means no result is waiting. It is tested first, so a caller passing an empty key
  // gets nothing instead of an old colour.
  if (rt->result_for == ui::Id() || !(rt->result_for == key)) return std::nullopt;
  // Clearing the owner makes the delivery happen once; the next call returns nothing until another
  // pick ends.
  rt->result_for = ui::Id();
  return rt->result;
}

std::optional<Rgb> button(ui::Ui& ui, ui::Id key) {
  ui::Context& ctx = ui.ctx();
  const bool* available = ctx.memory().get_temp<bool>(available_key());
  // Collected before the enabled state is worked out, so a finished colour reaches its control
  // even when the button is disabled this frame.
  std::optional<Rgb> picked = take(ctx, key);
  const std::shared_ptr<Runtime> rt = runtime(ctx);
  bool idle = false;
  {
    std::lock_guard lock(rt->mutex);
    // One runtime serves the whole context, so a pick asked for by one control disables the
    // buttons of the others too.
    idle = rt->requested_by == ui::Id() && rt->active_for == ui::Id();
  }
  // A missing flag, before the first tick has run, also leaves the button disabled. The value is
  // fixed here so that BeginDisabled and EndDisabled stay paired even though a click changes the
  // state in between.
  const bool enabled = available != nullptr && *available && idle;
  if (!enabled) ImGui::BeginDisabled();
  const ui::Response r = widgets::secondary_button(ui, "Pick screen color");
  if (!enabled) ImGui::EndDisabled();
  if (r.hovered && ctx.tooltip_due()) ImGui::SetTooltip("%s", i18n::t("Sample a pixel anywhere on the screen").data());
  if (enabled && r.clicked) {
    std::lock_guard lock(rt->mutex);
    // Just a request: the capture itself starts in the next tick, which has the host.
    rt->requested_by = key;
    ctx.request_repaint();
  }
  return picked;
}

void tick(BrevantoApp& app, ui::Context& ctx, const CaptureHost& host) {
  ctx.memory().insert_temp(available_key(), bool(host));
  const std::shared_ptr<Runtime> rt = runtime(ctx);
  std::lock_guard lock(rt->mutex);
  // A finished colour not yet collected is dropped below if the document or dialog has changed, so
  // it cannot land in a control of another context.
  const PickContext now = context_now(app);
  // 3.
  if (!(rt->result_for == ui::Id()) && !(rt->context == now)) rt->result_for = ui::Id();
  // 4.
  if (!(rt->requested_by == ui::Id())) {
    const ui::Id asker = rt->requested_by;
    // The request is cleared even without a host, or busy would go on reporting a pick that cannot
    // start. An older uncollected result goes with it.
    rt->requested_by = ui::Id();
    rt->result_for = ui::Id();
    if (host) {
      rt->pending.emplace(host(ctx));
      rt->active_for = asker;
      rt->context = now;
      rt->zoom = 12;
      // Numbers the picks, which keeps the texture names of successive captures apart.
      ++rt->generation;
      rt->outcome = std::monostate{};
    }
  }
  if (rt->active_for == ui::Id()) return;
  // 5.
  if (std::holds_alternative<std::monostate>(rt->outcome)) {
    // The context is compared first, so Escape is consumed just when it is what ends the pick.
    // This works both while the answer is awaited and while the snapshots are shown.
    if (!(rt->context == now) || ctx.input().consume_key(ui::Modifiers::none(), ui::Key::Escape)) {
      rt->outcome = Finished{};
    } else if (rt->pending) {
      // Does not wait: an error other than Disconnected means no answer yet, and the outcome stays
      // empty until a later tick.
      auto got = rt->pending->try_recv();
      if (const auto* e = std::get_if<RecvError>(&got)) {
        if (*e == RecvError::Disconnected) rt->outcome = std::string(kDisconnected);
      } else {
        screen_color::Answer& answer = std::get<screen_color::Answer>(got);
        // The answer refers to the local variable, not to the receiver, so the receiver can be
        // released before the answer is read.
        rt->pending.reset();
        if (!answer) {
          rt->outcome = answer.error();
        } else if (std::holds_alternative<brevanto::screen_picker::Cancelled>(*answer)) {
          rt->outcome = Finished{};
        } else {
          auto& images = std::get<std::vector<ScreenImage>>(*answer);
          // Sizes and geometry are checked before a texture is made, because make_snapshot relies
          // on them.
          if (auto bad = check_capture(images, ui::TextureManager::max_side)) {
            rt->outcome = *bad;
          } else {
            std::vector<Snapshot> made;
            for (std::size_t i = 0; i < images.size(); ++i) {
              auto s = make_snapshot(ctx, std::move(images[i]), rt->generation, i);
              if (!s) {
                // The textures made so far are not in the runtime yet, so finish could not free
                // them; they are released here when a later image fails.
                for (const Snapshot& m : made) (void)ctx.textures().free(m.texture);
                made.clear();
                rt->outcome = s.error();
                break;
              }
              made.push_back(std::move(*s));
            }
            // An empty outcome after the loop means that no image failed. Snapshots are published
            // as a complete set, and show can draw them in this same frame.
            if (std::holds_alternative<std::monostate>(rt->outcome)) {
              rt->snapshots = std::move(made);
              rt->waiting = true;
            }
          }
        }
      }
    }
  }
  // 6.
  if (!std::holds_alternative<std::monostate>(rt->outcome)) {
    // Errors and cancellations found above are cleaned up in the same tick; a click made in show
    // arrives here one frame later.
    finish(app, ctx, *rt);
    return;
  }
  // 7.
  ctx.request_repaint_after(0.016);
}

void show(BrevantoApp&, ui::Ui& ui) {
  ui::Context& ctx = ui.ctx();
  const std::shared_ptr<Runtime> rt = runtime(ctx);
  std::lock_guard lock(rt->mutex);
  if (!rt->waiting || rt->snapshots.empty()) return;
  // The foreground list is drawn above the windows, so the captured image covers the application's
  // own interface.
  ImDrawList* dl = ImGui::GetForegroundDrawList();
  ui::Painter p(dl, nullptr, &ctx);
  const Tokens tk = Tokens::get(ctx);
  // Framebuffer pixels per point, kept above zero because positions and sizes are divided by it.
  const float ppp = std::max(ImGui::GetIO().DisplayFramebufferScale.x, 0.01f);
  const std::optional<ui::Vec2> pointer = ctx.input().pointer_pos();
  // This frame's wheel and primary presses.
  float wheel = 0.0f;
  std::optional<ui::Vec2> press;
  // Presses are read from the events for their exact position, as the pointer may have moved on by
  // the end of the frame. With several presses in one frame the last one counts.
  for (const ui::Event& e : ctx.input().events) {
    if (const auto* w = std::get_if<ui::event::MouseWheel>(&e)) wheel += w->delta.y;
    if (const auto* b = std::get_if<ui::event::PointerButtonEv>(&e);
        b != nullptr && b->pressed && b->button == ui::PointerButton::Primary)
      press = b->pos;
  }
  // One step of 2 per frame however far the wheel turned, within 4 to 24. The value is unsigned,
  // but it is at least 4, so subtracting 2 cannot wrap.
  if (wheel > 0.0f) rt->zoom = std::min<std::uint32_t>(rt->zoom + 2, 24);
  if (wheel < 0.0f) rt->zoom = std::max<std::uint32_t>(rt->zoom - 2, 4);
  for (const Snapshot& s : rt->snapshots) {
    const ScreenImage& im = *s.image;
    // One image pixel covers one framebuffer pixel: a 2560 pixel wide image at a scale of 2 is
    // drawn 1280 points wide.
    const ui::Rect R = ui::Rect::from_min_size({im.bounds[0] / ppp, im.bounds[1] / ppp},
                                              {float(im.width) / ppp, float(im.height) / ppp});
    p.image_rounded(s.texture, R, {0.0f, 0.0f}, {1.0f, 1.0f}, ui::Color32::opaque(255, 255, 255), 0.0f);
    ImGui::SetMouseCursor(ImGuiMouseCursor_Arrow);
    auto inside = [&](ui::Vec2 v) {
      return std::isfinite(v.x) && std::isfinite(v.y) && v.x >= R.min.x && v.y >= R.min.y && v.x <= R.max.x &&
             v.y <= R.max.y && R.width() > 0.0f && R.height() > 0.0f;
    };
    auto pixel_at = [&](ui::Vec2 v) {
      // The right and bottom edges count as inside, and there the division gives the full width or
      // height, so it is limited to the last pixel. With 2560 pixels over 1280 points, an offset
      // of 640.25 gives pixel 1280.
      const auto px = std::min<std::uint64_t>(im.width - 1, std::uint64_t((v.x - R.min.x) / R.width() * float(im.width)));
      const auto py = std::min<std::uint64_t>(im.height - 1, std::uint64_t((v.y - R.min.y) / R.height() * float(im.height)));
      return std::pair{px, py};
    };
    if (press && inside(*press)) {
      const auto [px, py] = pixel_at(*press);
      auto c = pixel_color(s, px, py);
      if (c)
        rt->outcome = Finished{*c};
      else
        rt->outcome = c.error();
      // Hides the overlay from the next frame on, while the snapshots stay alive until finish
      // frees them. The repaint makes sure a tick comes to process the outcome.
      rt->waiting = false;
      ctx.request_repaint();
      continue;
    }
    if (!pointer || !inside(*pointer)) continue;
    const auto [px, py] = pixel_at(*pointer);
    const auto c = pixel_color(s, px, py);
    char readout[64] = "#000000";
    if (c) {
      // Rounds to the nearest byte, so 0.5 becomes 127.5 and then 128, shown as 80.
      auto byte = [](float v) { return unsigned(std::min(std::round(v * 255.0f), 255.0f)); };
      std::snprintf(readout, sizeof readout, "#%02X%02X%02X", byte((*c)[0]), byte((*c)[1]), byte((*c)[2]));
    }
    const std::string text = std::string(readout) + "   " + std::to_string(rt->zoom) + "\u00d7";
    const std::string hint1(i18n::t("Click to pick \u00b7 Esc to cancel")), hint2(i18n::t("Scroll to zoom"));
    // Eleven cells with a side of zoom framebuffer pixels: at zoom 12 and scale 1 the magnifier is
    // 132 points wide and the panel 208 high.
    const float cell = float(rt->zoom) / ppp, mag = 11.0f * cell;
    const float width = std::max({mag + 12.0f, ui::Painter::text_size(text, 12.0f).x + 16.0f,
                                  ui::Painter::text_size(hint1, 11.0f).x + 16.0f, ui::Painter::text_size(hint2, 11.0f).x + 16.0f});
    const float height = mag + 76.0f;
    // Kept inside the image by the right edge first and the left edge last, so a panel wider than
    // the image still starts at its left edge. The next line does the same for top and bottom.
    const float left = std::max(std::min(pointer->x + 24.0f, R.max.x - width), R.min.x);
    const float top = std::max(std::min(pointer->y + 24.0f, R.max.y - height), R.min.y);
    const ui::Rect panel{{left, top}, {left + width, top + height}};
    p.rect_filled(panel, 8.0f, tk.raised_fill);
    p.rect_stroke(panel, 8.0f, 1.0f, tk.control_border);
    const float gx = left + (width - mag) / 2.0f, gy = top + 6.0f;
    for (int j = 0; j < 11; ++j)
      for (int i = 0; i < 11; ++i) {
        // Signed on purpose: near the left edge, pixel 2 gives columns from -3 on, which unsigned
        // arithmetic would turn into huge indices.
        const std::int64_t x = std::int64_t(px) + i - 5, y = std::int64_t(py) + j - 5;
        const ui::Rect r{{gx + i * cell, gy + j * cell}, {gx + (i + 1) * cell, gy + (j + 1) * cell}};
        if (x < 0 || y < 0 || x >= std::int64_t(im.width) || y >= std::int64_t(im.height)) {
          p.rect_filled(r, 0.0f, tk.inset);
          continue;
        }
        const std::size_t at = (std::size_t(y) * im.width + std::size_t(x)) * 4;
        // The cells show the captured bytes as they are, while the readout has gone through the
        // display profile, so the two can differ on a profiled display.
        p.rect_filled(r, 0.0f, ui::Color32::opaque(im.pixels[at], im.pixels[at + 1], im.pixels[at + 2]));
      }
    // Cell 5 of 0 to 10 is the pixel under the pointer. A white outline inside a black one keeps
    // it visible on light and dark pixels.
    const ui::Rect centre{{gx + 5 * cell, gy + 5 * cell}, {gx + 6 * cell, gy + 6 * cell}};
    p.rect_stroke(centre, 0.0f, 1.0f, ui::Color32::opaque(255, 255, 255));
    p.rect_stroke({{centre.min.x - 1.0f, centre.min.y - 1.0f}, {centre.max.x + 1.0f, centre.max.y + 1.0f}}, 0.0f, 1.0f,
                  ui::Color32::opaque(0, 0, 0));
    p.text({left + 8.0f, top + mag + 14.0f}, text, 12.0f, tk.text);
    p.text({left + 8.0f, top + mag + 34.0f}, hint1, 11.0f, tk.text);
    p.text({left + 8.0f, top + mag + 50.0f}, hint2, 11.0f, tk.text);
  }
}

bool busy(ui::Context& ctx) {
  const std::shared_ptr<Runtime> rt = runtime(ctx);
  std::lock_guard lock(rt->mutex);
  // Covers the time from the click on the button until finish, including the gap before tick takes
  // up the request.
  return !(rt->requested_by == ui::Id()) || !(rt->active_for == ui::Id());
}

bool showing(ui::Context& ctx) {
  const std::shared_ptr<Runtime> rt = runtime(ctx);
  std::lock_guard lock(rt->mutex);
  // Narrower than busy: it is false while the capture is still awaited and again once a pixel has
  // been clicked.
  return rt->waiting && !rt->snapshots.empty();
}

void cancel(ui::Context& ctx) {
  const std::shared_ptr<Runtime> rt = runtime(ctx);
  std::lock_guard lock(rt->mutex);
  rt->requested_by = ui::Id();
  // An outcome already stored is kept, so a cancel after the click does not discard the picked
  // colour. The textures are not freed here; the next tick does that through finish.
  if (!(rt->active_for == ui::Id()) && std::holds_alternative<std::monostate>(rt->outcome)) rt->outcome = Finished{};
  ctx.request_repaint();
}

void install(Seams& seams, CaptureHost host) {
  // The pick advances at the start of the drawing pass, before anything reads its state.
  // The state queries have no context of their own: they read the context the drawing
  // pass last handed over.
  auto seen = std::make_shared<ui::Context*>(nullptr);
  seams.screen_picker_window = [host = std::move(host), seen](BrevantoApp& app, ui::Ui& ui) {
    *seen = &ui.ctx();
    // Ticking first lets a new capture appear in the frame it arrives, and keeps show from drawing
    // a pick that has just ended.
    tick(app, ui.ctx(), host);
    show(app, ui);
  };
  // Until the first drawing pass the stored context is null, and both state queries answer false.
  seams.screen_picker_busy = [seen](BrevantoApp&) { return *seen != nullptr && busy(**seen); };
  seams.screen_picker_showing = [seen](BrevantoApp&) { return *seen != nullptr && showing(**seen); };
  seams.screen_picker_cancel = [](BrevantoApp&, ui::Context& ctx) { cancel(ctx); };
}

CaptureHost x11_host() {
  return [](ui::Context&) {
    // Called anew for each pick; the answer end of the job is moved out for tick to poll.
    screen_color::CaptureJob job =
        screen_color::start(screen_color::x11_source(), screen_color::window_shell_monitors(), nullptr);
    return std::move(job.answer);
  };
}

}  // namespace brevanto::interface::screen_picker
