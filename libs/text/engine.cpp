#include "text/engine.hpp"

#include <cstdlib>

namespace brevanto::text {

TextEngine TextEngine::with_system_fonts() {
  TextEngine e;
  e.fonts.load_system_fonts();
  return e;
}

std::unique_ptr<SharedEngine> new_shared() {
  auto s = std::make_unique<SharedEngine>();
  s->engine.fonts = fonts::FontDb::from_environment();
  return s;
}

warm::Warm<SharedEngine>& SHARED = *new warm::Warm<SharedEngine>("brevanto-font-scan");

namespace {
bool no_system_fonts() { return std::getenv("BREVANTO_NO_SYSTEM_FONTS") != nullptr; }
}  // namespace

SharedEngine* try_shared() {
  try {
    if (no_system_fonts()) return &SHARED.get(new_shared);
    return SHARED.try_get(new_shared);
  } catch (...) {
    return nullptr;
  }
}

SharedEngine& shared() { return SHARED.get(new_shared); }

}  // namespace brevanto::text
