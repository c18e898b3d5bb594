# Display classes that draw (vector-drawing layer, OpenGL component, spectrum view), compiled into
# the plug-in's shared code.
set(QX_DISPLAY_GUI_SOURCES
)
