/*
 * Finds the user's desktop folder and makes sure it exists: an absolute XDG_DESKTOP_DIR wins, then
 * the entry in user-dirs.dirs under the XDG config folder, then Desktop under the home folder.
 * HomeFolder and FromUserDirs return an empty string for not found, which DesktopFolder takes as
 * the cue to try the next source; MakeFolders then creates any missing parents.
 */
#include "platform/desktop_folder.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <string>

namespace platform {
namespace {

std::string HomeFolder() {
  if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') return home;
  if (const passwd* pw = getpwuid(getuid()); pw != nullptr && pw->pw_dir != nullptr)
    return pw->pw_dir;
  return {};
}

// Reads XDG_DESKTOP_DIR="$HOME/..." from user-dirs.dirs.
std::string FromUserDirs(const std::string& home) {
  std::string config;
  if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg != nullptr && *xdg != '\0')
    config = xdg;
  else
    config = home + "/.config";
  std::ifstream in(config + "/user-dirs.dirs");
  std::string line;
  const std::string key = "XDG_DESKTOP_DIR=";
  while (std::getline(in, line)) {
    if (line.rfind(key, 0) != 0) continue;
    std::string value = line.substr(key.size());
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
      value = value.substr(1, value.size() - 2);
    // $HOME is replaced only at the start; a value still not absolute is skipped and later lines
    // are tried.
    if (value.rfind("$HOME", 0) == 0) value = home + value.substr(5);
    if (!value.empty() && value.front() == '/') return value;
  }
  return {};
}

bool MakeFolders(const std::string& path) {
  std::string partial;
  for (size_t i = 0; i <= path.size(); ++i) {
    // i > 0 skips the root's leading slash; for /home/a/Desktop this makes /home, /home/a, then
    // the whole path.
    if (i == path.size() || (path[i] == '/' && i > 0)) {
      partial = path.substr(0, i);
      if (::mkdir(partial.c_str(), 0755) != 0 && errno != EEXIST) return false;
    }
  }
  // mkdir also reports EEXIST when a plain file sits at the path, so the final stat checks for a
  // directory.
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

CString DesktopFolder() {
  std::string folder;
  if (const char* env = std::getenv("XDG_DESKTOP_DIR"); env != nullptr && *env == '/')
    folder = env;
  const std::string home = HomeFolder();
  if (folder.empty() && !home.empty()) folder = FromUserDirs(home);
  if (folder.empty() && !home.empty()) folder = home + "/Desktop";
  if (folder.empty() || !MakeFolders(folder)) return {};
  return Utf8ToUtf16(folder);
}

}  // namespace platform
