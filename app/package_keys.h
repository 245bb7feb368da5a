// The maker's package keys this executable was built with (VOZIZUR_PACKAGE_KEYS): "KEY1;KEY2", each
// the base64 of a raw Ed25519 public key, or empty. Defined by a file the build generates for each
// executable made from main.cpp, not by the app library, so that one tree can build the installer
// with and without keys.
#pragma once

const char* BuiltInPackageKeys();
