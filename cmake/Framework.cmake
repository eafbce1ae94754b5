# JUCE: an installed one (Debian's juce-modules-source) is used as it is; where none is
# installed (a Mac), a pinned upstream release is fetched. 8.0.12 bundles VST3 SDK 3.8.0.
find_package (JUCE CONFIG QUIET)

if (NOT JUCE_FOUND)
    include (FetchContent)
    FetchContent_Declare (JUCE
        GIT_REPOSITORY https://github.com/juce-framework/JUCE.git
        GIT_TAG 8.0.12
        GIT_SHALLOW TRUE)
    FetchContent_MakeAvailable (JUCE)
endif()

# Debian's JUCE leaves out the framework's own copies of zlib, libpng and libjpeg and includes
# the system's headers instead. A Windows build takes them from MinGW builds of Debian's
# sources (scripts/build-windows makes them), linked statically like everything else.
add_library (zr7_image_libraries INTERFACE)

if (WIN32 AND NOT EXISTS "${JUCE_MODULES_DIR}/juce_graphics/image_formats/pnglib")
    set (ZLIB_USE_STATIC_LIBS ON)
    find_package (ZLIB REQUIRED)
    find_package (PNG REQUIRED)
    find_package (JPEG REQUIRED)
    target_link_libraries (zr7_image_libraries INTERFACE PNG::PNG JPEG::JPEG ZLIB::ZLIB)
endif()

# Framework features nothing here uses, switched off so that neither the build nor a user's
# host needs their libraries.
set (ZR7_JUCE_CONFIG
    JUCE_WEB_BROWSER=0
    JUCE_USE_CURL=0
    JUCE_DISPLAY_SPLASH_SCREEN=0
    JUCE_REPORT_APP_USAGE=0
    # Debian's JUCE would link the system codecs for these; WAV and AIFF are enough.
    JUCE_USE_FLAC=0
    JUCE_USE_OGGVORBIS=0
    # Replaces no earlier VST2 plug-in: the class identifiers come from the two codes.
    JUCE_VST3_CAN_REPLACE_VST2=0)

# A static library of framework modules for the programs that are not the plug-in: the
# tests, the benchmarks, the fuzzer and zr7-render. The modules link privately, so that their
# sources compile once, here; their headers and settings pass on to whatever links it.
#
#     zr7_add_framework_library (name MODULES juce_... DEFINITIONS ...)
function (zr7_add_framework_library name)
    cmake_parse_arguments (arg "" "" "MODULES;DEFINITIONS" ${ARGN})
    list (TRANSFORM arg_MODULES PREPEND "juce::")

    add_library (${name} STATIC)
    set_target_properties (${name} PROPERTIES POSITION_INDEPENDENT_CODE TRUE)

    target_link_libraries (${name}
        PRIVATE
            ${arg_MODULES}
        PUBLIC
            zr7_build_flags
            zr7_image_libraries
            juce::juce_recommended_config_flags
            # Debian's JUCE reads and writes images with the system's libpng and libjpeg,
            # which it links only into targets made by juce_add_*.
            $<$<TARGET_EXISTS:juce::pkgconfig_JUCE_IMG_LINUX_DEPS>:juce::pkgconfig_JUCE_IMG_LINUX_DEPS>)

    target_compile_definitions (${name}
        PUBLIC
            ${ZR7_JUCE_CONFIG}
            ${arg_DEFINITIONS}
            JUCE_GLOBAL_MODULE_SETTINGS_INCLUDED=1
            JUCE_STANDALONE_APPLICATION=1
            $<IF:$<CONFIG:Debug>,DEBUG=1 _DEBUG=1,NDEBUG=1 _NDEBUG=1>
        INTERFACE
            $<TARGET_PROPERTY:${name},COMPILE_DEFINITIONS>)

    target_include_directories (${name} SYSTEM INTERFACE $<TARGET_PROPERTY:${name},INCLUDE_DIRECTORIES>)
endfunction()
