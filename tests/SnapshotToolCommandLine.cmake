# Runs the built torvel-snapshot binary from the outside: the demo with no arguments in an empty
# folder, whose PNG header must give the default size, then one error, which must leave nothing.
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})

function(snapshot)
    execute_process(COMMAND ${SNAPSHOT} ${ARGN} WORKING_DIRECTORY ${WORK}
                    RESULT_VARIABLE code OUTPUT_VARIABLE out ERROR_VARIABLE err)
    set(code "${code}" PARENT_SCOPE)
    set(out "${out}" PARENT_SCOPE)
    set(err "${err}" PARENT_SCOPE)
endfunction()

snapshot()
if(NOT code EQUAL 0)
    message(FATAL_ERROR "the demo snapshot failed with ${code}: ${err}")
endif()
if(NOT out MATCHES "^Snapshot of 1440x810 after 6.00 s of 48000 Hz stereo in blocks of 512 -> [^\n]*torvel-snapshot.png\n$")
    message(FATAL_ERROR "no summary line for the demo:\n${out}")
endif()
if(NOT EXISTS ${WORK}/torvel-snapshot.png)
    message(FATAL_ERROR "the demo did not write torvel-snapshot.png")
endif()
# The PNG signature, then the IHDR chunk: width and height as 32-bit big-endian numbers.
file(READ ${WORK}/torvel-snapshot.png header LIMIT 24 HEX)
if(NOT header MATCHES "^89504e470d0a1a0a0000000d49484452000005a00000032a$")
    message(FATAL_ERROR "torvel-snapshot.png is not a 1440 x 810 PNG: ${header}")
endif()

snapshot(missing.wav out.png)
if(code EQUAL 0)
    message(FATAL_ERROR "a missing input was accepted")
endif()
if(NOT err MATCHES "^torvel-snapshot: error: the input \"[^\n]*missing.wav\" does not exist\n$")
    message(FATAL_ERROR "unexpected error text: ${err}")
endif()
file(GLOB left ${WORK}/*)
if(NOT left STREQUAL "${WORK}/torvel-snapshot.png")
    message(FATAL_ERROR "a failed snapshot left files behind: ${left}")
endif()

file(REMOVE_RECURSE ${WORK})
