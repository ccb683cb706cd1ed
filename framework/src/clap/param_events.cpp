// The event path shared by process and flush.
#include "clap_plugin.h"
#include "param_values.h"

namespace sorn::framework::clap {

namespace {

// Views a header as the larger event it begins. Callers must test for null, which here means the
// event is to be passed over.
template <typename Event>
const Event* as(const clap_event_header_t* header) noexcept {
    // A host that declares a shorter event than the type needs is not read.
    return header->size >= sizeof(Event) ? reinterpret_cast<const Event*>(header) : nullptr;
}

}  // namespace

// Applies the host's events in list order, then sends the edits queued in gestures_. Either list
// may be null: without an input list only the sending runs, and without an output list the queue
// stays as it is for a later call.
void ClapPlugin::handle_events(const clap_input_events_t* in,
                               const clap_output_events_t* out) noexcept {
    const std::uint32_t count =
        in != nullptr && in->size != nullptr && in->get != nullptr ? in->size(in) : 0;
    for (std::uint32_t i = 0; i < count; ++i) {
        const clap_event_header_t* header = in->get(in, i);
        // Type numbers have a meaning only within their event space, so the space is checked
        // before the type is read.
        if (header == nullptr || header->space_id != CLAP_CORE_EVENT_SPACE_ID) {
            continue;
        }
        if (header->type == CLAP_EVENT_PARAM_VALUE) {
            if (const auto* event = as<clap_event_param_value_t>(header)) {
                if (Param* param = core_.find_param(event->param_id)) {
                    // A parameter of 4 steps turns the host's 3 into 3 / 4 = 0.75.
                    param->set_normalized_from_host(from_clap_value(*param, event->value));
                }
            }
        } else if (header->type == CLAP_EVENT_PARAM_MOD) {
            if (const auto* event = as<clap_event_param_mod_t>(header)) {
                if (Param* param = core_.find_param(event->param_id)) {
                    // An amount is an offset in the same units as a value, so the same division
                    // fits: with 4 steps, -1 becomes -0.25.
                    param->set_modulation(
                        static_cast<float>(from_clap_value(*param, event->amount)));
                }
            }
        }
    }

    if (out == nullptr || out->try_push == nullptr) {
        return;
    }
    Gesture gesture{};
    // A gesture is only peeked at here and popped once the host has taken it, so a refused one
    // stays at the front and the order of begin, value and end is kept.
    while (gestures_.peek(gesture)) {
        bool pushed = false;
        if (gesture.type == CLAP_EVENT_PARAM_VALUE) {
            clap_event_param_value_t event{};
            event.header = {sizeof(event), 0, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_PARAM_VALUE, 0};
            event.param_id = gesture.param_id;
            event.cookie = nullptr;
            // In CLAP -1 is the wildcard: the value is for the parameter as a whole, not for one
            // note, port, channel or key.
            event.note_id = -1;
            event.port_index = -1;
            event.channel = -1;
            event.key = -1;
            // Sent unconverted, so the value must already be in CLAP's value space when it is
            // queued.
            event.value = gesture.value;
            pushed = out->try_push(out, &event.header);
        } else {
            clap_event_param_gesture_t event{};
            event.header = {sizeof(event), 0, CLAP_CORE_EVENT_SPACE_ID, gesture.type, 0};
            event.param_id = gesture.param_id;
            pushed = out->try_push(out, &event.header);
        }
        if (!pushed) {
            break;  // the host's list is full: the rest goes out with the next block
        }
        gestures_.pop();
    }
}

}  // namespace sorn::framework::clap
