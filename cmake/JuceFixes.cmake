# Repairs to the JUCE plug-in client that the installed JUCE needs.
#
# JUCE 7.0.5 ships defects that reach users of the bundles:
#  - VST3: ClientBufferMapperData::setUpInputChannels (juce_VST3Common.h) copies each input bus's
#    channel mapping by value, so every process call allocates once per input bus on the audio
#    thread, a disabled sidechain included. Later JUCE binds a reference.
#  - LV2: the client's run() copies every audio input port without a null check, so a host that
#    leaves the optional sidechain ports unconnected crashes the plug-in.
#  - LV2: run() resizes its buffer to each block keeping the old samples, and keeping them
#    reallocates whenever a block is longer than the one before, on the audio thread.
#  - LV2: the client writes a parameter to the host only when it changes, so a host never learns
#    the values an instance starts with or restores, and it ignores a host's patch:Get.
#  - LV2: the metadata writer puts an empty author mailbox (foaf:mbox <>) into dsp.ttl.
#  - Linux windows: each repaint clears the areas of the window's back buffer before it paints them,
#    also under an opaque component, which paints every pixel of them anyway: a wasted pass over
#    every repainted pixel, sixty times a second while an editor animates.
# Each is repaired by compiling the wrapper against a copy of the affected file, written here at
# configure time with the defective text replaced. A JUCE whose file no longer holds that text
# (JUCE 8, or a tree that is already patched) is used as it is; for the parameter announcements, a
# client that mentions patch:Get is taken to announce already, and one that does not but whose text
# the repair no longer fits stops the configuration. The installed files stay untouched.

set(TVT_JUCE_FIXES_DIR "${CMAKE_BINARY_DIR}/juce_fixes")

# Copies <modules>/<relativePath> to <TVT_JUCE_FIXES_DIR>/<relativePath> after each of the repair
# functions named after `result` has rewritten its text, and sets `result` to the copy; `result` is
# empty when no repair changed the text. A repair function takes the name of the text's variable.
function(_tvt_repaired_copy relativePath result)
    get_target_property(modules juce::juce_audio_plugin_client INTERFACE_JUCE_MODULE_PATH)
    set(original "${modules}/${relativePath}")
    set_property(DIRECTORY "${CMAKE_SOURCE_DIR}" APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${original}")
    file(READ "${original}" originalText)
    set(text "${originalText}")
    foreach(repair IN LISTS ARGN)
        cmake_language(CALL ${repair} text)
    endforeach()
    if(text STREQUAL originalText)
        set(${result} "" PARENT_SCOPE)
        return()
    endif()

    set(copy "${TVT_JUCE_FIXES_DIR}/${relativePath}")
    _tvt_write_if_changed("${copy}" "${text}")
    set(${result} "${copy}" PARENT_SCOPE)
endfunction()

# Rewriting an unchanged copy would rebuild what compiles it at every configure.
function(_tvt_write_if_changed path text)
    set(previous "")
    if(EXISTS "${path}")
        file(READ "${path}" previous)
    endif()
    if(NOT previous STREQUAL text)
        file(WRITE "${path}" "${text}")
    endif()
endfunction()

# Replaces `defect` by `repair` in the text held by `textVar` when the text holds it; `what` names
# the repair in the configure log.
function(_tvt_repair_if_present textVar what defect repair)
    string(FIND "${${textVar}}" "${defect}" found)
    if(found EQUAL -1)
        message(STATUS "JUCE fix not needed: ${what}")
        return()
    endif()
    string(REPLACE "${defect}" "${repair}" repaired "${${textVar}}")
    set(${textVar} "${repaired}" PARENT_SCOPE)
    message(STATUS "JUCE fix applied: ${what}")
endfunction()

# Replaces the single occurrence of `anchor` in the text held by `textVar` by `replacement`. The
# repair that calls this was written against that text, so a missing or repeated anchor stops the
# configuration rather than build a half-repaired wrapper.
function(_tvt_replace_once textVar what anchor replacement)
    string(FIND "${${textVar}}" "${anchor}" first)
    string(FIND "${${textVar}}" "${anchor}" last REVERSE)
    if(first EQUAL -1 OR NOT first EQUAL last)
        message(FATAL_ERROR "JUCE fix '${what}' does not fit this JUCE: the text\n${anchor}\n"
                            "is not in the file exactly once. Check whether this JUCE still needs it.")
    endif()
    string(REPLACE "${anchor}" "${replacement}" replaced "${${textVar}}")
    set(${textVar} "${replaced}" PARENT_SCOPE)
endfunction()

# Takes the reference: a reference to a vector element cannot allocate.
function(_tvt_repair_vst3_input_mapping textVar)
    _tvt_repair_if_present(${textVar} "VST3 input mapping"
        "const auto mapping = map[busIndex];"
        "const auto& mapping = map[busIndex];")
    set(${textVar} "${${textVar}}" PARENT_SCOPE)
endfunction()

# An unconnected input port reads as silence instead of being dereferenced.
function(_tvt_repair_lv2_unconnected_inputs textVar)
    _tvt_repair_if_present(${textVar} "LV2 unconnected inputs"
        "audio.copyFrom (i, 0, ports.getBufferForAudioInput (i), audio.getNumSamples());"
        "if (const auto* in = ports.getBufferForAudioInput (i)) audio.copyFrom (i, 0, in, audio.getNumSamples()); else audio.clear (i, 0, audio.getNumSamples());")
    set(${textVar} "${${textVar}}" PARENT_SCOPE)
endfunction()

# The block's samples are all written after the resize (inputs copied, unconnected ones cleared), so
# nothing needs keeping, and without keeping the buffer prepared for the longest block is reused.
function(_tvt_repair_lv2_block_resize textVar)
    _tvt_repair_if_present(${textVar} "LV2 block resize"
        "audio.setSize (audio.getNumChannels(), static_cast<int> (numSteps), true, false, true);"
        "audio.setSize (audio.getNumChannels(), static_cast<int> (numSteps), false, false, true);")
    set(${textVar} "${${textVar}}" PARENT_SCOPE)
endfunction()

# The mailbox is written, as a mailto: IRI, only when the plug-in names an address.
function(_tvt_repair_lv2_empty_mailbox textVar)
    _tvt_repair_if_present(${textVar} "LV2 empty mailbox"
        [=["\t\tfoaf:mbox <" JucePlugin_ManufacturerEmail "> ;\n"]=]
        [=[<< (sizeof (JucePlugin_ManufacturerEmail) > 1 ? "\t\tfoaf:mbox <mailto:" JucePlugin_ManufacturerEmail "> ;\n" : "") <<]=])
    set(${textVar} "${${textVar}}" PARENT_SCOPE)
endfunction()

# The client tells the host every parameter's value after activation, after every restored state
# and after a state the plug-in applied itself (reported as a non-parameter state change, as a
# preset load is), and answers a patch:Get for one property or, naming none, for all of them. Each
# announcement only flags parameters in the cache that run() already drains into patch:Set events,
# so the audio thread still allocates nothing. A client that mentions patch:Get handles it already.
function(_tvt_repair_lv2_parameter_announcements textVar)
    set(what "LV2 parameter announcements")
    string(FIND "${${textVar}}" "LV2_PATCH__Get" handlesGet)
    if(NOT handlesGet EQUAL -1)
        message(STATUS "JUCE fix not needed: ${what}")
        return()
    endif()
    set(text "${${textVar}}")

    _tvt_replace_once(text "${what}" [=[
    struct Options
    {
]=] [=[
    // Flags every parameter, or the one with this URID, to be written to the host by the next run().
    void announceAll() noexcept
    {
        for (size_t index = 0; index < indexToUridMap.size(); ++index)
            stateCache.setBits (index, newClientValue);
    }

    void announce (LV2_URID urid) noexcept
    {
        const auto it = uridToIndexMap.find (urid);

        if (it != uridToIndexMap.end())
            stateCache.setBits (it->second, newClientValue);
    }

    struct Options
    {
]=])

    _tvt_replace_once(text "${what}"
        "    void activate() {}"
        "    void activate() { parameters.announceAll(); }")

    _tvt_replace_once(text "${what}" [=[
            patchSetHelper.processPatchSet (event, Callback { *this });
]=] [=[
            patchSetHelper.processPatchSet (event, Callback { *this });
            answerPatchGet (event);
]=])

    _tvt_replace_once(text "${what}" [=[
            processor->setCurrentProgram (programIndex);
]=] [=[
            processor->setCurrentProgram (programIndex);
            parameters.announceAll();
]=])

    _tvt_replace_once(text "${what}" [=[
        processor->setStateInformation (block.getData(), (int) block.getSize());
]=] [=[
        processor->setStateInformation (block.getData(), (int) block.getSize());
        parameters.announceAll();
]=])

    _tvt_replace_once(text "${what}" [=[
        if (details.nonParameterStateChanged)
            shouldSendStateChange = true;
]=] [=[
        if (details.nonParameterStateChanged)
        {
            shouldSendStateChange = true;
            parameters.announceAll();
        }
]=])

    _tvt_replace_once(text "${what}" [=[
    void audioProcessorParameterChanged (AudioProcessor*, int, float) override {}
]=] [=[
    void audioProcessorParameterChanged (AudioProcessor*, int, float) override {}

    void answerPatchGet (const LV2_Atom_Event* event) noexcept
    {
        if (event->body.type != patchSetHelper.mLV2_ATOM__Object)
            return;

        const auto* object = reinterpret_cast<const LV2_Atom_Object*> (&event->body);

        if (object->body.otype != mLV2_PATCH__Get)
            return;

        const LV2_Atom* subject  = nullptr;
        const LV2_Atom* property = nullptr;

        LV2_Atom_Object_Query query[] { { patchSetHelper.mLV2_PATCH__subject,  &subject },
                                        { patchSetHelper.mLV2_PATCH__property, &property },
                                        LV2_ATOM_OBJECT_QUERY_END };

        lv2_atom_object_query (object, query);

        if (! patchSetHelper.isPlugin (subject))
            return;

        if (property == nullptr)
            parameters.announceAll();
        else if (property->type == patchSetHelper.mLV2_ATOM__URID)
            parameters.announce (reinterpret_cast<const LV2_Atom_URID*> (property)->body);
    }
]=])

    _tvt_replace_once(text "${what}" [=[
    X (LV2_PATCH__Set)
]=] [=[
    X (LV2_PATCH__Get)
    X (LV2_PATCH__Set)
]=])

    message(STATUS "JUCE fix applied: ${what}")
    set(${textVar} "${text}" PARENT_SCOPE)
endfunction()

function(_tvt_fix_vst3_input_mapping target)
    _tvt_repaired_copy("juce_audio_processors/format_types/juce_VST3Common.h" copy
        _tvt_repair_vst3_input_mapping)
    # The wrapper includes this header as <juce_audio_processors/...>, so an include directory
    # searched before JUCE's own makes it take the copy.
    if(copy)
        target_include_directories(${target} BEFORE PRIVATE "${TVT_JUCE_FIXES_DIR}")
    endif()
endfunction()

function(_tvt_fix_lv2_client)
    _tvt_repaired_copy("juce_audio_plugin_client/LV2/juce_LV2_Client.cpp" copy
        _tvt_repair_lv2_unconnected_inputs
        _tvt_repair_lv2_block_resize
        _tvt_repair_lv2_parameter_announcements
        _tvt_repair_lv2_empty_mailbox)
    # This file is included relative to JUCE's LV2 entry file, which only includes it, so the LV2
    # client library compiles the copy in place of that entry file.
    if(copy)
        get_target_property(client juce::juce_audio_plugin_client_LV2 ALIASED_TARGET)
        get_target_property(sources ${client} INTERFACE_SOURCES)
        list(TRANSFORM sources REPLACE ".*/juce_audio_plugin_client_LV2\\.cpp$" "${copy}")
        set_target_properties(${client} PROPERTIES INTERFACE_SOURCES "${sources}")
    endif()
endfunction()

# An opaque component covers every pixel it is asked to paint, so the clear under it is skipped.
function(_tvt_repair_opaque_window_clear textVar)
    _tvt_repair_if_present(${textVar} "Linux window repaint clearing under an opaque component" [=[
                if (XWindowSystem::getInstance()->canUseARGBImages())
                    for (auto& i : originalRepaintRegion)
                        image.clear (i - totalArea.getPosition());
]=] [=[
                if (XWindowSystem::getInstance()->canUseARGBImages() && ! peer.getComponent().isOpaque())
                    for (auto& i : originalRepaintRegion)
                        image.clear (i - totalArea.getPosition());
]=])
    set(${textVar} "${${textVar}}" PARENT_SCOPE)
endfunction()

# The windowing file is included by the module's one source file through a relative path. A copy of
# that source beside the repaired file takes the repaired one, and every other file by its path in
# the installed module; the module's consumers compile the copy in place of the original.
function(_tvt_fix_linux_window_clear)
    _tvt_repaired_copy("juce_gui_basics/native/juce_linux_Windowing.cpp" windowing
        _tvt_repair_opaque_window_clear)
    if(NOT windowing)
        return()
    endif()
    get_target_property(modules juce::juce_audio_plugin_client INTERFACE_JUCE_MODULE_PATH)
    set(moduleSource "${modules}/juce_gui_basics/juce_gui_basics.cpp")
    file(READ "${moduleSource}" text)
    string(REGEX REPLACE "#include \"([^\"]+)\"" "#include \"${modules}/juce_gui_basics/\\1\"" text "${text}")
    string(REPLACE "#include \"${modules}/juce_gui_basics/native/juce_linux_Windowing.cpp\""
                   "#include \"native/juce_linux_Windowing.cpp\"" text "${text}")
    set(copy "${TVT_JUCE_FIXES_DIR}/juce_gui_basics/juce_gui_basics.cpp")
    _tvt_write_if_changed("${copy}" "${text}")
    get_target_property(library juce::juce_gui_basics ALIASED_TARGET)
    get_target_property(sources ${library} INTERFACE_SOURCES)
    list(TRANSFORM sources REPLACE ".*/juce_gui_basics/juce_gui_basics\\.cpp$" "${copy}")
    set_target_properties(${library} PROPERTIES INTERFACE_SOURCES "${sources}")
endfunction()

function(tvt_apply_juce_fixes target)
    if(TARGET ${target}_VST3)
        _tvt_fix_vst3_input_mapping(${target}_VST3)
    endif()
    if(TARGET ${target}_LV2)
        _tvt_fix_lv2_client()
    endif()
    if(CMAKE_SYSTEM_NAME STREQUAL "Linux")
        _tvt_fix_linux_window_clear()
    endif()
endfunction()
