#include "interface/filter_dialog/filter_preview.hpp"
#include "interface/filter_dialog/fields.hpp"

#include <algorithm>
#include <cmath>
#include <exception>

#include "base/thread.hpp"
#include "compose/flatten/proxy.hpp"
#include "doc/model/document.hpp"
#include "engine/commands/params/schema.hpp"
#include "engine/commands/registry.hpp"
#include "engine/jobs/jobs.hpp"
#include "engine/session/session.hpp"
#include "interface/select_mask/select_mask_preview.hpp"
#include "interface/select_mask/select_mask_view.hpp"

namespace brevanto::interface::filter_dialog {

bool same_key(const FilterPreviewKey& a, const FilterPreviewKey& b) {
  return a.revision == b.revision && a.dialog == b.dialog && a.factor == b.factor && a.doc == b.doc &&
         a.layer == b.layer && a.command == b.command && a.params == b.params;
}

json::Value params_of(const json::Object& form) {
  json::Object out;
  for (const auto& [k, v] : form)
    if (!k.starts_with("__")) out.emplace(k, v);
  // A document left at "None" is not sent.
  if (const auto it = form.find("__command"); it != form.end() && it->second.is_string())
    drop_unset_documents(*it->second.if_string(), out);
  return out;
}

std::uint32_t preview_factor(std::string_view, const json::Value&, std::uint32_t base) {
  // Every filter previews at the canvas's base factor; filters whose look depends on the
  // scale would choose a finer one here.
  return base < 1 ? 1 : base;
}

json::Value reduced_params(std::string_view command, const json::Value& params, std::uint32_t factor) {
  if (factor < 2) return params;
  const CommandSpec* spec = find(command);
  if (spec == nullptr || spec->schema == nullptr) return params;
  json::Object out = params.if_object() != nullptr ? *params.if_object() : json::Object{};
  for (const commands::ParamField& f : spec->schema->fields) {
    if (!f.length) continue;
    // The value given, else the default the command would take.
    std::optional<double> given;
    if (const auto at = out.find(std::string(f.name)); at != out.end()) {
      if (const json::Number* n = at->second.if_number()) given = n->as_f64();
    } else if (!f.default_text.empty()) {
      if (const auto d = json::parse(f.default_text); d && d->if_number() != nullptr) given = d->if_number()->as_f64();
    }
    if (!given || !std::isfinite(*given)) continue;  // what the command refuses stays as it is
    const bool whole = f.kind == commands::ParamField::Kind::I32 || f.kind == commands::ParamField::Kind::U32 ||
                       f.kind == commands::ParamField::Kind::U64;
    double v = *given / double(factor);
    if (whole) v = std::round(v);
    // No smaller than the command takes: a value it accepts at full size stays accepted.
    if (f.min && *given >= *f.min) v = std::max(v, *f.min);
    out.insert_or_assign(std::string(f.name), whole ? json::Value(static_cast<long long>(v)) : json::Value(v));
  }
  return json::Value(std::move(out));
}

std::shared_ptr<const Document> preview_document_with(const Document& source, std::optional<LayerId> layer,
                                                      std::string_view command, const json::Value& params,
                                                      std::uint32_t factor, const std::optional<JobCtx>& job) {
  if (command == select_mask_view::kCommand)
    return select_mask_view::preview_document(source, layer, params, factor, job);
  Session scratch;
  if (job) scratch.jobs->ctx = *job;
  (void)scratch.add_document(factor >= 2 ? proxy::proxy_document(source, factor) : source);
  if (layer && !scratch.select_layer(*layer)) return nullptr;
  if (!scratch.execute(command, factor >= 2 ? reduced_params(command, params, factor) : params)) return nullptr;
  const DocState* st = scratch.active_state();
  return st != nullptr ? st->doc : nullptr;
}

}  // namespace brevanto::interface::filter_dialog

namespace brevanto::interface::filter_preview_worker {

std::optional<std::string> Worker::start(FilterPreviewKey key, std::shared_ptr<const Document> source) {
  auto [tx, rx] = channel<Finished>();
  // The job owns its request and its sender; the worker keeps only the receiver, so a job
  // whose worker is gone sends into nothing and ends.
  JobCtx handle;
  running_.emplace(key, handle);
  auto job = [body = body_, request = Request{std::move(key), std::move(source), handle}, tx = std::move(tx)]() mutable {
    body(request, tx);
  };
  std::expected<Thread, std::string> t = spawn("filter-preview", 0, std::move(job));
  if (!t) {
    running_.reset();
    return std::move(t.error());
  }
  t->detach();
  rx_.emplace(std::move(rx));
  ++started_;
  return std::nullopt;
}

void Worker::supersede(FilterPreviewKey key, double now_ms) { wanted_ = std::pair{std::move(key), now_ms}; }

void Worker::cancel_unless(const FilterPreviewKey& key) {
  if (rx_ && running_ && key_differs(running_->first, key)) running_->second.cancel();
}

std::optional<std::expected<Finished, std::string>> Worker::poll() {
  if (!rx_) return std::nullopt;
  std::variant<Finished, RecvError> got = rx_->try_recv();
  if (auto* e = std::get_if<RecvError>(&got); e != nullptr && *e == RecvError::Empty) return std::nullopt;
  rx_.reset();
  // A superseded job's answer, whatever it is, is no preview of anything wanted now.
  const bool cancelled = running_ && running_->second.is_cancelled();
  running_.reset();
  if (cancelled) return std::nullopt;
  if (std::holds_alternative<RecvError>(got)) return std::unexpected(std::string(kDisconnected));
  return std::move(std::get<Finished>(got));
}

}  // namespace brevanto::interface::filter_preview_worker
