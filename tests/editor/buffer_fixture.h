// A clean editor on the memory console, with helpers to fill buffer slots
// with frames and read them back.
#pragma once
#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "console_mem.h"
#include "vesk.h"

typedef std::vector<uint8_t> Frames;

// A memory console that notes the message text each time a key is read.
struct PeekConsole : MemConsole {
    std::vector<std::string> seen;
    int getKey() override
    {
        seen.push_back(msgbuf);
        return MemConsole::getKey();
    }
};

// Ends the run quietly when the keys run out, leaving the screen as the
// last turn of the loop drew it.
struct EndingConsole : PeekConsole {
    int getKey() override
    {
        if (pendingKeys() == 0) {
            progDone = true;
            return KEY_END;
        }
        return PeekConsole::getKey();
    }
};

class BufferFixture : public ::testing::Test {
protected:
    MemConsole mem;

    void SetUp() override
    {
        resetEditor();
        conInstall(&mem);
    }
    void TearDown() override
    {
        resetEditor();
        conInstall(nullptr);
    }

    // Load slot i with the frames, unnamed, and make it the active buffer
    // with the point at offset at.
    void useFrames(int i, const Frames& f, long at = 0)
    {
        if (!bufArray[i].bufExist)
            openBuffer(static_cast<int16_t>(i), "");
        else
            activateSlot(static_cast<int16_t>(i));
        if (!f.empty())
            std::memcpy(buffer, f.data(), f.size());
        end = buffer + f.size();
        oldBufIndex = static_cast<int16_t>(i);
        mark = nullptr;
        point = buffer;
        resetWindow();
        scrollCheck(buffer + at);
        dirty = 0;
    }

    // Make slot i active, as the buffer switch does.
    void switchTo(int i)
    {
        oldBufIndex = bufIndex;
        activateSlot(static_cast<int16_t>(i));
        repaint(0);
    }

    Frames frames() const { return Frames(buffer, end); }
    long off(Pos p) const { return p ? p - buffer : -1; }  // -1: no position
    Pos at(long o) const { return o < 0 ? nullptr : buffer + o; }
    std::string row25() const { return mem.rowText(25); }
};

// Keys through the command loop on a console that ends the run when they
// run out.
class LoopFixture : public BufferFixture {
protected:
    EndingConsole con;

    void SetUp() override
    {
        BufferFixture::SetUp();
        conInstall(&con);
    }
    void run(const std::string& keys)
    {
        con.pushKeys(keys);
        progDone = false;
        cmdLoop();
    }
};
