#!/bin/sh
# The y3d.exe of the Blender add-on's zip as a converter that runs on Linux:
# the add-on runs this as it runs y3d, and this runs y3d.exe under Wine with
# the same arguments, standard streams and exit status. Set by
# blender_windows_test.py: Y3D_WINE_EXE (the y3d.exe), Y3D_WINE (wine64),
# WINEPREFIX (a prepared 64-bit prefix).
exec "$Y3D_WINE" "$Y3D_WINE_EXE" "$@"
