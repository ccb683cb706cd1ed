// sorn-render: Sorn on audio files, without a host.
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "batch.h"
#include "engine.h"
#include "options.h"
#include "report.h"
#include "sorn/framework/state/memory_stream.h"
#include "sorn/tools/atomic_file.h"

namespace {

using namespace sorn::render;

std::atomic<bool> g_stop{false};

extern "C" void on_signal(int) {
    g_stop.store(true);
}

std::string read_state_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        throw UsageError("cannot read the state file '" + path + "'");
    }
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Accept a state as a CLAP host's stream holds it too: an 8-byte
    // little-endian length, then the JSON, which must fill the file exactly.
    if (bytes.size() >= 8 && bytes[0] != '{') {
        sorn::framework::MemoryStreamReader stream(bytes);
        std::optional<std::string> json = sorn::framework::read_length_prefixed_state(stream);
        if (json && stream.remaining() == 0 && !stream.ran_out()) {
            return std::move(*json);
        }
    }
    return bytes;
}

std::string list_ids(const std::vector<ParamInfo>& params) {
    std::string ids;
    for (const ParamInfo& p : params) {
        ids += (ids.empty() ? "" : ", ") + p.id;
    }
    return ids;
}

void apply_sets(RenderEngine& engine, const Options& options) {
    const std::vector<ParamInfo> params = engine.parameters();
    for (const auto& [id, text] : options.sets) {
        switch (engine.set_text(id, text)) {
            case SetResult::Accepted: break;
            case SetResult::UnknownId:
                throw UsageError("--set: no parameter '" + id + "'; the ids are " + list_ids(params));
            case SetResult::Refused:
                for (const ParamInfo& p : params) {
                    if (p.id == id) {
                        throw UsageError("--set " + id + "=" + text + ": \"" + p.name + "\" refuses '" + text +
                                         "'; it takes " + p.accepts);
                    }
                }
                throw UsageError("--set " + id + "=" + text + ": refused");
        }
    }
}

int run(const std::vector<std::string>& args) {
    Options options;
    std::unique_ptr<RenderEngine> settings;
    std::vector<PlannedJob> jobs;
    try {
        options = parse_options(args);
        if (options.help) {
            std::fputs(help_text().c_str(), stdout);
            return 0;
        }
        if (options.version) {
            std::printf("sorn-render %s\n", SORN_VERSION_TEXT);
            return 0;
        }
        settings = make_engine();
        if (options.state_file) {
            if (const auto error = settings->load_state(read_state_file(*options.state_file))) {
                throw UsageError("the state file '" + *options.state_file + "' was refused: " + *error);
            }
        }
        apply_sets(*settings, options);
        // Listing is an answer of its own; saving is one when there is no
        // INPUT to render.
        if (!options.list_params && (!options.inputs.empty() || !options.save_state_file)) {
            jobs = plan_jobs(options);
        }
    } catch (const UsageError& e) {
        std::fprintf(stderr, "sorn-render: %s\nTry 'sorn-render --help' for more.\n", e.what());
        return 2;
    }

    if (options.save_state_file) {
        try {
            sorn::tools::write_file_atomically(*options.save_state_file, settings->save_state(),
                                               options.force);
        } catch (const std::exception& e) {
            std::fprintf(stderr, "sorn-render: %s\n", e.what());
            return 1;
        }
    }
    if (options.list_params) {
        std::fputs(parameter_table(settings->parameters()).c_str(), stdout);
    }
    if (jobs.empty()) {
        return 0;
    }

    std::signal(SIGINT, on_signal);
    std::signal(SIGTERM, on_signal);
    return run_batch(jobs, *settings, options, g_stop);
}

}  // namespace

int main(int argc, char** argv) {
    try {
        return run(std::vector<std::string>(argv + 1, argv + argc));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "sorn-render: %s\n", e.what());
        return 1;
    }
}
