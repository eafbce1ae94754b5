# Every compile goes through ccache when it is installed. The settings let a clone in another
# folder reuse an earlier clone's objects: paths under the project become relative before
# hashing, the working folder stays out of the hash (debug builds record it), and the compiler
# is recognised by its content, not its timestamp, so a reinstalled compiler still hits.
option (ZR7_USE_CCACHE "Compile through ccache when it is installed" ON)

find_program (ZR7_CCACHE ccache)

if (ZR7_USE_CCACHE AND ZR7_CCACHE AND NOT CMAKE_CXX_COMPILER_LAUNCHER)
    set (ZR7_CCACHE_LAUNCHER
        ${CMAKE_COMMAND} -E env
            "CCACHE_BASEDIR=${PROJECT_SOURCE_DIR}"
            CCACHE_NOHASHDIR=1
            CCACHE_COMPILERCHECK=content
            CCACHE_MAXSIZE=20G
            CCACHE_SLOPPINESS=pch_defines,time_macros
        ${ZR7_CCACHE})
    set (CMAKE_C_COMPILER_LAUNCHER ${ZR7_CCACHE_LAUNCHER})
    set (CMAKE_CXX_COMPILER_LAUNCHER ${ZR7_CCACHE_LAUNCHER})
endif()
