#pragma once

#include <string>

/** zr7-lv2host face-writes URI: the plug-in's UI, driven through XTest on the X display,
    writes what the face changes to the parameters' control ports, and sized by the host,
    through ui:resize or on the UI's own window, shows the face whole and unstretched; 0 when
    it does. */
int faceWrites (const std::string& pluginUri);
