cmake_minimum_required(VERSION 3.25)
# Runs the real configure step with bad endpoint settings and checks that each one stops it with a
# message naming the variable and its value. Invoked by CTest in script mode.
set(cases
    "TIVORA_PORTAL_BASE_URL|ftp://portal.example"
    "TIVORA_PORTAL_BASE_URL|http://portal.example/"
    "TIVORA_FORUM_BASE_URL|http://forum.example/bbs"
    "TIVORA_SCHEDULE_BLOG_BASE_URL|portal.example"
    "TIVORA_TV_GUIDE_BASE_URL|http://"
    "TIVORA_CHAT_SERVICE_BASE_URL|http://chat.example:99999"
    "TIVORA_CHAT_SERVICE_BASE_URL|http://chat example"
    "TIVORA_PORTAL_HOST|http://portal.example"
    "TIVORA_PORTAL_HOST|portal.example/"
    "TIVORA_PORTAL_HOST|portal.example:80"
    "TIVORA_PORTAL_HOST|"
)
set(failures 0)
foreach(case IN LISTS cases)
    string(REPLACE "|" ";" parts "${case}")
    list(GET parts 0 name)
    list(LENGTH parts count)
    set(value "")
    if(count GREATER 1)
        list(GET parts 1 value)
    endif()
    file(REMOVE_RECURSE "${WORK_DIR}")
    execute_process(COMMAND ${CMAKE_COMMAND} -S "${SOURCE_DIR}" -B "${WORK_DIR}" "-D${name}=${value}"
                    RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
    string(FIND "${err}" "${name} is '${value}'" named)
    if(result EQUAL 0 OR named EQUAL -1)
        message(SEND_ERROR "${name}='${value}' was not rejected with a message naming it (exit ${result}):\n${err}")
        math(EXPR failures "${failures} + 1")
    else()
        message(STATUS "rejected: ${name}='${value}'")
    endif()
endforeach()
file(REMOVE_RECURSE "${WORK_DIR}")
if(failures GREATER 0)
    message(FATAL_ERROR "${failures} bad settings were accepted")
endif()
