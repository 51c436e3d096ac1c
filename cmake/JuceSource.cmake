# Shared by the main build and the separately configured fuzzer: ccache when installed, and JUCE
# either from a source tree the user names or from the installed package.
set(TVT_JUCE_DIR "" CACHE PATH "A JUCE source tree to build against instead of the installed JUCE package")

find_program(TVT_CCACHE ccache)
if(TVT_CCACHE)
    set(CMAKE_C_COMPILER_LAUNCHER ${CMAKE_COMMAND} -E env CCACHE_SLOPPINESS=time_macros ${TVT_CCACHE})
    set(CMAKE_CXX_COMPILER_LAUNCHER ${CMAKE_COMMAND} -E env CCACHE_SLOPPINESS=time_macros ${TVT_CCACHE})
endif()

if(TVT_JUCE_DIR)
    add_subdirectory(${TVT_JUCE_DIR} juce EXCLUDE_FROM_ALL)
else()
    find_package(JUCE CONFIG REQUIRED)
endif()
