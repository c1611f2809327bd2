/*
 * Watches and drives a program's windows from outside through Xlib. A depth-first walk from the
 * root window turns a title into a window, whose rectangle in root coordinates can be captured
 * from the screen, then counted by colour or written as PNG. The X calls share the connection the
 * constructor opens, and since X errors are ignored, a window that vanishes midway shows up as a
 * zero or null result, passed on as an empty optional or false. Map events queue on that
 * connection until they are drained, so watching has to start before the program of interest does.
 */
#include "XDisplay.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <png.h>

#include <cstdio>
#include <functional>
#include <stdexcept>

#include "platform/Process.h"

namespace Vintrel::Snapshot {
namespace {

// Windows come and go while the tree is walked; Xlib's default handler
// would end the test process on the first BadWindow.
int IgnoreXError(Display*, XErrorEvent*) { return 0; }

// The WM_NAME text as stored, whatever its encoding (JUCE stores UTF-8,
// which XFetchName refuses).
std::string WindowTitle(Display* display, Window window) {
  XTextProperty property;
  std::string title;
  // A window that has no name or is already gone gives an empty string. nitems carries the length,
  // so the text is not cut at a zero byte.
  if (XGetWMName(display, window, &property) != 0 && property.value != nullptr) {
    title.assign(reinterpret_cast<const char*>(property.value), property.nitems);
    XFree(property.value);
  }
  return title;
}

bool Viewable(Display* display, Window window, XWindowAttributes& attributes) {
  return XGetWindowAttributes(display, window, &attributes) != 0 && attributes.map_state == IsViewable;
}

// Tests a window before its children, so with repeated titles the first in that order wins. A
// match that is not viewable does not end the walk: its children are still searched.
std::optional<Window> Search(Display* display, Window window, const std::string& title) {
  XWindowAttributes attributes;
  if (WindowTitle(display, window) == title && Viewable(display, window, attributes)) return window;
  Window root = 0;
  Window parent = 0;
  Window* children = nullptr;
  unsigned count = 0;
  if (XQueryTree(display, window, &root, &parent, &children, &count) == 0) return std::nullopt;
  std::optional<Window> found;
  // Ends through the loop condition, not a return, so the child list is freed after a match too.
  for (unsigned i = 0; i < count && !found; ++i) found = Search(display, children[i], title);
  if (children != nullptr) XFree(children);
  return found;
}

}  // namespace

int Pixels::Count(const Rect& area, std::uint32_t colour) const {
  int count = 0;
  for (int y = area.y; y < area.y + area.height; ++y) {
    for (int x = area.x; x < area.x + area.width; ++x) count += At(x, y) == colour ? 1 : 0;
  }
  return count;
}

int Pixels::CountDark(const Rect& area) const {
  int count = 0;
  for (int y = area.y; y < area.y + area.height; ++y) {
    for (int x = area.x; x < area.x + area.width; ++x) {
      const std::uint32_t p = At(x, y);
      // Compares the channel average with 0x60 without dividing: 0x5f5f5f sums to 285, under 288,
      // and counts, while 0x606060 sums to exactly 288 and does not.
      count += ((p >> 16) & 0xff) + ((p >> 8) & 0xff) + (p & 0xff) < 3 * 0x60 ? 1 : 0;
    }
  }
  return count;
}

XDisplay::XDisplay() : display_(XOpenDisplay(nullptr)) {
  if (display_ == nullptr) throw std::runtime_error("cannot open the X display (is DISPLAY set?)");
  XSetErrorHandler(IgnoreXError);
  // A window manager makes these before any program starts, and programs
  // look them up only once, when they start: without one, as on a bare
  // virtual display, CloseWindow would send atoms they never learnt.
  XInternAtom(display_, "WM_PROTOCOLS", False);
  XInternAtom(display_, "WM_DELETE_WINDOW", False);
  XSync(display_, False);
}

XDisplay::~XDisplay() { XCloseDisplay(display_); }

std::optional<Rect> XDisplay::FindWindow(const std::string& title) {
  const Window root = DefaultRootWindow(display_);
  const std::optional<Window> window = Search(display_, root, title);
  if (!window) return std::nullopt;
  XWindowAttributes attributes;
  if (!Viewable(display_, *window, attributes)) return std::nullopt;
  int x = 0;
  int y = 0;
  Window child = 0;
  // The position in the attributes is relative to the parent, which may be a window manager's
  // frame, so the window's own corner is translated to the root instead.
  if (XTranslateCoordinates(display_, *window, root, 0, 0, &x, &y, &child) == 0) return std::nullopt;
  return Rect{x, y, attributes.width, attributes.height};
}

bool XDisplay::CloseWindow(const std::string& title) {
  const std::optional<Window> window = Search(display_, DefaultRootWindow(display_), title);
  if (!window) return false;
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = *window;
  event.xclient.message_type = XInternAtom(display_, "WM_PROTOCOLS", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(XInternAtom(display_, "WM_DELETE_WINDOW", False));
  event.xclient.data.l[1] = CurrentTime;
  // No event mask: the event goes to the client that made the window.
  const bool sent = XSendEvent(display_, *window, False, NoEventMask, &event) != 0;
  // Waits until the server has handled the request. A true result means the message was sent, not
  // that the window has closed.
  XSync(display_, False);
  return sent;
}

void XDisplay::WatchMappedWindows() {
  // On the root window this mask covers direct children only. The sync puts it in force before
  // returning, so a program started afterwards cannot map a window unnoticed.
  XSelectInput(display_, DefaultRootWindow(display_), SubstructureNotifyMask);
  XSync(display_, False);
}

std::vector<std::string> XDisplay::MappedTitles() {
  std::vector<std::string> titles;
  // The round trip brings in events the server has already sent, and False keeps them queued.
  // XPending then guards XNextEvent, which would block on an empty queue.
  XSync(display_, False);
  while (XPending(display_) > 0) {
    XEvent event;
    XNextEvent(display_, &event);
    if (event.type == MapNotify) titles.push_back(WindowTitle(display_, event.xmap.window));
  }
  return titles;
}

std::optional<Pixels> XDisplay::Capture(const Rect& area) {
  // Reads the root window, so anything lying over the area is in the picture. An area reaching off
  // the screen makes the request fail and gives nullopt.
  XImage* image = XGetImage(display_, DefaultRootWindow(display_), area.x, area.y, static_cast<unsigned>(area.width),
                            static_cast<unsigned>(area.height), AllPlanes, ZPixmap);
  if (image == nullptr) return std::nullopt;
  Pixels pixels{area.width, area.height, {}};
  pixels.rgb.reserve(static_cast<std::size_t>(area.width) * area.height);
  for (int y = 0; y < area.height; ++y) {
    // The mask drops bits above the 24 colour bits, which would otherwise upset comparisons with a
    // 0xRRGGBB value.
    for (int x = 0; x < area.width; ++x) pixels.rgb.push_back(XGetPixel(image, x, y) & 0xffffff);
  }
  XDestroyImage(image);
  return pixels;
}

void SavePng(const Pixels& pixels, const std::string& path) {
  FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) throw std::runtime_error("cannot write " + path);
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  // libpng reports errors by jumping back here with a nonzero value, so this must be set before
  // the writing calls below.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    std::fclose(file);
    throw std::runtime_error("cannot encode " + path);
  }
  png_init_io(png, file);
  png_set_IHDR(png, info, static_cast<png_uint_32>(pixels.width), static_cast<png_uint_32>(pixels.height), 8,
               PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  std::vector<png_byte> row(static_cast<std::size_t>(pixels.width) * 3);
  for (int y = 0; y < pixels.height; ++y) {
    for (int x = 0; x < pixels.width; ++x) {
      const std::uint32_t p = pixels.At(x, y);
      // The casts keep the low 8 bits: 0x123456 becomes 0x12, 0x34, 0x56.
      row[3 * x] = static_cast<png_byte>(p >> 16);
      row[3 * x + 1] = static_cast<png_byte>(p >> 8);
      row[3 * x + 2] = static_cast<png_byte>(p);
    }
    png_write_row(png, row.data());
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  std::fclose(file);
}

bool Click(int x, int y) {
  // With --sync xdotool waits for the pointer to arrive before it clicks.
  return Engine::Platform::SpawnAndWait("/usr/bin/xdotool", {"mousemove", "--sync", std::to_string(x),
                                                          std::to_string(y), "click", "1"}) == 0;
}

}  // namespace Vintrel::Snapshot
