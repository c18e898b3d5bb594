// Replaced by the display model sources.
