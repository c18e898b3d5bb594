# Editor controls, look-and-feels and the font registry, compiled into the plug-in's shared code.
set(QX_EDITOR_SOURCES
)
