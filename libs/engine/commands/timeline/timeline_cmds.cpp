/*
 * Runs the timeline commands, from parameter checks to the JSON answer. A handler that alters the
 * timeline validates its parameters first, then passes change() a small function that edits the
 * timeline of a document copy. change() puts the copy in place of the active document and answers
 * with info(), so those commands and the plain query report the same shape. specs() ties each
 * handler to its id, its parameter schema and the test that enables it.
 */
#include "engine/commands/timeline/timeline_cmds.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <memory>
#include <utility>

#include "doc/model/document.hpp"
#include "doc/model/video.hpp"
#include "engine/commands/enable_tests.hpp"
#include "engine/commands/params/param_record.hpp"
#include "engine/commands/params/setting_keys.hpp"
#include "engine/commands/video/video_cmds.hpp"
#include "engine/session/edit.hpp"
#include "engine/session/session.hpp"

namespace brevanto::timeline_cmds {

using video::Timeline;
using Result = std::expected<json::Value, EngineError>;

namespace {

constexpr std::string_view kCreateId = "timeline.create";
constexpr std::string_view kSetFrameId = "timeline.setFrame";
constexpr std::string_view kSetPropsId = "timeline.setProps";
// The upper limit appears again as text in the `shown` strings of CreateKeys and PropsKeys, so a
// new value has to be written there too. The refusal in duration_param builds its text from this
// constant.
constexpr std::uint64_t kMaxDuration = 1000000;
// The refusal text in fps_param spells this limit out as 1000, so the two must change together.
constexpr double kMaxFps = 1000.0;

// Besides giving timeline.create its schema, this record is what duration_param and fps_param read
// from, also on behalf of timeline.setProps. The keys must therefore keep the same names in
// PropsKeys.
struct CreateKeys {
  commands::SettingKey duration, fps;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.opt(commands::Param{.key = "duration",
                          .shown = "1..1000000?",
                          .bare = true,
                          .own_type_rule = true,
                          .takes = record::json_type::number},
          self.duration);
    v.opt(commands::Param{.key = "fps",
                          .shown = "number?",
                          .bare = true,
                          .own_type_rule = true,
                          .takes = record::json_type::number},
          self.fps);
  }
};
// The key is declared with opt, so its absence is caught by set_frame, which answers "need
// `frame`".
struct FrameKeys {
  commands::SettingKey frame;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.opt(commands::Param{.key = "frame",
                          .shown = "u64",
                          .bare = true,
                          .own_type_rule = true,
                          .takes = record::json_type::number},
          self.frame);
  }
};
// set_props takes only the work bounds from this record. `fps` and `duration` are listed for the
// schema, while their values come through fps_param and duration_param.
struct PropsKeys {
  commands::SettingKey fps, duration, work_start, work_end;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.opt(commands::Param{.key = "fps",
                          .shown = "number?",
                          .bare = true,
                          .own_type_rule = true,
                          .takes = record::json_type::number},
          self.fps);
    v.opt(commands::Param{.key = "duration",
                          .shown = "1..1000000?",
                          .bare = true,
                          .own_type_rule = true,
                          .takes = record::json_type::number},
          self.duration);
    v.opt(
        commands::Param{
            .key = "workStart", .shown = "u64?", .bare = true, .takes = record::json_type::number},
        self.work_start);
    v.opt(
        commands::Param{
            .key = "workEnd", .shown = "u64?", .bare = true, .takes = record::json_type::number},
        self.work_end);
  }
};

// Gives the number only when it is stored as a non-negative integer: 12 yields 12, while -3, the
// string "12" and a missing key all yield nullopt. Callers choose what that means: duration_param
// and set_frame refuse, set_props leaves the bound as it was.
std::optional<std::uint64_t> whole(const json::Value* v) {
  const json::Number* n = v != nullptr ? v->if_number() : nullptr;
  if (n == nullptr || n->kind() != json::Number::Kind::PosInt) return std::nullopt;
  return n->as_u64();
}


// The steps every changing command shares: store at the old current frame, change the
// copy's timeline, show the new current frame, replace the document without an undo step.
Result change(Session& s, const std::function<void(std::optional<Timeline>&)>& f) {
  DocState* st = s.active_state();
  if (st == nullptr) return std::unexpected(EngineError::no_active_document());
  if (auto refused = edit_detail::job_refusal(s)) return std::unexpected(std::move(*refused));
  // All edits go to this copy, so the document held by the session stays as it was until
  // put_in_place.
  Document d = *st->doc;
  // The index has to be taken before `f` runs: when the current frame goes from 3 to 7, the
  // visible pixels belong to 3. The second current_index call below must likewise come after `f`,
  // to pick up 7.
  video_cmds::store_layers(d.layers, video_cmds::current_index(d));
  f(d.timeline);
  video_cmds::sync_layers(d.layers, video_cmds::current_index(d));
  st->put_in_place(std::make_shared<const Document>(std::move(d)));
  ++st->revision;
  // A different frame can alter the pixels of any video layer, so no smaller area is worked out.
  st->damage = Damage::whole_document();
  return info(s);
}

Result create(Session& s, const json::Value& params) {
  auto duration = duration_param(kCreateId, params);
  if (!duration) return std::unexpected(std::move(duration.error()));
  auto fps = fps_param(kCreateId, params);
  if (!fps) return std::unexpected(std::move(fps.error()));
  // An omitted duration becomes 30 frames. With {"duration": 120} the timeline is built as {30,
  // 120, 0, 0, 120}, its work area ending at the duration. An existing timeline is replaced
  // outright.
  const std::uint64_t d = std::max<std::uint64_t>(duration->value_or(30), 1);
  const float f = fps->value_or(30.0f);
  return change(s, [&](std::optional<Timeline>& t) { t = Timeline{f, d, 0, 0, d}; });
}

Result remove(Session& s, const json::Value&) {
  return change(s, [](std::optional<Timeline>& t) { t.reset(); });
}

Result set_frame(Session& s, const json::Value& params) {
  const FrameKeys k = commands::read_keys<FrameKeys>(params);
  const std::optional<std::uint64_t> frame = whole(k.frame.value);
  if (!frame) return std::unexpected(EngineError::invalid_params(kSetFrameId, "need `frame`"));
  // The requested frame is not compared with the duration here; normalize() is the only step after
  // the assignment.
  return change(s, [&](std::optional<Timeline>& t) {
    if (!t) return;
    t->current = *frame;
    t->normalize();
  });
}

Result next(Session& s, const json::Value&) { return step(s, 1); }
Result previous(Session& s, const json::Value&) { return step(s, -1); }

// Both checked parameters are read before change() is called, so a bad `duration` refuses the
// command without a valid `fps` having been applied.
Result set_props(Session& s, const json::Value& params) {
  auto fps = fps_param(kSetPropsId, params);
  if (!fps) return std::unexpected(std::move(fps.error()));
  auto duration = duration_param(kSetPropsId, params);
  if (!duration) return std::unexpected(std::move(duration.error()));
  const PropsKeys k = commands::read_keys<PropsKeys>(params);
  const std::optional<std::uint64_t> start = whole(k.work_start.value), end = whole(k.work_end.value);
  return change(s, [&](std::optional<Timeline>& t) {
    if (!t) return;
    // The outer expected is known to hold a value by now; the inner optional tells whether the key
    // was given, hence the double dereference.
    if (*fps) t->fps = **fps;
    if (*duration) t->duration = **duration;
    if (start) t->work_start = *start;
    if (end) t->work_end = *end;
    // Runs once after all the assignments, so the work bounds are settled against the new duration
    // and not the old one.
    t->normalize();
  });
}

Result info_row(Session& s, const json::Value&) { return info(s); }

template <class Keys>
CommandSpec timeline_row(std::string_view id, std::string_view label, std::string_view summary, EnableFn enabled, RunFn run) {
  return commands::with_summary(
      commands::with_schema<Keys>(CommandSpec{id, label, {}, {}, enabled, run, std::nullopt, false, nullptr, 0}), summary);
}

}  // namespace

// The returned string is the reason the command is disabled; nullopt means it is enabled.
std::optional<std::string> has_timeline(const Session& s) {
  const DocState* st = s.active_state();
  if (st == nullptr) return std::string("no document");
  if (!st->doc->timeline) return std::string("no timeline (create one first)");
  return std::nullopt;
}

std::expected<std::optional<std::uint64_t>, EngineError> duration_param(std::string_view id, const json::Value& params) {
  const json::Value* v = commands::read_keys<CreateKeys>(params).duration.value;
  if (v == nullptr) return std::optional<std::uint64_t>{};
  const std::optional<std::uint64_t> n = whole(v);
  if (!n || *n < 1 || *n > kMaxDuration)
    return std::unexpected(EngineError::invalid_params(
        id, "`duration` must be a whole number of frames from 1 to " + std::to_string(kMaxDuration) + ", got " +
                json::write_compact(*v)));
  return n;
}

std::expected<std::optional<float>, EngineError> fps_param(std::string_view id, const json::Value& params) {
  const json::Value* v = commands::read_keys<CreateKeys>(params).fps.value;
  if (v == nullptr) return std::optional<float>{};
  const json::Number* n = v->if_number();
  // A value that is no number becomes NaN, which fails the isfinite test below, so one condition
  // refuses wrong types and wrong ranges alike.
  const double f = n != nullptr ? n->as_f64() : std::nan("");
  if (!(std::isfinite(f) && f > 0.0 && f <= kMaxFps))
    return std::unexpected(
        EngineError::invalid_params(id, "`fps` must be a number above 0 and at most 1000, got " + json::write_compact(*v)));
  return std::optional<float>(static_cast<float>(f));
}

std::expected<json::Value, EngineError> info(const Session& s) {
  const DocState* st = s.active_state();
  if (st == nullptr) return std::unexpected(EngineError::no_active_document());
  const std::optional<Timeline>& t = st->doc->timeline;
  if (!t) return json::Value(json::Object{{"timeline", json::Value()}});
  // The floor keeps a zero rate from dividing by zero. NaN needs its own test because std::max
  // would return it unchanged. Frame 45 at 30 fps gives a time of 1.5 seconds.
  const float rate = std::isnan(t->fps) ? 0.001f : std::max(t->fps, 0.001f);
  const float time = static_cast<float>(t->current) / rate;
  const auto finite = [](float f) { return std::isfinite(f) ? json::Value(static_cast<double>(f)) : json::Value(); };
  return json::Value(json::Object{
      {"timeline", json::Value(json::Object{{"fps", finite(t->fps)},
                                            {"duration", json::Value(t->duration)},
                                            {"current", json::Value(t->current)},
                                            {"workStart", json::Value(t->work_start)},
                                            {"workEnd", json::Value(t->work_end)},
                                            {"time", finite(time)}})}});
}

// Only the sign of `delta` counts: a negative value goes back one frame, anything else forward
// one. The frame number is unsigned, so the tests at 0 and UINT64_MAX stop it from wrapping;
// stepping back from frame 0 stays at 0.
std::expected<json::Value, EngineError> step(Session& s, int delta) {
  return change(s, [delta](std::optional<Timeline>& t) {
    if (!t) return;
    if (delta < 0) {
      if (t->current > 0) --t->current;
    } else if (t->current < UINT64_MAX) {
      ++t->current;
    }
    t->normalize();
  });
}

std::vector<CommandSpec> specs() {
  using commands::NoParams;
  // Creating and querying need only an open document, since info() answers null without a
  // timeline. The other rows require one.
  const EnableFn doc = stamp_cmds::has_doc;
  return {
      timeline_row<CreateKeys>(kCreateId, "Create Video Timeline", "{duration?:30, fps?:30} → {timeline}", doc, create),
      timeline_row<NoParams>("timeline.delete", "Delete Timeline", "{} → {timeline:null}", has_timeline, remove),
      timeline_row<FrameKeys>(kSetFrameId, "Go to Frame", "{frame} → {timeline}", has_timeline, set_frame),
      timeline_row<NoParams>("timeline.nextFrame", "Next Frame", "{} → {timeline}", has_timeline, next),
      timeline_row<NoParams>("timeline.previousFrame", "Previous Frame", "{} → {timeline}", has_timeline, previous),
      timeline_row<PropsKeys>(kSetPropsId, "Timeline Settings", "{fps?, duration?, workStart?, workEnd?} → {timeline}",
                              has_timeline, set_props),
      timeline_row<NoParams>("timeline.info", "Timeline Info", "{} → {timeline}", doc, info_row),
  };
}

}  // namespace brevanto::timeline_cmds
