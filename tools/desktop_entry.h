// The texts of the desktop's conventions that a setup program writes or reads: a desktop entry (with its
// two levels of quoting for Exec), the size folder of an icon in the hicolor theme, the desktop folder
// named in user-dirs.dirs, and GNOME Shell's favourites as gsettings prints them. No side effects.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace desktop_entry {

// What a package tells the desktop about its product.
struct Identity {
  std::string appId;       // the desktop file id without ".desktop"
  std::string name;        // Name
  std::string nameZh;      // Name[zh_CN]
  std::string categories;  // Categories, each ended by ';'
  std::string wmClass;     // StartupWMClass
};

// Letters, digits, '_', '-' and '.', dot-separated elements that do not begin with a digit, at most
// 200 characters: a file name on every desktop and a well-formed application id.
bool IsValidAppId(std::string_view id);

// One or more names of letters, digits and '-', each ended by ';' ("Utility;" or "Game;ArcadeGame;").
bool IsValidCategories(std::string_view categories);

// Text for a Name: not empty, valid UTF-8, no control character.
bool IsValidName(std::string_view name);

// Valid UTF-8 (no overlong forms, no surrogates).
bool IsUtf8(std::string_view text);

// The defaults for a product whose program is `exe` (a path inside the package): id and window class
// from the program's file name, the name with its first letter in upper case, the same name in
// Chinese, and the category "Utility;".
Identity DefaultIdentity(const std::string& exe);

// One argument of an Exec key as it stands in the file: double-quoted with '"', '`', '$' and '\'
// escaped, '%' doubled, and then escaped as a string value (so a backslash becomes four).
std::string ExecArgument(std::string_view argument);

// A string value of a desktop entry: '\' as "\\", line breaks and tabs as "\n", "\r", "\t", a leading
// space as "\s".
std::string StringValue(std::string_view value);

// The menu entry of an installed product: `program` started in `folder`, `icon` a theme icon name, and
// a desktop action "uninstall" that runs `uninstaller` silently on `folder`, through `asAdministrator`
// (a program such as pkexec) when that is not empty.
std::string EntryText(const Identity& identity, const std::string& folder, const std::string& program,
                      const std::string& uninstaller, const std::string& icon, const std::string& asAdministrator = "");

// The hicolor size folder of an icon file ("48x48" for a square PNG of a size the theme lists,
// "scalable" for SVG), or empty with `why` saying what is wrong.
std::string IconSizeFolder(const std::string& fileName, std::string_view bytes, std::string& why);

// The desktop folder that user-dirs.dirs names (XDG_DESKTOP_DIR="$HOME/Desktop" or an absolute path),
// with `home` for $HOME. Nothing when the file does not name one; an empty string when it names the
// home folder itself (the folder is switched off).
std::optional<std::string> DesktopFolderFromUserDirs(std::string_view text, const std::string& home);

// A GVariant array of strings as gsettings prints it ("['a.desktop', 'b.desktop']" or "@as []"), split
// into the elements' literals exactly as printed; nothing when the text is not such an array.
std::optional<std::vector<std::string>> ParseStringArray(std::string_view text);
// The literals back into an array's text.
std::string FormatStringArray(const std::vector<std::string>& literals);
// The value a literal stands for.
std::string LiteralValue(std::string_view literal);
// A literal for a value.
std::string StringLiteral(std::string_view value);

}  // namespace desktop_entry
