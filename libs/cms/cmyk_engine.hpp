// The colour model's CMYK conversions through this engine: the built-in coated CMYK and
// sRGB profiles, and the spaces of documents' own CMYK profiles, all linked relative
// colorimetric with black-point compensation. Registered with set_cmyk_engine at start-up.
#pragma once

namespace brevanto {
class CmykEngine;
}

namespace brevanto::cmyk_engine {

// The process's engine; lives until the process ends.
const CmykEngine& engine();

}  // namespace brevanto::cmyk_engine
