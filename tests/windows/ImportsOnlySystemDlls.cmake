# Fails when a Windows binary imports a DLL that is not one of Windows' own, such as a MinGW runtime
# DLL (libstdc++, libgcc, winpthread) or a zlib DLL that static linking should have absorbed.
# Usage: cmake -DOBJDUMP=<objdump> -DSYSTEM_DLLS=<folder of Windows DLLs> -DBINARY=<file> -P ...
cmake_minimum_required(VERSION 3.22)

if(NOT IS_DIRECTORY "${SYSTEM_DLLS}")
    message(FATAL_ERROR "no folder of Windows system DLLs at '${SYSTEM_DLLS}'")
endif()

execute_process(COMMAND ${OBJDUMP} -p ${BINARY} OUTPUT_VARIABLE dump RESULT_VARIABLE status)
string(REGEX MATCHALL "DLL Name: [^\r\n]+" imports "${dump}")
if(NOT status EQUAL 0 OR NOT imports)
    message(FATAL_ERROR "cannot read the imports of ${BINARY}")
endif()

set(foreign)
foreach(line IN LISTS imports)
    string(REGEX REPLACE "^DLL Name: " "" dll "${line}")
    string(TOLOWER "${dll}" dll)
    if(NOT EXISTS "${SYSTEM_DLLS}/${dll}")
        list(APPEND foreign ${dll})
    endif()
endforeach()

string(REPLACE "DLL Name: " "" names "${imports}")
message(STATUS "${BINARY} imports: ${names}")
if(foreign)
    message(FATAL_ERROR "${BINARY} imports DLLs that Windows does not ship: ${foreign}")
endif()
