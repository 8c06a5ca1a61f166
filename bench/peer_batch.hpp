// The peer editor's batch mode for the retouching and fill benchmarks: `gimp-console` (a GPL
// program run as its own process, never linked) started with Script-Fu batch commands in a
// folder of pictures. A peer's time is the wall time of a batch that loads the picture and
// does the work, less the wall time of a batch that loads the same picture and does nothing
// else, run just before it in the same benchmark run: what remains is the work alone, the
// start-up, the plug-in scan and the picture's load taken out.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bench_scale.hpp"
#include "base/testing/ppm.hpp"
#include "base/testing/run_tool.hpp"
#include "base/testing/temp_dir.hpp"

extern char** environ;

namespace brevanto::bench::peer_batch {

inline constexpr const char* kConsole = "/usr/bin/gimp-console";

inline bool installed() {
  std::error_code ec;
  return std::filesystem::exists(kConsole, ec);
}

// The peer's own profile folder for this benchmark process (its settings and plug-in scan
// kept apart from the user's and from other runs), removed at exit.
inline const std::filesystem::path& profile() {
  static const testing::TempDir dir("brevanto-bench-peer-profile");
  return dir.path;
}

struct BatchRun {
  bool ok = false;       // exit status 0 and no Script-Fu error in the output
  double seconds = 0.0;  // the wall time of the whole process
  std::string out;       // what it printed (both streams)
};

// Runs `gimp-console` without its interface or fonts (-i -f; its brushes stay, the paint
// tools need them) on the batch commands `script` and then the quit, in `folder`, which the
// script's relative file names are read from. A failed batch command, or a plug-in's error inside one, still ends with status 0, so
// their reports in the output fail the run as well (the peer's complaint at exit that it could
// not save its settings into the bare profile folder is no failure of the work).
inline BatchRun run(const std::filesystem::path& folder, const std::string& script) {
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e)
    if (std::string_view(*e).substr(0, 15) != "GIMP2_DIRECTORY") env.emplace_back(*e);
  env.push_back("GIMP2_DIRECTORY=" + profile().string());
  testing::ToolSetup setup;
  setup.cwd = folder;
  setup.errors = testing::ToolErrors::WithOutput;
  setup.env = std::move(env);
  const auto t0 = std::chrono::steady_clock::now();
  testing::ToolRun r = testing::run_tool({kConsole, "-i", "-f", "-b", script, "-b", "(gimp-quit 0)"}, setup);
  const auto t1 = std::chrono::steady_clock::now();
  BatchRun out;
  out.seconds = std::chrono::duration<double>(t1 - t0).count();
  out.ok = r.status == 0 && r.out.find("execution error") == std::string::npos &&
           r.out.find("*** Error") == std::string::npos;
  out.out = std::move(r.out);
  return out;
}

// The batch command that loads `file` (a name in the run's folder) as `img` with its layer as
// `d`, then runs `body` on them.
inline std::string on_picture(const std::string& file, const std::string& body) {
  return "(let* ((img (car (gimp-file-load RUN-NONINTERACTIVE \"" + file + "\" \"" + file +
         "\"))) (d (car (gimp-image-get-active-drawable img)))) " + body + ")";
}

// One timing of `work` on the picture `file`: the batch with it less the batch without it
// (both load the picture; `before_and_after` runs in both, a save of the result, say). Empty
// when either batch failed; its output is then in `failure`.
inline std::optional<double> work_seconds(const std::filesystem::path& folder, const std::string& file,
                                          const std::string& work, const std::string& before_and_after,
                                          std::string& failure) {
  // The first batch in a fresh profile scans every plug-in and writes what it found; it runs
  // once, untimed, so that neither batch of the first timing pays for it.
  static const bool warmed = run(profile(), "(gimp-message \"ready\")").ok;
  (void)warmed;
  const BatchRun empty = run(folder, on_picture(file, "(gimp-message \"loaded\") " + before_and_after));
  if (!empty.ok) {
    failure = empty.out;
    return std::nullopt;
  }
  const BatchRun full = run(folder, on_picture(file, work + " " + before_and_after));
  if (!full.ok) {
    failure = full.out;
    return std::nullopt;
  }
  return full.seconds - empty.seconds;
}

// An 8-bit P6 picture as the peer writes it (a comment line after the magic); false when the
// file is not one of `w` x `h`.
inline bool read_peer_ppm(const std::filesystem::path& path, int w, int h, std::vector<std::uint8_t>& rgb) {
  std::ifstream f(path, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  std::size_t at = 0;
  std::vector<long> fields;  // the magic's number, the width, the height, the maximum
  while (fields.size() < 4 && at < bytes.size()) {
    const char c = bytes[at];
    if (c == '#') {
      while (at < bytes.size() && bytes[at] != '\n') ++at;
    } else if (c == ' ' || c == '\n' || c == '\r' || c == '\t') {
      ++at;
    } else if (fields.empty()) {
      if (bytes.compare(at, 2, "P6") != 0) return false;
      fields.push_back(6);
      at += 2;
    } else {
      long v = 0;
      std::size_t digits = 0;
      for (; at < bytes.size() && bytes[at] >= '0' && bytes[at] <= '9' && digits < 9; ++at, ++digits)
        v = v * 10 + (bytes[at] - '0');
      if (digits == 0) return false;
      fields.push_back(v);
    }
  }
  ++at;  // the one white-space byte before the samples
  const std::size_t n = std::size_t(w) * std::size_t(h) * 3;
  if (fields.size() != 4 || fields[1] != w || fields[2] != h || fields[3] != 255 || bytes.size() < at + n) return false;
  rgb.assign(bytes.begin() + std::ptrdiff_t(at), bytes.begin() + std::ptrdiff_t(at + n));
  return true;
}

// The peer's fill of a hole: how long its work took and the picture it left.
struct PeerFill {
  double seconds = 0.0;
  std::vector<std::uint8_t> rgb;
};

// The batch command that fills the hole of the picture `d`: Debian 12's plug-in collection
// ships no heal-selection plug-in (nor its synthesis core, `plug-in-resynthesizer`), so the
// peer's content-aware fill is the patch-based `inpaint` of `plug-in-gmic-qt` (patches of
// 7 x 7, its other settings its own), run on the layer with the hole's mask made from its key
// colour, pure red, and dropped after.
inline const char* kPatchInpaint =
    "(plug-in-gmic-qt RUN-NONINTERACTIVE img d 1 0 \"+select_color 0,255,0,0 inpaint[0] [1],7 rm[1]\")";

// Fills the pixels of the 8-bit RGB picture `rgb` (`w` x `h`) where `hole` is set with the
// peer's patch-based inpainting. The hole is handed over painted in the key colour, so the
// picture may hold no pure red outside it. Timed as the batch less the batch that only loads
// and saves the picture. Empty, with the reason in `failure`, when the peer could not run
// or the run is at a reduced scale.
inline std::optional<PeerFill> patch_inpaint(int w, int h, std::vector<std::uint8_t> rgb,
                                             const std::vector<std::uint8_t>& hole, std::string& failure) {
  if (!installed()) {
    failure = "gimp-console is not installed";
    return std::nullopt;
  }
  // The fill benchmarks keep their pictures' sizes at every scale, and the peer's fill of
  // them takes half a minute on nine cores: the smoke run (a reduced scale) leaves it out.
  if (bench_scale::scale() < 1.0) {
    failure = "the peer's fill runs at full scale only";
    return std::nullopt;
  }
  for (std::size_t i = 0; i < hole.size(); ++i) {
    std::uint8_t* p = rgb.data() + i * 3;
    if (hole[i]) {
      p[0] = 255, p[1] = 0, p[2] = 0;
    } else if (p[0] == 255 && p[1] == 0 && p[2] == 0) {
      failure = "the picture holds the key colour outside the hole";
      return std::nullopt;
    }
  }
  const testing::TempDir dir("brevanto-bench-fill-peer");
  if (dir.path.empty()) {
    failure = "no temporary folder";
    return std::nullopt;
  }
  testing::write_ppm(dir.path / "holed.ppm", w, h, rgb);
  const std::string save = "(file-ppm-save RUN-NONINTERACTIVE img (car (gimp-image-get-active-drawable img)) "
                           "\"filled.ppm\" \"filled.ppm\" 1)";
  const std::optional<double> s = work_seconds(dir.path, "holed.ppm", kPatchInpaint, save, failure);
  if (!s) return std::nullopt;
  PeerFill out;
  out.seconds = *s;
  if (!read_peer_ppm(dir.path / "filled.ppm", w, h, out.rgb)) {
    failure = "the peer's result is not a " + std::to_string(w) + " x " + std::to_string(h) + " picture";
    return std::nullopt;
  }
  return out;
}

// One timed iteration of a benchmark case over the peer's fill: the peer's time set as the
// iteration's, or the case skipped with the reason (also written to standard error). Empty
// when skipped; the case then returns.
inline std::optional<PeerFill> fill_iteration(benchmark::State& state, int w, int h, std::vector<std::uint8_t> rgb,
                                              const std::vector<std::uint8_t>& hole) {
  std::string failure;
  std::optional<PeerFill> f = patch_inpaint(w, h, std::move(rgb), hole, failure);
  if (!f) {
    std::fprintf(stderr, "%s\n", failure.c_str());
    state.SkipWithError(("the peer's fill did not run: " + failure.substr(0, 200)).c_str());
    return std::nullopt;
  }
  state.SetIterationTime(std::max(f->seconds, 1e-6));
  return f;
}

}  // namespace brevanto::bench::peer_batch
