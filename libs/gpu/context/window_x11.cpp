#include "gpu/context/window_x11.hpp"

#include <algorithm>
#include <cstdio>
#include <optional>

#include <SDL.h>
#include <SDL_syswm.h>
#include <epoxy/glx.h>
#if defined(SDL_VIDEO_DRIVER_X11)
#include <sys/ipc.h>
#include <sys/shm.h>
#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>

#include "gpu/context/x11_error_trap.hpp"
#endif

namespace brevanto::gpu {

void set_window_class(SDL_Window* window, const std::string& window_class) {
#if defined(SDL_VIDEO_DRIVER_X11)
  if (window_class.empty()) return;
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (SDL_GetWindowWMInfo(window, &info) != SDL_TRUE || info.subsystem != SDL_SYSWM_X11) return;
  Display* display = info.info.x11.display;
  const ::Window id = info.info.x11.window;
  XClassHint current{nullptr, nullptr};
  const bool had = XGetClassHint(display, id, &current) != 0;
  std::string name = had && current.res_name != nullptr ? current.res_name : "brevanto";
  if (current.res_name != nullptr) XFree(current.res_name);
  if (current.res_class != nullptr) XFree(current.res_class);
  std::string klass = window_class;
  XClassHint hint{name.data(), klass.data()};
  XSetClassHint(display, id, &hint);
  XFlush(display);
#else
  (void)window;
  (void)window_class;
#endif
}

namespace {

#if defined(SDL_VIDEO_DRIVER_X11)
int shm_request_code = 0;
XErrorHandler earlier_handler = nullptr;

int lost_frame_or_earlier(Display* display, XErrorEvent* e) {
  if (is_lost_resize_frame(e->request_code, e->minor_code, e->error_code, shm_request_code)) {
    std::fprintf(stderr, "brevanto: a frame presented during a resize was refused by the X server (error %d); "
                 "the next frame is drawn at the new size\n", int(e->error_code));
    return 0;
  }
  return earlier_handler != nullptr ? earlier_handler(display, e) : 0;
}
#endif

}  // namespace

bool is_lost_resize_frame(int major, int minor, int error_code, int shm_major) {
  constexpr int kShmPutImage = 3;  // X_ShmPutImage
  constexpr int kBadValue = 2, kBadMatch = 8;
  return shm_major > 0 && major == shm_major && minor == kShmPutImage &&
         (error_code == kBadValue || error_code == kBadMatch);
}

void survive_x11_resize_present_errors(SDL_Window* window) {
#if defined(SDL_VIDEO_DRIVER_X11)
  static bool installed = false;
  if (installed) return;
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (SDL_GetWindowWMInfo(window, &info) != SDL_TRUE || info.subsystem != SDL_SYSWM_X11) return;
  int event = 0, error = 0;
  if (XQueryExtension(info.info.x11.display, "MIT-SHM", &shm_request_code, &event, &error) == 0) return;
  installed = true;
  earlier_handler = XSetErrorHandler(lost_frame_or_earlier);
#else
  (void)window;
#endif
}

bool unmanaged_x11_window(SDL_Window* window) {
#if defined(SDL_VIDEO_DRIVER_X11)
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (SDL_GetWindowWMInfo(window, &info) != SDL_TRUE || info.subsystem != SDL_SYSWM_X11) return false;
  Display* display = info.info.x11.display;
  const Atom check = XInternAtom(display, "_NET_SUPPORTING_WM_CHECK", True);
  if (check == None) return true;
  // The window a window's _NET_SUPPORTING_WM_CHECK names; none when it has no such property
  // or the window is gone (its BadWindow caught).
  const auto named_by = [&](::Window w) -> std::optional<::Window> {
    X11ErrorTrap trap(display);
    Atom type = None;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    const int got = XGetWindowProperty(display, w, check, 0, 1, False, XA_WINDOW, &type, &format, &items, &after, &data);
    std::optional<::Window> out;
    if (got == Success && !trap.failed() && type == XA_WINDOW && format == 32 && items == 1 && data != nullptr)
      out = static_cast<::Window>(*reinterpret_cast<const unsigned long*>(data));
    if (data != nullptr) XFree(data);
    return out;
  };
  // A window manager names its check window on the root, and the check window names itself.
  // One that ended without tidying up (killed, crashed) leaves the root naming a window that
  // is gone, or whose id has since gone to a window without the property: nobody manages
  // the window then.
  const std::optional<::Window> check_window = named_by(DefaultRootWindow(display));
  return !(check_window && named_by(*check_window) == check_window);
#else
  (void)window;
  return false;
#endif
}

void place_x11_window(SDL_Window* window) {
#if defined(SDL_VIDEO_DRIVER_X11)
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (SDL_GetWindowWMInfo(window, &info) != SDL_TRUE || info.subsystem != SDL_SYSWM_X11) return;
  Display* display = info.info.x11.display;
  const ::Window id = info.info.x11.window;
  int x = 0, y = 0, w = 0, h = 0;
  SDL_GetWindowPosition(window, &x, &y);
  SDL_GetWindowSize(window, &w, &h);
  if (w <= 0 || h <= 0) return;
  XWindowAttributes now{};
  if (XGetWindowAttributes(display, id, &now) == 0) return;
  if (now.width == w && now.height == h && now.x == x && now.y == y) return;
  XMoveResizeWindow(display, id, x, y, static_cast<unsigned>(w), static_cast<unsigned>(h));
  XFlush(display);
#else
  (void)window;
#endif
}

bool set_x11_title(SDL_Window* window, const std::string& title) {
#if defined(SDL_VIDEO_DRIVER_X11)
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (SDL_GetWindowWMInfo(window, &info) != SDL_TRUE || info.subsystem != SDL_SYSWM_X11) return false;
  Display* display = info.info.x11.display;
  const ::Window id = info.info.x11.window;
  const Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
  const auto* bytes = reinterpret_cast<const unsigned char*>(title.data());
  // A very long title is cut at a character's start.
  std::size_t length = std::min<std::size_t>(title.size(), 4096);
  while (length < title.size() && length > 0 && (bytes[length] & 0xC0) == 0x80) --length;
  for (const char* name : {"WM_NAME", "_NET_WM_NAME"})
    XChangeProperty(display, id, XInternAtom(display, name, False), utf8, 8, PropModeReplace, bytes,
                    static_cast<int>(length));
  XFlush(display);
  return true;
#else
  (void)window;
  (void)title;
  return false;
#endif
}

std::optional<std::string> x11_title(SDL_Window* window) {
#if defined(SDL_VIDEO_DRIVER_X11)
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (SDL_GetWindowWMInfo(window, &info) != SDL_TRUE || info.subsystem != SDL_SYSWM_X11) return std::nullopt;
  Display* display = info.info.x11.display;
  Atom type = None;
  int format = 0;
  unsigned long items = 0, after = 0;
  unsigned char* data = nullptr;
  const int got = XGetWindowProperty(display, info.info.x11.window, XInternAtom(display, "_NET_WM_NAME", False), 0,
                                     1024, False, XInternAtom(display, "UTF8_STRING", False), &type, &format, &items,
                                     &after, &data);
  std::optional<std::string> out;
  if (got == Success && data != nullptr && format == 8) out = std::string(reinterpret_cast<const char*>(data), items);
  if (data != nullptr) XFree(data);
  return out;
#else
  (void)window;
  return std::nullopt;
#endif
}

void start_x11_move_resize(SDL_Window* window, int edge) {
#if defined(SDL_VIDEO_DRIVER_X11)
  // The window manager's numbering: 0-7 the edges clockwise from the top-left corner, 8 a move.
  static constexpr long kDirection[9] = {8, 1, 5, 7, 3, 0, 2, 6, 4};
  if (edge < 0 || edge > 8 || unmanaged_x11_window(window)) return;
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (SDL_GetWindowWMInfo(window, &info) != SDL_TRUE || info.subsystem != SDL_SYSWM_X11) return;
  Display* display = info.info.x11.display;
  const ::Window id = info.info.x11.window;
  ::Window root = 0, child = 0;
  int rx = 0, ry = 0, wx = 0, wy = 0;
  unsigned int mask = 0;
  if (XQueryPointer(display, id, &root, &child, &rx, &ry, &wx, &wy, &mask) == 0) return;
  // The window manager takes the pointer only once this client lets it go.
  XUngrabPointer(display, CurrentTime);
  XEvent ev{};
  ev.xclient.type = ClientMessage;
  ev.xclient.window = id;
  ev.xclient.message_type = XInternAtom(display, "_NET_WM_MOVERESIZE", False);
  ev.xclient.format = 32;
  ev.xclient.data.l[0] = rx;
  ev.xclient.data.l[1] = ry;
  ev.xclient.data.l[2] = kDirection[edge];
  ev.xclient.data.l[3] = 1;  // the primary button
  ev.xclient.data.l[4] = 1;  // from a normal application
  XSendEvent(display, DefaultRootWindow(display), False, SubstructureRedirectMask | SubstructureNotifyMask, &ev);
  XFlush(display);
#else
  (void)window;
  (void)edge;
#endif
}

bool copy_sub_buffers(std::span<const std::array<std::int32_t, 4>> rects, std::int32_t height) {
  Display* display = glXGetCurrentDisplay();
  const GLXDrawable drawable = glXGetCurrentDrawable();
  if (display == nullptr || drawable == 0) return false;
  // The extension is a property of the display's GLX, asked once per display.
  static Display* asked = nullptr;
  static bool has = false;
  if (asked != display) {
    asked = display;
    has = epoxy_has_glx_extension(display, DefaultScreen(display), "GLX_MESA_copy_sub_buffer");
  }
  if (!has) return false;
  // GLX counts rows from the bottom.
  for (const auto& [x, y, w, h] : rects) glXCopySubBufferMESA(display, drawable, x, height - y - h, w, h);
  return true;
}

#if defined(SDL_VIDEO_DRIVER_X11)
struct X11SharedImage::State {
  Display* display = nullptr;
  ::Window window = 0;
  Visual* visual = nullptr;
  int depth = 0;
  GC gc = nullptr;
  bool broken = false;  // the server could not attach a segment
  // The current segment and the image over it; none before the first pixels().
  XShmSegmentInfo segment{};
  XImage* image = nullptr;

  void drop() {
    if (image == nullptr) return;
    XShmDetach(display, &segment);
    XSync(display, False);  // the server lets go of the segment before it is unmapped
    XDestroyImage(image);   // frees the image's record only: the data is the segment's
    shmdt(segment.shmaddr);
    image = nullptr;
    segment = {};
  }
};
#else
struct X11SharedImage::State {};
#endif

X11SharedImage::X11SharedImage(std::unique_ptr<State> state) : s_(std::move(state)) {}

X11SharedImage::~X11SharedImage() {
#if defined(SDL_VIDEO_DRIVER_X11)
  s_->drop();
  if (s_->gc != nullptr) XFreeGC(s_->display, s_->gc);
#endif
}

std::unique_ptr<X11SharedImage> X11SharedImage::create(SDL_Window* window) {
#if defined(SDL_VIDEO_DRIVER_X11)
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (SDL_GetWindowWMInfo(window, &info) != SDL_TRUE || info.subsystem != SDL_SYSWM_X11) return nullptr;
  Display* display = info.info.x11.display;
  if (XShmQueryExtension(display) == False) return nullptr;
  XWindowAttributes a{};
  if (XGetWindowAttributes(display, info.info.x11.window, &a) == 0 || a.visual == nullptr) return nullptr;
  // 32-bit pixels, blue in the lowest byte of a value the server reads least significant
  // byte first: bytes blue, green, red. The GL driver's own puts go through the same visual
  // (SDL's GL windows often have a DirectColor one), so the same values show the same.
  const Visual& v = *a.visual;
  if ((v.c_class != TrueColor && v.c_class != DirectColor) || (a.depth != 24 && a.depth != 32) || v.red_mask != 0xff0000ul ||
      v.green_mask != 0xff00ul || v.blue_mask != 0xfful || ImageByteOrder(display) != LSBFirst)
    return nullptr;
  int formats = 0;
  XPixmapFormatValues* f = XListPixmapFormats(display, &formats);
  bool bits32 = false;
  for (int i = 0; i < formats; ++i) bits32 = bits32 || (f[i].depth == a.depth && f[i].bits_per_pixel == 32);
  if (f != nullptr) XFree(f);
  if (!bits32) return nullptr;
  auto s = std::make_unique<State>();
  s->display = display;
  s->window = info.info.x11.window;
  s->visual = a.visual;
  s->depth = a.depth;
  s->gc = XCreateGC(display, s->window, 0, nullptr);
  if (s->gc == nullptr) return nullptr;
  XSetGraphicsExposures(display, s->gc, False);
  return std::unique_ptr<X11SharedImage>(new X11SharedImage(std::move(s)));
#else
  (void)window;
  return nullptr;
#endif
}

bool X11SharedImage::usable() const {
#if defined(SDL_VIDEO_DRIVER_X11)
  return !s_->broken;
#else
  return false;
#endif
}

std::uint8_t* X11SharedImage::pixels(std::uint32_t width, std::uint32_t height) {
#if defined(SDL_VIDEO_DRIVER_X11)
  State& s = *s_;
  if (s.image != nullptr && std::uint32_t(s.image->width) == width && std::uint32_t(s.image->height) == height)
    return reinterpret_cast<std::uint8_t*>(s.image->data);
  s.drop();
  const std::uint64_t bytes = std::uint64_t{width} * height * 4;
  if (s.broken || width == 0 || height == 0 || bytes > kMaxBytes) return nullptr;
  const int id = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
  if (id < 0) return nullptr;
  void* at = shmat(id, nullptr, 0);
  if (at == reinterpret_cast<void*>(-1)) {
    shmctl(id, IPC_RMID, nullptr);
    return nullptr;
  }
  s.segment.shmid = id;
  s.segment.shmaddr = static_cast<char*>(at);
  s.segment.readOnly = True;  // the server only reads it
  XImage* image = XShmCreateImage(s.display, s.visual, unsigned(s.depth), ZPixmap, s.segment.shmaddr, &s.segment,
                                  width, height);
  bool attached = false;
  if (image != nullptr && image->bits_per_pixel == 32 && std::uint64_t(image->bytes_per_line) == std::uint64_t{width} * 4) {
    X11ErrorTrap trap(s.display);
    XShmAttach(s.display, &s.segment);
    attached = !trap.failed();
    s.broken = !attached;
  }
  // Marked for removal now: it goes once both sides have let it go, even if this process ends.
  shmctl(id, IPC_RMID, nullptr);
  if (!attached) {
    if (image != nullptr) XDestroyImage(image);
    shmdt(at);
    s.segment = {};
    return nullptr;
  }
  s.image = image;
  return reinterpret_cast<std::uint8_t*>(s.image->data);
#else
  (void)width;
  (void)height;
  return nullptr;
#endif
}

bool X11SharedImage::put(std::span<const std::array<std::int32_t, 4>> rects) {
#if defined(SDL_VIDEO_DRIVER_X11)
  State& s = *s_;
  if (s.image == nullptr) return false;
  for (const auto& [x, y, w, h] : rects) {
    if (x < 0 || y < 0 || w <= 0 || h <= 0 || std::int64_t{x} + w > s.image->width ||
        std::int64_t{y} + h > s.image->height)
      continue;
    XShmPutImage(s.display, s.window, s.gc, s.image, x, y, x, y, unsigned(w), unsigned(h), False);
  }
  // The round trip: the server has read the memory once it answers.
  XSync(s.display, False);
  return true;
#else
  (void)rects;
  return false;
#endif
}

}  // namespace brevanto::gpu
