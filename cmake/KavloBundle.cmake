# The bundle layout, staged as plain folders under the build tree so that the relative path rules of
# Locations hold in the build as in the shipped bundle:
#   Kavlo 2.app/Contents/MacOS/kavlo2Outer
#   Kavlo 2.app/Contents/Applications/kavlo2.app/Contents/MacOS/kavlo2
#   Kavlo 2.app/Contents/Applications/velto2Nm.app/Contents/MacOS/velto2Nm
set(KAVLO_BUNDLE_DIR "${CMAKE_BINARY_DIR}/Kavlo 2.app")
set(KAVLO_OUTER_APP_DIR "${KAVLO_BUNDLE_DIR}/Contents/MacOS")
set(KAVLO_MAIN_APP_DIR "${KAVLO_BUNDLE_DIR}/Contents/Applications/kavlo2.app/Contents/MacOS")
set(KAVLO_NM_APP_DIR "${KAVLO_BUNDLE_DIR}/Contents/Applications/velto2Nm.app/Contents/MacOS")

# kavlo_stage_in_bundle(<target> <kavlo2|velto2Nm|kavlo2Outer>)
# Builds the executable <target> straight into the named program's Contents/MacOS folder of the staged
# bundle. Each program's CMakeLists calls it once for its own target, e.g.
#   kavlo_stage_in_bundle(velto2Nm velto2Nm)
# Tests may stage helper programs under other names beside a program to run code from its place.
function(kavlo_stage_in_bundle target program)
    if(program STREQUAL "kavlo2")
        set(dir "${KAVLO_MAIN_APP_DIR}")
    elseif(program STREQUAL "velto2Nm")
        set(dir "${KAVLO_NM_APP_DIR}")
    elseif(program STREQUAL "kavlo2Outer")
        set(dir "${KAVLO_OUTER_APP_DIR}")
    else()
        message(FATAL_ERROR "kavlo_stage_in_bundle: unknown program \"${program}\" "
                            "(kavlo2, velto2Nm or kavlo2Outer)")
    endif()
    get_target_property(type ${target} TYPE)
    if(NOT type STREQUAL "EXECUTABLE")
        message(FATAL_ERROR "kavlo_stage_in_bundle: ${target} is no executable")
    endif()
    set_target_properties(${target} PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${dir}")
endfunction()
