// The raw road of the raw development dialog: a raw file opened with default development
// is shown in the dialog; on OK, a change of white balance or exposure re-develops the raw
// data (synchronously, or as the background job "cameraRaw.redevelop"), the new document
// takes the raw document's tab and path, and the remaining settings run as the raw
// development filter; the document is marked clean at the revision the filter produced.
// A raw document edited while its re-develop ran is kept, and the new one is added as a
// tab of its own; a document edited while its filter job ran stays modified.
#pragma once

#include <cstdint>
#include <expected>
#include <string>

#include "base/json.hpp"
#include "interface/dialogs/camera_raw/dialog.hpp"
#include "interface/core/command_result.hpp"

namespace brevanto {
struct JobEvent;
class Session;
namespace io {
struct ImportResult;
}
}  // namespace brevanto

namespace brevanto::interface {
struct Seams;
}

namespace brevanto::interface::camera_raw_ui {

// OK with target Raw: nothing to develop (no raw source, or temperature, tint and exposure
// all 0) runs the filter in place; otherwise the re-develop starts. The result, or the
// refusal that keeps the dialog open.
CommandResult raw_commit(BrevantoApp& app, const CameraRawDialog& d);

// Replaces (or, when it was edited since `revision`, keeps beside) the raw document `doc`
// with the import result: {"document", "previous", "warnings", "wb"}.
CommandResult replace_raw_document(BrevantoApp& app, DocId doc, std::uint64_t revision, io::ImportResult result,
                                   bool wb);
// The end of a re-develop: the views move to the new document, its warnings are posted,
// and the rest of the settings run as the filter.
CommandResult finish_redevelop(BrevantoApp& app, const camera_raw::CameraRaw& settings, const RawOpen& open,
                               const json::Value& value);
// The filter stage and the clean mark: {"document", "redeveloped", "filter"?}.
CommandResult finish_open_raw(BrevantoApp& app, std::size_t index, const camera_raw::CameraRaw& settings,
                              bool redeveloped, const RawOpen& open);
// A finished job's event: true when it was the pending re-develop's and has been handled.
bool on_redevelop_event(BrevantoApp& app, const JobEvent& e);

// Fills the raw opening's and the re-develop's seams and adds the dialog to the windows the
// drawing pass draws.
void install(Seams& seams);

}  // namespace brevanto::interface::camera_raw_ui
