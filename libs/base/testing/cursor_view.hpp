// The cursor the X server shows, read by a connection of the test's own (XFixes), and the
// server's pictures of cursor-font glyphs on a small window of ours: the independent view
// the window tests compare a program's cursors with. Links X11 and Xfixes.
#pragma once

#include <X11/Xlib.h>
#include <X11/extensions/Xfixes.h>

#include <algorithm>
#include <cstddef>
#include <initializer_list>
#include <string>
#include <vector>

namespace brevanto::testing {

// The cursor the X server shows at the pointer, as XFixes reports it.
struct ShownCursor {
  int width = 0, height = 0, xhot = 0, yhot = 0;
  std::vector<unsigned long> argb;
  bool operator==(const ShownCursor&) const = default;
  // No pixel of it can be seen (the cursor is hidden).
  bool invisible() const {
    return std::all_of(argb.begin(), argb.end(), [](unsigned long p) { return (p >> 24) == 0; });
  }
};

class CursorView {
 public:
  explicit CursorView(const std::string& display) : d_(XOpenDisplay(display.c_str())) {
    int event_base = 0, error_base = 0;
    if (d_ && !XFixesQueryExtension(d_, &event_base, &error_base)) {
      XCloseDisplay(d_);
      d_ = nullptr;
    }
  }
  ~CursorView() {
    if (d_) XCloseDisplay(d_);
  }
  CursorView(const CursorView&) = delete;
  CursorView& operator=(const CursorView&) = delete;
  bool ok() const { return d_ != nullptr; }

  ShownCursor shown() {
    XSync(d_, False);
    ShownCursor out;
    if (XFixesCursorImage* img = XFixesGetCursorImage(d_)) {
      out.width = img->width;
      out.height = img->height;
      out.xhot = img->xhot;
      out.yhot = img->yhot;
      out.argb.assign(img->pixels, img->pixels + std::size_t{img->width} * img->height);
      XFree(img);
    }
    return out;
  }

  // The picture the server shows for one glyph of the cursor font, defined on a small
  // window of ours at (x, y) with the pointer moved into it.
  ShownCursor font_cursor(unsigned shape, int x, int y) { return font_cursors({shape}, x, y).front(); }
  // The same for several glyphs, one after the other on one window.
  std::vector<ShownCursor> font_cursors(std::initializer_list<unsigned> shapes, int x, int y) {
    const Window w = XCreateSimpleWindow(d_, DefaultRootWindow(d_), x, y, 40, 40, 0, 0, 0);
    XMapRaised(d_, w);
    XSync(d_, False);
    std::vector<ShownCursor> out;
    for (unsigned shape : shapes) {
      const Cursor c = XCreateFontCursor(d_, shape);
      XDefineCursor(d_, w, c);
      XWarpPointer(d_, 0, w, 0, 0, 0, 0, 20, 20);
      out.push_back(shown());
      XFreeCursor(d_, c);
    }
    XDestroyWindow(d_, w);
    XSync(d_, False);
    return out;
  }

 private:
  Display* d_ = nullptr;
};

}  // namespace brevanto::testing
