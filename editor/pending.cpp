// Commands whose implementation has not landed yet: each reports so on the
// message line. Entries leave this file as the real routines arrive.
#include "vesk.h"
