// Checks shared by the tests of editing commands: layers found by name, documents compared
// by value (layer trees, planes, canvas), the one-undo-step rule with undo and redo giving
// back equal documents, and refusals that must leave the session as it was.
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <memory>
#include <source_location>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/json.hpp"
#include "doc/model/document.hpp"
#include "doc/model/layer.hpp"
#include "engine/jobs/jobs.hpp"
#include "engine/prefs/preferences.hpp"
#include "engine/session/session.hpp"

namespace brevanto::edit_checks {

inline json::Value obj(std::initializer_list<std::pair<const std::string, json::Value>> m) {
  return json::Value(json::Object(m));
}
inline json::Value arr(std::initializer_list<json::Value> v) { return json::Value(json::Array(v)); }

// The value of a JSON text; a test failure and null when it does not parse.
inline json::Value parsed(std::string_view text) {
  auto v = json::parse(text);
  EXPECT_TRUE(v) << text;
  return v ? *v : json::Value();
}

// Sets the Memory usage preference of `s` to `limit_mib` and opens a new side x side
// 8-bit RGB document holding one empty pixel layer, made active: a canvas on which an
// edit's tiles and buffers pass a small limit while no tile is stored.
inline void open_blank_under_limit(Session& s, std::int32_t side, std::uint32_t limit_mib) {
  s.prefs->performance.memory_usage_mb = limit_mib;
  Document d = Document::create("blank", side, side, ColorMode::Rgb, SampleType::U8);
  d.layers.push_back(Layer::raster("L", PixelFormat{ColorMode::Rgb, SampleType::U8, true}));
  s.add_document(std::move(d));
  ASSERT_TRUE(s.select_layer(s.active_state()->doc->layers.back().id));
}

// The first layer in walk order named `name`, or null.
inline const Layer* layer_named(const Document& d, std::string_view name) {
  for (const auto& e : d.walk())
    if (e.layer->name == name) return e.layer;
  return nullptr;
}

// The id of layer_named; a test failure and the zero id when no layer has the name.
inline LayerId id_of(const Document& d, std::string_view name) {
  if (const Layer* l = layer_named(d, name)) return l->id;
  ADD_FAILURE() << "no layer " << name;
  return LayerId{};
}

// The command through dispatch (no background jobs): its value or its error text.
inline std::expected<json::Value, std::string> run(Session& s, std::string_view id,
                                                   json::Value params = json::Value()) {
  auto r = s.dispatch(id, std::move(params), false);
  if (!r) return std::unexpected(r.error().message());
  return std::move(r->value);
}

// Equal by value: canvas, mode and depth, name, resolution, the layer trees (ids, settings
// and pixels), the alpha channels, the Quick Mask, the selection, the document's paths
// (saved paths, work path and clipping path) and its character and paragraph style sheets.
inline ::testing::AssertionResult same_document(const Document& a, const Document& b) {
  auto differ = [](const char* what) { return ::testing::AssertionFailure() << what << " differ"; };
  if (a.width != b.width || a.height != b.height) return differ("canvas sizes");
  if (a.mode != b.mode || a.depth != b.depth) return differ("modes or depths");
  if (a.name != b.name) return differ("names");
  if (a.resolution != b.resolution) return differ("resolutions");
  if (a.layers != b.layers) return differ("layer trees");
  if (a.channels != b.channels) return differ("alpha channels");
  if (a.quick_mask != b.quick_mask) return differ("Quick Masks");
  if (a.selection != b.selection) return differ("selections");
  if (a.paths != b.paths || a.work_path != b.work_path) return differ("paths");
  if (a.clipping_path != b.clipping_path) return differ("clipping paths");
  if (!(a.text_styles == b.text_styles)) return differ("character and paragraph style sheets");
  return ::testing::AssertionSuccess();
}

// What a refused command must leave alone.
struct Snapshot {
  std::shared_ptr<const Document> doc;
  std::optional<LayerId> active_layer;
  std::vector<std::string> history;
  std::size_t docs = 0;
  std::optional<std::size_t> active;
  // The layer selection as last set, the redo steps and the revisions.
  std::optional<LayerId> anchor_layer;
  std::vector<LayerId> selected;
  std::size_t redo = 0;
  std::uint64_t revision = 0, saved_revision = 0;
};

inline Snapshot snapshot(const Session& s) {
  Snapshot out;
  out.docs = s.docs.size();
  out.active = s.active;
  if (const DocState* st = s.active_state()) {
    out.doc = st->doc;
    out.active_layer = st->active_layer;
    out.history = st->history.entries();
    out.anchor_layer = st->anchor_layer;
    out.selected = st->selected;
    out.redo = st->history.redo_.size();
    out.revision = st->revision;
    out.saved_revision = st->saved_revision;
  }
  return out;
}

inline void expect_unchanged(const Session& s, const Snapshot& before) {
  EXPECT_EQ(s.docs.size(), before.docs);
  EXPECT_EQ(s.active, before.active);
  const DocState* st = s.active_state();
  ASSERT_EQ(st != nullptr, before.doc != nullptr);
  if (st == nullptr) return;
  EXPECT_TRUE(same_document(*st->doc, *before.doc));
  EXPECT_EQ(st->active_layer, before.active_layer);
  EXPECT_EQ(st->history.entries(), before.history);
  EXPECT_EQ(st->anchor_layer, before.anchor_layer);
  EXPECT_EQ(st->selected, before.selected);
  EXPECT_EQ(st->history.redo_.size(), before.redo);
  EXPECT_EQ(st->revision, before.revision);
  EXPECT_EQ(st->saved_revision, before.saved_revision);
}

// After a command that succeeded: exactly one new undo step labelled `label` (the
// current label), undo gives back a document equal to `before` with its active layer,
// and redo the document the command made.
inline void expect_one_step(Session& s, const Snapshot& before, std::string_view label,
                            std::source_location at = std::source_location::current()) {
  SCOPED_TRACE(::testing::Message() << "one step expected at " << at.file_name() << ":" << at.line());
  DocState* st = s.active_state();
  ASSERT_NE(st, nullptr);
  std::vector<std::string> want = before.history;
  want.push_back(std::string(label));
  ASSERT_EQ(st->history.entries(), want);
  const std::shared_ptr<const Document> after = st->doc;
  const std::optional<LayerId> after_active = st->active_layer;
  ASSERT_TRUE(s.undo());
  EXPECT_TRUE(same_document(*s.active_state()->doc, *before.doc)) << "after undo";
  EXPECT_EQ(s.active_state()->active_layer, before.active_layer);
  ASSERT_TRUE(s.redo());
  EXPECT_TRUE(same_document(*s.active_state()->doc, *after)) << "after redo";
  EXPECT_EQ(s.active_state()->active_layer, after_active);
}

// After a command that succeeded without changing anything: no undo step, the very
// document value still installed, the revision and the layer selection as they were.
inline void expect_no_step(const Session& s, const Snapshot& before) {
  const DocState* st = s.active_state();
  ASSERT_NE(st, nullptr);
  EXPECT_EQ(st->history.entries(), before.history);
  EXPECT_EQ(st->history.redo_.size(), before.redo);
  EXPECT_EQ(st->doc, before.doc) << "another document value was installed";
  EXPECT_EQ(st->revision, before.revision);
  EXPECT_EQ(st->active_layer, before.active_layer);
  EXPECT_EQ(st->selected, before.selected);
}

// After a command that succeeded: expect_one_step when another document value came in,
// expect_no_step when the very value stayed (a table whose rows may change nothing).
inline void expect_step_if_changed(Session& s, const Snapshot& before, std::string_view label,
                                   std::source_location at = std::source_location::current()) {
  if (s.active_state() != nullptr && s.active_state()->doc == before.doc)
    expect_no_step(s, before);
  else
    expect_one_step(s, before, label, at);
}

// Runs a command that must succeed and change nothing (checked as expect_no_step does);
// its answer, or null after a failure (reported).
inline json::Value unchanged_success(Session& s, std::string_view id, json::Value params) {
  const Snapshot before = snapshot(s);
  auto r = run(s, id, std::move(params));
  EXPECT_TRUE(r) << id << ": " << (r ? "" : r.error());
  if (!r) return json::Value();
  expect_no_step(s, before);
  return *r;
}

// Runs a command that must succeed, for a table whose rows may leave the document as it
// was: one undo step labelled `label` (checked as expect_one_step does) when another
// document value came in, none (checked as expect_no_step does) when the very value stayed.
inline json::Value edited_or_unchanged(Session& s, std::string_view id, json::Value params, std::string_view label,
                                       std::source_location at = std::source_location::current()) {
  const Snapshot before = snapshot(s);
  auto r = run(s, id, std::move(params));
  EXPECT_TRUE(r) << id << ": " << (r ? "" : r.error());
  if (!r) return json::Value();
  if (s.active_state() != nullptr && s.active_state()->doc == before.doc)
    expect_no_step(s, before);
  else
    expect_one_step(s, before, label, at);
  return *r;
}

// Runs a command that must succeed as one undo step labelled `label` (checked as
// expect_one_step does); its answer, or null after a failure (reported).
inline json::Value edited(Session& s, std::string_view id, json::Value params, std::string_view label,
                          std::source_location at = std::source_location::current()) {
  const Snapshot before = snapshot(s);
  auto r = run(s, id, std::move(params));
  EXPECT_TRUE(r) << id << ": " << (r ? "" : r.error());
  if (!r) return json::Value();
  expect_one_step(s, before, label, at);
  return *r;
}

// The error text of a command that must leave the session alone ("ok" if it ran).
inline std::string refused(Session& s, std::string_view id, json::Value params) {
  const Snapshot before = snapshot(s);
  auto r = run(s, id, std::move(params));
  expect_unchanged(s, before);
  return r ? std::string("ok") : r.error();
}

// A command started as a background job and cancelled while it runs: the job ends
// cancelled, its result is dropped when it comes, and the session is as it was.
inline void expect_cancelled_while_running(Session& s, std::string_view id, const json::Value& params,
                                           const Snapshot& before) {
  auto started = s.dispatch(id, params, true);
  ASSERT_TRUE(started) << started.error().message();
  ASSERT_TRUE(started->pending);
  EXPECT_TRUE(s.cancel_job(*started->pending));
  EXPECT_FALSE(s.wait_job(*started->pending));
  for (const JobEvent& e : s.poll_jobs()) EXPECT_EQ(e.outcome.kind, JobOutcome::Kind::Cancelled);
  expect_unchanged(s, before);
}

// A command cancelled before its work starts (run inline under a cancelled job context)
// and while its job runs: both times "cancelled", and the session is as it was.
inline void expect_cancels_change_nothing(Session& s, std::string_view id, const json::Value& params) {
  const Snapshot before = snapshot(s);
  const JobCtx cancelled;
  cancelled.cancel();
  s.jobs->ctx = cancelled;
  EXPECT_EQ(refused(s, id, params), "cancelled");
  s.jobs->ctx.reset();
  expect_cancelled_while_running(s, id, params, before);
}

}  // namespace brevanto::edit_checks
