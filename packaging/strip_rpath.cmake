# CPack, before it packs: the Debian package's program finds its libraries where the system keeps them,
# so the RPATH the portable tree needs goes.
file(GLOB_RECURSE programs ${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*/bin/*)
foreach(program ${programs})
  file(RPATH_REMOVE FILE ${program})
endforeach()
