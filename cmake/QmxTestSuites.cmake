# One CTest test per GoogleTest suite of an executable: the suite's tests run
# in one process, one after the other. A process per test (what
# gtest_discover_tests registers) started the framework, decoded the
# interface's pictures and, for the display tests, an X server and a window
# manager once per test: three times the processor time of the tests
# themselves in the views' suites. Suites still run side by side.
#
# qmx_add_test_suites(TARGET [EMULATOR command] [PROPERTIES name value...])
# lists the suites after each build of TARGET (through the emulator, as its
# tests run) and registers "Suite" with --gtest_filter=Suite.* and the
# properties.

set(QMX_TEST_SUITES_SCRIPT ${CMAKE_CURRENT_LIST_FILE})

function(qmx_add_test_suites target)
    cmake_parse_arguments(ARG "" "EMULATOR" "PROPERTIES" ${ARGN})
    set(base "${CMAKE_CURRENT_BINARY_DIR}/${target}")
    set(suites_file "${base}_suites.cmake")
    set(include_file "${base}_suites_include.cmake")
    add_custom_command(TARGET ${target} POST_BUILD
        COMMAND ${CMAKE_COMMAND}
            -D "QMX_SUITES_EXECUTABLE=$<TARGET_FILE:${target}>"
            -D "QMX_SUITES_EMULATOR=${ARG_EMULATOR}"
            -D "QMX_SUITES_FILE=${suites_file}"
            -P ${QMX_TEST_SUITES_SCRIPT}
        BYPRODUCTS ${suites_file}
        VERBATIM)
    # The properties stay here, where CTest reads them before the suites.
    set(properties "")
    foreach(word IN LISTS ARG_PROPERTIES)
        string(APPEND properties " [==[${word}]==]")
    endforeach()
    file(WRITE ${include_file}
        "set(qmx_suite_properties${properties})\n"
        "if(EXISTS \"${suites_file}\")\n"
        "    include(\"${suites_file}\")\n"
        "else()\n"
        "    add_test(${target}_NOT_BUILT ${target}_NOT_BUILT)\n"
        "endif()\n")
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${include_file})
endfunction()

# Script mode: writes the suites' tests of one built executable.
if(CMAKE_SCRIPT_MODE_FILE AND DEFINED QMX_SUITES_EXECUTABLE)
    execute_process(COMMAND ${QMX_SUITES_EMULATOR} ${QMX_SUITES_EXECUTABLE} --gtest_list_tests
        OUTPUT_VARIABLE listing RESULT_VARIABLE status TIMEOUT 60)
    if(NOT status EQUAL 0)
        message(FATAL_ERROR "${QMX_SUITES_EXECUTABLE} could not list its tests (${status}):\n${listing}")
    endif()
    # A parameter's comment may hold brackets, which would keep the list
    # from splitting; names never do.
    string(REGEX REPLACE "[][]" "_" listing "${listing}")
    string(REPLACE ";" "_" listing "${listing}")
    string(REPLACE "\n" ";" lines "${listing}")
    set(content "")
    foreach(line IN LISTS lines)
        # A suite's line starts in the first column and ends its name with a
        # dot; a parameterised suite's may go on with a comment.
        if(line MATCHES "^([^ #][^ ]*)\\.( .*)?$")
            set(suite "${CMAKE_MATCH_1}")
            if(suite MATCHES "^DISABLED_")
                continue()
            endif()
            string(APPEND content
                "add_test([==[${suite}]==] ${QMX_SUITES_EMULATOR} [==[${QMX_SUITES_EXECUTABLE}]==] [==[--gtest_filter=${suite}.*]==])\n"
                "set_tests_properties([==[${suite}]==] PROPERTIES \${qmx_suite_properties})\n")
        endif()
    endforeach()
    file(WRITE "${QMX_SUITES_FILE}" "${content}")
endif()
