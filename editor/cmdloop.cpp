#include "vesk.h"
