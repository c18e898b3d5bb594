# The user manual: typeset from resources/manual/manual.ms with groff (ms macros, tbl, pic) to
# PostScript, then turned into a PDF 1.6 document of US Letter pages by Ghostscript's ps2pdf. The
# editor page shows the editor's picture, docs/editor.png, converted to EPS by ImageMagick.
#
#   qx_resource_pdf_from_groff(<identifier> <ms source> <editor picture>)
#
# Like the pictures, the PDF is made when CMake configures (juce_add_binary_data wants its files
# to exist then); editing the source or the picture makes the next build configure and typeset
# again.
#
# The result depends on its inputs only: every tool runs in the stage folder on relative file
# names, with SOURCE_DATE_EPOCH fixed (the environment's value, if set) for the dates that
# ImageMagick, groff and Ghostscript write, and ps2pdf reads and writes streams, so that the
# document identifier it derives does not depend on a file name either.

find_program(QX_GROFF groff)
find_program(QX_PS2PDF ps2pdf)
if(NOT QX_GROFF OR NOT QX_PS2PDF)
    message(FATAL_ERROR "groff or ps2pdf not found: install Debian's groff and ghostscript (scripts/setup.sh)")
endif()

if(DEFINED ENV{SOURCE_DATE_EPOCH})
    set(QX_MANUAL_DATE_EPOCH "$ENV{SOURCE_DATE_EPOCH}")
else()
    set(QX_MANUAL_DATE_EPOCH 1767225600) # 2026-01-01 00:00 UTC
endif()

function(qx_resource_pdf_from_groff identifier source picture)
    set(staged "${QX_RESOURCE_STAGE_DIR}/${identifier}.res")
    set(postscript "${identifier}.ps")
    set(eps "${identifier}.editor.eps")
    set_property(DIRECTORY "${CMAKE_SOURCE_DIR}" APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
        "${source}" "${picture}" "${CMAKE_CURRENT_FUNCTION_LIST_FILE}")
    if(NOT EXISTS "${staged}" OR "${source}" IS_NEWER_THAN "${staged}" OR "${picture}" IS_NEWER_THAN "${staged}"
       OR "${CMAKE_CURRENT_FUNCTION_LIST_FILE}" IS_NEWER_THAN "${staged}")
        set(env "${CMAKE_COMMAND}" -E env "SOURCE_DATE_EPOCH=${QX_MANUAL_DATE_EPOCH}")
        # Uncompressed (ASCII) EPS: grops copies the picture into its PostScript as text.
        execute_process(
            COMMAND ${env} "${QX_IMAGEMAGICK_CONVERT}" "${picture}" -compress None "eps3:${eps}"
            WORKING_DIRECTORY "${QX_RESOURCE_STAGE_DIR}"
            RESULT_VARIABLE result
            ERROR_VARIABLE errors)
        if(result EQUAL 0)
            execute_process(
                COMMAND ${env} "${QX_GROFF}" -t -p -ms -Tps -dpaper=letter -P-pletter
                        "-dqx-editor-picture=${eps}" "${source}"
                WORKING_DIRECTORY "${QX_RESOURCE_STAGE_DIR}"
                OUTPUT_FILE "${QX_RESOURCE_STAGE_DIR}/${postscript}"
                RESULT_VARIABLE result
                ERROR_VARIABLE errors)
        endif()
        if(result EQUAL 0 AND errors)
            set(result 1) # a picture or a table groff could not read
        endif()
        if(result EQUAL 0)
            # The picture is kept lossless and at its own resolution (Flate, no downsampling).
            execute_process(
                COMMAND ${env} "${QX_PS2PDF}" -dCompatibilityLevel=1.6 -sPAPERSIZE=letter
                        -dAutoFilterColorImages=false -dColorImageFilter=/FlateEncode
                        -dDownsampleColorImages=false - -
                WORKING_DIRECTORY "${QX_RESOURCE_STAGE_DIR}"
                INPUT_FILE "${QX_RESOURCE_STAGE_DIR}/${postscript}"
                OUTPUT_FILE "${staged}"
                RESULT_VARIABLE result
                ERROR_VARIABLE errors)
        endif()
        file(REMOVE "${QX_RESOURCE_STAGE_DIR}/${postscript}" "${QX_RESOURCE_STAGE_DIR}/${eps}")
        if(NOT result EQUAL 0)
            file(REMOVE "${staged}")
            message(FATAL_ERROR "Typesetting ${identifier} from ${source} failed: ${errors}")
        endif()
    endif()
    set(QX_RESOURCE_FILES ${QX_RESOURCE_FILES} "${staged}" PARENT_SCOPE)
    set(QX_RESOURCE_IDENTIFIERS ${QX_RESOURCE_IDENTIFIERS} ${identifier} PARENT_SCOPE)
endfunction()
