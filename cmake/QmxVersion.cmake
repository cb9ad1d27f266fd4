# Version and revision of the build, readable at run time (stands in for the
# file version resource of other platforms).
execute_process(COMMAND git rev-parse --short=12 HEAD
    WORKING_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}
    OUTPUT_VARIABLE QMX_REVISION OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
if(NOT QMX_REVISION)
    set(QMX_REVISION "unknown")
endif()
configure_file(${CMAKE_CURRENT_LIST_DIR}/BuildVersion.h.in
    ${CMAKE_CURRENT_BINARY_DIR}/generated/BuildVersion.h @ONLY)
