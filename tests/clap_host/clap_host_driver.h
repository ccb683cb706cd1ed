#pragma once
// A CLAP host for tests: loads the built Sorn.clap, offers the host side of
// the C ABI (host record, params / thread-check / state extensions, event
// lists, byte streams) and calls the plug-in exactly as a host does. It only
// knows the library through its exported clap_entry. SORN_TEST_CLAP names
// another copy of the library to load instead (an installed one).
//
// The library's log goes to a file (SORN_LOG, at trace level), so tests read
// the exact lines the plug-in writes.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "sorn/framework/clap/abi/entry.h"
#include "sorn/framework/clap/abi/events.h"
#include "sorn/framework/clap/abi/ext/audio_ports.h"
#include "sorn/framework/clap/abi/ext/audio_ports_config.h"
#include "sorn/framework/clap/abi/ext/params.h"
#include "sorn/framework/clap/abi/ext/state.h"
#include "sorn/framework/clap/abi/factory.h"
#include "sorn/framework/clap/abi/host.h"
#include "sorn/framework/clap/abi/plugin.h"
#include "sorn/framework/clap/abi/stream.h"
#include "support/dynamic_library.h"

namespace sorn::test::clap_host {

namespace abi = sorn::framework::clap;

// The library, loaded and initialised once per test process.
class PluginLibrary {
public:
    static PluginLibrary& get();

    const abi::clap_plugin_entry_t* entry = nullptr;
    const abi::clap_plugin_factory_t* factory = nullptr;
    std::string path;  // SORN_TEST_CLAP, or the build's Sorn.clap
    std::string log_path;

private:
    PluginLibrary();
    std::unique_ptr<DynamicLibrary> library_;
};

// Lines the library logged since this object was made, without newlines.
class LogWatch {
public:
    LogWatch();
    [[nodiscard]] std::vector<std::string> lines() const;
    [[nodiscard]] bool contains(const std::string& line) const;
    [[nodiscard]] std::size_t count(const std::string& line) const;

private:
    std::uintmax_t start_ = 0;
};

// The host record and the host extensions the plug-in may ask for.
class Host {
public:
    Host();
    Host(const Host&) = delete;
    Host& operator=(const Host&) = delete;

    [[nodiscard]] const abi::clap_host_t* get() const { return &host_; }

    std::atomic<int> callbacks_requested{0};
    std::atomic<int> flushes_requested{0};
    std::vector<std::uint32_t> rescans;  // flags of every params rescan
    int dirty_marks = 0;                 // state mark_dirty calls
    bool offer_extensions = true;
    // Extensions beyond the driver's own (a test's timer support, say).
    std::function<const void*(const std::string& id)> more_extensions;

private:
    abi::clap_host_t host_{};
};

// One plug-in instance, destroyed (after deactivation) with this object.
class Instance {
public:
    explicit Instance(Host& host);
    ~Instance();
    Instance(const Instance&) = delete;
    Instance& operator=(const Instance&) = delete;

    [[nodiscard]] const abi::clap_plugin_t* plugin() const { return plugin_; }
    [[nodiscard]] const abi::clap_plugin_params_t& params() const { return *params_; }
    [[nodiscard]] const abi::clap_plugin_state_t& state() const { return *state_; }
    [[nodiscard]] const void* extension(const char* id) const;

    bool activate(double sample_rate, std::uint32_t min_frames = 1,
                  std::uint32_t max_frames = 4096);
    void deactivate();
    bool start_processing();
    void stop_processing();
    // Runs the plug-in's main-thread callback once if it asked for one.
    void run_main_thread();

    // Parameter access by index into the host's list.
    [[nodiscard]] std::uint32_t param_count() const;
    [[nodiscard]] abi::clap_param_info_t info(std::uint32_t index) const;
    [[nodiscard]] abi::clap_id id_of(const std::string& name) const;  // by display name
    [[nodiscard]] double value(abi::clap_id id) const;
    [[nodiscard]] std::vector<double> all_values() const;
    [[nodiscard]] std::string text(abi::clap_id id, double value) const;

    // The saved state through a stream taking `chunk` bytes per call.
    [[nodiscard]] std::vector<std::uint8_t> save(std::size_t chunk = 1 << 20) const;
    bool load(const std::vector<std::uint8_t>& bytes, std::size_t chunk = 1 << 20) const;

private:
    Host& host_;
    const abi::clap_plugin_t* plugin_ = nullptr;
    const abi::clap_plugin_params_t* params_ = nullptr;
    const abi::clap_plugin_state_t* state_ = nullptr;
    bool active_ = false;
    bool processing_ = false;
};

// An input event list built by the test, events in the order added.
class InputEvents {
public:
    InputEvents();
    InputEvents(const InputEvents&) = delete;
    InputEvents& operator=(const InputEvents&) = delete;

    void value(abi::clap_id id, double value, std::uint32_t time = 0, std::uint16_t space = 0);
    void modulation(abi::clap_id id, double amount, std::uint32_t time = 0);
    void clear() { events_.clear(); }
    [[nodiscard]] const abi::clap_input_events_t* get() const { return &list_; }

private:
    std::vector<std::vector<std::uint8_t>> events_;
    abi::clap_input_events_t list_{};
};

// An output event list that records what the plug-in pushes.
class OutputEvents {
public:
    OutputEvents();
    OutputEvents(const OutputEvents&) = delete;
    OutputEvents& operator=(const OutputEvents&) = delete;

    [[nodiscard]] const abi::clap_output_events_t* get() const { return &list_; }
    std::vector<std::vector<std::uint8_t>> events;

private:
    abi::clap_output_events_t list_{};
};

// A byte stream over memory that moves at most `chunk` bytes per call and
// can be made to fail.
class InputStream {
public:
    InputStream(std::vector<std::uint8_t> bytes, std::size_t chunk);
    // Reads past this many bytes return -1.
    std::size_t error_after = SIZE_MAX;
    [[nodiscard]] const abi::clap_istream_t* get() const { return &stream_; }

private:
    static std::int64_t read(const abi::clap_istream_t* stream, void* buffer, std::uint64_t size);
    std::vector<std::uint8_t> bytes_;
    std::size_t chunk_;
    std::size_t position_ = 0;
    abi::clap_istream_t stream_{};
};

class OutputStream {
public:
    explicit OutputStream(std::size_t chunk);
    // Writes beyond this many bytes in total take nothing (return 0).
    std::size_t capacity = SIZE_MAX;
    std::vector<std::uint8_t> bytes;
    [[nodiscard]] const abi::clap_ostream_t* get() const { return &stream_; }

private:
    static std::int64_t write(const abi::clap_ostream_t* stream, const void* buffer,
                              std::uint64_t size);
    std::size_t chunk_;
    abi::clap_ostream_t stream_{};
};

// Planar 32-bit audio for one process call, in place or out of place.
class AudioBlock {
public:
    AudioBlock(std::uint32_t channels, std::uint32_t frames, bool in_place);

    std::vector<std::vector<float>> input;   // the output too, when in place
    std::vector<std::vector<float>> output;  // empty when in place
    [[nodiscard]] const std::vector<std::vector<float>>& result() const {
        return in_place_ ? input : output;
    }

    // One process call with these buffers and events.
    abi::clap_process_status process(const Instance& instance, const InputEvents* in = nullptr,
                                     const OutputEvents* out = nullptr);

private:
    bool in_place_;
    std::uint32_t frames_;
    std::vector<float*> in_ptrs_;
    std::vector<float*> out_ptrs_;
};

// Planar audio through the instance in place, `block` frames a call.
// Throws std::runtime_error when a call does not continue.
std::vector<std::vector<float>> process_in_blocks(const Instance& instance,
                                                  std::vector<std::vector<float>> audio,
                                                  std::uint32_t block);

// Calls process with no audio buffers at all and a frame count of 0.
abi::clap_process_status process_without_audio(const Instance& instance,
                                               const InputEvents* in = nullptr,
                                               const OutputEvents* out = nullptr);

// Sorn's numeric parameter id for a string id, computed the documented way.
std::uint32_t numeric_id(const std::string& string_id);

// The fresh instance's JSON state, and with its 8-byte length in front.
extern const std::string kFreshStateJson;
std::vector<std::uint8_t> framed(const std::string& json);

}  // namespace sorn::test::clap_host
