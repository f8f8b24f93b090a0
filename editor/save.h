// Saving a buffer: the order of a save.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

// Write the frames under `name`, keeping a file already there as its
// backup. Returns 1 when saved, -1 when not, with the reason on the error
// stream. `target` becomes the file written.
int16_t writeBuffer(const uint8_t* data, size_t len, const std::string& name, std::string& target);
