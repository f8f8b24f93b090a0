// File-name handling: splitting a path into its parts and joining them again,
// the path of the running program, and the default-extension rule for tapes.
#pragma once
#include <string>

struct PathParts {
    std::string dir;   // everything up to and including the last '/'
    std::string name;  // last component without its extension
    std::string ext;   // extension with its leading '.', or empty
};

// Split a path. The extension starts at the last '.' of the last component.
PathParts splitPath(const std::string& path);
std::string joinPath(const PathParts& parts);

// True when a file (of any kind) exists at the path.
bool pathExists(const std::string& path);

// The name to open for a tape image given as `name`: unchanged when its last
// component has an extension; otherwise, the first that exists of NAME.PT,
// NAME.pt and NAME itself (not a folder), else NAME.PT for a new tape (names
// are case-sensitive here).
std::string withDefaultExt(const std::string& name, const std::string& ext = ".PT");

// A file name as it may be shown on a terminal or in a log: control
// characters, DEL and bytes that are not valid UTF-8 appear as \xNN (ESC as
// \x1b); everything else is kept as it is.
std::string shownName(const std::string& name);

// Real path of the running executable (resolved through symlinks), or the
// fallback (normally argv[0]) when it cannot be found.
std::string selfPath(const std::string& fallback);

// Directory part of a path ("" or ending in '/').
std::string dirOf(const std::string& path);
