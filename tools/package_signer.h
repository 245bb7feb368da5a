// Signs a package for the installer's signature check (download/package_signature.h): the raw 64-byte
// Ed25519 signature of the package's SHA-256 digest, made with a private key in a PEM file as
// `openssl genpkey -algorithm ed25519 -out KEY.pem` writes it.
#pragma once

#include <string>

// The signature of the file at `package` with the key in `keyPem`, or empty with `error` saying why:
// the key file cannot be read, is readable by others than its owner (group or other bits), is not an
// Ed25519 private key, or the package cannot be read.
std::string SignPackage(const std::string& keyPem, const std::string& package, std::string& error);
