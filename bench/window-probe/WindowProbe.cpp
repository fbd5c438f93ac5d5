// Times a program's start from outside: starts it on the X display named by
// DISPLAY and polls the server until one of its top-level windows is mapped
// and shows a frame that is not blank (more than one colour), then prints
// "window-probe ms=<elapsed>" and ends the program. No window manager runs,
// so top-level windows are the root's children. The same poll applies to
// every program, so figures compare program against program.
//
//   nolu-window-probe <limit-ms> <program> [arguments…]
//
// WINDOW_PROBE_DUMP=<file.ppm> saves the frame that ended the wait, to check
// what was taken for the first frame.
#include <xcb/xcb.h>

#include <sys/wait.h>
#include <unistd.h>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

template <class T>
struct FreeDeleter {
  void operator()(T* p) const { std::free(p); }
};
template <class T>
using Reply = std::unique_ptr<T, FreeDeleter<T>>;

// Binary PPM of a 32-bit BGRX image.
void saveFrame(const char* path, const uint8_t* data, uint16_t width, uint16_t height) {
  FILE* out = std::fopen(path, "wb");
  if (!out) return;
  std::fprintf(out, "P6\n%u %u\n255\n", unsigned(width), unsigned(height));
  for (int i = 0; i < int(width) * height; ++i) {
    const uint8_t rgb[3] = {data[i * 4 + 2], data[i * 4 + 1], data[i * 4]};
    std::fwrite(rgb, 1, 3, out);
  }
  std::fclose(out);
}

// True when the window's current contents hold more than one pixel value:
// a blank (cleared, never painted) window is one colour.
bool windowShowsFrame(xcb_connection_t* c, xcb_window_t window, uint16_t width, uint16_t height) {
  Reply<xcb_get_image_reply_t> image(
      xcb_get_image_reply(c, xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, window, 0, 0, width, height, ~0u), nullptr));
  if (!image) return false;
  const int length = xcb_get_image_data_length(image.get());
  const uint8_t* data = xcb_get_image_data(image.get());
  if (length < 8 || length < int(width) * height * 4) return false;
  // 24/32-bit visuals: compare 4-byte pixels, ignoring the padding byte.
  uint32_t first;
  std::memcpy(&first, data, 4);
  first &= 0x00ffffffu;
  for (int i = 4; i + 4 <= length; i += 4) {
    uint32_t pixel;
    std::memcpy(&pixel, data + i, 4);
    if ((pixel & 0x00ffffffu) != first) {
      if (const char* dump = std::getenv("WINDOW_PROBE_DUMP")) saveFrame(dump, data, width, height);
      return true;
    }
  }
  return false;
}

bool anyWindowShowsFrame(xcb_connection_t* c, xcb_window_t root) {
  Reply<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(c, xcb_query_tree(c, root), nullptr));
  if (!tree) return false;
  const xcb_window_t* children = xcb_query_tree_children(tree.get());
  const int count = xcb_query_tree_children_length(tree.get());
  for (int i = 0; i < count; ++i) {
    Reply<xcb_get_window_attributes_reply_t> attributes(
        xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, children[i]), nullptr));
    if (!attributes || attributes->map_state != XCB_MAP_STATE_VIEWABLE ||
        attributes->_class != XCB_WINDOW_CLASS_INPUT_OUTPUT)
      continue;
    Reply<xcb_get_geometry_reply_t> geometry(xcb_get_geometry_reply(c, xcb_get_geometry(c, children[i]), nullptr));
    // Tool windows and one-pixel helpers are not the application's window.
    if (!geometry || geometry->width < 200 || geometry->height < 200) continue;
    if (windowShowsFrame(c, children[i], geometry->width, geometry->height)) return true;
  }
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fputs("usage: nolu-window-probe <limit-ms> <program> [arguments...]\n", stderr);
    return 2;
  }
  const long limitMs = std::strtol(argv[1], nullptr, 10);
  int screenNumber = 0;
  xcb_connection_t* c = xcb_connect(nullptr, &screenNumber);
  if (xcb_connection_has_error(c)) {
    std::fputs("window-probe: no X display\n", stderr);
    return 2;
  }
  xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(c));
  for (int i = 0; i < screenNumber; ++i) xcb_screen_next(&screens);
  const xcb_window_t root = screens.data->root;
  // A window left from an earlier run would be measured instead.
  if (anyWindowShowsFrame(c, root)) {
    std::fputs("window-probe: a window already shows on this display\n", stderr);
    return 2;
  }

  const auto start = Clock::now();
  const pid_t child = fork();
  if (child == 0) {
    execvp(argv[2], argv + 2);
    _exit(127);
  }
  if (child < 0) return 2;
  double elapsedMs = -1;
  for (;;) {
    if (anyWindowShowsFrame(c, root)) {
      elapsedMs = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
      break;
    }
    int status = 0;
    if (waitpid(child, &status, WNOHANG) == child) break;
    if (Clock::now() - start > std::chrono::milliseconds(limitMs)) break;
    usleep(1000);
  }
  kill(child, SIGTERM);
  waitpid(child, nullptr, 0);
  xcb_disconnect(c);
  if (elapsedMs < 0) {
    std::puts("window-probe failed");
    return 1;
  }
  std::printf("window-probe ms=%.1f\n", elapsedMs);
  return 0;
}
