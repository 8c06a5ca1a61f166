// The Timeline window: the active document's video timeline, created, stepped, scrubbed,
// played and deleted through the engine's timeline commands. The window keeps only
// whether it is open and whether it plays (the interface state); the drawing pass draws
// its frame and drives playback, and `body` fills it.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "interface/core/command_result.hpp"
#include "interface/core/registry/commands.hpp"
#include "interface/core/seams.hpp"

namespace brevanto::video {
struct Timeline;
}

namespace brevanto {
struct Document;
}

namespace brevanto::ui {
class Ui;
}

namespace brevanto::interface {
class BrevantoApp;
}

namespace brevanto::interface::timeline_ui {

inline constexpr std::string_view kMenuId = "window.panel.timeline";

// "window.panel.timeline" flips the window's open flag and answers {"open": the new
// state}; playback is neither started nor stopped. Any other id is not the window's.
std::optional<CommandResult> menu(BrevantoApp& app, std::string_view id);

// The window's body under its title: the close button, then without a document a weak
// note, without a timeline the Create Video Timeline button, else the playback row, for two
// frames or more the "playhead" slider with its value beside it, and the track rows. What the user did, for the drawing pass
// to carry out after the window is drawn (at most one command a frame).
TimelineReport body(BrevantoApp& app, ui::Ui& ui, const video::Timeline* timeline, bool has_document, bool playing);

// The menu rows of the window and of the video commands that ask for a file: Window ›
// Timeline; New Video Layer from File…, Replace Footage… and Video Frames to Layers…
// chosen without parameters pick the footage file in the open dialog; Render Video… picks
// where to write in the save dialog (the folder chosen receives the frames, the chosen
// name's extension gives the format: gif one animated GIF, any other numbered images).
std::span<const ui_commands::CommandRow> command_rows();

// Render Video's parameters for a path the save dialog gave: {"dir": its folder ("." for a
// bare name), "format": its extension in lower case, "png" without one, "name": its file
// name, which names the files written}.
json::Value render_params(std::string_view path);

// The status line after Render Video wrote `result` ({"frames", "dir"} or {"frames",
// "file"}) for the chosen name and format: "Rendered 3 frames to /out: walk_0000.png …
// walk_0002.png" or "Rendered 3 frames to /out/walk.gif", followed by " (made the folder
// /out)" when the folder did not exist before.
std::string rendered_text(const json::Value& result, std::string_view name, std::string_view format, bool made_folder);

// Fills the drawing pass's Timeline window body with `body`.
void install(Seams& seams);

// The row's texts: "Frame {current + 1} / {duration}", the elapsed time current /
// max(fps, 0.001) with two decimals and "s", the rate with no decimals and " fps".
std::string frame_text(std::uint64_t current, std::uint64_t duration);
std::string elapsed_text(std::uint64_t current, float fps);
std::string fps_text(float fps);

// The timeline's track rows: every video layer of the document (group contents too),
// topmost first, with its name and the number of frames it holds.
struct Track {
  std::string name;
  std::uint64_t frames = 0;
  bool operator==(const Track&) const = default;
};
std::vector<Track> video_tracks(const Document& doc);
// A track's span: "frame 1" for one frame, else "frames 1–{n}".
std::string span_text(std::uint64_t frames);

}  // namespace brevanto::interface::timeline_ui
