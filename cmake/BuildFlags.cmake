# What every part of the build shares.

set (CMAKE_CXX_STANDARD 17)
set (CMAKE_CXX_STANDARD_REQUIRED ON)

# The echo must be bit-reproducible: no contraction of multiply and add into FMA, and no
# fast-math anywhere. Every target links this.
add_library (zr7_build_flags INTERFACE)
target_compile_options (zr7_build_flags INTERFACE $<$<NOT:$<CXX_COMPILER_ID:MSVC>>:-ffp-contract=off>)

# Our own files build with every warning as an error. The framework's module sources compile
# inside the same targets and keep their own warning level, so the list goes on our files
# one by one (zr7_strict_sources) rather than on a target.
set (ZR7_WARNINGS
    -Wall -Wextra -Wpedantic -Wshadow -Wsign-conversion -Wsign-compare -Wunreachable-code
    -Wcast-align -Wredundant-decls -Wswitch-enum -Woverloaded-virtual -Wreorder
    -Wzero-as-null-pointer-constant -Wno-ignored-qualifiers -Werror)

if (CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    # GCC 12 raises a false alarm inside juce_ListenerList.h.
    list (APPEND ZR7_WARNINGS -Wno-dangling-pointer)
endif()

function (zr7_strict_sources)
    if (NOT MSVC)
        set_source_files_properties (${ARGN} PROPERTIES COMPILE_OPTIONS "${ZR7_WARNINGS}")
    endif()
endfunction()
