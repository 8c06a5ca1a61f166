// What the type tools keep on the application object between frames: the one open edit
// session (which layer, the caret and anchor, the coalesce key; never the text, which
// lives in the document), the counter that numbers sessions, the pivot of the last text-box
// transform, the one-entry layout cache, the text-box transform drag with its display
// preview, and the pointer gesture in progress. Records only; the modules beside this file
// read and write them.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "doc/model/ids.hpp"
#include "geom/geom.hpp"
#include "interface/core/ui_state.hpp"
#include "ui/geometry.hpp"

namespace brevanto {
struct Document;
}
namespace brevanto::text::layout {
struct TextLayout;
}

namespace brevanto::interface::type_tool {

using Pt = std::array<double, 2>;

// The open on-canvas text edit. Offsets count characters (Unicode scalar values) of the
// layer's text; the selection runs from min(caret, anchor) to max(caret, anchor).
struct TypeEditSession {
  std::optional<std::pair<std::size_t, std::size_t>> preedit;  // (start, length) in the text
  std::string key;  // "type-" and the session's number
  LayerId layer;
  std::size_t caret = 0;
  std::size_t anchor = 0;
  bool box_drag = false;
  std::uint8_t box_handle = 0;
  bool new_layer = false;
  bool mask = false;
  bool selecting = false;
};

// The last layout made, under (document id, DocState revision, layer id). `made` counts the
// layouts laid out (misses), `hits` the answers served from the entry.
struct TextLayoutCache {
  std::uint64_t doc = 0, revision = 0;
  LayerId layer;
  std::shared_ptr<const text::layout::TextLayout> layout;
  std::uint64_t made = 0, hits = 0;
};

// A drag on the text-box transform frame (kinds as the transform box numbers them: 0
// corner, 1 edge, 2 pivot, 3 inside, 4 outside).
struct TextBoxDrag {
  std::int64_t kind = 0;
  std::uint64_t index = 0;
  Pt press{0.0, 0.0};
  std::array<Pt, 4> start_quad{};
  Pt start_pivot{0.0, 0.0};
  TransformSession session;
  std::uint64_t doc_id = 0;
  std::uint64_t revision = 0;
  Affine base;
};

// The document the canvas shows while a text-box drag runs.
struct TransformPreviewDoc {
  std::deque<std::pair<std::uint64_t, Rect>> keys;  // display keys with the re-rendered tiles, at most 128
  std::uint64_t doc_id = 0;
  std::uint64_t revision = 0;
  std::array<double, 6> affine{};
  std::shared_ptr<const Document> display;
  std::uint64_t display_key = 0;
};

// A primary-button gesture of a type tool that the tool took from the canvas: taken by the
// session (a caret press, a box-handle drag, a commit) or a text-box transform. (New text
// is the canvas's own gesture, which ends in pointer_up.)
struct TypeGesture {
  enum class Kind : std::uint8_t { Taken, Transform };
  Kind kind = Kind::Taken;
  Pt start{0.0, 0.0};
};

struct TypeState {
  std::optional<TypeEditSession> session;
  std::uint64_t session_counter = 0;
  std::optional<Pt> box_pivot;
  TextLayoutCache layout_cache;
  std::optional<TextBoxDrag> box;
  TransformPreviewDoc preview;
  std::optional<TypeGesture> gesture;
  // The screen area around the caret as the overlay last drew it, for the input method.
  ui::Rect input_rect;
};

}  // namespace brevanto::interface::type_tool
