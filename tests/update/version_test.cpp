// Which version texts count, and which count as newer than the running 0.1.2.

#include "sorn/plugin/update/version.h"
#include "sorn/plugin/update/update_manifest.h"

#include <gtest/gtest.h>

namespace sorn::plugin::update {
namespace {

// One row of the table below. A text that is not usable must not count as newer either.
struct VersionCase {
    const char* text;
    bool usable;
    bool newer;  // than 0.1.2
};

void PrintTo(const VersionCase& c, std::ostream* out) {
    *out << '"' << c.text << '"';
}

class VersionRule : public ::testing::TestWithParam<VersionCase> {};

TEST_P(VersionRule, usable_and_newer_than_the_running_version) {
    const auto& c = GetParam();
    // The parser and the comparison are both given the raw text, so they have to agree on what is
    // malformed.
    EXPECT_EQ(split_version(c.text).has_value(), c.usable) << '"' << c.text << '"';
    EXPECT_EQ(is_newer_version(c.text, kRunningVersion), c.newer) << '"' << c.text << '"';
}

INSTANTIATE_TEST_SUITE_P(
    Table, VersionRule,
    ::testing::Values(
        // newer
        VersionCase{"0.1.3", true, true}, VersionCase{"0.2", true, true},
        VersionCase{"1", true, true}, VersionCase{"0.1.2.1", true, true},
        VersionCase{"0.1.10", true, true}, VersionCase{" 0.1.3\t", true, true},
        VersionCase{"+0.+1.+3", true, true}, VersionCase{"000.001.0003", true, true},
        VersionCase{"18446744073709551615", true, true},
        // not newer
        VersionCase{"0.1.2", true, false}, VersionCase{"0.1.2.0", true, false},
        VersionCase{"0.1", true, false}, VersionCase{"0.0.9", true, false},
        VersionCase{"0.01.02", true, false},
        // not usable
        VersionCase{"0.1.3-beta", false, false}, VersionCase{"v0.1.3", false, false},
        VersionCase{"0.1.3.0.1", false, false}, VersionCase{"0..3", false, false},
        VersionCase{"", false, false}, VersionCase{"  ", false, false},
        VersionCase{".1", false, false}, VersionCase{"1.", false, false},
        VersionCase{"+", false, false}, VersionCase{"-1", false, false},
        VersionCase{"++1", false, false}, VersionCase{"0.1 .3", false, false},
        VersionCase{"18446744073709551616", false, false}));

TEST(UpdateManifest, reads_only_a_usable_string_version_and_trims_it) {
    struct Case {
        const char* body;
        // No value means the parser must return no manifest at all.
        std::optional<std::string> version;
    };
    // Unknown keys are ignored, but the root must be an object and the version a string. The row
    // that looks like the first one lacks its closing brace, so it is broken JSON.
    const Case cases[] = {
        {R"({"version":"0.1.3"})", "0.1.3"},
        {R"({"version":"  0.1.3 ","notes":[1,2],"url":null})", "0.1.3"},
        {R"({"version":"0.1.1"})", "0.1.1"},  // kept even when older
        {R"({"version":"0.1.3-beta"})", std::nullopt},
        {R"({"version":13})", std::nullopt},
        {R"({"latest":"0.1.3"})", std::nullopt},
        {R"(["0.1.3"])", std::nullopt},
        {R"({"version":"0.1.3")", std::nullopt},
        {"", std::nullopt},
        {"<html>Not found</html>", std::nullopt},
    };
    for (const auto& c : cases) {
        const auto manifest = parse_update_manifest(c.body);
        // Reduces the manifest to its version, so a refused body and a missing expectation compare
        // as equal empty optionals.
        EXPECT_EQ(manifest ? std::optional(manifest->version) : std::nullopt, c.version) << c.body;
    }
}

}  // namespace
}  // namespace sorn::plugin::update
