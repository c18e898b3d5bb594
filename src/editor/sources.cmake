# Editor controls, look-and-feels and the font registry, compiled into the plug-in's shared code.
set(QX_EDITOR_SOURCES
    ${CMAKE_SOURCE_DIR}/src/editor/FontManager.cpp
    ${CMAKE_SOURCE_DIR}/src/editor/CustomRotarySlider.cpp
    ${CMAKE_SOURCE_DIR}/src/editor/RotarySliderWithValue.cpp
    ${CMAKE_SOURCE_DIR}/src/editor/BitmapDrawing.cpp
    ${CMAKE_SOURCE_DIR}/src/editor/BitmapCheckBox.cpp
    ${CMAKE_SOURCE_DIR}/src/editor/BitmapCheckBoxAttachment.cpp
    ${CMAKE_SOURCE_DIR}/src/editor/HelpButton.cpp
    ${CMAKE_SOURCE_DIR}/src/editor/PlugNameComponent.cpp
    ${CMAKE_SOURCE_DIR}/src/editor/CustomComboBox.cpp
    ${CMAKE_SOURCE_DIR}/src/editor/CustomLookAndFeel.cpp
)
