# The licence texts of the outside components that kavlo2 ships, written at build time into the staged
# bundle's resources folder (Contents/Resources/licenses beside Contents/MacOS), where the about page reads
# them. Each text is the Debian copyright file of the library's package: nothing is typed in by hand.
set(KAVLO_LICENSES_DIR "${KAVLO_MAIN_APP_DIR}/../Resources/licenses")
get_filename_component(KAVLO_LICENSES_DIR "${KAVLO_LICENSES_DIR}" ABSOLUTE)

# The copyright file of the first installed package whose name matches `pattern`, or that name with the
# "t64" ending of Debian's 64-bit time transition.
function(kavlo_copyright_file out pattern)
    file(GLOB candidates LIST_DIRECTORIES false "/usr/share/doc/${pattern}/copyright"
         "/usr/share/doc/${pattern}t64/copyright")
    list(SORT candidates)
    if(NOT candidates)
        message(FATAL_ERROR "No /usr/share/doc/${pattern}/copyright: install the package (scripts/setup.sh)")
    endif()
    list(GET candidates 0 first)
    set(${out} "${first}" PARENT_SCOPE)
endfunction()

# Licence file name, then the package name pattern.
set(_kavlo_licences
    "Apache XML Security for Cpp_license.txt" "libxml-security-c[0-9]*"
    "libzip_license.txt" "libzip[0-9]*"
    "OpenSSL_license.txt" "libssl3"
    "pacparser_license.txt" "libpacparser[0-9]*"
    "Qt_LICENSE.txt" "libqt6core6"
    "SQLite_license.txt" "libsqlite3-0"
    "xcb_license.txt" "libxcb1"
    "Xerces-Cpp_license.txt" "libxerces-c3*"
    "zlib_license.txt" "zlib1g")
# The Qt packages whose libraries kavlo2 loads, for the listing beside Qt's own licence.
set(_kavlo_qt_packages libqt6core6 libqt6gui6 libqt6widgets6 libqt6network6 libqt6sql6 libqt6sql6-sqlite
    libqt6svg6 libqt6dbus6 qt6-qpa-plugins)

set(_kavlo_pairs "")
set(_kavlo_outputs "")
set(_kavlo_inputs "")
list(LENGTH _kavlo_licences _count)
math(EXPR _last "${_count} - 1")
foreach(i RANGE 0 ${_last} 2)
    math(EXPR j "${i} + 1")
    list(GET _kavlo_licences ${i} name)
    list(GET _kavlo_licences ${j} pattern)
    kavlo_copyright_file(source "${pattern}")
    list(APPEND _kavlo_pairs "${name}|${source}")
    list(APPEND _kavlo_outputs "${KAVLO_LICENSES_DIR}/${name}")
    list(APPEND _kavlo_inputs "${source}")
endforeach()
set(_kavlo_qt_sources "")
foreach(pattern IN LISTS _kavlo_qt_packages)
    kavlo_copyright_file(source "${pattern}")
    list(APPEND _kavlo_qt_sources "${source}")
    list(APPEND _kavlo_inputs "${source}")
endforeach()
set(_kavlo_font_licence "${PROJECT_SOURCE_DIR}/src/main/files/SourceSans3-OFL.txt")
list(APPEND _kavlo_outputs "${KAVLO_LICENSES_DIR}/Qt_ThirdPartySoftware_Listing.txt"
    "${KAVLO_LICENSES_DIR}/SourceSans3-OFL.txt")

# Lists travel to the script joined by "*", which no path here holds.
string(REPLACE ";" "*" _kavlo_pairs_arg "${_kavlo_pairs}")
string(REPLACE ";" "*" _kavlo_qt_arg "${_kavlo_qt_sources}")
add_custom_command(OUTPUT ${_kavlo_outputs}
    COMMAND "${CMAKE_COMMAND}" "-DOUT=${KAVLO_LICENSES_DIR}" "-DPAIRS=${_kavlo_pairs_arg}"
            "-DQT_SOURCES=${_kavlo_qt_arg}" "-DQT_LICENSE=Qt_LICENSE.txt" "-DFONT=${_kavlo_font_licence}"
            -P "${PROJECT_SOURCE_DIR}/cmake/KavloLicensesWrite.cmake"
    DEPENDS ${_kavlo_inputs} "${_kavlo_font_licence}" "${PROJECT_SOURCE_DIR}/cmake/KavloLicensesWrite.cmake"
    COMMENT "Licence texts of the shipped libraries"
    VERBATIM)
add_custom_target(kavlo2_licenses ALL DEPENDS ${_kavlo_outputs})
