/*
 * Builds the JSON records behind the File-menu dialogs: a defaults function gives the starting
 * values of the fields, and a choices function lists what a drop-down offers under the same key as
 * its field. The generic forms get a fresh object on every call, since their values depend on the
 * folder, action or preference passed in. Print Settings and Save for Web instead share constant
 * tables, built once and handed out by reference. Each default of a field with choices is one of
 * the words listed for it, and a changed default should stay so.
 */
#include "interface/files/file_ui/file_forms.hpp"

#include <initializer_list>

namespace brevanto::interface::file_ui::forms {

namespace {

json::Array file_forms_words(std::initializer_list<const char*> words) {
  json::Array out;
  for (const char* w : words) out.emplace_back(w);
  return out;
}

}  // namespace

json::Object package_defaults(const std::string& folder) { return {{"dir", folder}}; }

json::Object contact_sheet_defaults(const std::string& folder) {
  // The literal decides the JSON number type: 5 columns is stored as an integer, 12.0 points of
  // font size as a float. Writing 10 for 10.0 would change the type of the default.
  return {{"autoSpacing", true},  {"caption", true},       {"columns", 5},     {"depth", 8},
          {"flatten", false},     {"font", "Inter"},       {"fontSize", 12.0}, {"height", 10.0},
          {"input", folder},      {"mode", "rgb"},         {"placeAcrossFirst", true},
          {"resolution", 300.0},  {"rotateForBestFit", false}, {"rows", 6},    {"units", "inches"},
          {"width", 8.0}};
}

json::Object contact_sheet_choices() {
  return {{"mode", file_forms_words({"rgb", "gray", "cmyk", "lab"})},
          {"units", file_forms_words({"inches", "cm", "pixels"})}};
}

json::Object statistics_defaults(const std::string& folder) {
  return {{"align", false}, {"input", folder}, {"mode", "median"}};
}

json::Object statistics_choices() {
  return {{"mode", file_forms_words({"entropy", "kurtosis", "maximum", "mean", "median", "minimum", "range",
                                     "skewness", "standardDeviation", "summation", "variance"})}};
}

json::Object droplet_defaults(const std::string& folder, const std::string& action, const std::string& file,
                              const json::Array& steps) {
  // With folder "/a" and file "Sepia" the path is "/a/Sepia.qvdroplet" and the output folder
  // "/a/droplet-output". The name keeps the action's own spelling, while only the path uses the
  // form made for file names.
  return {{"format", "same"},
          {"name", action},
          {"output", folder + "/droplet-output"},
          {"path", folder + "/" + file + ".qvdroplet"},
          {"steps", steps}};
}

json::Object droplet_choices() { return {{"format", file_forms_words({"same", "png", "jpg", "psd", "tiff"})}}; }

json::Object export_paths_defaults(const std::string& folder, const std::string& base) {
  // "all" is also the entry the caller's choice list begins with, so the default can be picked
  // whatever paths the document has.
  return {{"path", folder + "/" + base + ".ai"}, {"paths", "all"}};
}

json::Object script_events_defaults(bool enabled) {
  return {{"enabled", enabled}, {"event", "openDocument"}, {"name", ""}, {"script", ""}};
}

json::Object script_events_choices() {
  return {{"event", file_forms_words({"startApplication", "newDocument", "openDocument", "saveDocument",
                                      "closeDocument", "print", "export", "everything"})}};
}

const json::Object& print_defaults() {
  // Built on the first call and kept for the life of the process, so the returned reference stays
  // valid. Callers copy values out of it.
  static const json::Object d{{"printer", ""},
                              {"copies", 1},
                              {"paper", "letter"},
                              {"orientation", "portrait"},
                              {"colorHandling", "printerManages"},
                              {"printerProfile", "coated-cmyk"},
                              {"intent", "relative"},
                              {"bpc", true},
                              {"center", true},
                              {"top", 0.0},
                              {"left", 0.0},
                              {"scale", 100.0},
                              {"scaleToFit", false},
                              {"cornerCropMarks", false},
                              {"centerCropMarks", false},
                              {"registrationMarks", false},
                              {"description", false},
                              {"labels", false},
                              {"emulsionDown", false},
                              {"units", "cm"},
                              {"output", ""}};
  return d;
}

const json::Object& web_defaults() {
  // "percent" matters on every opening: open_web does not carry over a remembered percent, so this
  // 100.0 is what the dialog starts with.
  static const json::Object d{{"format", "jpeg"},       {"quality", 60},         {"palette", "selective"},
                              {"colors", 128},          {"dither", "diffusion"}, {"ditherAmount", 88},
                              {"transparency", true},   {"matte", "#ffffff"},    {"interlaced", false},
                              {"progressive", false},   {"optimized", true},     {"embedIcc", false},
                              {"convertToSrgb", true},  {"metadata", "copyright"}, {"percent", 100.0},
                              {"webSnap", 0}};
  return d;
}

}  // namespace brevanto::interface::file_ui::forms
