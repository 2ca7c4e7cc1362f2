#include <string>
#include <vector>

#include "gallery/gallery_entries.h"
#include "overlay/chip_bar.h"
#include "overlay/draft_review_card.h"
#include "overlay/face_size.h"
#include "overlay/overlay_state.h"
#include "probe/draft_review_samples.h"
#include "probe/test_display_preferences.h"
#include "ui/view_panel.h"
#include "windows/flow_window_state.h"
#include "windows/flow_window_view.h"

namespace zorvat::gallery {

namespace {

constexpr Appearance kAppearances[] = {Appearance::dark, Appearance::light};

// The pills face as the overlay's panel shows it: the bar fills the panel.
void addPills(Gallery& gallery, const std::string& state, const std::vector<std::string>& texts,
              Appearance appearance) {
  gallery.add(
      {"overlay-pills", state, appearance, ""}, [=] { return ChipBar(texts, {}, appearance); },
      candidatesFaceSize(texts.size()));
}

// A draft on the flow card (which shows six lines of it), at the size its panel takes.
void addDraftCardOfLines(Gallery& gallery, const std::string& state, const std::string& title, const std::string& body,
                         Appearance appearance) {
  FlowWindowState flow;
  flow.setTitle(title);
  flow.setDraftBody(body);
  testsupport::TestDisplayPreferences display(appearance);
  ViewPanel panel([&](Appearance shown) { return FlowWindowView(flow, {}, shown, false); }, gallery.loop(),
                  gallery.measurer(), gallery.fonts(), display);
  const Size size = flowWindowPanelSize(panel.fittingSize().height, false);
  gallery.add({"flow", state, appearance, ""}, panel, size);
}

// A draft in four scripts on the flow card, at the size its panel takes.
void addDraftCard(Gallery& gallery, Appearance appearance) {
  addDraftCardOfLines(gallery, "copy-draft-scripts", "回复 Mei：周五见 👍",
                      "好的，周五见！我会带上季度报告。\n"
                      "こんにちは、金曜日の会議は十時からです。\n"
                      "안녕하세요 👋🏽 금요일에 봬요.\n"
                      "Friday is fine 👍 see you at ten.",
                      appearance);
}

// Drafts with a line in each script that neither the UI family nor the CJK family draws.
void addDraftCardsOfMoreScripts(Gallery& gallery, Appearance appearance) {
  addDraftCardOfLines(gallery, "copy-draft-indic-scripts", "नमस्ते, दोस्तों 🙏",
                      "Devanagari: नमस्ते, कल मिलते हैं। मैं सबको बता दूँगी।\n"
                      "Bengali: নমস্কার, কাল দেখা হবে।\n"
                      "Tamil: வணக்கம், நாளை சந்திப்போம்.\n"
                      "Sinhala: ආයුබෝවන්, හෙට හමුවෙමු.\n"
                      "Thai: สวัสดีครับ ไปกินข้าวกันไหม",
                      appearance);
  addDraftCardOfLines(gallery, "copy-draft-more-scripts", "Greetings for the team 🌏",
                      "Georgian: გამარჯობა, ხვალ შევხვდეთ\n"
                      "Armenian: Բարեւ, վաղը կհանդիպենք\n"
                      "Ethiopic: ሰላም፣ ነገ እንገናኝ\n"
                      "Khmer: សួស្តី ជួបគ្នាថ្ងៃស្អែក\n"
                      "Myanmar: မင်္ဂလာပါ မနက်ဖြန်တွေ့မယ်",
                      appearance);
}

// The review card with its "c-warm" approach selected, at the overlay's review size.
void addReviewWithWarmSelected(Gallery& gallery, const std::string& state, const DraftReview& review,
                               Appearance appearance) {
  OverlayState overlay;
  overlay.setKind(OverlayState::Kind::review(review));
  overlay.selectReviewCandidate("c-warm", review);
  gallery.add(
      {"overlay-review", state, appearance, ""},
      [&] { return DraftReviewCard(overlay, review, {}, appearance, false); }, kReviewFaceSize);
}

// A review whose rows are in Thai (on two lines), Devanagari and Khmer, the second selected.
void addReviewOfMoreScripts(Gallery& gallery, Appearance appearance) {
  using testsupport::reviewCandidate;
  const DraftReview review{
      "cycle-1",
      1,
      "Somchai asks whether dinner can move to Friday; Priya and Dara are in the chat too.",
      {reviewCandidate(
           "c-direct", "direct",
           "ได้เลยครับ วันศุกร์ตอนหนึ่งทุ่มที่ร้านเดิมนะครับ เดี๋ยวผมจองโต๊ะให้ ถ้าใครมาสายบอกผมล่วงหน้าด้วยนะครับ จะได้สั่งอาหารรอไว้ก่อน"),
       reviewCandidate("c-warm", "warm", "ज़रूर! शुक्रवार शाम सात बजे मिलते हैं, मैं सबको बता दूँगी। बहुत मज़ा आएगा।"),
       reviewCandidate("c-careful", "careful", "ល្អណាស់ ប៉ុន្តែខ្ញុំត្រូវពិនិត្យកាលវិភាគសិន។ ខ្ញុំនឹងប្រាប់អ្នកវិញនៅថ្ងៃស្អែក។")}};
  addReviewWithWarmSelected(gallery, "scripts", review, appearance);
}

// The styled letters chats write with mathematical alphanumerics, enclosed letters and symbols.
const std::string kStyledLetters =
    "𝐁𝐨𝐥𝐝 𝓗𝓮𝓵𝓵𝓸 𝕯𝖗𝖆𝖈𝖚𝖑𝖆 𝘐𝘵𝘢𝘭𝘪𝘤 🅷🅴🅻🅻 ⏻";

// A review whose rows carry styled letters, the second selected.
void addReviewOfStyledLetters(Gallery& gallery, Appearance appearance) {
  using testsupport::reviewCandidate;
  const DraftReview review{"cycle-1",
                           1,
                           "Maya wrote in 𝓯𝓪𝓷𝓬𝔂 letters and asks whether the launch party is on.",
                           {reviewCandidate("c-direct", "direct", "𝐘𝐞𝐬, the party is on at 7 ⏻"),
                            reviewCandidate("c-warm", "warm", kStyledLetters + " — see you there!"),
                            reviewCandidate("c-careful", "careful", "𝘐 𝘵𝘩𝘪𝘯𝘬 𝘴𝘰, let me check the 🅻🅸🆂🆃 first.")}};
  addReviewWithWarmSelected(gallery, "styled-letters", review, appearance);
}

// A final-paste preview whose body carries styled letters, at the size its panel takes.
void addPreviewOfStyledLetters(Gallery& gallery, Appearance appearance) {
  FlowWindowState flow;
  flow.showFinalPaste("Hi Maya,\n" + kStyledLetters +
                          "\n𝕾𝖊𝖊 𝖞𝖔𝖚 𝖆𝖙 7 and 𝐝𝐨𝐧'𝐭 𝐛𝐞 𝐥𝐚𝐭𝐞 ⏻",
                      "Messages — Maya 𝓡𝓸𝓼𝓼𝓲", {});
  testsupport::TestDisplayPreferences display(appearance);
  ViewPanel panel([&](Appearance shown) { return FlowWindowView(flow, {}, shown, false); }, gallery.loop(),
                  gallery.measurer(), gallery.fonts(), display);
  const Size size = flowWindowPanelSize(panel.fittingSize().height, true);
  gallery.add({"flow", "preview-styled-letters", appearance, ""}, panel, size);
}

}  // namespace

void addScriptsGallery(Gallery& gallery) {
  for (Appearance appearance : kAppearances) {
    addPills(gallery, "scripts", {"Friday is fine 👍", "好的，周五见", "こんにちは", "안녕하세요 👋🏽"},
             appearance);
    addPills(gallery, "scripts-emoji", {"Friday is fine 👍", "안녕하세요 👋🏽"}, appearance);
    addDraftCard(gallery, appearance);
    addPills(gallery, "scripts-indic", {"สวัสดีครับ", "नमस्ते 🙏", "ជំរាបសួរ"}, appearance);
    addDraftCardsOfMoreScripts(gallery, appearance);
    addReviewOfMoreScripts(gallery, appearance);
    addReviewOfStyledLetters(gallery, appearance);
    addPreviewOfStyledLetters(gallery, appearance);
  }
}

}  // namespace zorvat::gallery
