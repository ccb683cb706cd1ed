#include "sorn/editor/state.h"

#include <utility>

#include "sorn/plugin/params/parameter_set.h"

namespace sorn::editor {

EditorState::EditorState(std::shared_ptr<plugin::ParameterSet> parameters, UpdateHooks hooks)
    : params(std::move(parameters)), update(std::move(hooks)) {}

}  // namespace sorn::editor
