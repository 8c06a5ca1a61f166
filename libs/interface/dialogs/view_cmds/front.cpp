/*
 * Puts a question before commands that need input: front() looks the id up in the constant table
 * kFrontRows and either opens a dialog, starts a file flow, reports a failure, or returns nothing
 * so that the command runs as it was given. A form's defaults come from gather(), which reads the
 * active document, and form_fields(), which builds the record that form_body later draws and
 * edits. Parameters that are already filled in skip these questions, while the close commands are
 * handled before that test. Their flow rebuilds app.ui.views and app.canvas.view_docs, two lists
 * matched by index that must change together. command_rows() publishes the table to the command
 * registry, with front_row() as the shared handler.
 */
#include "interface/dialogs/view_cmds/front.hpp"

#include <algorithm>
#include <filesystem>
#include <string>
#include <utility>

#include "color/color.hpp"
#include "doc/model/document.hpp"
#include "doc/model/layer.hpp"
#include "engine/commands/file/file_cmds.hpp"
#include "engine/commands/registry.hpp"
#include "engine/session/doc_index.hpp"
#include "engine/session/session.hpp"
#include "interface/core/app.hpp"
#include "interface/display/canvas_state/canvas_state.hpp"
#include "interface/files/file_dialog.hpp"
#include "interface/files/file_open.hpp"
#include "interface/core/seams.hpp"
#include "interface/kit/i18n/catalog.hpp"
#include "interface/dialogs/view_cmds/form_body.hpp"
#include "interface/dialogs/guide_layout/guide_layout_ui.hpp"
#include "interface/dialogs/view_cmds/smart_files.hpp"

namespace brevanto::interface::view_cmds {

namespace {

CommandResult fail(std::string text) { return std::unexpected(std::move(text)); }

// The words are copied into strings of their own, so the JSON array does not depend on the list it
// was built from. The overloads differ only in the source they accept: literals written in place,
// the constant arrays below, and lists computed from a document.
json::Value words(std::initializer_list<std::string_view> list) {
  json::Array out;
  for (std::string_view w : list) out.emplace_back(std::string(w));
  return json::Value(std::move(out));
}

// The size is deduced, so a constant list can grow or shrink without a change here.
template <std::size_t N>
json::Value words(const std::array<std::string_view, N>& list) {
  json::Array out;
  for (std::string_view w : list) out.emplace_back(std::string(w));
  return json::Value(std::move(out));
}

json::Value words(const std::vector<std::string>& list) {
  json::Array out;
  for (const std::string& w : list) out.emplace_back(w);
  return json::Value(std::move(out));
}

// The drop-down shows the entries in this order. "multiply" must stay in the list, because Apply
// Image and Calculations both start with it.
constexpr std::array<std::string_view, 16> kBlends{
    "multiply",   "screen",    "normal",     "overlay",     "softLight",  "hardLight",
    "darken",     "lighten",   "colorDodge", "colorBurn",   "linearBurn", "linearDodge",
    "difference", "exclusion", "add",        "subtract"};
// Shared by the exports of layers, layer comps and artboards, which start with "png".
constexpr std::array<std::string_view, 6> kFormatsA{"png", "jpg", "psd", "tiff", "webp", "bmp"};
// Used by Lens Correction, which starts with "same". Batch writes the same five words out for
// itself, so a format added here does not appear there.
constexpr std::array<std::string_view, 5> kFormatsB{"same", "png", "jpg", "psd", "tiff"};
// The artboard presets by name (the empty text: none).
constexpr std::array<std::string_view, 11> kArtboardPresets{
    "",         "iPhone 14", "iPhone 14 Pro Max", "Android 1080p",  "iPad Pro 12.9",
    "Web 1280", "Web 1366",  "Web 1920",          "Instagram Post", "Letter",
    "A4"};

// What the front end does with each of its ids.
enum class Step : std::uint8_t {
  Close,       // Close All, Close Others: the view records follow
  Dialog,      // a dedicated dialog of another module
  Form,        // a choice form
  File,        // a file dialog of its own row, or the engine's own answer
  ExrParts,    // the EXR file asked for, then the chooser of its parts
  Place,       // the file asked for, then placed into the document it was chosen for
  OpenAs,      // the ordinary Open dialog
};
// Selects the branch of form_fields() that fills the record. It has a meaning only in rows whose
// step is Form; a value without a branch there would give a form with no fields.
enum class Form : std::uint8_t {
  None,
  FileInfo,
  ApplyImage,
  Calculations,
  SaveSelection,
  LoadSelection,
  Artboard,
  Batch,
  FitImage,
  Vezuzovare,
  MergeToHdr,
  LensCorrection,
  ConditionalModeChange,
  ImageProcessor,
  LoadFilesIntoStack,
  LayersToFiles,
  LayerCompsToFiles,
  ArtboardsToFiles,
  ArtboardsToPdf,
  ColorLookupTables,
};
// One command's entry in the table. The defaults describe a row that asks nothing and checks
// nothing, and the small functions below switch single traits on, so a table line names only what
// differs.
struct FrontRow {
  std::string_view id;
  Step step = Step::File;
  Form form = Form::None;
  // Passes without an active document, so that the engine says it in its own words.
  bool needs_document = false;
  // Keeps the view record of the active document when it succeeds.
  bool keeps_active_view = false;
  // Refused without an active document ("no document"), and, for the smart-object
  // commands, without an active layer ("no layer selected").
  bool refuses_without_document = false;
  // Tested by reading the active document's state, so it may be set only together with
  // refuses_without_document, whose test comes first in front(). refusing() sets the two together
  // for this reason.
  bool refuses_without_layer = false;
  // Place Linked: the placed file stays linked.
  bool link = false;
  // A Dialog row whose module's dialog is built: opens it and answers its id.
  std::uint64_t (*open)(BrevantoApp&) = nullptr;
  // Its interface row stands in another folder (Save a Copy's in saving/, which owns the
  // save dialog).
  bool row_elsewhere = false;
  // Writes files or adds a document from files: the status line says what it did.
  bool reports_written = false;
  // The file dialog of a smart-object command (smart_files.hpp).
  ui_commands::Answer (*asks)(BrevantoApp&) = nullptr;
};
// The start of a table entry. The functions after it take the row by value and return the changed
// copy, so they nest freely and the whole table can be computed at compile time.
constexpr FrontRow row(std::string_view id, Step step, Form form = Form::None) {
  FrontRow r;
  r.id = id;
  r.step = step;
  r.form = form;
  return r;
}
// Gives a Dialog row its module's opener. Without one, front() falls back to the general command
// dialog, as it does for "type.warpText".
constexpr FrontRow opening(FrontRow r, std::uint64_t (*open)(BrevantoApp&)) {
  r.open = open;
  return r;
}
// Unlike refusing(), this produces no failure text: front() passes, and the engine answers for the
// absent document. The form branches that read the document without a null test rely on this flag.
constexpr FrontRow needing(FrontRow r) {
  r.needs_document = true;
  return r;
}
// Writes both flags, so refusing(r) without the second argument also clears an earlier layer
// requirement.
constexpr FrontRow refusing(FrontRow r, bool layer = false) {
  r.refuses_without_document = true;
  r.refuses_without_layer = layer;
  return r;
}
constexpr FrontRow keeping(FrontRow r) {
  r.keeps_active_view = true;
  return r;
}
constexpr FrontRow linking(FrontRow r) {
  r.link = true;
  return r;
}
constexpr FrontRow elsewhere(FrontRow r) {
  r.row_elsewhere = true;
  return r;
}
constexpr FrontRow reporting(FrontRow r) {
  r.reports_written = true;
  return r;
}
// The flow runs after the refusal tests. Replace Contents and Convert to Linked are not wrapped in
// refusing(), so for them the front end makes no test of document or layer before the flow starts.
constexpr FrontRow asking(FrontRow r, ui_commands::Answer (*flow)(BrevantoApp&)) {
  r.asks = flow;
  return r;
}

// The order is the one front_ids() returns. The size must follow the number of entries: too small
// does not compile, while too large adds default rows with an empty id, which would be published
// as commands.
constexpr std::array<FrontRow, 31> kFrontRows{
    row("file.openAs", Step::OpenAs),
    row("file.openExrParts", Step::ExrParts),
    refusing(row("file.placeEmbedded", Step::Place)),
    linking(refusing(row("file.placeLinked", Step::Place))),
    elsewhere(row("file.saveACopy", Step::File)),
    asking(refusing(row("layer.smartObjects.exportContents", Step::File), true), export_contents_flow),
    asking(row("layer.smartObjects.replaceContents", Step::File), replace_contents_flow),
    asking(row("layer.smartObjects.convertToLinked", Step::File), convert_to_linked_flow),
    row("type.warpText", Step::Dialog),
    opening(row("view.newGuideLayout", Step::Dialog), guide_layout_ui::open),
    row("file.fileInfo", Step::Form, Form::FileInfo),
    needing(row("image.applyImage", Step::Form, Form::ApplyImage)),
    needing(row("image.calculations", Step::Form, Form::Calculations)),
    needing(row("select.saveSelection", Step::Form, Form::SaveSelection)),
    needing(row("select.loadSelection", Step::Form, Form::LoadSelection)),
    needing(row("layer.new.artboard", Step::Form, Form::Artboard)),
    row("file.automate.batch", Step::Form, Form::Batch),
    needing(row("file.automate.fitImage", Step::Form, Form::FitImage)),
    row("file.automate.vezuzovare", Step::Form, Form::Vezuzovare),
    reporting(row("file.automate.mergeToHdrPro", Step::Form, Form::MergeToHdr)),
    reporting(row("file.automate.lensCorrection", Step::Form, Form::LensCorrection)),
    row("file.automate.conditionalModeChange", Step::Form, Form::ConditionalModeChange),
    row("file.scripts.imageProcessor", Step::Form, Form::ImageProcessor),
    row("file.scripts.loadFilesIntoStack", Step::Form, Form::LoadFilesIntoStack),
    needing(row("file.export.layersToFiles", Step::Form, Form::LayersToFiles)),
    reporting(needing(row("file.export.layerCompsToFiles", Step::Form, Form::LayerCompsToFiles))),
    reporting(needing(row("file.export.artboardsToFiles", Step::Form, Form::ArtboardsToFiles))),
    reporting(needing(row("file.export.artboardsToPdf", Step::Form, Form::ArtboardsToPdf))),
    needing(row("file.export.colorLookupTables", Step::Form, Form::ColorLookupTables)),
    row("file.closeAll", Step::Close),
    keeping(row("file.closeOthers", Step::Close)),
};

// Compares whole ids from the start of the table, so if an id stood there twice the later row
// would never be reached. The pointer refers to the constant table and stays valid for the whole
// run.
const FrontRow* front_row_of(std::string_view id) {
  const auto* at = std::ranges::find(kFrontRows, id, &FrontRow::id);
  return at != kFrontRows.end() ? at : nullptr;
}

// What the forms are filled from: the active document, when there is one.
struct Context {
  // Borrowed from the session and null without an active document. The other members then keep
  // their defaults: empty stem, folder ".", and a size of 0 by 0.
  const DocState* state = nullptr;
  std::string stem;
  std::string folder = ".";
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::string label;
};

// The stem comes from the document's name but the folder from its file path, so a document that
// was never given a path still has a stem and uses ".". A command missing from the registry is
// labelled with its id.
Context gather(const BrevantoApp& app, std::string_view id) {
  Context c;
  c.state = app.session->active_state();
  if (c.state != nullptr) {
    c.stem = stem_of(c.state->doc->name);
    c.folder = folder_of(c.state->path);
    c.width = c.state->doc->width;
    c.height = c.state->doc->height;
  }
  const CommandSpec* spec = find(id);
  c.label = spec != nullptr ? std::string(spec->label) : std::string(id);
  return c;
}

// Keeps the document's channel order, which Load Selection relies on when it takes the first name
// as its default.
std::vector<std::string> alpha_names(const Document& doc) {
  std::vector<std::string> out;
  for (const AlphaChannel& ch : doc.channels) out.push_back(ch.name);
  return out;
}

// "selected" when every selected layer (at least one) is a visible adjustment layer at the
// top level of the layer tree; else "all".
std::string lut_scope(const DocState& st) {
  // A single layer that fails the test decides for the whole selection: with one visible
  // adjustment layer and one pixel layer selected the answer is "all". The search covers only the
  // top-level list, so a layer inside a group is not found and also gives "all".
  const std::vector<LayerId> selected = st.selected_layers();
  if (selected.empty()) return "all";
  for (LayerId id : selected) {
    const auto at = std::ranges::find(st.doc->layers, id, &Layer::id);
    if (at == st.doc->layers.end() || !at->visible || at->content.kind() != LayerContent::Kind::Adjustment)
      return "all";
  }
  return "selected";
}

// The form's fields and choice lists; a failure text, or an empty text when the front end
// passes (File Info without readable info).
std::expected<json::Object, std::string> form_fields(BrevantoApp& app, Form form, const Context& c) {
  // f holds the fields and ch the lists for their drop-downs. A list takes effect only when its
  // key in ch is spelled exactly like the field's key in f.
  json::Object f;
  json::Object ch;
  const auto text = [](std::string s) { return json::Value(std::move(s)); };
  // Null without an active document, which leaves the channel list empty. The branches that
  // dereference doc or c.state belong to rows marked with needing(), and front() returns for those
  // before it gets here.
  const Document* doc = c.state != nullptr ? c.state->doc.get() : nullptr;
  const std::vector<std::string> channels = doc != nullptr ? channel_list(*doc) : std::vector<std::string>{};
  // Calling front() on an empty vector is undefined, so the empty case is handled first. With a
  // document this is the composite, for example "RGB".
  const std::string first_channel = channels.empty() ? std::string() : channels.front();
  if (form == Form::FileInfo) {
    // Asks the session directly with an empty object, so the command itself runs and supplies the
    // present values. A failure becomes an empty text, which front() reads as a pass rather than
    // as an error to show.
    const auto info = app.session->execute("file.fileInfo", json::Value(json::Object{}));
    if (!info) return std::unexpected(std::string());
    for (std::string_view key :
         {"title", "author", "authorTitle", "description", "copyright", "copyrightStatus", "copyrightUrl"}) {
      const json::Value* v = info->find(key);
      // A key the command did not return is stored as null. The form draws no row for null, but
      // the key still travels with the record.
      f.insert_or_assign(std::string(key), v != nullptr ? *v : json::Value());
    }
    // The list is flattened into one editable text: ["sea", "sky"] becomes "sea; sky". Entries
    // that are not texts are skipped, and without a list the field is empty but still has its row.
    std::string keywords;
    if (const json::Value* k = info->find("keywords"); k != nullptr && k->if_array() != nullptr)
      for (const json::Value& word : *k->if_array())
        if (const std::string* s = word.if_string()) keywords += (keywords.empty() ? "" : "; ") + *s;
    f.insert_or_assign("keywords", text(keywords));
    const json::Value* camera = info->find("camera");
    f.insert_or_assign("__camera", camera != nullptr ? *camera : json::Value());
    ch.insert_or_assign("copyrightStatus", words({"unknown", "copyrighted", "publicDomain"}));
  } else if (form == Form::ApplyImage) {
    // Opacity is written as 100.0 and not 100 because the form keeps a number's kind: an integer
    // default would stay an integer while it is edited.
    f = {{"sourceChannel", text(first_channel)},
         {"sourceInvert", false},
         {"blending", "multiply"},
         {"opacity", 100.0},
         {"preserveTransparency", false},
         {"maskChannel", "none"}};
    // "none" is added in front because it is the field's default but not a channel name, so
    // channel_list() does not supply it.
    std::vector<std::string> mask{"none"};
    mask.insert(mask.end(), channels.begin(), channels.end());
    ch = {{"sourceChannel", words(channels)}, {"blending", words(kBlends)}, {"maskChannel", words(mask)}};
  } else if (form == Form::Calculations) {
    f = {{"source1Channel", text(first_channel)},
         {"source2Channel", text(first_channel)},
         {"source1Invert", false},
         {"source2Invert", false},
         {"blending", "multiply"},
         {"opacity", 100.0},
         {"result", "newChannel"}};
    ch = {{"source1Channel", words(channels)},
          {"source2Channel", words(channels)},
          {"blending", words(kBlends)},
          {"result", words({"newChannel", "newDocument", "selection"})}};
  } else if (form == Form::SaveSelection) {
    f = {{"channel", "new"}, {"name", ""}, {"operation", "new"}};
    // The targets are "new" and the existing alpha channels only. The composite and colour
    // channels that Load Selection offers as sources are left out here.
    std::vector<std::string> targets{"new"};
    const std::vector<std::string> alphas = alpha_names(*doc);
    targets.insert(targets.end(), alphas.begin(), alphas.end());
    ch = {{"channel", words(targets)}, {"operation", words({"new", "replace", "add", "subtract", "intersect"})}};
  } else if (form == Form::LoadSelection) {
    const std::vector<std::string> alphas = alpha_names(*doc);
    // Prefers the document's first alpha channel and falls back to the composite. Either way the
    // default is an entry of the drop-down, since channel_list() includes the alpha channels.
    f = {{"channel", text(alphas.empty() ? first_channel : alphas.front())}, {"invert", false}, {"operation", "new"}};
    ch = {{"channel", words(channels)}, {"operation", words({"new", "add", "subtract", "intersect"})}};
  } else if (form == Form::Artboard) {
    // Width and height start at the document's size, and the empty preset matches the first entry
    // of kArtboardPresets.
    f = {{"name", ""}, {"preset", ""}, {"width", c.width}, {"height", c.height}, {"background", "white"}};
    ch = {{"preset", words(kArtboardPresets)}, {"background", words({"white", "black", "transparent"})}};
  } else if (form == Form::Batch) {
    // The steps of the action selected in the Actions panel, else of the first one.
    const file_ui::RecordedActions recorded =
        app.seams.file_menu.actions ? app.seams.file_menu.actions(app) : file_ui::RecordedActions{};
    // A text that is not empty makes front() report a failure, so no form opens when there is
    // nothing to replay.
    if (recorded.actions.empty()) return std::unexpected(std::string("record an action in the Actions panel first"));
    // The selected index is used only while it lies inside the list. With 3 actions, index 2 is
    // kept, while index 3 or no selection gives 0, the first action.
    const std::size_t at = recorded.selected && *recorded.selected < recorded.actions.size() ? *recorded.selected : 0;
    f = {{"format", "same"}, {"input", text(c.folder)}, {"output", text(c.folder + "/batch-output")},
         {"steps", json::Value(recorded.actions[at].steps)}};
    ch = {{"format", words({"same", "png", "jpg", "psd", "tiff"})}};
  } else if (form == Form::FitImage) {
    f = {{"width", c.width}, {"height", c.height}, {"dontEnlarge", false}};
  } else if (form == Form::Vezuzovare) {
    f = {{"paths", text(c.folder)},       {"useOpenDocuments", false},    {"layout", "auto"},
         {"blend", true},                 {"vignetteRemoval", false},     {"geometricCorrection", false},
         {"contentAwareFill", false}};
    ch = {{"layout", words({"auto", "perspective", "cylindrical", "spherical", "collage", "reposition"})}};
  } else if (form == Form::MergeToHdr) {
    // "mode" holds digits as text because its choices are texts. A number there would not equal
    // any entry of the list.
    f = {{"paths", text(c.folder)}, {"useOpenDocuments", false}, {"align", true},     {"removeGhosts", false},
         {"mode", "32"},            {"method", "localAdaptation"}, {"radius", 7.0},   {"strength", 0.52},
         {"gamma", 1.0},            {"exposure", 0.0},           {"detail", 30.0},    {"saturation", 20.0}};
    ch = {{"mode", words({"32", "16", "8"})},
          {"method", words({"localAdaptation", "exposureGamma", "highlightCompression", "equalizeHistogram"})}};
  } else if (form == Form::LensCorrection) {
    f = {{"input", text(c.folder)},  {"output", text(c.folder + "/corrected")}, {"format", "same"},
         {"profile", "auto"},        {"correctDistortion", true},              {"correctVignette", true},
         {"correctCA", true},        {"autoScale", true},                      {"edge", "transparency"}};
    ch = {{"format", words(kFormatsB)},
          {"profile", words({"auto", "generic", "none"})},
          {"edge", words({"transparency", "edgeExtension", "black", "white"})}};
  } else if (form == Form::ConditionalModeChange) {
    f = {{"from", "any"}, {"to", "rgb"}};
    ch = {{"from", words({"any", "rgb", "grayscale", "cmyk", "lab", "indexed", "bitmap", "duotone", "multichannel"})},
          {"to", words({"rgb", "grayscale", "cmyk", "lab"})}};
  } else if (form == Form::ImageProcessor) {
    // The u suffix keeps quality, width and height integers through editing, unlike the
    // floating-point defaults in the HDR form.
    f = {{"input", text(c.folder)}, {"output", text(c.folder + "/processed")},
         {"format", "jpg"},         {"quality", 8u},
         {"width", 0u},             {"height", 0u},
         {"convertToSrgb", true}};
    ch = {{"format", words({"jpg", "png", "psd", "tiff"})}};
  } else if (form == Form::LoadFilesIntoStack) {
    f = {{"paths", text(c.folder)}};
  } else if (form == Form::LayersToFiles) {
    f = {{"dir", text(c.folder)}, {"prefix", text(c.stem)}, {"format", "png"}, {"visibleOnly", true}};
    ch = {{"format", words(kFormatsA)}};
  } else if (form == Form::LayerCompsToFiles) {
    f = {{"dir", text(c.folder)}, {"prefix", text(c.stem)}, {"format", "png"}, {"selectedOnly", false}};
    ch = {{"format", words(kFormatsA)}};
  } else if (form == Form::ArtboardsToFiles) {
    f = {{"dir", text(c.folder)}, {"prefix", text(c.stem)}, {"format", "png"}};
    ch = {{"format", words(kFormatsA)}};
  } else if (form == Form::ArtboardsToPdf) {
    f = {{"path", text(c.folder + "/" + c.stem + ".pdf")}, {"quality", 10u}};
  } else if (form == Form::ColorLookupTables) {
    // A document at "/home/a/sky.psd" gives "/home/a/sky.cube" and the title "sky"; one without a
    // path gives "./sky.cube".
    f = {{"path", text(c.folder + "/" + c.stem + ".cube")},
         {"size", 33u},
         {"title", text(c.stem)},
         {"scope", text(lut_scope(*c.state))}};
    ch = {{"scope", words({"all", "selected"})}};
  }
  // Added only when the form has lists. Fit Image, Load Files into Stack and Artboards to PDF have
  // none, so their records carry no "__choices" key.
  if (!ch.empty()) f.insert_or_assign("__choices", json::Value(std::move(ch)));
  return f;
}

// Close All and Close Others: the view record of the document that stays open is kept.
CommandResult close_documents(BrevantoApp& app, const FrontRow& row, const json::Value& params) {
  // Both values are copied before the command runs, because afterwards the session's active index
  // may refer to a different list of documents.
  std::optional<View> kept;
  std::optional<std::uint64_t> kept_doc;
  if (const std::optional<std::size_t> active = app.session->active; active && *active < app.ui.views.size()) {
    kept = app.ui.views[*active];
    // Has its own bounds test because the two lists can differ in length. If the document id is
    // missing, the view is not restored either, which keeps the lists paired.
    if (*active < app.canvas.view_docs.size()) kept_doc = app.canvas.view_docs[*active];
  }
  // Must run before the lists are cleared: when closing fails, the return below leaves the view
  // records as they were.
  CommandResult r = app.run(row.id, params);
  if (!r) return r;
  app.ui.views.clear();
  app.canvas.view_docs.clear();
  // After Close Others the kept pair stands at index 0 in both lists. Close All lacks the trait,
  // so its lists stay empty.
  if (row.keeps_active_view && kept && kept_doc) {
    app.ui.views.push_back(*kept);
    app.canvas.view_docs.push_back(*kept_doc);
  }
  // Comes last, so that it works on the rebuilt lists and not on entries for documents that were
  // closed.
  app.sync_views();
  return r;
}

// Place Embedded and Place Linked: the file goes into the document the command was chosen
// for, which is active afterwards; "no document" when it was closed meanwhile.
CommandResult place_flow(BrevantoApp& app, bool linked) {
  const std::expected<std::uint64_t, std::string> doc = file_dialog::active_doc_id(app);
  if (!doc) return fail(doc.error());
  return file_dialog::pick_file(
      app, [doc = *doc, linked](BrevantoApp& a, file_dialog::PickedFile file) -> CommandResult {
        // The document is remembered by id and its index is looked up only now. Closing another
        // document while the file dialog was open can shift the positions, and a remembered index
        // could then name the wrong document.
        const std::optional<std::size_t> at = doc_index(*a.session, doc);
        if (!at) return fail("no document");
        (void)a.session->set_active(*at);
        const std::string& path = file.name;
        const std::string name(file_cmds::last_component(path));
        // The seam receives embedded files only and takes the bytes by move. A linked file goes on
        // to the call below, which also needs its path and stamp.
        if (!linked && a.seams.place_bytes) return a.seams.place_bytes(a, name, std::move(file.bytes));
        // A linked file's stamp from before its read goes to the linked-file watch.
        return file_open::place_bytes(a, name, file.bytes,
                                      linked ? std::optional<std::string_view>(path) : std::nullopt, file.stamp);
      });
}

// Open EXR Parts: the file, then its chooser.
CommandResult exr_parts_flow(BrevantoApp& app) {
  return file_dialog::pick_open_path(
      app,
      [](BrevantoApp& a, const std::string& path) -> CommandResult {
        // Lists the parts first, so a file that cannot be listed returns its failure and no
        // chooser opens.
        CommandResult listed = a.run("file.exrParts", json::Value(json::Object{{"path", path}}));
        if (!listed) return listed;
        json::Object record = exr_chooser(path, *listed);
        return json::Value(json::Object{{"dialog", a.ui.open_dialog(DialogKind::Command, std::move(record))}});
      },
      std::vector<std::string>{"exr"});
}

// Adapts front() to the handler signature of the registry, which also passes the UI context; the
// front end has no use for it.
ui_commands::Answer front_row(BrevantoApp& app, ui::Context&, std::string_view id, const json::Value& params) {
  return front(app, id, params);
}

// Counted from the table at compile time, so the array in make_rows() fits exactly. Of the 31
// entries one stands elsewhere, which leaves 30.
constexpr std::size_t kOwnRows =
    std::size_t(std::ranges::count(kFrontRows, false, &FrontRow::row_elsewhere));

constexpr std::array<ui_commands::CommandRow, kOwnRows> make_rows() {
  std::array<ui_commands::CommandRow, kOwnRows> rows{};
  std::size_t at = 0;
  // at advances only for rows that are kept, so the result has no gap where Save a Copy is
  // skipped. The skipped id still stays in kFrontRows, so wraps() and front() continue to know it.
  for (const FrontRow& r : kFrontRows)
    if (!r.row_elsewhere)
      rows[at++] = ui_commands::CommandRow{r.id, front_row, nullptr, nullptr, ui_commands::Match::Exact,
                                           r.reports_written ? ui_commands::kReportsWritten : ui_commands::kNoRowTrait};
  return rows;
}

}  // namespace

std::string stem_of(std::string_view name) {
  // "shot.v2.psd" gives "shot.v2", and a name whose only dot comes first, such as ".psd", gives an
  // empty stem.
  const std::size_t dot = name.rfind('.');
  return std::string(dot == std::string_view::npos ? name : name.substr(0, dot));
}

std::string folder_of(const std::optional<std::string>& path) {
  if (!path || path->empty()) return ".";
  const std::filesystem::path p(*path);
  // A bare "img.png" has no parent, and an empty result would be mistaken for the root folder, so
  // it becomes "." instead.
  if (!p.has_parent_path()) return ".";
  const std::string parent = p.parent_path().string();
  // "/img.png": the root folder, written "" so that folder + "/" + name is "/name".
  if (parent == "/") return "";
  return parent;
}

// For an RGB document with one alpha channel "A1" the result is RGB, Red, Green, Blue, A1,
// transparency, mask, selection. The composite must stay first, because form_fields() takes the
// first entry as its default source.
std::vector<std::string> channel_list(const Document& doc) {
  std::vector<std::string> out;
  switch (doc.mode) {
    case ColorMode::Bitmap:
    case ColorMode::Duotone:
    case ColorMode::Grayscale:
      out = {"Gray"};
      break;
    case ColorMode::Indexed:
    case ColorMode::Multichannel:
    case ColorMode::Rgb:
      out = {"RGB", "Red", "Green", "Blue"};
      break;
    case ColorMode::Cmyk:
      out = {"CMYK", "Cyan", "Magenta", "Yellow", "Black"};
      break;
    case ColorMode::Lab:
      out = {"Lab", "Lightness", "a", "b"};
      break;
  }
  for (const AlphaChannel& ch : doc.channels) out.push_back(ch.name);
  for (std::string_view s : {"transparency", "mask", "selection"}) out.emplace_back(s);
  return out;
}

std::string contents_name(std::string_view stored) {
  std::string name(file_cmds::last_component(stored));
  // What is left of "..", "." or a folder is no file name: the layer's contents.
  if (name.empty() || name == "." || name == "..") name = "contents";
  return name;
}

json::Object exr_chooser(const std::string& path, const json::Value& listing) {
  // Entries are read leniently: a missing key or a value of another type counts as an empty text
  // here and as 0 in count_of, so one odd entry does not stop the chooser.
  const auto text_of = [](const json::Value* v) {
    return v != nullptr && v->if_string() != nullptr ? *v->if_string() : std::string();
  };
  const auto count_of = [](const json::Value* v) -> std::uint64_t {
    const json::Number* n = v != nullptr ? v->if_number() : nullptr;
    return n != nullptr && n->as_u64() ? *n->as_u64() : 0;
  };
  // Has the same reserved keys that front() gives its forms but no "__doc", so the chooser is not
  // tied to a document.
  json::Object record{{"__command", "file.openExrParts"},
                      {"__label", "Open EXR Parts\u2026"},
                      {"__form", true},
                      {"__choices", json::Value(json::Object{{"view", words({"both", "left", "right"})}})},
                      {"path", path},
                      {"view", "both"},
                      {"precomp", false}};
  // Only the label is shortened to the last component; the record keeps the full path for the
  // command. Without a separator the whole path serves as the label.
  const std::size_t slash = path.find_last_of("/\\");
  json::Object labels{{"path", slash == std::string::npos ? path : path.substr(slash + 1)},
                      {"view", std::string(i18n::t("View"))},
                      {"both", std::string(i18n::t("Both"))},
                      {"left", std::string(i18n::t("Left"))},
                      {"right", std::string(i18n::t("Right"))},
                      {"precomp", std::string(i18n::t("Add beauty precomp from the AOVs"))}};
  json::Array cryptomatte;
  bool chosen = false;
  if (const json::Array* entries = listing.if_array())
    for (const json::Value& e : *entries) {
      const std::string kind = text_of(e.find("kind"));
      const std::string name = text_of(e.find("name"));
      const std::uint64_t channels = count_of(e.find("channels"));
      if (kind == "group") {
        // The prefix separates the names in the file from the fixed keys and from each other: a
        // group called "path" becomes "group/path" and cannot overwrite the file's path.
        record.insert_or_assign("group/" + name, false);
        labels.insert_or_assign("group/" + name, name + " (" + std::to_string(channels) + " ch)");
      } else if (kind == "part") {
        // The first part with colour (more than two channels) is chosen.
        const bool pick = !chosen && channels > 2;
        // Once set it stays set, so at most one part is picked. Parts with 1, 4 and 3 channels are
        // stored as off, on and off; if none has more than two channels, all stay off.
        chosen = chosen || pick;
        record.insert_or_assign("part/" + name, pick);
        const json::Value* w = e.find("width");
        const json::Value* h = e.find("height");
        labels.insert_or_assign("part/" + name, name + " (" + (w != nullptr ? json::write_compact(*w) : "0") +
                                                    "\u00d7" + (h != nullptr ? json::write_compact(*h) : "0") + ", " +
                                                    std::to_string(channels) + " ch)");
      } else if (kind == "cryptomatte") {
        cryptomatte.push_back(e);
      }
    }
  // An array has no row in the form, so these entries travel to the command unchanged. The key is
  // absent when the listing has none.
  if (!cryptomatte.empty()) record.insert_or_assign("cryptomatte", json::Value(std::move(cryptomatte)));
  record.insert_or_assign("__labels", json::Value(std::move(labels)));
  return record;
}

bool wraps(std::string_view id) { return front_row_of(id) != nullptr; }

ui_commands::Answer front(BrevantoApp& app, std::string_view id, const json::Value& params) {
  const FrontRow* row = front_row_of(id);
  if (row == nullptr) return std::nullopt;
  // 1.
  if (row->step == Step::Close) return close_documents(app, *row, params);
  // 2. (Paste Lorem Ipsum is the type tools' row: tools/type/commands.cpp.)
  // 3.
  if (!ui_commands::no_params(params)) return std::nullopt;
  // 4.
  const Context c = gather(app, id);
  // 5.
  if (row->step == Step::Dialog) {
    // The answer carries the id of the opened dialog. The command itself has not run at this
    // point.
    if (row->open != nullptr) return json::Value(json::Object{{"dialog", row->open(app)}});
    // A row without a dialog of its own asks through the command dialog, built from its
    // parameter record.
    json::Object record{{"__command", std::string(id)}, {"__label", c.label}};
    return json::Value(json::Object{{"dialog", app.ui.open_dialog(DialogKind::Command, std::move(record))}});
  }
  // Comes before the layer test, which reads c.state without checking it for null.
  if (row->refuses_without_document && c.state == nullptr) return fail("no document");
  if (row->refuses_without_layer && !c.state->active_layer) return fail("no layer selected");
  if (row->step == Step::OpenAs) return file_dialog::open_dialog_file(app);
  if (row->step == Step::Place) return place_flow(app, row->link);
  if (row->step == Step::ExrParts) return exr_parts_flow(app);
  // A File row without a flow, such as Save a Copy, passes at the next line and is left to the
  // code that owns it.
  if (row->asks != nullptr) return row->asks(app);
  if (row->step != Step::Form) return std::nullopt;
  if (row->needs_document && c.state == nullptr) return std::nullopt;
  std::expected<json::Object, std::string> fields = form_fields(app, row->form, c);
  if (!fields) {
    // An empty text is the agreed sign for a pass and must not reach fail(), which would report a
    // failure with no words.
    if (fields.error().empty()) return std::nullopt;
    return fail(std::move(fields.error()));
  }
  json::Object record = std::move(*fields);
  // The reserved keys are written after the fields, so they win over a field that happened to use
  // the same name.
  record.insert_or_assign("__command", std::string(id));
  record.insert_or_assign("__label", c.label);
  record.insert_or_assign("__form", true);
  // The form acts on the document it was opened on (dialogs::confirm refuses another).
  if (c.state != nullptr) record.insert_or_assign("__doc", c.state->doc->id.value);
  return json::Value(json::Object{{"dialog", app.ui.open_dialog(DialogKind::Command, std::move(record))}});
}

std::vector<std::string_view> front_ids() {
  std::vector<std::string_view> out;
  for (const FrontRow& r : kFrontRows) out.push_back(r.id);
  return out;
}

std::span<const ui_commands::CommandRow> command_rows() {
  // Static, so the span returned here stays valid after the call; a plain local array would end
  // with the function.
  static constexpr auto kRows = make_rows();
  return kRows;
}

}  // namespace brevanto::interface::view_cmds
