// Samples the screen of an X display (Xvfb in bench/host/run.mjs) and prints, each time the
// sampled rectangle changes, a line "MILLIS INK": the CLOCK_MONOTONIC time in milliseconds and
// how many of the rectangle's sampled pixels (every second one of every second row) differ from its
// most common colour (the background). A blank or white window has no ink; a painted screen has its
// text, fields and buttons.
//
// Usage: calamo-bench-screen-sampler X Y WIDTH HEIGHT   (runs until it is killed)
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <unordered_map>

namespace {

double NowMillis() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: %s X Y WIDTH HEIGHT\n", argv[0]);
    return 2;
  }
  const int x = std::atoi(argv[1]);
  const int y = std::atoi(argv[2]);
  const auto width = static_cast<unsigned>(std::atoi(argv[3]));
  const auto height = static_cast<unsigned>(std::atoi(argv[4]));
  Display* display = XOpenDisplay(nullptr);
  if (!display) {
    std::fprintf(stderr, "cannot open the display\n");
    return 1;
  }
  const Window root = DefaultRootWindow(display);
  uint64_t last_hash = 0;
  std::unordered_map<uint32_t, uint32_t> counts;
  for (;;) {
    const double taken = NowMillis();
    XImage* image = XGetImage(display, root, x, y, width, height, AllPlanes, ZPixmap);
    if (!image) return 1;
    counts.clear();
    uint64_t hash = 1469598103934665603ULL;
    // Every second pixel of every second row: enough to see a screen's text appear.
    for (unsigned row = 0; row < height; row += 2) {
      for (unsigned column = 0; column < width; column += 2) {
        uint32_t pixel = 0;
        if (image->bits_per_pixel == 32) {
          const char* line = image->data + static_cast<size_t>(row) * image->bytes_per_line;
          pixel = reinterpret_cast<const uint32_t*>(line)[column] & 0xffffff;
        } else {
          pixel = static_cast<uint32_t>(
              XGetPixel(image, static_cast<int>(column), static_cast<int>(row)) & 0xffffff);
        }
        ++counts[pixel];
        hash = (hash ^ pixel) * 1099511628211ULL;
      }
    }
    XDestroyImage(image);
    if (hash != last_hash) {
      last_hash = hash;
      uint32_t background = 0;
      for (const auto& [colour, count] : counts)
        background = count > background ? count : background;
      std::printf("%.1f %u\n", taken, ((width + 1) / 2) * ((height + 1) / 2) - background);
      std::fflush(stdout);
    }
  }
}
