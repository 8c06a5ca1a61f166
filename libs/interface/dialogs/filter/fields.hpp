// The fields of the generic filter dialog: every frame, one control per parameter of the
// command's schema, drawn from the dialog's record and written straight back into it, so
// that the record always holds what OK sends and what the canvas previews. Nothing parsed
// survives the frame: the schema is read again each time.
//
// The control of a parameter (control_of):
//   a number with a range    the form's number field with its unit, then a slider over the
//                            range, or logarithmic (min > 0 and max / min > 500: the slider
//                            over ln(min)..ln(max)), or an angle dial (the "angle" of the
//                            commands that point a light or a motion); the value is rounded
//                            to two decimals when the range spans 10 or less, else to one
//                            (halves away from zero); a whole-number field stays whole. A
//                            number typed beyond the range is kept, for the command to refuse
//                            with its own message (the dialog stays open with it)
//   a switch                 a check box
//   a whole number, no range a field limited to -30000..30000
//   a text                   a text field; cleared, its key leaves the record
//   a word list              a drop-down of the words
//   a document ("doc")       a drop-down of "None" (-1) and the names under "__docs"; the
//                            chosen index is written
//   a grid ("int[N]")        a grid of integer fields, round(√N) columns, exactly N values;
//                            above kGridCellLimit cells one text field of the integers,
//                            which writes only what is typed (a count from outside input
//                            never sizes a list or a drawing)
// Units: "px" for the pixel lengths (is_pixel_param_of), "%" for an "amount" up to 500, "°"
// for an "angle".
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.hpp"

namespace brevanto {
struct Document;
}

namespace brevanto::commands {
struct ParamField;
}

namespace brevanto::ui {
class Ui;
}

namespace brevanto::interface::filter_dialog {

inline constexpr std::uint64_t kGridCellLimit = 1024;

enum class Control : std::uint8_t { None, Slider, Logarithmic, Dial, Check, Whole, Text, Choice, Document, Grid, GridText };

// The control that draws the parameter of the command.
Control control_of(std::string_view command, const commands::ParamField& field);

// Whether the parameter is a length in document pixels.
bool is_pixel_param_of(std::string_view command, std::string_view key);

// The unit shown beside a ranged number: "px", "%", "°" or "".
std::string_view unit_of(std::string_view command, std::string_view key, double max);

// A ranged value as the dialog writes it: round(v × s) / s with s = 100 when the range
// spans 10 or less, else 10; none when not finite.
std::optional<double> rounded(double v, double min, double max);

// The number of columns of a grid of `count` cells: max(1, round(√count)).
std::uint64_t grid_columns(std::uint64_t count);

// A grid's values from the record's member (numbers rounded halves away from zero and
// limited to -999..999; anything else counts 0), cut or padded with zeros to `count`.
std::vector<std::int64_t> grid_values(const json::Value* member, std::uint64_t count);

// The identity kernel of `count` cells: all 0 but a 1 at count / 2.
json::Value identity_kernel(std::uint64_t count);

// The integers of a long grid's text (separated by spaces, commas or semicolons), at most
// `count`; none when a piece is no integer.
std::optional<json::Array> grid_text_values(std::string_view text, std::uint64_t count);

// Whether `record` is a generic filter dialog of a registered command that body() draws.
bool draws(const json::Object& record);

// Draws the fields of the record's command ("__command"), then its note and Preview box.
void body(ui::Ui& ui, json::Object& record);

// Whether `key` is a document parameter ("doc") of the command.
bool is_document_param(std::string_view command, std::string_view key);

// The document field of `key` for any form of the record's command (the generic command
// form draws it too): false, drawing nothing, when `key` is no document parameter.
bool document_row(ui::Ui& ui, json::Object& record, std::string_view key);

// Removes the document parameters of the command left at "None" (-1): they are not sent.
void drop_unset_documents(std::string_view command, json::Object& params);

// Arbitrary rotation's seed from a ruler drawn from (x0, y0) to (x1, y1) (y down): the
// angle's deviation from the nearest right angle and its direction ("ccw" below zero);
// none when it is not finite.
struct RulerSeed {
  double angle = 0.0;
  std::string direction;
};
std::optional<RulerSeed> ruler_rotation(double x0, double y0, double x1, double y1);

// The values a form takes from the active document when it opens, over its defaults and
// remembered values (Arbitrary rotation: the ruler's).
void seed_from_document(const Document& doc, std::string_view command, json::Object& record);

}  // namespace brevanto::interface::filter_dialog
