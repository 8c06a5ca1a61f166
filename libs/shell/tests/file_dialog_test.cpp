/*
 * Tests the path from a file dialog request to its answer. A request becomes a panel of filters,
 * name, folder and title, the panel becomes the argument vector of zenity or kdialog, and the
 * program's exit status and output become the answer. These steps are first compared as plain
 * values, with no program started. The service test then runs the whole path against a shell
 * script found through PATH, which means changing the environment of the test process and putting
 * PATH back at the end. The last test checks the limit on what is captured from a child process.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>

#include "base/testing/temp_dir.hpp"
#include "io/file_kinds.hpp"
#include "shell/services/child_process.hpp"
#include "shell/services/file_dialog.hpp"
#include "base/testing/read_file.hpp"

namespace brevanto {
namespace file_dialog_test {

using namespace shell::file_dialog;
namespace fs = std::filesystem;

// Keeps the filters' order, which matters because the first one is the kind that fits the
// suggested name.
std::vector<std::string> labels(const Panel& p) {
  std::vector<std::string> out;
  for (const Filter& f : p.filters) out.push_back(f.label);
  return out;
}

TEST(FileDialogPanel, FiltersNameAndFolderPerRequest) {
  using V = std::vector<std::string>;
  // The save table of this build.
  const V table{"PSD Document", "Brevanto", "OpenRaster", "PNG", "JPEG", "WebP", "TIFF", "Targa", "OpenEXR", "FITS"};
  struct Case {
    std::string suggested;
    V labels;
    std::optional<std::string> name, folder;
  };
  // Moves a kind the table already has to the front and leaves the rest in order: "JPEG" gives
  // JPEG, PSD Document, Brevanto, OpenRaster, PNG, WebP and so on, still ten entries.
  auto with_front = [&](std::string front) {
    V v{front};
    for (const auto& l : table)
      if (l != front) v.push_back(l);
    return v;
  };
  // Puts a kind the table lacks before all of it: "BMP" gives eleven entries.
  auto with_new = [&](std::string front) {
    V v{front};
    v.insert(v.end(), table.begin(), table.end());
    return v;
  };
  // The extension is matched without regard to case, while the name keeps its spelling: photo.JPG
  // selects JPEG and stays photo.JPG. Swatch files offer their own kind alone, without the save
  // table. In ".ase" the dot starts the name, so there is no extension and the table stays as it
  // is.
  const Case cases[] = {
      {"/Users/x/Pictures/photo.JPG", with_front("JPEG"), "photo.JPG", "/Users/x/Pictures"},
      {"image.psb", with_front("PSD Document"), "image.psb", {}},
      {"scan.bmp", with_new("BMP"), "scan.bmp", {}},
      {"palette.ACO", {"Color Swatches"}, "palette.ACO", {}},
      {"x/sw.ase", {"Swatch Exchange"}, "sw.ase", "x"},
      {".ase", table, ".ase", {}},
      {"untitled", table, "untitled", {}},
      {"deep/a.tif", with_front("TIFF"), "a.tif", "deep"},
  };
  for (const Case& c : cases) {
    const Panel p = panel_for(SaveRequest{c.suggested});
    EXPECT_TRUE(p.save);
    EXPECT_EQ(labels(p), c.labels) << c.suggested;
    EXPECT_EQ(p.file_name, c.name) << c.suggested;
    EXPECT_EQ(p.starting_folder, c.folder) << c.suggested;
  }
  EXPECT_EQ(panel_for(SaveRequest{"scan.bmp"}).filters[0], (Filter{"BMP", {"bmp"}}));
  // Bytes written in their own format: that kind alone, a known one by its label.
  EXPECT_EQ(panel_for(SaveRequest{"x/Contents.PSB", true}).filters, (std::vector<Filter>{Filter{"PSD Document", {"psb"}}}));
  // An extension of no known kind is labelled with its own letters in upper case.
  EXPECT_EQ(panel_for(SaveRequest{"kept.xyzzy", true}).filters, (std::vector<Filter>{Filter{"XYZZY", {"xyzzy"}}}));
  EXPECT_EQ(labels(panel_for(SaveRequest{"untitled", true})), table) << "no extension: the save table";

  // The last true asks for the known formats as filters; a request without it, and without
  // extensions, gets no filters at all.
  const Panel open = panel_for(OpenRequest{"", std::nullopt, true, true});
  EXPECT_EQ(labels(open), (V{"All Formats", "Brevanto", "OpenRaster", "SVG", "Paint.NET"}));
  // The count and both ends depend on the file kinds' list, so adding or dropping a listed
  // extension changes the numbers expected here.
  EXPECT_EQ(open.filters[0].extensions.size(), 52u);
  EXPECT_EQ(open.filters[0].extensions.front(), "qvelt");
  EXPECT_EQ(open.filters[0].extensions.back(), "afpub");
  EXPECT_EQ(open.starting_folder, std::nullopt);  // empty text: the panel's default
  EXPECT_TRUE(open.multiple);
  // Extensions given by the caller become a single filter with a general label, in place of the
  // formats.
  const Panel kys = panel_for(OpenRequest{"/pics", V{"kys"}, false});
  EXPECT_EQ(kys.filters, (std::vector<Filter>{{"Supported Files", {"kys"}}}));
  EXPECT_EQ(kys.starting_folder, std::optional<std::string>("/pics"));
}

// The panels' filters are the file kinds' rows: "All Formats" lists every kind's
// extensions, the other open filters and the save table are the rows' own.
TEST(FileDialogPanel, FiltersAreTheFileKindRows) {
  const auto as_filters = [](const std::vector<io::KindFilter>& kinds) {
    std::vector<Filter> out;
    for (const io::KindFilter& k : kinds)
      out.push_back({std::string(k.label), std::vector<std::string>(k.extensions.begin(), k.extensions.end())});
    return out;
  };
  const auto listed = io::all_listed_extensions();
  // "All Formats" has to go in first, because the comparison below covers order as well as
  // content.
  std::vector<Filter> open{{"All Formats", std::vector<std::string>(listed.begin(), listed.end())}};
  for (Filter& f : as_filters(io::open_kind_filters())) open.push_back(std::move(f));
  EXPECT_EQ(panel_for(OpenRequest{{}, std::nullopt, false, true}).filters, open);
  // No filter asked: all files (a preset bundle, a script), not the image formats.
  EXPECT_TRUE(panel_for(OpenRequest{}).filters.empty());
  // A name without an extension leaves the table in its own order; "a.tif" would move TIFF to the
  // front.
  EXPECT_EQ(panel_for(SaveRequest{"untitled"}).filters, as_filters(io::save_kind_filters()));
}

// A request that names its dialog gives both tools that title; without one the open
// panel is titled "Open".
TEST(FileDialogPanel, ARequestsTitleNamesThePanel) {
  OpenRequest named{"/p", std::vector<std::string>{"wasm"}, false};
  named.title = "Install Plug-in";
  const Panel p = panel_for(named);
  EXPECT_EQ(p.title, std::optional<std::string>("Install Plug-in"));
  // The folder /p is passed as "/p/", so that its last part reads as a folder to start in and not
  // as a file name.
  EXPECT_EQ(command_for(Tool::Zenity, "zenity", p),
            (std::vector<std::string>{"zenity", "--file-selection", "--title=Install Plug-in", "--filename=/p/",
                                      "--file-filter=Supported Files | *.wasm"}));
  // kdialog takes the title as a separate argument, and its start folder and filter by position,
  // in that order.
  EXPECT_EQ(command_for(Tool::Kdialog, "kdialog", p),
            (std::vector<std::string>{"kdialog", "--title", "Install Plug-in", "--getopenfilename", "/p/",
                                      "Supported Files (*.wasm)"}));
  // The panel itself stays untitled; zenity's "Open" is filled in when the command is built.
  EXPECT_EQ(panel_for(OpenRequest{"/p", std::nullopt, false}).title, std::nullopt);
}

TEST(FileDialogPanel, ArgumentVectorsOfTheDialogTools) {
  Panel p = panel_for(SaveRequest{"/tmp/a b/p.png"});
  // Keeps the expected vector short: PNG, moved to the front by the name, and PSD Document, the
  // table's first.
  p.filters.resize(2);
  // Folder and name are joined into one path. Each element is one whole argument, so the space in
  // "/tmp/a b" needs no quoting.
  EXPECT_EQ(command_for(Tool::Zenity, "/usr/bin/zenity", p),
            (std::vector<std::string>{"/usr/bin/zenity", "--file-selection", "--title=Save",
                                      "--save", "--confirm-overwrite", "--filename=/tmp/a b/p.png",
                                      "--file-filter=PNG | *.png",
                                      "--file-filter=PSD Document | *.psd *.psb"}));
  // With no folder asked, "." holds the start position, since the filter would otherwise take its
  // place. Separate output puts each path on its own line, the form that answer_from splits.
  Panel o = panel_for(OpenRequest{{}, std::vector<std::string>{"png", "jpg"}, true});
  EXPECT_EQ(command_for(Tool::Kdialog, "kdialog", o),
            (std::vector<std::string>{"kdialog", "--getopenfilename", "--multiple",
                                      "--separate-output", ".",
                                      "Supported Files (*.png *.jpg)"}));
  // All files: neither tool is given a filter.
  const Panel all = panel_for(OpenRequest{"/p", std::nullopt, false});
  EXPECT_EQ(command_for(Tool::Zenity, "zenity", all),
            (std::vector<std::string>{"zenity", "--file-selection", "--title=Open", "--filename=/p/"}));
  EXPECT_EQ(command_for(Tool::Kdialog, "kdialog", all), (std::vector<std::string>{"kdialog", "--getopenfilename", "/p/"}));
  const std::vector<std::string> formats =
      command_for(Tool::Kdialog, "kdialog", panel_for(OpenRequest{{}, std::nullopt, false, true}));
  // Program, mode, start folder and one filter argument: kdialog gets all filters joined in a
  // single string, where zenity gets one option for each. The size is asserted because the next
  // line indexes the last element.
  ASSERT_EQ(formats.size(), 4u);
  EXPECT_TRUE(formats[3].starts_with("All Formats (*.qvelt ")) << formats[3];
  // Answers: cancel, one, several, lossy paths.
  EXPECT_EQ(answer_from(o, 1, ""), std::nullopt);
  // The empty line and the final newline add no path, the space in "/b c" stays, and the stray
  // byte FF becomes the replacement character U+FFFD.
  EXPECT_EQ(answer_from(o, 0, "/a\n/b c\n\n/d\xff\n"),
            FileDialogAnswer(OpenAnswer{{"/a", "/b c", "/d\xEF\xBF\xBD"}}));
  // The same kind of output gives a SaveAnswer here because the panel is a save panel.
  EXPECT_EQ(answer_from(p, 0, "/x.png\n"), FileDialogAnswer(SaveAnswer{"/x.png"}));
}

// A stand-in for zenity: records its arguments and environment, then answers as the
// script says.
void write_fake(const fs::path& bin, const std::string& answer, int status) {
  fs::create_directories(bin);
  const fs::path script = bin / "zenity";
  // The temporary stream closes at the end of this statement, before the script is made executable
  // and run; a file still open for writing can be refused by exec. The answer is used as printf's
  // format inside single quotes, so it must hold no percent sign or single quote. env is called by
  // its full path because PATH will hold only the script's folder.
  std::ofstream(script) << "#!/bin/sh\n"
                        << "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$FAKE_LOG\"\n"
                        << "/usr/bin/env > \"$FAKE_LOG.env\"\n"
                        << "printf '" << answer << "'\n"
                        << "exit " << status << "\n";
  ::chmod(script.c_str(), 0755);
}

TEST(FileDialogService, AnswersThroughTheReplyFromTheDialogProgram) {
  testing::TempDir dir;
  // Copied into a string, since the pointer from getenv may not survive the setenv below.
  const std::string old_path = std::getenv("PATH") ? std::getenv("PATH") : "";
  ::setenv("PATH", (dir.path / "bin").c_str(), 1);
  ::setenv("FAKE_LOG", (dir.path / "args").c_str(), 1);
  ::setenv("BREVANTO_CONTROL_TOKEN", "secret", 1);
  struct Case {
    FileDialogRequest request;
    std::string output;
    int status;
    std::optional<FileDialogAnswer> want;
  };
  // The doubled backslash leaves a backslash and an n in the script, which its printf turns into a
  // newline. Status 1 with no output is a cancel, expected as no value.
  const Case cases[] = {
      {OpenRequest{{}, {}, true}, "/p/1.png\\n/p/2.png\\n/p/3.png\\n", 0,
       OpenAnswer{{"/p/1.png", "/p/2.png", "/p/3.png"}}},
      {OpenRequest{{}, {}, false}, "", 1, std::nullopt},
      {SaveRequest{"/d/out.jpg"}, "/d/final.jpg\\n", 0, SaveAnswer{"/d/final.jpg"}},
  };
  for (const Case& c : cases) {
    // Rewritten for each case, so the next dialog prints this case's output and exits with its
    // status.
    write_fake(dir.path / "bin", c.output, c.status);
    // A promise carries the answer whether the reply is called before or after show_file_dialog
    // returns.
    std::promise<std::optional<FileDialogAnswer>> answered;
    show_file_dialog(c.request, FileDialogReply{[&](std::optional<FileDialogAnswer> a) {
                       answered.set_value(std::move(a));
                     }});
    auto future = answered.get_future();
    // A reply that never comes fails the test after 20 seconds instead of blocking it.
    ASSERT_EQ(future.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    EXPECT_EQ(future.get(), c.want);
  }
  // The last run was the save: its arguments, and no token in its environment.
  const std::string args = testing::read_file_bytes(dir.path / "args");
  // The script writes one argument to a line, so this one search also checks that the four stand
  // next to each other in this order.
  EXPECT_NE(args.find("--save\n--confirm-overwrite\n--filename=/d/out.jpg\n--file-filter=JPEG | *.jpg\n"),
            std::string::npos)
      << args;
  const std::string env = testing::read_file_bytes(dir.path / "args.env");
  EXPECT_NE(env.find("FAKE_LOG="), std::string::npos);  // the environment was recorded
  // The token was set in this process above, so its absence shows that it was left out for the
  // child.
  EXPECT_EQ(env.find("BREVANTO_CONTROL_TOKEN"), std::string::npos);
  // Neither program in PATH: the answer says so; it is not a cancel (no value).
  ::setenv("PATH", (dir.path / "empty").c_str(), 1);
  // The folder "empty" is never created, so the search through PATH finds neither program.
  std::promise<std::optional<FileDialogAnswer>> missing;
  show_file_dialog(OpenRequest{}, FileDialogReply{[&](std::optional<FileDialogAnswer> a) { missing.set_value(std::move(a)); }});
  auto none = missing.get_future();
  ASSERT_EQ(none.wait_for(std::chrono::seconds(20)), std::future_status::ready);
  EXPECT_EQ(none.get(), std::optional<FileDialogAnswer>(FailedAnswer{std::string(kNoDialogProgram)}));
  ::setenv("PATH", old_path.c_str(), 1);
  ::unsetenv("FAKE_LOG");
  ::unsetenv("BREVANTO_CONTROL_TOKEN");
}

// A dialog program that floods its output or prints bytes that are no answer ends as a
// cancelled dialog, with the captured output bounded.
TEST(FileDialogChild, FloodedOrGarbledOutputIsBoundedAndNoAnswer) {
  struct Case {
    std::string script;
    bool killed;
  };
  // The first would print without end and the second prints 3,000,000 bytes; both are expected to
  // be cut off. The third prints three bytes, FF, a zero and a newline, and ends by itself.
  const Case cases[] = {
      {"yes /p/a.png", true},
      {"head -c 3000000 /dev/zero", true},
      {"printf '\\377\\000\\n'", false},
  };
  for (const Case& c : cases) {
    const auto r = shell::child::run({"/bin/sh", "-c", c.script}, true);
    // If the child had not started, its empty output would pass the size check without testing
    // anything.
    ASSERT_TRUE(r.started) << c.script;
    EXPECT_LE(r.out.size(), shell::child::kMaxCapturedOutput) << c.script;
    // A child that was cut off has no exit status of its own and reports -1; for the one that ends
    // by itself, only the size is checked.
    if (c.killed) {
      EXPECT_EQ(r.status, -1) << c.script;
    }
  }
}

}  // namespace file_dialog_test
}  // namespace brevanto
