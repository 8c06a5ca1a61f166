// The export copy the web exporters encode: the document converted to RGB, to sRGB when it
// carries a profile and the settings ask for it, and resized, by the ordinary commands run
// in a private session, so the user's document and session are never touched. The copy
// keeps its layers and depth; callers render it themselves.
#pragma once

#include <expected>

#include "base/json.hpp"
#include "doc/model/document.hpp"
#include "engine/session/engine_error.hpp"

namespace brevanto::web_cmds {

struct WebSettings;

struct WebCopy {
  Document doc;
  double scale_x = 1.0;  // exported width / source width
  double scale_y = 1.0;
};

// Reads only "percent", "width", "height" (numbers above 0) and "resample" (a string,
// "bicubic" otherwise) of an object, and only "convertToSrgb" of the settings. The first
// failing command's error is returned unchanged.
std::expected<WebCopy, EngineError> web_document(const Document& source, const json::Value& params,
                                                 const WebSettings& settings);

}  // namespace brevanto::web_cmds
