// What a glow or a stroke paints with: a colour, a gradient or a document pattern.
#pragma once

#include <string>
#include <utility>
#include <variant>

#include "color/color.hpp"
#include "doc/effects/fx_common.hpp"
#include "doc/effects/fx_gradient.hpp"

namespace brevanto::effects {

struct FxPaint {
  // A pattern of the document's pattern list, found with pattern::find by `id` first and
  // then by `name`.
  struct Pattern {
    std::string name;
    std::string id;
    // Size factor: 1.0 is 100 %. Stored unclamped; the compositors draw a scale that is
    // not a finite number above 0.001 as 1.
    float scale = 1.0f;

    // Scale by value, texts byte for byte.
    bool operator==(const Pattern&) const = default;

    template <class Self, class V>
    static void fields(Self& self, V& v);
    // The payload: an object, or from buffered content also the array of the field values.
    static record::Result<Pattern> deserialize(const json::Value& v,
                                               const record::ReadOptions& o = {});
  };

  // Stored order: Color, Gradient, Pattern.
  using Kind = std::variant<Color, Gradient, Pattern>;
  Kind value;

  FxPaint() = default;
  FxPaint(Color c) : value(c) {}
  FxPaint(Gradient g) : value(std::move(g)) {}
  FxPaint(Pattern p) : value(std::move(p)) {}

  // Same variant and equal payloads.
  bool operator==(const FxPaint&) const = default;

  // {"Color": colour}, {"Gradient": gradient} or {"Pattern": {"name", "id", "scale"}}.
  void serialize(Sink& s) const;
  template <class V>
  static void alternatives(V& v);
  static record::Result<FxPaint> deserialize(const json::Value& v,
                                             const record::ReadOptions& o = {});
};

// Debug text in the derived form: "Color(Color { ... })", "Gradient(Gradient { ... })",
// "Pattern { name: \"Dots\", id: \"\", scale: 1.0 }".
void append_debug(std::string& out, const FxPaint& p);
std::string to_string(const FxPaint& p);

}  // namespace brevanto::effects
