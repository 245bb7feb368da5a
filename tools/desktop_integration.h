// What an installation puts on the desktop, and how its uninstaller takes exactly that away again:
// the menu entry with its icons in the hicolor theme, a launcher in the desktop folder, and a pin in
// GNOME Shell's favourites. The desktop's own tools (update-desktop-database, gtk-update-icon-cache,
// gio, gsettings) are run where they exist, each bounded in time; none of them is needed.
//
// Where things go:
//   menu entry    $XDG_DATA_HOME/applications/ID.desktop (~/.local/share), for root
//                 /usr/local/share/applications (or, when $XDG_DATA_DIRS does not list /usr/local/share,
//                 the first folder it lists outside /usr/share)
//   icons         icons/hicolor/SIZE/apps/ID.png|svg beside that applications folder
//   launcher      the desktop folder of user-dirs.dirs ($XDG_CONFIG_HOME), else ~/Desktop; none when
//                 that folder does not exist
//   favourite     gsettings org.gnome.shell favorite-apps, where that schema is installed
// Single-threaded; both calls run child programs and wait for them.
#pragma once

#include <string>
#include <vector>

#include "tools/desktop_entry.h"

namespace desktop_integration {

struct Icon {
  std::string sizeFolder;  // "48x48" or "scalable"
  std::string bytes;
};

struct Request {
  desktop_entry::Identity identity;
  std::string folder;       // the installation folder (absolute, valid UTF-8)
  std::string program;      // the product's program (absolute)
  std::string uninstaller;  // FOLDER/uninst.ep
  std::vector<Icon> icons;
  bool desktopLauncher = false;  // -dsc=true
  bool favourite = false;        // -ssc=true
};

// Makes what the request asks for and returns the record the uninstaller needs (one item a line).
// Nothing here fails the installation: what cannot be made is left out of the record. `notes` gets
// one line per thing made or left out, for a person reading the setup's error stream.
std::string Install(const Request& request, std::vector<std::string>& notes);

// Removes what `record` lists: each file only while it still holds what the installation wrote
// (another installation of the same id may have replaced it since), the favourite, and the folders
// the installation made once they are empty. What is already gone is no failure.
void Uninstall(const std::string& record, std::vector<std::string>& notes);

}  // namespace desktop_integration
