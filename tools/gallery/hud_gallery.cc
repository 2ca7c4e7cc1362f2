/*
 * Draws the progress HUD in a table of stage lists, collapsed and expanded, for both appearances.
 * Each state is loaded into a model, a panel is built over that model and sized as the real HUD
 * panel would be, and the gallery then takes its picture. Two states are repeated with reduced
 * transparency, and one more has the pointer over a row.
 */
#include <optional>
#include <string>
#include <vector>

#include "gallery/gallery_entries.h"
#include "probe/test_display_preferences.h"
#include "ui/accessibility_projection.h"
#include "ui/view_panel.h"
#include "windows/progress_hud_panel.h"
#include "windows/progress_hud_view.h"

namespace zorvat::gallery {

namespace {

constexpr Appearance kAppearances[] = {Appearance::dark, Appearance::light};

// Leaving out `progress` means the stage reports none, which differs from reporting 0.
FlowProgressItem stage(std::string id, std::string title, std::string state,
                       std::optional<double> progress = std::nullopt) {
  return FlowProgressItem{std::move(id), std::move(title), std::move(state), progress};
}

const std::vector<FlowProgressItem> kPlan = {
    stage("read", "Read the thread", "succeeded", 1),
    stage("draft", "Draft the agenda", "running", 0.42),
    stage("attach", "Attach the meeting notes", "queued"),
};

struct HudState {
  std::string name;
  std::vector<FlowProgressItem> items;
  bool collapsed = false;
};

// A stage list whose only running stage reports `progress`.
std::vector<FlowProgressItem> runningAt(double progress) {
  return {stage("read", "Read the thread", "succeeded", 1), stage("draft", "Draft the agenda", "running", progress)};
}

std::vector<HudState> states() {
  // A copy, so the shared three-stage plan stays as it is for the other states that use it.
  std::vector<FlowProgressItem> five = kPlan;
  five.push_back(stage("review", "Review the draft", "queued"));
  five.push_back(stage("paste", "Paste into the thread", "queued"));
  std::vector<FlowProgressItem> sixWithReview = {
      stage("read", "Read the thread", "succeeded", 1),
      stage("draft", "Draft the agenda", "succeeded", 1),
      stage("notes", "Collect the notes", "succeeded", 1),
      stage("attach", "Attach the notes", "queued"),
      stage("check", "Check the recipients", "queued"),
      stage("review", "Reply drafted \xE2\x80\x94 click to review", "awaiting")};
  // Names go into file names and must be unique. Entries that leave out the last field are
  // expanded, the default of `collapsed`. The progress values 1.7 and -0.2 are passed on
  // unclamped, to show what the view makes of values outside 0 to 1.
  return {
      {"collapsed-0.12", {stage("draft", "Draft the agenda", "running")}, true},
      {"collapsed-0.42", kPlan, true},
      {"collapsed-1", {stage("read", "Read the thread", "succeeded", 1)}, true},
      {"running", kPlan},
      {"running-without-progress",
       {stage("read", "Read the thread", "succeeded", 1), stage("draft", "Draft the agenda", "running")}},
      {"awaiting",
       {stage("read", "Read the thread", "succeeded", 1), stage("approve", "Waiting for your approval", "awaiting")}},
      {"ready",
       {stage("read", "Read the thread", "succeeded", 1),
        stage("review", "Reply drafted \xE2\x80\x94 Click to Review", "awaiting")}},
      {"queued", {stage("read", "Read the thread", "queued"), stage("draft", "Draft the agenda", "queued")}},
      {"done", {stage("read", "Read the thread", "succeeded", 1), stage("draft", "Draft the agenda", "succeeded", 1)}},
      {"failed", {stage("read", "Read the thread", "succeeded", 1), stage("paste", "Paste into the thread", "failed")}},
      {"long-title",
       {stage("draft", "Draft a reply to every unanswered message in the project thread", "running", 0.7)}},
      {"five-stages", five},
      {"six-with-review", sixWithReview},
      {"progress-1.7", runningAt(1.7)},
      {"progress-minus-0.2", runningAt(-0.2)},
      {"progress-0.999", runningAt(0.999)},
  };
}

// The view at the size its panel would take: 390 or 140 wide, its fitting height bounded.
class HudShot {
 public:
  // The builder below captures `this`, so a HudShot has to stay where it was constructed; a copied
  // or moved one would still read the old object's model.
  HudShot(Gallery& gallery, const HudState& state, Appearance appearance, bool reduceTransparency)
      : display_(appearance), reduceTransparency_(reduceTransparency) {
    model_.setItems(state.items);
    model_.setCollapsed(state.collapsed);
    // The panel is held in an optional so that it can be created here, after the model has its
    // items and collapsed flag.
    content_.emplace(
        [this](Appearance shown) {
          return ProgressHudPanel::configureRoundedHostingSurface(
              ProgressHudView::body(model_, {}, shown, reduceTransparency_));
        },
        gallery.loop(), gallery.measurer(), gallery.fonts(), display_);
    const bool collapsed = state.collapsed;
    // The collapsed flag picks the width and also the rule that bounds the height. The fitting
    // height is read first, and the result is then applied to the same panel.
    size_ = {collapsed ? ProgressHudPanel::collapsedWidth : ProgressHudPanel::expandedWidth,
             ProgressHudPanel::fittedHeight(content_->fittingSize().height, collapsed)};
    content_->setSize(size_);
  }

  ViewPanel& viewPanel() { return *content_; }
  Size size() const { return size_; }

 private:
  // The model and display settings are declared before the panel that refers to them, so they are
  // destroyed after it.
  ProgressHudModel model_;
  testsupport::TestDisplayPreferences display_;
  bool reduceTransparency_;
  std::optional<ViewPanel> content_;
  Size size_;
};

// The pointer over the centre of a row of the card (the first element labelled `row`).
void hoverRow(ViewPanel& content, const std::string& row) {
  // The search goes level by level, so of several elements with this label the one nearest the
  // root wins. Without a match the pointer stays where it was and no error is raised.
  for (const PanelAccessibilityNode& node : breadthFirst(content.accessibilityNodes())) {
    if (node.label == row) {
      // The centre of the frame: x 10 and width 100 give 60.
      content.pointerMoved(Point{node.frame.x + node.frame.width / 2, node.frame.y + node.frame.height / 2});
      return;
    }
  }
}

}  // namespace

void addHudGallery(Gallery& gallery) {
  for (Appearance appearance : kAppearances) {
    for (const HudState& state : states()) {
      HudShot shot(gallery, state, appearance, false);
      gallery.add({"hud", state.name, appearance, ""}, shot.viewPanel(), shot.size());
    }
    for (const HudState& state : states()) {
      // Reduced transparency is drawn for one expanded and one collapsed state. Renaming either in
      // states() without changing it here would silently drop its picture.
      if (state.name != "running" && state.name != "collapsed-0.42") continue;
      HudShot shot(gallery, state, appearance, true);
      gallery.add({"hud", state.name, appearance, "reduce-transparency"}, shot.viewPanel(), shot.size());
    }
    HudShot hovered(gallery, {"hovered-row", kPlan}, appearance, false);
    // Comes after the constructor has sized the panel, since the row's frame depends on the
    // layout, and before the picture is taken. The label must be a stage title in kPlan.
    hoverRow(hovered.viewPanel(), "Draft the agenda");
    gallery.add({"hud", "hovered-row", appearance, ""}, hovered.viewPanel(), hovered.size());
  }
}

}  // namespace zorvat::gallery
