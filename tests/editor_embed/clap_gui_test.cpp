// Sorn's editor embedded through "clap.gui" in a real X window, the library
// loaded and driven through the CLAP ABI as a host does: the host's run loop
// (timer support and fd support) draws the frames and delivers the events.
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <thread>

#include "clap_host_driver.h"
#include "sorn/framework/clap/abi/ext/gui.h"
#include "sorn/framework/clap/abi/ext/posix_fd_support.h"
#include "sorn/framework/clap/abi/ext/timer_support.h"
#include "x_host_window.h"
#include "x_paint_counter.h"

namespace sorn::test::embed {
namespace {

using namespace sorn::test::clap_host;

// The host's run loop: what the plug-in registered, and the ticks it gets.
struct RunLoop {
    std::map<abi::clap_id, std::uint32_t> timers;  // id → period in ms
    std::set<int> fds;
    // Ids count up and are not handed out twice, so an editor that reopens gets a different id
    // from the one it gave back.
    abi::clap_id next_id = 7;
    // When set, register_timer fails and leaves both the map and the caller's id untouched: the
    // host has the extension but no timer to give.
    bool refuse_timers = false;
};
// The callbacks below ignore their host argument and reach the running test's loop through this
// pointer. SetUp sets it and TearDown clears it. An Instance is a local of the test body, so it is
// destroyed, and can still unregister what it holds, before TearDown runs.
RunLoop* g_loop = nullptr;

bool register_timer(const abi::clap_host_t*, std::uint32_t period_ms, abi::clap_id* id) {
    if (g_loop->refuse_timers) return false;
    *id = g_loop->next_id++;
    g_loop->timers[*id] = period_ms;
    return true;
}
// Erasing tells whether the id was there, so an unknown timer, or the same one given back twice,
// is answered with false.
bool unregister_timer(const abi::clap_host_t*, abi::clap_id id) {
    return g_loop->timers.erase(id) == 1;
}
const abi::clap_host_timer_support_t kHostTimers{&register_timer, &unregister_timer};

// Accepts a descriptor only if it asks for read events and is not registered yet: insert reports
// false for a duplicate. The flags are not stored, since run delivers read events alone.
bool register_fd(const abi::clap_host_t*, int fd, abi::clap_posix_fd_flags_t flags) {
    return (flags & abi::CLAP_POSIX_FD_READ) != 0 && g_loop->fds.insert(fd).second;
}
bool modify_fd(const abi::clap_host_t*, int fd, abi::clap_posix_fd_flags_t) {
    return g_loop->fds.count(fd) == 1;
}
bool unregister_fd(const abi::clap_host_t*, int fd) {
    return g_loop->fds.erase(fd) == 1;
}
const abi::clap_host_posix_fd_support_t kHostFds{&register_fd, &modify_fd, &unregister_fd};

// Plays the host around one test: a real window as the parent, the extension tables above and a
// run loop turned by hand. The loop has no thread or clock, so its timers and descriptors are
// served only inside run, and a test decides when the editor gets its ticks.
class ClapGui : public ::testing::Test {
protected:
    void SetUp() override {
        // A fatal failure in SetUp makes gtest skip the test body, so without an X server the
        // tests stop here.
        ASSERT_TRUE(window_.ok()) << "needs an X server (run under xvfb-run)";
        g_loop = &loop_;
        // The lambda reads offer_timers_ at each query, so a test can withdraw or restore timer
        // support after SetUp.
        host_.more_extensions = [this](const std::string& id) -> const void* {
            if (id == abi::CLAP_EXT_TIMER_SUPPORT && offer_timers_) return &kHostTimers;
            if (id == abi::CLAP_EXT_POSIX_FD_SUPPORT) return &kHostFds;
            return nullptr;
        };
    }
    void TearDown() override {
        EXPECT_EQ(window_.errors(), 0) << "X errors on the host's connection";
        g_loop = nullptr;
    }

    const abi::clap_plugin_gui_t& gui(const Instance& sorn) {
        const auto* g =
            static_cast<const abi::clap_plugin_gui_t*>(sorn.extension(abi::CLAP_EXT_GUI));
        EXPECT_NE(g, nullptr);
        return *g;
    }

    // The host's run loop turning `ticks` times: events first, then the timer.
    void run(const Instance& sorn, int ticks) {
        // A tick is one read event for each registered descriptor and one call for each timer; the
        // period is not waited for. A failed assertion here leaves run, not the test that called
        // it.
        const auto* timer = static_cast<const abi::clap_plugin_timer_support_t*>(
            sorn.extension(abi::CLAP_EXT_TIMER_SUPPORT));
        const auto* fd = static_cast<const abi::clap_plugin_posix_fd_support_t*>(
            sorn.extension(abi::CLAP_EXT_POSIX_FD_SUPPORT));
        ASSERT_NE(timer, nullptr);
        ASSERT_NE(fd, nullptr);
        for (int i = 0; i < ticks; ++i) {
            for (int f : loop_.fds)
                fd->on_fd(sorn.plugin(), f, abi::CLAP_POSIX_FD_READ);
            for (const auto& [id, period] : loop_.timers)
                timer->on_timer(sorn.plugin(), id);
        }
    }

    // Keeps the order that embedding needs: create, then set_parent, then show. It stops at the
    // first refusal and returns false, so a refused create is not followed by a parent.
    bool open(const Instance& sorn) {
        const abi::clap_plugin_gui_t& g = gui(sorn);
        if (!g.create(sorn.plugin(), abi::CLAP_WINDOW_API_X11, false)) return false;
        abi::clap_window_t parent{};
        parent.api = abi::CLAP_WINDOW_API_X11;
        parent.x11 = window_.id();
        return g.set_parent(sorn.plugin(), &parent) && g.show(sorn.plugin());
    }

    HostWindow window_;
    RunLoop loop_;
    bool offer_timers_ = true;
    Host host_;
};

TEST_F(ClapGui, offers_x11_embedding_only) {
    Instance sorn(host_);
    const abi::clap_plugin_gui_t& g = gui(sorn);
    struct Case {
        const char* api;
        bool floating;
        bool supported;
    };
    for (const Case& c :
         {Case{"x11", false, true}, Case{"x11", true, false}, Case{"win32", false, false},
          Case{"wayland", false, false}, Case{"cocoa", false, false}}) {
        EXPECT_EQ(g.is_api_supported(sorn.plugin(), c.api, c.floating), c.supported)
            << c.api << (c.floating ? " floating" : "");
    }
    // Both variables start with the wrong answer, so the call has to write them for the checks to
    // pass.
    const char* api = nullptr;
    bool floating = true;
    ASSERT_TRUE(g.get_preferred_api(sorn.plugin(), &api, &floating));
    EXPECT_STREQ(api, "x11");
    EXPECT_FALSE(floating);
    EXPECT_FALSE(g.create(sorn.plugin(), "x11", true));
    EXPECT_FALSE(g.create(sorn.plugin(), "win32", false));
    EXPECT_TRUE(loop_.timers.empty());
}

TEST_F(ClapGui, the_size_follows_the_hosts_scale) {
    Instance sorn(host_);
    const abi::clap_plugin_gui_t& g = gui(sorn);
    ASSERT_TRUE(g.create(sorn.plugin(), "x11", false));
    std::uint32_t w = 0, h = 0;
    ASSERT_TRUE(g.get_size(sorn.plugin(), &w, &h));
    EXPECT_EQ(w, 1120u);
    EXPECT_EQ(h, 720u);
    // Sizes here are in pixels, so scale 1.5 turns 1120 x 720 into 1680 x 1080. A scale of zero is
    // refused, and so is 800 x 600, which is below the minimum.
    ASSERT_TRUE(g.set_scale(sorn.plugin(), 1.5));
    ASSERT_TRUE(g.get_size(sorn.plugin(), &w, &h));
    EXPECT_EQ(w, 1680u);
    EXPECT_EQ(h, 1080u);
    EXPECT_FALSE(g.set_scale(sorn.plugin(), 0.0));
    EXPECT_FALSE(g.set_size(sorn.plugin(), 800, 600));

    // The window opens at the scaled size.
    abi::clap_window_t parent{};
    parent.api = "x11";
    parent.x11 = window_.id();
    ASSERT_TRUE(g.set_parent(sorn.plugin(), &parent));
    EXPECT_EQ(window_.size_of(window_.child()), (std::array<int, 2>{1680, 1080}));
    // With the window already open, a new scale resizes it at once, without a tick of the run loop
    // between.
    ASSERT_TRUE(g.set_scale(sorn.plugin(), 1.0));
    EXPECT_EQ(window_.size_of(window_.child()), (std::array<int, 2>{1120, 720}));
    g.destroy(sorn.plugin());
}

TEST_F(ClapGui, draws_from_the_hosts_run_loop_sends_clicks_as_gestures_closes_and_reopens) {
    Instance sorn(host_);
    const abi::clap_plugin_gui_t& g = gui(sorn);
    const abi::clap_id listen = numeric_id("listen");

    ASSERT_TRUE(open(sorn));
    ASSERT_EQ(loop_.timers.size(), 1u);
    EXPECT_EQ(loop_.timers.begin()->second, 16u);
    ASSERT_EQ(loop_.fds.size(), 1u);
    const Window editor = window_.child();
    ASSERT_NE(editor, 0u);
    EXPECT_EQ(window_.size_of(editor), (std::array<int, 2>{1120, 720}));

    run(sorn, 4);
    EXPECT_EQ(window_.pixel(editor, kBgX, kBgY), kBg);

    // A click on "Removed" reaches the host as one gesture at its next flush.
    const int flushes = host_.flushes_requested.load();
    window_.click(editor, kRemovedX, kHeaderY);
    run(sorn, 3);
    EXPECT_GT(host_.flushes_requested.load(), flushes);
    OutputEvents out;
    sorn.params().flush(sorn.plugin(), InputEvents().get(), out.get());
    ASSERT_EQ(out.events.size(), 3u);
    std::vector<std::uint16_t> types;
    for (const auto& bytes : out.events) {
        // Events are kept as raw bytes, so they are copied into typed structs instead of being
        // cast, which avoids alignment and aliasing trouble.
        abi::clap_event_header_t header{};
        std::memcpy(&header, bytes.data(), sizeof header);
        types.push_back(header.type);
        // Reading the middle event, a parameter value, as a gesture works because both structs
        // hold param_id directly after the header.
        abi::clap_event_param_gesture_t gesture{};
        std::memcpy(&gesture, bytes.data(), sizeof gesture);
        EXPECT_EQ(gesture.param_id, listen);
    }
    EXPECT_EQ(types, (std::vector<std::uint16_t>{abi::CLAP_EVENT_PARAM_GESTURE_BEGIN,
                                                 abi::CLAP_EVENT_PARAM_VALUE,
                                                 abi::CLAP_EVENT_PARAM_GESTURE_END}));
    abi::clap_event_param_value_t value{};
    std::memcpy(&value, out.events[1].data(), sizeof value);
    EXPECT_EQ(value.value, 1.0);
    EXPECT_EQ(sorn.value(listen), 1.0);

    // Closing gives the host back its timer and descriptor and drops the window.
    g.destroy(sorn.plugin());
    EXPECT_TRUE(loop_.timers.empty());
    EXPECT_TRUE(loop_.fds.empty());
    EXPECT_EQ(window_.child(), 0u);

    // A second window over the same instance draws at once with its values.
    ASSERT_TRUE(open(sorn));
    const Window again = window_.child();
    ASSERT_NE(again, 0u);
    run(sorn, 3);
    EXPECT_EQ(window_.pixel(again, kBgX, kBgY), kBg);
    // The value belongs to the instance, not to the window, so it outlives destroy.
    EXPECT_EQ(sorn.value(listen), 1.0);
    g.destroy(sorn.plugin());
}

TEST_F(ClapGui, resizes_freely_down_to_its_minimum_and_reopens_at_the_last_size) {
    Instance sorn(host_);
    const abi::clap_plugin_gui_t& g = gui(sorn);
    ASSERT_TRUE(g.create(sorn.plugin(), "x11", false));
    EXPECT_TRUE(g.can_resize(sorn.plugin()));
    abi::clap_gui_resize_hints_t hints{false, false, true, 7, 7};
    ASSERT_TRUE(g.get_resize_hints(sorn.plugin(), &hints));
    EXPECT_TRUE(hints.can_resize_horizontally);
    EXPECT_TRUE(hints.can_resize_vertically);
    EXPECT_FALSE(hints.preserve_aspect_ratio);

    struct Case {
        double scale;
        std::uint32_t w, h, want_w, want_h;
    };
    for (const Case& c : {Case{1.0, 800, 600, 1120, 720}, Case{1.0, 1400, 500, 1400, 720},
                          Case{1.0, 1000, 900, 1120, 900}, Case{1.0, 1400, 900, 1400, 900},
                          Case{1.5, 1000, 2000, 1680, 2000}, Case{1.25, 1399, 899, 1400, 900}}) {
        ASSERT_TRUE(g.set_scale(sorn.plugin(), c.scale));
        std::uint32_t w = c.w, h = c.h;
        ASSERT_TRUE(g.adjust_size(sorn.plugin(), &w, &h));
        EXPECT_EQ(w, c.want_w) << c.w << " x " << c.h << " at " << c.scale;
        EXPECT_EQ(h, c.want_h) << c.w << " x " << c.h << " at " << c.scale;
    }
    ASSERT_TRUE(g.set_scale(sorn.plugin(), 1.0));

    // The host grows its window and then the editor: the layout follows, with
    // the background to the far corner and the header's selector at the new
    // right edge.
    abi::clap_window_t parent{};
    parent.api = "x11";
    parent.x11 = window_.id();
    ASSERT_TRUE(g.set_parent(sorn.plugin(), &parent));
    ASSERT_TRUE(g.show(sorn.plugin()));
    run(sorn, 2);
    const auto state = sorn.save();
    window_.resize(1400, 900);
    ASSERT_TRUE(g.set_size(sorn.plugin(), 1400, 900));
    EXPECT_EQ(sorn.save(), state) << "the editor's size went into the saved state";
    const Window editor = window_.child();
    EXPECT_EQ(window_.size_of(editor), (std::array<int, 2>{1400, 900}));
    run(sorn, 3);
    EXPECT_EQ(window_.pixel(editor, 1395, 895), kBg);
    window_.click(editor, at_1400x900(kRemovedX), at_1400x900(kHeaderY));
    run(sorn, 3);
    EXPECT_EQ(sorn.value(numeric_id("listen")), 1.0);

    // Below the minimum set_size is refused and changes nothing.
    LogWatch log;
    EXPECT_FALSE(g.set_size(sorn.plugin(), 1000, 600));
    EXPECT_TRUE(
        log.contains("[ERROR sorn::framework] Editor: set_size 1000 x 600 is below the smallest "
                     "size 1120 x 720"));
    EXPECT_EQ(window_.size_of(editor), (std::array<int, 2>{1400, 900}));

    // A new window over the same instance comes back at the last size.
    g.destroy(sorn.plugin());
    std::uint32_t w = 0, h = 0;
    ASSERT_TRUE(g.create(sorn.plugin(), "x11", false));
    ASSERT_TRUE(g.get_size(sorn.plugin(), &w, &h));
    EXPECT_EQ(w, 1400u);
    EXPECT_EQ(h, 900u);
    ASSERT_TRUE(g.set_parent(sorn.plugin(), &parent));
    EXPECT_EQ(window_.size_of(window_.child()), (std::array<int, 2>{1400, 900}));
    g.destroy(sorn.plugin());
}

// No size a host can ask for takes the window past what the GL context can
// draw: 16384 pixels a side here (Mesa's limit and the editor's own), scale
// factors 0.5 to 4. A larger drawable crashes the driver on the next frame.
TEST_F(ClapGui, sizes_and_scales_are_kept_within_what_the_gl_context_can_draw) {
    Instance sorn(host_);
    const abi::clap_plugin_gui_t& g = gui(sorn);
    ASSERT_TRUE(g.create(sorn.plugin(), "x11", false));
    const auto size = [&] {
        std::uint32_t w = 0, h = 0;
        EXPECT_TRUE(g.get_size(sorn.plugin(), &w, &h));
        return std::array<std::uint32_t, 2>{w, h};
    };
    struct ScaleCase {
        double scale;
        std::array<std::uint32_t, 2> size;
    };
    for (const ScaleCase& c : {ScaleCase{100.0, {4480, 2880}}, ScaleCase{4.0, {4480, 2880}},
                               ScaleCase{0.1, {560, 360}}, ScaleCase{1e-30, {560, 360}}}) {
        ASSERT_TRUE(g.set_scale(sorn.plugin(), c.scale)) << c.scale;
        EXPECT_EQ(size(), c.size) << c.scale;
    }
    struct AdjustCase {
        double scale;
        std::uint32_t w, h, want_w, want_h;
    };
    for (const AdjustCase& c :
         {AdjustCase{1.0, UINT32_MAX, UINT32_MAX, 16384, 16384},
          AdjustCase{1.0, 40000, 800, 16384, 800}, AdjustCase{1.0, 16384, 16384, 16384, 16384},
          AdjustCase{4.0, UINT32_MAX, 0, 16384, 2880}, AdjustCase{0.5, 0, 1u << 31, 560, 16384}}) {
        ASSERT_TRUE(g.set_scale(sorn.plugin(), c.scale));
        std::uint32_t w = c.w, h = c.h;
        ASSERT_TRUE(g.adjust_size(sorn.plugin(), &w, &h));
        EXPECT_EQ(w, c.want_w) << c.w << " x " << c.h << " at " << c.scale;
        EXPECT_EQ(h, c.want_h) << c.w << " x " << c.h << " at " << c.scale;
    }

    // Beyond the largest size set_size is refused and changes nothing.
    ASSERT_TRUE(g.set_scale(sorn.plugin(), 1.0));
    LogWatch log;
    EXPECT_FALSE(g.set_size(sorn.plugin(), 16385, 900));
    EXPECT_FALSE(g.set_size(sorn.plugin(), 32767, 32767));
    EXPECT_TRUE(
        log.contains("[ERROR sorn::framework] Editor: set_size 16385 x 900 is beyond the "
                     "largest size 16384 x 16384"));
    EXPECT_EQ(size(), (std::array<std::uint32_t, 2>{1120, 720}));
    // The largest size, then a larger scale: the logical size shrinks to fit.
    ASSERT_TRUE(g.set_size(sorn.plugin(), 16384, 10000));
    ASSERT_TRUE(g.set_scale(sorn.plugin(), 2.0));
    EXPECT_EQ(size(), (std::array<std::uint32_t, 2>{16384, 16384}));
    ASSERT_TRUE(g.set_scale(sorn.plugin(), 1.0));
    EXPECT_EQ(size(), (std::array<std::uint32_t, 2>{8192, 8192}));
    ASSERT_TRUE(g.set_size(sorn.plugin(), 1120, 720));

    // An open window follows the clamped scale, and draws.
    abi::clap_window_t parent{};
    parent.api = "x11";
    parent.x11 = window_.id();
    ASSERT_TRUE(g.set_scale(sorn.plugin(), 3.0));
    ASSERT_TRUE(g.set_parent(sorn.plugin(), &parent));
    ASSERT_TRUE(g.show(sorn.plugin()));
    EXPECT_EQ(window_.size_of(window_.child()), (std::array<int, 2>{3360, 2160}));
    ASSERT_TRUE(g.set_scale(sorn.plugin(), 100.0));
    EXPECT_EQ(window_.size_of(window_.child()), (std::array<int, 2>{4480, 2880}));
    EXPECT_FALSE(g.set_size(sorn.plugin(), 20000, 20000));
    EXPECT_EQ(window_.size_of(window_.child()), (std::array<int, 2>{4480, 2880}));
    run(sorn, 2);
    // The window's top left corner is on the screen; the header's margin there.
    EXPECT_EQ(window_.pixel(window_.child(), 16, 16), kBg);
    g.destroy(sorn.plugin());
}

TEST_F(ClapGui, a_typed_value_reaches_the_host_as_one_gesture_and_the_host_sees_no_keys) {
    Instance sorn(host_);
    const abi::clap_id threshold = numeric_id("threshold");
    window_.take_keyboard();
    ASSERT_TRUE(open(sorn));
    const Window editor = window_.child();
    run(sorn, 3);
    // Resized first: the value row stands where the new layout puts it.
    window_.resize(1400, 900);
    ASSERT_TRUE(gui(sorn).set_size(sorn.plugin(), 1400, 900));
    run(sorn, 3);
    EXPECT_EQ(window_.focus(), window_.id());

    window_.click(editor, at_1400x900(kThresholdValueX), at_1400x900(threshold_value_y(720)));
    run(sorn, 2);
    EXPECT_EQ(window_.focus(), editor) << "the open entry did not take the keyboard";
    for (KeySym k : {XK_minus, XK_6}) {
        window_.type(k);
        run(sorn, 2);
    }
    window_.type(XK_Return);
    run(sorn, 3);
    EXPECT_EQ(window_.key_presses(), 0) << "the host saw keys typed into the entry";
    EXPECT_EQ(window_.focus(), window_.id()) << "the closed entry kept the keyboard";

    OutputEvents out;
    sorn.params().flush(sorn.plugin(), InputEvents().get(), out.get());
    std::vector<std::uint16_t> types;
    for (const auto& bytes : out.events) {
        abi::clap_event_header_t header{};
        std::memcpy(&header, bytes.data(), sizeof header);
        types.push_back(header.type);
    }
    EXPECT_EQ(types, (std::vector<std::uint16_t>{abi::CLAP_EVENT_PARAM_GESTURE_BEGIN,
                                                 abi::CLAP_EVENT_PARAM_VALUE,
                                                 abi::CLAP_EVENT_PARAM_GESTURE_END}));
    EXPECT_EQ(sorn.value(threshold), 0.75);  // -6 dB of -24..0 dB

    // With the entry closed, keys are the host's again.
    window_.type(XK_space);
    EXPECT_EQ(window_.key_presses(), 1);
    gui(sorn).destroy(sorn.plugin());
}

TEST_F(ClapGui, a_state_load_with_the_editor_open_redraws_it) {
    Instance sorn(host_);
    ASSERT_TRUE(open(sorn));
    run(sorn, 2);
    // The state loaded is the instance's own, taken a moment before. No tick of the run loop comes
    // between the load and the pixel, only the main-thread callback.
    const auto state = sorn.save();
    ASSERT_TRUE(sorn.load(state));
    sorn.run_main_thread();  // the rescan and the editor's redraw
    EXPECT_EQ(window_.pixel(window_.child(), kBgX, kBgY), kBg);
    gui(sorn).destroy(sorn.plugin());
}

TEST_F(ClapGui, without_a_host_timer_the_editor_is_refused_cleanly) {
    offer_timers_ = false;
    LogWatch log;
    Instance sorn(host_);
    EXPECT_FALSE(gui(sorn).create(sorn.plugin(), "x11", false));
    EXPECT_TRUE(log.contains("[ERROR sorn::framework] Editor: the host offers no timer support"));
    EXPECT_EQ(window_.child(), 0u);

    // The same instance tries again. The host now offers the extension but turns the registration
    // down, which is a separate failure with its own message.
    offer_timers_ = true;
    loop_.refuse_timers = true;
    EXPECT_FALSE(gui(sorn).create(sorn.plugin(), "x11", false));
    EXPECT_TRUE(log.contains("[ERROR sorn::framework] Editor: the host refused a frame timer"));
}

TEST_F(ClapGui, destroying_the_instance_with_its_editor_open_cleans_up) {
    {
        // The inner scope ends the instance while it is active and its window is open, without a
        // call to the gui's destroy. Its own teardown has to give back the timer and the
        // descriptor and remove the window, which the checks after the scope confirm.
        Instance sorn(host_);
        ASSERT_TRUE(sorn.activate(48000.0));
        ASSERT_TRUE(open(sorn));
        run(sorn, 2);
    }
    EXPECT_TRUE(loop_.timers.empty());
    EXPECT_TRUE(loop_.fds.empty());
    EXPECT_EQ(window_.child(), 0u);
}

// An open editor that nothing happens to paints nothing: the host's timer
// ticks, silence flows, and the window keeps its last picture. A value the
// host sets is painted on the next tick. The CPU the idle ticks took is
// recorded for the note (not judged: machines differ).
TEST_F(ClapGui, an_idle_editor_paints_nothing_and_a_host_change_is_painted_the_next_tick) {
    Instance sorn(host_);
    ASSERT_TRUE(sorn.activate(48000.0, 1, 4800));
    ASSERT_TRUE(sorn.start_processing());
    AudioBlock silence(2, 4800, true);
    const auto play = [&](int blocks) {
        for (int i = 0; i < blocks; ++i)
            ASSERT_EQ(silence.process(sorn), abi::CLAP_PROCESS_CONTINUE);
    };
    ASSERT_TRUE(open(sorn));
    PaintCounter paints;
    ASSERT_TRUE(paints.watch(window_.child())) << "the server has no DAMAGE extension";
    play(32);  // a scope window's worth of silence
    int quiet = 0;
    for (int i = 0; i < 3000 && quiet < 10; ++i) {
        run(sorn, 1);
        quiet = paints.painted() ? 0 : quiet + 1;
    }
    ASSERT_EQ(quiet, 10) << "the editor never stopped painting";

    int painted = 0;
    rusage before{};
    getrusage(RUSAGE_SELF, &before);
    const auto start = std::chrono::steady_clock::now();
    AudioBlock tick_of_silence(2, 768, true);  // 16 ms at 48 kHz: audio in real time
    for (int i = 0; i < 120; ++i) {
        ASSERT_EQ(tick_of_silence.process(sorn), abi::CLAP_PROCESS_CONTINUE);
        run(sorn, 1);
        painted += paints.painted() ? 1 : 0;
        std::this_thread::sleep_for(std::chrono::milliseconds(16));  // the host's timer period
    }
    rusage after{};
    getrusage(RUSAGE_SELF, &after);
    EXPECT_EQ(painted, 0) << "ticks that painted while nothing changed";
    const auto cpu = [](const rusage& r) {
        return static_cast<double>(r.ru_utime.tv_sec + r.ru_stime.tv_sec) +
               static_cast<double>(r.ru_utime.tv_usec + r.ru_stime.tv_usec) * 1e-6;
    };
    const double wall =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const double share = 100.0 * (cpu(after) - cpu(before)) / wall;
    RecordProperty("idle_cpu_percent", std::to_string(share));
    std::printf("idle editor with silence flowing: %.2f %% of a core\n", share);

    InputEvents in;
    in.value(numeric_id("threshold"), 0.3);
    OutputEvents ignored;
    sorn.params().flush(sorn.plugin(), in.get(), ignored.get());
    run(sorn, 1);
    EXPECT_TRUE(paints.painted()) << "the host's value was not painted on the next tick";
    sorn.stop_processing();
    gui(sorn).destroy(sorn.plugin());
}

// The A/B switch's active half ("A" or "B", filled TEXT) in the header's
// strip left of the Stage selector: the first run of at least 10 TEXT pixels
// on a line above the letters. Its centre's x, or -1.
int active_ab_half(HostWindow& window, Window editor) {
    constexpr std::array<unsigned, 3> kText{0xea, 0xea, 0xea};
    int run = 0;
    for (int x = 300; x < 1120 - 522; ++x) {
        run = window.pixel(editor, x, 26) == kText ? run + 1 : 0;
        if (run >= 10) {
            while (window.pixel(editor, x + 1, 26) == kText)
                ++x;
            return x - 9;
        }
    }
    return -1;
}

// The gesture events a flush hands the host, as (type, param id, value).
struct Sent {
    std::uint16_t type;
    abi::clap_id param;
    double value;
};
std::vector<Sent> flushed(const Instance& sorn) {
    OutputEvents out;
    sorn.params().flush(sorn.plugin(), InputEvents().get(), out.get());
    std::vector<Sent> sent;
    for (const auto& bytes : out.events) {
        abi::clap_event_header_t header{};
        std::memcpy(&header, bytes.data(), sizeof header);
        if (header.type == abi::CLAP_EVENT_PARAM_VALUE) {
            abi::clap_event_param_value_t v{};
            std::memcpy(&v, bytes.data(), sizeof v);
            sent.push_back({header.type, v.param_id, v.value});
        } else {
            abi::clap_event_param_gesture_t g{};
            std::memcpy(&g, bytes.data(), sizeof g);
            sent.push_back({header.type, g.param_id, 0.0});
        }
    }
    return sent;
}

// A click on the A/B switch swaps the whole setting as one gesture group the
// host records; the slots come back with the state, so the swap back in a
// new instance restores the setting kept aside.
TEST_F(ClapGui, a_b_swaps_reach_the_host_as_gestures_and_the_slots_come_back_with_the_state) {
    const abi::clap_id drive = numeric_id("drive");
    const abi::clap_id law = numeric_id("law");
    std::vector<std::uint8_t> saved;
    {
        Instance sorn(host_);
        InputEvents in;
        in.value(drive, 0.5);
        in.value(law, 2.0);
        OutputEvents ignored;
        sorn.params().flush(sorn.plugin(), in.get(), ignored.get());
        ASSERT_TRUE(open(sorn));
        const Window editor = window_.child();
        run(sorn, 4);
        const int a = active_ab_half(window_, editor);
        ASSERT_GT(a, 0) << "no active A/B half drawn";

        window_.click(editor, a + 22, kHeaderY);  // anywhere on the switch swaps
        run(sorn, 3);
        const auto sent = flushed(sorn);
        ASSERT_EQ(sent.size(), 6u);
        const std::uint16_t order[] = {
            abi::CLAP_EVENT_PARAM_GESTURE_BEGIN, abi::CLAP_EVENT_PARAM_GESTURE_BEGIN,
            abi::CLAP_EVENT_PARAM_VALUE,         abi::CLAP_EVENT_PARAM_VALUE,
            abi::CLAP_EVENT_PARAM_GESTURE_END,   abi::CLAP_EVENT_PARAM_GESTURE_END};
        for (std::size_t i = 0; i < sent.size(); ++i) {
            EXPECT_EQ(sent[i].type, order[i]) << i;
            EXPECT_EQ(sent[i].param, i % 2 == 0 ? drive : law) << i;
        }
        // B holds the defaults: the host hears them, and the editor shows B.
        ASSERT_EQ(sorn.info(1).id, drive);
        EXPECT_EQ(sent[2].value, sorn.info(1).default_value);
        EXPECT_EQ(sorn.value(drive), sorn.info(1).default_value);
        EXPECT_EQ(sorn.value(law), 0.0);
        EXPECT_GT(active_ab_half(window_, editor), a + 10) << "B is not shown active";
        saved = sorn.save();
        gui(sorn).destroy(sorn.plugin());
    }
    Instance again(host_);
    ASSERT_TRUE(again.load(saved));
    EXPECT_EQ(again.value(law), 0.0);
    ASSERT_TRUE(open(again));
    const Window editor = window_.child();
    run(again, 4);
    const int b = active_ab_half(window_, editor);
    ASSERT_GT(b, 0);
    window_.click(editor, b, kHeaderY);
    run(again, 3);
    EXPECT_EQ(flushed(again).size(), 6u);
    EXPECT_EQ(again.value(drive), 0.5);
    EXPECT_EQ(again.value(law), 2.0);
    EXPECT_LT(active_ab_half(window_, editor), b - 10) << "A is not shown active";
    gui(again).destroy(again.plugin());
}

}  // namespace
}  // namespace sorn::test::embed
