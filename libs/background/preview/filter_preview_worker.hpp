// The worker that computes one live filter preview at a time on its own thread
// "filter-preview" while the frame goes on, the key a preview is computed for, the job body
// the canvas gives it, and the filtered copy that body makes (the filter run on a reduced
// copy in a scratch session).
//
// Worker: start() spawns one job for a key and a source document (an error text when the
// thread cannot start); supersede() keeps only the newest wanted key; cancel_unless()
// cancels the running job's handle when it was started for another key; poll() takes the
// finished job's result, or says "Filter preview worker disconnected" when the job ended
// without sending one, and drops whatever a cancelled job answered (the next job may then
// start). The job sends exactly one result and then ends; a result nobody receives any
// more is dropped.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "base/channel.hpp"
#include "base/json.hpp"
#include "compose/core/buffer.hpp"
#include "doc/model/ids.hpp"
#include "engine/jobs/job_ctx.hpp"

namespace brevanto {
struct Document;
}

namespace brevanto::background {

struct FilterPreviewKey {
  std::optional<LayerId> layer;  // the layer the filter targets
  std::string command;
  json::Value params;
  std::uint64_t doc = 0;
  std::uint64_t revision = 0;
  std::uint64_t dialog = 0;
  std::uint32_t factor = 1;
};
// Equal when, in this order, revision, dialog, factor, document, target layer (both none
// or the same), command (bytes) and parameters (as JSON values, so key order inside an
// object does not matter) are equal; the first difference decides.
bool same_key(const FilterPreviewKey& stored, const FilterPreviewKey& wanted);
inline bool key_differs(const FilterPreviewKey& stored, const FilterPreviewKey& wanted) {
  return !same_key(stored, wanted);
}

// The parameters a preview on a copy reduced by `factor` runs with: every distance in
// document pixels the command's record marks (a blur radius, an offset), given or by its
// default, divided by the factor (whole numbers rounded; never below the smallest value the
// command takes), the others as they are.
json::Value reduced_params(std::string_view command, const json::Value& params, std::uint32_t factor);
// The filter run on a copy of `source` reduced by `factor` in a scratch session (waiting
// for a job the command starts) with reduced_params, targeting `layer` when given; none
// when it fails. The job handle, when given, is the scratch session's, so that its holder
// can cancel the run.
std::shared_ptr<const Document> filtered_copy(const Document& source, std::optional<LayerId> layer,
                                              std::string_view command, const json::Value& params,
                                              std::uint32_t factor, const std::optional<JobCtx>& job = {});

}  // namespace brevanto::background

namespace brevanto::background::filter_preview_worker {

struct Request {
  Request(FilterPreviewKey k, std::shared_ptr<const Document> s, JobCtx j = {})
      : key(std::move(k)), source(std::move(s)), job(std::move(j)) {}
  FilterPreviewKey key;
  std::shared_ptr<const Document> source;
  // The job's handle, which Worker::cancel_unless cancels.
  JobCtx job;
};
// A computed preview: the document (none: no preview for this request), its composite over
// the whole canvas, and how long the job took.
struct Computed {
  std::shared_ptr<const Document> doc;
  std::optional<Buffer> composite;
  double ms = 0.0;
};
struct Finished {
  FilterPreviewKey key;
  std::expected<Computed, std::string> result;
};
// What a job runs on the worker's thread; it sends its one result over the sender.
using Body = std::function<void(const Request&, Sender<Finished>&)>;

inline constexpr std::string_view kDisconnected = "Filter preview worker disconnected";

class Worker {
 public:
  explicit Worker(Body body) : body_(std::move(body)) {}
  // Starts a job for the key; an error text when its thread cannot start.
  std::optional<std::string> start(FilterPreviewKey key, std::shared_ptr<const Document> source);
  // The newest wanted key and the time it was wanted (ms), replacing an older one.
  void supersede(FilterPreviewKey key, double now_ms);
  // Cancels the running job's handle when its key differs from `key`: a preview that
  // watches its handle (Select and Mask) stops early, and its answer is dropped.
  void cancel_unless(const FilterPreviewKey& key);
  // The running job's result once it arrived; kDisconnected when it ended without one;
  // nothing while it runs or when none runs.
  std::optional<std::expected<Finished, std::string>> poll();
  bool running() const { return rx_.has_value(); }
  const std::optional<std::pair<FilterPreviewKey, double>>& wanted() const { return wanted_; }
  std::uint64_t started() const { return started_; }

 private:
  Body body_;
  std::optional<Receiver<Finished>> rx_;
  std::optional<std::pair<FilterPreviewKey, JobCtx>> running_;  // the running job's key and handle
  std::optional<std::pair<FilterPreviewKey, double>> wanted_;
  std::uint64_t started_ = 0;
};

// The canvas's job body: the request's preview document, its composite (render_tiled over
// the whole canvas in 256-pixel tiles) and the time taken, or "Filter preview failed" when
// making it threw; then `wake` asks the window for a frame.
Body filter_preview_job(std::function<std::shared_ptr<const Document>(const Request&)> make,
                        std::function<void()> wake);

}  // namespace brevanto::background::filter_preview_worker
