# Warnings for the product's own code (not the JUCE modules compiled beside it): JUCE's recommended
# set, which includes -Wall -Wextra -Wshadow. With TVT_WARNINGS_AS_ERRORS (CI) a new warning fails.
option(TVT_WARNINGS_AS_ERRORS "Treat warnings in the product's own code as errors" OFF)

get_target_property(TVT_WARNING_FLAGS juce::juce_recommended_warning_flags INTERFACE_COMPILE_OPTIONS)
if(NOT TVT_WARNING_FLAGS)
    set(TVT_WARNING_FLAGS "")
endif()
if(TVT_WARNINGS_AS_ERRORS AND NOT MSVC)
    list(APPEND TVT_WARNING_FLAGS -Werror)
endif()

function(tvt_enable_warnings target)
    target_compile_options(${target} PRIVATE ${TVT_WARNING_FLAGS})
endfunction()

# For product sources compiled inside a target that also compiles JUCE's modules.
function(tvt_enable_source_warnings)
    set_property(SOURCE ${ARGN} APPEND PROPERTY COMPILE_OPTIONS ${TVT_WARNING_FLAGS})
endfunction()
