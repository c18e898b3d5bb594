# The plug-in: VST3, LV2 and Standalone here, and the Audio Unit as well on Apple builds.

set(QX_PLUGIN_FORMATS VST3 LV2 Standalone)
if(APPLE)
    list(APPEND QX_PLUGIN_FORMATS AU)
endif()

set(QX_LV2_URI "https://qx.example/plugins/QX_Denoiser")

juce_add_plugin(QX_Denoiser
    PRODUCT_NAME "QX_Denoiser"
    COMPANY_NAME "QX"
    COMPANY_WEBSITE "https://qx.example"
    BUNDLE_ID "com.qx.QX_Denoiser"
    PLUGIN_MANUFACTURER_CODE Qxqx
    PLUGIN_CODE Qxdn
    FORMATS ${QX_PLUGIN_FORMATS}
    IS_SYNTH FALSE
    NEEDS_MIDI_INPUT FALSE
    NEEDS_MIDI_OUTPUT FALSE
    IS_MIDI_EFFECT FALSE
    EDITOR_WANTS_KEYBOARD_FOCUS FALSE
    VST3_CATEGORIES Fx Restoration
    AU_MAIN_TYPE kAudioUnitType_Effect
    # The Audio Unit factory entry is <prefix>Factory: QX_DenoiserAUFactory.
    AU_EXPORT_PREFIX QX_DenoiserAU
    LV2URI "${QX_LV2_URI}"
    COPY_PLUGIN_AFTER_BUILD FALSE)

# Resources (images, knob drawing, fonts, manual) and the plug-in's own sources by area.
include(${CMAKE_SOURCE_DIR}/resources/resources.cmake)
include(${CMAKE_SOURCE_DIR}/src/display/gui-sources.cmake)
include(${CMAKE_SOURCE_DIR}/src/editor/sources.cmake)

target_sources(QX_Denoiser PRIVATE
    ${CMAKE_SOURCE_DIR}/src/PluginProcessor.cpp
    ${CMAKE_SOURCE_DIR}/src/PluginEditor.cpp
    ${QX_DISPLAY_GUI_SOURCES}
    ${QX_EDITOR_SOURCES})

target_include_directories(QX_Denoiser PUBLIC ${CMAKE_SOURCE_DIR}/src)

# The Standalone's application on Linux: JUCE's own, which also keeps the plug-in's state when
# SIGINT or SIGTERM ends it. The switch makes JUCE's wrapper create it (src/StandaloneApp.cpp).
if(TARGET QX_Denoiser_Standalone AND CMAKE_SYSTEM_NAME STREQUAL "Linux")
    target_sources(QX_Denoiser_Standalone PRIVATE ${CMAKE_SOURCE_DIR}/src/StandaloneApp.cpp)
    target_compile_definitions(QX_Denoiser_Standalone PRIVATE JUCE_USE_CUSTOM_PLUGIN_STANDALONE_APP=1)
endif()

target_compile_definitions(QX_Denoiser
    PUBLIC
        ${QX_JUCE_DEFINITIONS}
        # Debian's JUCE defines the LV2 URI from the product name unless it is given here.
        JucePlugin_LV2URI="${QX_LV2_URI}"
        JUCE_VST3_CAN_REPLACE_VST2=0
        # The Standalone offers JACK besides ALSA. JUCE opens libjack at run time (dlopen), so
        # the binaries gain no link dependency on it; only its headers are needed to build.
        JUCE_JACK=1)

# The JUCE modules are compiled once, into the shared code: they are linked privately (an
# INTERFACE module linked publicly would compile its sources again into every wrapper and every
# test that links QX_Denoiser). Its include directories are re-exported for those consumers; its
# module definitions are re-exported by juce_add_plugin itself.
target_link_libraries(QX_Denoiser
    PRIVATE
        qx_binary_data
        juce::juce_audio_utils
        juce::juce_audio_processors
        juce::juce_dsp
        juce::juce_opengl
        juce::juce_gui_extra
        juce::juce_recommended_warning_flags
    PUBLIC
        qx_engine
        qx_state
        qx_display_model
        qx_fftw3f
        juce::juce_recommended_config_flags)

target_include_directories(QX_Denoiser INTERFACE $<TARGET_PROPERTY:QX_Denoiser,INCLUDE_DIRECTORIES>)

# The LV2 bundle's Turtle files, mended and checked after JUCE's helper has written them (plain
# values for the scale points, no empty e-mail IRI, no preset without a name): see the tool.
add_executable(qx_lv2_turtle ${CMAKE_SOURCE_DIR}/tools/lv2-turtle/main.cpp)
target_link_libraries(qx_lv2_turtle PRIVATE qx_warnings)
if(TARGET QX_Denoiser_LV2)
    add_dependencies(QX_Denoiser_LV2 qx_lv2_turtle)
    add_custom_command(TARGET QX_Denoiser_LV2 POST_BUILD
        COMMAND qx_lv2_turtle "$<TARGET_FILE_DIR:QX_Denoiser_LV2>"
        VERBATIM)
endif()

# The framework clients compiled from corrected copies of two JUCE sources (see the file).
include(${CMAKE_SOURCE_DIR}/cmake/QxJuceCorrections.cmake)

# Installation into the user's plug-in folders (see scripts/install-and-demo.sh).
set(QX_VST3_BUNDLE "${CMAKE_BINARY_DIR}/QX_Denoiser_artefacts/${CMAKE_BUILD_TYPE}/VST3/QX_Denoiser.vst3")
set(QX_LV2_BUNDLE "${CMAKE_BINARY_DIR}/QX_Denoiser_artefacts/${CMAKE_BUILD_TYPE}/LV2/QX_Denoiser.lv2")

# SLEEF ships no static library in Debian: each bundle, and the Standalone, carries its shared
# object next to the binary, found through the binary's run path $ORIGIN, so they load on
# machines without SLEEF installed. They are bound immediately (-z now): every symbol they import
# (SLEEF, libm, libstdc++) is resolved when they are loaded, not by the dynamic loader on the
# audio thread at a function's first call.
get_filename_component(QX_SLEEF_SHARED_OBJECT "${SLEEF_LINK_LIBRARIES}" REALPATH)
foreach(qx_bundled_target QX_Denoiser_VST3 QX_Denoiser_LV2 QX_Denoiser_Standalone)
    if(TARGET ${qx_bundled_target})
        set_target_properties(${qx_bundled_target} PROPERTIES BUILD_RPATH "\$ORIGIN" INSTALL_RPATH "\$ORIGIN")
        target_link_options(${qx_bundled_target} PRIVATE "LINKER:-z,now")
        add_custom_command(TARGET ${qx_bundled_target} PRE_LINK
            COMMAND ${CMAKE_COMMAND} -E make_directory "$<TARGET_FILE_DIR:${qx_bundled_target}>"
            COMMAND ${CMAKE_COMMAND} -E copy_if_different "${QX_SLEEF_SHARED_OBJECT}"
                    "$<TARGET_FILE_DIR:${qx_bundled_target}>/libsleef.so.3"
            VERBATIM)
    endif()
endforeach()
