/*
 * Checks which addresses may go to the system's opener, by table for the predicate and once
 * through open_url itself.
 */
#include <gtest/gtest.h>

#include "sorn/framework/gui/open_url.h"

namespace sorn::framework::gui {
namespace {

TEST(OpenUrl, only_plain_web_addresses_are_handed_to_the_system) {
    struct Case {
        const char* url;
        bool ok;
    };
    // The newline case begins with a good scheme, so checking the prefix alone would accept it.
    const Case cases[] = {
        {"https://tavaudio.example/sorn/", true},
        {"http://tavaudio.example/sorn/", true},
        {"file:///etc/passwd", false},
        {"javascript:alert(1)", false},
        {"https://a.example/\nrm -rf", false},
        {"", false},
        {"--help", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(is_openable_url(c.url), c.ok) << c.url;
    EXPECT_FALSE(open_url("--version"));  // never reaches xdg-open as an option
}

}  // namespace
}  // namespace sorn::framework::gui
