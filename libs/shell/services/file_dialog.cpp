/*
 * Shows open and save panels through zenity or kdialog and turns what the tool prints into an
 * answer. show_file_dialog builds a Panel from the request on the calling thread; a worker thread
 * then picks the tool, has command_for write its argument vector, runs it and passes the result to
 * answer_from before sending the reply. The same Panel goes to command_for and answer_from,
 * because its save and multiple flags decide both what the tool is asked and how its lines are
 * read. The steps share no state beyond that Panel.
 */
#include "shell/services/file_dialog.hpp"

#include <filesystem>

#include "base/thread.hpp"
#include "base/utf8.hpp"
#include "io/file_kinds.hpp"
#include "shell/logging/logging.hpp"
#include "shell/services/child_process.hpp"

namespace brevanto::shell::file_dialog {

namespace {

std::vector<Filter> filters_of(const std::vector<io::KindFilter>& kinds) {
  std::vector<Filter> out;
  for (const io::KindFilter& k : kinds)
    out.push_back({std::string(k.label), open_filter_extensions(k.extensions)});
  return out;
}

// "All Formats" and then the kinds' own open filters; the save table. Both from the file
// kinds' rows.
std::vector<Filter> default_open_filters() {
  std::vector<Filter> out{{"All Formats", open_filter_extensions(io::all_listed_extensions())}};
  for (Filter& f : filters_of(io::open_kind_filters())) out.push_back(std::move(f));
  return out;
}

std::vector<Filter> save_filters() { return filters_of(io::save_kind_filters()); }

// Changes only the ASCII letters, whatever the locale, so the bytes of multi-byte UTF-8 characters
// pass through unchanged.
std::string ascii_case(std::string s, bool upper) {
  for (char& c : s) {
    if (upper && c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (!upper && c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return s;
}

// The filter of the file kind that lists `ext`, holding that extension alone.
Filter kind_filter(const std::string& ext) {
  // The first kind that lists the extension wins, and its other extensions are left out of the
  // filter.
  for (const io::FileKind& k : io::file_kinds())
    if (std::find(k.listed.begin(), k.listed.end(), ext) != k.listed.end()) return {std::string(k.label), {ext}};
  // An extension no kind lists still gets a filter, labelled with itself in capitals: "xyz" gives
  // the label "XYZ" over "xyz".
  return {ascii_case(ext, true), {ext}};
}

std::string patterns(const Filter& f, std::string_view sep) {
  std::string out;
  for (const std::string& e : f.extensions) {
    if (!out.empty()) out += sep;
    out += "*." + e;
  }
  return out;
}

}  // namespace

std::vector<std::string> open_filter_extensions(const std::vector<std::string_view>& list) {
  return {list.begin(), list.end()};
}

Panel panel_for(const FileDialogRequest& request) {
  Panel p;
  if (const auto* open = std::get_if<OpenRequest>(&request)) {
    if (open->starting_folder && !open->starting_folder->empty())
      p.starting_folder = open->starting_folder;
    // Explicit extensions take precedence over `formats`. With neither, the filter list stays
    // empty, which command_for treats as all files.
    if (open->extensions)
      p.filters = {{"Supported Files", *open->extensions}};
    else if (open->formats)
      p.filters = default_open_filters();
    p.multiple = open->multiple;
    p.title = open->title;
    return p;
  }
  const auto& save = std::get<SaveRequest>(request);
  p.save = true;
  const std::filesystem::path path(save.suggested_path);
  const std::string name = path.filename().string();
  std::string ext;
  // A dot in first place marks a hidden file, not an extension: ".png" has none, "a.PNG" gives
  // "png" and "a.tar.gz" gives "gz". The name ".." needs its own test because its last dot is at
  // index 1.
  if (const std::size_t dot = name.rfind('.'); dot != std::string::npos && dot != 0 && name != "..")
    ext = ascii_case(utf8::decode_lossy(name.substr(dot + 1)), false);
  if (!ext.empty() && (save.own_kind || ext == "aco" || ext == "ase")) {
    // A swatch file, or bytes written in their own format, is offered its own kind alone.
    p.filters = {kind_filter(ext)};
  } else {
    p.filters = save_filters();
    auto it = std::find_if(p.filters.begin(), p.filters.end(), [&](const Filter& f) {
      return std::find(f.extensions.begin(), f.extensions.end(), ext) != f.extensions.end();
    });
    // The first filter is the selected one, so the match moves to the front while the others keep
    // their order: A, B, C with a match on C becomes C, A, B. An extension found in no filter gets
    // a new one at the front instead.
    if (it != p.filters.end())
      std::rotate(p.filters.begin(), it, it + 1);
    else if (!ext.empty())
      p.filters.insert(p.filters.begin(), Filter{ascii_case(ext, true), {ext}});
  }
  // "." and ".." name folders, so they are not offered as a file name.
  if (!name.empty() && name != "." && name != "..") p.file_name = utf8::decode_lossy(name);
  const std::string parent = path.parent_path().string();
  if (!parent.empty()) p.starting_folder = utf8::decode_lossy(parent);
  return p;
}

std::vector<std::string> command_for(Tool tool, const std::string& program, const Panel& p) {
  std::vector<std::string> argv{program};
  std::string start;
  // The slash separates folder from name, and with no name it marks the path as a folder:
  // "/home/a" and "x.png" give "/home/a/x.png", "/home/a" alone gives "/home/a/".
  if (p.starting_folder) start = *p.starting_folder + "/";
  if (p.file_name) start += *p.file_name;
  if (tool == Tool::Zenity) {
    argv.push_back("--file-selection");
    argv.push_back("--title=" + (p.title ? *p.title : std::string(p.save ? "Save" : "Open")));
    if (p.save) {
      argv.push_back("--save");
      // Without it the panel hands back an existing file's name without a word, and the
      // save or export that follows writes over it: the panel asks first.
      argv.push_back("--confirm-overwrite");
    }
    if (p.multiple) {
      argv.push_back("--multiple");
      // answer_from splits the output at newlines, so zenity must use one here in place of its
      // default "|".
      argv.push_back("--separator=\n");
    }
    if (!start.empty()) argv.push_back("--filename=" + start);
    // Zenity takes one option for each filter, label first: "PNG | *.png".
    for (const Filter& f : p.filters) argv.push_back("--file-filter=" + f.label + " | " + patterns(f, " "));
    return argv;
  }
  if (p.title) {
    argv.push_back("--title");
    argv.push_back(*p.title);
  }
  argv.push_back(p.save ? "--getsavefilename" : "--getopenfilename");
  if (p.multiple) {
    argv.push_back("--multiple");
    // Makes kdialog print one path on each line, the form answer_from splits.
    argv.push_back("--separate-output");
  }
  // The start path and the filter are positional, in this order. An empty start becomes "." so
  // that the filter can't take its place.
  argv.push_back(start.empty() ? std::string(".") : start);
  if (p.filters.empty()) return argv;  // all files
  std::string filter;
  for (const Filter& f : p.filters) {
    // Kdialog takes all filters in one argument, a line for each, such as "PNG (*.png)".
    if (!filter.empty()) filter += "\n";
    filter += f.label + " (" + patterns(f, " ") + ")";
  }
  argv.push_back(filter);
  return argv;
}

std::optional<FileDialogAnswer> answer_from(const Panel& p, int status, std::string_view out) {
  // Both tools exit with a non-zero status on cancel. The -1 of a child killed by a signal also
  // ends here, as a cancel.
  if (status != 0) return std::nullopt;
  std::vector<std::string> lines;
  while (!out.empty()) {
    const std::size_t nl = out.find('\n');
    // Without a newline left, the count is npos and the line is the whole rest, so a last line
    // that lacks its newline still counts.
    std::string_view line = out.substr(0, nl);
    if (!line.empty()) lines.push_back(utf8::decode_lossy(line));
    if (nl == std::string_view::npos) break;
    out.remove_prefix(nl + 1);
  }
  if (lines.empty()) return std::nullopt;
  if (p.save) return SaveAnswer{lines.front()};
  // A panel for a single file answers with one path even if the tool printed more lines.
  if (!p.multiple) lines.resize(1);
  return OpenAnswer{std::move(lines)};
}

void show_file_dialog(FileDialogRequest request, FileDialogReply reply) {
  Panel panel = panel_for(request);
  auto started = spawn("file dialog", 0, [panel = std::move(panel), reply]() mutable {
    // This answer stands when neither tool is found; otherwise it is replaced below.
    std::optional<FileDialogAnswer> answer = FailedAnswer{std::string(kNoDialogProgram)};
    const std::optional<std::string> zenity = child::find_in_path("zenity");
    const std::optional<std::string> program = zenity ? zenity : child::find_in_path("kdialog");
    if (program) {
      auto run = child::run(command_for(zenity ? Tool::Zenity : Tool::Kdialog, *program, panel), true);
      answer = run.started ? answer_from(panel, run.status, run.out)
                           : FailedAnswer{"couldn't start the file dialog: " + run.start_error};
    }
    // Runs on the dialog's thread, so the receiver must be able to take the answer there.
    reply.send(std::move(answer));
  });
  if (!started) {
    logging::log(logging::Level::Error, "brevanto::services",
                 "couldn't wait for the file dialog: " + started.error());
    return;
  }
  // The thread holds its own panel and reply, so it can outlive this call and nobody has to join
  // it.
  started->detach();
}

}  // namespace brevanto::shell::file_dialog
