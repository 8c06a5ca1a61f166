// Video layers and the timeline: the timeline invariants after random command sequences
// (with a from-scratch model of which frame every layer shows), the parameter messages,
// the frame edits with their undo steps, frames moved by sharing tiles rather than copying
// pixels, footage folders in byte order and within the memory limit, and Render Video's
// files read back by ImageMagick's identify, gifsicle and Python's PIL.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <sstream>
#include <set>
#include <string>
#include <vector>

#include "base/testing/run_tool.hpp"
#include "base/testing/temp_dir.hpp"
#include "doc/model/document.hpp"
#include "doc/model/video.hpp"
#include "edit_checks.hpp"
#include "engine/commands/timeline/timeline_cmds.hpp"
#include "engine/commands/video/video_cmds.hpp"
#include "engine/prefs/preferences.hpp"
#include "engine/session/edit.hpp"
#include "engine/session/session.hpp"
#include "io/export.hpp"
#include "layer_builders.hpp"

namespace brevanto {
namespace video_cmds_test {

namespace fs = std::filesystem;
using edit_checks::obj;
using edit_checks::parsed;

// Drives the video and timeline commands on small sessions and compares replies, documents and
// rendered files with results worked out in the tests. vrun() turns a reply into compact JSON and
// a refusal into text starting "error: ", so both fit one comparison. Painting goes through
// Session::edit into the active layer's raster, which shows the current frame; the frame list
// receives that paint when a later command stores it. Tests therefore read the shown frame from
// the raster and the others from video->frames. Timelines that commands would refuse are put
// straight into the active state.
std::string vrun(Session& s, std::string_view id, const json::Value& p = json::Value(json::Object{})) {
  auto r = edit_checks::run(s, id, p);
  return r ? json::write_compact(*r) : "error: " + r.error();
}

// The white, opaque background covers the canvas, so a blank video frame above it renders as
// white; the GIF tests count on that.
void add_doc(Session& s, std::string name = "Untitled-1", std::uint32_t w = 8, std::uint32_t h = 6) {
  Document d = Document::create(name, w, h, ColorMode::Rgb, SampleType::U8);
  d.layers.push_back(layer_builders::pixels("Background", Rect{0, 0, static_cast<std::int32_t>(w), static_cast<std::int32_t>(h)},
                                            {1, 1, 1, 1}));
  s.add_document(std::move(d));
}

// The reference belongs to the document the state holds at this moment. A command puts another
// document in its place, so fetch it again after each command instead of keeping the reference.
const Document& doc(const Session& s) { return *s.active_state()->doc; }
// Needs an active layer: both the optional id and the looked-up layer are dereferenced without a
// test.
const Layer& active_layer(const Session& s) { return *doc(s).layer(*s.active_state()->active_layer); }

// Paints the active layer's pixel (0, 0) with a grey of `v` as one undo step.
void paint(Session& s, float v) {
  auto r = s.edit("Paint", [&](Document& d, std::optional<LayerId>& active) -> std::expected<json::Value, EngineError> {
    Surface& own = d.layer_mut(*active)->content.get<LayerContent::Raster>();
    // Just the raster is written. The matching entry of video->frames keeps its old pixels until a
    // command stores the shown frame. from_rgba() converts the grey to the layer's own format
    // first.
    own.fill_rect(Rect{0, 0, 1, 1}, from_rgba(own.format, {v, v, v, 1}));
    return json::Value();
  });
  ASSERT_TRUE(r);
}

// The grey the surface holds at (0, 0), or -1 where it is transparent.
float grey_at(const Surface& s) {
  // Rounding to whole 255ths lets 8-bit samples be compared with ==. A paint of 0.4 is stored as
  // 102, and 102 / 255 gives 0.4f again; 0.1 would be 25.5 and comes back changed. -1 cannot be
  // mistaken for a grey, as those lie from 0 to 1.
  const auto p = s.rgba(0, 0);
  return p[3] < 0.5f ? -1.0f : std::round(p[0] * 255.0f) / 255.0f;
}

// Encodes a one-layer document in memory and writes it out. The stream is a temporary, so the file
// is closed and complete when the helper returns.
void write_png(const fs::path& path, std::uint32_t w, std::uint32_t h, layer_builders::Colour c) {
  Document d = Document::create("f", w, h, ColorMode::Rgb, SampleType::U8);
  d.layers.push_back(layer_builders::pixels("f", Rect{0, 0, static_cast<std::int32_t>(w), static_cast<std::int32_t>(h)}, c));
  auto bytes = io::export_(d, "png", io::ExportOptions{});
  ASSERT_TRUE(bytes);
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes->bytes.data()),
                                              static_cast<std::streamsize>(bytes->bytes.size()));
}

// The tile blocks a surface holds.
std::set<std::uintptr_t> tile_ids(const Surface& s) {
  // Equal sets mean that two surfaces refer to the same blocks. Equal pixels in separate blocks
  // have different identities, so this tells sharing from copying, which comparing pixels could
  // not.
  std::set<std::uintptr_t> out;
  for (const auto& [coord, tile] : s.tiles) out.insert(tile.identity());
  return out;
}

::testing::AssertionResult invariants_hold(const Document& d) {
  if (!d.timeline) return ::testing::AssertionSuccess();
  const video::Timeline& t = *d.timeline;
  // Checked first because the next tests compute duration - 1, which has a meaning only from 1 up.
  if (t.duration < 1) return ::testing::AssertionFailure() << "duration " << t.duration;
  if (t.current > t.duration - 1) return ::testing::AssertionFailure() << "current " << t.current << " of " << t.duration;
  if (t.work_start > t.duration - 1) return ::testing::AssertionFailure() << "work start " << t.work_start;
  // The work area is half-open and holds at least one frame: with a duration of 10, 8..9 is the
  // single frame 8, and 9..10 is the last one possible.
  if (!(t.work_start < t.work_end && t.work_end <= t.duration))
    return ::testing::AssertionFailure() << "work area " << t.work_start << ".." << t.work_end << " of " << t.duration;
  // isfinite() turns away NaN as well as the infinities.
  if (!(std::isfinite(t.fps) && t.fps > 0)) return ::testing::AssertionFailure() << "fps " << t.fps;
  return ::testing::AssertionSuccess();
}

// The timeline invariants after every command of random sequences, a model of the frames
// (a grey per frame, painted by the test) followed through inserts, deletes and
// duplicates, and the undo rule: timeline commands record nothing, frame edits one step
// (none when they change nothing).
TEST(VideoTimeline, RandomSequencesKeepTheInvariantsAndTheFramesModel) {
  // A fixed seed, and an engine whose output the standard defines, give the same commands on each
  // run, so a reported step number can be reproduced.
  std::mt19937 rng(7);
  // Each round opens a new session but goes on with the same generator, so the twelve rounds run
  // different sequences of 40 commands.
  for (int round = 0; round < 12; ++round) {
    Session s;
    add_doc(s);
    ASSERT_EQ(vrun(s, "timeline.create", obj({{"duration", json::Value(4)}})).substr(0, 12), R"({"timeline":)");
    // The new layer takes its number of frames from the timeline, 4 here, which is the length the
    // model starts with.
    ASSERT_NE(vrun(s, "layer.videoLayers.newBlankVideoLayer").find("\"layer\""), std::string::npos);
    // The id is kept so that the checks follow this layer through the replaced documents.
    const LayerId video = *s.active_state()->active_layer;
    std::vector<float> model(4, -1.0f);  // what each frame shows (-1 transparent)
    // The greys climb by 0.07 from 0.1 to about 0.87 and start over. Neighbouring paints therefore
    // differ, and a frame in the wrong place shows up as a wrong grey.
    float next_grey = 0.1f;
    for (int step = 0; step < 40; ++step) {
      const std::uint64_t c = doc(s).timeline ? doc(s).timeline->current : 0;
      // Timeline and frame list have separate lengths. With a duration of 10 and 4 frames, current
      // frame 7 shows frame 3, the last one. The model keeps at least one frame, so size() - 1
      // does not wrap.
      const std::size_t shown = std::min<std::size_t>(c, model.size() - 1);
      const std::size_t steps_before = s.active_state()->history.entries().size();
      // True means one undo step is expected; the timeline cases clear it.
      bool frame_edit = true;
      switch (rng() % 9) {
        case 0:
          paint(s, next_grey);
          // The value is read back from the surface, since 8-bit storage may change the grey that
          // was asked for. Painting with the current frame past the end changes the last frame,
          // hence `shown` and not `c`.
          model[shown] = grey_at(active_layer(s).content.get<LayerContent::Raster>());
          next_grey = next_grey > 0.85f ? 0.1f : next_grey + 0.07f;
          break;
        case 1:
          ASSERT_NE(vrun(s, "timeline.nextFrame").find("timeline"), std::string::npos);
          frame_edit = false;
          break;
        case 2:
          ASSERT_NE(vrun(s, "timeline.previousFrame").find("timeline"), std::string::npos);
          frame_edit = false;
          break;
        case 3:
          // Indices go up to 11 and are often past the end of the timeline. The command must clamp
          // them, not refuse them.
          ASSERT_NE(vrun(s, "timeline.setFrame", obj({{"frame", json::Value(static_cast<std::uint64_t>(rng() % 12))}})).find("timeline"),
                    std::string::npos);
          frame_edit = false;
          break;
        case 4: {
          // Start and end are drawn separately from 0 to 7, so equal and reversed pairs turn up
          // and have to be repaired. The elements of a braced list are evaluated left to right, so
          // the draws come in a fixed order.
          json::Object p{{"workStart", json::Value(static_cast<std::uint64_t>(rng() % 8))},
                         {"workEnd", json::Value(static_cast<std::uint64_t>(rng() % 8))}};
          // Half of the time the duration becomes 1 to 10. That leaves the frame list alone, so
          // the model is not touched and the current frame may end up beyond the last frame.
          if (rng() % 2) p["duration"] = json::Value(static_cast<std::uint64_t>(1 + rng() % 10));
          ASSERT_NE(vrun(s, "timeline.setProps", json::Value(std::move(p))).find("timeline"), std::string::npos);
          frame_edit = false;
          break;
        }
        case 5: {
          // A blank frame goes in after the current one. With 4 frames, current 1 inserts at 2,
          // and current 7 is limited to 4, which appends.
          const std::size_t p = std::min<std::size_t>(model.size(), c + 1);
          ASSERT_NE(vrun(s, "layer.videoLayers.insertBlankFrame").find("frames"), std::string::npos);
          model.insert(model.begin() + static_cast<std::ptrdiff_t>(p), -1.0f);
          break;
        }
        case 6:
          ASSERT_NE(vrun(s, "layer.videoLayers.duplicateFrame").find("frames"), std::string::npos);
          // The copy follows its source: duplicating frame 1 puts it at 2. With the current frame
          // past the end the list stays as it is, yet the command still records its step.
          if (c < model.size()) model.insert(model.begin() + static_cast<std::ptrdiff_t>(c + 1), model[c]);
          break;
        case 7:
          ASSERT_NE(vrun(s, "layer.videoLayers.deleteFrame").find("frames"), std::string::npos);
          // The last remaining frame is kept, and a current frame past the end deletes nothing. In
          // both cases a step is recorded, so `frame_edit` stays true.
          if (model.size() > 1 && c < model.size()) model.erase(model.begin() + static_cast<std::ptrdiff_t>(c));
          break;
        case 8:
        {
          // Restoring a frame that shows its original already changes nothing and records
          // no step; one that was painted always changes.
          const std::shared_ptr<const Document> was = s.active_state()->doc;
          ASSERT_NE(vrun(s, "layer.videoLayers.restoreFrame").find("frames"), std::string::npos);
          // `was` keeps the old document alive, so its address cannot be used again and a
          // different pointer does mean a new document.
          frame_edit = s.active_state()->doc != was;
          if (c < model.size() && model[c] != -1.0f) EXPECT_TRUE(frame_edit) << "step " << step;
          // A blank video layer has no originals, so restoring gives a transparent frame.
          if (c < model.size()) model[c] = -1.0f;
        }
          break;
      }
      const Document& d = doc(s);
      ASSERT_TRUE(invariants_hold(d)) << "step " << step;
      const std::size_t want_steps = steps_before + (frame_edit ? 1 : 0);
      ASSERT_EQ(s.active_state()->history.entries().size(), want_steps) << "step " << step;
      const Layer& l = *d.layer(video);
      // The lengths are compared first, because the frame checks below index both lists by the
      // model's size.
      ASSERT_EQ(l.video->frames.size(), model.size());
      // The layer shows the frame at the clamped current index.
      const std::size_t now = std::min<std::size_t>(d.timeline->current, model.size() - 1);
      // The shown frame is read from the raster, where an unstored paint already is; the entry in
      // the frame list may lag behind it, which is why the loop below leaves it out.
      ASSERT_EQ(grey_at(l.content.get<LayerContent::Raster>()), model[now]) << "step " << step;
      // Every stored frame other than the shown one holds what the model says.
      for (std::size_t i = 0; i < model.size(); ++i)
        if (i != now) ASSERT_EQ(grey_at(l.video->frames[i]), model[i]) << "frame " << i << " step " << step;
    }
  }
}

// Stepping a frame shares the frame's tiles with the layer; storing shares the layer's
// tiles with the frame: no pixel is copied either way.
TEST(VideoTimeline, StoringAndShowingFramesShareTiles) {
  Session s;
  // Large enough to need several tiles, so the comparisons cover a set of blocks and not a single
  // one.
  add_doc(s, "t", 300, 300);
  ASSERT_TRUE(edit_checks::run(s, "timeline.create", obj({{"duration", json::Value(2)}})));
  ASSERT_TRUE(edit_checks::run(s, "layer.videoLayers.newBlankVideoLayer"));
  auto r = s.edit("Paint", [](Document& d, std::optional<LayerId>& active) -> std::expected<json::Value, EngineError> {
    Surface& own = d.layer_mut(*active)->content.get<LayerContent::Raster>();
    own.fill_rect(Rect{0, 0, 300, 300}, from_rgba(own.format, {0.5f, 0.2f, 0.1f, 1}));
    return json::Value();
  });
  ASSERT_TRUE(r);
  const std::set<std::uintptr_t> painted = tile_ids(active_layer(s).content.get<LayerContent::Raster>());
  // Guards the comparisons that follow: an empty set would equal another empty set without showing
  // that anything was shared.
  ASSERT_GE(painted.size(), 4u);
  // Leaving frame 0 is what stores the paint in the frame list.
  ASSERT_TRUE(edit_checks::run(s, "timeline.nextFrame"));
  EXPECT_EQ(tile_ids(active_layer(s).video->frames[0]), painted) << "stored by sharing";
  // A blank frame holds no tiles at all, rather than tiles filled with transparent pixels.
  EXPECT_TRUE(active_layer(s).content.get<LayerContent::Raster>().tiles.empty()) << "frame 1 is blank";
  ASSERT_TRUE(edit_checks::run(s, "timeline.previousFrame"));
  EXPECT_EQ(tile_ids(active_layer(s).content.get<LayerContent::Raster>()), painted) << "shown by sharing";
  ASSERT_TRUE(edit_checks::run(s, "layer.videoLayers.duplicateFrame"));
  // Frame 0 is current, so its duplicate is frame 1, and both now refer to the painted blocks.
  EXPECT_EQ(tile_ids(active_layer(s).video->frames[1]), painted) << "duplicated by sharing";
}

TEST(VideoTimeline, ParameterMessagesAndEdgeCases) {
  Session s;
  add_doc(s);
  // `params` is JSON text and not a built value, so that the difference between 5 and 5.0 reaches
  // the command.
  struct Case {
    const char* id;
    const char* params;
    const char* want;
  };
  // No document timeline exists while these rows run. A duration has to be written as a whole
  // number, so 5.0 is refused although its value is whole. When both values are wrong, `create`
  // reports the duration first. The messages repeat the value as it was written.
  const Case refusals[] = {
      {"timeline.setFrame", "{}", "command `timeline.setFrame` is not available right now: no timeline (create one first)"},
      {"timeline.create", R"({"duration":0})", "invalid parameters for `timeline.create`: `duration` must be a whole number of frames from 1 to 1000000, got 0"},
      {"timeline.create", R"({"duration":-1})", "invalid parameters for `timeline.create`: `duration` must be a whole number of frames from 1 to 1000000, got -1"},
      {"timeline.create", R"({"duration":2.5})", "invalid parameters for `timeline.create`: `duration` must be a whole number of frames from 1 to 1000000, got 2.5"},
      {"timeline.create", R"({"duration":5.0})", "invalid parameters for `timeline.create`: `duration` must be a whole number of frames from 1 to 1000000, got 5.0"},
      {"timeline.create", R"({"duration":"10"})", "invalid parameters for `timeline.create`: `duration` must be a whole number of frames from 1 to 1000000, got \"10\""},
      {"timeline.create", R"({"duration":1000001})", "invalid parameters for `timeline.create`: `duration` must be a whole number of frames from 1 to 1000000, got 1000001"},
      {"timeline.create", R"({"fps":0})", "invalid parameters for `timeline.create`: `fps` must be a number above 0 and at most 1000, got 0"},
      {"timeline.create", R"({"fps":-1})", "invalid parameters for `timeline.create`: `fps` must be a number above 0 and at most 1000, got -1"},
      {"timeline.create", R"({"fps":1001})", "invalid parameters for `timeline.create`: `fps` must be a number above 0 and at most 1000, got 1001"},
      {"timeline.create", R"({"fps":1000.5})", "invalid parameters for `timeline.create`: `fps` must be a number above 0 and at most 1000, got 1000.5"},
      {"timeline.create", R"({"fps":"30"})", "invalid parameters for `timeline.create`: `fps` must be a number above 0 and at most 1000, got \"30\""},
      {"timeline.create", R"({"duration":0,"fps":0})", "invalid parameters for `timeline.create`: `duration` must be a whole number of frames from 1 to 1000000, got 0"},
  };
  for (const Case& c : refusals) {
    SCOPED_TRACE(std::string(c.id) + " " + c.params);
    const bool had = doc(s).timeline.has_value();
    EXPECT_EQ(edit_checks::refused(s, c.id, parsed(c.params)), c.want);
    // A refused `create` must leave no timeline behind.
    EXPECT_EQ(doc(s).timeline.has_value(), had);
  }
  const std::size_t steps = s.active_state()->history.entries().size();
  // The defaults are 30 frames at 30 fps, with the work area over the full length.
  EXPECT_EQ(vrun(s, "timeline.create"),
            R"({"timeline":{"current":0,"duration":30,"fps":30.0,"time":0.0,"workEnd":30,"workStart":0}})");
  // The limits themselves are accepted, 1000 fps and 1000000 frames, and so are rates below 1.
  // Each call replaces the timeline already there.
  for (const char* ok : {R"({"fps":1000})", R"({"fps":0.5})", R"({"fps":0.01})", R"({"duration":1000000})"})
    EXPECT_EQ(vrun(s, "timeline.create", parsed(ok)).substr(0, 13), R"({"timeline":{)") << ok;
  // Back to the defaults, from which the next table starts.
  ASSERT_TRUE(edit_checks::run(s, "timeline.create"));
  // The rows build on each other, so their order matters. After frame 25 with work area 5..30, a
  // duration of 10 pulls the current frame to 9 and the work end to 10. Start 8 with end 3 gives
  // 8..9, the shortest area. A work end of -3 is ignored. At 24 fps frame 9 lies at 9 / 24 = 0.375
  // seconds. `setProps` checks the rate before the duration, the other way round from `create`.
  const Case after[] = {
      {"timeline.setFrame", R"({"frame":-1})",
       "error: invalid parameters for `timeline.setFrame`: need `frame`"},
      {"timeline.setFrame", R"({"frame":2.0})",
       "error: invalid parameters for `timeline.setFrame`: need `frame`"},
      {"timeline.setFrame", "{}",
       "error: invalid parameters for `timeline.setFrame`: need `frame`"},
      {"timeline.setProps", R"({"duration":0,"fps":0})",
       "error: invalid parameters for `timeline.setProps`: `fps` must be a number above 0 and at "
       "most 1000, got 0"},
      {"timeline.setFrame", R"({"frame":1000})",
       R"({"timeline":{"current":29,"duration":30,"fps":30.0,"time":0.9666666388511658,"workEnd":30,"workStart":0}})"},
      {"timeline.nextFrame", "{}",
       R"({"timeline":{"current":29,"duration":30,"fps":30.0,"time":0.9666666388511658,"workEnd":30,"workStart":0}})"},
      {"timeline.setFrame", R"({"frame":0})",
       R"({"timeline":{"current":0,"duration":30,"fps":30.0,"time":0.0,"workEnd":30,"workStart":0}})"},
      {"timeline.previousFrame", "{}",
       R"({"timeline":{"current":0,"duration":30,"fps":30.0,"time":0.0,"workEnd":30,"workStart":0}})"},
      {"timeline.setProps", R"({"workStart":5,"workEnd":30})",
       R"({"timeline":{"current":0,"duration":30,"fps":30.0,"time":0.0,"workEnd":30,"workStart":5}})"},
      {"timeline.setFrame", R"({"frame":25})",
       R"({"timeline":{"current":25,"duration":30,"fps":30.0,"time":0.8333333134651184,"workEnd":30,"workStart":5}})"},
      {"timeline.setProps", R"({"duration":10})",
       R"({"timeline":{"current":9,"duration":10,"fps":30.0,"time":0.30000001192092896,"workEnd":10,"workStart":5}})"},
      {"timeline.setProps", R"({"workStart":8,"workEnd":3})",
       R"({"timeline":{"current":9,"duration":10,"fps":30.0,"time":0.30000001192092896,"workEnd":9,"workStart":8}})"},
      {"timeline.setProps", R"({"workEnd":-3})",
       R"({"timeline":{"current":9,"duration":10,"fps":30.0,"time":0.30000001192092896,"workEnd":9,"workStart":8}})"},
      // A work start of another JSON type is refused.
      {"timeline.setProps", R"({"workEnd":-3,"workStart":"x"})",
       "error: invalid parameters for `timeline.setProps`: `workStart`: invalid type: string "
       "\"x\", expected f64"},
      {"timeline.setProps", R"({"fps":24,"workStart":5,"workEnd":5})",
       R"({"timeline":{"current":9,"duration":10,"fps":24.0,"time":0.375,"workEnd":6,"workStart":5}})"},
      {"timeline.setFrame", R"({"frame":12})",
       R"({"timeline":{"current":9,"duration":10,"fps":24.0,"time":0.375,"workEnd":6,"workStart":5}})"},
      {"timeline.info", "{}",
       R"({"timeline":{"current":9,"duration":10,"fps":24.0,"time":0.375,"workEnd":6,"workStart":5}})"},
      {"timeline.delete", "{}", R"({"timeline":null})"},
      {"timeline.info", "{}", R"({"timeline":null})"},
      {"timeline.nextFrame", "{}",
       "error: command `timeline.nextFrame` is not available right now: no timeline (create one "
       "first)"},
  };
  // The exact reply is compared, refusals included, because vrun() puts both in one string.
  for (const Case& c : after) {
    SCOPED_TRACE(std::string(c.id) + " " + c.params);
    const std::uint64_t revision = s.active_state()->revision;
    const std::string got = vrun(s, c.id, parsed(c.params));
    EXPECT_EQ(got, c.want);
    // A changing command counts the revision; info and refusals leave it.
    const bool changes = got.substr(0, 5) != "error" && std::string_view(c.id) != "timeline.info";
    // The revision counts commands that ran, not differences: nextFrame on the last frame stays at
    // 29 and still adds one.
    EXPECT_EQ(s.active_state()->revision, revision + (changes ? 1 : 0));
  }
  EXPECT_EQ(s.active_state()->history.entries().size(), steps) << "no timeline command records an undo step";
  // "time" is the 32-bit quotient widened (numpy: float32(3) / float32(0.001) is
  // 2999.999755859375). 24 fps at frame 12 is half a second; an fps of 0 in a stored
  // timeline divides by 0.001.
  Document d = doc(s);
  // The fields are rate, duration, current frame, work start and work end. Putting the document
  // into the state directly goes around the checks of the commands, which is the one way here to
  // reach the rates tried below.
  d.timeline = video::Timeline{24.0f, 30, 12, 0, 30};
  s.active_state()->doc = std::make_shared<const Document>(d);
  EXPECT_EQ(vrun(s, "timeline.info"), R"({"timeline":{"current":12,"duration":30,"fps":24.0,"time":0.5,"workEnd":30,"workStart":0}})");
  d.timeline = video::Timeline{0.0f, 30, 3, 0, 30};
  s.active_state()->doc = std::make_shared<const Document>(d);
  EXPECT_EQ(vrun(s, "timeline.info"), R"({"timeline":{"current":3,"duration":30,"fps":0.0,"time":2999.999755859375,"workEnd":30,"workStart":0}})");
  // JSON has no NaN, so the rate is written as null. The time is the one a rate of 0 gives, since
  // NaN takes the same divisor of 0.001.
  d.timeline = video::Timeline{std::nanf(""), 30, 3, 0, 30};
  s.active_state()->doc = std::make_shared<const Document>(d);
  EXPECT_EQ(vrun(s, "timeline.info"), R"({"timeline":{"current":3,"duration":30,"fps":null,"time":2999.999755859375,"workEnd":30,"workStart":0}})");
  // Normalising repairs a stored timeline's fps on the next step.
  EXPECT_EQ(vrun(s, "timeline.nextFrame"), R"({"timeline":{"current":4,"duration":30,"fps":30.0,"time":0.13333334028720856,"workEnd":30,"workStart":0}})");
}

TEST(VideoLayers, FrameEditsAndTheirMessages) {
  Session s;
  add_doc(s);
  // On a plain layer every frame command names its label.
  struct Refusal {
    const char* id;
    // The wording the handler uses in its own refusal, where dispatch names the command id
    // instead.
    const char* label;
  };
  const Refusal labels[] = {
      {"layer.videoLayers.insertBlankFrame", "Insert Blank Frame"}, {"layer.videoLayers.duplicateFrame", "Duplicate Frame"},
      {"layer.videoLayers.deleteFrame", "Delete Frame"},           {"layer.videoLayers.restoreFrame", "Restore Frame"},
      {"layer.videoLayers.restoreAllFrames", "Restore All Frames"}, {"layer.videoLayers.showAlteredVideo", "Show Altered Video"},
      {"layer.videoLayers.interpretFootage", "Interpret Footage"},
  };
  for (const Refusal& c : labels) {
    SCOPED_TRACE(c.id);
    // This refusal comes from the availability test in dispatch; the handler has not run.
    EXPECT_EQ(edit_checks::refused(s, c.id, json::Value(json::Object{})),
              std::string("command `") + c.id + "` is not available right now: select a video layer");
    // Without the enable test the handler itself refuses, naming the label.
    const CommandSpec* spec = nullptr;
    // The row is looked up in the command table so that its `run` can be called directly, going
    // around that availability test.
    for (const CommandSpec& row : video_cmds::specs())
      if (row.id == c.id) spec = &row;
    ASSERT_NE(spec, nullptr);
    // The handler is called without dispatch, so the snapshot shows that it checks the layer
    // before it changes anything.
    const edit_checks::Snapshot before = edit_checks::snapshot(s);
    auto r = spec->run(s, json::Value(json::Object{}));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(), std::string("invalid parameters for `") + c.label + "`: the active layer is not a video layer");
    edit_checks::expect_unchanged(s, before);
  }
  EXPECT_EQ(edit_checks::refused(s, "layer.videoLayers.reloadFrame", json::Value(json::Object{})),
            "command `layer.videoLayers.reloadFrame` is not available right now: select a video layer");

  // New Blank Video Layer without a timeline makes {30 fps, 1 frame, 0..1}.
  const json::Value made = edit_checks::edited(s, "layer.videoLayers.newBlankVideoLayer", json::Value(json::Object{}), "New Blank Video Layer");
  // Rate 30, duration 1, current frame 0 and work area 0..1: the shortest timeline the rules
  // allow.
  EXPECT_EQ(doc(s).timeline, (video::Timeline{30.0f, 1, 0, 0, 1}));
  EXPECT_EQ(active_layer(s).name, "Video Layer 1");
  // The reply names the new layer, and that layer has become the active one.
  EXPECT_EQ(active_layer(s).id.value, made.find("layer")->if_number()->as_u64());
  EXPECT_EQ(active_layer(s).video->frames.size(), 1u);
  // Originals exist only for footage read from files. Their absence is what makes the reload below
  // fail and a restore give transparent frames.
  EXPECT_FALSE(active_layer(s).video->original_frames.has_value());
  EXPECT_EQ(grey_at(active_layer(s).content.get<LayerContent::Raster>()), -1.0f);
  // Delete Frame on a one-frame video changes nothing but records its step.
  EXPECT_EQ(json::write_compact(edit_checks::edited(s, "layer.videoLayers.deleteFrame", json::Value(json::Object{}), "Delete Frame")),
            R"({"frames":1})");
  // The layer is a video layer now, so the command passes the availability test and the handler
  // itself refuses for want of a file.
  EXPECT_EQ(edit_checks::refused(s, "layer.videoLayers.reloadFrame", json::Value(json::Object{})),
            "invalid parameters for `layer.videoLayers.reloadFrame`: this layer has no file source to reload");

  // A timeline of 10 frames at 3 with work area 2..5 and a 10-frame video.
  ASSERT_TRUE(edit_checks::run(s, "timeline.setProps", obj({{"duration", json::Value(10)}})));
  // The second layer takes the new duration as its number of frames.
  ASSERT_TRUE(edit_checks::run(s, "layer.videoLayers.newBlankVideoLayer"));
  ASSERT_EQ(active_layer(s).name, "Video Layer 2");
  ASSERT_EQ(active_layer(s).video->frames.size(), 10u);
  ASSERT_TRUE(edit_checks::run(s, "timeline.setProps", obj({{"workStart", json::Value(2)}, {"workEnd", json::Value(5)}})));
  ASSERT_TRUE(edit_checks::run(s, "timeline.setFrame", obj({{"frame", json::Value(3)}})));
  // 0.4 is exactly 102 of 255, so the checks below can use ==. The paint is only in the raster at
  // this point.
  paint(s, 0.4f);
  EXPECT_EQ(json::write_compact(edit_checks::edited(s, "layer.videoLayers.insertBlankFrame", json::Value(json::Object{}), "Insert Blank Frame")),
            R"({"frames":11})");
  // The duration grows from 10 to 11 and the work end moves from 5 to the new end, while the work
  // start and the current frame stay.
  EXPECT_EQ(doc(s).timeline, (video::Timeline{30.0f, 11, 3, 2, 11}));
  // The command stored the pending paint in frame 3 before it inserted, otherwise the paint would
  // be missing from the list.
  EXPECT_EQ(grey_at(active_layer(s).video->frames[3]), 0.4f);
  // The blank frame comes directly after the current one.
  EXPECT_EQ(grey_at(active_layer(s).video->frames[4]), -1.0f);
  EXPECT_EQ(grey_at(active_layer(s).content.get<LayerContent::Raster>()), 0.4f) << "still the old frame 3";

  // Show Altered Video off: the paint stays in frames and, with no originals, frames are
  // still shown; Restore All Frames clears a blank layer to transparent frames.
  paint(s, 0.6f);
  // The command takes no value and flips the flag, which was on.
  ASSERT_TRUE(edit_checks::run(s, "layer.videoLayers.showAlteredVideo"));
  EXPECT_FALSE(active_layer(s).video->show_altered);
  // The pending paint is stored even though altered frames are switched off.
  EXPECT_EQ(grey_at(active_layer(s).video->frames[3]), 0.6f);
  EXPECT_EQ(grey_at(active_layer(s).content.get<LayerContent::Raster>()), 0.6f);
  ASSERT_TRUE(edit_checks::run(s, "layer.videoLayers.restoreAllFrames"));
  for (const Surface& f : active_layer(s).video->frames) EXPECT_EQ(grey_at(f), -1.0f);

  // Interpret Footage: any number, no range check; a rate that is no number is refused and
  // changes nothing, and one that leaves the rate as it was records no step; the timeline's
  // rate stays.
  edit_checks::edited(s, "layer.videoLayers.interpretFootage", obj({{"fps", json::Value(-5)}}), "Interpret Footage");
  // The footage rate is kept as given, without the range check that the timeline's rate has.
  EXPECT_EQ(active_layer(s).video->fps, -5.0f);
  const std::size_t steps = s.active_state()->history.undo_.size();
  EXPECT_EQ(edit_checks::refused(s, "layer.videoLayers.interpretFootage", obj({{"fps", json::Value("abc")}})),
            "invalid parameters for `layer.videoLayers.interpretFootage`: `fps`: invalid type: string \"abc\", "
            "expected f64");
  EXPECT_EQ(active_layer(s).video->fps, -5.0f);
  // The same rate again, and then no rate at all: both succeed and add nothing to the undo list.
  ASSERT_TRUE(edit_checks::run(s, "layer.videoLayers.interpretFootage", obj({{"fps", json::Value(-5)}})));
  ASSERT_TRUE(edit_checks::run(s, "layer.videoLayers.interpretFootage", json::Value(json::Object{})));
  EXPECT_EQ(s.active_state()->history.undo_.size(), steps);
  EXPECT_EQ(doc(s).timeline->fps, 30.0f);

  // Duplicate Frame with the current frame beyond the last frame changes no list.
  ASSERT_TRUE(edit_checks::run(s, "timeline.setProps", obj({{"duration", json::Value(20)}})));
  // The layer has 11 frames and frame 15 is current, so there is nothing to duplicate. The edit
  // still records its step, with the count unchanged.
  ASSERT_TRUE(edit_checks::run(s, "timeline.setFrame", obj({{"frame", json::Value(15)}})));
  EXPECT_EQ(json::write_compact(edit_checks::edited(s, "layer.videoLayers.duplicateFrame", json::Value(json::Object{}), "Duplicate Frame")),
            R"({"frames":11})");

  // Rasterize keeps exactly the pixels shown, paint not yet stored included; undo brings
  // the video record back.
  ASSERT_TRUE(edit_checks::run(s, "timeline.setFrame", obj({{"frame", json::Value(0)}})));
  paint(s, 0.8f);
  // A copy, not a reference: rasterizing replaces the document that holds the layer.
  const Surface shown = active_layer(s).content.get<LayerContent::Raster>();
  EXPECT_EQ(json::write_compact(edit_checks::edited(s, "layer.rasterize.video", json::Value(json::Object{}), "Rasterize Video")),
            R"({"rasterized":true})");
  EXPECT_FALSE(active_layer(s).video.has_value());
  EXPECT_EQ(active_layer(s).content.get<LayerContent::Raster>(), shown);
  // One undo is enough, as rasterizing is a single step.
  ASSERT_TRUE(s.undo());
  EXPECT_TRUE(active_layer(s).video.has_value());
}

TEST(VideoLayers, AStoredHugeDurationIsRefusedBeforeAllocating) {
  Session s;
  add_doc(s);
  Document d = doc(s);
  // 2^40 frames is the 1099511627776 of the messages. A new video layer makes one frame for each
  // frame of the timeline, so the limit has to be tested before that list is built.
  // `timeline.create` would not accept such a length, so it is stored directly.
  d.timeline = video::Timeline{30.0f, 1ull << 40, 0, 0, 1ull << 40};
  s.active_state()->doc = std::make_shared<const Document>(d);
  EXPECT_EQ(edit_checks::refused(s, "layer.videoLayers.newBlankVideoLayer", json::Value(json::Object{})),
            "invalid parameters for `layer.videoLayers.newBlankVideoLayer`: the timeline's duration of 1099511627776 frames is more than 1000000");
  testing::TempDir tmp("brevanto-render");
  // Rendering applies the same limit, since it would walk the same number of frames.
  EXPECT_EQ(edit_checks::refused(s, "file.export.renderVideo", obj({{"dir", json::Value((tmp.path / "o").string())}})),
            "invalid parameters for `file.export.renderVideo`: the timeline's duration of 1099511627776 frames is more than 1000000");
}

// Footage: a folder's image files in byte order of their names, every frame in the
// document's format; the messages of the loading steps.
TEST(VideoFootage, FoldersLoadInByteOrderAndFailWithTheirMessages) {
  testing::TempDir tmp("brevanto-footage");
  const fs::path clip = tmp.path / "walk";
  fs::create_directory(clip);
  // Names in the order they must load, each with its own grey.
  const std::vector<std::string> order{"10.png", "9.png", "A.png", "a.png", "b.PNG", "clip.JPEG"};
  for (std::size_t i = 0; i < order.size(); ++i) {
    // The files get the greys 30, 60, 90 and on to 180 of 255 in loading order, so the grey of a
    // loaded frame tells which file it came from.
    const float g = static_cast<float>(i + 1) * 30.0f / 255.0f;
    const fs::path p = clip / order[i];
    // This file holds JPEG data, so that the upper-case extension goes with contents of its own
    // kind.
    if (order[i] == "clip.JPEG") {
      Document d = Document::create("j", 4, 3, ColorMode::Rgb, SampleType::U8);
      d.layers.push_back(layer_builders::pixels("f", Rect{0, 0, 4, 3}, {g, g, g, 1}));
      auto bytes = io::export_(d, "jpg", io::ExportOptions{});
      ASSERT_TRUE(bytes);
      std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(bytes->bytes.data()),
                                               static_cast<std::streamsize>(bytes->bytes.size()));
    } else {
      write_png(p, 4, 3, {g, g, g, 1});
    }
  }
  // Neither this file nor the next may count as a frame: one has another extension, and the other
  // is a name made of the dot and letters alone.
  std::ofstream(clip / "notes.txt") << "not a frame";
  std::ofstream(clip / ".png") << "no extension";
  Session s;
  add_doc(s, "Untitled-1", 4, 3);
  const json::Value r = edit_checks::edited(s, "layer.videoLayers.newVideoLayerFromFile",
                                            obj({{"path", json::Value(clip.string())}, {"fps", json::Value(0)}}), "New Video Layer from File");
  // Six images out of the eight files. Upper-case extensions count as images too.
  EXPECT_EQ(r.find("frames")->if_number()->as_u64(), 6u);
  // The layer is named after the folder, with a number after it.
  EXPECT_EQ(active_layer(s).name, "walk 1");
  EXPECT_EQ(active_layer(s).video->fps, 0.0f) << "the fps as given";
  EXPECT_EQ(doc(s).timeline, (video::Timeline{30.0f, 6, 0, 0, 6})) << "a new timeline at 30 fps";
  ASSERT_EQ(active_layer(s).video->frames.size(), 6u);
  ASSERT_TRUE(active_layer(s).video->original_frames.has_value());
  for (std::size_t i = 0; i < 6; ++i) {
    const Surface& f = active_layer(s).video->frames[i];
    EXPECT_EQ(f.format, layer_pixel_format(doc(s)));
    // Index 2 must be about 90, the grey written to A.png. The tolerance of 2 leaves room for the
    // JPEG file, whose samples may shift a little.
    EXPECT_NEAR(f.rgba(1, 1)[0] * 255.0f, static_cast<float>(i + 1) * 30.0f, 2.0f) << order[i];
    EXPECT_EQ(tile_ids(f), tile_ids((*active_layer(s).video->original_frames)[i])) << "originals share the tiles";
  }
  // Video Frames to Layers: Frame 1 lowest, the last frame on top and active.
  const json::Value layers = edit_checks::edited(s, "file.import.videoFramesToLayers", obj({{"path", json::Value(clip.string())}}),
                                                 "Video Frames to Layers");
  EXPECT_EQ(json::write_compact(layers), R"({"layers":6})");
  EXPECT_EQ(active_layer(s).name, "Frame 6");
  const LayerList& root = doc(s).layers;
  // The background, the video layer and the six new layers. The import adds above what was there,
  // so Frame 1 is at index 2.
  ASSERT_EQ(root.size(), 8u);
  for (std::size_t i = 0; i < 6; ++i) {
    EXPECT_EQ(root[2 + i].name, "Frame " + std::to_string(i + 1));
    EXPECT_FALSE(root[2 + i].video.has_value());
  }
  // A timeline of 30 frames with work area 0..10 keeps its work area when 6 frames come.
  ASSERT_TRUE(edit_checks::run(s, "timeline.setProps", obj({{"duration", json::Value(30)}, {"workEnd", json::Value(10)}})));
  // A path may also name a single image: it becomes a one-frame video, named after the file
  // without its extension.
  ASSERT_TRUE(edit_checks::run(s, "layer.videoLayers.newVideoLayerFromFile", obj({{"path", json::Value((clip / "9.png").string())}})));
  // The new footage is shorter than the timeline, so the duration stays at 30 and the work area is
  // kept.
  EXPECT_EQ(doc(s).timeline, (video::Timeline{30.0f, 30, 0, 0, 10}));
  EXPECT_EQ(active_layer(s).name, "9 1");
  EXPECT_EQ(active_layer(s).video->frames.size(), 1u);

  // Messages.
  fs::create_directory(tmp.path / "empty");
  std::ofstream(tmp.path / "empty" / "a.txt") << "x";
  fs::create_directory(tmp.path / "sub");
  // A folder whose name ends in .png passes the test by name and then fails to be read.
  fs::create_directory(tmp.path / "sub" / "x.png");
  // This one can be read, but its contents are no image, so the failure comes from decoding and
  // starts with the bare path.
  std::ofstream(tmp.path / "text.png") << "plain text";
  const std::string missing = (tmp.path / "nope.png").string();
  struct Case {
    const char* id;
    json::Value params;
    // Holds the beginning of the message, because the end of a read or decode failure depends on
    // the system or the decoder.
    std::string want;
  };
  // The active layer is a video layer at this point, which `replaceFootage` needs in order to get
  // as far as looking at its path.
  const Case cases[] = {
      {"layer.videoLayers.newVideoLayerFromFile", obj({}), "invalid parameters for `layer.videoLayers.newVideoLayerFromFile`: need `path`"},
      {"layer.videoLayers.newVideoLayerFromFile", obj({{"path", json::Value(3)}}), "invalid parameters for `layer.videoLayers.newVideoLayerFromFile`: need `path`"},
      {"layer.videoLayers.replaceFootage", obj({}), "invalid parameters for `layer.videoLayers.replaceFootage`: need `path`"},
      {"file.import.videoFramesToLayers", obj({}), "invalid parameters for `file.import.videoFramesToLayers`: need `path`"},
      {"layer.videoLayers.newVideoLayerFromFile", obj({{"path", json::Value((tmp.path / "empty").string())}}),
       "no images in `" + (tmp.path / "empty").string() + "`"},
      {"layer.videoLayers.newVideoLayerFromFile", obj({{"path", json::Value((tmp.path / "sub").string())}}),
       "read `" + (tmp.path / "sub" / "x.png").string() + "`: "},
      {"layer.videoLayers.replaceFootage", obj({{"path", json::Value(missing)}}), "read `" + missing + "`: "},
      {"file.import.videoFramesToLayers", obj({{"path", json::Value((tmp.path / "text.png").string())}}),
       (tmp.path / "text.png").string() + ": "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    // A copy, so that a command which stretched the timeline before its loading failed would be
    // noticed.
    const auto tl = doc(s).timeline;
    const std::string got = edit_checks::refused(s, c.id, c.params);
    EXPECT_EQ(got.substr(0, c.want.size()), c.want) << got;
    EXPECT_EQ(doc(s).timeline, tl);
  }
}

TEST(VideoFootage, TargaAlphaBecomesTransparencyAndFootageBeyondTheMemoryLimitIsRefused) {
  testing::TempDir tmp("brevanto-footage");
  // A Targa with an alpha channel: the frame's alpha comes from it.
  {
    Document d = Document::create("t", 2, 2, ColorMode::Rgb, SampleType::U8);
    // Only the left column is painted; the right one stays transparent and has to come back with
    // an alpha of 0.
    d.layers.push_back(layer_builders::pixels("f", Rect{0, 0, 1, 2}, {1, 0, 0, 1}));
    auto bytes = io::export_(d, "tga", io::ExportOptions{});
    ASSERT_TRUE(bytes);
    for (const char* name : {"frame.TGA", "tga"}) {
      std::ofstream(tmp.path / name, std::ios::binary).write(reinterpret_cast<const char*>(bytes->bytes.data()),
                                                             static_cast<std::streamsize>(bytes->bytes.size()));
    }
  }
  Session s;
  add_doc(s, "Untitled-1", 2, 2);
  // The extension is in capitals and has to be recognised all the same.
  ASSERT_TRUE(edit_checks::run(s, "layer.videoLayers.newVideoLayerFromFile", obj({{"path", json::Value((tmp.path / "frame.TGA").string())}})));
  const Surface& f = active_layer(s).video->frames[0];
  EXPECT_EQ(f.rgba(0, 0)[3], 1.0f);
  EXPECT_EQ(f.rgba(1, 0)[3], 0.0f) << "the Targa alpha shows as transparency";

  // 40 frames of 1000 x 1000 RGBA 8-bit are about 153 MiB: refused at a 100 MiB limit
  // before the first frame is decoded.
  const fs::path big = tmp.path / "big";
  fs::create_directory(big);
  write_png(big / "f000.png", 1000, 1000, {0.2f, 0.3f, 0.4f, 1});
  // The copies are f101.png to f139.png. Adding 100 keeps three digits, so the names sort by
  // number after f000.png.
  for (int i = 1; i < 40; ++i) fs::copy_file(big / "f000.png", big / ("f" + std::to_string(100 + i) + ".png"));
  s.edit_prefs([](prefs::Preferences& p) { p.performance.memory_usage_mb = 100; });
  Session big_doc;
  big_doc.edit_prefs([](prefs::Preferences& p) { p.performance.memory_usage_mb = 100; });
  add_doc(big_doc, "Untitled-1", 1000, 1000);
  // 40 x 1000 x 1000 x 4 bytes is 160,000,000, or 152.6 MiB, shown as 153.
  EXPECT_EQ(edit_checks::refused(big_doc, "layer.videoLayers.newVideoLayerFromFile", obj({{"path", json::Value(big.string())}})),
            "footage of 40 frames at 1000 × 1000 pixels needs about 153 MiB, more than the memory limit of 100 MiB "
            "(Preferences › Performance › Memory usage (MB))");
  big_doc.edit_prefs([](prefs::Preferences& p) { p.performance.memory_usage_mb = 200; });
  // The same footage fits once the limit is 200 MiB, which shows that the refusal above came from
  // the limit and not from the files.
  EXPECT_TRUE(edit_checks::run(big_doc, "file.import.videoFramesToLayers", obj({{"path", json::Value(big.string())}})));
}

TEST(VideoRender, GifFramesOfOpaqueAndTransparentPixels) {
  std::vector<float> opaque;
  // 300 columns by 2 rows: the reds run through all 256 levels and the green is 0 or 1. That makes
  // more than 256 different colours, so the palette has to be a reduced one.
  for (int i = 0; i < 300 * 2; ++i) opaque.insert(opaque.end(), {(i % 300) / 299.0f, (i / 300) * 1.0f, 0.5f, 1.0f});
  auto a = video_cmds::gif_frame(opaque, 300, 7);
  ASSERT_TRUE(a);
  EXPECT_FALSE(a->transparent.has_value());
  EXPECT_LE(a->palette.size(), 256u * 3);
  // One index for each pixel, 300 x 2; the palette takes three bytes for each colour.
  EXPECT_EQ(a->indices.size(), 600u);
  EXPECT_EQ(a->delay, 7);
  std::vector<float> one = opaque;
  // Pixel 5 gets an alpha of 0.2. Its alpha is at 4 * 5 + 3 because the values are interleaved
  // RGBA.
  one[4 * 5 + 3] = 0.2f;
  auto b = video_cmds::gif_frame(one, 300, 3);
  ASSERT_TRUE(b);
  ASSERT_TRUE(b->transparent.has_value());
  // The transparent entry takes one of the 256 places, which leaves 255 for colours.
  EXPECT_LE(b->palette.size(), 256u * 3);
  // The transparent entry is the last one, so its index is the number of entries less one.
  EXPECT_EQ(*b->transparent, b->palette.size() / 3 - 1);
  EXPECT_EQ(b->indices[5], *b->transparent);
  // No opaque pixel may use that index, or it would vanish from the picture.
  for (std::size_t i = 0; i < b->indices.size(); ++i)
    if (i != 5) ASSERT_NE(b->indices[i], *b->transparent) << i;
  // The transparent entry repeats the first colour.
  EXPECT_TRUE(std::equal(b->palette.end() - 3, b->palette.end(), b->palette.begin()));
  EXPECT_FALSE(video_cmds::gif_frame(opaque, 0, 1));
  // 12 values are 3 pixels, which at a width of 2 is a row and a half.
  EXPECT_FALSE(video_cmds::gif_frame(std::vector<float>(12), 2, 1)) << "a row cut short";
  // Delays: 100 / max(fps, 1), halves away from zero, 1..65535.
  const std::pair<std::optional<float>, int> delays[] = {{30.0f, 3},  {24.0f, 4},  {0.5f, 100}, {1000.0f, 1},
                                                         {std::nullopt, 3}, {std::nanf(""), 100}, {40.0f, 3}, {200.0f, 1}};
  // At 24 fps, 100 / 24 = 4.17 becomes 4. At 40 fps, 2.5 becomes 3. At 200 fps, 0.5 becomes 1, and
  // at 1000 fps the 0.1 is raised to 1. Rates below 1, and NaN, count as 1 and give 100. No rate
  // gives 3, as 30 fps does.
  for (const auto& [fps, want] : delays) EXPECT_EQ(video_cmds::gif_delay(fps), want) << (fps ? *fps : -1.0f);
  // The name is cut at its last dot, so earlier dots stay.
  EXPECT_EQ(video_cmds::render_base("clip.final.psd"), "clip.final");
  EXPECT_EQ(video_cmds::render_base("Untitled-1"), "Untitled-1");
}

// An animated GIF holds every frame's indices until it is encoded: a byte a pixel of each
// frame, compared with the Memory usage preference before any frame is rendered.
TEST(VideoRender, AnAnimatedGifPastTheMemoryLimitIsRefusedNamingThePreference) {
  Session s;
  s.edit_prefs([](prefs::Preferences& p) { p.performance.memory_usage_mb = 256; });
  add_doc(s, "Untitled-1", 1000, 1000);
  Document d = doc(s);
  // The length alone decides, so no video layer is needed: 1000 frames of 1000 x 1000 bytes are
  // 1,000,000,000 bytes, or 953.7 MiB, shown as 954.
  d.timeline = video::Timeline{30.0f, 1000, 0, 0, 1000};
  s.active_state()->doc = std::make_shared<const Document>(d);
  testing::TempDir tmp("brevanto-render");
  const std::string dir = (tmp.path / "gif").string();
  EXPECT_EQ(edit_checks::refused(s, "file.export.renderVideo", obj({{"dir", json::Value(dir)}, {"format", json::Value("gif")}})),
            "an animated GIF of 1000 frames at 1000 × 1000 pixels needs about 954 MiB, more than the memory limit of "
            "256 MiB (Preferences › Performance › Memory usage (MB))");
  // The refusal comes before the file is opened, so not even an empty GIF is left.
  EXPECT_FALSE(fs::exists(dir + "/Untitled-1.gif"));
}

// Render Video's files read back by independent readers: identify for the frame count,
// sizes and delays, gifsicle for the loop, PIL for n_frames.
TEST(VideoRender, SequencesAndAnimatedGifsReadBackByOtherPrograms) {
  testing::TempDir tmp("brevanto-render");
  Session s;
  add_doc(s, "Untitled-1", 12, 10);
  // Neither of the two folders exists yet, so the command has to make the whole path.
  const std::string out = (tmp.path / "out" / "deep").string();
  // A document without a timeline renders as a single frame, numbered 0000.
  EXPECT_EQ(vrun(s, "file.export.renderVideo", obj({{"dir", json::Value(out)}})), R"({"dir":")" + out + R"(","frames":1})");
  EXPECT_TRUE(fs::exists(out + "/Untitled-1_0000.png"));
  // Three painted frames of a 12-frame timeline.
  ASSERT_TRUE(edit_checks::run(s, "timeline.create", obj({{"duration", json::Value(12)}, {"fps", json::Value(24)}})));
  ASSERT_TRUE(edit_checks::run(s, "layer.videoLayers.newBlankVideoLayer"));
  for (int i = 0; i < 3; ++i) {
    auto r = s.edit("Paint", [&](Document& d, std::optional<LayerId>& active) -> std::expected<json::Value, EngineError> {
      Surface& own = d.layer_mut(*active)->content.get<LayerContent::Raster>();
      // Frame i gets a blue block over columns 4i to 4i + 3: the left, middle and right third in
      // turn.
      own.fill_rect(Rect{i * 4, 0, i * 4 + 4, 10}, from_rgba(own.format, {0, 0, 1, 1}));
      return json::Value();
    });
    ASSERT_TRUE(r);
    // Stepping on stores the paint. After the third round frame 3 is current, and it is blank like
    // the ones after it.
    ASSERT_TRUE(edit_checks::run(s, "timeline.nextFrame"));
  }
  // Rendering starts with frame 1 current, so the output shows whether it runs from frame 0 and
  // not from where the document stands.
  ASSERT_TRUE(edit_checks::run(s, "timeline.setFrame", obj({{"frame", json::Value(1)}})));
  const std::size_t steps = s.active_state()->history.entries().size();
  const std::string jpg = (tmp.path / "jpg").string();
  EXPECT_EQ(vrun(s, "file.export.renderVideo", obj({{"dir", json::Value(jpg)}, {"format", json::Value("jpg")}})),
            R"({"dir":")" + jpg + R"(","frames":12})");
  // The file numbers start at 0 and have four digits, so 12 frames end at 0011.
  for (int i = 0; i < 12; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "/Untitled-1_%04d.jpg", i);
    EXPECT_TRUE(fs::exists(jpg + name)) << name;
  }
  EXPECT_FALSE(fs::exists(jpg + "/Untitled-1_0012.jpg"));
  const std::string gif_dir = (tmp.path / "gif").string();
  // The format is accepted in capitals, while the file gets the lower-case extension.
  EXPECT_EQ(vrun(s, "file.export.renderVideo", obj({{"dir", json::Value(gif_dir)}, {"format", json::Value("GIF")}})),
            R"({"file":")" + gif_dir + R"(/Untitled-1.gif","frames":12})");
  EXPECT_EQ(s.active_state()->history.entries().size(), steps) << "rendering records nothing";
  const std::string gif = gif_dir + "/Untitled-1.gif";
  // Prints for each frame the delay, the width, the height, and 1 when its mean blue is above
  // 0.01. White has full blue, so each frame should give 1.
  const testing::ToolRun id = testing::run_tool({"/usr/bin/identify", "-format", "%T %w %h %[fx:mean.b>0.01]\\n", gif});
  ASSERT_EQ(id.status, 0) << id.out;
  std::string want;
  // Frame 0 is blue at its left third over white, frames 1 and 2 at their own thirds,
  // the rest white; every frame 4 hundredths at 24 fps, 12 × 10.
  for (int i = 0; i < 12; ++i) want += "4 12 10 1\n";
  EXPECT_EQ(id.out, want);
  // A GIF frame may hold just the part that changed. Coalescing puts the full picture together
  // before the pixels at x = 1, 5 and 9, one in each third, are read.
  const testing::ToolRun px = testing::run_tool(
      {"/usr/bin/convert", gif, "-coalesce", "-format", "%[pixel:p{1,1}] %[pixel:p{5,1}] %[pixel:p{9,1}]\\n", "info:"});
  ASSERT_EQ(px.status, 0) << px.out;
  std::istringstream lines(px.out);
  std::string line;
  // Line i belongs to frame i. From frame 3 on no third equals i, so the expected line is all
  // white.
  for (int i = 0; std::getline(lines, line); ++i) {
    std::string expect;
    for (int third = 0; third < 3; ++third)
      expect += std::string(third ? " " : "") + (third == i ? "srgb(0,0,255)" : "srgb(255,255,255)");
    EXPECT_EQ(line, expect) << "frame " << i;
  }
  if (fs::exists("/usr/bin/gifsicle")) {
    const testing::ToolRun info = testing::run_tool({"/usr/bin/gifsicle", "--info", gif});
    ASSERT_EQ(info.status, 0) << info.out;
    EXPECT_NE(info.out.find("12 images"), std::string::npos) << info.out;
    EXPECT_NE(info.out.find("loop forever"), std::string::npos) << info.out;
    EXPECT_NE(info.out.find("delay 0.04s"), std::string::npos) << info.out;
  } else {
    // A missing gifsicle counts as a failure and not as a skip, so its checks cannot drop out
    // unnoticed.
    ADD_FAILURE() << "gifsicle is not installed (scripts/setup installs it)";
  }
  const testing::ToolRun pil = testing::run_tool(
      {"/usr/bin/python3", "-c", "import sys; from PIL import Image; im = Image.open(sys.argv[1]); print(im.n_frames, im.info.get('loop'), im.info.get('duration'))", gif});
  ASSERT_EQ(pil.status, 0) << pil.out;
  // A loop value of 0 means endless repetition, and Pillow gives the delay in milliseconds: 4
  // hundredths of a second are 40.
  EXPECT_EQ(pil.out, "12 0 40\n");

  // Failures: the folder is made first; unknown formats and names that are paths.
  const std::string xyz = (tmp.path / "xyz").string();
  // An unknown format is no parameter error. It fails when the first frame is encoded, by which
  // time the folder has been made.
  const std::string got = edit_checks::refused(s, "file.export.renderVideo", obj({{"dir", json::Value(xyz)}, {"format", json::Value("xyz")}}));
  EXPECT_EQ(got.substr(0, 16), "render frame 0: ") << got;
  EXPECT_TRUE(fs::is_directory(xyz));
  EXPECT_EQ(edit_checks::refused(s, "file.export.renderVideo", obj({})), "invalid parameters for `file.export.renderVideo`: need `dir`");
  // The format becomes the extension of the file name, so a separator inside it could lead out of
  // the folder and is refused.
  EXPECT_EQ(edit_checks::refused(s, "file.export.renderVideo", obj({{"dir", json::Value(xyz)}, {"format", json::Value("png/../../x")}})),
            "invalid parameters for `file.export.renderVideo`: naming must give a file name, not a path");
  Document d = doc(s);
  // The document's name supplies the base of the files, so it gets the same check as the format.
  d.name = "sub/escape";
  s.active_state()->doc = std::make_shared<const Document>(d);
  for (const char* format : {"png", "gif"})
    EXPECT_EQ(edit_checks::refused(s, "file.export.renderVideo", obj({{"dir", json::Value(xyz)}, {"format", json::Value(format)}})),
              "invalid parameters for `file.export.renderVideo`: naming must give a file name, not a path");
  EXPECT_FALSE(fs::exists(xyz + "/sub"));
  Session empty;
  // Without a document the refusal comes from dispatch, before the parameters are looked at.
  EXPECT_EQ(edit_checks::refused(empty, "file.export.renderVideo", obj({{"dir", json::Value(xyz)}})),
            "command `file.export.renderVideo` is not available right now: no document");
}

// An animated GIF's frames each show their own pixels whatever the frames around them: a
// frame painted like the one before, blank frames in a row, and a picture that comes back
// after others, every pixel of every frame read back by ImageMagick against the painted
// model (white, with a blue or red block).
TEST(VideoRender, RepeatedAndReturningFramesOfAnAnimatedGifShowTheirOwnPixels) {
  testing::TempDir tmp("brevanto-render-held");
  Session s;
  constexpr int W = 12, H = 10;
  add_doc(s, "Untitled-1", W, H);
  // As many timeline frames as entries in the list below, so each entry becomes exactly one
  // rendered frame.
  ASSERT_TRUE(edit_checks::run(s, "timeline.create", obj({{"duration", json::Value(8)}, {"fps", json::Value(10)}})));
  ASSERT_TRUE(edit_checks::run(s, "layer.videoLayers.newBlankVideoLayer"));
  // The rectangle is half-open, matching both fill_rect() and the comparison with the model:
  // columns x0 to x1 - 1.
  struct Block {
    Rect rect;
    std::array<float, 3> colour;
  };
  // The blocks do not touch, so pixels left over from one frame would stand out in a frame that
  // should show the other block or none.
  const Block blue{Rect{0, 0, 4, 10}, {0, 0, 1}}, red{Rect{8, 2, 12, 6}, {1, 0, 0}};
  // Frame by frame: what the video layer holds there (none: a blank frame).
  const std::optional<Block> frames[] = {blue, blue, std::nullopt, std::nullopt, red, blue, std::nullopt, red};
  for (const std::optional<Block>& f : frames) {
    // A blank frame is just stepped over, leaving it transparent above the white background.
    if (f) {
      auto r = s.edit("Paint", [&](Document& d, std::optional<LayerId>& active) -> std::expected<json::Value, EngineError> {
        Surface& own = d.layer_mut(*active)->content.get<LayerContent::Raster>();
        own.fill_rect(f->rect, from_rgba(own.format, {f->colour[0], f->colour[1], f->colour[2], 1}));
        return json::Value();
      });
      ASSERT_TRUE(r);
    }
    ASSERT_TRUE(edit_checks::run(s, "timeline.nextFrame"));
  }
  const std::string dir = (tmp.path / "gif").string();
  ASSERT_EQ(vrun(s, "file.export.renderVideo", obj({{"dir", json::Value(dir)}, {"format", json::Value("gif")}})),
            R"({"file":")" + dir + R"(/Untitled-1.gif","frames":8})");
  // Raw 8-bit RGB on standard output, with each frame coalesced to its full picture, so the bytes
  // of the frames follow one another without any header.
  const testing::ToolRun raw = testing::run_tool({"/usr/bin/convert", dir + "/Untitled-1.gif", "-coalesce", "-depth", "8", "rgb:-"});
  ASSERT_EQ(raw.status, 0);
  // 12 x 10 pixels of three bytes are 360 bytes a frame, and 2880 for the eight frames.
  constexpr std::size_t kFrameBytes = std::size_t{W} * H * 3;
  // Has to hold before the slices below are taken, as substr() throws when it starts past the end.
  ASSERT_EQ(raw.out.size(), std::size(frames) * kFrameBytes);
  for (std::size_t i = 0; i < std::size(frames); ++i) {
    std::string want;
    for (int y = 0; y < H; ++y)
      for (int x = 0; x < W; ++x) {
        const bool in = frames[i] && x >= frames[i]->rect.x0 && x < frames[i]->rect.x1 && y >= frames[i]->rect.y0 &&
                        y < frames[i]->rect.y1;
        // Inside a block a channel is either 0 or 255, because the two colours use just 0 and 1;
        // outside it the white background gives 255.
        for (int c = 0; c < 3; ++c) want.push_back(static_cast<char>(in ? (frames[i]->colour[c] > 0 ? 255 : 0) : 255));
      }
    // Compared inside EXPECT_TRUE so that a failure prints the frame number and not 360 raw bytes.
    EXPECT_TRUE(raw.out.substr(i * kFrameBytes, kFrameBytes) == want) << "frame " << i;
  }
}

// A chosen name ("name", as the save dialog gives it) names the files in place of the
// document: its base up to the last dot; a name that is a path is refused before anything
// is written.
TEST(VideoRender, AChosenNameGivesTheFilesTheirBase) {
  testing::TempDir tmp("brevanto-render-name");
  Session s;
  add_doc(s, "IMG_0001.psd", 6, 4);
  ASSERT_TRUE(edit_checks::run(s, "timeline.create", obj({{"duration", json::Value(2)}})));
  struct Case {
    json::Value name;
    const char* format;
    // The complete contents expected in the output folder, already sorted by name.
    std::vector<const char*> files;
  };
  // Only the last extension is dropped, so clip.final.jpg gives clip.final. A name without a dot
  // is used whole. The null row stands for no name at all and falls back to the document's name
  // without .psd.
  const Case cases[] = {
      {json::Value("walk.png"), "png", {"walk_0000.png", "walk_0001.png"}},
      {json::Value("clip.final.jpg"), "jpg", {"clip.final_0000.jpg", "clip.final_0001.jpg"}},
      {json::Value("loop.gif"), "gif", {"loop.gif"}},
      {json::Value("bare"), "png", {"bare_0000.png", "bare_0001.png"}},
      {json::Value(), "png", {"IMG_0001_0000.png", "IMG_0001_0001.png"}},
  };
  int n = 0;
  for (const Case& c : cases) {
    // Each case gets a folder of its own, so the listing holds nothing from an earlier one.
    const fs::path out = tmp.path / std::to_string(n++);
    json::Object p{{"dir", json::Value(out.string())}, {"format", json::Value(c.format)}};
    // For the null row the key is left out altogether, not sent as null.
    if (!c.name.is_null()) p.emplace("name", c.name);
    ASSERT_TRUE(edit_checks::run(s, "file.export.renderVideo", json::Value(p))) << json::write_compact(c.name);
    std::vector<std::string> got;
    for (const auto& e : fs::directory_iterator(out)) got.push_back(e.path().filename().string());
    // A directory iterator gives its entries in no particular order, so they are sorted before the
    // comparison.
    std::sort(got.begin(), got.end());
    // The whole listing is compared, so a leftover temporary file or a surplus frame fails as well
    // as a missing one.
    EXPECT_EQ(got, std::vector<std::string>(c.files.begin(), c.files.end())) << json::write_compact(c.name);
  }
  // A backslash is refused too, although it is an ordinary character in file names on some
  // systems.
  for (const char* name : {"a/walk.png", "a\\b.png", "../x.gif", "/abs.png"}) {
    const fs::path out = tmp.path / "refused";
    for (const char* format : {"png", "gif"}) {
      EXPECT_EQ(edit_checks::refused(s, "file.export.renderVideo",
                                     obj({{"dir", json::Value(out.string())}, {"format", json::Value(format)}, {"name", json::Value(name)}})),
                "invalid parameters for `file.export.renderVideo`: naming must give a file name, not a path")
          << name;
      // The folder is there although the name was refused: is_empty() throws for a path that does
      // not exist. All the names share this folder, so a file written for one of them would fail
      // this check.
      EXPECT_TRUE(fs::is_empty(out)) << name;
    }
  }
  // A name that is no text is refused, and nothing is written.
  const fs::path out = tmp.path / "untyped";
  // A number is not turned into text; the type is refused in the wording used for the other
  // mistyped parameters.
  EXPECT_EQ(edit_checks::refused(s, "file.export.renderVideo",
                                 obj({{"dir", json::Value(out.string())}, {"format", json::Value("png")},
                                      {"name", json::Value(7)}})),
            "invalid parameters for `file.export.renderVideo`: `name`: invalid type: integer `7`, expected a "
            "string");
  // Either outcome is allowed, no folder or an empty one, so the test does not depend on whether
  // the type is checked before the folder is made.
  EXPECT_FALSE(fs::exists(out) && !fs::is_empty(out));
}

}  // namespace video_cmds_test
}  // namespace brevanto
