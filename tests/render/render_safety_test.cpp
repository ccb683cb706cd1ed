// sorn-render under careless and hostile use: outputs that would clobber
// inputs or each other, files that are not regular, signals in the middle of
// a run, damaged inputs, NaN, bad state files and large batches. Real
// processes, real FIFOs, links and signals in a temporary folder.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <limits>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "sound_files.h"
#include "spawn.h"

namespace {

using namespace sorn::test;
using nlohmann::json;
namespace fs = std::filesystem;

// Runs the program at SORN_RENDER_PATH as a separate process through spawn() and returns its exit
// status and captured output. Options and redirections keep their defaults unless a test passes
// its own, usually built by in_folder() or reading().
Spawned render(const std::vector<std::string>& args, const SpawnOptions& options = {},
               const SpawnIo& io = {}) {
    return spawn(SORN_RENDER_PATH, args, options, io);
}

// Only the standard input path is set; the other members keep their defaults, so the child's
// output is still captured.
SpawnIo reading(const std::string& path) {
    SpawnIo io;
    io.stdin_path = path;
    return io;
}

// Sets the folder for the child alone, so relative names in its arguments resolve there while the
// test's own working directory stays as it was.
SpawnOptions in_folder(const std::string& path) {
    SpawnOptions options;
    options.working_dir = path;
    return options;
}

// A plain, case-sensitive substring test. An empty `part` matches every text.
bool has(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// Matches by substring, so it also returns names that only resemble temporary files. The test on
// leftovers relies on this to see that its look-alikes survive.
std::vector<std::string> temp_files_in(const TempDir& dir) {
    std::vector<std::string> found;
    for (const std::string& name : dir.entries()) {
        if (has(name, ".sorn-") && has(name, ".tmp")) found.push_back(name);
    }
    return found;
}

// Parses the first line of standard output and ignores what follows. If the run printed nothing,
// json::parse gets an empty string and throws, which fails the test.
json only_json(const Spawned& r) {
    std::istringstream lines(r.out);
    std::string line;
    std::getline(lines, line);
    return json::parse(line);
}

// A small 16-bit WAV, a few kilobytes.
void small_wav(const std::string& path, double seconds = 0.05, int channels = 1) {
    // The default 0.05 seconds at 48000 Hz gives 2400 frames, the number several tests expect
    // back. Changing the default length or the rate means changing those checks too.
    Sound s = loud_sound(channels, 48000, seconds);
    s.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    write_sound(path, s);
}

// GoogleTest builds a new fixture object for each test, so each one starts with its own TempDir
// and file names can be reused between tests.
class RenderSafety : public ::testing::Test {
protected:
    TempDir dir;
};

// Runs a table of command lines that each aim a written file at something the run reads or writes
// elsewhere. Each must end with status 2, print nothing on standard output and leave the folder as
// it was.
TEST_F(RenderSafety,
       a_file_to_be_written_that_is_an_input_or_another_output_is_refused_before_any_work) {
    small_wav(dir / "song.wav");
    small_wav(dir / "other.wav");
    fs::create_symlink(dir / "song.wav", dir / "link.wav");
    fs::create_hard_link(dir / "song.wav", dir / "hard.wav");
    fs::create_directory(dir / "out");
    fs::create_directory(dir / "sub");
    small_wav(dir / "sub/other.wav");
    // Taken before the first case. The symbolic link and the hard link both lead to the same
    // content, so comparing song.wav with these bytes also reveals a write made through either of
    // them.
    const std::string song = file_bytes(dir / "song.wav");
    const std::string state = dir / "state.json";
    // `what` labels a failing case and `told` lists words the error message must contain. An empty
    // `told` leaves the wording open and checks only the status and the files.
    struct Case {
        const char* what;
        std::vector<std::string> args;
        std::vector<std::string> told;
    };
    // Cases that aim at an existing file mostly pass --force, so that the refusal comes from the
    // clash and not from the file being there already. In the batch case, other.wav sent to the
    // folder sub would become sub/other.wav, which is the second input.
    const Case cases[] = {
        {"saved state onto the input",
         {dir / "song.wav", "--save-state", dir / "song.wav", "--force"},
         {"song.wav"}},
        {"saved state onto an input of a batch",
         {dir / "other.wav", dir / "song.wav", "--out-dir", dir / "out", "--save-state",
          dir / "song.wav"},
         {"song.wav"}},
        {"saved state through a symbolic link",
         {dir / "song.wav", "--save-state", dir / "link.wav", "--force"},
         {}},
        {"saved state onto a hard link",
         {dir / "song.wav", "--save-state", dir / "hard.wav", "--force"},
         {}},
        {"output onto the input", {dir / "song.wav", "-o", dir / "song.wav", "--force"}, {}},
        {"output through a symbolic link",
         {dir / "song.wav", "-o", dir / "link.wav", "--force"},
         {}},
        {"output onto a hard link", {dir / "song.wav", "-o", dir / "hard.wav", "--force"}, {}},
        {"output folder holding the input",
         {dir / "song.wav", "--out-dir", dir.path().string(), "--force"},
         {}},
        {"an input of the batch as another's output",
         {dir / "other.wav", dir / "sub/other.wav", "--out-dir", dir / "sub", "--force"},
         {"other.wav"}},
        {"output and saved state the same file",
         {dir / "other.wav", "-o", dir / "out/x.wav", "--save-state", dir / "out/x.wav"},
         {"--save-state"}},
        {"two inputs to one output name",
         {dir / "other.wav", dir / "sub/other.wav", "--out-dir", dir / "out"},
         {}},
        {"standard input onto its own file",
         {"-", "-o", dir / "song.wav", "--force"},
         {"standard input"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Standard input is song.wav in every case, but only the last one names \"-\" as its
        // input. There the clash cannot be found by comparing arguments, since the input's path is
        // not among them.
        const Spawned r = render(c.args, {}, reading(dir / "song.wav"));
        EXPECT_EQ(r.status, 2) << r.err;
        EXPECT_TRUE(r.out.empty()) << r.out;
        for (const std::string& word : c.told) {
            EXPECT_TRUE(has(r.err, word)) << r.err;
        }
        EXPECT_EQ(file_bytes(dir / "song.wav"), song);
        // A rename onto the link's own name would turn it into a regular file without touching
        // song.wav, which the byte comparison above would miss.
        EXPECT_TRUE(fs::is_symlink(dir / "link.wav"));
        EXPECT_FALSE(fs::exists(state));
        // Stands for the batch cases: the refusal covers the whole run, so even an input with no
        // clash of its own must not have been rendered.
        EXPECT_TRUE(fs::is_empty(dir / "out"));
        EXPECT_TRUE(temp_files_in(dir).empty());
    }
}

TEST_F(RenderSafety, empty_names_and_standard_input_without_a_name_are_usage_errors) {
    small_wav(dir / "master.wav");
    const std::string master = file_bytes(dir / "master.wav");
    // The first three commands hold an empty name, the last two read standard input without saying
    // where the result goes. An output folder is not enough for \"-\", as there is no input name
    // to derive a file name from.
    const std::vector<std::vector<std::string>> commands = {
        {"", "-o", "master.wav", "--force"},
        {""},
        {"master.wav", "", "--out-dir", "."},
        {"-"},
        {"-", "--out-dir", "."},
    };
    for (const auto& args : commands) {
        // The commands use relative names, so the child runs inside the temporary folder. Standard
        // input holds a valid sound, so the refusal cannot be due to unreadable data.
        const Spawned r = render(args, in_folder(dir.path().string()), reading(dir / "master.wav"));
        EXPECT_EQ(r.status, 2) << r.err;
        // Picks the word to look for from the arguments: a list containing \"\" must be told about
        // something empty, while {\"-\", \"--out-dir\", \".\"} must be pointed to -o.
        const bool empty = std::find(args.begin(), args.end(), "") != args.end();
        EXPECT_TRUE(has(r.err, empty ? "empty" : "-o")) << r.err;
    }
    EXPECT_EQ(file_bytes(dir / "master.wav"), master);
    // One entry in the folder means that no output and no temporary file was left by any of the
    // commands.
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"master.wav"});

    // With -o, standard input is read like a file.
    const Spawned piped =
        render({"-", "-o", dir / "piped.wav", "--json"}, {}, reading(dir / "master.wav"));
    ASSERT_EQ(piped.status, 0) << piped.err;
    EXPECT_EQ(only_json(piped)["frames"], 2400);
}

TEST_F(RenderSafety, only_regular_files_are_written_and_a_replaced_one_keeps_its_mode) {
    small_wav(dir / "in.wav");
    // Nothing ever opens the other end of this FIFO. A blocking open for writing would wait for a
    // reader without end, so the refusal has to come before such an open.
    ASSERT_EQ(::mkfifo((dir / "fifo.wav").c_str(), 0644), 0);
    fs::create_symlink("/dev/null", dir / "device.wav");
    fs::create_symlink(dir / "nowhere.wav", dir / "dangling.wav");
    fs::create_directory(dir / "folder.wav");
    // Each name is tried both as the sound output and as the saved state, since either option
    // could write to it. The message must name the offending file.
    for (const char* name : {"fifo.wav", "device.wav", "dangling.wav", "folder.wav"}) {
        SCOPED_TRACE(name);
        for (const char* option : {"-o", "--save-state"}) {
            const Spawned r = render({dir / "in.wav", option, dir / name, "--force"});
            EXPECT_EQ(r.status, 2) << r.err;
            EXPECT_TRUE(has(r.err, name)) << r.err;
        }
    }
    EXPECT_TRUE(fs::is_fifo(dir / "fifo.wav"));
    EXPECT_TRUE(fs::is_symlink(dir / "device.wav") && fs::is_symlink(dir / "dangling.wav"));
    // Opening the dangling link for writing with creation allowed would have made this file, so
    // its absence shows that the link was not followed.
    EXPECT_FALSE(fs::exists(dir / "nowhere.wav"));

    // A link to a regular file is written through: the file is replaced, the
    // link stays, the mode is kept, and other hard links are named.
    std::ofstream(dir / "target.wav") << "old";
    // The mode is set explicitly so that the umask has no say in it. 0640 also differs from the
    // 0644 a new file commonly gets, so a lost mode would show.
    ASSERT_EQ(::chmod((dir / "target.wav").c_str(), 0640), 0);
    fs::create_symlink("target.wav", dir / "link.wav");
    // twin.wav and target.wav start as two names of one inode. Replacing target.wav by a rename
    // gives that name a new inode, while twin.wav keeps the old one and its content, which is
    // checked below.
    fs::create_hard_link(dir / "target.wav", dir / "twin.wav");
    const Spawned r = render({dir / "in.wav", "-o", dir / "link.wav", "--force"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(has(r.err, "hard link")) << r.err;
    EXPECT_TRUE(fs::is_symlink(dir / "link.wav"));
    EXPECT_EQ(read_sound(dir / "target.wav").frames(), 2400u);
    EXPECT_EQ(fs::status(dir / "target.wav").permissions() & fs::perms::mask, fs::perms(0640));
    EXPECT_EQ(file_bytes(dir / "twin.wav"), "old");

    // The same check of the mode for a saved state, here in a run without any input sound. The
    // 0600 file must not become readable by others when it is replaced.
    std::ofstream(dir / "state.json") << "old";
    ASSERT_EQ(::chmod((dir / "state.json").c_str(), 0600), 0);
    ASSERT_EQ(render({"--save-state", dir / "state.json", "--force"}).status, 0);
    EXPECT_EQ(fs::status(dir / "state.json").permissions() & fs::perms::mask, fs::perms(0600));
    EXPECT_TRUE(has(file_bytes(dir / "state.json"), "\"params\""));
    EXPECT_TRUE(temp_files_in(dir).empty());
}

// Traces the system calls of a run and reduces them to the order of syncs and renames, once for a
// sound output and once for a saved state.
TEST_F(RenderSafety, a_file_is_on_the_disk_before_it_takes_its_name_and_the_folder_after) {
    // Being installed is not enough, as a container may forbid tracing. Running strace on
    // /bin/true shows whether it works before the test depends on it.
    if (!fs::exists("/usr/bin/strace") ||
        spawn("/usr/bin/strace", {"-o", "/dev/null", "/bin/true"}).status != 0) {
        GTEST_SKIP() << "needs strace, allowed to trace";
    }
    small_wav(dir / "in.wav");
    const std::vector<std::vector<std::string>> commands = {
        {dir / "in.wav", "-o", dir / "out.wav"},
        {"--save-state", dir / "state.json"},
    };
    for (const auto& command : commands) {
        SCOPED_TRACE(command.back());
        const std::string trace = dir / "trace.txt";
        // LeakSanitizer cannot run under a tracer; the leak checks run everywhere else.
        std::vector<std::string> args = {"-f",
                                         "-o",
                                         trace,
                                         "-e",
                                         "trace=fsync,fdatasync,rename,renameat2",
                                         "-E",
                                         "ASAN_OPTIONS=detect_leaks=0",
                                         SORN_RENDER_PATH};
        args.insert(args.end(), command.begin(), command.end());
        // strace passes on the exit status of the program it traced, so 0 here means that the
        // render itself succeeded.
        ASSERT_EQ(spawn("/usr/bin/strace", args).status, 0);
        std::istringstream lines(file_bytes(trace));
        std::vector<std::string> calls;  // "fsync" or "rename", in order
        for (std::string line; std::getline(lines, line);) {
            // Requiring \"= 0\" on the line counts only calls that succeeded.
            if (has(line, "fsync(") && has(line, "= 0")) calls.push_back("fsync");
            // The temporary name must appear as well, so only the rename that gives the finished
            // file its final name is counted, by whichever of the traced rename calls.
            if (has(line, "rename") && has(line, ".sorn-") && has(line, "= 0"))
                calls.push_back("rename");
        }
        // The first sync stores the file's content, the second the folder entry. If the rename
        // came before the first, a power failure could leave the final name on an incomplete file;
        // without the second, the new name itself could be lost.
        EXPECT_EQ(calls, (std::vector<std::string>{"fsync", "rename", "fsync"}));
        fs::remove(trace);
    }
}

// sorn-render reading standard input from a FIFO that this test feeds: a
// header and the first samples, then nothing, so that it waits on its input
// with its temporary output open.
class StalledInput {
public:
    // Writes one second of mono 16-bit sound, 48000 frames, to whole.wav as the source of what is
    // fed, and makes the FIFO. The TempDir is held by reference and must outlive this object.
    explicit StalledInput(const TempDir& dir) : dir_(dir) {
        Sound s = loud_sound(1, 48000, 1.0);
        s.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
        write_sound(dir / "whole.wav", s);
        fifo_ = dir / "feed";
        if (::mkfifo(fifo_.c_str(), 0600) != 0) throw std::runtime_error("mkfifo");
    }
    // `folder`: where the output's temporary file appears (default: the test's).
    std::unique_ptr<Child> start(const std::string& output, const std::string& folder = "") {
        // A FIFO without a writer reads as empty: hold one open from before the
        // child starts, or a child that reads first sees a zero-length input.
        const int keeper = ::open(fifo_.c_str(), O_RDWR | O_CLOEXEC);
        if (keeper < 0) throw std::runtime_error("open fifo");
        auto child =
            std::make_unique<Child>(SORN_RENDER_PATH, std::vector<std::string>{"-", "-o", output},
                                    SpawnOptions{}, reading(fifo_));
        // Opened before the keeper is closed, so the FIFO is never without a writer until finish()
        // drops this one.
        writer_ = std::make_unique<std::ofstream>(fifo_, std::ios::binary);
        ::close(keeper);
        const std::string bytes = file_bytes(dir_ / "whole.wav");
        // 80044 bytes are more than the 64 KiB a Linux pipe holds by default, so the write can
        // complete only once the child has read part of them.
        writer_->write(bytes.data(), SENT);
        writer_->flush();
        // Once the temporary file is there, the child is past its planning
        // and waits for the rest of its input.
        const auto temp_there = [&] {
            // Any name containing \".sorn-\" ends the wait, so the folder must not hold one before
            // start() is called.
            for (const auto& e :
                 fs::directory_iterator(folder.empty() ? dir_.path() : fs::path(folder)))
                if (has(e.path().filename().string(), ".sorn-")) return true;
            return false;
        };
        while (!temp_there())
            ::usleep(1000);
        return child;
    }
    // Ends the input where it stalled, or (`whole`) after the rest of the file.
    void finish(bool whole = false) {
        // The rest is 8000 frames, 16000 bytes, after the 40000 frames sent by start(). Without a
        // writer, before start() or after an earlier finish(), nothing is sent.
        if (whole && writer_) {
            const std::string bytes = file_bytes(dir_ / "whole.wav");
            writer_->write(bytes.data() + SENT, static_cast<std::streamsize>(bytes.size() - SENT));
        }
        // Destroying the stream closes the last write end, which the child sees as the end of its
        // input.
        writer_.reset();
    }

private:
    // The 44-byte header of a plain PCM WAV plus 40000 mono frames of two bytes each, 80044 bytes
    // of the 96044 in whole.wav.
    static constexpr std::size_t SENT = 44 + 2 * 40000;
    const TempDir& dir_;
    std::string fifo_;
    std::unique_ptr<std::ofstream> writer_;
};

TEST_F(RenderSafety,
       a_signal_while_waiting_on_the_input_removes_the_temporary_file_and_exits_by_convention) {
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(sig);
        // A folder for each signal, so that a file left by one round can neither be counted in the
        // next nor end the wait in start() too early.
        TempDir run;
        StalledInput input(run);
        auto child = input.start(run / "out.wav");
        child->signal(sig);
        const Spawned r = child->wait();
        // The input is closed only after the child has gone. An end of input sent earlier could
        // let the render finish instead of being interrupted.
        input.finish();
        // SIGHUP gives 129, SIGINT 130 and SIGTERM 143. wait() reports a child killed outright in
        // the same form, as the SIGKILL test shows, so it is the message checked next that tells a
        // handled signal from a plain death.
        EXPECT_EQ(r.status, 128 + sig) << r.err;
        EXPECT_TRUE(has(r.err, "interrupted")) << r.err;
        EXPECT_TRUE(temp_files_in(run).empty());
        EXPECT_FALSE(fs::exists(run / "out.wav"));
    }
}

// The output's folder renamed while the render waits on its input: the
// finished file lands in the folder under its new name, and a signal leaves
// it empty. Nothing else is ever left there.
TEST_F(RenderSafety, an_output_folder_moved_mid_run_gets_the_whole_file_or_nothing) {
    struct Case {
        const char* name;
        int signal;  // 0: the input goes on to its end
    };
    for (const Case& c : {Case{"finished", 0}, Case{"SIGTERM", SIGTERM}}) {
        SCOPED_TRACE(c.name);
        TempDir run;
        fs::create_directory(run / "out");
        StalledInput input(run);
        // The second argument tells start() to watch the output's folder, since the temporary file
        // appears there and not in the test's own folder.
        auto child = input.start(run / "out/x.wav", run / "out");
        // From here on the path out/x.wav leads nowhere, although the temporary file is open. The
        // tool can finish or clean up only if it does not depend on the folder's old path.
        fs::rename(run / "out", run / "moved");
        Spawned r;
        if (c.signal != 0) {
            // The rest of the input only after the tool has gone: a signal is
            // taken when a thread of the tool next runs, and input sent
            // meanwhile could be rendered and committed first.
            child->signal(c.signal);
            r = child->wait();
            input.finish();
        } else {
            // The opposite order to the signal case: wait() would never return here while the FIFO
            // still had a writer and the child wanted more input.
            input.finish(true);
            r = child->wait();
        }
        std::vector<std::string> left;
        for (const auto& e : fs::directory_iterator(run / "moved"))
            left.push_back(e.path().filename().string());
        if (c.signal != 0) {
            EXPECT_EQ(r.status, 128 + c.signal) << r.err;
            // GoogleTest evaluates the streamed message only when the check fails, so front() is
            // not called on an empty vector.
            EXPECT_TRUE(left.empty()) << left.front();
        } else {
            EXPECT_EQ(r.status, 0) << r.err;
            EXPECT_EQ(left, std::vector<std::string>{"x.wav"});
            EXPECT_EQ(read_sound(run / "moved/x.wav").frames(), 48000u);
        }
        // The old folder must not be created again to hold the output or a leftover.
        EXPECT_FALSE(fs::exists(run / "out"));
    }
}

TEST_F(RenderSafety, leftovers_of_a_killed_run_go_with_the_next_run_in_that_folder) {
    StalledInput input(dir);
    auto child = input.start(dir / "out.wav");
    child->signal(SIGKILL);
    // SIGKILL is 9, so the status is 137.
    EXPECT_EQ(child->wait().status, 128 + SIGKILL);
    input.finish();
    ASSERT_EQ(temp_files_in(dir).size(), 1u);  // nothing can run after SIGKILL

    // A live process's file and look-alike names stay.
    // Built by appending: GCC 12 warns falsely about overlap on "literal" + string.
    std::string live = ".mine.wav.sorn-";
    // The name has the form of a temporary file and carries the process id of this test, which is
    // still running while the next render cleans up.
    live.append(std::to_string(::getpid())).append("-0.tmp");
    // The second name has letters where a process id would stand. The third lacks the leading dot
    // and goes on after \".tmp\".
    for (const std::string& name :
         {live, std::string(".x.sorn-abc-1.tmp"), std::string("x.sorn-1-1.tmp.wav")}) {
        std::ofstream(dir / name) << "keep";
    }
    small_wav(dir / "in.wav");
    const Spawned r = render({dir / "in.wav", "-o", dir / "next.wav"});
    ASSERT_EQ(r.status, 0) << r.err;
    const auto left = temp_files_in(dir);
    // The killed run's file is gone and the three others remain. The comparison depends on order:
    // the two names with a leading dot sort before the \"x\".
    EXPECT_EQ(left, (std::vector<std::string>{live, ".x.sorn-abc-1.tmp", "x.sorn-1-1.tmp.wav"}));
}

TEST_F(RenderSafety,
       a_closed_standard_output_or_a_file_size_limit_fails_cleanly_and_the_batch_goes_on) {
    small_wav(dir / "a.wav");
    small_wav(dir / "b.wav");
    fs::create_directory(dir / "out");
    // One job at a time, with standard output closed. The JSON reports cannot be delivered, which
    // makes the status 1, but both sounds must still be written.
    const Spawned closed =
        render({dir / "a.wav", dir / "b.wav", "--out-dir", dir / "out", "--json", "-j1"}, {},
               SpawnIo{"", true});
    EXPECT_EQ(closed.status, 1) << closed.err;
    EXPECT_TRUE(has(closed.err, "standard output")) << closed.err;
    EXPECT_TRUE(fs::exists(dir / "out/a.wav") && fs::exists(dir / "out/b.wav"));
    EXPECT_TRUE(temp_files_in(dir).empty());

    // A file over the limit fails by name; a small one is still written.
    Sound big = loud_sound(2, 48000, 1.0);
    // 48000 stereo frames take 192000 bytes even at 16 bits, well over the limit of 64 KiB set
    // below, while the 2400 frames of a.wav fit easily.
    big.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    write_sound(dir / "big.wav", big);
    fs::create_directory(dir / "limited");
    // bash counts ulimit -f in blocks of 1024 bytes. The first argument after the script becomes
    // $0 and the others \"$@\", so exec replaces the shell with the render, which inherits the
    // limit.
    const Spawned limited =
        spawn("/bin/bash", {"-c", "ulimit -f 64 && exec \"$0\" \"$@\"", SORN_RENDER_PATH,
                            dir / "big.wav", dir / "a.wav", "--out-dir", dir / "limited", "-j1"});
    EXPECT_EQ(limited.status, 1) << limited.err;
    EXPECT_TRUE(has(limited.err, "big.wav")) << limited.err;
    // Together with the count on the next line this shows that a.wav is the only entry, so the
    // failed output left no temporary file either.
    EXPECT_EQ(fs::directory_iterator(dir / "limited")->path().filename(), "a.wav");
    EXPECT_EQ(std::distance(fs::directory_iterator(dir / "limited"), fs::directory_iterator()), 1);
}

// The render's threads read ahead and measure beside the writer: when a
// write fails halfway through the file, the render stops, and the
// temporary file is neither written after it was closed or removed nor left.
TEST_F(RenderSafety, a_write_failing_halfway_stops_the_render_and_nothing_is_written_after) {
    if (!fs::exists("/usr/bin/strace") ||
        spawn("/usr/bin/strace", {"-o", "/dev/null", "/bin/true"}).status != 0) {
        GTEST_SKIP() << "needs strace, allowed to trace";
    }
    // Six chunks of the render; the limit lets a little over two through.
    Sound long_sound = loud_sound(2, 48000, 4.0);
    // Four seconds of stereo float make about 1.5 million bytes, against a limit of 600 KiB or
    // 614400 bytes, so the failure falls about two fifths of the way through.
    long_sound.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    write_sound(dir / "long.wav", long_sound);
    const std::string trace = dir / "trace.txt";
    // The limit is set by bash underneath strace, so it binds the render but not the trace file
    // that strace itself is writing.
    const Spawned r = spawn(
        "/usr/bin/strace",
        {"-f", "-o", trace, "-e",
         "trace=openat,write,pwrite64,close,unlink,unlinkat,pipe2,dup,dup2,dup3,eventfd2", "-E",
         "ASAN_OPTIONS=detect_leaks=0", "/bin/bash", "-c", "ulimit -f 600 && exec \"$0\" \"$@\"",
         SORN_RENDER_PATH, dir / "long.wav", "-o", dir / "out.wav"});
    // A write over the limit raises SIGXFSZ, which by default kills the process. Status 1 and a
    // message naming the output show that the tool survived it and reported the error itself.
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_TRUE(has(r.err, "out.wav")) << r.err;
    EXPECT_FALSE(fs::exists(dir / "out.wav"));
    EXPECT_TRUE(temp_files_in(dir).empty());

    // The temporary file's descriptor, from its opening to its closing or
    // removal, whichever comes first; no write may start after that, until
    // the number is handed out again (sanitizers open pipes of their own).
    std::istringstream lines(file_bytes(trace));
    // The loop goes through three states: `fd` empty until the temporary file is opened, then its
    // number while it is in use, then `ended` once it is closed or removed. Writes seen in the
    // last state are collected in `late`.
    std::string fd;
    bool failed = false;
    bool ended = false;
    std::vector<std::string> late;
    for (std::string line; std::getline(lines, line);) {
        if (fd.empty()) {
            if (has(line, "openat(") && has(line, ".sorn-") && has(line, "O_CREAT")) {
                // Takes the result at the end of the line: for a call ending in \"= 7\" the
                // descriptor is \"7\".
                fd = line.substr(line.rfind("= ") + 2);
            }
            continue;
        }
        // Detects the number being handed out again, as either end of a pipe pair or as a call's
        // result. Lines with \"write\" are left out because a write of seven bytes also ends in
        // \"= 7\". Later writes to that number concern another file, so the scan stops.
        if (ended && !has(line, "write") &&
            (has(line, "[" + fd + ",") || has(line, ", " + fd + "]") ||
             line.ends_with("= " + fd))) {
            break;
        }
        // The leading space keeps \"write(\" from matching inside a longer call name, and the
        // comma keeps descriptor 7 from matching 70.
        const bool writes = has(line, " write(" + fd + ",") || has(line, " pwrite64(" + fd + ",");
        // Tested before `ended` is updated, so a write counts as late only if an earlier line
        // closed or removed the file.
        if (writes && ended) late.push_back(line);
        failed = failed || has(line, "EFBIG");  // the call may be traced in two pieces
        ended = ended || has(line, " close(" + fd + ")") ||
                (has(line, "unlink") && has(line, ".sorn-"));
    }
    // Stops here because without a descriptor the loop would have examined nothing, and the check
    // for late writes would pass without meaning.
    ASSERT_FALSE(fd.empty()) << "no temporary file was opened";
    EXPECT_TRUE(failed) << "no write went over the limit";
    EXPECT_TRUE(ended);
    EXPECT_TRUE(late.empty()) << late.front();
}

TEST_F(RenderSafety, non_regular_inputs_are_refused_without_waiting_on_them) {
    // No writer ever opens this FIFO, so a blocking open or read would hang the whole batch.
    // /dev/zero, also among the inputs, would never come to an end.
    ASSERT_EQ(::mkfifo((dir / "fifo.wav").c_str(), 0644), 0);
    fs::create_directory(dir / "folder.wav");
    small_wav(dir / "good.wav");
    fs::create_directory(dir / "out");
    const Spawned r = render({dir / "fifo.wav", "/dev/zero", dir / "folder.wav", dir / "good.wav",
                              "--out-dir", dir / "out", "--json"});
    // Bad inputs in a batch give status 1, not the 2 of a usage error, and good.wav is still
    // rendered.
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(has(r.err, "fifo.wav': it is a FIFO")) << r.err;
    EXPECT_TRUE(has(r.err, "/dev/zero': it is a character device")) << r.err;
    EXPECT_TRUE(has(r.err, "folder.wav': it is a folder")) << r.err;
    EXPECT_TRUE(fs::exists(dir / "out/good.wav"));
}

TEST_F(RenderSafety, an_incomplete_decode_is_reported_and_what_was_read_is_kept) {
    // A WAV whose data chunk ends long before its header says.
    small_wav(dir / "short.wav", 0.1);  // 4800 frames
    // Keeps the header and 500 bytes of samples, 250 of the 4800 frames that the header still
    // announces.
    fs::resize_file(dir / "short.wav", 44 + 2 * 250);
    // An AIFF cut off halfway through its sound data.
    Sound aiff = loud_sound(2, 48000, 0.1, 1.0, 4);  // 4800 frames
    aiff.format = SF_FORMAT_AIFF | SF_FORMAT_PCM_16;
    write_sound(dir / "short.aiff", aiff);
    fs::resize_file(dir / "short.aiff", fs::file_size(dir / "short.aiff") / 2);
    // A FLAC with bits flipped in the middle of its frames.
    Sound flac = loud_sound(1, 48000, 0.3, 1.0, 5);
    flac.format = SF_FORMAT_FLAC | SF_FORMAT_PCM_16;
    write_sound(dir / "flipped.flac", flac);
    {
        std::string bytes = file_bytes(dir / "flipped.flac");
        // Inverts 64 bytes starting at a third of the file. The header at the front stays intact,
        // so the decoder still learns the full length of 14400 frames.
        for (std::size_t i = bytes.size() / 3; i < bytes.size() / 3 + 64; ++i)
            bytes[i] = static_cast<char>(~bytes[i]);
        std::ofstream(dir / "flipped.flac", std::ios::binary | std::ios::trunc) << bytes;
    }
    struct Case {
        const char* input;
        std::int64_t expected;
    };
    for (const Case& c :
         {Case{"short.wav", 4800}, Case{"short.aiff", 4800}, Case{"flipped.flac", 14400}}) {
        SCOPED_TRACE(c.input);
        const std::string out = dir / (std::string("out-") + c.input);
        const Spawned j = render({dir / c.input, "-o", out, "--json"});
        // Status 1 although an output is written: a partial result must not pass for a success in
        // a script.
        EXPECT_EQ(j.status, 1) << j.err;
        const json rep = only_json(j);
        EXPECT_FALSE(rep["ok"].get<bool>());
        EXPECT_FALSE(rep["complete"].get<bool>());
        EXPECT_EQ(rep["frames_expected"], c.expected);
        const auto read = rep["frames"].get<std::int64_t>();
        EXPECT_LT(read, c.expected);
        // The message must give the same two numbers as the JSON report, so a run that read 250 of
        // 4800 frames has to say \"250 of 4800\".
        EXPECT_TRUE(has(j.err, std::to_string(read) + " of " + std::to_string(c.expected)))
            << j.err;
        EXPECT_TRUE(has(j.err, "holds what could be read")) << j.err;
        ASSERT_EQ(rep["warnings"].size(), 1u);
        // The output holds what was read.
        EXPECT_EQ(static_cast<std::int64_t>(read_sound(out).frames()), read);

        // The same render without --json, to check the report for people. It needs --force because
        // the first run has already written this output.
        const Spawned text = render({dir / c.input, "-o", out, "--force"});
        EXPECT_EQ(text.status, 1);
        EXPECT_TRUE(has(text.out, "INCOMPLETE")) << text.out;
        EXPECT_TRUE(has(text.out, "WARNING")) << text.out;
    }
}

TEST_F(RenderSafety, non_finite_samples_are_counted_in_and_out) {
    Sound s = loud_sound(1, 48000, 0.05);
    s.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    const float bad[] = {std::numeric_limits<float>::quiet_NaN(),
                         std::numeric_limits<float>::infinity(),
                         -std::numeric_limits<float>::infinity()};
    // Spreads 30 bad samples from index 100 to 593, ten each of NaN, plus and minus infinity, well
    // inside the 2400 samples.
    for (std::size_t i = 0; i < 30; ++i)
        s.samples[100 + 17 * i] = bad[i % 3];
    write_sound(dir / "nan.wav", s);

    const Spawned j = render({dir / "nan.wav", "-o", dir / "out.wav", "--json"});
    EXPECT_EQ(j.status, 1) << j.err;
    const json rep = only_json(j);
    EXPECT_FALSE(rep["ok"].get<bool>());
    EXPECT_EQ(rep["nonfinite_input_samples"], 30);
    // How many bad samples reach the output depends on the processing, so no fixed number is
    // expected. It must be above zero and equal the count found by reading the file.
    const auto out = rep["nonfinite_output_samples"].get<std::uint64_t>();
    EXPECT_GT(out, 0u);
    std::uint64_t in_file = 0;
    for (float v : read_sound(dir / "out.wav").samples)
        in_file += std::isfinite(v) ? 0 : 1;
    EXPECT_EQ(out, in_file);
    EXPECT_TRUE(has(j.err, "non-finite")) << j.err;

    const Spawned text = render({dir / "nan.wav", "-o", dir / "out.wav", "--force"});
    EXPECT_TRUE(has(text.out, "input 30, output " + std::to_string(out))) << text.out;

    // Clean audio says so too, and succeeds.
    small_wav(dir / "clean.wav");
    const Spawned clean = render({dir / "clean.wav", "-o", dir / "clean-out.wav", "--json"});
    ASSERT_EQ(clean.status, 0) << clean.err;
    EXPECT_EQ(only_json(clean)["nonfinite_output_samples"], 0);
    EXPECT_TRUE(only_json(clean)["warnings"].empty());
}

// Peaks and reductions are those of the finite samples: an input of nothing
// but infinities has none to give, and one with a few among music gives the
// music's. Either is warned about, and still renders whole (exit 0).
TEST_F(RenderSafety, peaks_and_reductions_are_those_of_the_finite_samples) {
    const float inf = std::numeric_limits<float>::infinity();
    Sound all_inf = loud_sound(2, 48000, 0.1);
    all_inf.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    // Runs of three samples alternate in sign. With two interleaved channels the runs shift
    // against the frames, so both channels get both signs and some frames hold opposite ones.
    for (std::size_t i = 0; i < all_inf.samples.size(); ++i)
        all_inf.samples[i] = (i / 3) % 2 == 0 ? inf : -inf;
    write_sound(dir / "inf.wav", all_inf);
    // Music at half scale with ten infinities in it, one every 470 frames.
    Sound some_inf = loud_sound(2, 48000, 0.1, 0.5);
    some_inf.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    // The odd index puts each infinity in the second channel, the last at 8461 of 9600 samples.
    // The first channel stays finite throughout.
    for (std::size_t i = 0; i < 10; ++i)
        some_inf.samples[940 * i + 1] = i % 2 == 0 ? inf : -inf;
    write_sound(dir / "some-inf.wav", some_inf);

    const Spawned none = render({dir / "inf.wav", "-o", dir / "inf-out.wav"});
    EXPECT_EQ(none.status, 0) << none.err;
    for (const char* row :
         {"input peak", "input true peak", "envelope reduction", "stage reduction"}) {
        std::string line;
        std::istringstream lines(none.out);
        // Reads up to the line that starts with the row's label. The space after the label makes
        // sure that the whole label is matched.
        while (std::getline(lines, line) && line.rfind(std::string("  ") + row + " ", 0) != 0) {}
        EXPECT_TRUE(line.ends_with(" no finite samples")) << row << ": " << none.out;
    }
    // 0.1 seconds of stereo at 48000 Hz is 9600 samples, all infinite on the way in and none on
    // the way out. That is why this run ends with 0, unlike the one with NaN.
    EXPECT_TRUE(has(none.out, "input 9600, output 0")) << none.out;
    EXPECT_FALSE(has(none.out, " inf ") || has(none.out, "-inf dBFS")) << none.out;
    EXPECT_TRUE(has(none.err, "warning: '" + (dir / "inf.wav") + "' holds no finite samples"))
        << none.err;

    const Spawned j = render({dir / "inf.wav", "-o", dir / "inf-out.wav", "--force", "--json"});
    const json rep = only_json(j);
    EXPECT_TRUE(rep["ok"].get<bool>());
    EXPECT_EQ(rep["warnings"].size(), 1u);
    // JSON has no way to write an infinity, so a value that does not exist has to appear as null.
    for (const char* key : {"input_peak_dbfs", "envelope_reduction_db", "stage_reduction_db"})
        EXPECT_TRUE(rep[key].is_null()) << key << " " << rep[key];
    EXPECT_TRUE(rep["input_loudness"]["true_peak_dbtp"].is_null());

    const Spawned some = render({dir / "some-inf.wav", "-o", dir / "some-out.wav", "--json"});
    EXPECT_EQ(some.status, 0) << some.err;
    const json mixed = only_json(some);
    EXPECT_TRUE(mixed["ok"].get<bool>());
    EXPECT_EQ(mixed["nonfinite_input_samples"], 10);
    ASSERT_EQ(mixed["warnings"].size(), 1u);
    EXPECT_TRUE(has(mixed["warnings"][0].get<std::string>(), "10 non-finite samples"));
    // Works out the expected peak from the same samples with the infinities left out, so the
    // reported value can be compared almost exactly.
    float finite_peak = 0.0f;
    for (float v : some_inf.samples)
        if (std::isfinite(v)) finite_peak = std::max(finite_peak, std::fabs(v));
    EXPECT_DOUBLE_EQ(mixed["input_peak_dbfs"].get<double>(),
                     20.0 * std::log10(static_cast<double>(finite_peak)));
    const double true_peak = mixed["input_loudness"]["true_peak_dbtp"].get<double>();
    // Half scale is about -6.02 dB. The range leaves room for peaks between samples but excludes a
    // value driven up by an infinity.
    EXPECT_TRUE(true_peak > -7.0 && true_peak < 0.0) << true_peak;
    EXPECT_TRUE(mixed["stage_reduction_db"].is_number());
    EXPECT_LT(mixed["stage_reduction_db"].get<double>(), 100.0);
}

TEST_F(RenderSafety, state_files_are_checked_before_they_are_read_and_skipped_values_are_named) {
    // Only \"law\" holds a value the loader is expected to take. The other four must each be named
    // in a warning, while the run as a whole still succeeds.
    std::ofstream(dir / "kinds.json")
        << R"({"params":{"threshold":{"string":"-6"},"buffer":{"f32":"x"},"law":{"i32":2},)"
        << R"("volume":{"f32":1.0},"bypass":{"i32":1}},"fields":{}})";
    const Spawned kinds = render({"--state", dir / "kinds.json", "--list-params"});
    ASSERT_EQ(kinds.status, 0) << kinds.err;
    // The quotes are part of the search, so an id is found only as a complete quoted name.
    for (const char* id : {"\"threshold\"", "\"buffer\"", "\"volume\"", "\"bypass\""}) {
        EXPECT_TRUE(has(kinds.err, id)) << id << " in " << kinds.err;
    }
    EXPECT_FALSE(has(kinds.err, "\"law\"")) << kinds.err;

    fs::create_directory(dir / "folder.json");
    ASSERT_EQ(::mkfifo((dir / "fifo.json").c_str(), 0644), 0);
    // Sparse: large to the loader, nothing on the disk.
    { std::ofstream(dir / "huge.json"); }
    // One step past 256 MiB, 268435465 bytes. resize_file needs an existing file, which the line
    // above creates and closes.
    fs::resize_file(dir / "huge.json", (std::uintmax_t{256} << 20) + 9);
    struct Case {
        std::string state;
        const char* told;
    };
    // `told` must follow directly after the quoted path in the message. Each of these makes the
    // whole run fail with status 2, unlike a single skipped value.
    const Case cases[] = {
        {dir / "folder.json", "it is a folder"},   {dir / "fifo.json", "it is not a regular file"},
        {"/dev/zero", "it is not a regular file"}, {dir / "huge.json", "it is longer than"},
        {dir / "missing.json", "No such file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.state);
        // Returning at all is part of the check: the FIFO has no writer and /dev/zero has no end,
        // so reading either one would never finish.
        const Spawned r = render({"--state", c.state, "--list-params"});
        EXPECT_EQ(r.status, 2);
        EXPECT_TRUE(has(r.err, "cannot read the state file '" + c.state + "': " + c.told)) << r.err;
        EXPECT_TRUE(r.out.empty());
    }
}

TEST_F(RenderSafety, a_thousand_small_inputs_are_planned_at_once_with_progress_from_the_first) {
    std::vector<std::string> args;
    // 0.002 seconds at 8000 Hz is 16 frames, so the time goes into handling a thousand files and
    // hardly into the sound.
    Sound tiny = loud_sound(1, 8000, 0.002);
    tiny.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    for (int i = 0; i < 1000; ++i) {
        const std::string name = dir / (std::to_string(i) + ".wav");
        write_sound(name, tiny);
        args.push_back(name);
    }
    fs::create_directory(dir / "out");
    args.insert(args.end(), {"--out-dir", dir / "out", "--json"});
    SpawnOptions terminal;
    // The progress line is looked for with standard error attached to a terminal, while the JSON
    // reports are counted on standard output.
    terminal.stderr_on_terminal = true;
    const Spawned r = render(args, terminal);
    ASSERT_EQ(r.status, 0) << r.err;
    // A count of zero can only be printed before the first file is finished, and the total of 1000
    // shows that all inputs were known by then.
    EXPECT_TRUE(has(r.err, "0/1000 files")) << r.err.substr(0, 200);
    std::size_t reports = 0;
    for (char c : r.out)
        reports += c == '\n' ? 1 : 0;
    // One line of JSON for each input. The outputs are counted separately below, so a report
    // without a file, or a file without a report, would show.
    EXPECT_EQ(reports, 1000u);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir / "out"), fs::directory_iterator()), 1000);
}

}  // namespace
