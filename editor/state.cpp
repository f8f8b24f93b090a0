// The editor's state: the buffer slots and the active buffer, the colours,
// the way out; resetEditor puts back every file's state through its reset.
#include <cstdlib>
#include <cstring>
#include <string>

#include "console.h"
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
    startNote[0] = '\0';
    // Each file's own state.
    emptyRegisters();
    dropHistories();  // undo: the slots' histories go with their blocks
    resetMessage();
    resetScreen();
    resetDisplay();
    resetEditing();
    resetSearch();
    resetCommandLoop();
    resetSaving();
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
