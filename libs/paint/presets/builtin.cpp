/*
 * Builds the list of ready-made brushes and looks presets up by name. One function per group names
 * the group and then adds its rows through Builder, which fills the common fields and hands back
 * the new brush for the settings special to it. Small helper functions turn a control, a fade or a
 * jitter into a Dynamic. builtin runs the groups once, keeps the result and hands out copies with
 * tiles of their own, while find searches a list its caller supplies.
 */
#include "paint/presets/builtin.hpp"

#include <memory>
#include <string>
#include <tuple>
#include <utility>
#include <variant>

#include "paint/procedural/procedural.hpp"

namespace brevanto::paint::presets {

namespace {

using brush::BrushPreset;
using brush::BrushSettings;
using brush::Control;
using brush::Dynamic;
using brush::MaskMode;
using brush::PatternStyle;
using brush::TipShape;

// A dynamic driven by a control, with the lowest value it may give.
Dynamic control(Control c, float minimum = 0) {
  // In jitter_factor the control's range starts at the minimum: pressure(0.4f) at half pressure
  // gives 0.4 + 0.5 × 0.6 = 0.7 when there is no jitter.
  Dynamic d;
  d.control = c;
  d.minimum = minimum;
  return d;
}
Dynamic pressure(float minimum = 0) {
  return control(Control::PenPressure, minimum);
}
// Useful for the angle only: control_value counts a direction as 1, so it would not vary a size or
// a flow.
Dynamic direction() {
  return control(Control::Direction);
}
// The factor falls evenly from 1 to the minimum over the given steps and then stays there:
// fade(400, 0.1f) gives 0.55 at step 200 and 0.1 from step 400 on.
Dynamic fade(std::uint32_t steps, float minimum) {
  Dynamic d = control(Control::Fade, minimum);
  d.fade_steps = steps;
  return d;
}
// With a control value of 1 the factor is 1 - u × amount, held at or above the minimum:
// jitter(0.6f, 0.2f) stays above 0.4, so its minimum is not reached.
Dynamic jitter(float amount, float minimum = 0) {
  Dynamic d;
  d.jitter = amount;
  d.minimum = minimum;
  return d;
}

// The tile goes into shared, immutable storage, so plain copies of a preset share it; builtin
// relies on this and replaces the pointer in the copies it hands out.
TipShape sampled(tile::GrayTile t) {
  return TipShape{TipShape::Sampled{std::make_shared<const tile::GrayTile>(std::move(t))}};
}

// Switches the texture on with a procedural pattern.
void texture(BrushSettings& b, PatternStyle style, std::uint32_t size, std::uint32_t seed,
             float depth = 1, MaskMode mode = MaskMode::Multiply, float scale = 1) {
  b.texture.enabled = true;
  // Only the style, size and seed are stored here. each_tip and depth_jitter are not written, so a
  // preset that needs them sets them itself.
  b.texture.pattern = brush::Pattern{brush::ProceduralPattern{style, size, seed}};
  b.texture.depth = depth;
  b.texture.mode = mode;
  b.texture.scale = scale;
}

// The presets are built in list order into one list, each on the common base: the default
// brush with spacing 0.25 and without pressure-driven size.
class Builder {
 public:
  // Appends a preset and returns its brush for the remaining settings.
  BrushSettings& add(const char* name, float size, float hardness, float spacing,
                     TipShape tip = {}) {
    // The group is copied from group_, so group must be called before the first row of a group.
    BrushPreset p;
    p.name = name;
    p.group = group_;
    p.builtin = true;
    p.brush.pressure_size = false;  // the base's spacing 0.25 is replaced by every row
    p.brush.size = size;
    p.brush.hardness = hardness;
    p.brush.spacing = spacing;
    p.brush.tip = std::move(tip);
    list_.push_back(std::move(p));
    // The reference points into list_, and the next add may move that storage, so a row must be
    // finished before another is added.
    return list_.back().brush;
  }
  void group(const char* g) { group_ = g; }
  // Moves the list out, so it is the last call on a Builder.
  std::vector<BrushPreset> take() { return std::move(list_); }

 private:
  std::vector<BrushPreset> list_;
  std::string group_;
};

void general(Builder& p) {
  p.group("General");
  p.add("Hard Round", 30, 1, 0.25f);
  p.add("Soft Round", 45, 0, 0.25f);
  p.add("Hard Round Fine", 5, 1, 0.1f);
  p.add("Soft Round Large", 300, 0, 0.15f);
  // The f suffixes matter: both tuples must deduce to the same type, a const char* and two floats,
  // for the braced list to compile.
  for (auto [name, size, hardness] : {std::tuple{"Hard Round Pressure Size", 30.0f, 1.0f},
                                      std::tuple{"Soft Round Pressure Size", 45.0f, 0.0f}}) {
    BrushSettings& b = p.add(name, size, hardness, 0.25f);
    b.shape_dynamics.enabled = true;
    // Without a minimum the size factor reaches 0 at zero pressure; step_len still counts the
    // scaled size as at least 1 px, so the stroke keeps advancing.
    b.shape_dynamics.size = pressure();
  }
  for (auto [name, size, hardness] : {std::tuple{"Hard Round Pressure Opacity", 30.0f, 1.0f},
                                      std::tuple{"Soft Round Pressure Opacity", 45.0f, 0.0f}}) {
    BrushSettings& b = p.add(name, size, hardness, 0.25f);
    b.transfer.enabled = true;
    b.transfer.opacity = pressure();
  }
  {
    BrushSettings& b = p.add("Hard Round Pressure Opacity and Flow", 30, 0.9f, 0.25f);
    b.transfer.enabled = true;
    b.transfer.opacity = pressure();
    // The minimum makes flow react less than opacity: half pressure gives an opacity factor of 0.5
    // but a flow factor of 0.2 + 0.5 × 0.8 = 0.6.
    b.transfer.flow = pressure(0.2f);
  }
  {
    BrushSettings& b = p.add("Airbrush Soft", 80, 0, 0.1f);
    // Dabs are 80 × 0.1 = 8 px apart, about ten to a diameter, so the low flow adds up where they
    // overlap.
    b.flow = 0.1f;
    b.build_up = true;
    b.build_up_rate = 25;
  }
  {
    BrushSettings& b = p.add("Airbrush Pressure Flow", 120, 0, 0.1f);
    b.flow = 0.15f;
    b.build_up = true;
    b.build_up_rate = 30;
    b.transfer.enabled = true;
    b.transfer.flow = pressure();
  }
  {
    BrushSettings& b = p.add("Calligraphy Flat", 28, 1, 0.05f);
    // No direction control is set, so the flat tip keeps this angle and the width of a line
    // depends on which way it is drawn.
    b.angle = 45;
    b.roundness = 0.2f;
  }
}

void dry_media(Builder& p) {
  using namespace procedural;
  p.group("Dry Media");
  // 3 × 0.1 = 0.3 px is under the least distance of step_len, so the dabs land 0.5 px apart.
  p.add("Hard Pencil", 3, 1, 0.1f).aliased = true;
  {
    BrushSettings& b = p.add("Soft Pencil", 6, 0.6f, 0.08f);
    b.shape_dynamics.enabled = true;
    b.shape_dynamics.size = pressure(0.4f);
    b.transfer.enabled = true;
    b.transfer.opacity = pressure(0.15f);
    texture(b, PatternStyle::Paper, 128, 21, 0.8f, MaskMode::Multiply, 0.5f);
  }
  {
    BrushSettings& b = p.add("Chalk", 40, 1, 0.2f, sampled(chalk_tip(64, 7)));
    b.shape_dynamics.enabled = true;
    b.shape_dynamics.size = jitter(0.15f);
    b.shape_dynamics.angle = jitter(1);
    texture(b, PatternStyle::Paper, 128, 3, 0.6f);
  }
  {
    BrushSettings& b = p.add("Charcoal", 45, 1, 0.12f, sampled(charcoal_tip(64, 4)));
    b.shape_dynamics.enabled = true;
    b.shape_dynamics.size = pressure(0.5f);
    b.shape_dynamics.angle = direction();
    b.transfer.enabled = true;
    b.transfer.opacity = pressure(0.3f);
    texture(b, PatternStyle::Paper, 128, 5, 0.7f, MaskMode::Subtract);
  }
  {
    BrushSettings& b = p.add("Pastel", 50, 1, 0.15f, sampled(chalk_tip(64, 31)));
    b.shape_dynamics.enabled = true;
    b.shape_dynamics.angle = jitter(1);
    // The factor stays above 0.7 while the control value is 1, so the tip is flattened only a
    // little.
    b.shape_dynamics.roundness = jitter(0.3f, 0.5f);
    b.scattering.enabled = true;
    b.scattering.scatter = jitter(0.25f);
    texture(b, PatternStyle::Canvas, 64, 2, 0.55f, MaskMode::Subtract);
  }
  {
    BrushSettings& b = p.add("Wax Crayon", 22, 0.85f, 0.08f);
    b.roundness = 0.7f;
    b.shape_dynamics.enabled = true;
    b.shape_dynamics.angle = direction();
    texture(b, PatternStyle::Paper, 128, 17, 0.9f, MaskMode::HardMix);
    b.texture.depth_jitter = jitter(0.3f);
    b.texture.each_tip = true;
  }
  {
    BrushSettings& b = p.add("Dry Bristle", 50, 1, 0.04f, sampled(bristle_tip(64, 5)));
    b.shape_dynamics.enabled = true;
    b.shape_dynamics.angle = direction();
    b.transfer.enabled = true;
    b.transfer.flow = fade(400, 0.1f);
  }
  {
    BrushSettings& b = p.add("Rake", 60, 1, 0.03f, sampled(rake_tip(64, 3, 7)));
    b.shape_dynamics.enabled = true;
    b.shape_dynamics.angle = direction();
    b.transfer.enabled = true;
    b.transfer.opacity = pressure(0.25f);
  }
}

void wet_media(Builder& p) {
  using namespace procedural;
  p.group("Wet Media");
  {
    BrushSettings& b = p.add("Watercolor Wet Edges", 60, 0.3f, 0.25f);
    b.wet_edges = true;
    texture(b, PatternStyle::Paper, 256, 9, 0.35f, MaskMode::Multiply, 1.5f);
  }
  {
    BrushSettings& b = p.add("Watercolor Wash", 140, 0, 0.12f);
    b.flow = 0.35f;
    b.wet_edges = true;
    b.shape_dynamics.enabled = true;
    b.shape_dynamics.size = pressure(0.35f);
    b.transfer.enabled = true;
    b.transfer.flow = pressure();
    // Added to the pressure control, so the two multiply: half pressure with u = 0.5 gives (1 -
    // 0.1) × 0.5 = 0.45.
    b.transfer.flow.jitter = 0.2f;
    texture(b, PatternStyle::Paper, 256, 13, 0.25f, MaskMode::Multiply, 2);
  }
  {
    BrushSettings& b = p.add("Ink Pen", 8, 1, 0.05f);
    b.shape_dynamics.enabled = true;
    b.shape_dynamics.size = pressure(0.15f);
    b.smoothing.amount = 0.35f;
  }
  {
    BrushSettings& b = p.add("Oil Bristle", 70, 1, 0.03f, sampled(bristle_tip(64, 41)));
    b.shape_dynamics.enabled = true;
    b.shape_dynamics.size = pressure(0.6f);
    b.shape_dynamics.angle = direction();
    b.color_dynamics.enabled = true;
    // The colour is drawn once for the stroke, with key 0. At a spacing of 0.03 the dabs are about
    // 2 px apart, and a new colour for each would blur into noise.
    b.color_dynamics.per_tip = false;
    b.color_dynamics.fg_bg = jitter(0.15f);
    b.color_dynamics.brightness_jitter = 0.05f;
    texture(b, PatternStyle::Canvas, 64, 4, 0.3f);
  }
  {
    BrushSettings& b = p.add("Gouache Flat", 40, 0.9f, 0.05f);
    b.roundness = 0.35f;
    b.shape_dynamics.enabled = true;
    b.shape_dynamics.angle = direction();
    b.transfer.enabled = true;
    // The flow factor is 0.35 + 0.5 × 0.65 = 0.675 at step 300 and 0.35 from step 600 on, so the
    // paint thins but does not run dry.
    b.transfer.flow = fade(600, 0.35f);
  }
  {
    BrushSettings& b = p.add("Ink Wash Sponge", 70, 1, 0.3f, sampled(sponge_tip(96, 8)));
    b.flow = 0.6f;
    b.wet_edges = true;
    b.shape_dynamics.enabled = true;
    b.shape_dynamics.size = jitter(0.2f);
    b.shape_dynamics.angle = jitter(1);
  }
}

void special_effects(Builder& p) {
  using namespace procedural;
  p.group("Special Effects");
  {
    BrushSettings& b = p.add("Spatter", 60, 1, 0.6f, sampled(spatter_tip(64, 11, 14)));
    b.shape_dynamics.enabled = true;
    b.shape_dynamics.size = jitter(0.6f, 0.2f);
    b.shape_dynamics.angle = jitter(1);
    b.shape_dynamics.flip_x_jitter = true;
    b.shape_dynamics.flip_y_jitter = true;
    b.scattering.enabled = true;
    b.scattering.scatter = jitter(1.5f);
    b.scattering.both_axes = true;
    b.scattering.count = 2;
    // This draw is keyed by the step's index, not the dab serial, so it does not depend on how
    // many dabs earlier steps made.
    b.scattering.count_jitter = jitter(0.5f);
  }
  {
    BrushSettings& b = p.add("Stipple", 40, 1, 0.5f, sampled(spatter_tip(64, 77, 40)));
    b.shape_dynamics.enabled = true;
    b.shape_dynamics.angle = jitter(1);
    b.shape_dynamics.flip_x_jitter = true;
    b.scattering.enabled = true;
    b.scattering.scatter = jitter(0.6f);
    b.scattering.both_axes = true;
    b.transfer.enabled = true;
    b.transfer.opacity = pressure();
  }
  {
    // A spacing above 1 leaves gaps: steps are 24 × 1.2 = 28.8 px apart at full size, and each one
    // places three scattered dabs.
    BrushSettings& b = p.add("Confetti", 24, 1, 1.2f);
    b.roundness = 0.5f;
    b.shape_dynamics.enabled = true;
    b.shape_dynamics.size = jitter(0.5f);
    b.shape_dynamics.angle = jitter(1);
    b.scattering.enabled = true;
    b.scattering.scatter = jitter(3);
    b.scattering.both_axes = true;
    b.scattering.count = 3;
    b.color_dynamics.enabled = true;
    b.color_dynamics.hue_jitter = 1;
    b.color_dynamics.saturation_jitter = 0.2f;
    b.color_dynamics.purity = 0.5f;
  }
  {
    BrushSettings& b = p.add("Foliage", 50, 1, 0.35f, sampled(leaf_tip(64)));
    b.shape_dynamics.enabled = true;
    b.shape_dynamics.size = jitter(0.5f, 0.3f);
    b.shape_dynamics.angle = jitter(1);
    b.shape_dynamics.roundness = jitter(0.4f, 0.4f);
    b.shape_dynamics.flip_y_jitter = true;
    b.scattering.enabled = true;
    b.scattering.scatter = jitter(1.2f);
    b.scattering.both_axes = true;
    b.scattering.count = 2;
    b.scattering.count_jitter = jitter(0.5f);
    b.color_dynamics.enabled = true;
    b.color_dynamics.fg_bg = jitter(0.6f);
    b.color_dynamics.hue_jitter = 0.04f;
    b.color_dynamics.brightness_jitter = 0.12f;
  }
  {
    BrushSettings& b = p.add("Grass", 70, 1, 0.25f, sampled(grass_tip(96, 6, 11)));
    b.shape_dynamics.enabled = true;
    b.shape_dynamics.size = pressure(0.4f);
    // With the 0.4 minimum, half pressure and u = 0.5 give (1 - 0.2) × 0.7 = 0.56. At zero
    // pressure the jitter would take the factor under 0.4, and the minimum holds it there.
    b.shape_dynamics.size.jitter = 0.4f;
    b.shape_dynamics.angle = jitter(0.06f);
    b.shape_dynamics.flip_x_jitter = true;
    b.scattering.enabled = true;
    b.scattering.scatter = jitter(0.3f);
    b.color_dynamics.enabled = true;
    b.color_dynamics.fg_bg = jitter(0.7f);
    b.color_dynamics.hue_jitter = 0.03f;
  }
  {
    BrushSettings& b = p.add("Sparkle", 40, 1, 1.5f, sampled(star_tip(64)));
    b.shape_dynamics.enabled = true;
    // The factor stays above 0.2, so sizes run from about 8 to 40 px. No angle dynamic is set, so
    // the stars are not turned at random.
    b.shape_dynamics.size = jitter(0.8f, 0.15f);
    b.scattering.enabled = true;
    b.scattering.scatter = jitter(2.5f);
    b.scattering.both_axes = true;
    b.transfer.enabled = true;
    b.transfer.opacity = jitter(0.5f);
  }
  {
    BrushSettings& b = p.add("Sponge Texture", 60, 1, 0.45f, sampled(sponge_tip(64, 19)));
    b.shape_dynamics.enabled = true;
    b.shape_dynamics.angle = jitter(1);
    b.transfer.enabled = true;
    b.transfer.opacity = jitter(0.3f);
  }
  // add has already put the brush in the list when texture runs, so texture changes it in place.
  texture(p.add("Canvas Texture", 50, 0.8f, 0.25f), PatternStyle::Canvas, 64, 1, 0.7f,
          MaskMode::Subtract);
  texture(p.add("Halftone Dots", 80, 0.5f, 0.25f), PatternStyle::Dots, 64, 1, 1, MaskMode::HardMix);
  {
    BrushSettings& b = p.add("Dual Grain", 50, 0.6f, 0.25f);
    b.noise = true;
    // The dual tip has its own size, spacing and count, and draws with another seed and its own
    // serial, so changing these settings does not shift the main tip's draws.
    b.dual_brush.enabled = true;
    b.dual_brush.tip = sampled(spatter_tip(48, 23, 20));
    b.dual_brush.size = 30;
    b.dual_brush.spacing = 0.3f;
    b.dual_brush.scatter = 1;
    b.dual_brush.both_axes = true;
    b.dual_brush.count = 2;
    b.dual_brush.flip = true;
  }
}

// Folds ASCII letters only, whatever the locale. Bytes from 0x80 up pass unchanged, so accented
// letters in UTF-8 must match byte for byte.
constexpr unsigned char fold(unsigned char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<unsigned char>(c - 'A' + 'a') : c;
}

}  // namespace

std::vector<brush::BrushPreset> builtin() {
  // Rendering the procedural tips is most of the work, and every new session's brushes
  // start from this list: it is made once, and each call gets its own copies of the tiles.
  static const std::vector<BrushPreset> made = [] {
    // The order of these calls is the order of the groups in the list.
    Builder p;
    general(p);
    dry_media(p);
    wet_media(p);
    special_effects(p);
    return p.take();
  }();
  // This copies the shared pointers, not the tiles, so until the loop below has run the copies
  // still share their tiles with made.
  std::vector<BrushPreset> out = made;
  // Gives each sampled tip, main and dual, a tile of its own. Tips of another kind and null tiles
  // are passed over.
  for (BrushPreset& preset : out)
    for (TipShape* tip : {&preset.brush.tip, &preset.brush.dual_brush.tip})
      if (auto* s = std::get_if<TipShape::Sampled>(&tip->value); s != nullptr && s->tile)
        s->tile = std::make_shared<const tile::GrayTile>(*s->tile);
  return out;
}

// Returns the first preset whose name matches without regard to ASCII case, or null when there is
// none. The pointer refers into the caller's list and is good only as long as that storage is.
const brush::BrushPreset* find(std::span<const brush::BrushPreset> list, std::string_view name) {
  for (const brush::BrushPreset& p : list) {
    // Equal lengths keep the indexing below in range for both names; an empty name matches only a
    // preset whose name is empty.
    if (p.name.size() != name.size()) continue;
    bool same = true;
    for (std::size_t i = 0; i < name.size() && same; ++i)
      same =
          fold(static_cast<unsigned char>(p.name[i])) == fold(static_cast<unsigned char>(name[i]));
    if (same) return &p;
  }
  return nullptr;
}

}  // namespace brevanto::paint::presets
