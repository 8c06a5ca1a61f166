// The layer-stack planner of the GPU compositor: a document's layer tree becomes a flat
// list of passes over a few chunk-sized intermediate textures (slots), each pass one
// kernel of the composite program, that together give the document's composite in a
// straight-alpha float accumulator. The planner mirrors the CPU compositor operation for
// operation; whatever it cannot reproduce exactly it refuses with an Unsupported reason,
// and the caller then composites the whole document on the processor.
//
// Planning is pure: it reads the document and touches no GPU object. A Plan borrows the
// document's surfaces (TexUse::Kind::Doc) and shares the ones it built itself (Owned), so
// it is valid only while the document it was made from lives.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "doc/model/ids.hpp"
#include "geom/geom.hpp"

namespace brevanto {
class Surface;
struct Document;
struct Fill;
struct Layer;
namespace adjust {
struct Adjustment;
}
namespace pattern {
struct Pattern;
}
namespace effects {
struct Gradient;
}
}  // namespace brevanto

namespace brevanto::gpu::compositor {

// The kernels in their fixed order; the value is the pass's kernel id. 1 to 12 are
// fragment entry points of the composite program; 15 to 23 are effect-map kernels the
// planner never emits; Clear, CopyRect and CopyFull are a cleared render pass and
// texture copies.
enum class Kernel : std::uint8_t {
  Clear,
  Content,
  Mask,
  Blend,
  Atop,
  Adjust,
  AdjMix,
  Lerp,
  FxInit,
  FxPaint,
  FxMerge,
  FxStroke,
  FxStrokeEnd,
  CopyRect,
  CopyFull,
  MShift,
  MDilate,
  MBlur,
  MGlow,
  MFinish,
  MBevelH,
  MBevelShade,
  MStroke,
  MBevelTex,
};
inline constexpr std::size_t kKernelCount = 24;
// The kernel's name, which is its debug text ("Clear", "Content", …).
std::string_view kernel_name(Kernel k);

// The F_ bits of a pass's flags, as the kernels read them.
inline constexpr std::uint32_t F_MASK = 1;
inline constexpr std::uint32_t F_MASK_TEX = 2;
inline constexpr std::uint32_t F_TEX = 4;
inline constexpr std::uint32_t F_GRADIENT = 8;
inline constexpr std::uint32_t F_KNOCKOUT = 16;
inline constexpr std::uint32_t F_NO_LAYER = 32;
inline constexpr std::uint32_t F_VECTOR = 64;
inline constexpr std::uint32_t F_ATOP = 128;
inline constexpr std::uint32_t F_GATE = 256;
inline constexpr std::uint32_t F_REL = 512;
inline constexpr std::uint32_t F_STROKE_OUT = 1024;
inline constexpr std::uint32_t F_FIRST = 2048;
inline constexpr std::uint32_t F_CHANNELS = 4096;
inline constexpr std::uint32_t F_TEXT_GAMMA = 8192;
inline constexpr std::uint32_t F_ADD_DIFF = 16384;
inline constexpr std::uint32_t F_QUANT = 32768;
inline constexpr std::uint32_t F_LAB = 65536;
inline constexpr std::uint32_t F_OUTLINE = 131072;
inline constexpr std::uint32_t F_HDR = 262144;
// Effect merge over the whole chunk: inside the document rectangle p1 (x0, y0, x1, y1) as
// usual; outside it the backdrop C mixed with itself at the layer's opacity, as the
// processor's opacity step leaves every pixel of a tile the layer reaches (a transparent
// one cleared).
inline constexpr std::uint32_t F_WHOLE = 524288;

// What a layer texture holds: the content pixels (also a split shape's fill part), the
// layer's mask, or a split shape's stroke part.
enum class Role : std::uint8_t { Content = 0, Mask = 1, Stroke = 2 };

// A raster a pass reads. Doc: a surface of the document, borrowed for the plan's life;
// Owned: a surface the planner built, shared. The layer id and role key the resident
// texture.
struct TexUse {
  enum class Kind : std::uint8_t { Doc, Owned };
  Kind kind = Kind::Doc;
  const Surface* surface = nullptr;       // Doc
  std::shared_ptr<const Surface> owned;   // Owned
  LayerId layer;
  Role role = Role::Content;
  const Surface& get() const { return kind == Kind::Owned ? *owned : *surface; }
};

// A one-channel mask a pass reads: the layer's own mask surface (Doc) or a combined mask
// (Owned), its density and the value outside stored tiles.
struct MaskUse {
  TexUse::Kind kind = TexUse::Kind::Doc;
  const Surface* surface = nullptr;
  std::shared_ptr<const Surface> owned;
  LayerId layer;
  float density = 1.0f;
  float default_ = 1.0f;
  const Surface& get() const { return kind == TexUse::Kind::Owned ? *owned : *surface; }
};

// Which effect map a pass reads: the effect layer, the effect's position among the
// layer's enabled effects (all bits set: the layer's shape map) and which of its maps.
struct MapRef {
  std::uint32_t fx = 0;
  std::uint32_t effect = 0;
  std::uint32_t sub = 0;
  bool operator==(const MapRef&) const = default;
};

using Vec4 = std::array<float, 4>;
using LutRows = std::vector<std::vector<float>>;  // rows of exactly 4096 floats

struct Pass {
  Kernel kernel = Kernel::Clear;
  std::uint8_t mode = 1;  // BlendMode index
  std::int32_t kind = 0;
  std::uint32_t flags = 0;
  float opacity = 1.0f;
  float fill = 1.0f;
  Vec4 color{}, p0{}, p1{}, p2{}, p3{}, p4{};
  bool gradient = false;
  // A, B, C and D; D is bound in the place of the layer texture.
  std::array<std::optional<std::uint32_t>, 4> inputs{};
  std::uint32_t target = 0;
  std::optional<TexUse> tex;
  std::optional<MaskUse> mask;
  std::shared_ptr<const LutRows> lut;
  std::optional<MapRef> map;
  const pattern::Pattern* pattern = nullptr;
  // When present the pass is evaluated only inside this document rectangle.
  std::optional<Rect> rect;
  // A gradient pass (a gradient fill, a gradient paint) also carries in p3 the turn of
  // its layout as the processor computes it (`gradient_turn`).
  // The gradient fill a Content pass draws (its ramp is in lut, its layout in p0..p2);
  // kept so that the pass can be checked against the processor's gradient.
  const Fill* gradient_fill = nullptr;
  // The adjustment an Adjust pass was built from (its program is in kind, p0..p3 and
  // lut); kept so that the pass can be checked against the processor's adjustment.
  const adjust::Adjustment* adjustment = nullptr;
  // The gradient an effect pass paints (its rows are in lut), and the placement of a
  // pattern paint in double precision as the processor places it (origin x and y, cos and
  // sin of the angle, inverse scale; p3 and p4 hold them rounded to f32); kept for the same
  // check.
  const effects::Gradient* fx_gradient = nullptr;
  std::array<double, 5> fx_place{0.0, 0.0, 1.0, 0.0, 1.0};
};

// A layer whose effects are drawn on the GPU: the layer, the region its effect maps
// cover and the rectangle of its shape.
struct FxLayer {
  const Layer* layer = nullptr;
  Rect region;
  Rect bounds;
};

// A point after which the lower part of the stack is complete: the first top-level layer
// planned, the index after the last one composited, the number of passes that produce
// it and the slot that holds it.
struct Checkpoint {
  std::size_t start = 0;
  std::size_t end = 0;
  std::size_t passes = 0;
  std::uint32_t slot = 0;
  bool operator==(const Checkpoint&) const = default;
};

struct Plan {
  std::vector<Pass> passes;
  std::vector<FxLayer> fx_layers;
  std::vector<Checkpoint> checkpoints;
  std::uint32_t slots = 0;   // how many slots the passes use
  std::uint32_t result = 0;  // the slot holding the finished composite
};

// Why the document must be composited on the processor; its display form is the text.
struct Unsupported {
  std::string text;
  const std::string& message() const { return text; }
  bool operator==(const Unsupported&) const = default;
};

// The plan of a document, or the first reason it cannot be drawn on the GPU. Reads the
// process-wide text gamma setting.
std::expected<Plan, Unsupported> plan(const Document& doc);

// What a gradient pass carries in p3: the direction of its angle style's seam (the ray at
// the angle in degrees, x and y upwards) and its centre over `frame` after the offsets, as
// the processor computes them (`fill_layout::turn`), so that the kernels take the side of
// the seam from the same floats as the processor (`fill_layout::angle_position`).
Vec4 gradient_turn(const Rect& frame, float angle, float offset_x, float offset_y);

// Fails when two neighbouring positions, sorted ascending, are equal ("coincident
// gradient stops (composited on the CPU)"); fewer than two positions always pass.
std::expected<void, Unsupported> check_gradient_stops(std::vector<float> positions);

}  // namespace brevanto::gpu::compositor
