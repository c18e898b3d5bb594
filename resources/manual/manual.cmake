# The user manual: typeset from resources/manual/manual.ms with groff (ms macros, tbl, pic) to
# PostScript, then turned into a PDF 1.6 document of US Letter pages by Ghostscript's ps2pdf.
#
#   qx_resource_pdf_from_groff(<identifier> <ms source>)
#
# Like the pictures, the PDF is made when CMake configures (juce_add_binary_data wants its files
# to exist then); editing the source makes the next build configure and typeset again.

find_program(QX_GROFF groff)
find_program(QX_PS2PDF ps2pdf)
if(NOT QX_GROFF OR NOT QX_PS2PDF)
    message(FATAL_ERROR "groff or ps2pdf not found: install Debian's groff and ghostscript (scripts/setup.sh)")
endif()

function(qx_resource_pdf_from_groff identifier source)
    set(staged "${QX_RESOURCE_STAGE_DIR}/${identifier}.res")
    set(postscript "${QX_RESOURCE_STAGE_DIR}/${identifier}.ps")
    set_property(DIRECTORY "${CMAKE_SOURCE_DIR}" APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${source}")
    if(NOT EXISTS "${staged}" OR "${source}" IS_NEWER_THAN "${staged}")
        execute_process(
            COMMAND "${QX_GROFF}" -t -p -ms -Tps -dpaper=letter -P-pletter "${source}"
            OUTPUT_FILE "${postscript}"
            RESULT_VARIABLE result
            ERROR_VARIABLE errors)
        if(result EQUAL 0)
            execute_process(
                COMMAND "${QX_PS2PDF}" -dCompatibilityLevel=1.6 -sPAPERSIZE=letter
                        "${postscript}" "${staged}"
                RESULT_VARIABLE result
                ERROR_VARIABLE errors)
        endif()
        file(REMOVE "${postscript}")
        if(NOT result EQUAL 0)
            file(REMOVE "${staged}")
            message(FATAL_ERROR "Typesetting ${identifier} from ${source} failed: ${errors}")
        endif()
    endif()
    set(QX_RESOURCE_FILES ${QX_RESOURCE_FILES} "${staged}" PARENT_SCOPE)
    set(QX_RESOURCE_IDENTIFIERS ${QX_RESOURCE_IDENTIFIERS} ${identifier} PARENT_SCOPE)
endfunction()
