# Embedded resources. Every file is made at build time or kept as source in resources/.
# qx_binary_data holds them as BinaryData:: arrays.
set(QX_RESOURCE_FILES
    ${CMAKE_SOURCE_DIR}/resources/placeholder.txt
)
juce_add_binary_data(qx_binary_data
    NAMESPACE BinaryData
    HEADER_NAME BinaryData.h
    SOURCES ${QX_RESOURCE_FILES})
