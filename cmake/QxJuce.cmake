# JUCE configuration shared by every target.
#
# JUCE modules are INTERFACE libraries that compile their sources into whatever links them. Each
# build configuration compiles every module it needs exactly once: the engine, state and
# display-model libraries only see JUCE's headers (qx_juce_headers), and an executable links them
# together with the one compiled copy of the modules, qx_juce_engine. With the plug-in built,
# qx_juce_engine is the plug-in's shared code, which compiles the modules (GUI and audio) for the
# plug-in anyway: an executable takes from that archive only the module objects it references, so
# the engine suites, benchmarks and tools get the same JUCE code as the plug-in without a second
# compile. Without the plug-in, qx_juce_engine compiles the engine-side modules itself.

get_target_property(QX_JUCE_MODULES_DIR juce::juce_core INTERFACE_JUCE_MODULE_PATH)

# Definitions that must be identical wherever JUCE's modules or headers are compiled.
set(QX_JUCE_DEFINITIONS
    JUCE_DSP_USE_STATIC_FFTW=1
    JUCE_USE_FLAC=0
    JUCE_USE_OGGVORBIS=0
    JUCE_USE_MP3AUDIOFORMAT=0
    JUCE_USE_CURL=0
    JUCE_WEB_BROWSER=0
    JUCE_DISPLAY_SPLASH_SCREEN=0
    JUCE_REPORT_APP_USAGE=0
    JUCE_STRICT_REFCOUNTEDPOINTER=1
    JUCE_SILENCE_XCODE_15_LINKER_WARNING=1)

# Headers only: for libraries linked into either qx_juce_engine users or the plug-in.
add_library(qx_juce_headers INTERFACE)
target_include_directories(qx_juce_headers INTERFACE ${QX_JUCE_MODULES_DIR})
target_compile_definitions(qx_juce_headers INTERFACE
    ${QX_JUCE_DEFINITIONS}
    JUCE_GLOBAL_MODULE_SETTINGS_INCLUDED=1
    JUCE_MODULE_AVAILABLE_juce_core=1
    JUCE_MODULE_AVAILABLE_juce_audio_basics=1
    JUCE_MODULE_AVAILABLE_juce_audio_formats=1
    JUCE_MODULE_AVAILABLE_juce_dsp=1
    $<IF:$<CONFIG:Debug>,DEBUG=1 _DEBUG=1,NDEBUG=1 _NDEBUG=1>)

if(QX_BUILD_PLUGIN)
    # QX_Denoiser is declared later (cmake/QxPlugin.cmake); the name is resolved at generation.
    add_library(qx_juce_engine INTERFACE)
    target_link_libraries(qx_juce_engine INTERFACE QX_Denoiser)
else()
    add_library(qx_juce_engine STATIC)
    target_link_libraries(qx_juce_engine
        PRIVATE
            juce::juce_core
            juce::juce_audio_basics
            juce::juce_audio_formats
            juce::juce_dsp
        PUBLIC
            qx_juce_headers
            juce::juce_recommended_config_flags
            qx_fftw3f)
endif()

# Warnings for our own code.
add_library(qx_warnings INTERFACE)
target_compile_options(qx_warnings INTERFACE -Wall -Wextra -Wshadow -Wno-unused-parameter)
