# Compiles the JUCE modules the host needs into one target and re-exports
# their include paths and definitions, so that every target linking it sees
# the same configuration without compiling JUCE a second time.

# JUCE's VST2 host includes <pluginterfaces/vst2.x/aeffect.h> and aeffectx.h:
# we carry our own, written from the binary interface (hosting/vst2).
set(ORVANE_VST2_HEADERS_DIR "${CMAKE_CURRENT_LIST_DIR}/../hosting/vst2")
# JUCE's VST2 host calls a plugin's entry point through a macro of its own;
# this header, force-included into JUCE's plugin hosting, points it at ours.
set(ORVANE_VST2_OPENING_HEADER "${CMAKE_CURRENT_LIST_DIR}/../hosting/Vst2OpeningHook.h")

# Debian builds JUCE against the system's image codecs instead of bundled copies.
find_package(PNG REQUIRED)
find_package(JPEG REQUIRED)

function(orvane_link_juce target)
    target_link_libraries(${target}
        PRIVATE
            juce::juce_core
            juce::juce_events
            juce::juce_data_structures
            juce::juce_graphics
            juce::juce_gui_basics
            juce::juce_gui_extra
            juce::juce_audio_basics
            juce::juce_audio_devices
            juce::juce_audio_formats
            juce::juce_audio_processors
            juce::juce_audio_utils
            PNG::PNG
            JPEG::JPEG
        PUBLIC
            juce::juce_recommended_config_flags
            juce::juce_recommended_warning_flags)

    target_include_directories(${target} BEFORE PRIVATE "${ORVANE_VST2_HEADERS_DIR}")

    # In the sanitizer build, array bounds are a recoverable check in JUCE's
    # plugin hosting alone, so that the one suppression tests/sanitizers/ubsan.supp
    # holds for it can take effect (every other report still ends the process:
    # scripts/sanitize halts on any error).
    set(processors_options "-include;${ORVANE_VST2_OPENING_HEADER}")
    if(CMAKE_CXX_FLAGS MATCHES "-fsanitize=[^ ]*undefined")
        list(APPEND processors_options "-fsanitize-recover=array-bounds")
    endif()
    set_source_files_properties("${JUCE_MODULES_DIR}/juce_audio_processors/juce_audio_processors.cpp"
        TARGET_DIRECTORY ${target}
        PROPERTIES COMPILE_OPTIONS "${processors_options}")

    target_compile_definitions(${target}
        PRIVATE
            JUCE_GLOBAL_MODULE_SETTINGS_INCLUDED=1
            JUCE_STANDALONE_APPLICATION=1
            JUCE_DISPLAY_SPLASH_SCREEN=0
            JUCE_REPORT_APP_USAGE=0
            JUCE_USE_CURL=0
            JUCE_WEB_BROWSER=0
            JUCE_LOAD_CURL_SYMBOLS_LAZILY=1
            JUCE_USE_FLAC=0
            JUCE_USE_OGGVORBIS=0
            JUCE_USE_MP3AUDIOFORMAT=0
            JUCE_ALSA=1
            JUCE_JACK=1
            JUCE_JACK_CLIENT_NAME="${ORVANE_PRODUCT_NAME}"
            JUCE_PLUGINHOST_VST3=1
            JUCE_PLUGINHOST_VST=1
            JUCE_PLUGINHOST_LADSPA=0
            JUCE_PLUGINHOST_LV2=0
            JUCE_APPLICATION_NAME_STRING="${ORVANE_PRODUCT_NAME}"
            JUCE_APPLICATION_VERSION_STRING="${PROJECT_VERSION}")

    # Re-export the transitive closure of JUCE's usage requirements.
    target_include_directories(${target} INTERFACE
        $<TARGET_PROPERTY:${target},INCLUDE_DIRECTORIES>)
    target_compile_definitions(${target} INTERFACE
        $<TARGET_PROPERTY:${target},COMPILE_DEFINITIONS>)
endfunction()
