// What the interface asks the host's file dialogs and what they answer. The host gets a
// request and a reply; it shows the dialog without blocking the main thread and answers
// exactly once through the reply, from any thread, or drops the reply (a cancel).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "base/channel.hpp"
#include "interface/core/command_result.hpp"

namespace brevanto::interface {
class BrevantoApp;
}

namespace brevanto::interface::file_dialog {

namespace request {
// Files to open: the folder to start in (none: the host's default), an extension filter
// (without dots; none: all files) and whether several files may be chosen. `formats`
// asks instead for the files the program opens (the host's table of open formats), as
// File › Open does.
struct Pick {
  std::optional<std::string> start_folder;
  std::optional<std::vector<std::string>> extensions;
  bool multiple = false;
  bool formats = false;
  // The dialog's title; none: the desktop's "Open".
  std::optional<std::string> title = std::nullopt;
  bool operator==(const Pick&) const = default;
};
// A path to save to, starting from a suggestion (a bare file name or a whole path).
struct Save {
  std::string suggested_path;
  // The file is written in the suggested name's format whatever name is chosen: the panel
  // offers that kind alone and the chosen name keeps its extension.
  bool own_kind = false;
  bool operator==(const Save&) const = default;
};
}  // namespace request
using FileDialogRequest = std::variant<request::Pick, request::Save>;

namespace answer {
struct Paths {
  std::vector<std::string> paths;
};
// One file's contents, for hosts that hand over contents instead of paths.
struct Contents {
  std::string name;
  std::vector<std::uint8_t> bytes;
};
struct ContentsList {
  std::vector<std::pair<std::string, std::vector<std::uint8_t>>> files;
};
struct SavePath {
  std::string path;
};
struct Failed {
  std::string text;
};
}  // namespace answer
using FileDialogAnswer =
    std::variant<answer::Paths, answer::Contents, answer::ContentsList, answer::SavePath, answer::Failed>;

// The host's handle to answer one request: no answer means the user cancelled. `send`
// may run on any thread; it delivers the answer and wakes the interface so that a frame
// polls it. A reply dropped without `send` closes the channel, which counts as a cancel.
class FileDialogReply {
 public:
  FileDialogReply(Sender<std::optional<FileDialogAnswer>> tx, std::function<void()> wake)
      : tx_(std::move(tx)), wake_(std::move(wake)) {}
  void send(std::optional<FileDialogAnswer> answer) && {
    (void)tx_.send(std::move(answer));  // a receiver that went away drops the answer
    tx_.reset();
    if (wake_) wake_();
  }

 private:
  Sender<std::optional<FileDialogAnswer>> tx_;
  std::function<void()> wake_;
};

using FileDialogService = std::function<void(FileDialogRequest, FileDialogReply)>;

// What runs on the main thread with the answer (none: cancelled).
using Continuation = std::function<CommandResult(BrevantoApp&, std::optional<FileDialogAnswer>)>;

// The one outstanding dialog: filed (request present, no receiver), then handed over
// (request taken, receiver present), then gone once its answer is taken.
struct Pending {
  std::optional<Receiver<std::optional<FileDialogAnswer>>> rx;
  std::optional<FileDialogRequest> request;
  Continuation then;
};

}  // namespace brevanto::interface::file_dialog
