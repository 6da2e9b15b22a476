# SPDX-License-Identifier: MIT
# Run after a Qt Test executable is built: asks it for its test functions and data rows
# (-datatags) and writes OUTPUT, which registers a ctest test per function, or with SPLIT_ROWS per
# data row, so that the long executables spread over the cores. Every function the executable has
# is registered, whatever its source looks like. Arguments: EXECUTABLE, NAME, OUTPUT, SPLIT_ROWS,
# WRAPPER (the command every test runs under, its words joined by "|"), TIMEOUT.
cmake_minimum_required(VERSION 3.25)
execute_process(COMMAND ${CMAKE_COMMAND} -E env QT_QPA_PLATFORM=offscreen ${EXECUTABLE} -datatags
                OUTPUT_VARIABLE listing ERROR_VARIABLE errors RESULT_VARIABLE result)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "${EXECUTABLE} -datatags failed (${result}): ${errors}")
endif()
string(REPLACE "|" ";" wrapper "${WRAPPER}")
set(command_prefix)
foreach(word IN LISTS wrapper EXECUTABLE)
    string(APPEND command_prefix " [==[${word}]==]")
endforeach()

# Tags may hold any character but a line end: walk the lines by position, not as a CMake list.
set(text "${listing}\n")
set(registered)
set(script "# Generated from ${EXECUTABLE} -datatags: do not edit.\n")
while(NOT text STREQUAL "")
    string(FIND "${text}" "\n" end)
    string(SUBSTRING "${text}" 0 ${end} line)
    math(EXPR next "${end} + 1")
    string(SUBSTRING "${text}" ${next} -1 text)
    if(NOT line MATCHES "^[A-Za-z0-9_]+ ([A-Za-z0-9_]+)( (.*))?$")
        continue()
    endif()
    set(function ${CMAKE_MATCH_1})
    set(tag "${CMAKE_MATCH_3}")
    if(SPLIT_ROWS AND NOT tag STREQUAL "")
        set(test "${NAME}:${function}:${tag}")
        set(selector "${function}:${tag}")
    elseif(function IN_LIST registered)
        continue()
    else()
        set(test "${NAME}:${function}")
        set(selector "${function}")
    endif()
    list(APPEND registered ${function})
    string(APPEND script "add_test([==[${test}]==]${command_prefix} [==[${selector}]==])\n"
                         "set_tests_properties([==[${test}]==] PROPERTIES TIMEOUT ${TIMEOUT} "
                         "ENVIRONMENT QT_QPA_PLATFORM=offscreen)\n")
endwhile()
if(registered STREQUAL "")
    message(FATAL_ERROR "${EXECUTABLE} -datatags listed no test function:\n${listing}")
endif()
file(WRITE ${OUTPUT} "${script}")
