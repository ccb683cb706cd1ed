// sorn-preview spawned as a user would run it: screenshots off-screen, and
// clear refusals of bad arguments.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <array>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

// Starts the preview program as a child process and judges it from outside: by exit code, printed
// text and the PNG it leaves on disk. run() waits for the child and returns an Outcome, which
// exit_code() turns into a plain number. read_png() then decodes the screenshot into an Image,
// whose at() gives single pixels to compare.
extern char** environ;

namespace {

struct Outcome {
    int status = -1;
    std::string output;  // stdout and stderr together
    long peak_kib = 0;   // the largest resident set the run had
};

std::string log_path() {
    return testing::TempDir() + "preview-" + std::to_string(getpid()) + ".log";
}

// Starts the tool with its output in log_path(); 0 when it cannot start.
pid_t start(std::vector<std::string> args) {
    // Hermetic: no update check leaves the machine.
    args.insert(args.begin(), {SORN_PREVIEW_EXE, "--no-update-check"});
    std::vector<char*> argv;
    argv.reserve(args.size() + 1);
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    const std::string log = log_path();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    pid_t pid = 0;
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid = 0;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

// Waits for the tool to end. A run still going after `bound` (far beyond
// anything the tests ask of it) is killed and reported as status -1, so a
// tool that ignores what it is told cannot hang the suite.
Outcome finish(pid_t pid, std::chrono::seconds bound = std::chrono::seconds(600)) {
    Outcome r;
    const auto give_up = std::chrono::steady_clock::now() + bound;
    while (pid > 0) {
        rusage usage{};
        const pid_t done = wait4(pid, &r.status, WNOHANG, &usage);
        if (done == pid) {
            r.peak_kib = usage.ru_maxrss;
            break;
        }
        if (done < 0 || std::chrono::steady_clock::now() > give_up) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
            r.status = -1;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    std::ifstream in(log_path());
    r.output.assign(std::istreambuf_iterator<char>(in), {});
    return r;
}

Outcome run(std::vector<std::string> args) {
    return finish(start(std::move(args)));
}

int exit_code(const Outcome& r) {
    return WIFEXITED(r.status) ? WEXITSTATUS(r.status) : -1;
}

std::uint32_t be32(const std::uint8_t* p) {
    return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) |
           p[3];
}

// Our own writer's PNG: one IDAT, rows with filter 0.
struct Image {
    std::uint32_t width = 0, height = 0;
    std::vector<std::uint8_t> raw;
    // A row is one filter byte and then four bytes per pixel. At width 1120 that is 4481 bytes, so
    // pixel (654, 400) starts at 400 * 4481 + 1 + 2616 = 1795017. Needs a decoded raw and a point
    // inside the image.
    std::array<std::uint8_t, 3> at(std::uint32_t x, std::uint32_t y) const {
        const std::size_t i = y * (width * 4 + 1) + 1 + x * 4;
        return {raw[i], raw[i + 1], raw[i + 2]};
    }
};

Image read_png(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<std::uint8_t> png((std::istreambuf_iterator<char>(in)), {});
    Image img;
    std::vector<std::uint8_t> idat;
    // Past the 8-byte signature, a chunk is length, type, data and checksum: 12 bytes around len
    // bytes of data. The checksum is skipped, not verified.
    for (std::size_t at = 8; at + 12 <= png.size();) {
        const std::uint32_t len = be32(&png[at]);
        const std::string type(reinterpret_cast<const char*>(&png[at + 4]), 4);
        if (type == "IHDR") {
            img.width = be32(&png[at + 8]);
            img.height = be32(&png[at + 12]);
        }
        if (type == "IDAT") idat.insert(idat.end(), &png[at + 8], &png[at + 8 + len]);
        at += 12 + len;
    }
    // The inflated size follows from the header. If inflating fails, raw is left empty, which is
    // what the caller asserts on.
    img.raw.resize(static_cast<std::size_t>(img.height) * (img.width * 4 + 1));
    uLongf size = img.raw.size();
    if (uncompress(img.raw.data(), &size, idat.data(), idat.size()) != Z_OK) img.raw.clear();
    return img;
}

TEST(SornPreview, screenshots_the_editor_off_screen_with_the_settings_given) {
    const std::string path = testing::TempDir() + "sorn-preview-shot.png";
    // A shot left by an earlier run must not pass for a new one.
    std::filesystem::remove(path);
    const Outcome r = run({"--screenshot", path, "--frames", "5", "--set", "listen=Removed"});
    ASSERT_EQ(exit_code(r), 0) << r.output;
    const Image img = read_png(path);
    ASSERT_EQ(img.width, 1120u);
    ASSERT_EQ(img.height, 720u);
    ASSERT_FALSE(img.raw.empty());
    EXPECT_EQ(img.at(654, 400),
              (std::array<std::uint8_t, 3>{8, 8, 8}));  // between scope and transfer view
    // "Removed" is the selected Listen segment: its fill is TEXT beside the label.
    EXPECT_EQ(img.at(1120 - 206 + 95 + 4, 34), (std::array<std::uint8_t, 3>{0xea, 0xea, 0xea}));
    // x = 918 lies in a segment that is not selected, hence dark. The wide test finds the same
    // offset bright, because there "Output" is selected.
    EXPECT_EQ(img.at(1120 - 206 + 4, 34), (std::array<std::uint8_t, 3>{0x11, 0x11, 0x11}));
}

TEST(SornPreview, a_larger_size_lays_the_header_out_from_the_right_edge) {
    const std::string path = testing::TempDir() + "sorn-preview-wide.png";
    const Outcome r = run({"--screenshot", path, "--frames", "3", "--size", "1400x800"});
    ASSERT_EQ(exit_code(r), 0) << r.output;
    const Image img = read_png(path);
    ASSERT_EQ(img.width, 1400u);
    ASSERT_EQ(img.height, 800u);
    EXPECT_EQ(img.at(1400 - 206 + 4, 34),
              (std::array<std::uint8_t, 3>{0xea, 0xea, 0xea}));  // "Output"
}

TEST(SornPreview, a_window_twice_as_large_shows_the_same_editor_at_twice_the_size) {
    // Same demo, same frames: 2240 × 1440 averaged over 2 × 2 pixel blocks
    // must give the 1120 × 720 picture, up to the rasterisation of text and
    // edges at the finer grid. The live band (scope, transfer view, meters)
    // is left out: its traces fall on pixel columns of their own.
    const std::string small = testing::TempDir() + "sorn-preview-1x.png";
    const std::string large = testing::TempDir() + "sorn-preview-2x.png";
    ASSERT_EQ(exit_code(run({"--screenshot", small, "--frames", "30"})), 0);
    ASSERT_EQ(exit_code(run({"--screenshot", large, "--frames", "30", "--size", "2240x1440"})), 0);
    const Image a = read_png(small);
    const Image b = read_png(large);
    ASSERT_EQ(a.width, 1120u);
    ASSERT_EQ(b.width, 2240u);
    ASSERT_EQ(b.height, 1440u);
    std::array<double, 3> sum{};
    std::size_t n = 0;
    for (std::uint32_t y = 0; y < a.height; ++y) {
        if (y >= 124 && y < 436) continue;  // the live band, 130 to 430, and its edges
        for (std::uint32_t x = 0; x < a.width; ++x) {
            for (int c = 0; c < 3; ++c) {
                const double mean = (b.at(2 * x, 2 * y)[c] + b.at(2 * x + 1, 2 * y)[c] +
                                     b.at(2 * x, 2 * y + 1)[c] + b.at(2 * x + 1, 2 * y + 1)[c]) /
                                    4.0;
                sum[c] += std::abs(mean - a.at(x, y)[c]);
            }
            ++n;
        }
    }
    for (int c = 0; c < 3; ++c)
        EXPECT_LE(sum[c] / static_cast<double>(n), 4.0) << "channel " << c;
    // Not a blank picture that matches trivially: the Output segment's fill
    // (TEXT) stands at twice its place.
    EXPECT_EQ(b.at(2 * (1120 - 206 + 4), 2 * 34), (std::array<std::uint8_t, 3>{0xea, 0xea, 0xea}));
}

TEST(SornPreview, a_click_before_the_picture_opens_the_preset_menu_and_changes_nothing_else) {
    const std::string plain = testing::TempDir() + "sorn-preview-plain.png";
    const std::string menu = testing::TempDir() + "sorn-preview-menu.png";
    ASSERT_EQ(exit_code(run({"--screenshot", plain, "--frames", "20"})), 0);
    ASSERT_EQ(exit_code(run({"--screenshot", menu, "--frames", "20", "--click", "400,34"})), 0);
    const Image a = read_png(plain);
    const Image b = read_png(menu);
    const auto differing = [&](std::uint32_t x0, std::uint32_t y0, std::uint32_t x1,
                               std::uint32_t y1) {
        int n = 0;
        for (std::uint32_t y = y0; y < y1; ++y)
            for (std::uint32_t x = x0; x < x1; ++x)
                n += a.at(x, y) != b.at(x, y) ? 1 : 0;
        return n;
    };
    EXPECT_GT(differing(350, 60, 480, 320), 2000) << "no menu below the preset's name";
    EXPECT_EQ(differing(750, 450, 1100, 700), 0) << "the click changed the stage card";
}

TEST(SornPreview, bad_arguments_are_refused_with_a_reason_and_no_file) {
    const std::string path = testing::TempDir() + "sorn-preview-refused.png";
    std::filesystem::remove(path);
    struct Case {
        std::vector<std::string> args;
        std::string says;
    };
    const std::vector<Case> cases = {
        {{"--set", "nope=1"}, "no parameter \"nope\""},
        {{"--set", "law=soft knee"}, "is not a value of law"},
        {{"--set", "threshold"}, "ID=TEXT"},
        {{"--size", "800x600"}, "--size"},
        {{"--frames", "0"}, "--frames"},
        {{"--click", "40"}, "--click wants X,Y"},
        {{"--bogus"}, "unknown argument"},
    };
    for (Case c : cases) {
        c.args.insert(c.args.begin(), {"--screenshot", path});
        const Outcome r = run(c.args);
        EXPECT_EQ(exit_code(r), 2) << c.says;
        EXPECT_NE(r.output.find(c.says), std::string::npos) << r.output;
        EXPECT_FALSE(std::filesystem::exists(path)) << c.says;
    }
    const Outcome missing = run({"--screenshot", path, "--input", "/nonexistent/clip.wav"});
    EXPECT_EQ(exit_code(missing), 1);
    EXPECT_NE(missing.output.find("/nonexistent/clip.wav"), std::string::npos) << missing.output;
}

TEST(SornPreview, a_screenshot_path_that_is_not_a_regular_file_is_refused_before_drawing) {
    const std::filesystem::path dir = testing::TempDir() + "sorn-preview-paths";
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0644), 0);
    std::filesystem::create_symlink(dir / "missing.png", dir / "dangling");
    struct Case {
        std::filesystem::path path;
        std::string says;
    };
    // A FIFO would be waited on for ever once opened; it is never opened.
    for (const Case& c : {Case{dir / "fifo", "is a FIFO"}, Case{dir, "is a folder"},
                          Case{dir / "dangling", "symbolic link to nothing"},
                          Case{dir / "no" / "shot.png", "no folder"}}) {
        const Outcome r =
            finish(start({"--screenshot", c.path, "--frames", "100000"}), std::chrono::seconds(60));
        EXPECT_EQ(exit_code(r), 2) << c.path << ": " << r.output;
        EXPECT_NE(r.output.find(c.says), std::string::npos) << r.output;
    }
    EXPECT_FALSE(std::filesystem::exists(dir / "missing.png"));

    // Through a link to a regular file: that file is replaced, the link stays.
    std::ofstream(dir / "old.png") << "old";
    std::filesystem::create_symlink(dir / "old.png", dir / "link.png");
    const Outcome r = run({"--screenshot", dir / "link.png", "--frames", "1"});
    ASSERT_EQ(exit_code(r), 0) << r.output;
    EXPECT_TRUE(std::filesystem::is_symlink(dir / "link.png"));
    EXPECT_EQ(read_png((dir / "old.png").string()).width, 1120u);
    std::size_t entries = 0;
    for (const auto& e : std::filesystem::directory_iterator(dir)) {
        (void)e;
        ++entries;
    }
    EXPECT_EQ(entries, 4u) << "a temporary file was left behind";
}

class SornPreviewSignal : public ::testing::TestWithParam<int> {};

// A run of 100000 frames takes many minutes; the signal ends it at once with
// 128 + the signal, writing nothing, not even a temporary file.
TEST_P(SornPreviewSignal, ends_a_long_screenshot_run_writing_nothing) {
    const std::filesystem::path dir =
        testing::TempDir() + "sorn-preview-signal-" + std::to_string(GetParam());
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    const pid_t pid = start({"--screenshot", dir / "shot.png", "--frames", "100000"});
    ASSERT_GT(pid, 0);
    // Well into the frames; a signal during the start-up must end it as well.
    std::this_thread::sleep_for(std::chrono::seconds(2));
    ASSERT_EQ(kill(pid, GetParam()), 0);
    const Outcome r = finish(pid, std::chrono::seconds(60));
    EXPECT_EQ(exit_code(r), 128 + GetParam()) << r.output;
    EXPECT_NE(r.output.find("interrupted"), std::string::npos) << r.output;
    EXPECT_TRUE(std::filesystem::is_empty(dir)) << "something was written";
}

INSTANTIATE_TEST_SUITE_P(Signals, SornPreviewSignal, ::testing::Values(SIGINT, SIGTERM, SIGHUP));

// Off-screen, nothing swaps buffers; unless the frames are waited for, the
// driver keeps every frame's uploads and the memory grows with the count.
TEST(SornPreview, a_long_screenshot_run_takes_no_more_memory_than_a_short_one) {
    const std::string path = testing::TempDir() + "sorn-preview-long.png";
    const Outcome short_run = run({"--screenshot", path, "--frames", "100"});
    ASSERT_EQ(exit_code(short_run), 0) << short_run.output;
    const Outcome long_run = run({"--screenshot", path, "--frames", "2000"});
    ASSERT_EQ(exit_code(long_run), 0) << long_run.output;
    EXPECT_LT(long_run.peak_kib - short_run.peak_kib, 20 * 1024)
        << "peak resident set: " << short_run.peak_kib << " KiB at 100 frames, "
        << long_run.peak_kib << " KiB at 2000";
}

}  // namespace
