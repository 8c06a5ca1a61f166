// The GPU start-up guard. Before the window exists it chooses how the canvas renders (the
// plan) and leaves gpu-starting.json in the data folder naming the graphics set-up being
// tried; the first frames remove it. A marker still there at the next start means that
// start died on the GPU, and that start renders on the CPU. When the window shell fails on
// the GPU before the window exists, the program starts itself once more with --safe-gpu.
#pragma once

#include <chrono>
#include <expected>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/startup/options.hpp"

namespace brevanto::gpu_startup {

enum class GpuBackend { Auto, Vulkan, Dx12, Metal, Gl, Cpu };
std::optional<GpuBackend> parse_backend(std::string_view id);
std::string_view backend_id(GpuBackend b);
std::string_view backend_variant(GpuBackend b);  // "Auto" … "Cpu"

enum class RenderingMode { Auto, Gpu, Cpu };

// The GPU abstraction's backend-override variable. This build draws with OpenGL only:
// "gl" is served, every other value fails the window's GPU set-up.
inline constexpr const char* kBackendOverrideVariable = "BREVANTO_GPU_BACKEND";
inline constexpr const char* kFailureVariable = "BREVANTO_GPU_STARTUP_FAILURE";
inline constexpr std::string_view kMarkerName = "gpu-starting.json";

struct Preference {
  GpuBackend backend = GpuBackend::Auto;
  bool use_gpu = true;
  RenderingMode mode = RenderingMode::Auto;
  bool operator==(const Preference&) const = default;
};
// The rendering preference from the text of preferences.json (none: unreadable).
Preference read_preference(const std::optional<std::string>& prefs_text);

struct Marker {
  std::string backend, adapter, adapter_backend, driver, version;
  bool operator==(const Marker&) const = default;
};
// The compact JSON object with the keys in byte order.
std::string marker_json(const Marker& m);
// A previous marker from the file's bytes (at most the first 64 KiB are passed); none for
// text that is not UTF-8 or is blank.
std::optional<Marker> parse_marker(std::string_view bytes);

// The locked marker file.
class Sentinel {
 public:
  Sentinel(std::filesystem::path path, int fd) : path_(std::move(path)), fd_(fd) {}
  Sentinel(const Sentinel&) = delete;
  Sentinel& operator=(const Sentinel&) = delete;
  ~Sentinel();
  // Replaces the file's content with the marker; the error text on failure.
  std::optional<std::string> write(const Marker& m);
  // Empties, closes (releasing the lock) and deletes the file; errors are ignored.
  void finish();
  // Closes the file without deleting it (the lock goes with it).
  void release();
  const Marker& current() const { return current_; }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
  int fd_ = -1;
  Marker current_;
};

// Shared by main, the window callbacks and the first-frame hook; whoever finishes the
// sentinel takes it out.
struct SentinelSlot {
  std::mutex mutex;
  std::unique_ptr<Sentinel> sentinel;
  // Takes the sentinel out and finishes it; false when it was gone already.
  bool finish();
};

struct Plan {
  GpuBackend backend = GpuBackend::Auto;
  std::optional<std::string> env;
  bool remember = false;
  std::optional<std::string> reason;
  bool operator==(const Plan&) const = default;
  std::string debug_text() const;
};

// The plan's rules, first match wins.
Plan choose_plan(const Preference& pref, bool safe_gpu,
                 const std::optional<std::string>& override_value,
                 const std::optional<Marker>& previous);

// The warning logged when a previous marker was found.
std::string unfinished_start_warning(const Marker& previous, const Plan& plan);

// What step 16 of start-up leaves for the window and the end of the run.
struct Guard {
  Plan plan;
  Preference preference;
  std::optional<Marker> previous;
  std::shared_ptr<SentinelSlot> slot = std::make_shared<SentinelSlot>();
  std::shared_ptr<std::mutex> note_mutex = std::make_shared<std::mutex>();
  std::shared_ptr<std::optional<std::string>> adapter_note =
      std::make_shared<std::optional<std::string>>();
  std::shared_ptr<bool> window_created = std::make_shared<bool>(false);
  double startup_ms = 0.0;
};

// Reads the preference, locks and reads the marker, chooses the plan, writes the first
// marker and logs as start-up does. `data_dir` none: no marker.
Guard prepare(const std::optional<std::filesystem::path>& data_dir,
              const std::optional<std::string>& prefs_text, bool safe_gpu,
              startup::EnvLookup env = startup::process_env);

// Restricts the GL driver as the plan asks, before the window is made: a CPU plan asks
// Mesa for its software rasteriser. An override other than "gl" is a GPU error.
std::optional<std::string> configure(const Guard& guard);

// The driver's name and its information joined by one space, each only when not empty
// (empty when both are): the marker's "driver" and the graphics information's.
std::string driver_text(std::string_view driver, std::string_view info);

// After the adapter is known: records it in the marker and sets the adapter note when a
// CPU plan did not get a software adapter.
struct AdapterFacts {
  std::string name, backend, driver;
  bool software = false;
};
void record_adapter(Guard& guard, const AdapterFacts& facts);

// How the window shell ended.
enum class RunEnd { Success, GpuError, OtherError };

// Settles the marker and, after a GPU failure before the window existed, starts the
// program again with --safe-gpu. Returns whether a relaunch was started.
bool end_of_run(Guard& guard, RunEnd end, const std::string& error_text, bool safe_gpu,
                const std::vector<std::string>& args);

// The environment for a relaunched process: the inherited one without the backend
// override and the control token, with the failure variable set.
std::vector<std::string> relaunch_environment(const std::string& failure_text);

}  // namespace brevanto::gpu_startup
