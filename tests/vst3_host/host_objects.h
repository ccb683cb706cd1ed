/*
 * Pairs each Steinberg interface with a reference counter the tests can read, and adds switches
 * and records they can set or compare. A test creates an object, passes it to the plug-in, and
 * afterwards checks what arrived and whether the count is back where it began. The counter never
 * controls lifetime: the object goes when its owner's scope or container does. ParameterChanges
 * owns its ValueQueue objects and hands them out as plain pointers.
 */
#pragma once
// The host's side of the VST3 interfaces, as a host implements them: a memory
// stream, parameter change queues and a component handler that records
// gestures. Reference counts are kept but the objects live on the test's
// stack; the plug-in must balance what it takes.

#include <atomic>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "pluginterfaces/base/ibstream.h"
#include "pluginterfaces/vst/ivsteditcontroller.h"
#include "pluginterfaces/vst/ivstparameterchanges.h"

namespace sorn::test::vst3 {

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"

// Holds the count and nothing else; addRef() and release() are written in each derived class
// because they override methods of its interface. The count starts at 1 for the owner, so 1 after
// a call means the plug-in released as often as it added, and 2 means it still holds one
// reference.
class HostObject {
public:
    [[nodiscard]] int references() const { return refs_.load(); }

protected:
    std::atomic<int> refs_{1};
};

// A byte stream over memory. Reading starts wherever the position has been
// put (a host header may come first); writes can be made to fail or fall
// short.
class MemoryStream final : public Steinberg::IBStream, public HostObject {
public:
    MemoryStream() = default;
    explicit MemoryStream(std::string bytes) : bytes_(std::move(bytes)) {}

    [[nodiscard]] const std::string& data() const { return bytes_; }
    [[nodiscard]] std::int64_t position() const { return position_; }
    // Moves the position without the checks of seek(), and works even when fail_seeks is set.
    void set_position(std::int64_t position) { position_ = position; }

    // Both counters include refused calls, as they are raised before the failure switches are
    // looked at.
    int write_calls = 0;
    int read_calls = 0;
    // Writes take at most this many bytes per call (-1: all); a negative
    // result code when fail_writes is set.
    std::int32_t write_limit = -1;
    // Takes precedence over write_limit: nothing is stored and the count reported is 0.
    bool fail_writes = false;
    bool fail_seeks = false;
    bool fail_reads = false;
    // A read delivers at most this many bytes (-1: all asked for).
    std::int32_t read_limit = -1;

    Steinberg::tresult PLUGIN_API queryInterface(const Steinberg::TUID query_iid,
                                                 void** obj) override;
    Steinberg::uint32 PLUGIN_API addRef() override {
        return static_cast<Steinberg::uint32>(++refs_);
    }
    // Reaching zero deletes nothing, which is what lets the object live on the stack. The same
    // holds for the other classes here.
    Steinberg::uint32 PLUGIN_API release() override {
        return static_cast<Steinberg::uint32>(--refs_);
    }

    Steinberg::tresult PLUGIN_API read(void* buffer, Steinberg::int32 num_bytes,
                                       Steinberg::int32* num_read) override;
    Steinberg::tresult PLUGIN_API write(void* buffer, Steinberg::int32 num_bytes,
                                        Steinberg::int32* num_written) override;
    Steinberg::tresult PLUGIN_API seek(Steinberg::int64 pos, Steinberg::int32 mode,
                                       Steinberg::int64* result) override;
    Steinberg::tresult PLUGIN_API tell(Steinberg::int64* pos) override;

private:
    // A string used as a byte container: lengths come from size(), so zero bytes inside the data
    // are kept.
    std::string bytes_;
    // Shared by reads and writes, and may lie beyond the end of bytes_.
    std::int64_t position_ = 0;
};

// The changes of one parameter within a block, as pairs of sample offset and value.
class ValueQueue final : public Steinberg::Vst::IParamValueQueue, public HostObject {
public:
    explicit ValueQueue(Steinberg::Vst::ParamID id) : id_(id) {}
    // Shortcut for tests that do not need the index addPoint() reports. Offsets are stored as
    // given, so the caller adds them in the order the plug-in should see.
    void add(std::int32_t offset, double value) { points_.emplace_back(offset, value); }

    Steinberg::tresult PLUGIN_API queryInterface(const Steinberg::TUID query_iid,
                                                 void** obj) override;
    Steinberg::uint32 PLUGIN_API addRef() override {
        return static_cast<Steinberg::uint32>(++refs_);
    }
    Steinberg::uint32 PLUGIN_API release() override {
        return static_cast<Steinberg::uint32>(--refs_);
    }

    Steinberg::Vst::ParamID PLUGIN_API getParameterId() override { return id_; }
    Steinberg::int32 PLUGIN_API getPointCount() override {
        return static_cast<Steinberg::int32>(points_.size());
    }
    Steinberg::tresult PLUGIN_API getPoint(Steinberg::int32 index, Steinberg::int32& offset,
                                           Steinberg::Vst::ParamValue& value) override;
    Steinberg::tresult PLUGIN_API addPoint(Steinberg::int32 offset,
                                           Steinberg::Vst::ParamValue value,
                                           Steinberg::int32& index) override;

private:
    Steinberg::Vst::ParamID id_;
    std::vector<std::pair<std::int32_t, double>> points_;
};

// Groups points by parameter, with queues in the order their ids were first used. An index from
// getParameterCount() and getParameterData() is a place in that order, not an id.
class ParameterChanges final : public Steinberg::Vst::IParameterChanges, public HostObject {
public:
    ValueQueue& queue(Steinberg::Vst::ParamID id);
    // Adding (7, 0, 0.1), (7, 32, 0.5) and (9, 0, 1.0) gives two queues: the one for id 7 with two
    // points, then the one for id 9 with one.
    void add(Steinberg::Vst::ParamID id, std::int32_t offset, double value) {
        queue(id).add(offset, value);
    }
    // Destroys the queues, so pointers from getParameterData() and references from queue() are
    // dead afterwards. Call it between process calls, not during one.
    void clear() { queues_.clear(); }

    Steinberg::tresult PLUGIN_API queryInterface(const Steinberg::TUID query_iid,
                                                 void** obj) override;
    Steinberg::uint32 PLUGIN_API addRef() override {
        return static_cast<Steinberg::uint32>(++refs_);
    }
    Steinberg::uint32 PLUGIN_API release() override {
        return static_cast<Steinberg::uint32>(--refs_);
    }

    Steinberg::int32 PLUGIN_API getParameterCount() override {
        return static_cast<Steinberg::int32>(queues_.size());
    }
    // The pointer is lent: no reference is added for the caller. An index out of range gives null.
    Steinberg::Vst::IParamValueQueue* PLUGIN_API getParameterData(Steinberg::int32 index) override;
    Steinberg::Vst::IParamValueQueue* PLUGIN_API addParameterData(const Steinberg::Vst::ParamID& id,
                                                                  Steinberg::int32& index) override;

private:
    std::deque<ValueQueue> queues_;  // never moves a queue it holds
};

// Compared member by member with exact equality of value, so an expected list needs the very
// double the plug-in sent. Begin and end gestures carry 0.0.
struct Gesture {
    char kind;  // 'b'egin, 'p'erform, 'e'nd
    Steinberg::Vst::ParamID id;
    double value;
    bool operator==(const Gesture&) const = default;
};

// Keeps edits and restarts in two lists, so the order between an edit and a restart is not
// recorded. The lists have no lock: the calls must not overlap each other or a test reading them.
class RecordingHandler final : public Steinberg::Vst::IComponentHandler, public HostObject {
public:
    Steinberg::tresult PLUGIN_API queryInterface(const Steinberg::TUID query_iid,
                                                 void** obj) override;
    Steinberg::uint32 PLUGIN_API addRef() override {
        return static_cast<Steinberg::uint32>(++refs_);
    }
    Steinberg::uint32 PLUGIN_API release() override {
        return static_cast<Steinberg::uint32>(--refs_);
    }

    Steinberg::tresult PLUGIN_API beginEdit(Steinberg::Vst::ParamID id) override;
    Steinberg::tresult PLUGIN_API performEdit(Steinberg::Vst::ParamID id,
                                              Steinberg::Vst::ParamValue value) override;
    Steinberg::tresult PLUGIN_API endEdit(Steinberg::Vst::ParamID id) override;
    Steinberg::tresult PLUGIN_API restartComponent(Steinberg::int32 flags) override;

    std::vector<Gesture> gestures;
    std::vector<Steinberg::int32> restarts;
};

#pragma GCC diagnostic pop

}  // namespace sorn::test::vst3
