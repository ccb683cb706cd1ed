/*
 * Checks logging from the text of a single line up to the process-wide installation. Format and
 * level tests read back what a LogCapture received, sink tests write through a LogSink and read
 * the file or stream it wrote to, and installation tests set environment variables in a child
 * process and judge it by its exit code, its standard error or the file it leaves. Tests that
 * write a log file take a fresh path from temp_path and remove the file when done.
 */
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "sorn/framework/log/log_capture.h"
#include "sorn/framework/log/log_sink.h"
#include "sorn/framework/log/logger.h"

namespace sorn::framework {
namespace {

// Binary mode keeps line endings as they were written, so the comparisons see the exact bytes. A
// file that cannot be opened reads as an empty string.
std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The rewind is needed twice over: the position stands after the last written byte, and C requires
// a reposition between writing to a stream and reading from it.
std::string read_stream(std::FILE* stream) {
    std::rewind(stream);
    std::string text;
    char buffer[256];
    // A count of zero, at the end or on an error, stops the loop. The buffer has no terminator, so
    // append is given the count.
    while (const std::size_t n = std::fread(buffer, 1, sizeof buffer, stream))
        text.append(buffer, n);
    return text;
}

// The same in a death test's child as in its parent; distinct per build
// directory, so parallel builds do not share files.
std::filesystem::path temp_path(const std::string& name) {
    std::filesystem::path path =
        std::filesystem::temp_directory_path() /
        (name + "-" +
         std::to_string(std::hash<std::string>{}(std::filesystem::current_path().string())) + "-" +
         ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".log");
    // Sinks append, so a file left by an earlier run would spoil the comparison. A death test's
    // child runs this too, but before it logs, and the parent reads only after the child has
    // exited.
    std::filesystem::remove(path);
    return path;
}

// Replaces a value inherited from the surrounding environment; for setenv the final 1 asks for
// that.
void set_env(const char* name, const char* value) {
#ifdef _WIN32
    _putenv_s(name, value);
#else
    ::setenv(name, value, 1);
#endif
}

TEST(LogFormat, is_level_target_then_message) {
    LogCapture capture;
    log_error(kFrameworkLogTarget, "Failed to load state: Malformed length");
    log_trace("sorn::params", "Unknown serialized field name: x");
    EXPECT_EQ(capture.lines(), (std::vector<std::string>{
                                   "[ERROR sorn::framework] Failed to load state: Malformed length",
                                   "[TRACE sorn::params] Unknown serialized field name: x"}));
    // records() keeps level, target and message apart, where lines() joins them into the formatted
    // text.
    EXPECT_EQ(capture.records().at(1),
              (CapturedLine{LogLevel::trace, "sorn::params", "Unknown serialized field name: x"}));
    // An empty message still leaves the space after the bracket.
    EXPECT_EQ(format_log_line(LogLevel::warn, "t", ""), "[WARN t] ");
    EXPECT_EQ(format_log_line(LogLevel::info, "t", "m"), "[INFO t] m");
    EXPECT_EQ(format_log_line(LogLevel::debug, "t", "m"), "[DEBUG t] m");
}

TEST(LogLevels, filter_lines_below_the_level_and_capture_restores_it) {
    // The level is read before the capture changes it and compared after the inner block has
    // destroyed the capture.
    const LogLevel before = log_level();
    {
        LogCapture capture(LogLevel::warn);
        EXPECT_FALSE(log_enabled(LogLevel::info));
        EXPECT_TRUE(log_enabled(LogLevel::warn));
        log_trace("t", "trace");
        log_debug("t", "debug");
        log_info("t", "info");
        log_warn("t", "warn");
        log_error("t", "error");
        // No log_enabled check comes first here, so log_message itself has to drop the line.
        log_message(LogLevel::info, "t", "info, unchecked");
        EXPECT_EQ(capture.lines(), (std::vector<std::string>{"[WARN t] warn", "[ERROR t] error"}));
    }
    EXPECT_EQ(log_level(), before);
}

// Only the full level names count: "warning", "err" and a name with a leading space give nullopt,
// as does empty text.
TEST(LogLevels, parse_from_any_letter_case) {
    const std::pair<const char*, std::optional<LogLevel>> cases[] = {
        {"trace", LogLevel::trace}, {"DEBUG", LogLevel::debug}, {"Info", LogLevel::info},
        {"wArN", LogLevel::warn},   {"error", LogLevel::error}, {"warning", std::nullopt},
        {"", std::nullopt},         {"err", std::nullopt},      {" info", std::nullopt}};
    for (const auto& [text, level] : cases)
        EXPECT_EQ(parse_log_level(text), level) << text;
}

TEST(LogCaptureSeam, nested_captures_receive_in_turn) {
    LogCapture outer;
    log_info("t", "one");
    {
        LogCapture inner(LogLevel::error);
        // The inner capture's level drops this line altogether; it does not fall through to the
        // outer capture, although that one accepts info.
        log_info("t", "hidden");
        log_error("t", "two");
        EXPECT_EQ(inner.lines(), std::vector<std::string>{"[ERROR t] two"});
        EXPECT_TRUE(inner.contains("two"));
        // contains compares whole messages, so a part such as "tw" does not match "two".
        EXPECT_FALSE(inner.contains("tw"));
    }
    // A trace line gets through again, which shows that the end of the inner capture brought back
    // the outer one's level as well as its place.
    log_trace("t", "three");
    EXPECT_EQ(outer.lines(), (std::vector<std::string>{"[INFO t] one", "[TRACE t] three"}));
    outer.clear();
    EXPECT_TRUE(outer.lines().empty());
}

TEST(LogDestinationParsing, knows_stderr_windbg_files_and_unset) {
    using K = LogDestinationKind;
    // An unset variable (nullopt) and an empty one differ: the first also selects the debugger,
    // the second standard error alone. The two keywords match in any letter case but only as the
    // whole value, so "stderr.log" and " stderr" are file names, kept unchanged.
    const std::pair<std::optional<std::string_view>, LogDestination> cases[] = {
        {std::nullopt, {K::debugger_and_standard_error, ""}},
        {"stderr", {K::standard_error, ""}},
        {"STDERR", {K::standard_error, ""}},
        {"StdErr", {K::standard_error, ""}},
        {"", {K::standard_error, ""}},
        {"windbg", {K::debugger, ""}},
        {"WinDbg", {K::debugger, ""}},
        {"stderr.log", {K::file, "stderr.log"}},
        {" stderr", {K::file, " stderr"}},
        {"/var/log/sorn.log", {K::file, "/var/log/sorn.log"}},
        {"C:\\Users\\me\\sorn.log", {K::file, "C:\\Users\\me\\sorn.log"}},
    };
    for (const auto& [value, expected] : cases) {
        EXPECT_EQ(parse_log_destination(value), expected) << value.value_or("(unset)");
    }
}

TEST(LogSinks, a_file_is_appended_to_line_by_line) {
    const std::filesystem::path path = temp_path("sorn-sink");
    { std::ofstream(path, std::ios::binary) << "earlier\n"; }
    {
        const auto sink = LogSink::open({LogDestinationKind::file, path.string()});
        sink->write_line("[INFO t] one");
        // Lines reach the file at once, not at close: a crashing host keeps them.
        EXPECT_EQ(read_file(path), "earlier\n[INFO t] one\n");
        sink->write_line("[INFO t] two");
    }
    // Read again after the sink is gone: closing it adds nothing and loses nothing.
    EXPECT_EQ(read_file(path), "earlier\n[INFO t] one\n[INFO t] two\n");
    std::filesystem::remove(path);
}

TEST(LogSinks, an_unopenable_file_falls_back_to_standard_error_with_a_message) {
    std::FILE* standard_error = std::tmpfile();
    ASSERT_NE(standard_error, nullptr);
    // Two missing directories stand before the file name, so opening it for writing fails rather
    // than creating it.
    const std::string path = "/nonexistent-sorn-dir/sub/sorn.log";
    {
        const auto sink = LogSink::open({LogDestinationKind::file, path}, standard_error);
        sink->write_line("[ERROR t] after");
    }
    const std::string text = read_stream(standard_error);
    // rfind with position 0 can match only at the start, so a result of 0 means "begins with". The
    // reason inside the parentheses is left unchecked, as its wording depends on the system.
    EXPECT_EQ(
        text.rfind("[WARN sorn::framework] Could not open the log file \"" + path + "\" (", 0), 0u)
        << text;
    // The logged line must follow the warning directly, which shows that the sink returned after
    // the failure is usable.
    EXPECT_NE(text.find("); logging to standard error instead\n[ERROR t] after\n"),
              std::string::npos)
        << text;
    std::fclose(standard_error);
}

TEST(LogSinks, standard_error_and_the_debugger_write_whole_lines) {
    for (const LogDestinationKind kind :
         {LogDestinationKind::standard_error, LogDestinationKind::debugger,
          LogDestinationKind::debugger_and_standard_error}) {
        std::FILE* standard_error = std::tmpfile();
        ASSERT_NE(standard_error, nullptr);
        // The returned sink is a temporary and is released at the end of this statement. The
        // stream stays the test's own: it is still read and closed below.
        LogSink::open({kind, ""}, standard_error)->write_line("[INFO t] m");
#ifdef _WIN32
        // On Windows the debugger kind must leave the stream empty, while the combined kind writes
        // there too.
        const char* expected = kind == LogDestinationKind::debugger ? "" : "[INFO t] m\n";
#else
        const char* expected = "[INFO t] m\n";  // no debugger output: standard error, once
#endif
        EXPECT_EQ(read_stream(standard_error), expected);
        std::fclose(standard_error);
    }
}

// The process-wide installation reads the environment once, so each case
// runs in a fresh child process ("threadsafe" death tests re-run the binary).
class LoggerInstallation : public testing::Test {
protected:
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

TEST_F(LoggerInstallation, sends_lines_at_the_configured_level_to_the_named_file) {
    const std::filesystem::path path = temp_path("sorn-install");
    // The second install_logger call must change nothing: each line is expected in the file once.
    // The exit code carries logger_installed() back to the parent, which cannot see the child's
    // memory.
    EXPECT_EXIT(
        {
            set_env("SORN_LOG", path.string().c_str());
            set_env("SORN_LOG_LEVEL", "WARN");
            install_logger();
            install_logger();
            log_info("t", "not written");
            log_warn("t", "written");
            log_error(kFrameworkLogTarget, "Failed to load state: Malformed length");
            std::exit(logger_installed() ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
    EXPECT_EQ(read_file(path),
              "[WARN t] written\n[ERROR sorn::framework] Failed to load state: Malformed length\n");
    std::filesystem::remove(path);
}

TEST_F(LoggerInstallation, reports_an_unopenable_file_and_an_unknown_level_on_standard_error) {
    // The pattern wants the file report, then the level report, then the logged line. That line
    // uses default_log_level(), so it passes the filter whatever the default is, and the exit code
    // tells whether "loud" left the level at that default.
    EXPECT_EXIT(
        {
            set_env("SORN_LOG", "/nonexistent-sorn-dir/sorn.log");
            set_env("SORN_LOG_LEVEL", "loud");
            install_logger();
            log_message(default_log_level(), "t", "still logged");
            std::exit(log_level() == default_log_level() ? 0 : 1);
        },
        testing::ExitedWithCode(0),
        "Could not open the log file \"/nonexistent-sorn-dir/sorn.log\".*\n"
        ".*Unknown SORN_LOG_LEVEL value \"loud\".*\n.*still logged");
}

TEST_F(LoggerInstallation, logging_before_installation_installs_from_the_environment) {
    // install_logger is not called here, so log_error has to install the logger and still deliver
    // the line that triggered it.
    EXPECT_EXIT(
        {
            set_env("SORN_LOG", "stderr");
            set_env("SORN_LOG_LEVEL", "info");
            log_error("t", "first line");
            std::exit(logger_installed() ? 0 : 1);
        },
        testing::ExitedWithCode(0), "\\[ERROR t\\] first line");
}

}  // namespace
}  // namespace sorn::framework
