# Repairs to the JUCE plug-in client that the installed JUCE needs.
#
# JUCE 7.0.5 ships two defects that reach users of the bundles:
#  - VST3: ClientBufferMapperData::setUpInputChannels (juce_VST3Common.h) copies each input bus's
#    channel mapping by value, so every process call allocates once per input bus on the audio
#    thread, a disabled sidechain included. Later JUCE binds a reference.
#  - LV2: the client's run() copies every audio input port without a null check, so a host that
#    leaves the optional sidechain ports unconnected crashes the plug-in.
# Each is repaired by compiling the wrapper against a copy of the affected file, written here at
# configure time with the one defective line replaced. A JUCE whose file no longer holds that line
# (JUCE 8, or a tree that is already patched) is used as it is. The installed files stay untouched.

set(TVT_JUCE_FIXES_DIR "${CMAKE_BINARY_DIR}/juce_fixes")

# Copies <modules>/<relativePath> to <TVT_JUCE_FIXES_DIR>/<relativePath> with `defect` replaced by
# `repair`, and sets `result` to the copy; `result` is empty when the original lacks the defect.
function(_tvt_repaired_copy relativePath defect repair result)
    get_target_property(modules juce::juce_audio_plugin_client INTERFACE_JUCE_MODULE_PATH)
    set(original "${modules}/${relativePath}")
    set_property(DIRECTORY "${CMAKE_SOURCE_DIR}" APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${original}")
    file(READ "${original}" text)
    string(FIND "${text}" "${defect}" found)
    if(found EQUAL -1)
        message(STATUS "JUCE fix not needed: ${relativePath}")
        set(${result} "" PARENT_SCOPE)
        return()
    endif()

    string(REPLACE "${defect}" "${repair}" text "${text}")
    set(copy "${TVT_JUCE_FIXES_DIR}/${relativePath}")
    set(previous "")
    if(EXISTS "${copy}")
        file(READ "${copy}" previous)
    endif()
    # Rewriting an unchanged copy would rebuild the wrapper at every configure.
    if(NOT previous STREQUAL text)
        file(WRITE "${copy}" "${text}")
    endif()
    message(STATUS "JUCE fix applied: ${relativePath}")
    set(${result} "${copy}" PARENT_SCOPE)
endfunction()

# Takes the reference: a reference to a vector element cannot allocate.
function(_tvt_fix_vst3_input_mapping target)
    _tvt_repaired_copy("juce_audio_processors/format_types/juce_VST3Common.h"
        "const auto mapping = map[busIndex];"
        "const auto& mapping = map[busIndex];"
        copy)
    # The wrapper includes this header as <juce_audio_processors/...>, so an include directory
    # searched before JUCE's own makes it take the copy.
    if(copy)
        target_include_directories(${target} BEFORE PRIVATE "${TVT_JUCE_FIXES_DIR}")
    endif()
endfunction()

# An unconnected input port reads as silence instead of being dereferenced.
function(_tvt_fix_lv2_unconnected_inputs)
    _tvt_repaired_copy("juce_audio_plugin_client/LV2/juce_LV2_Client.cpp"
        "audio.copyFrom (i, 0, ports.getBufferForAudioInput (i), audio.getNumSamples());"
        "if (const auto* in = ports.getBufferForAudioInput (i)) audio.copyFrom (i, 0, in, audio.getNumSamples()); else audio.clear (i, 0, audio.getNumSamples());"
        copy)
    # This file is included relative to JUCE's LV2 entry file, which only includes it, so the LV2
    # client library compiles the copy in place of that entry file.
    if(copy)
        get_target_property(client juce::juce_audio_plugin_client_LV2 ALIASED_TARGET)
        get_target_property(sources ${client} INTERFACE_SOURCES)
        list(TRANSFORM sources REPLACE ".*/juce_audio_plugin_client_LV2\\.cpp$" "${copy}")
        set_target_properties(${client} PROPERTIES INTERFACE_SOURCES "${sources}")
    endif()
endfunction()

function(tvt_apply_juce_fixes target)
    if(TARGET ${target}_VST3)
        _tvt_fix_vst3_input_mapping(${target}_VST3)
    endif()
    if(TARGET ${target}_LV2)
        _tvt_fix_lv2_unconnected_inputs()
    endif()
endfunction()
