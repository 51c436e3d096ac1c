# libjpeg-turbo's Windows jconfig.h leaves out its `boolean` typedef once windows.h has declared
# one; JUCE includes jpeglib.h inside a namespace after windows.h and then names that namespace's
# `boolean`, so the typedef must always be there. Both are unsigned char, so repeating it is legal.
# Usage: cmake -DSOURCE_DIR=<libjpeg-turbo source> -P PatchJpegConfig.cmake
cmake_minimum_required(VERSION 3.22)

set(config "${SOURCE_DIR}/win/jconfig.h.in")
file(READ "${config}" text)
set(guarded "#ifndef __RPCNDR_H__            /* don't conflict if rpcndr.h already read */\ntypedef unsigned char boolean;\n#endif\n")
set(unconditional "typedef unsigned char boolean;\n")

string(FIND "${text}" "${guarded}" at)
if(at EQUAL -1)
    string(FIND "${text}" "\n${unconditional}" done)
    if(done EQUAL -1)
        message(FATAL_ERROR "${config} declares boolean in a way this patch does not know")
    endif()
    return()
endif()
string(REPLACE "${guarded}" "${unconditional}" text "${text}")
file(WRITE "${config}" "${text}")
