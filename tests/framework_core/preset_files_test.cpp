// A user's presets are files that anything may have touched: each must come
// back exactly as saved, a damaged one must be skipped whole, and no save,
// rename or delete may leave a half-written or stray file behind.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "sorn/framework/log/log_capture.h"
#include "sorn/framework/presets/preset_file.h"
#include "sorn/framework/presets/preset_folder.h"
#include "sorn/framework/presets/vst3_preset_file.h"

namespace sorn::framework {
namespace {

namespace fs = std::filesystem;

// The description holds quotes and backslashes and the author holds UTF-8 bytes outside ASCII, so
// each test that saves and reloads this preset also exercises JSON escaping. Only the name varies
// between callers.
Preset sample_preset(std::string name) {
    Preset p;
    p.info = {std::move(name), "Quotes \" and a backslash \\ in one line",
              "Ann \xc3\x85ngstr\xc3\xb6m"};
    p.state.version = "0.1.2";
    // One parameter of each kind: float, 32-bit integer and bool. The save test later relies on
    // drive being 6.5 to tell an untouched file from a replaced one.
    p.state.params = {{"drive", 6.5f}, {"law", std::int32_t{1}}, {"env_on", false}};
    return p;
}

// Owns a randomly named folder under the system's temporary directory for the length of one test.
// The constructor creates it and the destructor removes it with everything inside, so files need
// no cleanup of their own.
class ScratchFolder {
public:
    ScratchFolder() {
        std::random_device seed;
        path_ = fs::temp_directory_path() / ("sorn-presets-" + std::to_string(seed()));
        fs::create_directory(path_);
    }
    ~ScratchFolder() {
        // The error_code overload keeps a failed removal from throwing; an exception leaving a
        // destructor would end the whole test program.
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
    // Not copyable, because two owners of one path would each delete the folder, the first while
    // the other still used it.
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;
    [[nodiscard]] const fs::path& path() const { return path_; }

    // Every name in the folder, hidden ones included.
    [[nodiscard]] std::vector<std::string> names() const {
        std::vector<std::string> out;
        for (const auto& entry : fs::directory_iterator(path_)) {
            out.push_back(entry.path().filename().string());
        }
        // Directory iteration has no specified order, so the names are sorted before tests compare
        // them with a fixed list.
        std::sort(out.begin(), out.end());
        return out;
    }

private:
    fs::path path_;
};

void write_text(const fs::path& file, std::string_view text) {
    // Binary mode keeps the bytes as given, without newline translation. The stream is a
    // temporary, so it is flushed and closed by the end of this statement and the file is complete
    // when the function returns.
    std::ofstream(file, std::ios::binary) << text;
}

TEST(PresetFile, round_trips_and_still_loads_as_a_plain_state) {
    const Preset original = sample_preset("Warm \xe2\x80\x94 Bus");
    const std::string text = encode_preset(original);
    std::string error;
    const auto back = decode_preset(text, &error);
    ASSERT_TRUE(back) << error;
    EXPECT_EQ(back->info.name, original.info.name);
    EXPECT_EQ(back->info.description, original.info.description);
    EXPECT_EQ(back->info.author, original.info.author);
    // States are compared through their encoded text, which covers the version and the parameters
    // in one check.
    EXPECT_EQ(encode(back->state), encode(original.state));
    // A host or sorn-render --state given a preset file reads its state.
    const auto state = decode(text);
    ASSERT_TRUE(state);
    EXPECT_EQ(encode(*state), encode(original.state));
}

TEST(PresetFile, refuses_what_is_not_a_preset) {
    const std::string state = encode(sample_preset("x").state);
    // Builds a state with a chosen "preset" member by dropping the closing brace and appending the
    // member and a new brace: {...,"fields":{}} with [] becomes {...,"fields":{},"preset":[]}.
    // This needs encode to end exactly at its closing brace.
    const auto with = [&](std::string_view preset_member) {
        return state.substr(0, state.size() - 1) + ",\"preset\":" + std::string(preset_member) +
               "}";
    };
    // One byte over the longest allowed name, to test the limit at its edge.
    const std::string long_name(kMaxPresetName + 1, 'n');
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"{\"params\":", "not a saved state"},
        {state, "no \"preset\" object"},
        {with("[]"), "no \"preset\" object"},
        {with("{\"description\":\"d\"}"), "no preset name (a string of 1 to 128 bytes)"},
        {with("{\"name\":\"\"}"), "no preset name (a string of 1 to 128 bytes)"},
        {with("{\"name\":7}"), "no preset name (a string of 1 to 128 bytes)"},
        {with("{\"name\":\"" + long_name + "\"}"), "no preset name (a string of 1 to 128 bytes)"},
        {with("{\"name\":\"n\",\"author\":null}"), "a preset's description and author are strings"},
    };
    for (const auto& [text, message] : cases) {
        std::string error;
        EXPECT_FALSE(decode_preset(text, &error)) << text;
        EXPECT_EQ(error, message) << text;
    }
    std::string error;
    // The counterpart to the refusals: a name alone is enough, since description and author may be
    // absent. It also shows that the text built by the helper is otherwise valid, so the cases
    // above fail because of their preset member.
    EXPECT_TRUE(decode_preset(with("{\"name\":\"n\"}"), &error)) << error;
}

TEST(PresetFolder, file_names_never_leave_the_folder_or_hide) {
    // In "../../etc/passwd" the slashes become underscores and the leading dots go, giving
    // "_.._etc_passwd". A name with nothing left, such as "..", falls back to "Preset", and "con",
    // a reserved device name on Windows, gains an underscore. The UTF-8 literals are split before
    // the "e" because a hex escape would otherwise swallow it as another digit.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"Loud Master", "Loud Master.sornpreset"},
        {"../../etc/passwd", "_.._etc_passwd.sornpreset"},
        {"a\\b:c*d?e\"f<g>h|i", "a_b_c_d_e_f_g_h_i.sornpreset"},
        {"..", "Preset.sornpreset"},
        {" .hidden. ", "hidden.sornpreset"},
        {"con", "con_.sornpreset"},
        {"Tab\there", "Tab_here.sornpreset"},
        {"Gr\xc3\xbc\xc3\x9f"
         "e",
         "Gr\xc3\xbc\xc3\x9f"
         "e.sornpreset"},
    };
    for (const auto& [name, file] : cases) {
        const fs::path got = preset_file_name(name);
        // u8string gives UTF-8 whatever the platform's native path encoding, so the same expected
        // bytes hold on each system.
        const std::u8string text = got.u8string();
        EXPECT_EQ(std::string(text.begin(), text.end()), file) << name;
        // A path equal to its own last component has no directory part, so joining it to the
        // preset folder cannot lead elsewhere.
        EXPECT_EQ(got, got.filename()) << name;
    }
}

TEST(PresetFolder, follows_each_system_s_per_user_folder) {
    using P = std::optional<fs::path>;
#ifdef _WIN32
    // On Windows a path without a drive is not absolute, and the relative paths below must differ
    // from these in exactly that respect.
    const fs::path root = "C:/";
#else
    const fs::path root = "/";
#endif
    const P none;
    const P appdata = root / "appdata";
    const P xdg = root / "xdg";
    const P home = root / "home" / "ann";
    const P relative = fs::path("relative/dir");
    const P empty = fs::path();
    struct Case {
        P appdata, xdg, home;
        P want;
    };
    // The first usable base wins, in the order appdata, xdg, home. An empty or relative value is
    // passed over as if it were unset, and with no usable base the result is empty rather than a
    // guessed folder.
    const Case cases[] = {
        {appdata, xdg, home, *appdata / "TAV Audio" / "Sorn" / "Presets"},
        {none, xdg, home, *xdg / "TAV Audio" / "Sorn" / "Presets"},
        {none, relative, home, *home / ".local" / "share" / "TAV Audio" / "Sorn" / "Presets"},
        {empty, empty, home, *home / ".local" / "share" / "TAV Audio" / "Sorn" / "Presets"},
        {none, none, relative, none},
        {none, none, none, none},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(user_preset_folder_from(c.appdata, c.xdg, c.home, "TAV Audio", "Sorn"), c.want);
    }
}

TEST(PresetFolder, save_list_rename_delete_round_trip) {
    const ScratchFolder scratch;
    // Neither of these two levels exists yet, so the first save has to create both.
    const fs::path folder = scratch.path() / "made" / "on demand";
    std::string error;
    const auto first = save_preset(folder, sample_preset("Bright"), false, &error);
    ASSERT_TRUE(first) << error;
    ASSERT_TRUE(save_preset(folder, sample_preset("Another"), false, &error)) << error;

    auto listed = list_presets(folder);
    ASSERT_EQ(listed.size(), 2u);
    EXPECT_EQ(listed[0].preset.info.name, "Another");
    EXPECT_EQ(listed[1].preset.info.name, "Bright");
    EXPECT_EQ(encode_preset(listed[1].preset), encode_preset(sample_preset("Bright")));

    // The same name again is refused unless replacing is asked for.
    Preset changed = sample_preset("Bright");
    changed.state.params["drive"] = 1.0f;
    EXPECT_FALSE(save_preset(folder, changed, false, &error));
    EXPECT_EQ(error, "a preset file named Bright.sornpreset exists already");
    // Index 1 is Bright because the list is sorted by name, not by save order. Reading it back
    // from disk shows that the refused save left the old value of 6.5 in place.
    EXPECT_EQ(std::get<float>(list_presets(folder)[1].preset.state.params["drive"]), 6.5f);
    ASSERT_TRUE(save_preset(folder, changed, true, &error)) << error;
    EXPECT_EQ(std::get<float>(list_presets(folder)[1].preset.state.params["drive"]), 1.0f);

    // A rename onto another preset's name is refused and changes nothing.
    EXPECT_FALSE(rename_preset(*first, "Another", &error));
    // Renaming from the same path again works only if the refused rename above left the source
    // file where it was.
    const auto renamed = rename_preset(*first, "Dark", &error);
    ASSERT_TRUE(renamed) << error;
    listed = list_presets(folder);
    ASSERT_EQ(listed.size(), 2u);
    EXPECT_EQ(listed[1].preset.info.name, "Dark");
    EXPECT_EQ(listed[1].file.filename(), "Dark.sornpreset");

    ASSERT_TRUE(delete_preset(*renamed, &error)) << error;
    // The file is already gone, so a second delete reports failure instead of passing silently.
    EXPECT_FALSE(delete_preset(*renamed, &error));
    listed = list_presets(folder);
    ASSERT_EQ(listed.size(), 1u);
    // Nothing but the presets themselves: no temporary file survives.
    std::vector<std::string> names;
    // Walks the directory itself, because list_presets passes over files that are not presets and
    // would hide a leftover.
    for (const auto& entry : fs::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    EXPECT_EQ(names, std::vector<std::string>{"Another.sornpreset"});
}

TEST(PresetFolder, damaged_and_foreign_files_are_skipped_with_a_log_line) {
    const ScratchFolder scratch;
    std::string error;
    ASSERT_TRUE(save_preset(scratch.path(), sample_preset("Good"), false, &error)) << error;
    // The first 40 bytes stop in the middle of the JSON, as a write that was cut short would.
    write_text(scratch.path() / "cut.sornpreset",
               encode_preset(sample_preset("Cut")).substr(0, 40));
    write_text(scratch.path() / "state only.json", encode(sample_preset("x").state));
    write_text(scratch.path() / "notes.txt", "not a preset and not looked at");
    write_text(scratch.path() / ".Good.sornpreset.tmp123", "left by a killed save");
    fs::create_directory(scratch.path() / "folder.sornpreset");

    // Starts after the files are set up and just before the listing, so the record count below
    // belongs to that one call.
    const LogCapture log(LogLevel::warn);
    const auto listed = list_presets(scratch.path());
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0].preset.info.name, "Good");
    const auto file = [&](const char* name) { return (scratch.path() / name).string(); };
    EXPECT_TRUE(
        log.contains("Skipped preset file " + file("cut.sornpreset") + ": not a saved state"));
    EXPECT_TRUE(
        log.contains("Skipped preset file " + file("state only.json") + ": no \"preset\" object"));
    EXPECT_TRUE(
        log.contains("Skipped preset file " + file("folder.sornpreset") + ": not a regular file"));
    // One line each for the cut file, the bare state and the directory. The text file and the
    // hidden temporary file are passed over without a word.
    EXPECT_EQ(log.records().size(), 3u);
    // A folder that does not exist yet gives an empty list, not an error.
    EXPECT_TRUE(list_presets(scratch.path() / "missing").empty());
}

TEST(PresetFolder, a_save_that_cannot_write_leaves_nothing) {
    const ScratchFolder scratch;
    // A regular file occupies the path that the save wants as its folder, so creating the folder
    // fails whatever the user's permissions.
    write_text(scratch.path() / "blocker", "a file where the folder should be");
    std::string error;
    EXPECT_FALSE(save_preset(scratch.path() / "blocker", sample_preset("P"), false, &error));
    EXPECT_NE(error.find("cannot make the folder"), std::string::npos) << error;
    // Here the folder is writable and the empty name alone causes the refusal.
    EXPECT_FALSE(save_preset(scratch.path(), sample_preset(""), false, &error));
    EXPECT_EQ(scratch.names(), std::vector<std::string>{"blocker"});
}

TEST(Vst3PresetFile, round_trips_and_refuses_files_whose_chunks_lie_outside) {
    const std::array<char, 16> id{'T', 'A', 'V', 'A', 'u', 'd', 'i', 'o',
                                  'S', 'o', 'r', 'n', 'L', 'i', 'm', '1'};
    const std::string state = R"({"version":"1","params":{},"fields":{}})";
    const std::string file = make_vst3_preset_file(id, state);
    // The header takes 48 bytes and the chunk list 28: 8 for its id and count, then 20 for a
    // single entry. With this 39-byte state the file is 48 + 39 + 28 = 115 bytes.
    EXPECT_EQ(file.size(), 48 + state.size() + 28);
    std::string error;
    const auto read = read_vst3_preset_file(file, &error);
    ASSERT_TRUE(read) << error;
    // The 16 id bytes come back as 32 uppercase hex digits: 'T' is 54, 'A' is 41, and so on.
    EXPECT_EQ(read->class_id, "544156417564696F536F726E4C696D31");
    EXPECT_EQ(read->component_state, state);

    // Overwrites bytes in a copy without changing its length, so each case damages one field and
    // the other offsets stay valid. Patches containing zero bytes need an explicit length, or the
    // string would end at the first zero.
    const auto patched = [&](std::size_t at, std::string_view bytes) {
        std::string copy = file;
        copy.replace(at, bytes.size(), bytes);
        return copy;
    };
    const std::size_t list = 48 + state.size();
    // Numbers are little-endian. Offset 40 holds the list's position, here moved to 65535 in a
    // 115-byte file. A count of 2 needs 8 + 40 bytes where only 28 remain. The entry's size field,
    // at list + 20, becomes 255 although the state has 39 bytes.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {file.substr(0, 47), "not a VST3 preset file"},
        {patched(0, "VST2"), "not a VST3 preset file"},
        {patched(40, std::string("\xff\xff\x00\x00\x00\x00\x00\x00", 8)), "no chunk list"},
        {patched(list, "Lust"), "no chunk list"},
        {patched(list + 4, std::string("\x02\x00\x00\x00", 4)),
         "the chunk list runs past the end of the file"},
        {patched(list + 8, "Cont"), "no component state"},
        {patched(list + 20, std::string("\xff\x00\x00\x00\x00\x00\x00\x00", 8)),
         "the component state lies outside the file's data"},
    };
    for (const auto& [bytes, message] : cases) {
        EXPECT_FALSE(read_vst3_preset_file(bytes, &error)) << message;
        EXPECT_EQ(error, message);
    }
}

}  // namespace
}  // namespace sorn::framework
