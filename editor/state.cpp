// The editor's state, a buffer slot made ready for a tape, and the way out.
#include <cstdlib>
#include <cstring>
#include <string>

#include "console.h"
#include "path.h"
#include "tapefile.h"
#include "vesk.h"

EditBuffer bufArray[2];
Pos buffer, point, mark, end;
int16_t bufIndex, oldBufIndex;
QRegister q[10];

int32_t enn = 1;
int16_t ennset, minus;
char numbuf[20];

int8_t format = 1;
int16_t wrapMode;
Pos firstCharWin;
int32_t unsleft;
int16_t pointX = 1, pointY = 1;
int16_t wX = 1;
int16_t dirty = 0x10;
int32_t deltaRec;
int16_t emsg;
int16_t imode = 1;

char cmdbuf[160];
uint8_t srhbuf[80];
char msgbuf[80];
const char rev[21] = "$Revision:   1.17  $";
char helpFile[4096];

uint8_t textNorm = 0x07, textFlag = 0x01, textOrig = 0x07;

bool progDone;
int progStatus;
char startNote[600];

// The display formats' running state (display.cpp).
int16_t phase;
uint8_t nAS[3];
int16_t parityFlag;

// The window's record counts (screen.cpp).
int32_t recno, totrec;

// The command loop's own (cmdloop.cpp).
int16_t clrnFlag = 1;
char iniFile[4096];

void emptyRegisters()
{
    for (QRegister& r : q) {
        std::free(r.p);
        r = QRegister{};
    }
}

void resetEditor()
{
    for (EditBuffer& b : bufArray) {
        std::free(b.bufPtr);
        if (b.bufFile)
            std::fclose(b.bufFile);
        b = EditBuffer{};
    }
    emptyRegisters();
    dropHistories();  // undo: the slots' histories go with their blocks
    buffer = point = mark = end = nullptr;
    bufIndex = oldBufIndex = 0;
    enn = 1;
    ennset = minus = 0;
    numbuf[0] = '\0';
    format = 1;
    wrapMode = 0;
    firstCharWin = nullptr;
    unsleft = 0;
    pointX = pointY = 1;
    wX = 1;
    dirty = 0x10;
    deltaRec = 0;
    emsg = 0;
    imode = 1;
    std::memset(cmdbuf, 0, sizeof cmdbuf);
    std::memset(srhbuf, 0, sizeof srhbuf);
    std::memset(msgbuf, 0, sizeof msgbuf);
    helpFile[0] = '\0';
    iniFile[0] = '\0';
    textNorm = 0x07;
    textFlag = 0x01;
    textOrig = 0x07;
    progDone = false;
    progStatus = 0;
    resetSaving();
    startNote[0] = '\0';
    recno = totrec = 0;
    phase = 0;
    std::memset(nAS, 0, sizeof nAS);
    parityFlag = 0;
    clrnFlag = 1;
}

namespace {

// A start-up failure: the message goes to the error stream and the run ends
// with status 1 once start-up sees progDone.
void loadFailed(const char* msg)
{
    std::fputs(msg, stderr);
    progDone = true;
    progStatus = 1;
}

}  // namespace

void openBuffer(int16_t i, const char* fileName)
{
    uint8_t* blk = static_cast<uint8_t*>(std::malloc(MAX_TAPE_FRAMES));
    if (!blk) {
        loadFailed("Out of memory\n");
        return;
    }
    EditBuffer& b = bufArray[i];
    std::free(b.bufPtr);  // only when a slot is loaded again (tests)
    if (b.bufFile)
        std::fclose(b.bufFile);
    b.bufPtr = b.bufPoint = buffer = point = blk;
    b.bufExist = 1;
    b.bufPath[0] = '\0';
    b.bufOrigin[0] = '\0';
    b.bufFile = nullptr;
    b.bufChanged = false;
    b.bufSeen = FileSeen{};
    end = b.bufEnd = buffer;
    // No name: an empty buffer without a file (and never a file called ".PT").
    if (!fileName[0])
        return;

    std::string path = withDefaultExt(fileName);
    if (path.size() >= sizeof b.bufPath) {
        loadFailed("File name too long\n");
        return;
    }
    std::string ext = splitPath(path).ext;
    if (ext.size() > 1 && (ext[1] == 'a' || ext[1] == 'A'))
        format = 3;
    size_t len;
    if (const char* failure = loadTape(i, path, len)) {
        loadFailed(failure);
        return;
    }
    end = b.bufEnd = buffer + len;
    noteEarlierRecovery(i);
}

void addNote(const std::string& text)
{
    size_t len = std::strlen(startNote);
    std::snprintf(startNote + len, sizeof startNote - len, "%s%s", len ? "; " : "", text.c_str());
}

void endProg(int16_t i)
{
    Console* c = con();
    if (c) {
        c->setAttr(textOrig);
        c->band(1, CON_ROWS);
        c->clearScreen();
        c->flush();
    }
    progDone = true;
    progStatus = i;
}
