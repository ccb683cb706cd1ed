set(editor_assets_dir ${PROJECT_SOURCE_DIR}/plugin/assets)
set(editor_assets
  inter_regular_ttf=${editor_assets_dir}/Inter-Regular.ttf
  inter_semibold_ttf=${editor_assets_dir}/Inter-SemiBold.ttf
  dejavu_warning_ttf=${editor_assets_dir}/DejaVuSans-Warning.ttf
  logo_svg=${editor_assets_dir}/tav-audio-logo.svg)
set(editor_assets_cpp ${CMAKE_CURRENT_BINARY_DIR}/editor_assets.cpp)
set(editor_asset_files "")
foreach(entry ${editor_assets})
  string(REGEX REPLACE "^[^=]*=" "" path "${entry}")
  list(APPEND editor_asset_files "${path}")
endforeach()
# A list in one command-line argument: '|' between entries.
string(REPLACE ";" "|" editor_assets_arg "${editor_assets}")
add_custom_command(OUTPUT ${editor_assets_cpp}
  COMMAND ${CMAKE_COMMAND} -DOUT=${editor_assets_cpp} "-DASSETS=${editor_assets_arg}"
          -P ${CMAKE_CURRENT_LIST_DIR}/embed_assets.cmake
  DEPENDS ${editor_asset_files} ${CMAKE_CURRENT_LIST_DIR}/embed_assets.cmake
  COMMENT "Embedding the editor's fonts and logo"
  VERBATIM)

target_sources(sorn_plugin PRIVATE
  ${editor_assets_cpp}
  ${CMAKE_CURRENT_LIST_DIR}/theme.cpp
  ${CMAKE_CURRENT_LIST_DIR}/painter.cpp
  ${CMAKE_CURRENT_LIST_DIR}/gestures.cpp
  ${CMAKE_CURRENT_LIST_DIR}/widgets.cpp
  ${CMAKE_CURRENT_LIST_DIR}/views/meter_display.cpp
  ${CMAKE_CURRENT_LIST_DIR}/views/flow_diagram.cpp
  ${CMAKE_CURRENT_LIST_DIR}/views/level_meters.cpp
  ${CMAKE_CURRENT_LIST_DIR}/views/signal_scope.cpp
  ${CMAKE_CURRENT_LIST_DIR}/views/transfer_view.cpp
  ${CMAKE_CURRENT_LIST_DIR}/text_entry_flag.cpp
  ${CMAKE_CURRENT_LIST_DIR}/knob.cpp
  ${CMAKE_CURRENT_LIST_DIR}/readouts.cpp
  ${CMAKE_CURRENT_LIST_DIR}/cards.cpp
  ${CMAKE_CURRENT_LIST_DIR}/layout.cpp
  ${CMAKE_CURRENT_LIST_DIR}/header.cpp
  ${CMAKE_CURRENT_LIST_DIR}/state.cpp
  ${CMAKE_CURRENT_LIST_DIR}/detector_curves.cpp
  ${CMAKE_CURRENT_LIST_DIR}/views/law_view.cpp
  ${CMAKE_CURRENT_LIST_DIR}/views/detector_view.cpp
  ${CMAKE_CURRENT_LIST_DIR}/views/residual_view.cpp
  ${CMAKE_CURRENT_LIST_DIR}/update_hooks.cpp
  ${CMAKE_CURRENT_LIST_DIR}/mod.cpp)
target_include_directories(sorn_plugin PRIVATE ${PROJECT_SOURCE_DIR}/plugin/src)
