/*
 * Draws the preset strip in ImGui's immediate mode and acts on its clicks within the same frame.
 * The layout function decides which boxes fit and leaves the others empty, and the drawing
 * function skips the empty ones. Loading runs from a list entry through the setter into the
 * parameters and then into the current-preset record; saving runs the other way, from the
 * parameters into a file. PresetBrowser carries what must outlive a frame: the user presets read
 * from the folder, the typed text, the last message and the name entry being asked for.
 */
#include "sorn/editor/preset_bar.h"

#include <imgui.h>

#include <algorithm>
#include <array>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <utility>

#include "sorn/editor/text_entry_flag.h"
#include "sorn/editor/widgets.h"
#include "sorn/framework/gui/gui_context.h"
#include "sorn/framework/gui/imgui_items.h"
#include "sorn/framework/gui/open_url.h"
#include "sorn/framework/log/logger.h"
#include "sorn/plugin/instance/identity.h"
#include "sorn/plugin/params/parameter_set.h"
#include "sorn/plugin/presets/factory_presets.h"

namespace sorn::editor {

namespace {

constexpr float kArrowWidth = 20.0f;
// The A/B switch and its menu need 44 + 16 = 60 points together; a strip with less room gets no
// boxes at all.
constexpr float kAbWidth = 44.0f;
constexpr float kAbMenuWidth = 16.0f;
constexpr float kNameMax = 200.0f;
// Below this the name box drops its neighbours' arrows, below the last it
// is left out.
constexpr float kNameWithArrows = 96.0f;
constexpr float kNameMin = 48.0f;
constexpr float kGap = 4.0f;     // between the arrows and the name
constexpr float kAbGap = 10.0f;  // between the preset selector and A/B
// One more than the longest name, for the terminating zero that InputText keeps in its buffer.
constexpr std::size_t kNameCapacity = framework::kMaxPresetName + 1;
constexpr const char* kMenu = "preset-menu";
constexpr const char* kAbMenu = "ab-menu";
constexpr const char* kNameEntry = "preset-name";

Rect box(float left, float width, float cy) {
    return Rect{ImVec2(left, cy - kPresetBarHeight * 0.5f),
                ImVec2(left + width, cy + kPresetBarHeight * 0.5f)};
}

// A region the layout never assigned has no width, which is how it tells the drawing code to leave
// a control out.
bool empty(const Rect& r) {
    return r.width() <= 0.0f;
}

// A control drawn by the caller: click and keyboard activation, hover.
bool button_area(const char* id_text, const Rect& r, bool* hovered) {
    const ImGuiID id = ImGui::GetID(id_text);
    const framework::gui::ItemPress press = framework::gui::button_item(r.min, r.max, id);
    *hovered = press.hovered;
    // `hovered` is already written at this point, so a flag shared by several controls never keeps
    // the previous one's state, even when this item was not added.
    if (!press.added) return false;
    focus_ring(r, id);
    return press.activated;
}

// The outline goes on after the fill so that the fill does not cover it.
void frame_box(const Painter& painter, const Rect& r, bool hovered) {
    painter.list->AddRectFilled(r.min, r.max, painter.colour(hovered ? WIDGET : CARD), 6.0f);
    painter.list->AddRect(r.min, r.max, painter.colour(LINE), 6.0f, 0, 1.0f);
}

// A small solid triangle pointing left (-1), right (+1) or down (0).
void triangle(const Painter& painter, ImVec2 c, int direction, Color colour) {
    // Half the triangle's long side: pointing down it is 8 wide and 4 high, pointing sideways 4
    // wide and 8 high.
    const float s = 4.0f;
    if (direction == 0) {
        painter.list->AddTriangleFilled(ImVec2(c.x - s, c.y - s * 0.5f),
                                        ImVec2(c.x + s, c.y - s * 0.5f),
                                        ImVec2(c.x, c.y + s * 0.5f), painter.colour(colour));
        return;
    }
    // The sign mirrors the x offsets. For -1 the tip lands at c.x - 2 and the upright side at c.x
    // + 2.
    const float d = static_cast<float>(direction);
    painter.list->AddTriangleFilled(ImVec2(c.x - d * s * 0.5f, c.y - s),
                                    ImVec2(c.x + d * s * 0.5f, c.y),
                                    ImVec2(c.x - d * s * 0.5f, c.y + s), painter.colour(colour));
}

// The text cut with "…" so that it fits `width` in this font.
std::string fitted(framework::gui::GuiContext& ui, const std::string& text, FontId font,
                   float width) {
    if (text_size(ui, text, font).x <= width) return text;
    std::string cut = text;
    while (!cut.empty()) {
        // Back off one whole UTF-8 character: its continuation bytes, then its first.
        while (!cut.empty() && (static_cast<unsigned char>(cut.back()) & 0xc0) == 0x80)
            cut.pop_back();
        // Removes the character's first byte. "é" is C3 A9: the inner loop drops A9, this drops
        // C3, so the cut never leaves half a character behind.
        if (!cut.empty()) cut.pop_back();
        std::string candidate = cut + "…";
        if (text_size(ui, candidate, font).x <= width) return candidate;
    }
    // Not even the mark alone fits; it is returned all the same, so the result can be wider than
    // `width`.
    return "…";
}

// The presets in menu order: factory first, then the user's.
struct Listed {
    std::string name;
    // all_presets sets exactly one of the two pointers, and load and the menu tell the source by
    // which one it is.
    const plugin::FactoryPreset* factory = nullptr;
    // Points into browser.user, so a refresh leaves it dangling. Build a new list after each
    // refresh.
    const framework::PresetFileEntry* user = nullptr;
};

// Rereads the folder and replaces the vector, which ends the life of every pointer into it.
// `listed` is set even when there is no folder, so the lazy read in all_presets does not repeat on
// each call.
void refresh(PresetBrowser& browser) {
    browser.user.clear();
    if (browser.folder) browser.user = framework::list_presets(*browser.folder);
    browser.listed = true;
}

std::vector<Listed> all_presets(PresetBrowser& browser) {
    // The folder is read here only if nothing has read it yet. An open menu calls this every frame
    // and must not go to the disk each time.
    if (!browser.listed) refresh(browser);
    std::vector<Listed> list;
    for (const plugin::FactoryPreset& p : plugin::factory_presets())
        list.push_back({std::string(p.name), &p, nullptr});
    for (const framework::PresetFileEntry& e : browser.user)
        list.push_back({e.preset.info.name, nullptr, &e});
    return list;
}

// Returns the first match among the user's presets, or null. The pointer holds until the next
// refresh.
const framework::PresetFileEntry* user_preset_named(const PresetBrowser& browser,
                                                    const std::string& name) {
    for (const framework::PresetFileEntry& e : browser.user)
        if (e.preset.info.name == name) return &e;
    return nullptr;
}

// The menu and the arrows both load through here, so the parameters, the current-preset record and
// the announced jump stay in step.
void load(plugin::ParameterSet& params, framework::ParamSetter& setter, const Listed& item) {
    const framework::Preset preset =
        item.factory != nullptr ? plugin::make_preset(*item.factory) : item.user->preset;
    // The parameters get their values first; the record is then given the same state, together
    // with the name.
    plugin::apply_preset_gestures(params.entries(), preset.state, setter);
    params.current_preset().set(preset.info.name, preset.state);
    params.current_preset().announce_jump();
}

// Steps through the menu's list from the current preset, wrapping around.
void step(plugin::ParameterSet& params, framework::ParamSetter& setter, PresetBrowser& browser,
          int by) {
    // Rereads the folder so that files added or removed since the last look take part, even if the
    // menu was never opened. It has to come before the list is built, because the list points into
    // what it replaces.
    refresh(browser);
    const std::vector<Listed> list = all_presets(browser);
    if (list.empty()) return;
    const std::string current = params.current_preset().name();
    const auto n = static_cast<int>(list.size());
    // Stays -1 when no entry bears the current name, for example after its file was deleted. The
    // loop does not stop at a match, so the last of several equal names counts.
    int at = -1;
    for (int i = 0; i < n; ++i)
        if (list[static_cast<std::size_t>(i)].name == current) at = i;
    // With 5 presets, a step of +1 from index 4 gives 5 % 5 = 0. A step of -1 from index 0 gives
    // -1 % 5 = -1, and adding 5 before the second remainder turns that into 4. When the current
    // name is not listed, forward starts at the first preset and backward at the last.
    const int next = at < 0 ? (by > 0 ? 0 : n - 1) : ((at + by) % n + n) % n;
    load(params, setter, list[static_cast<std::size_t>(next)]);
}

framework::SavedValue saved_value(const framework::Param& param) {
    // The unmodulated value is taken so that a passing modulation does not end up in the saved
    // preset.
    const float plain = param.unmodulated_plain();
    switch (param.kind()) {
        // The type of the returned expression decides what SavedValue holds: a bool, a 32-bit
        // integer or, after the switch, a float.
        case framework::ParamKind::Bool: return plain > 0.5f;
        // Rounds to the nearest choice; a plain cast would turn 2.9999 into 2 instead of 3.
        case framework::ParamKind::Choice: return static_cast<std::int32_t>(std::lround(plain));
        case framework::ParamKind::Float: break;
    }
    return plain;
}

// Builds a preset from the parameters as they stand now, whatever preset was loaded before. Only
// the name and version are filled in besides the values.
framework::Preset preset_of_parameters(const plugin::ParameterSet& params, std::string name) {
    framework::Preset preset;
    preset.info.name = std::move(name);
    preset.state.version = std::string(plugin::kVersionText);
    for (const framework::ParamEntry& entry : params.entries()) {
        // Parameters that do not belong in presets are left out here, so a saved file says nothing
        // about them.
        if (!plugin::in_preset(entry.id)) continue;
        preset.state.params.emplace(std::string(entry.id), saved_value(*entry.param));
    }
    return preset;
}

// Returns a view into the caller's characters, which must outlive it. Spaces within the name stay,
// and a text of blanks alone comes back empty.
std::string_view trim(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
        text.remove_suffix(1);
    return text;
}

// Save as… or Rename with the typed name; true when done.
bool commit_name(plugin::ParameterSet& params, PresetBrowser& browser) {
    // Each way to fail below sets browser.message and returns false, which keeps the popup open
    // with the typed text and the reason under it. The current-preset record changes only after
    // the file operation has succeeded.
    const std::string name(trim(browser.text));
    if (name.empty()) {
        browser.message = "Type a name";
        return false;
    }
    if (!browser.folder) {
        browser.message = "No folder for user presets";
        return false;
    }
    std::string error;
    if (browser.entry == PresetBrowser::Entry::save_as) {
        // Presets are found by name, so a user preset sharing a factory name would make the
        // current one ambiguous when stepping and in the menu.
        if (plugin::find_factory_preset(name) != nullptr) {
            browser.message = "A factory preset has that name";
            return false;
        }
        if (!framework::save_preset(*browser.folder, preset_of_parameters(params, name), false,
                                    &error)) {
            browser.message = error;
            return false;
        }
        // The parameters are exactly what was just written, so the record can be taken from them
        // instead of reading the file back.
        params.current_preset().set_from_parameters(name);
    } else {
        // Brings the file paths up to date before one is used. The entry found next points into
        // this fresh list, so no other refresh may come before the rename.
        refresh(browser);
        const framework::PresetFileEntry* entry =
            user_preset_named(browser, params.current_preset().name());
        // The tests short-circuit: without an entry, or with a factory name, no rename is tried
        // and `error` stays empty, which selects the general message below.
        if (entry == nullptr || plugin::find_factory_preset(name) != nullptr ||
            !framework::rename_preset(entry->file, name, &error)) {
            browser.message = error.empty() ? "That name cannot be used" : error;
            return false;
        }
        params.current_preset().rename(name);
    }
    // The menu shows the cached list, so it has to be reread to show the new name.
    refresh(browser);
    return true;
}

void menu_heading(const char* text) {
    ImGui::PushStyleColor(ImGuiCol_Text, to_imgui(TEXT_DIM));
    ImGui::TextUnformatted(text);
    ImGui::PopStyleColor();
}

// Called every frame, but does nothing unless the popup is open. Picking a preset or deleting one
// acts at once, while Save as and Rename only leave a request in the browser for the drawing
// function to open the name popup.
void preset_menu(plugin::ParameterSet& params, framework::ParamSetter& setter,
                 PresetBrowser& browser) {
    if (!ImGui::BeginPopup(kMenu)) return;
    // A copy, so the highlighted entry and the Rename and Delete choices stay consistent through
    // this frame even if a click below loads another preset.
    const std::string current = params.current_preset().name();
    const std::vector<Listed> list = all_presets(browser);
    menu_heading("Factory");
    bool heading_user = false;
    for (std::size_t i = 0; i < list.size(); ++i) {
        const Listed& item = list[i];
        // Relies on the list holding all factory presets before the user's. Without user presets
        // neither the line nor the heading appears.
        if (item.user != nullptr && !heading_user) {
            ImGui::Separator();
            menu_heading("User");
            heading_user = true;
        }
        // ImGui derives an item's id from its label, so two presets with the same name would clash
        // without the index.
        ImGui::PushID(static_cast<int>(i));
        if (ImGui::Selectable(item.name.c_str(), item.name == current)) load(params, setter, item);
        if (ImGui::IsItemHovered()) {
            // One branch creates a string, so the conditional yields a temporary; binding it to
            // the reference keeps it alive to the end of this block.
            const std::string& about = item.factory != nullptr
                                           ? std::string(item.factory->description)
                                           : item.user->preset.info.description;
            tooltip(about);
        }
        ImGui::PopID();
    }
    ImGui::Separator();
    const bool is_user = user_preset_named(browser, current) != nullptr;
    // The choice is only noted while the menu is open and passed on after EndPopup.
    std::optional<PresetBrowser::Entry> entry;
    if (ImGui::Selectable("Save as…")) entry = PresetBrowser::Entry::save_as;
    if (is_user) {
        if (ImGui::Selectable("Rename")) entry = PresetBrowser::Entry::rename;
        if (ImGui::Selectable("Delete")) {
            std::string error;
            // Looks the entry up again by name and removes its file. The parameters and the
            // current preset's name stay as they are.
            if (const auto* e = user_preset_named(browser, current);
                e != nullptr && !framework::delete_preset(e->file, &error)) {
                framework::log_warn("sorn::editor", "Preset not deleted: " + error);
            }
            // From here on the user pointers in `list` are dangling; nothing further down may read
            // them.
            refresh(browser);
        }
    }
    if (browser.folder && ImGui::Selectable("Show folder")) {
        std::error_code ec;
        // The folder may not exist before the first save. This overload reports a failure through
        // `ec` rather than by throwing.
        std::filesystem::create_directories(*browser.folder, ec);
        if (browser.open_folder) browser.open_folder(*browser.folder);
    }
    ImGui::EndPopup();
    // The name entry is a popup of its own, opened from the bar's level.
    if (entry) {
        browser.entry = *entry;
        // Rename starts from the present name, ready to be edited, while Save as starts blank.
        browser.text = *entry == PresetBrowser::Entry::rename ? current : std::string();
        browser.message.clear();
        // This flag does two jobs: it asks the drawing function to open the popup, and it asks
        // name_entry to focus the field. name_entry clears it.
        browser.focus_entry = true;
    }
}

void name_entry(framework::gui::GuiContext& ui, plugin::ParameterSet& params,
                PresetBrowser& browser) {
    // Also reached after a click outside has closed the popup, so the pending entry is dropped
    // here whichever way it ended.
    if (!ImGui::BeginPopup(kNameEntry)) {
        browser.entry = PresetBrowser::Entry::none;
        return;
    }
    // Raised anew in every frame the popup is open, because whoever takes the flag also clears it.
    raise_text_entry_flag();
    menu_heading(browser.entry == PresetBrowser::Entry::rename ? "New name" : "Save as");
    std::array<char, kNameCapacity> buffer{};
    // A text too long for the buffer is cut one byte short of its size; the zeroed last byte then
    // ends the string.
    const std::size_t n = std::min(browser.text.size(), buffer.size() - 1);
    std::memcpy(buffer.data(), browser.text.data(), n);
    const FontId font_id = proportional(12.0f);
    ImFont* font = ui.font(font_id.family, font_id.size);
    // The font may be null, in which case the current one is used. The pop below tests the same
    // pointer so that the two stay paired.
    if (font != nullptr) ImGui::PushFont(font);
    ImGui::SetNextItemWidth(220.0f);
    // The focus goes to the next widget, so this must stand right before InputText. It is asked
    // for once; repeating it every frame would keep pulling the keyboard back to the field.
    if (browser.focus_entry) {
        ImGui::SetKeyboardFocusHere();
        browser.focus_entry = false;
    }
    const bool entered = ImGui::InputText("##name", buffer.data(), buffer.size(),
                                          ImGuiInputTextFlags_EnterReturnsTrue);
    if (font != nullptr) ImGui::PopFont();
    // The buffer lives for one frame, and InputText reports true on Enter alone, so the text is
    // taken back every frame and not just when it is entered.
    browser.text.assign(buffer.data());
    // Drawn before the name is committed, so a new message shows up one frame after Enter.
    if (!browser.message.empty()) {
        ImGui::PushStyleColor(ImGuiCol_Text, to_imgui(TEXT_DIM));
        ImGui::TextUnformatted(browser.message.c_str());
        ImGui::PopStyleColor();
    }
    // Escape closes without saving. After Enter with a name that is refused, neither condition
    // holds and the popup stays.
    const bool saved = entered && commit_name(params, browser);
    if (saved || ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape), false)) {
        browser.entry = PresetBrowser::Entry::none;
        ImGui::CloseCurrentPopup();
    }
    ImGui::EndPopup();
}

void ab_menu(plugin::ParameterSet& params, framework::ParamSetter& setter) {
    if (!ImGui::BeginPopup(kAbMenu)) return;
    plugin::AbSlots& slots = params.ab_slots();
    // Which slot plays decides what each copy means: writing to the idle slot leaves the sound
    // alone, writing to the playing one has to move the parameters.
    const bool a_active = slots.active() == plugin::AbSlot::A;
    bool changed = false;
    if (ImGui::Selectable("Copy A → B")) {
        if (a_active) {
            slots.copy_active_to_other();
        } else {
            // B plays, so copying A over it changes live parameters. That takes the setter, and
            // the jump is announced below.
            slots.copy_other_to_active(setter);
            changed = true;
        }
    }
    if (ImGui::Selectable("Copy B → A")) {
        if (a_active) {
            // A plays and is the target here, so this is the copy that changes live parameters.
            slots.copy_other_to_active(setter);
            changed = true;
        } else {
            slots.copy_active_to_other();
        }
    }
    if (changed) params.current_preset().announce_jump();
    ImGui::EndPopup();
}

}  // namespace

PresetBrowser default_preset_browser() {
    PresetBrowser browser;
    // May come back without a folder. The factory presets still work then, but saving is refused
    // and "Show folder" is not offered.
    browser.folder = framework::user_preset_folder("TAV Audio", "Sorn");
    // Held as a callable so that another browser can open folders in its own way or leave it
    // empty; the menu tests it before the call.
    browser.open_folder = [](const std::filesystem::path& folder) {
        return framework::gui::open_folder(folder);
    };
    return browser;
}

PresetBarRegions preset_bar_layout(float left, float right, float cy) {
    PresetBarRegions r;
    const float room = right - left;
    const float ab = kAbWidth + kAbMenuWidth;
    if (room < ab) return r;
    // Tries the name with both arrows first. With 300 points of room it gets 300 - 60 - 10 - 48 =
    // 182 and keeps them. With 200 it would get 82, below 96, so the arrows go and the name takes
    // 130. With 100 only 30 remain, below 48, and A/B stands alone.
    float name = std::min(kNameMax, room - ab - kAbGap - 2.0f * (kArrowWidth + kGap));
    bool arrows = name >= kNameWithArrows;
    if (!arrows) name = std::min(kNameMax, room - ab - kAbGap);
    const bool named = name >= kNameMin;
    // Must add up the same widths and gaps that the placement below walks through, or the group is
    // off centre. With 400 points of room it is 60 + 210 + 48 = 318, and the group starts 41
    // points in.
    const float used = ab + (named ? name + kAbGap : 0.0f) +
                       (named && arrows ? 2.0f * (kArrowWidth + kGap) : 0.0f);
    // The group stands in the middle of its strip.
    float x = left + (room - used) * 0.5f;
    if (named) {
        if (arrows) {
            r.prev = box(x, kArrowWidth, cy);
            x += kArrowWidth + kGap;
        }
        r.name = box(x, name, cy);
        x += name;
        if (arrows) {
            r.next = box(x + kGap, kArrowWidth, cy);
            x += kGap + kArrowWidth;
        }
        x += kAbGap;
    }
    r.ab = box(x, kAbWidth, cy);
    // Touches the A/B box without a gap, so the two read as one control.
    r.ab_menu = box(x + kAbWidth, kAbMenuWidth, cy);
    return r;
}

void draw_preset_bar(framework::gui::GuiContext& ui, const PresetBarRegions& r,
                     plugin::ParameterSet& params, framework::ParamSetter& setter,
                     PresetBrowser& browser) {
    Painter painter{ui, ImGui::GetWindowDrawList()};
    // Popup ids are hashed together with this scope. The OpenPopup calls and the matching
    // BeginPopup calls must therefore all stay between this push and its pop, at the same level.
    ImGui::PushID("presets");

    bool hovered = false;
    if (!empty(r.prev)) {
        // The button comes before its drawing because the colours depend on the hover state it
        // reports.
        const bool clicked = button_area("prev", r.prev, &hovered);
        frame_box(painter, r.prev, hovered);
        triangle(painter, r.prev.center(), -1, hovered ? TEXT : TEXT_DIM);
        if (hovered) tooltip("Previous preset");
        if (clicked) step(params, setter, browser, -1);
    }
    if (!empty(r.name)) {
        const bool clicked = button_area("name", r.name, &hovered);
        frame_box(painter, r.name, hovered);
        const bool modified = params.current_preset().modified();
        const std::string name = params.current_preset().name();
        const FontId font = proportional(12.5f);
        // Room for the text, the modified mark and the menu's triangle.
        const float text_room = r.name.width() - 8.0f - 10.0f - (modified ? 10.0f : 0.0f) - 4.0f;
        // A 200-point box leaves 178 for the name, or 168 when modified. The returned rectangle
        // tells where the fitted text really ended, and the modified dot is placed from there.
        const Rect text = anchored_text(painter, ImVec2(r.name.min.x + 8.0f, r.name.center().y),
                                        kLeftCenter, fitted(ui, name, font, text_room), font, TEXT);
        if (modified) {
            painter.list->AddCircleFilled(ImVec2(text.max.x + 6.0f, r.name.center().y), 2.5f,
                                          painter.colour(STAGE), 12);
        }
        triangle(painter, ImVec2(r.name.max.x - 10.0f, r.name.center().y), 0,
                 hovered ? TEXT : TEXT_DIM);
        // The tooltip gives the whole name, which the box may show cut short.
        if (hovered) {
            tooltip(modified ? name + " (modified): open the preset menu"
                             : name + ": open the preset menu");
        }
        // Opening is the moment to reread the folder; the frames that follow draw from the cached
        // list.
        if (clicked) {
            refresh(browser);
            ImGui::OpenPopup(kMenu);
        }
        // Position and size limits apply to the next window begun, so they must directly precede
        // preset_menu. In a window 600 high with the box ending at 40, the menu may grow to 600 -
        // 40 - 16 = 544; the limit never drops below 120.
        ImGui::SetNextWindowPos(ImVec2(r.name.min.x, r.name.max.y + 4.0f));
        // However many presets the user has, the menu ends above the
        // window's bottom and scrolls.
        ImGui::SetNextWindowSizeConstraints(
            ImVec2(r.name.width(), 0.0f),
            ImVec2(FLT_MAX, std::max(120.0f, ImGui::GetIO().DisplaySize.y - r.name.max.y - 16.0f)));
        // Runs ahead of the check below, so that a request made in the menu opens the name popup
        // in the same frame.
        preset_menu(params, setter, browser);
        // Opened once, on the frame the menu asked for it: a click outside
        // closes it for good.
        if (browser.focus_entry && !ImGui::IsPopupOpen(kNameEntry)) ImGui::OpenPopup(kNameEntry);
        ImGui::SetNextWindowPos(ImVec2(r.name.min.x, r.name.max.y + 4.0f));
        name_entry(ui, params, browser);
    }
    if (!empty(r.next)) {
        const bool clicked = button_area("next", r.next, &hovered);
        frame_box(painter, r.next, hovered);
        triangle(painter, r.next.center(), 1, hovered ? TEXT : TEXT_DIM);
        if (hovered) tooltip("Next preset");
        if (clicked) step(params, setter, browser, 1);
    }
    if (!empty(r.ab)) {
        const bool clicked = button_area("ab", r.ab, &hovered);
        // The frame ignores the hover state because the idle half shows it instead.
        frame_box(painter, r.ab, false);
        const bool a = params.ab_slots().active() == plugin::AbSlot::A;
        for (int half = 0; half < 2; ++half) {
            const float w = r.ab.width() * 0.5f;
            const float left = r.ab.min.x + static_cast<float>(half) * w;
            const Rect seg{ImVec2(left + 2.0f, r.ab.min.y + 2.0f),
                           ImVec2(left + w - 2.0f, r.ab.max.y - 2.0f)};
            // The first half is A. With B playing `a` is false, so the second half matches: false
            // == false.
            const bool active = (half == 0) == a;
            if (active) {
                painter.list->AddRectFilled(seg.min, seg.max, painter.colour(TEXT), 5.0f);
            } else if (hovered) {
                painter.list->AddRectFilled(seg.min, seg.max, painter.colour(WIDGET), 5.0f);
            }
            anchored_text(painter, seg.center(), kCenter, half == 0 ? "A" : "B",
                          active ? semibold(12.5f) : proportional(12.5f),
                          active ? BG : (hovered ? TEXT : TEXT_DIM));
        }
        if (hovered)
            tooltip(a ? "Setting A plays: a click swaps to B"
                      : "Setting B plays: a click swaps to A");
        if (clicked) {
            // Swapping sends the other slot's values through the setter, which is a jump of the
            // sound just like loading a preset.
            params.ab_slots().swap(setter);
            params.current_preset().announce_jump();
        }
    }
    if (!empty(r.ab_menu)) {
        const bool clicked = button_area("ab-menu", r.ab_menu, &hovered);
        frame_box(painter, r.ab_menu, hovered);
        triangle(painter, r.ab_menu.center(), 0, hovered ? TEXT : TEXT_DIM);
        if (hovered) tooltip("Copy one setting over the other");
        if (clicked) ImGui::OpenPopup(kAbMenu);
        // The pivot (1, 0) pins the menu's top right corner under the box's right edge, so it
        // grows to the left.
        ImGui::SetNextWindowPos(ImVec2(r.ab_menu.max.x, r.ab_menu.max.y + 4.0f), 0,
                                ImVec2(1.0f, 0.0f));
        ab_menu(params, setter);
    }
    ImGui::PopID();
}

}  // namespace sorn::editor
