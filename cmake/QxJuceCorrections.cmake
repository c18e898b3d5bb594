# Corrected copies of two sources of the installed JUCE that the plug-in's framework clients are
# built from, made at configure time. Each correction changes one line, so that the client
# allocates nothing per block:
#
# - VST3 (juce_audio_processors/format_types/juce_VST3Common.h):
#   ClientBufferMapperData::setUpInputChannels copies each bus's channel mapping (which holds a
#   std::vector) on every block; the copy binds it by reference instead, as later JUCE versions do.
#   The VST3 wrapper includes the header by its module path, so the corrected copy is put on the
#   VST3 wrapper's include path ahead of JUCE's modules. Nothing else sees it (the offline host
#   compiles JUCE's VST3 hosting with the installed header).
#
# - LV2 (juce_audio_plugin_client/LV2/juce_LV2_Client.cpp): run() resizes its buffer to the block
#   length with keepExistingContent, and AudioBuffer::setSize then reallocates whenever the length
#   grows, whatever the capacity prepared. The content is overwritten from the input ports right
#   after, so the copy resizes without keeping it (avoidReallocating stays on: no allocation while
#   the prepared capacity suffices). The client is compiled through a one-line wrapper
#   (juce_audio_plugin_client_LV2.cpp) that includes it by a relative path; a copy of the wrapper
#   next to the corrected client replaces the module's wrapper among the LV2 target's sources.
#
# A line to correct that is not found exactly once fails the configuration, so that a JUCE update
# cannot silently drop a correction.

set(QX_JUCE_CORRECTIONS_DIR "${CMAKE_BINARY_DIR}/juce-corrections")

# qx_juce_corrected_copy(RELATIVE_PATH DESTINATION_ROOT ORIGINAL CORRECTED): copies
# ${QX_JUCE_MODULES_DIR}/RELATIVE_PATH to DESTINATION_ROOT/RELATIVE_PATH with the ORIGINAL text,
# which must occur exactly once, replaced by the CORRECTED text (equal texts only check that the
# line is there).
function(qx_juce_corrected_copy relative_path destination_root original corrected)
    set(source "${QX_JUCE_MODULES_DIR}/${relative_path}")
    if(NOT EXISTS "${source}")
        message(FATAL_ERROR "JUCE correction: ${source} does not exist in the installed JUCE")
    endif()
    # A changed JUCE source configures again.
    set_property(DIRECTORY "${CMAKE_SOURCE_DIR}" APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${source}")

    # file(READ) drops carriage returns; JUCE's sources end their lines with CR LF, and the copy
    # keeps them, so that it differs from the original in the corrected line only.
    file(READ "${source}" content)
    file(READ "${source}" content_hex HEX)
    string(FIND "${content_hex}" "0d0a" crlf)

    string(FIND "${content}" "${original}" first)
    string(FIND "${content}" "${original}" last REVERSE)
    if(first EQUAL -1)
        message(FATAL_ERROR "JUCE correction: the line \"${original}\" is not in ${source}; "
                            "this JUCE differs from the one the correction was made for: check "
                            "whether the correction is still needed and update cmake/QxJuceCorrections.cmake")
    endif()
    if(NOT first EQUAL last)
        message(FATAL_ERROR "JUCE correction: the line \"${original}\" occurs more than once in ${source}; "
                            "update cmake/QxJuceCorrections.cmake for this JUCE")
    endif()
    string(REPLACE "${original}" "${corrected}" content "${content}")
    if(NOT crlf EQUAL -1)
        string(REPLACE "\n" "\r\n" content "${content}")
    endif()

    file(SIZE "${source}" expected_size)
    string(LENGTH "${original}" original_length)
    string(LENGTH "${corrected}" corrected_length)
    math(EXPR expected_size "${expected_size} + ${corrected_length} - ${original_length}")

    # Written only when it changes, so that a configure run does not rebuild the wrappers.
    set(destination "${destination_root}/${relative_path}")
    file(WRITE "${destination}.new" "${content}")
    file(SIZE "${destination}.new" written_size)
    if(NOT written_size EQUAL expected_size)
        message(FATAL_ERROR "JUCE correction: the copy of ${source} would differ from it in more than the "
                            "corrected lines (mixed line endings?); update cmake/QxJuceCorrections.cmake")
    endif()
    file(COPY_FILE "${destination}.new" "${destination}" ONLY_IF_DIFFERENT)
    file(REMOVE "${destination}.new")
endfunction()

# VST3: the header, on the VST3 wrapper's include path only.
set(qx_vst3_corrections "${QX_JUCE_CORRECTIONS_DIR}/vst3")
qx_juce_corrected_copy(juce_audio_processors/format_types/juce_VST3Common.h "${qx_vst3_corrections}"
    "const auto mapping = map[busIndex];"
    "const auto& mapping = map[busIndex];")
if(TARGET QX_Denoiser_VST3)
    target_include_directories(QX_Denoiser_VST3 BEFORE PRIVATE "${qx_vst3_corrections}")
endif()

# LV2: the client and the wrapper that includes it, compiled in place of the module's wrapper.
set(qx_lv2_corrections "${QX_JUCE_CORRECTIONS_DIR}/lv2")
qx_juce_corrected_copy(juce_audio_plugin_client/LV2/juce_LV2_Client.cpp "${qx_lv2_corrections}"
    "audio.setSize (audio.getNumChannels(), static_cast<int> (numSteps), true, false, true);"
    "audio.setSize (audio.getNumChannels(), static_cast<int> (numSteps), false, false, true);")
qx_juce_corrected_copy(juce_audio_plugin_client/juce_audio_plugin_client_LV2.cpp "${qx_lv2_corrections}"
    "#include \"LV2/juce_LV2_Client.cpp\""
    "#include \"LV2/juce_LV2_Client.cpp\"")

# The module's wrapper reaches the LV2 target as a source of JUCE's interface library for the
# LV2 client, which only that target links.
if(TARGET QX_Denoiser_LV2)
    set(qx_lv2_wrapper_library juce_audio_plugin_client_LV2)
    set(qx_lv2_wrapper "${QX_JUCE_MODULES_DIR}/juce_audio_plugin_client/juce_audio_plugin_client_LV2.cpp")
    get_target_property(qx_lv2_wrapper_sources ${qx_lv2_wrapper_library} INTERFACE_SOURCES)
    list(FIND qx_lv2_wrapper_sources "${qx_lv2_wrapper}" qx_lv2_wrapper_index)
    if(qx_lv2_wrapper_index EQUAL -1)
        message(FATAL_ERROR "JUCE correction: ${qx_lv2_wrapper} is not a source of ${qx_lv2_wrapper_library}; "
                            "update cmake/QxJuceCorrections.cmake for this JUCE")
    endif()
    list(REMOVE_AT qx_lv2_wrapper_sources ${qx_lv2_wrapper_index})
    list(INSERT qx_lv2_wrapper_sources ${qx_lv2_wrapper_index}
         "${qx_lv2_corrections}/juce_audio_plugin_client/juce_audio_plugin_client_LV2.cpp")
    set_property(TARGET ${qx_lv2_wrapper_library} PROPERTY INTERFACE_SOURCES "${qx_lv2_wrapper_sources}")
endif()
