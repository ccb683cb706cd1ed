# The VST3 wrapper. Only the interface headers of the VST3 SDK are used; every
# helper class is our own.
set(SORN_VST3_SDK_DIR
    "/usr/share/juce/modules/juce_audio_processors/format_types/VST3_SDK"
    CACHE PATH "Folder holding the VST3 pluginterfaces/ headers")
if(NOT EXISTS "${SORN_VST3_SDK_DIR}/pluginterfaces/vst/ivstcomponent.h")
  message(FATAL_ERROR "VST3 interface headers not found under ${SORN_VST3_SDK_DIR}: "
                      "install juce-modules-source-data (scripts/setup.sh does)")
endif()

target_sources(sorn_framework PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/iids.cpp
  ${CMAKE_CURRENT_LIST_DIR}/strings.cpp
  ${CMAKE_CURRENT_LIST_DIR}/class_id.cpp
  ${CMAKE_CURRENT_LIST_DIR}/factory.cpp
  ${CMAKE_CURRENT_LIST_DIR}/buses.cpp
  ${CMAKE_CURRENT_LIST_DIR}/param_info.cpp
  ${CMAKE_CURRENT_LIST_DIR}/param_changes.cpp
  ${CMAKE_CURRENT_LIST_DIR}/handler_setter.cpp
  ${CMAKE_CURRENT_LIST_DIR}/stream_adapter.cpp
  ${CMAKE_CURRENT_LIST_DIR}/editor_view.cpp
  ${CMAKE_CURRENT_LIST_DIR}/component.cpp)
# SYSTEM: the interface headers are not ours to keep warning-free.
target_include_directories(sorn_framework SYSTEM PUBLIC "${SORN_VST3_SDK_DIR}")
