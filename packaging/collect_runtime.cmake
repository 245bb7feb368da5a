# Install step of the portable tree (component "portable", run with `cmake --install --component`
# after the default rules): copies into lib/ every library that the installed programs, the plugins
# and modules under the prefix, the libraries the program opens by name (VOZIZUR_OPENED_LIBRARIES) and
# the modules it loads from inside itself (VOZIZUR_LOADED_MODULES) need, as CMake resolves them, except
# those a desktop must bring itself. Each goes in under the name the binaries ask for.
set(prefix "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}")
file(GLOB programs LIST_DIRECTORIES false "${prefix}/bin/*")
list(FILTER programs EXCLUDE REGEX "\\.conf$")
file(GLOB_RECURSE modules "${prefix}/plugins/*.so" "${prefix}/lib/*/*.so")
list(APPEND modules ${VOZIZUR_LOADED_MODULES})

# What must come from the system: the C library and its loader (the portable file checks their
# version before anything else), the graphics drivers' GL/EGL (libglvnd), the X11 and Wayland client
# libraries, fontconfig with FreeType, and the X11 authorisation libraries under libxcb.
set(system_libraries
  "^ld-linux" "^libc\\.so" "^libm\\.so" "^libmvec\\.so" "^libdl\\.so" "^libpthread\\.so" "^librt\\.so"
  "^libresolv\\.so" "^libutil\\.so" "^libanl\\.so" "^libnss_" "^libBrokenLocale"
  "^libGL\\.so" "^libGLX" "^libEGL" "^libOpenGL" "^libGLdispatch" "^libGLES" "^libdrm" "^libgbm"
  "^libX11\\.so" "^libX11-xcb" "^libxcb\\.so" "^libXau\\.so" "^libXdmcp\\.so"
  "^libwayland-client" "^libwayland-egl"
  "^libfontconfig" "^libfreetype")

file(GET_RUNTIME_DEPENDENCIES
  EXECUTABLES ${programs}
  LIBRARIES ${VOZIZUR_OPENED_LIBRARIES}
  MODULES ${modules}
  RESOLVED_DEPENDENCIES_VAR resolved
  UNRESOLVED_DEPENDENCIES_VAR unresolved
  PRE_EXCLUDE_REGEXES ${system_libraries}
  POST_EXCLUDE_REGEXES "^${prefix}/")
if(unresolved)
  message(FATAL_ERROR "Libraries the portable tree needs but this system does not have: ${unresolved}")
endif()

file(MAKE_DIRECTORY "${prefix}/lib")
foreach(library ${resolved} ${VOZIZUR_OPENED_LIBRARIES})
  get_filename_component(name ${library} NAME)
  message(STATUS "Carrying: ${prefix}/lib/${name}")
  file(COPY_FILE ${library} "${prefix}/lib/${name}" ONLY_IF_DIFFERENT)
endforeach()
