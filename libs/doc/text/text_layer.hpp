// The content of a text layer: its UTF-8 text with the character and paragraph runs last
// edited or imported, a summary of the first character run, the placement, shape,
// orientation, anti-aliasing and warp, and two derived or retained items: the rendered
// pixels and the raw PSD type data.
//
// The stored runs need not cover the text exactly: they may stop short of its end, run
// past it, be empty or end inside a multi-byte character. Consumers therefore ask for the
// effective runs (char_runs, paragraph_runs), which cover the text exactly from its first
// byte to its last, every run ending on a character boundary.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "color/color.hpp"
#include "doc/model/shared_bytes.hpp"
#include "doc/text/text_model.hpp"
#include "geom/geom.hpp"
#include "raster/surface.hpp"

namespace brevanto {

struct TextLayer {
  std::string text;                       // UTF-8; run lengths count its bytes
  std::string font_family;                // summary of the first character run
  float size_pt = 12.0f;                  // summary: size in points
  Color color;                            // summary: text colour
  Affine transform;                       // text space onto document pixels
  std::optional<Surface> cache;           // rendered pixels in document coordinates
  SharedBytes psd_raw;                    // retained PSD type data; null when absent
  std::vector<text::TextRun> runs;        // stored character runs, in text order
  std::vector<text::ParagraphRun> paragraphs;  // stored paragraph runs, in text order
  text::TextShape shape;                  // Point
  text::Orientation orientation = text::Orientation::Horizontal;
  text::AntiAlias antialias = text::AntiAlias::Smooth;
  std::optional<text::TextWarp> warp;     // absent: not warped

  // The field list (doc/model/document_fields.hpp).
  template <class Self, class V>
  static void fields(Self& self, V& v);

  // A copy shares the tiles of `cache` and the block of `psd_raw`; everything else is
  // copied. Equality compares all thirteen fields: floats by IEEE comparison, `cache` by
  // surface equality, `psd_raw` as the same block or equal bytes.
  bool operator==(const TextLayer& o) const;

  // The character style of text no stored run covers: the default style with the
  // summary's family, size and colour.
  text::CharStyle fallback_char_style() const;

  // The effective character runs: they cover `text` exactly, each ends on a character
  // boundary and, for non-empty text, holds at least one byte; an empty text gives one
  // run of length 0 (the first stored style, or the fallback). Stored lengths are clipped
  // to the text and moved forward to the next boundary, empty runs dropped, an uncovered
  // tail added to the last run. Neighbours with equal styles are not merged.
  std::vector<text::TextRun> char_runs() const;
  // The same for the paragraph runs, the fallback being the default paragraph style.
  // When the text ends with CR or LF and the stored list ends with a run of length 0 or
  // 1 after runs that add up to exactly the text's length, a run of length 0 with that
  // last style follows: the style of the empty paragraph after the final line break.
  std::vector<text::ParagraphRun> paragraph_runs() const;

  // Sets font_family, size_pt and color from the first stored character run's style;
  // changes nothing when there is no run.
  void sync_summary();
};

}  // namespace brevanto
