// Open and save dialogs. On this desktop the panel is a zenity or kdialog child process
// started from an argument vector; a thread named "file dialog" waits for it and sends
// the answer through the reply, so the interface goes on drawing meanwhile.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace brevanto::shell::file_dialog {

// Files to open. With `extensions` (without dots) the panel offers those alone; without
// them it shows all files, unless `formats` asks for the program's open formats ("All
// Formats", then each file kind's own filter).
struct OpenRequest {
  std::optional<std::string> starting_folder;
  std::optional<std::vector<std::string>> extensions;
  bool multiple = false;
  bool formats = false;
  // The panel's title; none: "Open".
  std::optional<std::string> title = std::nullopt;
};
// A path to save to. With `own_kind` the panel offers the suggested name's file kind alone
// (a file whose bytes are written as they are, in their own format).
struct SaveRequest {
  std::string suggested_path;
  bool own_kind = false;
};
using FileDialogRequest = std::variant<OpenRequest, SaveRequest>;

struct OpenAnswer {
  std::vector<std::string> paths;
  bool operator==(const OpenAnswer&) const = default;
};
struct SaveAnswer {
  std::string path;
  bool operator==(const SaveAnswer&) const = default;
};
// No panel could be shown (no dialog program, or it did not start): why, in plain words.
struct FailedAnswer {
  std::string text;
  bool operator==(const FailedAnswer&) const = default;
};
using FileDialogAnswer = std::variant<OpenAnswer, SaveAnswer, FailedAnswer>;

// The answer when neither zenity nor kdialog is in PATH.
inline constexpr std::string_view kNoDialogProgram = "no file dialog is available: install zenity or kdialog";

// Answered exactly once (no value: cancelled), or dropped unanswered.
struct FileDialogReply {
  std::function<void(std::optional<FileDialogAnswer>)> send;
};

struct Filter {
  std::string label;
  std::vector<std::string> extensions;
  bool operator==(const Filter&) const = default;
};

// What the panel is asked to show.
struct Panel {
  bool save = false;
  bool multiple = false;
  std::vector<Filter> filters;                 // the first one is selected; none: all files
  std::optional<std::string> starting_folder;  // none: the panel's default
  std::optional<std::string> file_name;
  std::optional<std::string> title;  // none: "Open" or "Save"
  bool operator==(const Panel&) const = default;
};

std::vector<std::string> open_filter_extensions(const std::vector<std::string_view>& list);
// The panel for a request, with the program's filter tables.
Panel panel_for(const FileDialogRequest& request);

enum class Tool { Zenity, Kdialog };
// The argument vector that shows the panel with `program` (the tool's path).
std::vector<std::string> command_for(Tool tool, const std::string& program, const Panel& panel);
// The answer from the tool's exit status and standard output.
std::optional<FileDialogAnswer> answer_from(const Panel& panel, int status, std::string_view out);

// Shows the panel on its own thread and answers through the reply (no value: cancelled).
// Without zenity or kdialog in PATH the answer is kNoDialogProgram, and a program that
// does not start answers why: neither is a cancel.
void show_file_dialog(FileDialogRequest request, FileDialogReply reply);

}  // namespace brevanto::shell::file_dialog
