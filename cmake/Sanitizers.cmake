# TVT_SANITIZE builds every target of this build folder (the plug-in's code, its bundles, the renderer
# and the tests) with AddressSanitizer, LeakSanitizer and UndefinedBehaviorSanitizer. Undefined
# behaviour stops the program like a crash instead of printing and carrying on.
# scripts/test-sanitizers.sh configures such a folder and runs the suite in it.
option(TVT_SANITIZE "Build with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)

if(TVT_SANITIZE)
    # GCC links its sanitizer runtime as a shared library, which a host test and the bundles it loads
    # then share; clang would need -shared-libasan and a path to its runtime at every run.
    if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
        message(FATAL_ERROR "TVT_SANITIZE is set up for GCC")
    endif()
    set(TVT_SANITIZER_FLAGS -fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
    add_compile_options(${TVT_SANITIZER_FLAGS})
    add_link_options(${TVT_SANITIZER_FLAGS})
    # The standard library's own bounds checks catch what AddressSanitizer cannot see: an index past
    # the end of a std::array inside an object, or past size() but within a vector's capacity.
    add_compile_definitions(_GLIBCXX_ASSERTIONS)
endif()
