/*
 * Plays the host's part of the CLAP C ABI so that tests can drive the plug-in library in-process.
 * The library is loaded once, its factory creates each plug-in, and every later call goes through
 * the C function tables obtained from it. In the other direction, each C record given to the
 * plug-in carries a pointer to its C++ owner, and the static callbacks use that pointer to record
 * requests, supply events or move bytes. The thread that first asks for the library becomes the
 * main thread for all thread checks. A plug-in must be created before it is activated, and the
 * environment must be set before the library loads.
 */
#include "clap_host_driver.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <thread>

#include "sorn/framework/clap/abi/ext/thread_check.h"
#include "support/process_environment.h"

namespace sorn::test::clap_host {

namespace {

// Written once, while the library is being loaded. Until then it holds the default id, which
// matches no running thread.
std::thread::id main_thread_id;

// Works only for records filled in by the Host constructor, which stores the object's own address
// in host_data.
Host& host_of(const abi::clap_host_t* host) {
    return *static_cast<Host*>(host->host_data);
}

void host_params_rescan(const abi::clap_host_t* host, abi::clap_param_rescan_flags flags) {
    host_of(host).rescans.push_back(flags);
}
// Clear requests leave no trace, so a test cannot observe them through Host.
void host_params_clear(const abi::clap_host_t*, abi::clap_id, abi::clap_param_clear_flags) {}
void host_params_request_flush(const abi::clap_host_t* host) {
    ++host_of(host).flushes_requested;
}
const abi::clap_host_params_t kHostParams{&host_params_rescan, &host_params_clear,
                                          &host_params_request_flush};

// Compares with the thread that loaded the library, not with the thread that created the plug-in.
bool host_is_main_thread(const abi::clap_host_t*) {
    return std::this_thread::get_id() == main_thread_id;
}
// Every thread but the main one counts as an audio thread, so exactly one of the two checks is
// true on a given thread. Processing called from the loading thread is therefore reported as
// main-thread work.
bool host_is_audio_thread(const abi::clap_host_t*) {
    return std::this_thread::get_id() != main_thread_id;
}
const abi::clap_host_thread_check_t kHostThreadCheck{&host_is_main_thread, &host_is_audio_thread};

void host_state_mark_dirty(const abi::clap_host_t* host) {
    ++host_of(host).dirty_marks;
}
const abi::clap_host_state_t kHostState{&host_state_mark_dirty};

const void* host_get_extension(const abi::clap_host_t* host, const char* id) {
    // With the switch off even the built-in tables are withheld, which lets a test act as a host
    // without extensions.
    if (!host_of(host).offer_extensions) {
        return nullptr;
    }
    // Building a string makes the comparisons below go by content. Comparing the raw pointers
    // could fail for equal ids held in different modules.
    const std::string name(id);
    if (name == abi::CLAP_EXT_PARAMS) return &kHostParams;
    if (name == abi::CLAP_EXT_THREAD_CHECK) return &kHostThreadCheck;
    if (name == abi::CLAP_EXT_STATE) return &kHostState;
    // Asked last, so a test can add extensions but cannot replace the three above. An empty
    // function object tests false and falls through to null.
    if (host_of(host).more_extensions) return host_of(host).more_extensions(name);
    return nullptr;
}
void host_request_restart(const abi::clap_host_t*) {}
void host_request_process(const abi::clap_host_t*) {}
// Only counts the request. The plug-in gets its callback when the test calls
// Instance::run_main_thread.
void host_request_callback(const abi::clap_host_t* host) {
    ++host_of(host).callbacks_requested;
}

}  // namespace

PluginLibrary::PluginLibrary() {
    // Recorded before the library loads, so that the thread checks can already answer for anything
    // the plug-in does later.
    main_thread_id = std::this_thread::get_id();
    // The process id keeps test processes that run side by side from writing into the same log.
    log_path = (std::filesystem::temp_directory_path() /
                ("sorn-clap-host-" + std::to_string(process_id()) + ".log"))
                   .string();
    // Drops a log left by an earlier process that had the same id. A file that does not exist is
    // not an error here.
    std::filesystem::remove(log_path);
    // Read by the library's logger when the entry's init installs it.
    set_environment("SORN_LOG", log_path);
    set_environment("SORN_LOG_LEVEL", "trace");

    path = library_under_test("SORN_TEST_CLAP", SORN_CLAP_PATH);
    library_ = std::make_unique<DynamicLibrary>(path);
    if (!library_->loaded()) {
        throw std::runtime_error("cannot load " + path + ": " + library_->error());
    }
    entry = library_->symbol_as<const abi::clap_plugin_entry_t*>("clap_entry");
    // CLAP requires a successful init before get_factory may be called, so the order of these
    // steps matters. The null check comes first because init is reached through entry.
    if (entry == nullptr || !entry->init(path.c_str())) {
        throw std::runtime_error("clap_entry missing or its init failed");
    }
    factory = static_cast<const abi::clap_plugin_factory_t*>(
        entry->get_factory(abi::CLAP_PLUGIN_FACTORY_ID));
    if (factory == nullptr) {
        throw std::runtime_error("no plug-in factory");
    }
}

// The local static is initialised once even if several threads arrive together. If the constructor
// throws, nothing is stored and the next call tries again.
PluginLibrary& PluginLibrary::get() {
    // Never unloaded, as hosts keep plug-in libraries: the library's own
    // process-wide objects (its logger) stay reachable until exit.
    static PluginLibrary* library = new PluginLibrary();
    return *library;
}

// Remembers the log's current size as the starting offset. If the file already holds 500 bytes,
// lines() begins reading at byte 500. Calling get() first means the library's loading output lies
// before that point, and a file that cannot be measured counts as empty.
LogWatch::LogWatch() {
    const auto& path = PluginLibrary::get().log_path;
    std::error_code error;
    const auto size = std::filesystem::file_size(path, error);
    start_ = error ? 0 : size;
}

std::vector<std::string> LogWatch::lines() const {
    // Binary mode keeps the byte offset exact, since no newline translation takes place. The price
    // is that a carriage return may remain at the end of a line and is removed below. A missing
    // file simply yields no lines.
    std::ifstream file(PluginLibrary::get().log_path, std::ios::binary);
    file.seekg(static_cast<std::streamoff>(start_));
    std::vector<std::string> result;
    for (std::string line; std::getline(file, line);) {
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        result.push_back(line);
    }
    return result;
}

bool LogWatch::contains(const std::string& line) const {
    return count(line) > 0;
}

// Rereads the log on each call and compares whole lines, so a line that merely contains the text
// is not counted.
std::size_t LogWatch::count(const std::string& line) const {
    const auto all = lines();
    return static_cast<std::size_t>(std::count(all.begin(), all.end(), line));
}

Host::Host() {
    host_.clap_version = abi::CLAP_VERSION;
    // The callbacks find their way back through this address, which is why Host cannot be copied.
    host_.host_data = this;
    host_.name = "Sorn test host";
    host_.vendor = "TAV Audio";
    host_.url = "";
    host_.version = "1";
    host_.get_extension = &host_get_extension;
    host_.request_restart = &host_request_restart;
    host_.request_process = &host_request_process;
    host_.request_callback = &host_request_callback;
}

// The Host must outlive the instance: the plug-in receives its record here, and run_main_thread
// uses it later.
Instance::Instance(Host& host) : host_(host) {
    const PluginLibrary& library = PluginLibrary::get();
    const auto* descriptor = library.factory->get_plugin_descriptor(library.factory, 0);
    plugin_ = library.factory->create_plugin(library.factory, host.get(), descriptor->id);
    // A plug-in may be asked for its extensions only after init has succeeded, so the lookups
    // below must stay after this check.
    if (plugin_ == nullptr || !plugin_->init(plugin_)) {
        throw std::runtime_error("plug-in creation failed");
    }
    params_ = static_cast<const abi::clap_plugin_params_t*>(extension(abi::CLAP_EXT_PARAMS));
    state_ = static_cast<const abi::clap_plugin_state_t*>(extension(abi::CLAP_EXT_STATE));
    // Both tables are required here because the accessors and parameter helpers dereference them
    // without checking again.
    if (params_ == nullptr || state_ == nullptr) {
        throw std::runtime_error("params or state extension missing");
    }
}

// Undoes the lifecycle in reverse, as CLAP demands: processing stops, then the plug-in is
// deactivated, then destroyed. The first two steps do nothing if the test has already taken them.
Instance::~Instance() {
    stop_processing();
    deactivate();
    plugin_->destroy(plugin_);
}

const void* Instance::extension(const char* id) const {
    return plugin_->get_extension(plugin_, id);
}

bool Instance::activate(double sample_rate, std::uint32_t min_frames, std::uint32_t max_frames) {
    // Keeps the plug-in's own answer, so a refused activation is not followed by a deactivate
    // call.
    active_ = plugin_->activate(plugin_, sample_rate, min_frames, max_frames);
    return active_;
}

void Instance::deactivate() {
    if (active_) {
        plugin_->deactivate(plugin_);
        active_ = false;
    }
}

bool Instance::start_processing() {
    processing_ = plugin_->start_processing(plugin_);
    return processing_;
}

void Instance::stop_processing() {
    if (processing_) {
        plugin_->stop_processing(plugin_);
        processing_ = false;
    }
}

void Instance::run_main_thread() {
    // Taking the count and resetting it in one atomic step folds several requests into one
    // callback. A request made during on_main_thread is counted afresh and waits for the next
    // call.
    if (host_.callbacks_requested.exchange(0) > 0) {
        plugin_->on_main_thread(plugin_);
    }
}

std::uint32_t Instance::param_count() const {
    return params_->count(plugin_);
}

abi::clap_param_info_t Instance::info(std::uint32_t index) const {
    abi::clap_param_info_t result{};
    if (!params_->get_info(plugin_, index, &result)) {
        throw std::runtime_error("get_info failed for index " + std::to_string(index));
    }
    return result;
}

// Searches in index order and returns the first parameter whose display name matches exactly.
abi::clap_id Instance::id_of(const std::string& name) const {
    for (std::uint32_t i = 0; i < param_count(); ++i) {
        const auto row = info(i);
        if (name == row.name) {
            return row.id;
        }
    }
    throw std::runtime_error("no parameter named " + name);
}

double Instance::value(abi::clap_id id) const {
    double result = -1.0;
    if (!params_->get_value(plugin_, id, &result)) {
        throw std::runtime_error("get_value failed");
    }
    return result;
}

// The values follow the plug-in's parameter index order, so two snapshots can be compared element
// by element.
std::vector<double> Instance::all_values() const {
    std::vector<double> values;
    for (std::uint32_t i = 0; i < param_count(); ++i) {
        values.push_back(value(info(i).id));
    }
    return values;
}

std::string Instance::text(abi::clap_id id, double value) const {
    char buffer[abi::CLAP_NAME_SIZE] = {};
    if (!params_->value_to_text(plugin_, id, value, buffer, sizeof buffer)) {
        throw std::runtime_error("value_to_text failed");
    }
    return buffer;
}

std::vector<std::uint8_t> Instance::save(std::size_t chunk) const {
    OutputStream stream(chunk);
    if (!state_->save(plugin_, stream.get())) {
        throw std::runtime_error("state save failed");
    }
    return stream.bytes;
}

// Returns the plug-in's verdict instead of throwing as save does, so a test can check that a state
// is refused.
bool Instance::load(const std::vector<std::uint8_t>& bytes, std::size_t chunk) const {
    InputStream stream(bytes, chunk);
    return state_->load(plugin_, stream.get());
}

InputEvents::InputEvents() {
    // Ties the C list to this object's address, so the object must stay in place while the plug-in
    // uses the list.
    list_.ctx = this;
    list_.size = [](const abi::clap_input_events_t* list) {
        return static_cast<std::uint32_t>(
            static_cast<const InputEvents*>(list->ctx)->events_.size());
    };
    list_.get = [](const abi::clap_input_events_t* list, std::uint32_t index) {
        const auto& events = static_cast<const InputEvents*>(list->ctx)->events_;
        return index < events.size()
                   ? reinterpret_cast<const abi::clap_event_header_t*>(events[index].data())
                   : nullptr;
    };
}

// The event is stored as raw bytes because the list holds event types of different sizes. The four
// -1 fields are CLAP's wildcards, so the value applies to the parameter as a whole. A space other
// than the default marks the event as belonging to a different event space.
void InputEvents::value(abi::clap_id id, double value, std::uint32_t time, std::uint16_t space) {
    abi::clap_event_param_value_t event{};
    event.header = {sizeof event, time, space, abi::CLAP_EVENT_PARAM_VALUE, 0};
    event.param_id = id;
    event.cookie = nullptr;
    event.note_id = -1;
    event.port_index = -1;
    event.channel = -1;
    event.key = -1;
    event.value = value;
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(&event);
    events_.emplace_back(bytes, bytes + sizeof event);
}

void InputEvents::modulation(abi::clap_id id, double amount, std::uint32_t time) {
    abi::clap_event_param_mod_t event{};
    event.header = {sizeof event, time, abi::CLAP_CORE_EVENT_SPACE_ID, abi::CLAP_EVENT_PARAM_MOD,
                    0};
    event.param_id = id;
    event.cookie = nullptr;
    event.note_id = -1;
    event.port_index = -1;
    event.channel = -1;
    event.key = -1;
    event.amount = amount;
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(&event);
    events_.emplace_back(bytes, bytes + sizeof event);
}

OutputEvents::OutputEvents() {
    list_.ctx = this;
    list_.try_push = [](const abi::clap_output_events_t* list,
                        const abi::clap_event_header_t* event) {
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(event);
        // Copies event->size bytes rather than just the header, so the payload after the header is
        // kept. The return value is always true, so the plug-in never meets a full list.
        static_cast<OutputEvents*>(list->ctx)->events.emplace_back(bytes, bytes + event->size);
        return true;
    };
}

InputStream::InputStream(std::vector<std::uint8_t> bytes, std::size_t chunk)
    : bytes_(std::move(bytes)), chunk_(chunk) {
    stream_.ctx = this;
    stream_.read = &InputStream::read;
}

std::int64_t InputStream::read(const abi::clap_istream_t* stream, void* buffer,
                               std::uint64_t size) {
    auto& self = *static_cast<InputStream*>(stream->ctx);
    // The limit is checked only when a call starts. With error_after 10, chunk 8 and enough data,
    // the reads at positions 0 and 8 succeed and the one at 16 fails.
    if (self.position_ >= self.error_after) {
        return -1;
    }
    // The position never passes the end of the data, so the subtraction cannot wrap. At the end n
    // is 0, which CLAP reads as end of stream.
    const std::size_t n = std::min<std::size_t>(
        {static_cast<std::size_t>(size), self.chunk_, self.bytes_.size() - self.position_});
    if (n > 0) {
        std::memcpy(buffer, self.bytes_.data() + self.position_, n);
    }
    self.position_ += n;
    return static_cast<std::int64_t>(n);
}

OutputStream::OutputStream(std::size_t chunk) : chunk_(chunk) {
    stream_.ctx = this;
    stream_.write = &OutputStream::write;
}

std::int64_t OutputStream::write(const abi::clap_ostream_t* stream, const void* buffer,
                                 std::uint64_t size) {
    auto& self = *static_cast<OutputStream*>(stream->ctx);
    // Taking the smaller value first keeps the unsigned subtraction from wrapping if capacity is
    // set below what is already stored. With capacity 10 and chunk 4, repeated large writes take
    // 4, 4, 2 and then 0 bytes.
    const std::size_t room = self.capacity - std::min(self.capacity, self.bytes.size());
    const std::size_t n =
        std::min<std::size_t>({static_cast<std::size_t>(size), self.chunk_, room});
    const auto* bytes = static_cast<const std::uint8_t*>(buffer);
    self.bytes.insert(self.bytes.end(), bytes, bytes + n);
    return static_cast<std::int64_t>(n);
}

AudioBlock::AudioBlock(std::uint32_t channels, std::uint32_t frames, bool in_place)
    : input(channels, std::vector<float>(frames, 0.0f)),
      output(in_place ? 0 : channels, std::vector<float>(frames, 0.0f)),
      in_place_(in_place),
      frames_(frames) {
    // Reserved now so that process() itself never allocates on the caller's thread.
    in_ptrs_.reserve(channels);
    out_ptrs_.reserve(channels);
}

std::vector<std::vector<float>> process_in_blocks(const Instance& instance,
                                                  std::vector<std::vector<float>> audio,
                                                  std::uint32_t block) {
    const std::size_t frames = audio.empty() ? 0 : audio[0].size();
    const auto channels = static_cast<std::uint32_t>(audio.size());
    for (std::size_t start = 0; start < frames; start += block) {
        // The last block may be shorter: 1000 frames in blocks of 480 run as 480, 480 and 40.
        const auto n = static_cast<std::uint32_t>(std::min<std::size_t>(block, frames - start));
        AudioBlock call(channels, n, true);
        for (std::size_t c = 0; c < channels; ++c) {
            std::copy_n(audio[c].begin() + static_cast<long>(start), n, call.input[c].begin());
        }
        if (call.process(instance) != abi::CLAP_PROCESS_CONTINUE) {
            throw std::runtime_error("a process call did not continue");
        }
        for (std::size_t c = 0; c < channels; ++c) {
            std::copy(call.input[c].begin(), call.input[c].end(),
                      audio[c].begin() + static_cast<long>(start));
        }
    }
    return audio;
}

abi::clap_process_status AudioBlock::process(const Instance& instance, const InputEvents* in,
                                             const OutputEvents* out) {
    // The pointers are collected anew each time because a test may replace the public channel
    // vectors between calls. Clearing keeps the reserved capacity.
    in_ptrs_.clear();
    out_ptrs_.clear();
    for (auto& channel : input)
        in_ptrs_.push_back(channel.data());
    for (auto& channel : output)
        out_ptrs_.push_back(channel.data());

    abi::clap_audio_buffer_t in_buffer{in_ptrs_.data(), nullptr,
                                       static_cast<std::uint32_t>(in_ptrs_.size()), 0, 0};
    // In place, both buffers share one pointer array, so the plug-in writes over its input. The
    // channel count comes from the input in both cases, as output is empty when in place.
    abi::clap_audio_buffer_t out_buffer{in_place_ ? in_ptrs_.data() : out_ptrs_.data(), nullptr,
                                        static_cast<std::uint32_t>(in_ptrs_.size()), 0, 0};
    // Stand in for lists the caller left out, so the plug-in always gets valid list pointers.
    // Whatever lands in the sink is dropped on return.
    InputEvents empty;
    OutputEvents sink;
    abi::clap_process_t call{};
    // In CLAP, -1 means that no steady time is available.
    call.steady_time = -1;
    call.frames_count = frames_;
    call.transport = nullptr;
    call.audio_inputs = &in_buffer;
    call.audio_outputs = &out_buffer;
    call.audio_inputs_count = 1;
    call.audio_outputs_count = 1;
    call.in_events = in != nullptr ? in->get() : empty.get();
    call.out_events = out != nullptr ? out->get() : sink.get();
    return instance.plugin()->process(instance.plugin(), &call);
}

abi::clap_process_status process_without_audio(const Instance& instance, const InputEvents* in,
                                               const OutputEvents* out) {
    InputEvents empty;
    OutputEvents sink;
    // Zero initialisation leaves the audio pointers null and the buffer counts 0, so only the
    // events carry anything.
    abi::clap_process_t call{};
    call.steady_time = -1;
    call.frames_count = 0;
    call.in_events = in != nullptr ? in->get() : empty.get();
    call.out_events = out != nullptr ? out->get() : sink.get();
    return instance.plugin()->process(instance.plugin(), &call);
}

// A base-31 polynomial hash in wrapping 32-bit arithmetic: "ab" gives 97 * 31 + 98 = 3105.
// Clearing the top bit keeps ids at or below 0x7fffffff, so CLAP's invalid id, which has all bits
// set, cannot occur.
std::uint32_t numeric_id(const std::string& string_id) {
    std::uint32_t h = 0;
    for (unsigned char c : string_id) {
        h = h * 31u + c;
    }
    return h & 0x7fffffffu;
}

// The parameter keys are in byte order and each value is tagged with its type. The adjacent
// literals join without any whitespace, so the text is a single line.
const std::string kFreshStateJson =
    R"({"version":"0.1.2","params":{"asymmetry":{"f32":0.0},"attack":{"f32":3.0},"buffer":{"f32":1.0},)"
    R"("bypass":{"bool":false},"cutoff1":{"f32":150.0},"cutoff2":{"f32":600.0},"detector":{"i32":0},)"
    R"("drive":{"f32":0.0},"env_on":{"bool":true},"hold":{"f32":30.0},"law":{"i32":0},"listen":{"i32":0},)"
    R"("mode":{"i32":0},"out_follow":{"bool":false},"output":{"f32":-2.0},"periods":{"f32":3.0},)"
    R"("release":{"f32":150.0},"step":{"f32":3.0},"threshold":{"f32":-1.5},"topology":{"i32":0}},"fields":{}})";

std::vector<std::uint8_t> framed(const std::string& json) {
    std::vector<std::uint8_t> bytes;
    std::uint64_t length = json.size();
    // Writes the length with the lowest byte first: 300 becomes 2c 01 followed by six zero bytes.
    for (int i = 0; i < 8; ++i) {
        bytes.push_back(static_cast<std::uint8_t>(length & 0xff));
        length >>= 8;
    }
    bytes.insert(bytes.end(), json.begin(), json.end());
    return bytes;
}

}  // namespace sorn::test::clap_host
