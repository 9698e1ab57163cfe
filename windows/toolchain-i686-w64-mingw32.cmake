# Cross build for 32-bit Windows with MinGW-w64 (Debian: g++-mingw-w64-i686).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86)

set(Y3D_MINGW_PREFIX i686-w64-mingw32)
set(CMAKE_C_COMPILER ${Y3D_MINGW_PREFIX}-gcc)
set(CMAKE_CXX_COMPILER ${Y3D_MINGW_PREFIX}-g++)
set(CMAKE_RC_COMPILER ${Y3D_MINGW_PREFIX}-windres)
set(CMAKE_AR ${Y3D_MINGW_PREFIX}-ar CACHE FILEPATH "")
set(CMAKE_RANLIB ${Y3D_MINGW_PREFIX}-ranlib CACHE FILEPATH "")
set(CMAKE_DLLTOOL ${Y3D_MINGW_PREFIX}-dlltool CACHE FILEPATH "")
set(CMAKE_OBJDUMP ${Y3D_MINGW_PREFIX}-objdump CACHE FILEPATH "")

set(CMAKE_FIND_ROOT_PATH /usr/${Y3D_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The file's floats must come out bit for bit as in the native build: SSE
# arithmetic rounds each operation once to its type, where the x87 default
# would round twice.
set(CMAKE_C_FLAGS_INIT "-msse2 -mfpmath=sse")
set(CMAKE_CXX_FLAGS_INIT "-msse2 -mfpmath=sse")
