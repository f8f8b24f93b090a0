// Commands whose implementation has not landed yet: each reports so on the
// message line. Entries leave this file as the real routines arrive.
#include "vesk.h"

namespace {
void notYet() { eprintf("Not available yet"); }
}  // namespace

int16_t incvt(char*) { notYet(); return -1; }
int16_t insert(char*) { notYet(); return -1; }
int16_t replace(char*) { notYet(); return -1; }
void delchar(int32_t) { notYet(); }
void delrec(int16_t) { notYet(); }
void irBanner() { notYet(); }
void insRepMode() { notYet(); }
void search(int16_t) { notYet(); }
void loadQ(int16_t, int16_t) { notYet(); }
void insertQ(int16_t) { notYet(); }
void overQ(int16_t) { notYet(); }
int16_t save(int16_t) { notYet(); return 0; }
// The terminal went away or the editor was told to end.
void hangup() { endProg(1); }
