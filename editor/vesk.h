// vesk: the editor's state and the routines that share it.
//
// The editor is one thread and one loop over the globals declared here. Each
// group's globals and routines are in the file named in its heading, which
// also puts its globals back in its reset routine; resetEditor (state.cpp)
// calls them all. State that one file alone uses lives in that file.
#pragma once
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <string>
#include <sys/stat.h>
#include <sys/types.h>

#include "tape.h"

typedef uint8_t* Pos;  // a place in the active buffer, from buffer to end; nullptr is "none"

// ---- state.cpp: the buffer slots, the active buffer, colours, the way out ----

// A file as the editor last saw it, recorded when a tape is loaded or saved
// (tapefile.cpp): a save under that name asks first when the file there is
// no longer this one.
struct FileSeen {
    bool known;  // false: no file (a new tape, an unnamed buffer)
    dev_t dev;
    ino_t ino;
    off_t size;
    struct timespec mtime;
    mode_t mode;  // its permission bits
};

// A buffer slot. While it is the active one, its point, mark and end are
// the globals point, mark and end alone, and its bufPoint, bufMark and
// bufEnd are not read; slotView reads any slot.
struct EditBuffer {
    Pos bufPtr;            // the slot's block of MAX_TAPE_FRAMES frames
    Pos bufPoint;          // point while the slot is not active
    Pos bufMark;           // mark while the slot is not active (nullptr: none)
    Pos bufEnd;            // one past the last frame while the slot is not active
    char bufPath[4096];    // file read, default extension applied; "" when none (a whole path)
    FILE* bufFile;         // that file, open for reading and writing; nullptr when none
    bool bufExist;         // the slot holds a buffer
    FileSeen bufSeen;      // the file read or last written under bufPath, or the
                           // read-only tape the frames came from
    char bufOrigin[4096];  // a tape loaded without its name: its path; else ""
    uint32_t bufEdits;     // changes made so far (the history counts them)
};

struct QRegister {
    int32_t size;  // frames held, up to MAX_TAPE_FRAMES
    uint8_t* p;    // owned block, nullptr when empty
};

extern EditBuffer bufArray[2];
extern Pos buffer, point, mark, end;  // the active slot's
extern int16_t bufIndex, oldBufIndex;

// A slot's frames and places, wherever they are kept: in the globals for the
// active slot, in its bufArray fields for the other.
struct SlotView {
    Pos buffer, point, mark, end;
};
SlotView slotView(int16_t i);
// Make slot i the active buffer: the slot left keeps its point, mark and end
// in its fields, and slot i's come into the globals.
void activateSlot(int16_t i);

extern uint8_t textNorm, textFlag, textOrig;

// Put every global back to its start-up value, freeing register blocks and
// buffer blocks and closing buffer files (tests start each case clean).
void resetEditor();

// Load a tape (or, for "", an empty buffer) into slot i and make it the
// active buffer: its file is read in tapefile.cpp.
void openBuffer(int16_t i, const char* fileName);
void endProg(int16_t i);

// endProg does not end the process itself: it restores the console and
// records the status; every key loop returns once progDone is set, and main
// exits with progStatus.
extern bool progDone;
extern int progStatus;

// A short notice for row 25 once the screen is up (a new tape, a read-only
// tape loaded without its name, an earlier session's recovery file); empty
// when there is nothing to say.
extern char startNote[600];
// Add a notice to startNote, after any earlier one.
void addNote(const std::string& text);

// ---- records.cpp: pattern search and records ----
Pos psearch(Pos p, const uint8_t* cp, int16_t times);
Pos rec(Pos start, int32_t num);

// ---- display.cpp: display formats ----
extern int8_t format;
// The two-digit alphameric format pairs frames: a window drawing begins
// with a pair empty, its first frame at firstPhase (0: the pair's first).
void startPairs(int16_t firstPhase);
void resetDisplay();
typedef void (*OutFn)(char c);
extern const OutFn outcvt[5][12];
extern const uint8_t tbl1[17];
extern const uint8_t tbl2[17];
extern const uint8_t tbl3[14][2];
uint8_t parity(uint8_t c);

// ---- wordview.cpp: the instruction format (format 5) ----
// Each buffer's address origin (nA, A) and row grid (p, 0p), and the window's
// rows; screen.cpp hands the format's window, point and status field here.
void wordScrollCheck();
void wordRepaint();
void prwords();
// The point's address and its digit in the instruction, for row 25.
void wordPlace(char* s, size_t n);
// Up, Down, PgUp, PgDn, Home and End by rows; false for any other key.
bool wordKey(uint8_t c, int16_t n);
void setOrigin();
void setGrid();
void resetWordView();

// ---- screen.cpp: window and status line ----
extern bool wrapMode;  // the wrap layout (else the record layout)
extern Pos firstCharWin;
extern int16_t pointX, pointY;
// What the next prscreen is to redraw: a set of these bits. Any bit set has
// the whole window redrawn; DIRTY_ALL also has the records counted afresh.
enum : int16_t {
    DIRTY_RIGHT = 0x01,    // the window shifted right
    DIRTY_LEFT = 0x02,     // shifted left
    DIRTY_FORWARD = 0x04,  // scrolled forward
    DIRTY_BACK = 0x08,     // scrolled back
    DIRTY_ALL = 0x10,      // the contents or the whole view changed
};
extern int16_t dirty;
// unsleft: the frames of each shown record hidden left of the window.
int32_t windowUnsleft();
// The window at the top of the active buffer, its cursor at the top left,
// all of it to be drawn.
void resetWindow();
// resetWindow, and the record layout.
void resetScreen();
void scrollCheck(Pos newP);
void scroll(int32_t num);
void repaint(int16_t clear);
void prscreen();
void prstat();
// Frames a window row shows: 20 in the hexadecimal format, else 80 (the
// instruction format has rows of its own).
int lineSize();
Pos prline(Pos p, int32_t hScroll, OutFn printAByte);

// ---- message.cpp: the numeric argument and the message line ----
extern int32_t enn;
extern bool ennset;
extern char numbuf[20];
extern char msgbuf[80];
extern int16_t wX;
extern bool emsg;  // an error message holds row 25
void resetMessage();
void clrn();
// A key of the numeric argument taken into it: '-' (negates it), a digit or
// Backspace; false for any other key.
bool argumentKey(int c);
void clrmsg();
void mputch(char c);
void mprintf(const char* s);
void eprintf(const char* s);
void beep();
// A name as shown (shownName) cut to at most `cols` columns of row 25: when
// longer, its middle gives way to "...", keeping its start and more of its
// end, where the file's own name is.
std::string rowName(const std::string& shown, size_t cols);

// ---- incvt.cpp: typed-text conversion ----
int16_t incvt(char* cp);

// ---- edit.cpp: editing and the typing mode; moves.cpp: c_action,
// l_action, uparrow_action, kpAction ----
extern bool imode;  // typed frames are inserted (else they overwrite)
void resetEditing();
int16_t insert(char* cp);
int16_t replace(char* cp);
void delchar(int32_t size);
void delrec(int16_t num);
void c_action(int16_t num);
void l_action(int16_t num);
void uparrow_action(int32_t num);
int16_t kpAction(uint8_t c, int16_t n);
void irBanner();
void insRepMode();
// True when the active buffer can grow by `extra` frames; otherwise shows
// "Buffer full" and is false.
bool roomFor(long extra);
// Put `count` frames from src in at the point, the point after them; the
// caller has made room (roomFor) and moved the mark.
void insertFrames(const uint8_t* src, long count);
// Write `count` frames from src over those at the point, the end moving on
// when they run past it, the point after them; false (with "Buffer full")
// when the buffer cannot hold them.
bool overwriteFrames(const uint8_t* src, long count);
// The next key, the screen flushed first: a character (0 to 255) or an
// extended key (KEY_EXTENDED | scan code, console.h), or -1 once the editor
// is to end: at the end of input it runs hangup first.
int takeKey();

// ---- search.cpp ----
void search(int16_t n);
// The search pattern, a counted frame string (all zero: none yet).
const uint8_t* searchPattern();
void resetSearch();

// ---- qreg.cpp: Q-registers ----
extern QRegister q[10];
// Free every Q-register's block; all ten are empty afterwards.
void emptyRegisters();
void loadQ(int16_t num, int16_t i);
void insertQ(int16_t i);
void overQ(int16_t i);

// ---- save.cpp ----
// Ask about and save one slot on quitting: 1 saved, 0 not asked for (free
// slot, or the answer n), -1 asked for and not saved under the name asked
// for (the frames are then in a file named on the error stream).
int16_t save(int16_t i);
// Forget this run's backups and recovery files (part of resetEditor).
void resetSaving();

// ---- recovery.cpp; the background writer in recwriter.cpp ----
// The terminal went away or the editor was told to end: write every changed
// buffer to its recovery file, give the terminal back and end with status 1.
void hangup();
// A fault signal ends the editor: write every changed buffer to a recovery
// file named in advance (by keepRecovery) and say where on the error stream,
// with only the calls that are safe in a signal handler.
void faultRecovery();
// Add to startNote the recovery files of slot i's tape that an earlier
// session left where this one would put its own.
void noteEarlierRecovery(int16_t i);
// Keep the recovery files as the user goes: called with the time in seconds
// (any steady clock) while keys are awaited and after each key; writes a
// changed buffer at most once a second and at the latest 5 s after its
// first change not yet written. The writes are made by a background writer:
// this only copies the frames for it. The number of writes handed over.
int keepRecovery(double now);
// Wait until the recovery writes handed over are made.
void finishRecovery();
// keepRecovery on the steady clock: the idle work of every wait for the
// user (for a key, for the help viewer to end).
void recoveryTick();
// Called by the background writer after each recovery write with the
// milliseconds it took (the editor's benchmark build logs them); set it
// before the first write.
extern void (*recoveryWritten)(double ms);
// The buffer's frames are saved, or their changes declined: remove its
// recovery file.
void dropRecovery(int16_t i);

// ---- undo.cpp: each buffer's history of changes, undo and redo ----
// Memory a buffer's history may hold; past it the oldest changes go.
const size_t HISTORY_BYTES = 8u << 20;
// The command loop runs each command between these two: the frames it
// changes, wherever they are, make one change of the active buffer.
void beginChange();
void endChange();
// Every routine that changes frames calls this before it writes: at `at`,
// `cutLen` frames are about to be replaced by the `putLen` frames at `put`.
void noteSplice(Pos at, long cutLen, const uint8_t* put, long putLen);
// u and U: take back, or make again, n changes of the active buffer (a
// negative n goes the other way), with their message on row 25.
void undo(int16_t n);
void redo(int16_t n);
// The frames differ from those last loaded or saved: the changed flag,
// which follows the history.
bool bufChanged(int16_t i);
// The active buffer's frames were changed outside an edit the history
// records: the change is counted and the flag set (noteSplice does that
// for every edit, undo and redo for every change they take back or make
// again).
void noteChange();
// Slot i's frames are now those on disk (it was saved): its flag is cleared
// and follows the history from here.
void noteSaved(int16_t i);
// Slot i holds a tape just loaded: its history begins afresh, the frames
// as on disk.
void noteLoaded(int16_t i);
// Forget both histories (resetEditor).
void dropHistories();
struct UndoInfo {
    long toUndo, toRedo;  // changes that u and U can reach
    size_t bytes;         // memory held, the change being made included
    long dropped;         // oldest changes given up for the bound
};
UndoInfo undoInfo(int16_t i);

// ---- startup.cpp: the command line, the data files, the help viewer ----
extern char helpFile[4096];  // the help text found at start-up, "" when none; room for a deep install directory
extern char iniFile[4096];
void resetStartUp();
void help();
void usage();

// Start-up up to taking the screen: registers emptied, help and settings
// files found, options, the file arguments loaded, the default settings and
// then the user's own read. Returns -1 to go on, or the exit status when the
// run ends here (help, usage or version asked for, a tape that cannot be
// loaded).
int startUp(int argc, char* argv[]);
// helpFile and iniFile: vesk.hlp and vesk.ini beside the program (progDir
// ends in '/'), else in the installed share/vesk/ folder from there.
// helpFile stays empty when there is no help file; iniFile then names the
// place beside the program.
void findDataFiles(const char* progDir);
// The settings file: "[NormColor]" and "[FlagColor]" lines set the colours.
void readConfig(const char* path);

// ---- commands.cpp: the command table ----
// Act on command key c with the numeric argument (enn, ennset).
void command(int c);

// ---- cmdloop.cpp: the command loop ----
void resetCommandLoop();
// With the console in place: colours, argument, banner, window.
void startScreen();
// Read and act on keys until progDone is set.
void cmdLoop();
