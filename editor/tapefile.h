// The tape on disk as the editor holds it: the file a slot was read from
// or saved to, what was seen of it then, and whether a save may write it.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "vesk.h"

// Read the tape at `path` (a whole name, its extension given) into slot
// i's block, emptied before, and make it the slot's file: open by name and
// locked when it may be written, else its frames without its name. A name
// that no file has yet is a new, empty tape. Adds the start-up notice of a
// new, read-only or locked tape. "" with the frames read in `len`, or the
// message of a failure, naming the tape and why (the slot then holds no
// tape of that name).
std::string loadTape(int16_t i, const std::string& path, size_t& len);
// The slot's tape took the new frames: it is the file the editor knows by
// that name now, and holds its lock again.
void takeNewFile(EditBuffer& b, const std::string& target);
// A typed name the save must not use.
bool mayNotWrite(const EditBuffer& b, const std::string& name);
// The file under the slot's name is no longer the one it read or last wrote.
bool changedOnDisk(const EditBuffer& b);
