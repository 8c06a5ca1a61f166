/*
 * Runs a filter on a copy of a document on a separate thread and brings the result back over a
 * channel. Worker::start hands a request to a detached thread, the body from filter_preview_job
 * makes the document, renders it and sends one Finished, and poll collects it without waiting. A
 * cancelled job still occupies the worker until poll sees its answer. Worker takes no lock, so its
 * methods belong on one thread, and start replaces the receiver unasked, so running() should be
 * false before it is called.
 */
#include "background/preview/filter_preview_worker.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <exception>

#include "base/thread.hpp"
#include "compose/core/renderer.hpp"
#include "compose/flatten/proxy.hpp"
#include "doc/model/document.hpp"
#include "engine/commands/params/schema.hpp"
#include "engine/commands/registry.hpp"
#include "engine/jobs/jobs.hpp"
#include "engine/session/session.hpp"

namespace brevanto::background {

// Numbers are compared before strings and JSON, so most changes are found cheaply.
bool same_key(const FilterPreviewKey& a, const FilterPreviewKey& b) {
  return a.revision == b.revision && a.dialog == b.dialog && a.factor == b.factor && a.doc == b.doc &&
         a.layer == b.layer && a.command == b.command && a.params == b.params;
}

json::Value reduced_params(std::string_view command, const json::Value& params, std::uint32_t factor) {
  // Also covers 0, which would otherwise be a division by zero below.
  if (factor < 2) return params;
  const CommandSpec* spec = find(command);
  if (spec == nullptr || spec->schema == nullptr) return params;
  // Parameters that are not an object start as an empty one, so the defaults can still be scaled.
  json::Object out = params.if_object() != nullptr ? *params.if_object() : json::Object{};
  for (const commands::ParamField& f : spec->schema->fields) {
    if (!f.length) continue;
    // The value given, else the default the command would take.
    std::optional<double> given;
    // Only an absent key takes the default; a value present but not a number leaves given empty
    // and is passed on for the command to judge.
    if (const auto at = out.find(std::string(f.name)); at != out.end()) {
      if (const json::Number* n = at->second.if_number()) given = n->as_f64();
    } else if (!f.default_text.empty()) {
      if (const auto d = json::parse(f.default_text); d && d->if_number() != nullptr) given = d->if_number()->as_f64();
    }
    if (!given || !std::isfinite(*given)) continue;  // what the command refuses stays as it is
    const bool whole = f.kind == commands::ParamField::Kind::I32 || f.kind == commands::ParamField::Kind::U32 ||
                       f.kind == commands::ParamField::Kind::U64;
    // With factor 4 a whole 7 becomes 1.75 and then 2. A 1 whose minimum is 1 becomes 0 and is
    // raised back to 1, while a value already below the minimum is not raised.
    double v = *given / double(factor);
    if (whole) v = std::round(v);
    // No smaller than the command takes: a value it accepts at full size stays accepted.
    if (f.min && *given >= *f.min) v = std::max(v, *f.min);
    // A scaled default is written out too: an absent 8 at factor 4 becomes an explicit 2, since
    // the command would otherwise apply 8 to the small copy.
    out.insert_or_assign(std::string(f.name), whole ? json::Value(static_cast<long long>(v)) : json::Value(v));
  }
  return json::Value(std::move(out));
}

std::shared_ptr<const Document> filtered_copy(const Document& source, std::optional<LayerId> layer,
                                              std::string_view command, const json::Value& params,
                                              std::uint32_t factor, const std::optional<JobCtx>& job) {
  Session scratch;
  // Set before execute so that the command runs under the caller's handle.
  if (job) scratch.jobs->ctx = *job;
  (void)scratch.add_document(factor >= 2 ? proxy::proxy_document(source, factor) : source);
  if (layer && !scratch.select_layer(*layer)) return nullptr;
  if (!scratch.execute(command, factor >= 2 ? reduced_params(command, params, factor) : params)) return nullptr;
  const DocState* st = scratch.active_state();
  // The shared pointer keeps the result alive after the scratch session ends.
  return st != nullptr ? st->doc : nullptr;
}

}  // namespace brevanto::background

namespace brevanto::background::filter_preview_worker {

std::optional<std::string> Worker::start(FilterPreviewKey key, std::shared_ptr<const Document> source) {
  auto [tx, rx] = channel<Finished>();
  // The job owns its request and its sender; the worker keeps only the receiver, so a job
  // whose worker is gone sends into nothing and ends.
  JobCtx handle;
  // Copies the key before the request below takes it by move.
  running_.emplace(key, handle);
  auto job = [body = body_, request = Request{std::move(key), std::move(source), handle}, tx = std::move(tx)]() mutable {
    body(request, tx);
  };
  std::expected<Thread, std::string> t = spawn("filter-preview", 0, std::move(job));
  if (!t) {
    // Leaves running() false and the count unchanged, so a failed start can simply be repeated.
    running_.reset();
    return std::move(t.error());
  }
  // Nothing joins the thread; that works because the lambda holds its own copy of the body and
  // refers to nothing in the Worker.
  t->detach();
  rx_.emplace(std::move(rx));
  ++started_;
  return std::nullopt;
}

// Only records the wish; starting or cancelling is left to the caller.
void Worker::supersede(FilterPreviewKey key, double now_ms) { wanted_ = std::pair{std::move(key), now_ms}; }

void Worker::cancel_unless(const FilterPreviewKey& key) {
  if (rx_ && running_ && key_differs(running_->first, key)) running_->second.cancel();
}

std::optional<std::expected<Finished, std::string>> Worker::poll() {
  if (!rx_) return std::nullopt;
  std::variant<Finished, RecvError> got = rx_->try_recv();
  if (auto* e = std::get_if<RecvError>(&got); e != nullptr && *e == RecvError::Empty) return std::nullopt;
  // Any answer, even a cancelled or missing one, frees the worker for the next start.
  rx_.reset();
  // A superseded job's answer, whatever it is, is no preview of anything wanted now.
  const bool cancelled = running_ && running_->second.is_cancelled();
  running_.reset();
  if (cancelled) return std::nullopt;
  // Empty was handled above, so an error here means the sender went away without a result.
  if (std::holds_alternative<RecvError>(got)) return std::unexpected(std::string(kDisconnected));
  return std::move(std::get<Finished>(got));
}

Body filter_preview_job(std::function<std::shared_ptr<const Document>(const Request&)> make,
                        std::function<void()> wake) {
  return [make = std::move(make), wake = std::move(wake)](const Request& r, Sender<Finished>& tx) {
    const auto t0 = std::chrono::steady_clock::now();
    Finished out{r.key, Computed{}};
    try {
      Computed c;
      c.doc = make(r);
      // No document is still a successful result, sent without a composite; a failed render
      // likewise keeps the document and leaves the composite empty.
      if (c.doc) {
        RenderResult composite =
            render_tiled(c.doc, Rect{0, 0, std::int32_t(c.doc->width), std::int32_t(c.doc->height)}, 256);
        if (composite) c.composite = std::move(*composite);
      }
      c.ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
      out.result = std::move(c);
    } catch (...) {
      // Caught here so that the send below still happens and the receiver gets an answer.
      out.result = std::unexpected(std::string("Filter preview failed"));
    }
    (void)tx.send(std::move(out));
    // Called after the send, so the frame it asks for can already find the result.
    if (wake) wake();
  };
}

}  // namespace brevanto::background::filter_preview_worker
