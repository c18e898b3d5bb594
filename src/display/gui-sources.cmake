# Display classes that draw (vector-drawing layer, OpenGL component, spectrum view), compiled into
# the plug-in's shared code.
set(QX_DISPLAY_GUI_SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/VectorDrawing.cpp
    ${CMAKE_CURRENT_LIST_DIR}/VectorDrawingGL.cpp
    ${CMAKE_CURRENT_LIST_DIR}/OpenGLNanoVGComponent.cpp
    ${CMAKE_CURRENT_LIST_DIR}/SpectrumView.cpp
    ${CMAKE_CURRENT_LIST_DIR}/SpectrumViewNVG.cpp
    ${CMAKE_CURRENT_LIST_DIR}/SpectrumComponentGL.cpp
    ${CMAKE_CURRENT_LIST_DIR}/DenoiserSpectrum.cpp
)
