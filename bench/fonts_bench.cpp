// Fonts: the system font database built to its family list, beside fontconfig's own
// listing (FcFontList) of the same configuration; and the peak resident memory of each,
// each measured once in a fresh process of this program (the database maps a font file
// only when a face of it is first used, so listing the families should cost little more
// than fontconfig's listing, with fonts-noto-cjk's large collections installed).
#include <benchmark/benchmark.h>
#include <fontconfig/fontconfig.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "ratio_reporter.hpp"
#include "text/fonts/font_db.hpp"

extern char** environ;

namespace brevanto {
namespace {

// fontconfig's listing of every face with the fields the database reads, and the family
// names taken out of it.
std::size_t fontconfig_listing() {
  FcInit();
  FcPattern* pat = FcPatternCreate();
  FcObjectSet* os = FcObjectSetBuild(FC_FAMILY, FC_FILE, FC_INDEX, FC_WEIGHT, FC_SLANT, nullptr);
  FcFontSet* set = FcFontList(FcConfigGetCurrent(), pat, os);
  std::vector<std::string> families;
  if (set != nullptr) {
    for (int i = 0; i < set->nfont; ++i) {
      FcChar8* family = nullptr;
      if (FcPatternGetString(set->fonts[i], FC_FAMILY, 0, &family) == FcResultMatch && family)
        families.emplace_back(reinterpret_cast<const char*>(family));
    }
    FcFontSetDestroy(set);
  }
  FcObjectSetDestroy(os);
  FcPatternDestroy(pat);
  return families.size();
}

std::size_t database_families() {
  text::fonts::FontDb db;
  db.load_system_fonts();
  return db.families().size();
}

void BM_FcFontList(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(fontconfig_listing());
}
BENCHMARK(BM_FcFontList)->Unit(benchmark::kMillisecond);

void BM_FontDbSystemFamilies(benchmark::State& state) {
  (void)text::fonts::builtin_font(text::fonts::Builtin::INTER_REGULAR);  // inflated once per process
  for (auto _ : state) benchmark::DoNotOptimize(database_families());
}
BENCHMARK(BM_FontDbSystemFamilies)->Unit(benchmark::kMillisecond);

// This process's peak resident set (VmHWM, KiB): the high-water mark of its own memory
// (getrusage's ru_maxrss would include the spawning parent's, which the child shares until
// it execs).
long peak_rss_kib() {
  std::FILE* f = std::fopen("/proc/self/status", "r");
  if (f == nullptr) return -1;
  char line[256];
  long kib = -1;
  while (std::fgets(line, sizeof line, f))
    if (std::strncmp(line, "VmHWM:", 6) == 0) kib = std::atol(line + 6);
  std::fclose(f);
  return kib;
}

// The built-in fonts alone (for the share of the database's memory they take).
std::size_t builtins_only() { return text::fonts::FontDb().families().size(); }

// The peak resident set (KiB) of this program run again with `--rss=<what>`; -1 on failure.
long peak_rss_of(const char* what) {
  const std::string arg = std::string("--rss=") + what;
  char self[] = "/proc/self/exe";
  char* argv[] = {self, const_cast<char*>(arg.c_str()), nullptr};
  int out[2];
  if (pipe(out) != 0) return -1;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  pid_t pid = 0;
  const int rc = posix_spawn(&pid, self, &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  close(out[1]);
  char buf[64] = {};
  const ssize_t n = rc == 0 ? read(out[0], buf, sizeof buf - 1) : -1;
  close(out[0]);
  int status = 0;
  if (rc == 0) waitpid(pid, &status, 0);
  return n > 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0 ? std::atol(buf) : -1;
}

}  // namespace
}  // namespace brevanto

int main(int argc, char** argv) {
  if (argc == 2 && std::strncmp(argv[1], "--rss=", 6) == 0) {
    const std::string what = argv[1] + 6;
    const std::size_t n = what == "fc"         ? brevanto::fontconfig_listing()
                          : what == "builtins" ? brevanto::builtins_only()
                                               : brevanto::database_families();
    std::printf("%ld %zu\n", brevanto::peak_rss_kib(), n);
    return 0;
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  brevanto::bench::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const double fc = reporter.time("BM_FcFontList/"), db = reporter.time("BM_FontDbSystemFamilies/");
  if (fc > 0 && db > 0)
    std::printf("system database to families() / FcFontList: %.2fx (goal <= 1.5x)\n", db / fc);
  const long rss_fc = brevanto::peak_rss_of("fc"), rss_db = brevanto::peak_rss_of("db"),
             rss_builtins = brevanto::peak_rss_of("builtins");
  if (rss_fc > 0 && rss_db > 0)
    std::printf("peak RSS: database %ld KiB (built-in fonts alone %ld KiB), FcFontList %ld KiB: %.2fx (goal <= 1.2x)\n",
                rss_db, rss_builtins, rss_fc, static_cast<double>(rss_db) / static_cast<double>(rss_fc));
  benchmark::Shutdown();
  return 0;
}
