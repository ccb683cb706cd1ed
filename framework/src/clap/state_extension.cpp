// "clap.state": the saved state as an 8-byte little-endian length and the JSON.
#include <new>

#include "clap_plugin.h"
#include "sorn/framework/state/state_stream.h"

namespace sorn::framework::clap {

namespace {

// Lets the framework's state code read from a host stream. The pointer is borrowed, so a reader
// must not outlive the load call it was made in. The host's result is passed on unchanged,
// including short reads, 0 at the end and a negative error.
class HostReader final : public StreamReader {
public:
    explicit HostReader(const clap_istream_t* stream) : stream_(stream) {}
    std::int64_t read(void* buffer, std::uint64_t size) override {
        return stream_->read(stream_, buffer, size);
    }

private:
    const clap_istream_t* stream_;
};

// The counterpart for saving, with the same borrowed pointer; the host may take fewer bytes than
// it is offered.
class HostWriter final : public StreamWriter {
public:
    explicit HostWriter(const clap_ostream_t* stream) : stream_(stream) {}
    std::int64_t write(const void* buffer, std::uint64_t size) override {
        return stream_->write(stream_, buffer, size);
    }

private:
    const clap_ostream_t* stream_;
};

bool save(const clap_plugin_t* plugin, const clap_ostream_t* stream) {
    ClapPlugin& self = ClapPlugin::from(plugin);
    self.check_main_thread("state save");
    if (stream == nullptr || stream->write == nullptr) {
        return false;
    }
    // Building the JSON allocates, and an exception must not cross the C interface into the host,
    // so running out of memory becomes a failed save.
    try {
        HostWriter writer(stream);
        return write_length_prefixed_state(writer, self.core().state_json());
    } catch (const std::bad_alloc&) {
        return false;
    }
}

bool load(const clap_plugin_t* plugin, const clap_istream_t* stream) {
    ClapPlugin& self = ClapPlugin::from(plugin);
    self.check_main_thread("state load");
    if (stream == nullptr || stream->read == nullptr) {
        return false;
    }
    try {
        HostReader reader(stream);
        // The whole text is read before a parameter is touched, so a failed read leaves the
        // instance as it was.
        const auto json = read_length_prefixed_state(reader);
        return json && self.core().load_state_json(*json);
    } catch (const std::bad_alloc&) {
        return false;
    }
}

constexpr clap_plugin_state_t kTable{&save, &load};

}  // namespace

const clap_plugin_state_t* state_extension() noexcept {
    return &kTable;
}

}  // namespace sorn::framework::clap
