// sorn-render: Sorn on audio files, without a host.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <optional>
#include <string>
#include <vector>

#include "batch.h"
#include "engine.h"
#include "options.h"
#include "presets.h"
#include "report.h"
#include "sorn/framework/state/memory_stream.h"
#include "sorn/framework/state/state_stream.h"
#include "sorn/tools/atomic_file.h"
#include "sorn/tools/temp_files.h"

namespace {

using namespace sorn::render;

// Raised by the signal handler and polled by ordinary code; it is never lowered, so one signal
// ends the whole run.
std::atomic<bool> g_stop{false};
// The first signal caught, 0 while there is none. It makes the exit status: SIGINT is 2, so 128 +
// 2 = 130.
std::atomic<int> g_signal{0};

// Touches nothing but atomics, since little else is allowed in a signal handler. The number is
// stored before the flag, so that code which sees g_stop set finds g_signal set too; the other way
// round the exit status could come out as a bare 128.
extern "C" void on_signal(int signal) {
    int none = 0;
    // Succeeds only while g_signal is still 0: a SIGTERM after a SIGINT leaves the status at 130.
    g_signal.compare_exchange_strong(none, signal);
    g_stop.store(true);
}

void install_signal_handlers() {
    // Writes to a closed pipe or past the file-size limit fail as errors
    // instead of killing the process with its temporary files in place.
    std::signal(SIGPIPE, SIG_IGN);
    std::signal(SIGXFSZ, SIG_IGN);
    // The flags stay zero, without SA_RESTART, so a blocking call can return with EINTR rather
    // than resume as if nothing had happened.
    struct sigaction action {};
    action.sa_handler = on_signal;
    sigemptyset(&action.sa_mask);
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
        ::sigaction(signal, &action, nullptr);
    }
}

// std::_Exit runs no destructors and flushes no streams, so the temporary files are given up and
// standard output is flushed by hand first.
[[noreturn]] void exit_interrupted() {
    sorn::tools::abandon_temp_files();
    std::fflush(stdout);
    std::fputs("sorn-render: interrupted; nothing unfinished was left behind\n", stderr);
    std::_Exit(128 + g_signal.load());
}

std::string read_state_file(const std::string& path) {
    const std::string refused = "cannot read the state file '" + path + "': ";
    // Opened without blocking and checked before reading, so that a FIFO, a
    // device or a folder is refused instead of waited on or read for ever.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        throw UsageError(refused + std::strerror(errno));
    }
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        throw UsageError(refused + std::strerror(errno));
    }
    if (S_ISDIR(st.st_mode)) {
        throw UsageError(refused + "it is a folder");
    }
    if (!S_ISREG(st.st_mode)) {
        throw UsageError(refused + "it is not a regular file");
    }
    // The plug-in's own loader takes no longer state; a host's framing adds 8 bytes.
    constexpr std::uint64_t limit = sorn::framework::kMaxStateLength + 8;
    const auto too_long = [&] {
        return UsageError(refused + "it is longer than the " + std::to_string(limit) +
                          " bytes a saved state of Sorn may have");
    };
    if (static_cast<std::uint64_t>(st.st_size) > limit) {
        throw too_long();
    }
    std::string bytes(static_cast<std::size_t>(st.st_size) + 1, '\0');
    std::size_t got = 0;
    for (;;) {
        if (got == bytes.size()) {
            if (got > limit) {
                throw too_long();  // it grew while being read
            }
            bytes.resize(std::min<std::uint64_t>(limit + 1, 2 * bytes.size()));
        }
        const ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            throw UsageError(refused + std::strerror(errno));
        }
        if (n == 0) {
            break;
        }
        got += static_cast<std::size_t>(n);
    }
    bytes.resize(got);
    // A state as a CLAP host's stream holds it is accepted too: an 8-byte
    // little-endian length, then the JSON, which must fill the file exactly.
    std::optional<std::string> json = sorn::framework::stored_state_json(bytes);
    if (!json) {
        throw UsageError(refused +
                         "it is neither a saved state's JSON nor one framed by its length");
    }
    return std::move(*json);
}

std::string list_ids(const std::vector<ParamInfo>& params) {
    std::string ids;
    for (const ParamInfo& p : params) {
        ids += (ids.empty() ? "" : ", ") + p.id;
    }
    return ids;
}

// Applies the settings in the order typed, stopping at the first that fails. The parameter list
// serves only the error messages.
void apply_sets(RenderEngine& engine, const Options& options) {
    const std::vector<ParamInfo> params = engine.parameters();
    for (const auto& [id, text] : options.sets) {
        switch (engine.set_text(id, text)) {
            case SetResult::Accepted: break;
            case SetResult::UnknownId:
                throw UsageError("--set: no parameter '" + id + "'; the ids are " +
                                 list_ids(params));
            case SetResult::Refused:
                // The engine knows the id but not this text, so the message quotes what the
                // parameter does accept. The throw after the loop covers an id that the list does
                // not hold.
                for (const ParamInfo& p : params) {
                    if (p.id == id) {
                        throw UsageError("--set " + id + "=" + text + ": \"" + p.name +
                                         "\" refuses '" + text + "'; it takes " + p.accepts);
                    }
                }
                throw UsageError("--set " + id + "=" + text + ": refused");
        }
    }
}

int run(const std::vector<std::string>& args) {
    Options options;
    std::unique_ptr<RenderEngine> settings;
    Plan plan;
    try {
        options = parse_options(args);
        if (options.help) {
            // In one write: a reader that stops after the first lines
            // (--help | head -1) must not cut off a second one.
            const std::string text = help_text();
            std::size_t done = 0;
            while (done < text.size()) {
                const ssize_t n = ::write(STDOUT_FILENO, text.data() + done, text.size() - done);
                if (n < 0 && errno == EINTR) {
                    continue;
                }
                if (n <= 0) {
                    return 1;
                }
                done += static_cast<std::size_t>(n);
            }
            return 0;
        }
        if (options.version) {
            std::printf("sorn-render %s\n", SORN_VERSION_TEXT);
            return 0;
        }
        // Listing is an answer of its own; saving is one when there is no
        // INPUT to render. Planned first: nothing is read before every file
        // to be written has been checked.
        const bool saves_only = options.save_state_file || options.save_preset_file;
        const bool render = !options.list_params && !options.list_presets &&
                            (!options.inputs.empty() || !saves_only || seeks_delivery(options));
        plan = plan_jobs(options, render);
        settings = make_engine();
        if (options.preset) {
            const sorn::framework::Preset preset = find_preset(*options.preset);
            std::vector<std::string> skipped;
            if (const auto error =
                    settings->load_state(sorn::framework::encode(preset.state), skipped)) {
                throw UsageError("the preset '" + *options.preset + "' was refused: " + *error);
            }
        }
        if (options.state_file) {
            std::vector<std::string> skipped;
            if (const auto error =
                    settings->load_state(read_state_file(*options.state_file), skipped)) {
                throw UsageError("the state file '" + *options.state_file +
                                 "' was refused: " + *error);
            }
            for (const std::string& id : skipped) {
                std::fprintf(stderr,
                             "sorn-render: the state file '%s': \"%s\" skipped (no such parameter, "
                             "or a value "
                             "of the wrong kind or out of range)\n",
                             options.state_file->c_str(), id.c_str());
            }
        }
        apply_sets(*settings, options);
    } catch (const UsageError& e) {
        std::fprintf(stderr, "sorn-render: %s\nTry 'sorn-render --help' for more.\n", e.what());
        return 2;
    }

    install_signal_handlers();
    // The settings files (the state, the state as a preset), each written
    // atomically; a signal meanwhile ends the run as it would any other.
    // Saved before rendering, so that they are there whatever becomes of the
    // files; with --target-lufs or --true-peak-max only after, with the
    // settings found.
    const auto write_settings = [&](const std::string& path, const std::string& shown,
                                    const auto& text) -> bool {
        try {
            const std::size_t others =
                sorn::tools::write_file_atomically(path, text(), options.force);
            if (others > 0) {
                std::fprintf(
                    stderr,
                    "sorn-render: note: '%s' had %zu other hard link%s; %s the old content\n",
                    shown.c_str(), others, others == 1 ? "" : "s",
                    others == 1 ? "it keeps" : "they keep");
            }
        } catch (const std::exception& e) {
            if (g_stop.load()) {
                exit_interrupted();
            }
            std::fprintf(stderr, "sorn-render: %s\n", e.what());
            return false;
        }
        if (g_stop.load()) {
            exit_interrupted();
        }
        return true;
    };
    const auto save = [&] {
        return write_settings(plan.save_state_path, *options.save_state_file,
                              [&] { return settings->save_state(); });
    };
    const auto save_preset = [&] {
        return write_settings(plan.save_preset_path, *options.save_preset_file, [&] {
            auto state = sorn::framework::decode(settings->save_state());
            if (!state) {
                throw std::runtime_error("the settings did not make a preset");
            }
            return sorn::framework::encode_preset(
                {{*options.preset_name, "", ""}, std::move(*state)});
        });
    };
    const bool save_found = seeks_delivery(options) && !plan.jobs.empty();
    if (options.save_state_file && !save_found && !save()) {
        return 1;
    }
    if (options.save_preset_file && !save_found && !save_preset()) {
        return 1;
    }
    if (options.list_params) {
        std::fputs(parameter_table(settings->parameters()).c_str(), stdout);
    }
    if (options.list_presets) {
        std::fputs(preset_table().c_str(), stdout);
    }
    if (plan.jobs.empty()) {
        return 0;
    }
    std::optional<TargetResult> found;
    const int status = run_batch(plan.jobs, *settings, options, g_stop, &exit_interrupted, &found);
    if (save_found && (options.save_state_file || options.save_preset_file)) {
        if (!found) {
            std::fprintf(
                stderr, "sorn-render: '%s' was not written: no setting was found\n",
                (options.save_state_file ? *options.save_state_file : *options.save_preset_file)
                    .c_str());
            return 1;
        }
        apply_setting(*found, *settings);
        if ((options.save_state_file && !save()) || (options.save_preset_file && !save_preset())) {
            return 1;
        }
    }
    return status;
}

}  // namespace

// The last catch for what is no usage error, such as an engine that cannot be made; it turns the
// exception into exit status 1.
int main(int argc, char** argv) {
    try {
        return run(std::vector<std::string>(argv + 1, argv + argc));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "sorn-render: %s\n", e.what());
        return 1;
    }
}
