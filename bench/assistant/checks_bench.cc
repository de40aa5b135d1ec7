// The rule-based writing checks on one section of about 20,000 words, against the floor of
// reading the same HTML in-process: parsing it (gumbo) and counting its words. Both run in the
// same process on the same text, alternating, and the figure is the ratio of the medians.
//
// Usage: calamo-checks-bench --text SECTION.html [--runs N]
#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "assistant/writing_checks.h"
#include "common/word_count.h"

namespace {

using Clock = std::chrono::steady_clock;

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  std::string path;
  int runs = 21;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string flag = argv[i];
    if (flag == "--text") path = argv[i + 1];
    if (flag == "--runs") runs = std::max(3, std::atoi(argv[i + 1]));
  }
  if (path.empty()) {
    std::fprintf(stderr, "usage: calamo-checks-bench --text SECTION.html [--runs N]\n");
    return 2;
  }
  std::ifstream in(path);
  std::stringstream buffer;
  buffer << in.rdbuf();
  const std::string html = buffer.str();
  const size_t words = calamo::backend::CountWords(html);

  std::vector<double> floor_ms, checks_ms;
  size_t findings = 0, sink = 0;
  for (int r = 0; r < runs; ++r) {
    auto start = Clock::now();
    const auto parsed = calamo::backend::assistant::ExtractText(html);
    sink += parsed.size() + calamo::backend::CountWords(html);
    floor_ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());

    start = Clock::now();
    const auto found =
        calamo::backend::assistant::RunWritingChecks(calamo::backend::assistant::ExtractText(html));
    checks_ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    findings = found.size();
  }
  const double floor = Median(floor_ms), checks = Median(checks_ms);
  std::printf("writing checks on %zu words (%zu bytes of HTML), %d runs, %zu findings (%zu)\n",
              words, html.size(), runs, findings, sink % 10);
  std::printf("  parse and count (floor): p50 %.2f ms\n", floor);
  std::printf("  parse and checks:        p50 %.2f ms\n", checks);
  std::printf("  ratio %.2fx (goal: at most 3x)\n", checks / floor);
  return checks / floor <= 3.0 ? 0 : 1;
}
