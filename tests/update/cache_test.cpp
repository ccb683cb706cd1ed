// The cache file: its exact text, what reading forgives, where it lives.

#include "sorn/plugin/update/update_cache.h"
#include "update/test_files.h"

#include <gtest/gtest.h>

namespace sorn::plugin::update {
namespace {

// The text is compared byte for byte: no spaces, a fixed key order, and null rather than a missing
// key when no version is known.
TEST(UpdateCache, is_written_compactly_with_checked_before_latest) {
    EXPECT_EQ(encode_update_cache(1700000000, std::string("0.1.3")),
              R"({"checked":1700000000,"latest":"0.1.3"})");
    EXPECT_EQ(encode_update_cache(0, std::nullopt), R"({"checked":0,"latest":null})");
}

// The two fields are judged separately, so a bad "checked" does not cost a good "latest". Text
// that is not complete JSON loses both, even when its fields look intact, as in the case that
// lacks only the closing brace.
TEST(UpdateCache, reading_keeps_what_is_well_formed_and_forgives_the_rest) {
    struct Case {
        const char* text;
        std::optional<std::uint64_t> checked;
        std::optional<std::string> latest;
    };
    // 18446744073709551615 is the largest 64-bit unsigned value and must survive; one more has to
    // be dropped, not wrapped to 0. Negative, fractional and quoted times are dropped as well.
    const Case cases[] = {
        {R"({"checked":1700000000,"latest":"0.1.3"})", 1700000000, "0.1.3"},
        {R"({"latest":"0.1.5","checked":5})", 5, "0.1.5"},
        {R"({"checked":18446744073709551615,"latest":null})", 18446744073709551615u, std::nullopt},
        // Texts we never write still count where they make sense.
        {R"({"checked":5,"latest":"not a version"})", 5, "not a version"},
        {R"({"checked":-5,"latest":"0.1.5"})", std::nullopt, "0.1.5"},
        {R"({"checked":5.0,"latest":1})", std::nullopt, std::nullopt},
        {R"({"checked":"5"})", std::nullopt, std::nullopt},
        {R"({"checked":18446744073709551616})", std::nullopt, std::nullopt},
        {R"([5,"0.1.5"])", std::nullopt, std::nullopt},
        // Malformed: as if there were no cache.
        {R"({"checked":5,"latest":"0.1.5")", std::nullopt, std::nullopt},
        {"", std::nullopt, std::nullopt},
        {"\xff\xfe{}", std::nullopt, std::nullopt},
    };
    test::TemporaryFolder folder;
    const auto file = folder.path() / "update.json";
    for (const auto& c : cases) {
        test::write_text(file, c.text);
        const auto cache = read_update_cache(file);
        EXPECT_EQ(cache.checked, c.checked) << c.text;
        EXPECT_EQ(cache.latest, c.latest) << c.text;
    }
    // A missing file gives the same empty result as a malformed one, so callers need no separate
    // check for existence.
    const auto missing = read_update_cache(folder.path() / "absent.json");
    EXPECT_FALSE(missing.checked || missing.latest);
    // A folder where the file should be cannot be read as text.
    const auto as_folder = read_update_cache(folder.path());
    EXPECT_FALSE(as_folder.checked || as_folder.latest);
}

// Age is the current time minus the checked time, and it must stay below 86400 seconds: 86399 is
// still fresh, 86400 is not.
TEST(UpdateCache, is_fresh_for_one_day_less_a_second) {
    const UpdateCache cache{1000000, std::nullopt};
    EXPECT_TRUE(is_fresh(cache, 1000000 + 3600));
    EXPECT_TRUE(is_fresh(cache, 1000000 + 86399));
    EXPECT_FALSE(is_fresh(cache, 1000000 + 86400));
    EXPECT_TRUE(is_fresh(cache, 1000000 - 500000));  // checked in the future: age 0
    // Without a checked time there is no age to judge, so an empty cache is never fresh and leads
    // to a new request.
    EXPECT_FALSE(is_fresh(UpdateCache{}, 1000000));
}

TEST(UpdateCache, writing_makes_the_folders_and_replaces_the_file_whole) {
    test::TemporaryFolder folder;
    const auto file = cache_file_in(folder.path());
    EXPECT_EQ(file, folder.path() / "TAV Audio" / "Sorn" / "update.json");

    // The first write has to create both folders; the second meets an existing file, and its text
    // must replace the old one completely.
    ASSERT_TRUE(write_update_cache(file, R"({"checked":1,"latest":"0.1.3"})"));
    ASSERT_TRUE(write_update_cache(file, R"({"checked":2,"latest":null})"));
    EXPECT_EQ(test::read_text(file), R"({"checked":2,"latest":null})");
    // Nothing but the cache is left behind.
    std::size_t entries = 0;
    // Counting the entries would reveal a helper file left beside the cache by either write.
    for ([[maybe_unused]] const auto& entry :
         std::filesystem::directory_iterator(file.parent_path()))
        ++entries;
    EXPECT_EQ(entries, 1u);

    // A file standing where a folder must be makes the write fail, quietly.
    test::write_text(folder.path() / "blocked", "");
    // The failure has to arrive as false: an exception here would fail the test.
    EXPECT_FALSE(write_update_cache(folder.path() / "blocked" / "Sorn" / "update.json", "{}"));
}

// The first usable folder wins. Empty and relative paths count as unset, and only the home folder
// gets ".config" appended; with nothing usable there is no folder at all.
TEST(UpdateCache, folder_comes_from_appdata_then_xdg_config_home_then_home) {
    using P = std::optional<std::filesystem::path>;
    // Absolute on this platform ("/" here, a drive's root on Windows).
    const auto root = std::filesystem::temp_directory_path().root_path();
    // The paths need a root because relative ones are skipped. They are only compared as values,
    // so none of them has to exist.
    const P a = root / "a", x = root / "x", h = root / "h";
    struct Case {
        P appdata, xdg, home, expected;
    };
    const Case cases[] = {
        {a, x, h, a},
        {std::nullopt, x, h, x},
        {std::nullopt, std::nullopt, h, *h / ".config"},
        {P(""), P(""), h, *h / ".config"},
        {P("relative"), P("relative"), h, *h / ".config"},
        {std::nullopt, std::nullopt, std::nullopt, std::nullopt},
        {std::nullopt, std::nullopt, P(""), std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(app_data_folder(c.appdata, c.xdg, c.home), c.expected)
            << c.appdata.value_or("-") << ' ' << c.xdg.value_or("-") << ' ' << c.home.value_or("-");
}

}  // namespace
}  // namespace sorn::plugin::update
