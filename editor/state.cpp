// The editor's state: the buffer slots and the active buffer, a slot made
// ready for a tape, the colours, the way out; resetEditor puts back every
// file's state through its reset.
#include <cerrno>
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

uint8_t textNorm = 0x07, textFlag = 0x01, textOrig = 0x07;

bool progDone;
int progStatus;
char startNote[600];

SlotView slotView(int16_t i)
{
    if (i == bufIndex)
        return SlotView{buffer, point, mark, end};
    const EditBuffer& b = bufArray[i];
    return SlotView{b.bufPtr, b.bufPoint, b.bufMark, b.bufEnd};
}

void activateSlot(int16_t i)
{
    EditBuffer& left = bufArray[bufIndex];
    left.bufPoint = point;
    left.bufMark = mark;
    left.bufEnd = end;
    bufIndex = i;
    const EditBuffer& now = bufArray[i];
    buffer = now.bufPtr;
    point = now.bufPoint;
    mark = now.bufMark;
    end = now.bufEnd;
}

void resetEditor()
{
    for (EditBuffer& b : bufArray) {
        std::free(b.bufPtr);
        if (b.bufFile)
            std::fclose(b.bufFile);
        b = EditBuffer{};
    }
    buffer = point = mark = end = nullptr;
    bufIndex = oldBufIndex = 0;
    textNorm = 0x07;
    textFlag = 0x01;
    textOrig = 0x07;
    progDone = false;
    progStatus = 0;
    resetWordView();
    startNote[0] = '\0';
    // Each file's own state.
    emptyRegisters();
    dropHistories();  // undo: the slots' histories go with their blocks
    resetMessage();
    resetScreen();
    resetDisplay();
    resetEditing();
    resetSearch();
    resetStartUp();
    resetCommandLoop();
    resetSaving();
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
    if (i != bufIndex)
        activateSlot(i);
    EditBuffer& b = bufArray[i];
    std::free(b.bufPtr);  // only when a slot is loaded again (tests)
    if (b.bufFile)
        std::fclose(b.bufFile);
    b.bufPtr = buffer = point = end = blk;
    mark = nullptr;
    b.bufExist = true;
    b.bufPath[0] = '\0';
    b.bufOrigin[0] = '\0';
    b.bufFile = nullptr;
    b.bufSeen = FileSeen{};
    noteLoaded(i);
    // No name: an empty buffer without a file (and never a file called ".PT").
    if (!fileName[0]) {
        noteEarlierRecovery(i);
        return;
    }

    std::string path = withDefaultExt(fileName);
    if (path.size() >= sizeof b.bufPath) {
        loadFailed((shownName(path) + ": " + std::strerror(ENAMETOOLONG) + "\n").c_str());
        return;
    }
    std::string ext = splitPath(path).ext;
    if (ext.size() > 1 && (ext[1] == 'a' || ext[1] == 'A'))
        format = 3;
    size_t len;
    std::string failure = loadTape(i, path, len);
    if (!failure.empty()) {
        loadFailed(failure.c_str());
        return;
    }
    end = buffer + len;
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
