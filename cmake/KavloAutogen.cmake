# Ninja reruns automoc only when a file that it already knows changes, so a newly globbed Q_OBJECT
# header would be left without moc in an incremental build and the link would fail. A changed file
# list removes the target's autogen stamp, which makes the next build run automoc again.
function(kavlo_rerun_autogen_on_new_files target)
    string(JOIN "\n" new_list ${ARGN})
    set(list_file "${CMAKE_CURRENT_BINARY_DIR}/${target}_sources.txt")
    set(old_list "")
    if(EXISTS "${list_file}")
        file(READ "${list_file}" old_list)
    endif()
    if(NOT old_list STREQUAL new_list)
        file(WRITE "${list_file}" "${new_list}")
        file(REMOVE "${CMAKE_CURRENT_BINARY_DIR}/${target}_autogen/timestamp")
    endif()
endfunction()
