/*
 * Works out where the image goes on the sheet from loosely typed JSON settings. The order of steps
 * matters: the paper is chosen and checked, then turned for landscape, and only that final size is
 * used for fitting and placing. The mark flags are read before the scale because they widen the
 * margin that scale-to-fit leaves.
 */
#include "engine/commands/print/print_layout.hpp"

#include <algorithm>
#include <cmath>
#include <string>

#include "doc/model/document.hpp"
#include "engine/commands/params/param_record.hpp"
#include "engine/commands/print/print_records.hpp"

namespace brevanto::print_cmds {

namespace {

struct PrintPaper {
  std::string_view name;
  double width, height;
};
// Names are in lower case because the lookup folds only the caller's text. The sizes are in points
// with the short side first.
constexpr PrintPaper kPrintPapers[] = {{"letter", 612, 792},        {"legal", 612, 1008},   {"tabloid", 792, 1224},
                                       {"a3", 841.89, 1190.55},     {"a4", 595.28, 841.89}, {"a5", 419.53, 595.28},
                                       {"4x6", 288, 432},           {"5x7", 360, 504}};

}  // namespace

std::expected<PrintLayout, EngineError> layout(const Document& doc, const json::Value& params, std::string_view command) {
  // The layout's keys of Print's record (print_records.hpp).
  const auto k = commands::read_keys<PrintKeys>(params);
  // A missing key, a value that is not a boolean and false itself all read as false.
  const auto flag = [](const commands::SettingKey& key) {
    const json::Value* v = key.found;
    return v != nullptr && v->if_bool() != nullptr && *v->if_bool();
  };
  const auto num = [](const commands::SettingKey& key) -> std::optional<double> {
    const json::Value* v = key.found;
    if (v == nullptr || v->if_number() == nullptr) return std::nullopt;
    return v->if_number()->as_f64();
  };
  const auto bad = [command](std::string message) { return std::unexpected(EngineError::invalid_params(command, message)); };
  PrintLayout out;
  out.paper_width = 612.0;
  out.paper_height = 792.0;
  if (const json::Value* paper = k.paper.found) {
    if (const std::string* name = paper->if_string()) {
      std::string lower = *name;
      for (char& c : lower)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
      const auto it = std::find_if(std::begin(kPrintPapers), std::end(kPrintPapers),
                                   [&lower](const PrintPaper& p) { return p.name == lower; });
      if (it == std::end(kPrintPapers))
        return bad("unknown paper `" + *name + "` (letter|legal|tabloid|a3|a4|a5|4x6|5x7)");
      out.paper_width = it->width;
      out.paper_height = it->height;
    } else if (const json::Array* a = paper->if_array(); a != nullptr && a->size() == 2) {
      // A width that is not a number becomes 0 and is turned away by the size check below, so it
      // gives the same error as a bad height.
      const json::Number* w = (*a)[0].if_number();
      const json::Number* h = (*a)[1].if_number();
      if (h == nullptr) return bad("paper is too small");
      out.paper_width = w != nullptr ? w->as_f64() : 0.0;
      out.paper_height = h->as_f64();
    } else {
      return bad("paper is a name or [width, height] in points");
    }
  }
  // Written as a negated test so that a NaN side fails too; a side of exactly 36 is refused.
  if (!(out.paper_width > 36.0 && out.paper_height > 36.0)) return bad("paper is too small");
  if (const json::Value* v = k.orientation.found; v != nullptr && v->if_string() != nullptr && *v->if_string() == "landscape") {
    // Sorts the sides instead of swapping them, so [792, 612] stays as it is while letter becomes
    // 792 by 612.
    const double longer = std::max(out.paper_width, out.paper_height), shorter = std::min(out.paper_width, out.paper_height);
    out.paper_width = longer;
    out.paper_height = shorter;
  }
  // NaN or a resolution below 1 counts as 1, which keeps the divisions finite. 3000 pixels at 300
  // give 720 points.
  const double r = std::isnan(doc.resolution) || doc.resolution < 1.0f ? 1.0 : static_cast<double>(doc.resolution);
  const double natural_w = doc.width * 72.0 / r, natural_h = doc.height * 72.0 / r;
  out.corner_crop_marks = flag(k.corner_crop_marks);
  out.center_crop_marks = flag(k.center_crop_marks);
  out.registration_marks = flag(k.registration_marks);
  out.emulsion_down = flag(k.emulsion_down);
  // The margin is the total for both sides: when centred, 72 leaves 36 a side, enough for marks
  // that reach 24 points out.
  const double margin = out.corner_crop_marks || out.center_crop_marks || out.registration_marks ? 72.0 : 36.0;
  double s = 1.0;
  if (flag(k.scale_to_fit)) {
    const double qx = (out.paper_width - margin) / natural_w, qy = (out.paper_height - margin) / natural_h;
    // The smaller ratio wins so that both sides fit: 720 by 576 points on letter without marks
    // gives min(0.8, 1.3125) = 0.8. A NaN ratio gives way to the other one.
    s = std::isnan(qx) ? qy : std::isnan(qy) ? qx : std::min(qx, qy);
  } else if (const auto scale = num(k.scale); scale && *scale > 0.0) {
    s = *scale / 100.0;
  }
  out.scale = s;
  out.width = natural_w * s;
  out.height = natural_h * s;
  const json::Value* center = k.center.found;
  const bool centred = !(center != nullptr && center->if_bool() != nullptr && !*center->if_bool());
  if (centred) {
    out.x = (out.paper_width - out.width) / 2.0;
    out.y = (out.paper_height - out.height) / 2.0;
  } else {
    out.x = num(k.left).value_or(0.0) * 72.0;
    // "top" is measured down from the upper edge while y runs up, so the height comes off too: 1
    // inch and a height of 200 on letter give 792 - 72 - 200 = 520.
    out.y = out.paper_height - num(k.top).value_or(0.0) * 72.0 - out.height;
  }
  return out;
}

}  // namespace brevanto::print_cmds
