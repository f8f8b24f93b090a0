// The tape on disk as the editor holds it: the file a slot was read from
// or saved to, what was seen of it then, and whether a save may write it.
#pragma once
#include <string>
#include <sys/stat.h>

#include "vesk.h"

// What the editor knows of the file it read or wrote: to see later whether
// the file under that name is still that one.
void recordSeen(FileSeen& s, const struct stat& st);
// The slot's tape took the new frames: it is the file the editor knows by
// that name now, and holds its lock again.
void takeNewFile(EditBuffer& b, const std::string& target);
// A typed name the save must not use.
bool mayNotWrite(const EditBuffer& b, const std::string& name);
// The file under the slot's name is no longer the one it read or last wrote.
bool changedOnDisk(const EditBuffer& b);
