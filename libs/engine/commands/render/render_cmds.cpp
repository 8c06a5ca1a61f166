/*
 * Draws generated flames, trees and picture frames into a pixel layer. Each handler refuses bad
 * drawing keys, turns the JSON into a cleaned map, reads that strictly into its record, has the
 * generator build a list of primitives and passes them to `draw`. The order of the cleaning steps
 * matters: colours are rebuilt first, choice names become numbers next, and the strict read comes
 * last. `draw` takes the original parameters, since the cleaned map no longer holds the drawing
 * keys. It tries the choice of layer on a throwaway copy, composites in a job on another copy and
 * commits the result as one step.
 */
#include "engine/commands/render/render_cmds.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <numbers>
#include <optional>
#include <string>

#include "algo/render_generators/composite.hpp"
#include "algo/render_generators/flame.hpp"
#include "algo/render_generators/frame.hpp"
#include "algo/render_generators/tree.hpp"
#include "base/record.hpp"
#include "doc/model/document.hpp"
#include "doc/model/layer.hpp"
#include "engine/commands/enable_tests.hpp"
#include "engine/commands/params/param_record.hpp"
#include "engine/commands/render/render_records.hpp"
#include "engine/editing/image_canvas.hpp"
#include "engine/editing/targets.hpp"
#include "engine/jobs/jobs.hpp"
#include "engine/session/edit.hpp"
#include "engine/session/session.hpp"
#include "raster/surface.hpp"
#include "vector/flatten.hpp"

namespace brevanto::render_cmds {

namespace {

using render2::Prim;
using render2::Rgba;

// Reads a record's field list strictly from the map: the record reader's rules (a value
// of another type, an unknown choice name, an integer out of range is an error), keys not
// in the map keeping their defaults.
class StrictReader {
 public:
  explicit StrictReader(const json::Value& map) : r_(map, "parameters") {}
  template <class T>
  StrictReader& opt(const Param& key, T& out) {
    // Only the key of the Param is passed on; whatever else a record's field list states about the
    // field plays no part in this read.
    r_.opt(key.key, out);
    return *this;
  }
  record::Status finish() { return r_.finish(); }

 private:
  record::StructReader r_;
};

// The keys that steer the drawing rather than the generator: "layer" a layer id of the
// document, "newLayer" a boolean, "path" a text (each refused otherwise, drawing_refusal).
struct DrawParams {
  // Kept as raw JSON so that a value of the wrong type still arrives here and `drawing_refusal`
  // can name it in its own message.
  json::Value layer, newLayer, path;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.hidden("layer", self.layer).hidden("newLayer", self.newLayer).hidden("path", self.path);
  }
};

// A failed read gives the default keys instead of an error, so callers go on as if none of the
// three had been given.
DrawParams drawing_keys(const json::Value& params) {
  auto d = commands::read_params<DrawParams>(params, "");
  return d ? *d : DrawParams{};
}

// The member of the map under `key`, or null.
json::Value* member(json::Object& map, std::string_view key) {
  const auto it = map.find(key);
  return it == map.end() ? nullptr : &it->second;
}

// Fields absent from the map keep the values `P p{}` starts with. The map is copied into `v`
// because the reader works on a JSON value, and `v` is declared before the reader that is built on
// it. Problems with the fields surface only through `finish`, so `p` must not be used before that
// test.
template <class P>
std::expected<P, EngineError> read_record(const json::Object& map) {
  const json::Value v{json::Object(map)};
  P p{};
  StrictReader r(v);
  P::fields(p, r);
  if (auto st = r.finish(); !st) return std::unexpected(EngineError::failed("invalid parameters: " + st.error().msg));
  return p;
}

// A colour of the map ([r, g, b, a], as normalized built it), or the fallback.
Rgba colour_of(const json::Value& v, const Rgba& fallback) {
  // All or nothing: a wrong length or a single member that is no number gives the complete
  // fallback, not a mixture of both colours.
  const json::Array* a = v.if_array();
  if (a == nullptr || a->size() != 4) return fallback;
  Rgba c{};
  for (std::size_t i = 0; i < 4; ++i) {
    const json::Number* n = (*a)[i].if_number();
    if (n == nullptr) return fallback;
    c[i] = static_cast<float>(n->as_f64());
  }
  return c;
}

// One hexadecimal byte of a "#rrggbb" text (a leading "+" allowed, as number readers
// take it), or nothing.
std::optional<int> hex_pair(std::string_view s) {
  // The sign is dropped before the empty test, so "+f" reads as 15 and "+" alone gives nothing.
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  if (s.empty()) return std::nullopt;
  int v = 0;
  for (char ch : s) {
    int d = 0;
    if (ch >= '0' && ch <= '9') d = ch - '0';
    else if (ch >= 'a' && ch <= 'f') d = ch - 'a' + 10;
    else if (ch >= 'A' && ch <= 'F') d = ch - 'A' + 10;
    else return std::nullopt;
    // Each digit shifts the earlier ones up by 16: "80" goes 0, 8, 128. The caller passes two
    // characters, so the value stays within 0 to 255.
    v = v * 16 + d;
  }
  return v;
}

// The colour as [r, g, b, a]: numbers of an array taken as they are, hex pairs over 255.
std::optional<json::Value> rebuilt_colour(const json::Value& v) {
  // Alpha starts at 1 and changes only when an array has a number in fourth place. Damaged parts
  // count as 0 instead of spoiling the colour: "#ff8000" gives [1, 0.502, 0, 1], and "#zz8000"
  // gives [0, 0.502, 0, 1]. Other shapes, such as an array of two or a text without "#", give
  // nothing, and `normalized` then drops the key.
  std::array<double, 4> c{0, 0, 0, 1};
  const auto number = [](const json::Value& e) {
    const json::Number* n = e.if_number();
    return n == nullptr ? 0.0 : n->as_f64();
  };
  if (const json::Array* a = v.if_array(); a != nullptr && a->size() >= 3) {
    for (std::size_t i = 0; i < 3; ++i) c[i] = number((*a)[i]);
    if (a->size() >= 4 && (*a)[3].is_number()) c[3] = number((*a)[3]);
  } else if (const std::string* s = v.if_string(); s != nullptr && s->size() == 7 && (*s)[0] == '#') {
    for (std::size_t i = 0; i < 3; ++i) {
      const auto b = hex_pair(std::string_view(*s).substr(1 + 2 * i, 2));
      c[i] = b ? static_cast<double>(*b) / 255.0 : 0.0;
    }
  } else {
    return std::nullopt;
  }
  json::Array out;
  for (double f : c) out.emplace_back(f);
  return json::Value(std::move(out));
}

// Makes spellings of a choice comparable: "Candle Light", "candle-light" and "candle_light" all
// become "candle_light". Only ASCII capitals are lowered; other bytes pass unchanged.
std::string choice_key(std::string_view text) {
  std::string out(text);
  for (char& ch : out) {
    if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
    if (ch == ' ' || ch == '-') ch = '_';
  }
  return out;
}

// The refusal of a drawing key given a value that names nothing: "newLayer" that is no
// boolean, "layer" that is no layer of the active document, "path" that is no text or
// names no path of the document. Null counts as left out. Nothing when all pass.
std::optional<EngineError> drawing_refusal(const Session& s, const json::Value& params) {
  // Runs first in every handler, because `drawing_keys` and `normalized` drop bad values without a
  // word. For "path" only the type is judged here; whether the name exists is tested in
  // `run_flame`, the one handler that follows a path.
  const std::string_view id = commands::running_id(s);
  const DrawParams keys = drawing_keys(params);
  if (auto why = commands::type_refusal(commands::ParamField::Kind::Bool, "newLayer", keys.newLayer))
    return EngineError::invalid_params(id, *why);
  if (auto why = commands::type_refusal(commands::ParamField::Kind::Layer, "layer", keys.layer))
    return EngineError::invalid_params(id, *why);
  const DocState* st = s.active_state();
  // The id is dereferenced without a test of its own, so the type test for "layer" has to stay
  // ahead of this. Without an open document the lookup is skipped and the handler reports the
  // missing document later.
  if (const json::Number* n = keys.layer.if_number(); n != nullptr && st != nullptr)
    if (st->doc->layer(LayerId{{*n->as_u64()}}) == nullptr) return EngineError::no_such_layer(LayerId{{*n->as_u64()}});
  if (auto why = commands::type_refusal(commands::ParamField::Kind::Text, "path", keys.path))
    return EngineError::invalid_params(id, *why);
  return std::nullopt;
}

// The refusal of a choice given as a text that names none of `names` (matched as
// index_param matches them), or nothing.
std::optional<EngineError> unknown_choice(const Session& s, const json::Object& map, std::string_view key,
                                          std::span<const std::string_view> names) {
  // A value that is no text passes, since a choice may also be given as its number. Call this
  // before `index_param`, which turns an unknown name into 1 and so hides the mistake.
  const auto it = map.find(key);
  if (it == map.end() || !it->second.is_string()) return std::nullopt;
  const std::string want = choice_key(*it->second.if_string());
  for (std::string_view n : names)
    if (choice_key(n) == want) return std::nullopt;
  return EngineError::invalid_params(commands::running_id(s), "`" + std::string(key) + "` names no choice: \"" +
                                                                  *it->second.if_string() + "\"");
}

constexpr std::array<std::string_view, 2> kRenderMenu{"Filter", "Render"};

// An empty or inverted rectangle becomes null, so a drawing that covered nothing reports "bounds"
// as null instead of four numbers.
json::Value rect_json(const Rect& r) {
  if (!(r.x0 < r.x1 && r.y0 < r.y1)) return json::Value();
  return json::Value(json::Array{json::Value(r.x0), json::Value(r.y0), json::Value(r.x1), json::Value(r.y1)});
}

// The polylines of the chosen document path, or nothing when none is usable.
std::optional<std::vector<render2::Polyline>> flame_paths(const Document& doc, const json::Value& params) {
  // A name other than "work" picks the first path with exactly that name. No name, an empty one or
  // "work" in any letter case picks the work path, or the first saved path when there is no work
  // path. A saved path called "Work" therefore can't be reached by its name.
  const vector::Path* chosen = nullptr;
  const DrawParams keys = drawing_keys(params);
  const std::string* name = keys.path.if_string();
  if (name != nullptr && !name->empty() && choice_key(*name) != "work") {
    for (const NamedPath& p : doc.paths)
      if (p.name == *name) {
        chosen = &p.path;
        break;
      }
    // run_flame has refused a name that matches no path.
  } else if (doc.work_path) {
    chosen = &*doc.work_path;
  } else if (!doc.paths.empty()) {
    chosen = &doc.paths.front().path;
  }
  if (chosen == nullptr) return std::nullopt;
  std::vector<render2::Polyline> out;
  for (const vector::Subpath& sp : chosen->subpaths) {
    const curves::Polyline flat = curves::flatten_subpath(sp, 0.5);
    // Subpaths without points are skipped, which keeps `line.front()` below valid.
    if (flat.points.empty()) continue;
    render2::Polyline line;
    line.reserve(flat.points.size() + 1);
    for (const auto& [x, y] : flat.points) line.push_back({static_cast<float>(x), static_cast<float>(y)});
    // The generator's polyline is a bare list of points, so a closed outline is shown by repeating
    // its first point: a triangle of 3 points becomes 4. The `+ 1` in the reserve is for this
    // point.
    if (flat.closed) line.push_back(line.front());
    out.push_back(std::move(line));
  }
  // A path whose subpaths are all empty counts as no path, and `run_flame` then draws along its
  // own default line.
  if (out.empty()) return std::nullopt;
  return out;
}

}  // namespace

// Parameters that are no object give an empty map, so the generator runs on its defaults. Of the
// listed colour keys, only those `rebuilt_colour` could read remain, and always as four numbers;
// later code can take the presence of such a key as proof of a readable colour.
json::Object normalized(const json::Value& params, std::span<const std::string_view> colour_keys) {
  json::Object map;
  if (const json::Object* o = params.if_object()) map = *o;
  for (std::string_view k : {"layer", "newLayer", "path"}) map.erase(std::string(k));
  for (std::string_view k : colour_keys) {
    const auto it = map.find(k);
    if (it == map.end()) continue;
    // The new colour is built before the erase, which ends the life of the value `it` points at.
    std::optional<json::Value> c = rebuilt_colour(it->second);
    map.erase(it);
    if (c) map.emplace(std::string(k), std::move(*c));
  }
  return map;
}

// Replaces a choice name by its position counted from 1: the third of `names` becomes 3. A name
// that matches none becomes 1, and a value that is no text is left as it is.
void index_param(json::Object& map, std::string_view key, std::span<const std::string_view> names) {
  const auto it = map.find(key);
  if (it == map.end() || !it->second.is_string()) return;
  const std::string want = choice_key(*it->second.if_string());
  std::uint64_t index = 1;
  for (std::size_t i = 0; i < names.size(); ++i)
    if (choice_key(names[i]) == want) {
      index = i + 1;
      break;
    }
  it->second = json::Value(static_cast<unsigned long long>(index));
}

// Lets a caller write an integer field as a float: 7.0 becomes 7 before the strict reader sees it.
// Values that are no numbers, and infinite or NaN ones, are left for the reader to judge, and so
// is the range of the integer made here.
void whole_numbers(json::Object& map, std::span<const std::string_view> keys) {
  for (std::string_view k : keys) {
    const auto it = map.find(k);
    if (it == map.end()) continue;
    const json::Number* n = it->second.if_number();
    if (n == nullptr || !n->is_float() || !std::isfinite(n->as_f64())) continue;
    it->second = json::Value(static_cast<long long>(json::saturated_i64(*n)));
  }
}

// The primitives arrive ready made; this decides where they go. "newLayer": true wins over
// "layer", and the new layer is placed above the active layer, not above the named one. A target
// that is missing or is no pixel layer also leads to a new layer.
std::expected<json::Value, EngineError> draw(Session& s, std::string_view label, const json::Value& params,
                                             std::span<const Prim> prims, json::Object extra) {
  bool new_layer = false;
  std::optional<LayerId> named;
  const DrawParams keys = drawing_keys(params);
  if (const bool* b = keys.newLayer.if_bool()) new_layer = *b;
  if (const json::Number* n = keys.layer.if_number(); n != nullptr && n->kind() == json::Number::Kind::PosInt)
    named = LayerId{{*n->as_u64()}};
  if (s.active_state() == nullptr) return std::unexpected(EngineError::no_active_document());
  // The new layer and the progress text use the label without its ellipsis, "Flame" for "Flame…",
  // while the job and the undo step keep the full label. The ellipsis is three bytes in UTF-8,
  // hence the resize by its byte length.
  std::string name(label);
  while (name.ends_with("\u2026")) name.resize(name.size() - std::string_view("\u2026").size());
  const DocState* st = s.active_state();
  // The layer drawn into: the named or active pixel layer, else a new layer above the active
  // one, made on the job's copy.
  struct Into {
    LayerId layer;
    bool created;
    Rect bounds;
  };
  struct Drawn {
    std::shared_ptr<Document> doc;
    std::optional<LayerId> active;
    Into into;
  };
  // Used for both the trial and the real run, so that both choose the layer by the same rule. It
  // captures copies because the job may call it after `draw` has returned. `active` is a reference
  // since a new layer must become the active one.
  const auto draw_into = [new_layer, named, name](Document& d, std::optional<LayerId>& active, std::span<const Prim> drawn,
                                                  bool draw_it, const Interrupt& interrupt) -> std::expected<Into, EngineError> {
    const std::optional<LayerId> target = named ? named : active;
    const Layer* l = target ? d.layer(*target) : nullptr;
    const bool into_existing = !new_layer && l != nullptr && l->content.get_if<LayerContent::Raster>() != nullptr;
    LayerId id{};
    if (into_existing) {
      id = *target;
    } else if (!draw_it) {
      // A trial makes no layer (which would take an id).
      return Into{id, true, Rect{0, 0, 0, 0}};
    } else {
      id = d.insert_above(active, Layer::create(name, LayerContent(Surface(layer_pixel_format(d)))));
      // Only a new layer changes the active layer; drawing into an existing layer by its id leaves
      // the active one as it was.
      active = id;
    }
    // Where a layer that can't be painted is refused. The trial needs this answer too, so its
    // early return stands after the call and before any pixel is touched.
    auto surface = commands::paint_surface(d, id, json::Value());
    if (!surface) return std::unexpected(std::move(surface.error()));
    if (!draw_it) return Into{id, !into_existing, Rect{0, 0, 0, 0}};
    const Rect canvas = image_cmds::canvas_rect(d);
    Rect clip = canvas;
    const Surface* mask = nullptr;
    // The drawing area is the selection's bounds cut to the canvas: a canvas of 800 by 600 with a
    // selection from (700, 500) to (900, 700) gives (700, 500) to (800, 600). A selection wholly
    // outside makes an inverted rectangle, which is reset to zeros; compositing is then skipped
    // and the run still succeeds.
    if (d.selection) {
      const Rect sb = d.selection->content_bounds();
      clip = Rect{std::max(sb.x0, canvas.x0), std::max(sb.y0, canvas.y0), std::min(sb.x1, canvas.x1),
                  std::min(sb.y1, canvas.y1)};
      if (clip.is_empty()) clip = Rect{0, 0, 0, 0};
      mask = &*d.selection;
    }
    const Rect covered = clip.is_empty() ? Rect{0, 0, 0, 0} : render2::composite(**surface, drawn, clip, mask, interrupt);
    (*surface)->prune();
    return Into{id, !into_existing, covered};
  };
  // The refusals (a locked layer, a mask the layer lacks) answer before the job starts: the
  // same choice is made on a copy of the document as it is now (layers share their tiles).
  {
    Document trial = *st->doc;
    std::optional<LayerId> active = st->active_layer;
    if (auto tried = draw_into(trial, active, {}, false, interrupt::never()); !tried)
      return std::unexpected(std::move(tried.error()));
  }
  // Asked after the trial, so a problem with the layer itself is reported ahead of a reason that
  // concerns jobs.
  if (auto refused = edit_detail::job_refusal(s)) return std::unexpected(std::move(*refused));
  // The drawing runs as a job on a copy of the document and is committed as one step.
  return jobs::run(
      s, label, true,
      [snapshot = st->doc, active = st->active_layer, prims = std::vector<Prim>(prims.begin(), prims.end()), draw_into,
       name](JobCtx& ctx) mutable -> std::expected<Drawn, EngineError> {
        ctx.progress(name, 0.0f);
        auto copy = std::make_shared<Document>(*snapshot);
        // The job lets go of the session's document as soon as it has its own copy. This is one
        // reason the lambda is mutable.
        snapshot.reset();
        // The cells' batches carry the progress; the cancel is read before each.
        const Interrupt interrupt = ctx.interrupt(name, 0.0f, 0.95f);
        auto drawn = draw_into(*copy, active, prims, true, interrupt);
        if (!drawn) return std::unexpected(std::move(drawn.error()));
        // `draw_into` returns normally even when the interrupt ended the compositing early, so
        // this test keeps a half-drawn copy from being committed.
        if (ctx.is_cancelled()) return std::unexpected(EngineError::cancelled());
        ctx.progress(name, 1.0f);
        return Drawn{std::move(copy), active, *drawn};
      },
      [label = std::string(label), count = prims.size(), extra = std::move(extra)](Session& s2, Drawn d) mutable -> CommandResult {
        // Nothing is committed when the preparation fails. The document is moved out of `d`, so
        // only `d.into` may be used afterwards.
        auto prepared = edit_detail::prepare_commit(s2, std::move(*d.doc), d.active);
        if (!prepared) return std::unexpected(std::move(prepared.error()));
        edit_detail::commit(s2, std::move(*prepared), label);
        json::Object out;
        out.insert_or_assign("layer", json::Value(static_cast<unsigned long long>(d.into.layer.value)));
        out.insert_or_assign("newLayer", json::Value(d.into.created));
        out.insert_or_assign("bounds", rect_json(d.into.bounds));
        // Counts the primitives the generator made, including those that fall outside the
        // selection or the canvas.
        out.insert_or_assign("primitives", json::Value(static_cast<unsigned long long>(count)));
        // Added last, so a key in `extra` would replace a member of the same name set above.
        for (auto& [k, v] : extra) out.insert_or_assign(k, std::move(v));
        return json::Value(std::move(out));
      });
}

std::expected<json::Value, EngineError> run_flame(Session& s, const json::Value& params) {
  static constexpr std::array<std::string_view, 1> kColours{"color"};
  if (auto refused = drawing_refusal(s, params)) return std::unexpected(std::move(*refused));
  // A path named by a text other than "work" must be one of the document's: the flame never
  // follows another path in its place. The keys are held while `name` points into them.
  const DrawParams keys = drawing_keys(params);
  // Without a document this test is skipped; the handler answers for that further down.
  if (const std::string* name = keys.path.if_string();
      name != nullptr && !name->empty() && choice_key(*name) != "work")
    if (const DocState* st = s.active_state(); st != nullptr &&
        std::none_of(st->doc->paths.begin(), st->doc->paths.end(), [&](const NamedPath& p) { return p.name == *name; }))
      return std::unexpected(EngineError::invalid_params(commands::running_id(s), "no path named \"" + *name + "\""));
  json::Object map = normalized(params, kColours);
  if (const json::Value* custom = member(map, "useCustomColor"))
    if (auto why = commands::type_refusal(commands::ParamField::Kind::Bool, "useCustomColor", *custom))
      return std::unexpected(EngineError::invalid_params(commands::running_id(s), *why));
  // An explicit false drops "color" even when a colour is given, so
  // {"color":"#ff0000","useCustomColor":false} runs as if no colour had been named. With true,
  // null or no switch the colour stays. The switch itself is removed before the record is read.
  if (const json::Value* custom = member(map, "useCustomColor")) {
    if (custom->if_bool() != nullptr && !*custom->if_bool()) map.erase("color");
    map.erase("useCustomColor");
  }
  if (json::Value* quality = member(map, "quality")) {
    if (const json::Number* n = quality->if_number()) {
      // Clamped and then cut to a whole number: 3.9 gives 3, -2 gives 0 and 9 gives 4.
      const double q = std::trunc(std::clamp(n->as_f64(), 0.0, 4.0));
      *quality = json::Value(static_cast<unsigned long long>(q));
    } else if (const std::string* w = quality->if_string()) {
      // The words must match exactly, in lower case, unlike the choices that go through
      // `index_param`.
      if (*w != "draft" && *w != "low" && *w != "medium" && *w != "high" && *w != "fine")
        return std::unexpected(EngineError::invalid_params(
            commands::running_id(s), "`quality` must be a number 0..4 or one of draft|low|medium|high|fine, not \"" + *w + "\""));
      // The final 2 stands for "medium". It is right only because the test above has refused all
      // other words, so a new word has to be added in both places.
      const unsigned q = *w == "draft" ? 0 : *w == "low" ? 1 : *w == "high" ? 3 : *w == "fine" ? 4 : 2;
      *quality = json::Value(q);
    }
  }
  static constexpr std::array<std::string_view, 1> kWhole{"seed"};
  whole_numbers(map, kWhole);
  auto p = read_record<FlameParams>(map);
  if (!p) return std::unexpected(std::move(p.error()));
  const DocState* st = s.active_state();
  if (st == nullptr) return std::unexpected(EngineError::no_active_document());
  // Filled by position: a field added to or moved in FlameSettings has to be matched here, or
  // values of similar type change places unnoticed.
  render2::FlameSettings fs{p->flameType, p->length, p->randomizeLength, p->width, p->angle, p->interval,
                            p->adjustIntervalForLoops, std::nullopt, p->turbulent, p->jag, p->opacity, p->flameLines,
                            p->flameBottomAlignment, p->flameStyle, p->flameShape, p->randomizeShapes, p->seed,
                            p->quality};
  if (p->color.is_array()) fs.color = colour_of(p->color, Rgba{1, 1, 1, 1});
  const Document& doc = *st->doc;
  std::optional<std::vector<render2::Polyline>> paths = flame_paths(doc, params);
  // Noted before the default line is put into `paths`, so "usedPath" is true only when the flame
  // follows a path of the document.
  const bool used = paths.has_value();
  if (!paths) {
    const float w = static_cast<float>(doc.width), h = static_cast<float>(doc.height);
    render2::Polyline arc;
    // Candle light gets a single point instead of a line, at half the width and three quarters of
    // the height.
    if (fs.flameType == render2::FlameType::CandleLight) {
      arc.push_back({0.5f * w, 0.75f * h});
    } else {
      // 33 points form a shallow arc from 15% to 85% of the width. On a canvas of 1000 by 500 it
      // runs from (150, 400) through (500, 360) to (850, 400).
      for (int i = 0; i <= 32; ++i) {
        const float fi = static_cast<float>(i) / 32.0f;
        arc.push_back({w * (0.15f + 0.7f * fi), h * (0.8f - 0.08f * std::sin(std::numbers::pi_v<float> * fi))});
      }
    }
    paths = std::vector<render2::Polyline>{std::move(arc)};
  }
  // The generator runs here, before the job starts; only the compositing is part of the job.
  const std::vector<Prim> prims = render2::flame(fs, *paths);
  json::Object extra;
  extra.emplace("usedPath", json::Value(used));
  return draw(s, "Flame\u2026", params, prims, std::move(extra));
}

std::expected<json::Value, EngineError> run_tree(Session& s, const json::Value& params) {
  static constexpr std::array<std::string_view, 2> kColours{"leavesColor", "branchesColor"};
  if (auto refused = drawing_refusal(s, params)) return std::unexpected(std::move(*refused));
  json::Object map = normalized(params, kColours);
  const auto names = render2::tree_type_names();
  // This has to come before `index_param`, or a misspelt tree type would be drawn as the first
  // one.
  if (auto refused = unknown_choice(s, map, "baseTreeType", names)) return std::unexpected(std::move(*refused));
  index_param(map, "baseTreeType", names);
  // A readable colour implies its switch unless the switch is given.
  if (member(map, "leavesColor") != nullptr && member(map, "defaultLeaves") == nullptr)
    map.emplace("defaultLeaves", json::Value(false));
  // The two switches point opposite ways: a leaf colour turns `defaultLeaves` off, a branch colour
  // turns `customBranchColor` on. An unreadable colour was already removed by `normalized`, so it
  // flips neither.
  if (member(map, "branchesColor") != nullptr && member(map, "customBranchColor") == nullptr)
    map.emplace("customBranchColor", json::Value(true));
  static constexpr std::array<std::string_view, 3> kWhole{"baseTreeType", "lightDirection", "seed"};
  whole_numbers(map, kWhole);
  auto p = read_record<TreeParams>(map);
  if (!p) return std::unexpected(std::move(p.error()));
  const DocState* st = s.active_state();
  if (st == nullptr) return std::unexpected(EngineError::no_active_document());
  // Supplies the colours used when the record holds none that can be read.
  const render2::TreeSettings defaults;
  const render2::TreeSettings ts{p->baseTreeType,  p->lightDirection,
                                 p->leavesAmount,  p->leavesSize,
                                 p->branchesHeight, p->branchesThickness,
                                 p->defaultLeaves, colour_of(p->leavesColor, defaults.leavesColor),
                                 p->customBranchColor, colour_of(p->branchesColor, defaults.branchesColor),
                                 p->flatShading,   p->seed,
                                 static_cast<float>(p->x), static_cast<float>(p->y),
                                 static_cast<float>(p->size)};
  const std::vector<Prim> prims = render2::tree(ts, image_cmds::canvas_rect(*st->doc));
  // Turns the type counted from 1 into an index for the reported name: 5 gives 4, both 0 and 1
  // give 0, and 34 or more gives 33. The limit must not exceed the number of entries in `names`.
  const std::size_t type = p->baseTreeType == 0 ? 0 : std::min<std::uint32_t>(p->baseTreeType, 34) - 1;
  json::Object extra;
  extra.emplace("treeType", json::Value(names[type]));
  return draw(s, "Tree\u2026", params, prims, std::move(extra));
}

std::expected<json::Value, EngineError> run_frame(Session& s, const json::Value& params) {
  static constexpr std::array<std::string_view, 3> kColours{"vineColor", "flowerColor", "leafColor"};
  if (auto refused = drawing_refusal(s, params)) return std::unexpected(std::move(*refused));
  // Follows the same steps as `run_tree`, but without switches: a readable colour is used directly
  // and a missing one takes the default of FrameSettings.
  json::Object map = normalized(params, kColours);
  const auto names = render2::frame_style_names();
  if (auto refused = unknown_choice(s, map, "frame", names)) return std::unexpected(std::move(*refused));
  index_param(map, "frame", names);
  static constexpr std::array<std::string_view, 3> kWhole{"frame", "lines", "seed"};
  whole_numbers(map, kWhole);
  auto p = read_record<FrameParams>(map);
  if (!p) return std::unexpected(std::move(p.error()));
  const DocState* st = s.active_state();
  if (st == nullptr) return std::unexpected(EngineError::no_active_document());
  const render2::FrameSettings defaults;
  const render2::FrameSettings fs{p->frame,
                                  p->margin,
                                  p->size,
                                  p->arrangement,
                                  p->lines,
                                  p->thickness,
                                  p->fade,
                                  colour_of(p->vineColor, defaults.vineColor),
                                  colour_of(p->flowerColor, defaults.flowerColor),
                                  colour_of(p->leafColor, defaults.leafColor),
                                  p->seed};
  const std::vector<Prim> prims = render2::picture_frame(fs, image_cmds::canvas_rect(*st->doc));
  // As for the tree type, with 16 as the limit: 0 and 1 give the first name, 16 and above the
  // index 15. Change the limit together with the list of names.
  const std::size_t style = p->frame == 0 ? 0 : std::min<std::uint32_t>(p->frame, 16) - 1;
  json::Object extra;
  extra.emplace("frame", json::Value(names[style]));
  return draw(s, "Picture Frame\u2026", params, prims, std::move(extra));
}

std::vector<CommandSpec> specs() {
  // Each row's schema declares the drawing keys (DrawParams) beside its generator's.
  const auto row = [](std::string_view id, std::string_view label, RunFn run) {
    // The Filter menu's "…" rows take the generic parameter form of their schema.
    return CommandSpec{id, label, kRenderMenu, {}, color_cmds::has_doc, run, std::nullopt, true, nullptr, 0};
  };
  // DrawParams is joined to each schema, so the keys `draw` reads are declared with the
  // generator's own. The enable test is the same for all three rows and takes no parameters; a
  // locked target is therefore reported only when the command runs, by the trial in `draw`.
  return {commands::with_schema<FlameParams, DrawParams>(row("filter.render.flame", "Flame\u2026", run_flame)),
          commands::with_schema<FrameParams, DrawParams>(row("filter.render.pictureFrame", "Picture Frame\u2026", run_frame)),
          commands::with_schema<TreeParams, DrawParams>(row("filter.render.tree", "Tree\u2026", run_tree))};
}

}  // namespace brevanto::render_cmds
