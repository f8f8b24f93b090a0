// Starting the outside help viewer.
#pragma once
#include <string>

// Show a text file: "list" found through PATH, else the user's PAGER, else
// less, else more. Waits for the viewer. True when one ran and ended with
// status 0.
bool runViewer(const std::string& file);
