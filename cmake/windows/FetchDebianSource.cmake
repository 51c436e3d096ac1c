# Unpacks a Debian source package (Debian's patches applied) into DESTINATION.
# Usage: cmake -DPACKAGE=<source package> -DDESTINATION=<folder> -P FetchDebianSource.cmake
# Needs a deb-src entry in apt's sources; scripts/build-windows.sh adds one when there is none.
cmake_minimum_required(VERSION 3.22)

if(NOT PACKAGE OR NOT DESTINATION)
    message(FATAL_ERROR "Pass -DPACKAGE=<source package> -DDESTINATION=<folder>")
endif()

execute_process(COMMAND apt-cache showsrc --only-source ${PACKAGE}
    OUTPUT_VARIABLE records
    RESULT_VARIABLE status)
string(REGEX MATCHALL "\nVersion: [^\n]+" version_lines "\n${records}")
if(NOT status EQUAL 0 OR NOT version_lines)
    message(FATAL_ERROR "apt knows no source package ${PACKAGE}: add a deb-src entry to apt's "
                        "sources and run apt-get update (scripts/build-windows.sh does both)")
endif()

# The candidate first; a mirror that lacks its files (a security update, say) leaves the versions
# the other suites list.
set(requests ${PACKAGE})
foreach(line IN LISTS version_lines)
    string(REGEX REPLACE "\nVersion: " "" version "${line}")
    list(APPEND requests "${PACKAGE}=${version}")
endforeach()
list(REMOVE_DUPLICATES requests)

get_filename_component(DESTINATION "${DESTINATION}" ABSOLUTE)
set(work "${DESTINATION}.download")

foreach(request IN LISTS requests)
    file(REMOVE_RECURSE "${work}")
    file(MAKE_DIRECTORY "${work}")
    execute_process(COMMAND apt-get source --only-source "${request}"
        WORKING_DIRECTORY "${work}"
        OUTPUT_QUIET
        ERROR_VARIABLE errors
        RESULT_VARIABLE status)
    file(GLOB unpacked LIST_DIRECTORIES true "${work}/*")
    list(FILTER unpacked EXCLUDE REGEX "\\.(dsc|tar\\.[a-z0-9]+|diff\\.gz)$")
    if(status EQUAL 0 AND unpacked)
        file(REMOVE_RECURSE "${DESTINATION}")
        file(RENAME "${unpacked}" "${DESTINATION}")
        file(REMOVE_RECURSE "${work}")
        message(STATUS "Unpacked Debian source ${request} into ${DESTINATION}")
        return()
    endif()
endforeach()

message(FATAL_ERROR "Could not fetch any version of the Debian source package ${PACKAGE}:\n${errors}")
