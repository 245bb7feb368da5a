# vozizur_package_keys(OUTPUT KEYS): writes OUTPUT, a source that defines BuiltInPackageKeys() with the
# key list KEYS (a CMake list: each the base64 of a raw 32-byte Ed25519 public key, as
# `openssl pkey -pubout -outform DER | tail -c 32 | base64` prints it). A key of another shape stops
# the configuration.
function(vozizur_package_keys output keys)
  foreach(key IN LISTS keys)
    string(STRIP "${key}" key)
    if(key STREQUAL "")
      continue()
    endif()
    string(LENGTH "${key}" length)
    # 43 characters and '=': the last character before it carries no bits past the key's 32 bytes.
    if(NOT key MATCHES "^[A-Za-z0-9+/]+[AEIMQUYcgkosw048]=$" OR NOT length EQUAL 44)
      message(FATAL_ERROR "VOZIZUR_PACKAGE_KEYS: '${key}' is not the base64 of a 32-byte Ed25519 public key")
    endif()
  endforeach()
  set(VOZIZUR_KEY_LIST "${keys}")
  configure_file(${CMAKE_SOURCE_DIR}/cmake/package_keys.cpp.in ${output} @ONLY)
endfunction()
