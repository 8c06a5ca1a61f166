// The New Document dialog's memory: the values the user confirmed last time, kept in the
// preferences' "dialogs" object under "file.new", and the initial fields of the dialog
// (the starting values, then the remembered ones, then the clipboard image's size).
#pragma once

#include <cstdint>
#include <string_view>

#include "base/json.hpp"

namespace brevanto {
class Session;
}

namespace brevanto::interface {

class BrevantoApp;

// The remembered keys in the order they are examined.
inline constexpr std::string_view kRememberedNewDocumentKeys[] = {
    "width", "height", "resolution", "mode", "depth", "background", "__unit", "__resUnit"};

// Whether a value may be remembered or restored under `key`: "width" and "height" an
// unsigned integer 1..300000; "resolution" a finite number in (0, 30000]; "depth" an
// unsigned integer 1, 8, 16 or 32; any other key a text of 1 to 64 bytes.
bool remembered_new_document_value(std::string_view key, const json::Value& value);

// After a successful "file.new" from the dialog: replaces dialogs["file.new"] with the
// accepted remembered keys of `fields` (an empty object when none is accepted), counting
// the change in the preferences revision.
void remember_new_document(Session& session, const json::Object& fields);

// The dialog's initial fields: the starting values, the accepted remembered values over
// them, and, when the session clipboard holds an image of positive size, the clipboard
// rule, which wins over both.
json::Object new_document_fields(BrevantoApp& app);

namespace new_doc_ui {
// When both sides are non-zero: "__clipboard" becomes [width, height] and the Clipboard
// preset (width x height at 72 ppi, unit "px") is applied, its card selected.
void set_clipboard(json::Object& fields, std::uint32_t width, std::uint32_t height);
}  // namespace new_doc_ui

}  // namespace brevanto::interface
