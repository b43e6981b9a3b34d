# Translation catalogues, compiled into kavlo2core as resources with one variant per language.
# The resource system hands out the variant of the default locale's language, whatever its country:
#   :/translations/kavlo   English, German  the program's own texts (Slovak in the sources)
#   :/translations/qtbase  Slovak           Qt's own catalogue, copied from the system's Qt
#   :/translations/qtmoje  Slovak           Qt's standard button texts, which qtbase lacks
#
# After adding or changing user texts anywhere under src/main, run
#     cmake --build <build dir> --target update_translations
# and translate the entries it marks unfinished in kavlo_en.ts and kavlo_de.ts (tst_translations
# fails until every text is there). An entry that stays Slovak in every language keeps an empty,
# unfinished translation (lrelease leaves unfinished entries out) with the translator comment
# "untranslated".

set(KAVLO_TS_DIR "${CMAKE_CURRENT_SOURCE_DIR}/translations")
set(KAVLO_QM_DIR "${CMAKE_CURRENT_BINARY_DIR}/translations")
set(KAVLO_PROGRAM_TS "${KAVLO_TS_DIR}/kavlo_en.ts" "${KAVLO_TS_DIR}/kavlo_de.ts")
# Shared with tst_translations, which checks that the committed catalogues are current.
set(KAVLO_LUPDATE_OPTIONS -locations none -source-language sk_SK CACHE INTERNAL "")

file(GLOB_RECURSE KAVLO_TRANSLATABLE_SOURCES CONFIGURE_DEPENDS
    "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp"
    "${CMAKE_CURRENT_SOURCE_DIR}/*.h"
    "${CMAKE_CURRENT_SOURCE_DIR}/*.ui"
    "${CMAKE_CURRENT_SOURCE_DIR}/*.mm")
qt_add_lupdate(kavlo2core
    TS_FILES ${KAVLO_PROGRAM_TS}
    SOURCES ${KAVLO_TRANSLATABLE_SOURCES}
    OPTIONS ${KAVLO_LUPDATE_OPTIONS})

set_source_files_properties(${KAVLO_PROGRAM_TS} "${KAVLO_TS_DIR}/qtmoje_sk.ts"
    PROPERTIES OUTPUT_LOCATION "${KAVLO_QM_DIR}")
qt_add_lrelease(kavlo2core
    TS_FILES ${KAVLO_PROGRAM_TS} "${KAVLO_TS_DIR}/qtmoje_sk.ts"
    QM_FILES_OUTPUT_VARIABLE KAVLO_QM_FILES
    OPTIONS -silent -nounfinished)

find_file(KAVLO_QTBASE_SK_QM qtbase_sk.qm
    HINTS "${QT6_INSTALL_PREFIX}/${QT6_INSTALL_TRANSLATIONS}"
    PATHS /usr/share/qt6/translations
    NO_DEFAULT_PATH
    REQUIRED)
add_custom_command(OUTPUT "${KAVLO_QM_DIR}/qtbase_sk.qm"
    COMMAND "${CMAKE_COMMAND}" -E copy "${KAVLO_QTBASE_SK_QM}" "${KAVLO_QM_DIR}/qtbase_sk.qm"
    DEPENDS "${KAVLO_QTBASE_SK_QM}"
    VERBATIM)

set_source_files_properties("${KAVLO_QM_DIR}/kavlo_en.qm" "${KAVLO_QM_DIR}/kavlo_de.qm"
    PROPERTIES QT_RESOURCE_ALIAS kavlo)
set_source_files_properties("${KAVLO_QM_DIR}/qtbase_sk.qm" PROPERTIES QT_RESOURCE_ALIAS qtbase)
set_source_files_properties("${KAVLO_QM_DIR}/qtmoje_sk.qm" PROPERTIES QT_RESOURCE_ALIAS qtmoje)
qt_add_resources(kavlo2core kavlo_translations_en PREFIX /translations LANG en
    FILES "${KAVLO_QM_DIR}/kavlo_en.qm")
qt_add_resources(kavlo2core kavlo_translations_de PREFIX /translations LANG de
    FILES "${KAVLO_QM_DIR}/kavlo_de.qm")
qt_add_resources(kavlo2core kavlo_translations_sk PREFIX /translations LANG sk
    FILES "${KAVLO_QM_DIR}/qtbase_sk.qm" "${KAVLO_QM_DIR}/qtmoje_sk.qm")
