// Sorn's Windows DLL with its editor embedded through "clap.gui" in a real
// top-level window, the library loaded and driven through the CLAP ABI as a
// host does. On Windows the editor draws from a timer of its own window, so
// the host offers no timer support and only runs its message loop.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "clap_host_driver.h"
#include "reference_frame.h"
#include "sorn/framework/clap/abi/ext/gui.h"
#include "win32_host_window.h"

namespace sorn::test::embed {
namespace {

using namespace sorn::test::clap_host;

// One event cut down to what the tests compare, so a whole flush can be checked against a literal
// list. Equality on the double is exact, which works because the expected values (0.0, 0.75, 1.0)
// have exact binary forms.
struct ParamEvent {
    std::uint16_t type;
    abi::clap_id id;
    double value;  // of a value event; 0 for a gesture
    bool operator==(const ParamEvent&) const = default;
};

// The parameter events a flush hands the host, in order.
std::vector<ParamEvent> flush(const Instance& sorn) {
    // The InputEvents temporary lives until the end of the full expression, so its list stays
    // valid for the whole flush call. The results are in out, which has to outlive the loop below.
    OutputEvents out;
    sorn.params().flush(sorn.plugin(), InputEvents().get(), out.get());
    std::vector<ParamEvent> events;
    for (const auto& bytes : out.events) {
        abi::clap_event_header_t header{};
        // The header is read first to learn the event's type, and only then is the full struct
        // read. Copying out of the byte buffer avoids casting it to a struct it may not be aligned
        // for.
        std::memcpy(&header, bytes.data(), sizeof header);
        if (header.type == abi::CLAP_EVENT_PARAM_VALUE) {
            abi::clap_event_param_value_t v{};
            std::memcpy(&v, bytes.data(), sizeof v);
            events.push_back({header.type, v.param_id, v.value});
        } else {
            // Whatever is not a value event is read as a gesture, so this relies on the flush
            // handing out nothing but parameter values and gestures. The header's own type is
            // kept, which tells a begin from an end.
            abi::clap_event_param_gesture_t g{};
            std::memcpy(&g, bytes.data(), sizeof g);
            events.push_back({header.type, g.param_id, 0.0});
        }
    }
    return events;
}

// The tests share one host window, while each has its own Host. An Instance is a local of the test
// body, so it is gone before host_ is, and its calls back into the host stay valid.
class ClapGuiWin32 : public ::testing::Test {
protected:
    void SetUp() override {
        // A fatal failure here keeps the test body from running. The child check matters because
        // the window outlives each test: a leftover editor would be what child() finds in place of
        // the new one.
        ASSERT_TRUE(window_.ok());
        ASSERT_EQ(window_.child(), nullptr) << "an earlier test left its editor open";
    }

    // The table belongs to the plugin, so the reference must not be used after the Instance is
    // gone. It may be kept across create and destroy, as the reopening tests do.
    static const abi::clap_plugin_gui_t& gui(const Instance& sorn) {
        const auto* g =
            static_cast<const abi::clap_plugin_gui_t*>(sorn.extension(abi::CLAP_EXT_GUI));
        EXPECT_NE(g, nullptr);
        return *g;
    }

    // The api string tells the plugin which member of the window union to read, so both have to be
    // set together. The struct itself lives just for the call.
    bool set_parent(const Instance& sorn, HWND parent) {
        abi::clap_window_t w{};
        w.api = abi::CLAP_WINDOW_API_WIN32;
        w.win32 = parent;
        return gui(sorn).set_parent(sorn.plugin(), &w);
    }

    // The order is the one CLAP asks for: create, then the parent, then show. The first step that
    // fails stops the chain, so a true result means all three succeeded.
    bool open(const Instance& sorn) {
        return gui(sorn).create(sorn.plugin(), abi::CLAP_WINDOW_API_WIN32, false) &&
               set_parent(sorn, window_.id()) && gui(sorn).show(sorn.plugin());
    }

    HostWindow& window_ = HostWindow::shared();
    Host host_;
};

TEST_F(ClapGuiWin32, offers_win32_embedding_only) {
    Instance sorn(host_);
    const abi::clap_plugin_gui_t& g = gui(sorn);
    struct Case {
        const char* api;
        bool floating;
        bool supported;
    };
    for (const Case& c : {Case{"win32", false, true}, Case{"win32", true, false},
                          Case{"x11", false, false}, Case{"cocoa", false, false}}) {
        EXPECT_EQ(g.is_api_supported(sorn.plugin(), c.api, c.floating), c.supported)
            << c.api << (c.floating ? " floating" : "");
    }
    // Both outputs start at the opposite of what is expected, so a call that returns true without
    // writing them fails the checks below.
    const char* api = nullptr;
    bool floating = true;
    ASSERT_TRUE(g.get_preferred_api(sorn.plugin(), &api, &floating));
    EXPECT_STREQ(api, "win32");
    EXPECT_FALSE(floating);
    // create has to refuse the same combinations that is_api_supported denies. Nothing was opened,
    // so there is no destroy to match.
    EXPECT_FALSE(g.create(sorn.plugin(), "x11", false));
    EXPECT_FALSE(g.create(sorn.plugin(), "win32", true));
}

TEST_F(ClapGuiWin32, draws_on_its_own_timer_sends_clicks_as_gestures_closes_and_reopens) {
    Instance sorn(host_);
    const abi::clap_plugin_gui_t& g = gui(sorn);
    const abi::clap_id listen = numeric_id("listen");

    ASSERT_TRUE(open(sorn));
    const HWND editor = window_.child();
    ASSERT_NE(editor, nullptr);
    EXPECT_NE(GetWindowLongW(editor, GWL_STYLE) & WS_CHILD, 0);
    EXPECT_EQ(HostWindow::size_of(editor), (std::array<int, 2>{1120, 720}));

    // Frames have to come from running the message loop alone, since the host calls no timer of
    // the plugin's.
    ASSERT_TRUE(window_.pump_frames(4));

    // A click on "Removed" reaches the host as one gesture at its next flush.
    const int flushes = host_.flushes_requested.load();
    HostWindow::click(editor, kRemovedX, kHeaderY);
    ASSERT_TRUE(window_.pump_frames(3));
    // The plugin has to ask for the flush itself. The count is compared with the one taken before
    // the click, because opening the editor may already have raised it.
    EXPECT_GT(host_.flushes_requested.load(), flushes);
    EXPECT_EQ(flush(sorn),
              (std::vector<ParamEvent>{{abi::CLAP_EVENT_PARAM_GESTURE_BEGIN, listen, 0.0},
                                       {abi::CLAP_EVENT_PARAM_VALUE, listen, 1.0},
                                       {abi::CLAP_EVENT_PARAM_GESTURE_END, listen, 0.0}}));
    EXPECT_EQ(sorn.value(listen), 1.0);

    g.destroy(sorn.plugin());
    EXPECT_EQ(window_.child(), nullptr);

    // A second window over the same instance shows "Removed" selected (a
    // click on it changes nothing) and takes a click on "Output".
    ASSERT_TRUE(open(sorn));
    const HWND again = window_.child();
    ASSERT_NE(again, nullptr);
    ASSERT_TRUE(window_.pump_frames(3));
    HostWindow::click(again, kRemovedX, kHeaderY);
    ASSERT_TRUE(window_.pump_frames(3));
    // "Removed" is the value 1. Had the reopened editor fallen back to 0, the click would have
    // sent a gesture to 1 and this list would hold three events.
    EXPECT_TRUE(flush(sorn).empty()) << "the reopened editor lost the value";
    HostWindow::click(again, kOutputX, kHeaderY);
    ASSERT_TRUE(window_.pump_frames(3));
    EXPECT_EQ(flush(sorn),
              (std::vector<ParamEvent>{{abi::CLAP_EVENT_PARAM_GESTURE_BEGIN, listen, 0.0},
                                       {abi::CLAP_EVENT_PARAM_VALUE, listen, 0.0},
                                       {abi::CLAP_EVENT_PARAM_GESTURE_END, listen, 0.0}}));
    EXPECT_EQ(sorn.value(listen), 0.0);
    g.destroy(sorn.plugin());
    EXPECT_EQ(window_.child(), nullptr);
}

// The scale multiplies the 1120 × 720 base size: 1.5 gives 1680 × 1080. It is set before the
// parent here and again with the window open, where it has to resize the window at once.
TEST_F(ClapGuiWin32, the_window_opens_at_the_hosts_scale) {
    Instance sorn(host_);
    const abi::clap_plugin_gui_t& g = gui(sorn);
    ASSERT_TRUE(g.create(sorn.plugin(), "win32", false));
    ASSERT_TRUE(g.set_scale(sorn.plugin(), 1.5));
    ASSERT_TRUE(set_parent(sorn, window_.id()));
    EXPECT_EQ(HostWindow::size_of(window_.child()), (std::array<int, 2>{1680, 1080}));
    // Never past what the GL context draws: scales up to 4, 16384 pixels a side.
    ASSERT_TRUE(g.set_scale(sorn.plugin(), 100.0));
    // A scale of 100 is accepted but held to 4: 1120 × 4 = 4480 and 720 × 4 = 2880.
    EXPECT_EQ(HostWindow::size_of(window_.child()), (std::array<int, 2>{4480, 2880}));
    // Both ends in one call: the width is cut to 16384, and the height of 0 is raised to 2880, the
    // minimum at scale 4. UINT32_MAX would also show a width that turned negative in a signed
    // conversion.
    std::uint32_t w = UINT32_MAX, h = 0;
    ASSERT_TRUE(g.adjust_size(sorn.plugin(), &w, &h));
    EXPECT_EQ(w, 16384u);
    EXPECT_EQ(h, 2880u);
    // Unlike adjust_size, which moves a size into range, set_size refuses one outside it and
    // leaves the window as it was.
    EXPECT_FALSE(g.set_size(sorn.plugin(), 20000, 20000));
    EXPECT_EQ(HostWindow::size_of(window_.child()), (std::array<int, 2>{4480, 2880}));
    ASSERT_TRUE(g.set_scale(sorn.plugin(), 1.0));
    EXPECT_EQ(HostWindow::size_of(window_.child()), (std::array<int, 2>{1120, 720}));
    g.destroy(sorn.plugin());
}

TEST_F(ClapGuiWin32, resizes_down_to_its_minimum_and_reopens_at_the_last_size) {
    Instance sorn(host_);
    const abi::clap_plugin_gui_t& g = gui(sorn);
    ASSERT_TRUE(open(sorn));
    EXPECT_TRUE(g.can_resize(sorn.plugin()));
    std::uint32_t w = 900, h = 600;
    ASSERT_TRUE(g.adjust_size(sorn.plugin(), &w, &h));
    EXPECT_EQ(w, 1120u);
    EXPECT_EQ(h, 720u);
    ASSERT_TRUE(window_.pump_frames(2));

    // 1400 / 1120 and 900 / 720 are both 1.25, so the layout grows evenly in both directions.
    ASSERT_TRUE(g.set_size(sorn.plugin(), 1400, 900));
    const HWND editor = window_.child();
    EXPECT_EQ(HostWindow::size_of(editor), (std::array<int, 2>{1400, 900}));
    ASSERT_TRUE(window_.pump_frames(3));
    // The header's selector where the zoomed 1120 × 720 layout puts it.
    HostWindow::click(editor, at_1400x900(kRemovedX), at_1400x900(kHeaderY));
    ASSERT_TRUE(window_.pump_frames(3));
    // Read without a flush: the click has to change the plugin's own value even before the host
    // collects the events.
    EXPECT_EQ(sorn.value(numeric_id("listen")), 1.0);
    EXPECT_FALSE(g.set_size(sorn.plugin(), 1000, 600));
    EXPECT_EQ(HostWindow::size_of(editor), (std::array<int, 2>{1400, 900}));

    // The size has to survive in the instance, since destroy takes the window with it and open
    // sets no size.
    g.destroy(sorn.plugin());
    ASSERT_TRUE(open(sorn));
    EXPECT_EQ(HostWindow::size_of(window_.child()), (std::array<int, 2>{1400, 900}));
    g.destroy(sorn.plugin());
}

TEST_F(ClapGuiWin32, a_typed_value_reaches_the_host_as_one_gesture) {
    Instance sorn(host_);
    const abi::clap_id threshold = numeric_id("threshold");
    // The host takes the focus before the editor opens, so the check below shows that opening
    // alone does not steal it.
    window_.take_keyboard();
    ASSERT_TRUE(open(sorn));
    const HWND editor = window_.child();
    ASSERT_TRUE(window_.pump_frames(3));
    EXPECT_EQ(GetFocus(), window_.id());

    HostWindow::click(editor, kThresholdValueX, threshold_value_y(720));
    ASSERT_TRUE(window_.pump_frames(2));
    EXPECT_EQ(GetFocus(), editor) << "the open entry did not take the keyboard";
    // The keys spell -6 and Return. Frames are pumped after each one so the editor handles it
    // before the next arrives.
    for (WPARAM vk : {WPARAM{VK_OEM_MINUS}, WPARAM{'6'}, WPARAM{VK_RETURN}}) {
        HostWindow::type(vk);
        ASSERT_TRUE(window_.pump_frames(2));
    }
    ASSERT_TRUE(window_.pump_frames(1));
    EXPECT_EQ(GetFocus(), window_.id()) << "the closed entry kept the keyboard";
    // Three keys give one gesture, so the half-typed text sends nothing. The host receives 0.75,
    // the parameter's value for the entry, and not the number typed.
    EXPECT_EQ(flush(sorn),
              (std::vector<ParamEvent>{{abi::CLAP_EVENT_PARAM_GESTURE_BEGIN, threshold, 0.0},
                                       {abi::CLAP_EVENT_PARAM_VALUE, threshold, 0.75},
                                       {abi::CLAP_EVENT_PARAM_GESTURE_END, threshold, 0.0}}));
    gui(sorn).destroy(sorn.plugin());
}

TEST_F(ClapGuiWin32, a_parent_that_is_no_window_is_refused_and_a_real_one_then_taken) {
    // The log is watched from before the first attempt, so that both refusals below are counted.
    LogWatch log;
    Instance sorn(host_);
    ASSERT_TRUE(gui(sorn).create(sorn.plugin(), "win32", false));
    // Two kinds of bad parent: a null handle, and a non-null one that names no window. Each has to
    // log its own error, hence the count of 2.
    for (HWND bad : {static_cast<HWND>(nullptr),
                     reinterpret_cast<HWND>(static_cast<std::uintptr_t>(0x7ffe))}) {
        EXPECT_FALSE(set_parent(sorn, bad));
    }
    EXPECT_EQ(log.count("[ERROR sorn::framework] Cannot open the editor window: no parent window"),
              2u);
    EXPECT_EQ(window_.child(), nullptr);

    // The same create still serves: a refused parent must leave the editor able to take another,
    // with no destroy and create between.
    ASSERT_TRUE(set_parent(sorn, window_.id()));
    EXPECT_TRUE(window_.pump_frames(2));
    gui(sorn).destroy(sorn.plugin());
}

// The DLL's editor in the reference state paints what the Linux build paints
// (its frame made by sorn-editor-reference-frame), but for text rasterised a
// little apart. Wine brings no GL child window to the screen, so the editor
// goes on the desktop for this one, where it is drawn and can be read back.
TEST_F(ClapGuiWin32, paints_the_linux_builds_frame_of_the_same_state) {
    namespace ref = reference;
    // Without the variable the test fails and is not skipped, so a run that lacks the Linux frame
    // cannot pass unnoticed.
    const char* named = std::getenv("SORN_LINUX_REFERENCE");
    ASSERT_NE(named, nullptr) << "SORN_LINUX_REFERENCE names no Linux frame";
    const std::string path = named;  // the DLL may change the environment
    ref::Image linux_frame;
    ASSERT_TRUE(ref::read_ppm(HostWindow::from_unix(path.c_str()), linux_frame)) << path;

    Instance sorn(host_);
    ASSERT_TRUE(sorn.activate(ref::kSampleRate, 1, ref::kBlock));
    ASSERT_TRUE(sorn.start_processing());
    const abi::clap_plugin_gui_t& g = gui(sorn);
    ASSERT_TRUE(g.create(sorn.plugin(), abi::CLAP_WINDOW_API_WIN32, false));
    ASSERT_TRUE(set_parent(sorn, GetDesktopWindow()));
    ASSERT_TRUE(g.show(sorn.plugin()));

    // The audio before the first frame, as the Linux side plays it.
    const auto audio = ref::audio();
    AudioBlock block(2, ref::kBlock, true);
    // Only whole blocks are played; frames left over at the end are dropped. With 1000 frames and
    // blocks of 256, for example, three blocks would run and 232 frames stay unplayed.
    for (std::size_t at = 0; at + ref::kBlock <= ref::kFrames; at += ref::kBlock) {
        for (std::size_t c = 0; c < 2; ++c)
            std::copy_n(audio[c].begin() + static_cast<std::ptrdiff_t>(at), ref::kBlock,
                        block.input[c].begin());
        ASSERT_EQ(block.process(sorn), abi::CLAP_PROCESS_CONTINUE);
    }
    // The editor is a child of the desktop here, so window_.child() would not find it; the handle
    // comes from the pumping instead.
    const HWND editor = HostWindow::pump_any_frames(ref::kEditorFrames);
    ASSERT_NE(editor, nullptr);
    // The pixels are read back from the screen, so this has to happen before destroy closes the
    // window.
    ref::Image windows_frame{ref::kWidth, ref::kHeight,
                             HostWindow::screen_pixels(editor, ref::kWidth, ref::kHeight)};
    g.destroy(sorn.plugin());

    const double off = ref::share_off(windows_frame, linux_frame, 16);
    std::printf("%.3f %% of the pixels off by more than 16 levels\n", off * 100);
    // The share is a fraction, so 0.02 allows 2 % of the pixels. This check is not fatal, so that
    // the code below still runs and saves the frame for comparison.
    EXPECT_LE(off, 0.02) << off * 100 << " % of the pixels are off by more than 16 levels";
    if (off > 0.02) {
        // Written beside the Linux frame, under its name with a suffix, so the reference itself is
        // not overwritten.
        const std::string mine = path + ".clap-win32.ppm";
        ref::write_ppm(HostWindow::from_unix(mine.c_str()), windows_frame);
        ADD_FAILURE() << "the DLL's frame is in " << mine;
    }
}

TEST_F(ClapGuiWin32, destroying_the_instance_with_its_editor_open_closes_the_window) {
    {
        // The inner scope ends the instance while it is active and its editor open, with no
        // destroy call before it. The host window outlives it and can then be checked for a
        // leftover child.
        Instance sorn(host_);
        ASSERT_TRUE(sorn.activate(48000.0));
        ASSERT_TRUE(open(sorn));
        ASSERT_TRUE(window_.pump_frames(2));
    }
    EXPECT_EQ(window_.child(), nullptr);
}

}  // namespace
}  // namespace sorn::test::embed
