// Facts about the host and the user: folders, the executable, the OS release, randomness.
#pragma once

#include <cstddef>
#include <string>

namespace platform {

// Full path of the running executable (/proc/self/exe); empty when it cannot be read.
std::string ExecutablePath();

// The user's home folder ($HOME, else the password database).
std::string HomeFolder();

// $XDG_CONFIG_HOME, else ~/.config.
std::string ConfigHome();

// $XDG_DATA_HOME, else ~/.local/share (local application data).
std::string DataHome();

// $XDG_STATE_HOME, else ~/.local/state (logs and other state a user may hand in).
std::string StateHome();

// Roaming application data: $APPDATA when set, else DataHome().
std::string RoamingAppData();

struct OsRelease {
  std::string name;       // NAME, e.g. "Debian GNU/Linux"
  std::string versionId;  // VERSION_ID, e.g. "12"
};

// Parses the text of an os-release file (KEY=value lines, values optionally quoted).
OsRelease ParseOsRelease(const std::string& text);

// /etc/os-release, else /usr/lib/os-release; empty fields when neither can be read.
OsRelease ReadOsRelease();

// The machine's architecture as the kernel names it ("x86_64", "aarch64", ...); empty when unknown.
std::string MachineArchitecture();

// The system's trusted certificate authorities: `bundle` a PEM file of them all, `folder` a folder of
// certificates (hashed names where the distribution makes them); each empty when there is none.
struct CaStore {
  std::string bundle;
  std::string folder;
};

// Looks for the store where the distribution families keep it, under `root` (empty: the system's own
// root): SSL_CERT_FILE and SSL_CERT_DIR first (as OpenSSL reads them, and never prefixed), then the
// bundle of Debian, Ubuntu, Arch and Gentoo (/etc/ssl/certs/ca-certificates.crt), Fedora and RHEL
// (/etc/pki/tls/certs/ca-bundle.crt, /etc/pki/ca-trust/extracted/pem/tls-ca-bundle.pem), openSUSE
// (/etc/ssl/ca-bundle.pem), Alpine (/etc/ssl/cert.pem) and others (/etc/pki/tls/cacert.pem); the folder
// /etc/ssl/certs, else /etc/pki/tls/certs. A bundle must be a readable non-empty file.
CaStore FindSystemCaStore(const std::string& root = {});

// Fills the buffer with random bytes from getrandom(2). Never fails silently: aborts the process when
// the kernel refuses randomness, since identifiers must never repeat.
void RandomBytes(void* buffer, size_t size);

}  // namespace platform
