// The header's preset selector and A/B switch: where they stand beside the
// title block and the Stage selector, and what their clicks send the host.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "editor_harness.h"
#include "frame_readback.h"
#include "recording_setter.h"
#include "sorn/editor/editor.h"
#include "sorn/editor/preset_bar.h"
#include "sorn/plugin/meters/frame_ring.h"
#include "sorn/plugin/meters/meter_exchange.h"
#include "sorn/plugin/params/parameter_set.h"
#include "sorn/plugin/presets/factory_presets.h"

namespace sorn::editor {
namespace {

using test::RecordingSetter;

// A scratch preset folder, removed with the object.
struct ScratchFolder {
    std::filesystem::path path;
    ScratchFolder() {
        path = std::filesystem::temp_directory_path() /
               ("sorn-preset-bar-" +
                std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(path);
    }
    ~ScratchFolder() { std::filesystem::remove_all(path); }
};

class PresetBar {
public:
    PresetBar(float width, float height, float scale) : ui_(width, height, scale) {
        auto [writer, reader] = plugin::make_frame_ring();
        UpdateHooks hooks{[] {}, [this] { return newer; }};
        editor_ = std::make_unique<SornEditor>(
            params, std::make_shared<plugin::MeterExchange>(std::move(reader)), hooks);
        editor_->with_state([&](EditorState& s) {
            s.presets.folder = folder.path;
            s.presets.open_folder = [this](const std::filesystem::path& p) {
                opened.push_back(p);
                return true;
            };
            return 0;
        });
    }
    bool ok() const { return ui_.ok(); }
    void build() {
        ui_.with_gl([&] { editor_->build(ui_.ui(), setter); });
    }
    void draw(int frames = 2) {
        for (int i = 0; i < frames; ++i)
            ui_.frame([&] { editor_->draw(ui_.ui()); }, false);
    }
    std::vector<test::DrawnText> texts() { return test::drawn_texts(ui_); }
    // Clicks the centre of the one drawn text that reads `text`.
    bool click_text(const std::string& text) {
        const auto found = test::find_texts(texts(), text);
        if (found.empty()) return false;
        ui_.click(found.front().center().x, found.front().center().y);
        draw(3);
        return true;
    }
    void type(const std::string& text) {
        for (const char c : text) {
            ui_.ui().text(static_cast<char32_t>(c));
            draw(1);
        }
    }
    void key(framework::gui::Key k) {
        ui_.ui().key(k, true);
        draw(1);
        ui_.ui().key(k, false);
        draw(2);
    }
    bool wants_keyboard() const { return editor_->wants_keyboard(); }

    // The bar's controls: 26-high CARD boxes on the header's line left of
    // the Stage selector, left to right.
    std::vector<test::Shape> controls() const {
        std::vector<test::Shape> found;
        for (const test::Shape& s : ui_.shapes(CARD))
            if (std::abs(s.min.y - 21.0f) < 0.6f && std::abs(s.height() - 26.0f) < 0.6f &&
                s.max.x < static_cast<float>(ui_.width()) - 522.0f)
                found.push_back(s);
        std::sort(found.begin(), found.end(),
                  [](const test::Shape& a, const test::Shape& b) { return a.min.x < b.min.x; });
        return found;
    }
    test::OffscreenUi& ui() { return ui_; }

    ScratchFolder folder;
    std::optional<std::string> newer;
    std::vector<std::filesystem::path> opened;
    std::shared_ptr<plugin::ParameterSet> params = std::make_shared<plugin::ParameterSet>();
    std::shared_ptr<RecordingSetter> setter = std::make_shared<RecordingSetter>(*params);

private:
    test::OffscreenUi ui_;
    std::unique_ptr<SornEditor> editor_;
};

bool overlap(ImVec2 amin, ImVec2 amax, ImVec2 bmin, ImVec2 bmax) {
    return amin.x < bmax.x && bmin.x < amax.x && amin.y < bmax.y && bmin.y < amax.y;
}

struct HeaderCase {
    const char* name;
    float width, height, scale;  // the layout in points, pixels a point
    bool pill;
};

class HeaderStrip : public ::testing::TestWithParam<HeaderCase> {};

// The title block, the update pill and the Stage label keep clear of every
// control of the bar, the controls of each other, and each text of the bar
// stays inside its control.
TEST_P(HeaderStrip,
       the_bar_stands_between_the_title_block_and_the_stage_label_overlapping_nothing) {
    const HeaderCase& c = GetParam();
    PresetBar bar(c.width, c.height, c.scale);
    ASSERT_TRUE(bar.ok());
    // With the pill the strip is at its narrowest: a long name is cut to fit.
    const std::string long_name = "Très longue présentation du bus maître";
    if (c.pill) {
        bar.newer = "0.12.10";
        bar.params->current_preset().rename(long_name);
    }
    bar.build();
    bar.draw(3);

    auto texts = bar.texts();
    // The header's line only.
    texts.erase(std::remove_if(texts.begin(), texts.end(),
                               [](const test::DrawnText& t) { return t.max.y > 56.0f; }),
                texts.end());
    const auto one = [&](const char* t) {
        const auto found = test::find_texts(texts, t);
        EXPECT_EQ(found.size(), 1u) << t;
        return found.empty() ? test::DrawnText{} : found.front();
    };
    float title_right = one("0.1.2").max.x;
    for (const char* t : {"SORN", "Zero latency limiter"})
        title_right = std::max(title_right, one(t).max.x);
    if (c.pill) title_right = std::max(title_right, one("↑ 0.12.10").max.x + 7.0f);
    const test::DrawnText stage = one("Stage");

    const auto controls = bar.controls();
    // prev, name, next, A/B and its menu; with the pill at least name and A/B.
    ASSERT_GE(controls.size(), c.pill && c.width < 1200 ? 3u : 5u);
    for (std::size_t i = 0; i < controls.size(); ++i) {
        const test::Shape& s = controls[i];
        EXPECT_GT(s.min.x, title_right) << i;
        EXPECT_LT(s.max.x, stage.min.x) << i;
        if (i > 0) {
            EXPECT_LE(controls[i - 1].max.x, s.min.x + 0.01f) << i;
        }
    }
    // Texts of the header's line lie inside one control or outside all.
    for (const test::DrawnText& t : texts) {
        for (const test::Shape& s : controls) {
            if (!overlap(t.min, t.max, s.min, s.max)) continue;
            EXPECT_TRUE(t.min.x >= s.min.x && t.max.x <= s.max.x)
                << "\"" << t.text << "\" spills out of a control at " << s.min.x;
        }
    }
    // The name (cut where it must be) and the active slot are shown.
    if (!c.pill) {
        EXPECT_EQ(test::find_texts(texts, "Default").size(), 1u);
    } else {
        const auto cut = std::find_if(texts.begin(), texts.end(), [](const test::DrawnText& t) {
            return t.text.rfind("Très", 0) == 0;
        });
        ASSERT_NE(cut, texts.end());
        EXPECT_TRUE(cut->text.size() >= 3 && cut->text.substr(cut->text.size() - 3) == "…")
            << cut->text;
    }
    EXPECT_EQ(test::find_texts(texts, "A").size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Editor, HeaderStrip,
                         ::testing::Values(HeaderCase{"w1120", 1120, 720, 1.0f, false},
                                           HeaderCase{"w1120_pill", 1120, 720, 1.0f, true},
                                           HeaderCase{"w2240_zoomed", 1120, 720, 2.0f, false},
                                           HeaderCase{"w2240_zoomed_pill", 1120, 720, 2.0f, true},
                                           HeaderCase{"w1600_wide", 1600, 720, 1.0f, true}),
                         [](const ::testing::TestParamInfo<HeaderCase>& row) {
                             return std::string(row.param.name);
                         });

TEST(PresetBarLayout, a_strip_too_narrow_leaves_controls_out_rather_than_overlap) {
    for (const float room : {300.0f, 150.0f, 100.0f, 61.0f, 40.0f}) {
        const PresetBarRegions r = preset_bar_layout(100.0f, 100.0f + room, 34.0f);
        std::vector<Rect> shown;
        for (const Rect& x : {r.prev, r.name, r.next, r.ab, r.ab_menu})
            if (x.width() > 0.0f) shown.push_back(x);
        for (std::size_t i = 0; i < shown.size(); ++i) {
            EXPECT_GE(shown[i].min.x, 100.0f) << room;
            EXPECT_LE(shown[i].max.x, 100.0f + room) << room;
            if (i > 0) {
                EXPECT_LE(shown[i - 1].max.x, shown[i].min.x) << room;
            }
        }
        EXPECT_EQ(shown.empty(), room < 60.0f) << room;
    }
}

class PresetBarClicks : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(bar_.ok());
        bar_.build();
        bar_.draw(3);
        controls_ = bar_.controls();
        ASSERT_EQ(controls_.size(), 5u);
    }
    void click(std::size_t control) {
        bar_.ui().click(controls_[control].center().x, controls_[control].center().y);
        bar_.draw(3);
    }
    // Every call of the setter since the last look, and none after.
    std::vector<RecordingSetter::Call> calls() { return std::exchange(bar_.setter->calls, {}); }
    plugin::ParameterSet& params() { return *bar_.params; }

    static constexpr std::size_t kPrev = 0, kName = 1, kNext = 2, kAb = 3, kAbMenu = 4;
    PresetBar bar_{1120, 720, 1.0f};
    std::vector<test::Shape> controls_;
};

// All begins, then all sets, then all ends: one edit for the host.
void expect_one_group(const std::vector<RecordingSetter::Call>& calls, std::size_t params) {
    ASSERT_EQ(calls.size(), 3 * params);
    for (std::size_t i = 0; i < calls.size(); ++i) {
        const auto want = i < params       ? RecordingSetter::Kind::begin
                          : i < 2 * params ? RecordingSetter::Kind::set
                                           : RecordingSetter::Kind::end;
        EXPECT_EQ(calls[i].kind, want) << i;
        EXPECT_EQ(calls[i].param, calls[i % params].param) << i;
    }
}

TEST_F(PresetBarClicks, a_factory_preset_from_the_menu_arrives_as_one_gesture_group_and_lands) {
    const auto jumps = params().current_preset().jumps();
    click(kName);
    ASSERT_TRUE(bar_.click_text("Loud Master"));
    // Drive, threshold, buffer, output, law and release leave their defaults.
    expect_one_group(calls(), 6);
    EXPECT_EQ(params().drive.plain(), 6.0f);
    EXPECT_EQ(params().law_value(), dsp::Law::SoftKnee);
    EXPECT_EQ(params().current_preset().name(), "Loud Master");
    EXPECT_FALSE(params().current_preset().modified());
    EXPECT_EQ(params().current_preset().jumps(), jumps + 1);
    EXPECT_EQ(test::find_texts(bar_.texts(), "Loud Master").size(), 1u);

    // A change of any setting marks the name; the mark is the one STAGE dot
    // of the header's line.
    const auto dots = [&] {
        int n = 0;
        for (const test::Shape& s : bar_.ui().shapes(STAGE))
            if (s.height() < 6.0f && s.min.y > 20.0f && s.max.y < 48.0f) ++n;
        return n;
    };
    EXPECT_EQ(dots(), 0);
    params().threshold.set_plain(-6.0f);
    bar_.draw(2);
    EXPECT_TRUE(params().current_preset().modified());
    EXPECT_EQ(dots(), 1);
}

TEST_F(PresetBarClicks, next_and_previous_step_through_the_menu_order_and_wrap_around) {
    const auto factory = plugin::factory_presets();
    click(kNext);
    EXPECT_EQ(params().current_preset().name(), factory[1].name);
    click(kNext);
    EXPECT_EQ(params().current_preset().name(), factory[2].name);
    click(kPrev);
    click(kPrev);
    EXPECT_EQ(params().current_preset().name(), factory[0].name);
    click(kPrev);
    EXPECT_EQ(params().current_preset().name(), factory.back().name);
    // Back at "Default": every preset parameter at its default again.
    click(kNext);
    for (const auto& entry : params().entries())
        EXPECT_EQ(entry.param->unmodulated_plain(), entry.param->default_plain()) << entry.id;
}

TEST_F(PresetBarClicks, a_click_on_a_b_swaps_the_whole_setting_as_one_gesture_group) {
    click(kAb);  // B starts as A: nothing changes, nothing is sent
    EXPECT_EQ(params().ab_slots().active(), plugin::AbSlot::B);
    EXPECT_TRUE(calls().empty());
    EXPECT_EQ(test::find_texts(bar_.texts(), "B").size(), 1u);

    params().drive.set_plain(5.0f);
    params().law.set_plain(2.0f);
    const auto jumps = params().current_preset().jumps();
    click(kAb);  // back to A, at the defaults
    EXPECT_EQ(params().ab_slots().active(), plugin::AbSlot::A);
    expect_one_group(calls(), 2);
    EXPECT_EQ(params().drive.plain(), 0.0f);
    EXPECT_EQ(params().current_preset().jumps(), jumps + 1);

    // "Copy B → A" from the switch's menu brings B's setting into A.
    click(kAbMenu);
    ASSERT_TRUE(bar_.click_text("Copy B → A"));
    expect_one_group(calls(), 2);
    EXPECT_EQ(params().drive.plain(), 5.0f);
    EXPECT_FALSE(params().ab_slots().slots_differ());
    // "Copy A → B" while A plays sends nothing: only the slot kept aside changes.
    params().drive.set_plain(1.0f);
    click(kAbMenu);
    ASSERT_TRUE(bar_.click_text("Copy A → B"));
    EXPECT_TRUE(calls().empty());
    EXPECT_FALSE(params().ab_slots().slots_differ());
}

TEST_F(PresetBarClicks, the_keyboard_moves_along_the_bar_and_activates_its_controls) {
    click(kAb);  // the click also gives the switch the focus
    bar_.ui().move(5, 5);
    const auto press = [&](framework::gui::Key key) {
        bar_.ui().ui().key(key, true);
        bar_.ui().ui().key(key, false);
        bar_.draw(3);
    };
    press(framework::gui::Key::left);  // to the next button
    const auto rings = bar_.ui().shapes(bar_.ui().focus_ring_colour());
    ASSERT_EQ(rings.size(), 1u);
    EXPECT_NEAR(rings[0].center().x, controls_[kNext].center().x, 0.5f);
    press(framework::gui::Key::space);
    EXPECT_EQ(params().current_preset().name(), plugin::factory_presets()[1].name);
}

TEST_F(PresetBarClicks, save_as_rename_and_delete_a_user_preset_through_the_menu) {
    params().drive.set_plain(3.0f);
    click(kName);
    ASSERT_TRUE(bar_.click_text("Save as…"));
    EXPECT_TRUE(bar_.wants_keyboard()) << "the name entry takes the keyboard from the host";
    bar_.type("My master");
    bar_.key(framework::gui::Key::enter);
    EXPECT_FALSE(bar_.wants_keyboard());
    const auto file = bar_.folder.path / "My master.sornpreset";
    ASSERT_TRUE(std::filesystem::exists(file));
    EXPECT_EQ(params().current_preset().name(), "My master");
    EXPECT_FALSE(params().current_preset().modified());
    EXPECT_TRUE(calls().empty());

    // Listed after the factory presets, and loaded from there.
    params().drive.set_plain(0.0f);
    click(kName);
    const auto texts = bar_.texts();
    const auto user = test::find_texts(texts, "My master");
    const auto last_factory = test::find_texts(texts, plugin::factory_presets().back().name);
    ASSERT_FALSE(last_factory.empty());
    ASSERT_EQ(user.size(), 2u);  // the bar's name and the menu's entry
    EXPECT_GT(user.back().min.y, last_factory.back().min.y);
    bar_.ui().click(user.back().center().x, user.back().center().y);
    bar_.draw(3);
    expect_one_group(calls(), 1);
    EXPECT_EQ(params().drive.plain(), 3.0f);

    click(kName);
    ASSERT_TRUE(bar_.click_text("Rename"));
    for (int i = 0; i < 6; ++i)
        bar_.key(framework::gui::Key::backspace);
    bar_.type("bus");
    bar_.key(framework::gui::Key::enter);
    EXPECT_FALSE(std::filesystem::exists(file));
    EXPECT_TRUE(std::filesystem::exists(bar_.folder.path / "My bus.sornpreset"));
    EXPECT_EQ(params().current_preset().name(), "My bus");

    click(kName);
    ASSERT_TRUE(bar_.click_text("Show folder"));
    EXPECT_EQ(bar_.opened, std::vector<std::filesystem::path>{bar_.folder.path});

    click(kName);
    ASSERT_TRUE(bar_.click_text("Delete"));
    EXPECT_FALSE(std::filesystem::exists(bar_.folder.path / "My bus.sornpreset"));
    EXPECT_TRUE(calls().empty());
}

TEST_F(PresetBarClicks, a_name_entry_closed_with_escape_or_given_a_factory_name_saves_nothing) {
    click(kName);
    ASSERT_TRUE(bar_.click_text("Save as…"));
    bar_.type("Default");
    bar_.key(framework::gui::Key::enter);
    EXPECT_TRUE(bar_.wants_keyboard()) << "a refused name keeps the entry open";
    EXPECT_EQ(test::find_texts(bar_.texts(), "A factory preset has that name").size(), 1u);
    bar_.key(framework::gui::Key::escape);
    EXPECT_FALSE(bar_.wants_keyboard());
    // A click elsewhere closes it too, and it stays closed.
    click(kName);
    ASSERT_TRUE(bar_.click_text("Save as…"));
    EXPECT_TRUE(bar_.wants_keyboard());
    bar_.ui().click(700.0f, 400.0f);
    bar_.draw(4);
    EXPECT_FALSE(bar_.wants_keyboard());
    EXPECT_FALSE(std::filesystem::exists(bar_.folder.path));
    // Rename and Delete belong to user presets only.
    click(kName);
    EXPECT_TRUE(test::find_texts(bar_.texts(), "Rename").empty());
    EXPECT_TRUE(test::find_texts(bar_.texts(), "Delete").empty());
}

}  // namespace
}  // namespace sorn::editor
