// The document tab strip and the start screen, drawn headless frame by frame with real
// pointer events: the titles and their tables, fitting 1, 5 and 40 documents in both
// styles with the overflow menu, selecting, closing by button and middle click, dragging
// to reorder (the session's order after the drop), the context menu's commands through
// the menu road (Reveal through the host's file manager, a path beginning with "-"
// refused), and the start screen with its buttons, recent files and the Home request.
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/testing/outside_tool.hpp"
#include "base/testing/run_tool.hpp"
#include "base/testing/temp_dir.hpp"
#include "doc/model/document.hpp"
#include "doc/model/layer.hpp"
#include "engine/prefs/preferences.hpp"
#include "engine/session/session.hpp"
#include "interface/core/app.hpp"
#include "interface/files/discard_ui.hpp"
#include "interface/display/document_area/document_area.hpp"
#include "interface/display/document_area/start_screen.hpp"
#include "interface/display/document_area/tab_strip.hpp"
#include "interface/program/host.hpp"
#include "interface/files/jobs_ui.hpp"
#include "interface/window/menus/router.hpp"
#include "interface/dialogs/new_document/new_document.hpp"
#include "interface/kit/theme/theme.hpp"
#include "ui/tests/driver.hpp"

namespace brevanto::interface::document_area {
namespace {

namespace fs = std::filesystem;
using namespace ui::driver;

// The document area over the driver's 640 x 480 screen, with a session of its own.
struct TabsBench {
  std::vector<std::string> shown_folders;
  std::unique_ptr<BrevantoApp> app;
  Driver d;
  std::vector<ui::AccessNode> nodes;
  bool with_prompt = false;  // the unsaved-changes prompt drawn after the area, as the program does
  TabsBench()
      : app(create_app(std::make_unique<Session>(HostServices{.show_folder = [this](const std::string& f) {
                         shown_folders.push_back(f);
                         return std::optional<std::string>();
                       }}),
                       Services{}, {})),
        d([this](ui::Ui& u) {
          jobs_ui::tick(*app, u.ctx());  // ended open jobs become documents or failure notices
          document_area(*app, u, {{0.0f, 0.0f}, {640.0f, 480.0f}});
          if (with_prompt) discard_ui::show(*app, u);
        }) {
    app->background_jobs = false;  // opens are waited for inline
  }
  Session& s() { return *app->session; }
  void add(const std::string& name, std::optional<std::string> path = std::nullopt) {
    Document doc = Document::create(name, 40, 30, ColorMode::Rgb, SampleType::U8);
    doc.layers.push_back(Layer::create("Layer 1", LayerContent{}));
    s().docs.push_back(DocState::create(std::move(doc), std::move(path)));
    s().active = s().docs.size() - 1;
  }
  void settle(std::vector<ui::Event> events = {}) {
    for (ui::FullOutput& out : d.settle(std::move(events))) nodes = std::move(out.accessibility);
  }
  std::vector<ui::AccessNode> of_role(ui::Role role) const {
    std::vector<ui::AccessNode> out;
    for (const ui::AccessNode& n : nodes)
      if (n.role == role) out.push_back(n);
    return out;
  }
  std::optional<ui::AccessNode> node(std::string_view label_start) const {
    for (const ui::AccessNode& n : nodes)
      if (n.label.starts_with(label_start)) return n;
    return std::nullopt;
  }
  void click(ui::Vec2 p, ui::PointerButton b = ui::PointerButton::Primary) {
    d.pause();
    settle({move_to(p)});
    settle({press(p, b)});
    settle({release(p, b)});
    settle();
  }
  void click(std::string_view label, ui::PointerButton b = ui::PointerButton::Primary) {
    const auto n = node(label);
    ASSERT_TRUE(n.has_value()) << label;
    click(n->rect.center(), b);
  }
  std::vector<std::string> names() {
    std::vector<std::string> out;
    for (const DocState& st : s().docs) out.push_back(st.doc->name);
    return out;
  }
  // The laid-out tab of a document.
  std::optional<ui::Rect> tab_of(std::size_t doc) const {
    if (!app->tab_strip_layout) return std::nullopt;
    for (const auto& t : app->tab_strip_layout->tabs)
      if (t.document == doc) return ui::Rect{{t.left, app->tab_strip_layout->rect.min.y}, {t.right, app->tab_strip_layout->rect.max.y}};
    return std::nullopt;
  }
};

TEST(DocumentTabs, TitlesZoomTextsMenuEntriesAndDropPlaces) {
  for (auto [zoom, text] : std::vector<std::pair<float, std::string>>{
           {0.3333f, "33.3"}, {1.0f, "100"}, {2.9999f, "300"}, {0.125f, "12.5"}, {0.0f, "0"}})
    EXPECT_EQ(zoom_text(zoom), text) << zoom;
  TabsBench b;
  b.add("Untitled-1");
  b.s().docs[0].revision = 2;  // changed
  {
    Document scan = Document::create("scan.tif", 8, 8, ColorMode::Grayscale, SampleType::U16);
    b.s().docs.push_back(DocState::create(std::move(scan), "/x/scan.tif"));
    b.s().docs[1].active_layer.reset();
    b.s().docs.push_back(DocState::create(Document::with_background("photo.jpg", 8, 8, ColorMode::Rgb, SampleType::U8,
                                                                    {}),
                                          std::nullopt));
    Document masked = Document::create("Doc", 8, 8, ColorMode::Rgb, SampleType::U8);
    Layer l = Layer::create("Layer 1", LayerContent{});
    l.mask = LayerMask::reveal_all();
    masked.layers.push_back(std::move(l));
    b.s().docs.push_back(DocState::create(std::move(masked), std::nullopt));
  }
  document_area::sync_views(*b.app);
  b.app->ui.views[1].zoom = 0.3333f;
  b.s().active = 3;
  b.app->ui.mask_targeted = true;
  EXPECT_EQ(pro_title(*b.app, 0), "Untitled-1 @ 100% (Layer 1, RGB/8)*");
  EXPECT_EQ(pro_title(*b.app, 1), "scan.tif @ 33.3% (Gray/16)");
  EXPECT_EQ(pro_title(*b.app, 2), "photo.jpg @ 100% (RGB/8)");
  EXPECT_EQ(pro_title(*b.app, 3), "Doc @ 100% (Layer 1, Layer Mask/8)");
  b.s().active = 0;
  EXPECT_EQ(pro_title(*b.app, 3), "Doc @ 100% (Layer 1, RGB/8)") << "not active: the mode word";
  EXPECT_EQ(pro_opening_title("beach.psd", 0.42f), "beach.psd (Opening… 42%)");
  EXPECT_EQ(simple_title(*b.app, 0), (std::pair<std::string, std::string>{"Untitled-1 *", "RGB/8"}));
  EXPECT_EQ(simple_title(*b.app, 1), (std::pair<std::string, std::string>{"scan.tif", "Gray/16"}));

  // The context menu: ids, parameters and enable rules.
  struct MenuRow {
    std::size_t documents;
    bool has_file;
    std::vector<bool> enabled;
  };
  for (const MenuRow& r : std::vector<MenuRow>{{1, false, {true, false, true, false}}, {2, true, {true, true, true, true}}}) {
    const auto entries = tab_menu_entries(1, r.documents, r.has_file);
    ASSERT_EQ(entries.size(), 4u);
    std::string got;
    for (std::size_t k = 0; k < 4; ++k) {
      got += std::string(entries[k].label) + "=" + std::string(entries[k].command) + json::write_compact(entries[k].params) + ";";
      EXPECT_EQ(entries[k].enabled, r.enabled[k]) << entries[k].label << " with " << r.documents;
    }
    EXPECT_EQ(got, R"(Close=file.close{"document":1};Close Others=file.closeOthers{"document":1};)"
                   R"(Close All=file.closeAll{};Reveal in Finder=file.revealInFinder{"document":1};)");
  }

  // Where a dragged tab lands: three tabs with centres 50, 150, 250 (the third an opening tab).
  const std::vector<std::pair<std::size_t, float>> centres{{0, 50.0f}, {1, 150.0f}, {2, 250.0f}};
  struct DropRow {
    std::size_t from;
    float x;
    std::optional<std::pair<std::size_t, std::size_t>> want;
  };
  for (const DropRow& r : std::vector<DropRow>{{0, 40.0f, std::nullopt},  // its own place
                                               {0, 120.0f, std::nullopt},  // just right of itself
                                               {0, 200.0f, std::pair<std::size_t, std::size_t>{0, 1}},
                                               {0, 900.0f, std::pair<std::size_t, std::size_t>{0, 2}},  // behind the last
                                               {1, 10.0f, std::pair<std::size_t, std::size_t>{1, 0}}})
    EXPECT_EQ(drop_move(centres, r.from, r.x), r.want) << r.from << " at " << r.x;
}

// 1, 5 and 40 documents in both styles: the tabs drawn, the active one among them and
// selected, for 40 the "More documents" menu, whose choice makes its document active.
TEST(DocumentTabs, FitOneFiveAndFortyDocumentsInBothStyles) {
  for (const bool pro : {false, true}) {
    for (const std::size_t n : {1u, 5u, 40u}) {
      SCOPED_TRACE(std::string(pro ? "professional " : "simple ") + std::to_string(n));
      TabsBench b;
      if (pro) theme::apply(b.d.ctx, ThemeKind::Pro);
      for (std::size_t i = 0; i < n; ++i) b.add("doc-" + std::to_string(i));
      b.s().active = n - 1;
      b.settle();
      b.settle();
      const auto tabs = b.of_role(ui::Role::Tab);
      ASSERT_TRUE(b.app->tab_strip_layout.has_value());
      ASSERT_EQ(tabs.size(), b.app->tab_strip_layout->tabs.size());
      // Each tab tells assistive technology its full title and whether it is selected.
      for (std::size_t k = 0; k < tabs.size(); ++k) {
        const std::size_t doc = b.app->tab_strip_layout->tabs[k].document;
        EXPECT_EQ(tabs[k].label, pro ? pro_title(*b.app, doc) : simple_title(*b.app, doc).first);
        EXPECT_EQ(tabs[k].selected, doc == n - 1) << doc;
      }
      std::size_t selected = 0;
      for (const ui::AccessNode& t : tabs) selected += t.selected;
      EXPECT_EQ(selected, 1u);
      EXPECT_EQ(b.app->tab_strip_layout->tabs.back().document, n - 1) << "the active tab stays visible";
      for (const ui::AccessNode& t : tabs) EXPECT_LE(t.rect.max.x, 640.0f);
      const auto more = b.node("More documents");
      if (n < 40) {
        EXPECT_EQ(tabs.size(), n);
        EXPECT_FALSE(more.has_value());
        continue;
      }
      ASSERT_LT(tabs.size(), n);
      ASSERT_TRUE(more.has_value());
      b.click("More documents");
      b.click("doc-20");
      EXPECT_EQ(b.s().active, std::optional<std::size_t>(20));
      b.settle();
      const auto& shown = b.app->tab_strip_layout->tabs;
      EXPECT_TRUE(std::any_of(shown.begin(), shown.end(), [](auto& t) { return t.document == 20; }));
      // A selected opening tab after the 40 stays visible and is the one selected tab.
      OpenTab opening;
      opening.name = "late.psd";
      opening.job = 778;  // no such job runs
      b.app->jobs.opens.push_back(opening);
      b.app->jobs.focus = 778;
      b.settle();
      b.settle();
      const auto now = b.of_role(ui::Role::Tab);
      ASSERT_FALSE(now.empty());
      EXPECT_TRUE(now.back().label.starts_with("late.psd")) << now.back().label;
      EXPECT_EQ(std::count_if(now.begin(), now.end(), [](const ui::AccessNode& t) { return t.selected; }), 1);
      EXPECT_TRUE(now.back().selected);
      b.app->jobs.opens.clear();
    }
  }
}

// A click selects; a middle click on a tab or a click on its close button closes that
// document through the menu road; a drag moves it.
TEST(DocumentTabs, ClickSelectsMiddleClickAndCloseButtonCloseADragReorders) {
  TabsBench b;
  for (const char* name : {"a", "b", "c", "d"}) b.add(name);
  b.s().active = 0;
  b.settle();
  auto tab_centre = [&](std::size_t doc) {
    for (const auto& t : b.app->tab_strip_layout->tabs)
      if (t.document == doc) return ui::Vec2{(t.left + t.right) / 2.0f, b.app->tab_strip_layout->rect.center().y};
    ADD_FAILURE() << "no tab " << doc;
    return ui::Vec2{};
  };
  b.click(tab_centre(2));
  EXPECT_EQ(b.s().active, std::optional<std::size_t>(2));
  b.click(tab_centre(1), ui::PointerButton::Middle);
  EXPECT_EQ(b.names(), (std::vector<std::string>{"a", "c", "d"}));
  EXPECT_EQ(menus::recent_commands(b.d.ctx).front(), "file.close") << "closed through menus::invoke";
  // The close button of the first tab, 12 points in from its right end.
  b.click(ui::Vec2{b.app->tab_strip_layout->tabs[0].right - 12.0f, tab_centre(0).y});
  EXPECT_EQ(b.names(), (std::vector<std::string>{"c", "d"}));
  b.click(tab_centre(0), ui::PointerButton::Middle);  // a middle click on the tab itself
  EXPECT_EQ(b.names(), (std::vector<std::string>{"d"}));
  // Dragging: "a" taken behind the last tab, then "c" dropped on its own place.
  b.add("e");
  b.add("f");
  b.settle();
  EXPECT_EQ(b.names(), (std::vector<std::string>{"d", "e", "f"}));
  const ui::Vec2 from = tab_centre(0), to{b.app->tab_strip_layout->tabs.back().right + 30.0f, from.y};
  b.d.pause();
  b.settle({move_to(from)});
  b.settle({press(from)});
  for (int k = 1; k <= 6; ++k) b.settle({move_to({from.x + (to.x - from.x) * float(k) / 6.0f, from.y})});
  b.settle({release(to)});
  b.settle();
  EXPECT_EQ(b.names(), (std::vector<std::string>{"e", "f", "d"}));
  EXPECT_EQ(menus::recent_commands(b.d.ctx).front(), "document.move");
}

// A document still being opened has its tab after the documents': selected, it keeps the
// document tabs unselected and shows its card instead of the canvas; a click on a
// document tab clears the selection, a click on the opening tab selects it again, a
// middle click does nothing, and its cancel button cancels without selecting.
TEST(DocumentTabs, OpeningTabsSelectAndCancelInBothStyles) {
  for (const bool pro : {false, true}) {
    SCOPED_TRACE(pro ? "professional" : "simple");
    TabsBench b;
    if (pro) theme::apply(b.d.ctx, ThemeKind::Pro);
    b.add("a");
    OpenTab opening;
    opening.name = "beach.psd";
    opening.job = 777;  // no such job runs: its progress reads 0
    b.app->jobs.opens.push_back(opening);
    b.app->jobs.focus = 777;
    b.settle();
    auto tabs = b.of_role(ui::Role::Tab);
    ASSERT_EQ(tabs.size(), 2u);
    EXPECT_EQ(tabs[1].label, pro ? "beach.psd (Opening… 0%)" : "beach.psd");
    EXPECT_TRUE(tabs[1].selected);
    EXPECT_FALSE(tabs[0].selected);
    EXPECT_FALSE(b.app->canvas_area.has_value()) << "the opening card, not the canvas";
    ASSERT_EQ(b.app->tab_strip_layout->tabs.size(), 1u) << "opening tabs are not in the layout";
    const ui::AccessNode doc_tab = tabs[0], open_tab = tabs[1];
    b.click(doc_tab.rect.center());
    EXPECT_FALSE(b.app->jobs.focus.has_value());
    EXPECT_TRUE(b.app->canvas_area.has_value());
    b.click(open_tab.rect.center(), ui::PointerButton::Middle);
    EXPECT_FALSE(b.app->jobs.focus.has_value()) << "a middle click on an opening tab does nothing";
    EXPECT_EQ(b.app->jobs.opens.size(), 1u);
    EXPECT_EQ(b.s().docs.size(), 1u);
    // The cancel button: 13 points in from the right end (professional), 12 (simple).
    b.click(ui::Vec2{open_tab.rect.max.x - (pro ? 13.0f : 12.0f), open_tab.rect.center().y});
    EXPECT_FALSE(b.app->jobs.focus.has_value()) << "cancelling does not select";
    b.click(open_tab.rect.center());
    EXPECT_EQ(b.app->jobs.focus, std::optional<JobId>(777));
    b.app->jobs.opens.clear();
  }
}

// The context menu: Close Others closes the rest, Reveal shows the file's folder through
// the host, a document whose path begins with "-" is refused on the status line, Close
// All closes everything and the start screen follows.
TEST(DocumentTabs, ContextMenuClosesOthersRevealsAndClosesAll) {
  TabsBench b;
  b.add("kept", "/tmp/some dir/kept.png");
  b.add("other");
  b.add("dashed", "-n/evil.png");
  b.settle();
  auto menu_on = [&](std::size_t doc) {
    for (const auto& t : b.app->tab_strip_layout->tabs)
      if (t.document == doc) b.click(ui::Vec2{(t.left + t.right) / 2.0f, b.app->tab_strip_layout->rect.center().y},
                                     ui::PointerButton::Secondary);
  };
  // A right click alone (no input after it) brings the menu up: the frames it asks for
  // draw the popup, which takes its size in its first, hidden, frame.
  for (const auto& t : b.app->tab_strip_layout->tabs)
    if (t.document == 0) {
      const ui::Vec2 p{(t.left + t.right) / 2.0f, b.app->tab_strip_layout->rect.center().y};
      b.d.pause();
      b.settle({move_to(p)});
      b.settle({press(p, ui::PointerButton::Secondary)});
      const std::vector<ui::FullOutput> outs = b.d.settle({release(p, ui::PointerButton::Secondary)});
      EXPECT_GT(outs.size(), 1u) << "the opening frame asks for the next";
      bool shown = false;
      for (ImGuiWindow* w : ImGui::GetCurrentContext()->Windows)
        shown = shown || (w->Active && !w->Hidden && (w->Flags & ImGuiWindowFlags_Popup) != 0);
      EXPECT_TRUE(shown) << "the menu is on screen";
    }
  b.click({636.0f, b.app->tab_strip_layout->rect.center().y});
  menu_on(1);
  ASSERT_TRUE(b.node("Reveal in Finder").has_value());
  EXPECT_FALSE(b.node("Reveal in Finder")->enabled) << "an unsaved document has no file";
  b.click("Reveal in Finder");
  EXPECT_TRUE(b.shown_folders.empty());
  b.click({636.0f, b.app->tab_strip_layout->rect.center().y});  // a press elsewhere closes the menu
  menu_on(2);
  b.click("Reveal in Finder");
  EXPECT_TRUE(b.shown_folders.empty());
  EXPECT_TRUE(b.app->ui.status_is_error);
  EXPECT_NE(b.app->ui.status.find("-n/evil.png"), std::string::npos) << b.app->ui.status;
  EXPECT_FALSE(b.node("Reveal in Finder").has_value()) << "choosing an entry closes the menu";
  menu_on(0);
  b.click("Reveal in Finder");
  EXPECT_EQ(b.shown_folders, std::vector<std::string>{"/tmp/some dir"});
  menu_on(0);
  b.click("Close Others");
  EXPECT_EQ(b.names(), std::vector<std::string>{"kept"});
  menu_on(0);
  EXPECT_FALSE(b.node("Close Others")->enabled) << "one document";
  b.click("Close All");
  EXPECT_TRUE(b.s().docs.empty());
  EXPECT_EQ(menus::recent_commands(b.d.ctx).front(), "file.closeAll");
  b.settle();
  EXPECT_TRUE(b.node("New document").has_value()) << "the start screen with no document";
}

// Closing a document with unsaved changes from its tab (close button, middle click, the
// context menu's Close) raises the unsaved-changes prompt and closes nothing while it
// waits, however many frames pass and whatever else is clicked; No closes the document
// without saving, Cancel keeps it.
TEST(DocumentTabs, ClosingAnUnsavedDocumentFromItsTabWaitsForThePrompt) {
  enum class Way { CloseButton, MiddleClick, MenuClose, MenuCloseAll };
  struct Row {
    Way way;
    const char* answer;  // the prompt's button
    std::vector<std::string> left;
  };
  const std::vector<Row> rows = {
      {Way::CloseButton, "Cancel", {"a", "b", "c"}}, {Way::CloseButton, "(N)o", {"a", "c"}},
      {Way::MiddleClick, "Cancel", {"a", "b", "c"}}, {Way::MiddleClick, "(N)o", {"a", "c"}},
      {Way::MenuClose, "Cancel", {"a", "b", "c"}},   {Way::MenuClose, "(N)o", {"a", "c"}},
      {Way::MenuCloseAll, "Cancel", {"a", "b", "c"}}, {Way::MenuCloseAll, "(N)o", {}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(std::string(r.way == Way::CloseButton   ? "close button"
                             : r.way == Way::MiddleClick ? "middle click"
                             : r.way == Way::MenuClose   ? "context menu"
                                                         : "context menu, Close All") +
                 ", " + r.answer);
    TabsBench b;
    b.with_prompt = true;
    for (const char* name : {"a", "b", "c"}) b.add(name);
    b.s().docs[1].revision += 1;  // "b" has unsaved changes
    b.s().active = 0;
    b.settle();
    const std::optional<ui::Rect> tab = b.tab_of(1);
    ASSERT_TRUE(tab.has_value());
    switch (r.way) {
      case Way::CloseButton:  // simple style: 12 points in from the tab's right end
        b.click(ui::Vec2{tab->max.x - 12.0f, tab->center().y});
        break;
      case Way::MiddleClick:
        b.click(tab->center(), ui::PointerButton::Middle);
        break;
      case Way::MenuClose:
      case Way::MenuCloseAll:
        b.click(tab->center(), ui::PointerButton::Secondary);
        b.click(r.way == Way::MenuClose ? "Close" : "Close All");
        break;
    }
    ASSERT_TRUE(b.app->discard_prompt.has_value()) << "the close waits for the prompt";
    EXPECT_EQ(b.app->discard_prompt->command, r.way == Way::MenuCloseAll ? "file.closeAll" : "file.close");
    ASSERT_EQ(b.app->discard_prompt->queue.size(), 1u);
    EXPECT_EQ(b.app->discard_prompt->queue.front(), b.s().docs[1].doc->id) << "asked about b";
    EXPECT_EQ(b.names(), (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_FALSE(b.app->ui.status_is_error) << "the question is not a failure: " << b.app->ui.status;
    EXPECT_TRUE(b.node("(N)o").has_value()) << "the prompt is on screen";
    // Frames pass and a clean tab's close button is clicked beside the prompt: nothing
    // closes while it waits.
    for (int k = 0; k < 5; ++k) b.settle();
    const std::optional<ui::Rect> other = b.tab_of(2);
    ASSERT_TRUE(other.has_value());
    b.d.pause();
    b.settle({move_to({other->max.x - 12.0f, other->center().y})});
    b.settle({press({other->max.x - 12.0f, other->center().y}, ui::PointerButton::Middle)});
    b.settle({release({other->max.x - 12.0f, other->center().y}, ui::PointerButton::Middle)});
    b.settle();
    EXPECT_EQ(b.names(), (std::vector<std::string>{"a", "b", "c"}));
    ASSERT_TRUE(b.app->discard_prompt.has_value());
    b.click(r.answer);
    EXPECT_EQ(b.names(), r.left);
    EXPECT_FALSE(b.app->discard_prompt.has_value());
    b.settle();
    EXPECT_FALSE(b.node("(N)o").has_value()) << "the prompt is gone";
  }
}

// One frame's reports are applied in their order: the click first (on the documents as
// drawn), then the close, the move (on the documents the close left) and the context
// command; a failed close is dropped, a failed move goes to the status line.
TEST(DocumentTabs, ReportsAreAppliedInTheirOrder) {
  TabsBench b;
  for (const char* name : {"a", "b", "c", "d"}) b.add(name);
  b.s().active = 0;
  TabReports r;
  r.clicked = 3;
  r.close = 0;
  r.move = std::pair<std::size_t, std::size_t>{0, 2};
  r.command = std::pair<std::string, json::Value>{"file.close", json::Object{{"document", json::Value(0)}}};
  apply_reports(*b.app, b.d.ctx, std::move(r));
  // a b c d -> (close 0) b c d -> (move 0 to 2) c d b -> (close 0) d b
  EXPECT_EQ(b.names(), (std::vector<std::string>{"d", "b"}));
  ASSERT_TRUE(b.s().active.has_value());
  EXPECT_EQ(b.s().docs[*b.s().active].doc->name, "d") << "the click chose d before anything closed";
  EXPECT_FALSE(b.app->ui.status_is_error) << b.app->ui.status;
  TabReports bad;
  bad.close = 9;
  apply_reports(*b.app, b.d.ctx, std::move(bad));
  EXPECT_FALSE(b.app->ui.status_is_error) << "a failed close is dropped: " << b.app->ui.status;
  bad = {};
  bad.move = std::pair<std::size_t, std::size_t>{9, 0};
  apply_reports(*b.app, b.d.ctx, std::move(bad));
  EXPECT_TRUE(b.app->ui.status_is_error) << "a failed move is shown";
  EXPECT_EQ(b.names(), (std::vector<std::string>{"d", "b"}));
}

TEST(StartScreen, ShownWithoutDocumentsAndAfterHomeWithItsRecentFiles) {
  EXPECT_EQ(start_screen_height(0), 330.0f);
  EXPECT_EQ(start_screen_height(3), 454.0f);
  EXPECT_EQ(start_screen_height(9), 544.0f);
  EXPECT_EQ(folder_text("/a/b/photo.png"), "/a/b");
  EXPECT_EQ(folder_text("photo.png"), "");
  testing::TempDir dir;
  const fs::path real = dir.path / "real.png";
  const bool have_file = testing::run_tool({"/usr/bin/convert", "-size", "12x9", "xc:#3366cc", real.string()}).status == 0;
  TabsBench b;
  // Off: with no document only the dotted background.
  b.s().edit_prefs([](prefs::Preferences& p) { p.general.auto_show_home_screen = false; });
  b.settle();
  EXPECT_FALSE(b.node("New document").has_value());
  b.s().edit_prefs([](prefs::Preferences& p) { p.general.auto_show_home_screen = true; });
  std::vector<std::string> recent{real.string()};
  for (int i = 1; i <= 7; ++i) recent.push_back((dir.path / ("missing" + std::to_string(i) + ".png")).string());
  b.app->ui.recent_files = recent;
  b.settle();
  ASSERT_TRUE(b.node("New document").has_value());
  ASSERT_TRUE(b.node("Open").has_value());
  for (int i = 1; i <= 5; ++i) EXPECT_TRUE(b.node("missing" + std::to_string(i) + ".png").has_value()) << i;
  EXPECT_FALSE(b.node("missing6.png").has_value()) << "six rows at most";
  // New document… opens its dialog with the fields File › New gives it (the remembered
  // size here); Open… without a dialog service is dropped quietly.
  remember_new_document(b.s(), json::Object{{"width", json::Value(640)}, {"height", json::Value(480)}});
  b.click("New document");
  ASSERT_EQ(b.app->ui.dialogs.size(), 1u);
  EXPECT_EQ(b.app->ui.dialogs[0].kind, DialogKind::NewDocument);
  EXPECT_EQ(b.app->ui.dialogs[0].fields, new_document_fields(*b.app));
  EXPECT_EQ(b.app->ui.dialogs[0].fields.at("width"), json::Value(640));
  b.app->ui.dialogs.clear();
  b.click("Open");
  EXPECT_FALSE(b.app->ui.status_is_error);
  // With a file dialog on hand Open… asks it for a file; a second Open… while that dialog
  // is open is refused, and the refusal is dropped.
  b.app->services.file_dialog_service = [](auto, auto) {};
  b.click("Open");
  EXPECT_TRUE(b.app->pending_dialog.has_value()) << "Open… asks for a file";
  b.click("Open");
  EXPECT_FALSE(b.app->ui.status_is_error) << b.app->ui.status;
  b.app->pending_dialog.reset();
  b.app->services.file_dialog_service = nullptr;
  // A missing file: the notice names it, the entry stays.
  b.click("missing1.png");
  EXPECT_TRUE(b.app->ui.status.starts_with("Couldn't open missing1.png: ")) << b.app->ui.status;
  EXPECT_EQ(b.app->ui.recent_files.size(), 8u);
  // A click whose press and release arrive in one frame (as the window system often sends
  // them) opens once: one failure notice, not one for the raw release and one for the
  // toolkit's click a frame later.
  int notices = 0;
  b.app->seams.post_notice = [&](BrevantoApp&, std::string_view, std::string_view, int) { ++notices; };
  const auto missing4 = b.node("missing4.png");
  ASSERT_TRUE(missing4.has_value());
  b.d.pause();
  b.settle({move_to(missing4->rect.center())});
  b.settle(click_at(missing4->rect.center()));
  b.settle();
  EXPECT_EQ(notices, 1) << b.app->ui.status;
  b.app->seams.post_notice = nullptr;
  // The remove button of a hovered row removes without opening.
  const auto row = b.node("missing2.png");
  ASSERT_TRUE(row.has_value());
  b.settle({move_to(row->rect.center())});
  b.click("Remove missing2.png from Recent");
  EXPECT_EQ(std::count(b.app->ui.recent_files.begin(), b.app->ui.recent_files.end(), recent[2]), 0);
  EXPECT_TRUE(b.s().docs.empty());
  // The row's menu: Clear Recent Files empties the list.
  b.click("missing3.png", ui::PointerButton::Secondary);
  b.click("Clear Recent Files");
  EXPECT_TRUE(b.app->ui.recent_files.empty());
  EXPECT_TRUE(b.s().prefs->file_handling.recent_files.empty());
  if (!have_file) BREVANTO_TOOL_MISSING() << "ImageMagick missing";
  b.app->ui.recent_files = {real.string()};
  b.settle();
  b.click("real.png");
  ASSERT_EQ(b.s().docs.size(), 1u) << b.app->ui.status;
  b.settle();
  EXPECT_FALSE(b.node("New document").has_value()) << "tabs and the canvas";
  EXPECT_EQ(b.of_role(ui::Role::Tab).size(), 1u);
  // Home with one document open shows the start screen until the count changes.
  b.app->ui.home_shown = true;
  b.app->ui.home_doc_count = 1;
  b.settle();
  EXPECT_TRUE(b.node("New document").has_value());
  b.add("second");
  b.settle();
  EXPECT_FALSE(b.node("New document").has_value());
  EXPECT_EQ(b.of_role(ui::Role::Tab).size(), 2u);
}

}  // namespace
}  // namespace brevanto::interface::document_area
