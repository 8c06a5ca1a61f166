// The system fonts of a database: the font files fontconfig lists for its configuration,
// with fontconfig's family, weight and slant for each face. No folder is walked here and
// no file is opened: a file is mapped when one of its faces is first used.
#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <tuple>

#include "base/leak_check.hpp"
#include "base/unicode_case.hpp"
#include "text/fonts/font_db.hpp"
#include "text/fonts/system_fonts.hpp"

namespace brevanto::text::fonts {

namespace {

bool system_font_extension(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return false;
  const std::string ext = unicode::ascii_lower(name.substr(dot + 1));
  return ext == "ttf" || ext == "otf" || ext == "ttc" || ext == "otc";
}

// fontconfig's start (the first caller's, this or the fallback's): it keeps blocks of its
// own for the process's life.
bool start_fontconfig() {
  const LeakCheckPause kept_for_the_process;
  return FcInit() != FcFalse;
}

}  // namespace

void for_each_system_face(const std::function<void(const SystemFace&)>& f) {
  if (!start_fontconfig()) return;
  FcConfig* config = FcConfigGetCurrent();
  if (config == nullptr) return;
  FcPattern* pat = FcPatternCreate();
  FcObjectSet* os = FcObjectSetBuild(FC_FAMILY, FC_FILE, FC_INDEX, FC_WEIGHT, FC_SLANT, nullptr);
  FcFontSet* set = FcFontList(config, pat, os);
  if (set != nullptr) {
    // The faces point into the font set, which lives until the end.
    std::vector<SystemFace> faces;
    faces.reserve(static_cast<std::size_t>(std::max(set->nfont, 0)));
    for (int i = 0; i < set->nfont; ++i) {
      FcPattern* p = set->fonts[i];
      FcChar8* file = nullptr;
      FcChar8* family = nullptr;
      int index = 0;
      if (FcPatternGetString(p, FC_FILE, 0, &file) != FcResultMatch || file == nullptr) continue;
      if (FcPatternGetString(p, FC_FAMILY, 0, &family) != FcResultMatch || family == nullptr) continue;
      if (FcPatternGetInteger(p, FC_INDEX, 0, &index) != FcResultMatch) index = 0;
      // Named instances of a variable font (index above 0xFFFF) are not faces of their own.
      if (index < 0 || index > 0xFFFF) continue;
      const std::string_view path(reinterpret_cast<const char*>(file));
      if (!system_font_extension(path)) continue;
      SystemFace face;
      face.path = path;
      face.index = static_cast<std::uint32_t>(index);
      face.family = reinterpret_cast<const char*>(family);
      FcValue v;
      if (FcPatternGet(p, FC_WEIGHT, 0, &v) == FcResultMatch) {
        double w = FC_WEIGHT_REGULAR;
        if (v.type == FcTypeInteger) {
          w = v.u.i;
        } else if (v.type == FcTypeDouble) {
          w = v.u.d;
        } else if (v.type == FcTypeRange) {
          // A variable font's default face: its weight range, regular when it holds it.
          double lo = w, hi = w;
          FcRangeGetDouble(v.u.r, &lo, &hi);
          w = std::clamp(double{FC_WEIGHT_REGULAR}, lo, hi);
        }
        face.weight = static_cast<float>(FcWeightToOpenTypeDouble(w));
      }
      int slant = FC_SLANT_ROMAN;
      if (FcPatternGetInteger(p, FC_SLANT, 0, &slant) == FcResultMatch)
        face.slant = slant >= FC_SLANT_OBLIQUE ? Slant::Oblique : slant >= FC_SLANT_ITALIC ? Slant::Italic : Slant::Normal;
      faces.push_back(face);
    }
    // fontconfig's order follows its caches; the faces of a family are kept in file order.
    std::sort(faces.begin(), faces.end(), [](const SystemFace& a, const SystemFace& b) {
      return std::tie(a.path, a.index) < std::tie(b.path, b.index);
    });
    for (std::size_t i = 0; i < faces.size(); ++i)
      if (i == 0 || faces[i].path != faces[i - 1].path || faces[i].index != faces[i - 1].index) f(faces[i]);
    FcFontSetDestroy(set);
  }
  FcObjectSetDestroy(os);
  FcPatternDestroy(pat);
}

void FontDb::load_system_fonts() {
  if (system_loaded_) return;
  system_loaded_ = true;
  std::shared_ptr<const FaceSource> source;
  context_.reserve(1024);
  for_each_system_face([&](const SystemFace& f) {
    if (!source || source->path != f.path) source = std::make_shared<FaceSource>(FaceSource{nullptr, std::string(f.path)});
    context_.add_file_face(source, f.index, f.family, f.weight, f.slant);
  });
  postscript_cache_.clear();
  face_cache_.clear();
  refresh_generics();
}

}  // namespace brevanto::text::fonts
