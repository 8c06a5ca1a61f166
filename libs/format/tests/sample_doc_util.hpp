// A small document in which every field of every stored document record (the lists of
// doc/model/document_fields.hpp) holds a value other than its default somewhere, every
// layer kind and both smart-object sources occur; and the renumbering that makes two
// loads of it comparable whatever identifiers the loads gave out.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "doc/adjust/adjustment.hpp"
#include "doc/annex/comps.hpp"
#include "doc/content/smart_object.hpp"
#include "doc/content/vector.hpp"
#include "doc/effects/effects.hpp"
#include "doc/model/annex.hpp"
#include "doc/model/document.hpp"
#include "doc/model/fill.hpp"
#include "doc/model/fill_cache.hpp"
#include "doc/model/layer.hpp"
#include "doc/model/video.hpp"
#include "doc/text/text_layer.hpp"

namespace brevanto::sample_doc {

// `v` in every sample of `area` (inside tile (0, 0) unless given).
inline Surface painted(PixelFormat f, float v, Rect area = Rect{0, 0, 12, 10}) {
  Surface s(f);
  // One value per channel, all equal to `v`, so the colour suits whatever channel count `f` has.
  std::vector<float> px(f.channels(), v);
  s.fill_rect(area, px);
  return s;
}

inline SharedBytes bytes(std::initializer_list<std::uint8_t> b) { return make_shared_bytes(b); }

inline Color color(float r, float g, float b) { return Color{ColorMode::Rgb, {r, g, b, 0.0f}, 0.5f}; }

// Masks and the selection use this format although the sample document itself is CMYK at 16 bits,
// so surfaces of more than one format occur in it.
inline const PixelFormat kGrey{ColorMode::Grayscale, SampleType::U8, false};

// Serves both as a layer's mask and as a smart object's filter mask; callers pass different values
// of `v` (0.25 and 0.75), so that one taken for the other shows in a comparison.
inline LayerMask mask(float v) {
  LayerMask m;
  m.surface = painted(kGrey, v);
  m.enabled = false;
  m.linked = false;
  m.density = 0.5f;
  m.feather = 2.5f;
  return m;
}

// Holds no outline: the flag alone tells it from a default path, so losing `inverted` would make
// the two equal.
inline Path inverted_path() {
  Path p;
  p.inverted = true;
  return p;
}

// Every field of the layer record away from its default; `content` as given.
inline Layer full_layer(std::string name, LayerContent content, PixelFormat f) {
  // The identifier the layer has after this call does not last: sample_document gives out its own
  // once all layers are in place.
  Layer l = Layer::create(name, std::move(content));
  l.visible = false;
  l.locks.pixels = true;
  l.blend = BlendMode::Multiply;
  l.opacity = 0.75f;
  l.fill_opacity = 0.5f;
  l.clipped = true;
  l.mask = mask(0.25f);
  // The mask has to exist before its path can be set through `->`.
  l.vector_mask = VectorMask{};
  l.vector_mask->path = inverted_path();
  Effects fx;
  fx.enabled = false;
  fx.items.push_back(effects::Effect(effects::DropShadow{}));
  fx.psd_raw = bytes({7, 7});
  fx.reference = std::pair{1.5, -2.0};
  l.effects = std::move(fx);
  l.label = LabelColor::Violet;
  l.psd_blocks.push_back(PsdBlock{{'l', 'u', 'n', 'i'}, bytes({1, 2, 3})});
  l.psd_id = 17;
  l.fill_cache = FillCache{Fill{Fill::Solid{color(0.1f, 0.2f, 0.3f)}}, painted(f, 0.125f)};
  // Three layers of the sample are made here (pixels, group and text), so they share link group
  // 42.
  l.link_group = 42;
  l.excluded_channels = 2;
  // The first range of the pair is set and the second left at its default, so swapping the two
  // changes the record.
  l.blend_if.ranges.push_back({blend_if::BlendRange{{10, 20}, {200, 255}}, blend_if::BlendRange{}});
  l.advanced.knockout = advanced::Knockout::shallow;
  video::VideoData v;
  // The frame and its original differ in value (0.375 against 0.625), and both differ from the
  // fill cache's 0.125, so a surface stored under the wrong member is noticed.
  v.frames.push_back(painted(f, 0.375f));
  v.original_frames = std::vector<Surface>{painted(f, 0.625f)};
  v.source.source = video::VideoSource::File{"clip.mov"};
  v.fps = 24.0f;
  v.show_altered = true;
  l.video = std::move(v);
  return l;
}

inline TextLayer full_text(PixelFormat f) {
  TextLayer t;
  // Five letters but seven bytes in UTF-8, since ü and ß take two each; a byte count mistaken for
  // a character count gives a different result.
  t.text = "Grüße";
  t.font_family = "Serif";
  t.size_pt = 30.0f;
  t.color = color(0.9f, 0.1f, 0.2f);
  t.transform = Affine::translate(3.0, 4.0);
  t.cache = painted(f, 0.75f);
  t.psd_raw = bytes({9, 9});
  text::TextRun run;
  run.len = 3;
  run.style.italic = true;
  t.runs.push_back(run);
  text::ParagraphRun para;
  para.len = 6;
  t.paragraphs.push_back(para);
  t.shape.shape = text::TextShape::Box{1.0f, 2.0f, 30.0f, 40.0f};
  t.orientation = text::Orientation::Vertical;
  t.antialias = text::AntiAlias::Crisp;
  t.warp = text::TextWarp{"warpArc", 50.0f, 10.0f, -10.0f, false};
  return t;
}

inline ShapeLayer full_shape(PixelFormat f) {
  ShapeLayer s;
  s.path = inverted_path();
  s.fill = Fill{Fill::Solid{color(0.3f, 0.3f, 0.9f)}};
  s.stroke = vector::ShapeStroke{};
  s.stroke->width = 5.0f;
  s.live = vector::LiveShape{};
  s.cache = painted(f, 0.375f);
  s.psd_raw = bytes({4, 4, 4});
  return s;
}

inline SmartObject full_smart(PixelFormat f, SmartSource source) {
  SmartObject so;
  // A placeholder: sample_document replaces it with the identifier that both smart layers share.
  so.contents_id = SmartContentsId{5};
  so.source = std::move(source);
  so.transform = Affine::scale(2.0, 0.5);
  SmartFilter filter;
  filter.command = "filter.blur";
  filter.params = json::Value(3);
  filter.opacity = 0.5f;
  so.smart_filters.push_back(filter);
  so.cache = painted(f, 0.625f);
  so.psd_raw = bytes({4});
  so.filters_enabled = false;
  so.filter_mask = mask(0.75f);
  Warp w;
  w.style = WarpStyle::Arc;
  w.bend = 30.0;
  so.warp = w;
  so.stack_mode = mode::StackMode::Median;
  // Not an affine map: with the values read in rows of three, the 0.001 in the last row makes the
  // divisor change with x, so dropping that row would alter the transform.
  so.perspective = Homography{{1.0, 0.1, 3.0, 0.0, 1.0, 4.0, 0.001, 0.0, 1.0}};
  return so;
}

inline comps::LayerComp comp(std::uint32_t id, const Document& doc) {
  comps::LayerComp c;
  c.id = id;
  c.name = "Comp " + std::to_string(id);
  c.comment = "a comment";
  c.apply_visibility = true;
  c.apply_position = true;
  c.apply_appearance = true;
  // Reads the layers as they are now, so `doc` must already hold its final layers and identifiers;
  // later changes to them would leave these states behind.
  c.states = comps::capture_states(doc);
  return c;
}

// The document: 64 x 48 pixels in CMYK at 16 bits, identifiers 1001, 1002, ... in walk
// order (after them the smart objects' contents, which two layers share).
inline Document sample_document() {
  Document doc = Document::create("sample", 64, 48, ColorMode::Cmyk, SampleType::U16);
  const PixelFormat f = layer_pixel_format(doc);
  doc.resolution = 300.0f;
  doc.icc_profile = bytes({'i', 'c', 'c', 0});

  // The area starts at x = -10, left of the canvas, so this layer also has samples outside tile
  // (0, 0). The order of the top-level layers matters: the slice below refers to index 0 and the
  // variable definition to index 4, the text layer.
  doc.layers.push_back(full_layer("pixels", painted(f, 0.25f, Rect{-10, 20, 40, 30}), f));
  LayerContent::Group g;
  g.expanded = true;
  g.artboard = comps::Artboard{Rect{0, 0, 32, 32}, {}, "Small"};
  g.children.push_back(Layer::create("inner", painted(f, 0.5f)));
  doc.layers.push_back(full_layer("group", std::move(g), f));
  doc.layers.push_back(Layer::create("invert", Adjustment(adjust::Invert{})));
  doc.layers.push_back(Layer::create("fill", Fill{Fill::Solid{color(0.5f, 0.6f, 0.7f)}}));
  doc.layers.push_back(full_layer("text", full_text(f), f));
  doc.layers.push_back(Layer::create("shape", full_shape(f)));
  doc.layers.push_back(Layer::create(
      "smart", full_smart(f, SmartEmbedded{"inner.psd", bytes({5, 6, 7, 8})})));
  doc.layers.push_back(
      Layer::create("linked", full_smart(f, SmartLinked{"/images/linked.png"})));

  AlphaChannel alpha;
  alpha.name = "Spot 1";
  alpha.surface = painted(PixelFormat{ColorMode::Grayscale, SampleType::U16, false}, 0.5f);
  alpha.spot = std::pair{color(0.0f, 0.5f, 0.5f), 0.25f};
  alpha.color = color(0.0f, 0.0f, 1.0f);
  alpha.opacity = 0.3f;
  alpha.indicates = ColorIndicates::SelectedAreas;
  doc.channels.push_back(alpha);
  // A copy of the channel just added, so both places hold the same non-default fields.
  doc.quick_mask = alpha;
  doc.quick_mask_unselected = true;
  doc.selection = painted(kGrey, 1.0f);
  doc.guides.horizontal = {10.5, -3.0};
  doc.global_light = {45.0f, 60.0f};
  doc.metadata.xmp = "<x:xmpmeta/>";
  doc.metadata.exif = bytes({'E', 'x', 'i', 'f'});
  doc.metadata.text = {{"Title", "Sample"}};
  doc.metadata.psd_resources.push_back({1036, "thumb", bytes({1})});
  doc.metadata.psd_global_blocks.push_back(
      {{'8', 'B', 'I', 'M'}, {'L', 'm', 's', 'k'}, bytes({2})});
  NamedPath path;
  path.name = "Path 1";
  path.path = inverted_path();
  path.psd_raw = bytes({3});
  doc.paths.push_back(path);
  doc.work_path = inverted_path();
  // Refers to the path added above by its name, so the two strings must stay equal.
  doc.clipping_path = ClippingPath{"Path 1", 0.5f};
  doc.patterns.push_back(pattern::Pattern::create("dots", painted(f, 0.5f), 8, 8));
  doc.color_table = mode::ColorTable{{{1, 2, 3}, {4, 5, 6}}, 1};
  mode::Duotone duo;
  duo.inks.push_back(mode::DuotoneInk{"Ink 1", {0.1f, 0.2f, 0.3f}, {}});
  doc.duotone = duo;
  doc.timeline = video::Timeline{30.0f, 100, 5, 10, 50};
  doc.measurement.active_count_group = 1;
  doc.notes.push_back(Note{});
  doc.notes.back().text = "note";
  doc.text_styles.basic.name = "Body";

  // Identifiers before the records that name them.
  std::uint64_t next = 1001;
  // The document gets 1001 and the eight top-level layers 1002 to 1009. A group's children wait on
  // the stack until the list holding the group is finished, so "inner" gets 1010 and `next` ends
  // at 1011.
  doc.id = DocId{next++};
  std::vector<LayerList*> lists{&doc.layers};
  while (!lists.empty()) {
    LayerList* list = lists.back();
    lists.pop_back();
    for (Layer& l : *list) {
      l.id = LayerId{next++};
      if (auto* group = l.content.get_if<LayerContent::Group>()) lists.push_back(&group->children);
    }
  }
  // `next` is not advanced, so both smart layers get 1011 and share their contents. Only top-level
  // layers are visited, which is enough while no group here holds a smart object.
  for (Layer& l : doc.layers)
    if (auto* smart = l.content.get_if<LayerContent::Smart>()) smart->contents_id = {next};

  doc.layer_comps.push_back(comp(3, doc));
  // Must match the identifier of the comp added just above.
  doc.last_applied_comp = 3;
  doc.last_document_state = comp(0, doc);
  slices::Slice slice;
  slice.id = 1;
  slice.origin = slices::SliceOrigin::LayerBased;
  // Layer identifiers are final by now: this stores 1002, and the variable definition below stores
  // 1006.
  slice.layer = doc.layers[0].id.value;
  slice.rect = Rect{0, 0, 10, 10};
  doc.slices.list.push_back(slice);
  variables::VariableDef def;
  def.name = "title";
  def.layer = doc.layers[4].id;
  doc.variables.defs.push_back(def);
  return doc;
}

// Moves the document's identifier and its layers' (a group before its children) to
// consecutive values from `first`, the smart objects' contents identifiers (in order of
// first use) to values from first + 100000, and the references of layer comps, slices and
// variable definitions with them, as a load maps them. Link groups keep what they hold.
inline void renumber(Document& doc, std::uint64_t first) {
  // Old identifier to new one, for layers and for smart contents separately.
  std::map<std::uint64_t, std::uint64_t> layers;
  std::map<std::uint64_t, std::uint64_t> contents;
  doc.id = DocId{first};
  std::uint64_t next = first + 1;
  // The same walk as in sample_document, so layers are numbered in the same order. With `first` =
  // 5000 the sample's document gets 5000, its top-level layers 5001 to 5008, "inner" 5009 and the
  // shared contents 105000.
  std::vector<LayerList*> lists{&doc.layers};
  while (!lists.empty()) {
    LayerList* list = lists.back();
    // Taken off before the loop, which may push the lists of child groups onto the same stack.
    lists.pop_back();
    for (Layer& l : *list) {
      // The old value has to be recorded before the next line overwrites it.
      layers[l.id.value] = next;
      l.id = LayerId{next++};
      if (auto* g = l.content.get_if<LayerContent::Group>()) lists.push_back(&g->children);
      if (l.content.kind() == LayerContent::Kind::Smart) {
        SmartObject& s = l.content.get<SmartObject>();
        // For contents already seen, emplace inserts nothing and returns the existing entry, so
        // layers that shared contents still do. The map's size is read before the insertion, so
        // the first contents get first + 100000, the next distinct ones one more.
        auto [it, _] = contents.emplace(s.contents_id.value, first + 100000 + contents.size());
        s.contents_id = SmartContentsId{it->second};
      }
    }
  }
  // Works only once the walk has filled `layers`. Each reference is looked up by its old value and
  // replaced once, so overlapping old and new ranges do no harm; an identifier that belongs to no
  // layer stays as it is.
  const auto moved = [&](std::uint64_t id) {
    auto it = layers.find(id);
    return it == layers.end() ? id : it->second;
  };
  for (comps::LayerComp& c : doc.layer_comps)
    for (comps::CompLayerState& s : c.states) s.layer = LayerId{moved(s.layer.value)};
  if (doc.last_document_state)
    for (comps::CompLayerState& s : doc.last_document_state->states)
      s.layer = LayerId{moved(s.layer.value)};
  // A slice may name no layer, and then there is nothing to move.
  for (slices::Slice& s : doc.slices.list)
    if (s.layer) s.layer = moved(*s.layer);
  for (variables::VariableDef& d : doc.variables.defs) d.layer = LayerId{moved(d.layer.value)};
}

}  // namespace brevanto::sample_doc
