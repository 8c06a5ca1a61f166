/*
 * Chooses the rendering backend for a start and keeps a marker file that tells the next start
 * whether this one ended properly. `prepare` locks the marker, takes text left in it as a sign of
 * an unfinished start, chooses the plan and writes its own marker; `record_adapter` adds the
 * adapter once it is known. `end_of_run` clears, restores or keeps the marker and may relaunch the
 * program on the CPU. The Guard carries plan and marker slot between these calls, and the
 * Sentinel's open descriptor holds the file lock.
 */
#include "shell/gpu_startup/gpu_startup.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <system_error>

#include "shell/app_dirs/app_dirs.hpp"
#include "base/json.hpp"
#include "base/utf8.hpp"
#include "engine/inspect/build_info.hpp"
#include "format/store/atomic_file.hpp"
#include "shell/logging/logging.hpp"

extern char** environ;

namespace brevanto::gpu_startup {

namespace fs = std::filesystem;

namespace {

// This table and the next are indexed by the numeric value of GpuBackend, so their order must
// follow its enumerators.
constexpr std::string_view kBackendIds[] = {"auto", "vulkan", "dx12", "metal", "gl", "cpu"};
constexpr std::string_view kBackendVariants[] = {"Auto", "Vulkan", "Dx12", "Metal", "Gl", "Cpu"};

std::string errno_text(int err) { return std::error_code(err, std::generic_category()).message(); }

// The range from tab to carriage return also covers line feed, vertical tab and form feed,
// independent of the locale.
bool ws(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

std::string_view trim_ws(std::string_view s) {
  while (!s.empty() && ws(s.front())) s.remove_prefix(1);
  while (!s.empty() && ws(s.back())) s.remove_suffix(1);
  return s;
}

// The first 256 Unicode scalar values of a valid UTF-8 text.
std::string first_256(const std::string& s) {
  std::size_t count = 0, i = 0;
  while (i < s.size() && count < 256) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    // The lead byte gives the length of the sequence, 0xC3 for example 2 bytes, so the cut never
    // falls inside a character.
    i += c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
    ++count;
  }
  return s.substr(0, std::min(i, s.size()));
}

// Text in the quoted debug form.
std::string quote_debug(std::string_view s) {
  std::string out = "\"";
  for (char c : s) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

// The "env:" prefix is no known backend id. When the next start finds "env:gl", choose_plan
// therefore does not hold the unfinished start against the user's preference.
std::string marker_backend_text(const Plan& plan) {
  return plan.env ? "env:" + *plan.env : std::string(backend_id(plan.backend));
}

}  // namespace

std::optional<GpuBackend> parse_backend(std::string_view id) {
  for (std::size_t i = 0; i < std::size(kBackendIds); ++i)
    if (kBackendIds[i] == id) return static_cast<GpuBackend>(i);
  return std::nullopt;
}
std::string_view backend_id(GpuBackend b) { return kBackendIds[static_cast<int>(b)]; }
std::string_view backend_variant(GpuBackend b) { return kBackendVariants[static_cast<int>(b)]; }

// Missing text, broken JSON or a missing "performance" object leave the defaults; a field of the
// wrong type is passed over by itself.
Preference read_preference(const std::optional<std::string>& text) {
  Preference p;
  if (!text) return p;
  auto value = json::parse(*text);
  if (!value) return p;
  const json::Value* perf = value->find("performance");
  if (perf == nullptr || !perf->is_object()) return p;
  bool mode_given = false;
  if (const json::Value* b = perf->find("gpuBackend"); b && b->if_string())
    p.backend = parse_backend(*b->if_string()).value_or(GpuBackend::Auto);
  if (const json::Value* u = perf->find("useGpu"); u && u->if_bool()) p.use_gpu = *u->if_bool();
  if (const json::Value* m = perf->find("renderingMode"); m && m->if_string()) {
    const std::string& s = *m->if_string();
    // An unknown word counts as not given, so the backend and "useGpu" decide the mode below.
    mode_given = s == "auto" || s == "gpu" || s == "cpu";
    if (s == "gpu") p.mode = RenderingMode::Gpu;
    if (s == "cpu") p.mode = RenderingMode::Cpu;
  }
  // Without a usable mode, "gpuBackend": "cpu" or "useGpu": false each give Cpu; everything else
  // gives Auto.
  if (!mode_given)
    p.mode = p.backend == GpuBackend::Cpu || !p.use_gpu ? RenderingMode::Cpu : RenderingMode::Auto;
  return p;
}

std::string marker_json(const Marker& m) {
  json::Object o;
  o["adapter"] = m.adapter;
  o["adapterBackend"] = m.adapter_backend;
  o["backend"] = m.backend;
  o["driver"] = m.driver;
  o["version"] = m.version;
  return json::write_compact(json::Value(std::move(o)));
}

std::optional<Marker> parse_marker(std::string_view bytes) {
  // Text that lossy decoding changes is not valid UTF-8 and gives no marker. Neither does a blank
  // file, which is what `finish` leaves if the removal fails.
  if (utf8::decode_lossy(bytes) != bytes || trim_ws(bytes).empty()) return std::nullopt;
  Marker m;
  auto value = json::parse(bytes);
  if (!value) return m;  // unparsable: an empty object
  auto field = [&](const char* key) -> std::string {
    const json::Value* v = value->find(key);
    return v && v->if_string() ? first_256(*v->if_string()) : std::string();
  };
  m.backend = field("backend");
  m.adapter = field("adapter");
  m.adapter_backend = field("adapterBackend");
  m.driver = field("driver");
  m.version = field("version");
  return m;
}

// Closing drops the lock but leaves the text, so a Sentinel destroyed without `finish` looks like
// an unfinished start to the next run.
Sentinel::~Sentinel() {
  if (fd_ >= 0) ::close(fd_);
}

// Rewrites the file in place through the locked descriptor; replacing it with a new file would
// leave the lock on the old one.
std::optional<std::string> Sentinel::write(const Marker& m) {
  if (fd_ < 0) return "marker closed";
  while (::ftruncate(fd_, 0) != 0)
    if (errno != EINTR) return errno_text(errno);
  // Truncating does not move the file offset; without the seek a second write would start behind a
  // gap of zero bytes.
  if (::lseek(fd_, 0, SEEK_SET) < 0) return errno_text(errno);
  const std::string text = marker_json(m);
  std::string_view rest = text;
  // A write may take only part of the text, so the rest is offered again until nothing is left.
  while (!rest.empty()) {
    const ssize_t n = ::write(fd_, rest.data(), rest.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno_text(errno);
    if (n == 0) return "failed to write whole buffer";
    rest.remove_prefix(static_cast<std::size_t>(n));
  }
  // Updated only after a complete write, so `current` never returns a marker whose write failed.
  current_ = m;
  return std::nullopt;
}

void Sentinel::finish() {
  if (fd_ < 0) return;
  // Emptied before it is unlinked: if the removal fails, the blank file still reads as no marker.
  while (::ftruncate(fd_, 0) != 0 && errno == EINTR) {
  }
  ::close(fd_);
  fd_ = -1;
  ::unlink(path_.c_str());
}

// Gives up the lock and keeps the file's text for the next start, unlike `finish`.
void Sentinel::release() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

// True only for the call that found a sentinel; a repeated call does nothing.
bool SentinelSlot::finish() {
  std::lock_guard lock(mutex);
  if (!sentinel) return false;
  sentinel->finish();
  sentinel.reset();
  return true;
}

std::string Plan::debug_text() const {
  auto opt = [](const std::optional<std::string>& s) {
    return s ? "Some(" + quote_debug(*s) + ")" : std::string("None");
  };
  return "Plan { backend: " + std::string(backend_variant(backend)) + ", env: " + opt(env) +
         ", remember: " + (remember ? "true" : "false") + ", reason: " + opt(reason) + " }";
}

Plan choose_plan(const Preference& pref, bool safe_gpu,
                 const std::optional<std::string>& override_value,
                 const std::optional<Marker>& previous) {
  // The order of the checks is the order of precedence: CPU mode, --safe-gpu, the override
  // variable, then the previous marker. With both CPU mode and --safe-gpu the next check answers,
  // because it supplies a reason.
  if (pref.mode == RenderingMode::Cpu && !safe_gpu) return Plan{GpuBackend::Cpu, {}, false, {}};
  if (safe_gpu)
    return Plan{GpuBackend::Cpu, {}, false, "--safe-gpu: CPU renderer for this launch"};
  // A blank or ill-formed override is ignored. " gl " is trimmed to "gl", and a usable override
  // returns before the previous marker is looked at.
  if (override_value && utf8::decode_lossy(*override_value) == *override_value &&
      !trim_ws(*override_value).empty()) {
    const std::string v(trim_ws(*override_value));
    // Appended: from the concatenation's moves GCC 12 at -O2 reports a short-string copy
    // that never runs (-Warray-bounds) when this source compiles on its own.
    return Plan{GpuBackend::Auto, v, false,
                std::string(kBackendOverrideVariable).append("=").append(v).append(" overrides the backend")};
  }
  GpuBackend p = pref.backend;
  // Apart from metal, each preferred backend, vulkan or gl for example, continues as Auto.
  if (p != GpuBackend::Metal) p = GpuBackend::Auto;
  if (!previous) return Plan{p, {}, false, {}};
  if (!previous->backend.empty() && !parse_backend(previous->backend)) return Plan{p, {}, false, {}};
  const GpuBackend was =
      previous->backend.empty() ? GpuBackend::Auto : *parse_backend(previous->backend);
  std::string name(backend_id(was));
  // "auto" says little about what failed, so a recognised adapter backend replaces it. Backend
  // "auto" with adapter backend "gl" and adapter "X" gives "the previous start didn't finish on gl
  // (X); using cpu".
  if (was == GpuBackend::Auto) {
    const std::string_view ab = previous->adapter_backend;
    if (ab == "noop" || ab == "vulkan" || ab == "metal" || ab == "dx12" || ab == "gl" ||
        ab == "webgpu")
      name = ab;
  }
  std::string reason = "the previous start didn't finish on " + name;
  if (!previous->adapter.empty()) reason += " (" + previous->adapter + ")";
  reason += "; using cpu";
  // The only plan with `remember` set: here the CPU was chosen because of the unfinished start.
  return Plan{GpuBackend::Cpu, {}, true, std::move(reason)};
}

std::string unfinished_start_warning(const Marker& previous, const Plan& plan) {
  return "the previous start didn't finish (GPU backend " + previous.backend + ", adapter " +
         quote_debug(previous.adapter) + "); " + plan.reason.value_or("");
}

// Trouble with the marker is logged at most and never stops the start; the run then simply goes
// without a sentinel.
Guard prepare(const std::optional<fs::path>& data_dir, const std::optional<std::string>& prefs_text,
              bool safe_gpu, startup::EnvLookup env) {
  const auto started = std::chrono::steady_clock::now();
  Guard g;
  g.preference = read_preference(prefs_text);
  std::unique_ptr<Sentinel> sentinel;
  if (data_dir) {
    std::error_code ec;
    fs::create_directories(*data_dir, ec);
    const fs::path path = *data_dir / std::string(kMarkerName);
    if (ec) {
      logging::log(logging::Level::Warn, "brevanto::gpu_startup",
                   "GPU startup marker: " + ec.message());
    } else if (const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666); fd < 0) {
      logging::log(logging::Level::Warn, "brevanto::gpu_startup",
                   "GPU startup marker " + path.string() + ": " + errno_text(errno));
    } else if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
      // EWOULDBLOCK means another open descriptor holds the lock, as in a second running instance.
      // That is normal and not logged, and its marker is not mistaken for an unfinished start.
      if (errno != EWOULDBLOCK)
        logging::log(logging::Level::Warn, "brevanto::gpu_startup",
                     "GPU startup marker lock: " + errno_text(errno));
      ::close(fd);
    } else {
      // Read only after the lock is held, so the text cannot belong to a run that still holds it.
      std::string bytes(65536, '\0');
      const auto got =
          read_range(fd, reinterpret_cast<std::uint8_t*>(bytes.data()), bytes.size(), 0, bytes.size());
      if (got) {
        bytes.resize(*got);
        g.previous = parse_marker(bytes);
      }
      // The Sentinel takes over the descriptor and closes it.
      sentinel = std::make_unique<Sentinel>(path, fd);
    }
  }
  g.plan = choose_plan(g.preference, safe_gpu, env(kBackendOverrideVariable), g.previous);
  if (g.previous)
    logging::log(logging::Level::Warn, "brevanto", unfinished_start_warning(*g.previous, g.plan));
  if (sentinel) {
    // Written after the old text was read and the plan chosen. The adapter fields stay empty until
    // `record_adapter`, so a start that ends before then still names its backend.
    if (auto err = sentinel->write(
            Marker{marker_backend_text(g.plan), "", "", "", build_info::long_version()}))
      logging::log(logging::Level::Warn, "brevanto", "GPU startup marker: " + *err);
    g.slot->sentinel = std::move(sentinel);
  }
  const auto elapsed = std::chrono::steady_clock::now() - started;
  g.startup_ms = std::max(0.0, std::chrono::duration<double, std::milli>(elapsed).count());
  char ms[32];
  std::snprintf(ms, sizeof ms, "%.2f", g.startup_ms);
  logging::log(logging::Level::Info, "brevanto",
               "GPU startup: " + g.plan.debug_text() + " (" + ms + " ms)");
  return g;
}

// Call this before the graphics driver is loaded: a CPU plan works through an environment variable
// that Mesa reads on its own.
std::optional<std::string> configure(const Guard& g) {
  if (g.plan.env && *g.plan.env != "gl")
    return "no graphics adapter found for the backend `" + *g.plan.env +
           "`; this build draws with OpenGL";
  // A CPU plan prefers the software rasteriser (Mesa's llvmpipe).
  if (!g.plan.env && g.plan.backend == GpuBackend::Cpu) ::setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
  return std::nullopt;
}

std::string driver_text(std::string_view driver, std::string_view info) {
  std::string out(driver);
  // The space is added only between two non-empty parts.
  if (!info.empty()) out.append(out.empty() ? "" : " ").append(info);
  return out;
}

void record_adapter(Guard& g, const AdapterFacts& facts) {
  if (!g.plan.env && g.plan.backend == GpuBackend::Cpu && !facts.software) {
    std::lock_guard lock(*g.note_mutex);
    *g.adapter_note =
        "CPU image rendering; no software graphics adapter is available, so the window uses "
        "hardware graphics";
  }
  // The note's lock ended with the block above, so the two mutexes are never held together here.
  std::lock_guard lock(g.slot->mutex);
  if (!g.slot->sentinel) return;
  // Works on a copy of the last marker, which keeps the backend and version written by `prepare`.
  Marker m = g.slot->sentinel->current();
  m.adapter = facts.name;
  m.adapter_backend = facts.backend;
  m.driver = facts.driver;
  if (auto err = g.slot->sentinel->write(m))
    logging::log(logging::Level::Warn, "brevanto::gpu_startup", "GPU startup marker: " + *err);
}

std::vector<std::string> relaunch_environment(const std::string& failure_text) {
  std::vector<std::string> out;
  // Appended, as in choose_plan.
  const std::string drop[] = {std::string(kBackendOverrideVariable).append("="),
                              std::string(kFailureVariable).append("="), "BREVANTO_CONTROL_TOKEN="};
  // Each prefix includes the "=", so a longer variable name with the same beginning is kept.
  // Dropping an inherited failure text leaves the one added below as the only entry of that name.
  for (char** e = environ; e && *e; ++e) {
    const std::string_view entry = *e;
    bool keep = true;
    for (const std::string& d : drop) keep = keep && !entry.starts_with(d);
    if (keep) out.emplace_back(entry);
  }
  out.push_back(std::string(kFailureVariable).append("=").append(failure_text));
  return out;
}

bool end_of_run(Guard& g, RunEnd end, const std::string& error_text, bool safe_gpu,
                const std::vector<std::string>& args) {
  // A plan from the override variable does not count as a GPU plan here, so its marker is settled
  // below even after a GPU error.
  const bool gpu_plan = !g.plan.env && g.plan.backend != GpuBackend::Cpu;
  if (!(end == RunEnd::GpuError && gpu_plan)) {
    std::lock_guard lock(g.slot->mutex);
    // Moving the sentinel out empties the slot, so a later `record_adapter` or `finish` finds
    // nothing to change.
    if (auto s = std::move(g.slot->sentinel)) {
      if (end != RunEnd::OtherError) {
        s->finish();
      } else if (g.previous) {
        // This run ended for another reason, so the earlier marker goes back and the next start
        // again sees the unfinished one.
        if (auto err = s->write(*g.previous))
          logging::log(logging::Level::Warn, "brevanto",
                       "couldn't restore previous GPU startup marker: " + *err);
        s->release();
      } else {
        s->finish();
      }
    }
  }
  // A relaunch needs a GPU error before the window was created, in a run not already on the CPU.
  // If this returns after a GPU error on a GPU plan, the marker stays, and a next start without an
  // override or CPU mode falls back to the CPU.
  if (end != RunEnd::GpuError || safe_gpu || g.plan.backend == GpuBackend::Cpu ||
      *g.window_created)
    return false;
  // Cleared and unlocked before the child starts, so the child can take the lock and finds no
  // unfinished start.
  g.slot->finish();
  const auto exe = app_dirs::executable_path();
  if (!exe) return false;
  std::vector<std::string> argv{exe->string()};
  argv.insert(argv.end(), args.begin(), args.end());
  // The added flag also limits this to one relaunch, as a run with `safe_gpu` returns above.
  argv.push_back("--safe-gpu");
  const std::vector<std::string> envs = relaunch_environment(error_text);
  std::vector<char*> a, e;
  // The pointers refer into `argv` and `envs`, which must stay unchanged until the spawn; the
  // const_cast only satisfies the C signature.
  for (const std::string& s : argv) a.push_back(const_cast<char*>(s.c_str()));
  a.push_back(nullptr);
  for (const std::string& s : envs) e.push_back(const_cast<char*>(s.c_str()));
  e.push_back(nullptr);
  pid_t pid = 0;
  // posix_spawn returns the error number itself, hence `rc` and not errno in the message. The
  // child is not waited for.
  const int rc = ::posix_spawn(&pid, a[0], nullptr, nullptr, a.data(), e.data());
  if (rc != 0) {
    logging::log(logging::Level::Error, "brevanto",
                 "could not start CPU compatibility mode: " + errno_text(rc));
    return false;
  }
  return true;
}

}  // namespace brevanto::gpu_startup
