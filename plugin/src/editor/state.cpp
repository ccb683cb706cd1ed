/*
 * Builds the editor's state from the shared parameters, the meter exchange and the update hooks,
 * moving each argument into its member.
 */
#include "sorn/editor/state.h"

#include <utility>

#include "sorn/plugin/meters/meter_exchange.h"
#include "sorn/plugin/params/parameter_set.h"

namespace sorn::editor {

EditorState::EditorState(std::shared_ptr<plugin::ParameterSet> parameters,
                         std::shared_ptr<plugin::MeterExchange> exchange, UpdateHooks hooks)
    : params(std::move(parameters)), meters(std::move(exchange)), update(std::move(hooks)) {}

}  // namespace sorn::editor
