// Session::dispatch: the one path every command of every caller takes, and the checks
// that tell menus and automation whether a command would run now. What the command
// families add around a command (their validation, the floating selection, enable
// verdicts, the Fade memo, slices, script events, the journal's coalescing) comes from
// the hooks of the families present (commands::FamilyHooks), walked in registry order;
// no family is named here.
#include "doc/model/document.hpp"
#include "doc/model/layer.hpp"
#include "engine/commands/params/param_record.hpp"
#include "engine/commands/params/params.hpp"
#include "engine/commands/registry.hpp"
#include "engine/commands/unchanged_steps.hpp"
#include "engine/jobs/linked_reads.hpp"
#include "engine/jobs/jobs.hpp"
#include "engine/model/channel_target.hpp"
#include "engine/session/hidden_target.hpp"
#include "engine/session/recorded_targets.hpp"
#include "engine/session/session.hpp"

namespace brevanto {

namespace {

// The coalescing key a caller may pass beside any command's parameters (a text; another
// value is ignored).
struct CoalesceParams {
  std::optional<std::string> coalesce;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.opt("coalesce", self.coalesce);
  }
};

// Clears the per-command context on every way out of the handler.
struct ContextGuard {
  Session& s;
  ~ContextGuard() {
    s.jobs->background = false;
    s.coalesce.reset();
    s.color_restriction.reset();
    s.call = {};
  }
};

// Holds the running command's rule for unchanged edits while its handler runs and gives the
// outer command's back afterwards (a handler may run other commands). A rule over every
// unchanged run sets the flag at once; one that names a case among several leaves it to the
// run (edit_detail::in_unchanged_case).
struct StepWhenUnchanged {
  bool& flag;
  std::optional<commands::UnchangedCase>& named;
  bool outer;
  std::optional<commands::UnchangedCase> outer_named;
  StepWhenUnchanged(bool& f, std::optional<commands::UnchangedCase>& n, const CommandSpec& spec)
      : flag(f), named(n), outer(f), outer_named(n) {
    const bool ruled = spec.has(kStepWhenUnchanged);
    flag = ruled && spec.unchanged_case == commands::UnchangedCase::EveryRun;
    named = ruled && !flag ? std::optional(spec.unchanged_case) : std::nullopt;
  }
  ~StepWhenUnchanged() {
    flag = outer;
    named = outer_named;
  }
  StepWhenUnchanged(const StepWhenUnchanged&) = delete;
  StepWhenUnchanged& operator=(const StepWhenUnchanged&) = delete;
};

// Counts a running handler for as long as it runs, on every way out.
struct HandlerDepth {
  std::uint32_t& depth;
  explicit HandlerDepth(std::uint32_t& d) : depth(d) { ++depth; }
  ~HandlerDepth() { --depth; }
  HandlerDepth(const HandlerDepth&) = delete;
  HandlerDepth& operator=(const HandlerDepth&) = delete;
};

// The hooks of the families present, in registry order.
const std::vector<const commands::FamilyHooks*>& family_hooks() { return registry().hooks; }

}  // namespace

std::optional<std::string> Session::precondition(const CommandSpec& spec,
                                                 const json::Value& params) const {
  if (spec.has(kLayerParamEnables)) {
    if (auto p = commands::read_params<commands::LayerParams>(params, spec.id); p && p->layer)
      if (const DocState* st = active_state(); st && st->doc->layer(*p->layer))
        return std::nullopt;
  }
  // Adjustments, filters and fills aimed at the active layer's mask depend on the mask,
  // not on their own enable test.
  const DocState* st = active_state();
  const channel_cmds::TargetParam target = channel_cmds::target_param(params);
  const bool mask_target =
      target.value.kind == channel_cmds::Target::Kind::Mask ||
      (st && st->channel_view.target == ChannelView::Target::LayerMask && !target.given);
  if (mask_target && spec.has(kAimsAtMask)) {
    if (st == nullptr) return std::string("no document open");
    const Layer* l = st->active_layer ? st->doc->layer(*st->active_layer) : nullptr;
    if (l == nullptr) return std::string("no active layer");
    if (!l->mask) return std::string("the active layer has no layer mask");
    return std::nullopt;
  }
  return spec.enabled(*this);
}

std::optional<std::string> Session::job_conflict(const CommandSpec& spec) const {
  if (!spec.recordable || spec.has(kNoJobConflict)) return std::nullopt;
  const DocState* st = active_state();
  if (st == nullptr) return std::nullopt;
  if (auto job = job_on(st->doc->id))
    return "“" + job->label +
           "” is still running on this document; wait for it to finish or cancel it (Esc)";
  return std::nullopt;
}

std::optional<std::string> Session::disabled_reason_with(std::string_view id,
                                                         const json::Value& params) const {
  const CommandSpec* spec = find(id);
  if (spec == nullptr) return "unknown command `" + std::string(id) + "`";
  const json::Value injected = channel_cmds::inject_target(*this, id, params);
  if (auto r = precondition(*spec, injected)) return r;
  if (auto r = job_conflict(*spec)) return r;
  return std::nullopt;
}

bool Session::is_enabled(std::string_view id) const {
  return !disabled_reason_with(id, json::Value()).has_value();
}

bool Session::is_enabled_with(std::string_view id, const json::Value& params) const {
  return !disabled_reason_with(id, params).has_value();
}

std::optional<EngineError> Session::checks_before(const CommandSpec& spec, const json::Value& params) {
  const std::string_view id = spec.id;
  // 3. The pre-dispatch hook.
  if (pre_dispatch != nullptr)
    if (auto e = pre_dispatch(id, params)) return e;
  // 4. The JSON types of the members a hand-reading row's schema lists (of any row's
  //    schema, the stated types of its plain JSON values, whatever reads them), then
  //    validation by the families' rules (New Document's, the records' word and range
  //    rules); the first refusal answers.
  if (spec.schema != nullptr)
    if (std::optional<std::string> refusal =
            commands::schema_type_refusal(*spec.schema, params, spec.has(kTypedParams)))
      return EngineError::invalid_params(id, *refusal);
  for (const commands::FamilyHooks* hooks : family_hooks())
    if (hooks->validate != nullptr)
      if (auto invalid = hooks->validate(*this, spec, params)) return invalid;
  // 4b. A row that refuses unknown keys: a key its record does not declare is refused,
  //     never ignored; beside the record's fields and hidden keys only the coalescing key,
  //     and the channel "target" of a row that follows the channel target.
  if (spec.has(kRefusesUnknownKeys) && spec.schema != nullptr) {
    const bool routed = spec.has(kFollowsChannelTarget);
    const std::optional<std::string_view> unknown =
        routed ? commands::undeclared_key(*spec.schema, params, {"coalesce", "target"})
               : commands::undeclared_key(*spec.schema, params, {"coalesce"});
    if (unknown) return EngineError::invalid_params(id, "unknown parameter `" + std::string(*unknown) + "`");
  }
  return std::nullopt;
}

std::optional<EngineError> Session::checks_after(const CommandSpec& spec, const json::Value& params,
                                                 json::Value& injected) {
  const std::string_view id = spec.id;
  // 6. The channel target added on a copy that the enable, job-conflict and restriction
  //    tests read; the handler gets the caller's parameters as they came and the
  //    target in the call context (10), as the adjustment kind.
  injected = channel_cmds::inject_target(*this, id, params);
  // 7. Enable check: a family's verdict in place of the row's test (a smart object
  //    named by "layer"), else the precondition.
  std::optional<commands::EnableVerdict> verdict;
  for (const commands::FamilyHooks* hooks : family_hooks())
    if (hooks->enable_override != nullptr)
      if ((verdict = hooks->enable_override(*this, spec, params))) break;
  if (verdict) {
    if (verdict->reason) return EngineError::not_available(id, *verdict->reason);
  } else if (auto reason = precondition(spec, injected)) {
    return EngineError::not_available(id, *reason);
  }
  // 8. Job conflict.
  if (auto reason = job_conflict(spec)) return EngineError::not_available(id, *reason);
  // 9. Hidden target.
  if (auto refusal = hidden_target::refusal(*this, id, params)) return EngineError::failed(std::move(*refusal));
  return std::nullopt;
}

std::optional<EngineError> Session::nested_refusal(std::string_view id, const json::Value& params) {
  const CommandSpec* spec = find(id);
  if (spec == nullptr) return EngineError::unknown_command(id);
  try {
    if (auto refused = checks_before(*spec, params)) return refused;
    json::Value injected;
    return checks_after(*spec, params, injected);
  } catch (...) {
    return EngineError::internal(id);
  }
}

void Session::after_nested_command(std::string_view id, json::Value params,
                                   std::optional<json::Value> recorded) {
  const CommandSpec* spec = find(id);
  const HandlerDepth depth(handler_depth_);
  after_command(id, std::move(params), spec != nullptr && spec->recordable, std::move(recorded));
}

std::expected<Outcome, EngineError> Session::dispatch(std::string_view id, json::Value params,
                                                      bool background) {
  // 1. Registry lookup, before any parameter check.
  const CommandSpec* spec = find(id);
  if (spec == nullptr) return std::unexpected(EngineError::unknown_command(id));
  // 2. Parameters: an object or null.
  if (!params.is_object() && !params.is_null())
    return std::unexpected(EngineError::invalid_params(id, "params must be a JSON object"));
  // 3-9 call into the families (hooks, validation, enable tests); a throw there is
  // contained like one from the handler. None of them has set the per-command context yet.
  json::Value injected;
  try {
    // 3-4.
    if (auto refused = checks_before(*spec, params)) return std::unexpected(std::move(*refused));
    // 5. The families' steps before the command (the floating selection: committed first,
    //    or answering the command itself).
    for (const commands::FamilyHooks* hooks : family_hooks()) {
      if (hooks->before_command == nullptr) continue;
      auto before = hooks->before_command(*this, *spec);
      if (!before) return std::unexpected(std::move(before.error()));
      if (*before) {
        // Built as a named value: GCC 12 takes the braced temporary's moved-in JSON value
        // for uninitialised (-Wmaybe-uninitialized).
        Outcome answered;
        answered.value = std::move(**before);
        return answered;
      }
    }
    // 6-9.
    if (auto refused = checks_after(*spec, params, injected)) return std::unexpected(std::move(*refused));
  } catch (...) {
    return std::unexpected(EngineError::internal(id));
  }
  // The targets as the caller saw them, before the handler may change them (the journal).
  std::optional<json::Value> recorded;
  if (spec->recordable) {
    try {
      recorded = recorded_targets::recorded_form(*this, *spec, params);
    } catch (...) {
      return std::unexpected(EngineError::internal(id));
    }
  }
  // 10-13. The per-command context, then the handler; a fault in either is contained and
  //        the guard clears the context on every way out.
  CommandResult result = [&]() -> CommandResult {
    ContextGuard guard{*this};
    // A session serving automation: linked files the command reads ask the hook and stay
    // inside the read roots, in the command and in the jobs it starts.
    std::optional<linked_reads::Authority> reads;
    if (pre_dispatch != nullptr || read_roots) reads = linked_reads::Authority{pre_dispatch, read_roots, std::string(spec->id)};
    const linked_reads::Scope reads_scope(std::move(reads));
    try {
      coalesce.reset();
      if (auto routing = commands::read_params<CoalesceParams>(params, id); routing && routing->coalesce)
        coalesce = std::move(*routing->coalesce);
      color_restriction = channel_cmds::color_restriction(*this, id, injected);
      call.adjustment_kind = spec->adjustment_kind;
      call.channel_target = channel_cmds::injected_target(*this, id, params);
      jobs->background = background;
      running_command_ = spec->id;
      const StepWhenUnchanged step_rule(step_when_unchanged, unchanged_case, *spec);
      const HandlerDepth depth(handler_depth_);
      return spec->run(*this, params);
    } catch (...) {
      return std::unexpected(EngineError::internal(id));
    }
  }();
  // 14. The context was cleared by the guard.
  running_command_ = {};
  // 15-18.
  std::optional<Running> job = std::exchange(jobs->pending, std::nullopt);
  if (!result) {
    if (job) job->ctx.cancel();
    return std::unexpected(std::move(result.error()));
  }
  if (!job) {
    // The command has taken effect; a throw from the after-command steps still reports
    // the internal error instead of escaping.
    try {
      after_command(id, std::move(params), spec->recordable, std::move(recorded));
    } catch (...) {
      return std::unexpected(EngineError::internal(id));
    }
    return Outcome{std::nullopt, std::move(*result)};
  }
  job->command = std::string(id);
  job->params = std::move(params);
  job->recordable = spec->recordable;
  job->recorded = std::move(recorded);
  const JobId jid = job->id;
  jobs->running.push_back(std::move(*job));
  return Outcome{jid, json::Value()};
}

CommandResult Session::execute(std::string_view id, json::Value params) {
  auto r = dispatch(id, std::move(params), false);
  if (!r) return std::unexpected(std::move(r.error()));
  if (r->pending) return wait_job(*r->pending);
  return std::move(r->value);
}

void Session::after_command(std::string_view id, json::Value params, bool recordable,
                             std::optional<json::Value> recorded) {
  // 1. The shown layer mask needs nothing here: it is in force only while it is the
  //    active layer's (mask_view_cmds::current) and is kept for when it becomes so again.
  // 2-4. The families' steps after a command, in registry order: the Fade memo, layer-based
  //    slices following their layers, script events.
  for (const commands::FamilyHooks* hooks : family_hooks())
    if (hooks->after_command != nullptr) hooks->after_command(*this, id);
  // 5. The preset store.
  sync_preset_store();
  // 6. The journal, bounded to kJournalLimit entries; a family may fold the command into
  //    the newest entry instead (a brush gesture).
  bool folded = false;
  if (recordable)
    for (const commands::FamilyHooks* hooks : family_hooks())
      if (hooks->coalesce_journal != nullptr && (folded = hooks->coalesce_journal(*this, id, params))) break;
  if (recordable && !folded) {
    // A command that another command's handler ran is marked as such: replaying the
    // outer command runs it again.
    if (handler_depth_ > 0) nested_journal.insert(journal_dropped + journal.size());
    journal.push_back(JournalEntry{std::string(id), std::move(params), std::move(recorded)});
    while (journal.size() > kJournalLimit) {
      journal.pop_front();
      ++journal_dropped;
    }
    while (!nested_journal.empty() && *nested_journal.begin() < journal_dropped)
      nested_journal.erase(nested_journal.begin());
  }
}

}  // namespace brevanto
