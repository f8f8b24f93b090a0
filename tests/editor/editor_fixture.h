// A clean editor on the memory console for each test.
#pragma once
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "console_mem.h"
#include "scratch.h"
#include "vesk.h"

// The memory console, ending the command loop quietly when its keys run out
// (the loop sees progDone and returns without acting on the key).
class TestConsole : public MemConsole {
public:
    int getKey() override
    {
        if (pendingKeys() == 0) {
            progDone = true;
            return 0x1B;
        }
        return MemConsole::getKey();
    }
    std::string row(int y) const { return rowText(y); }
    // Row y from column x on, trailing blanks dropped.
    std::string text(int y, int x = 1) const
    {
        std::string s = rowText(y).substr(static_cast<size_t>(x - 1));
        return s.substr(0, s.find_last_not_of(' ') + 1);
    }
    int cursorX() const { return whereX(); }
    int cursorY() const { return whereY(); }
};

class EditorTest : public ::testing::Test {
protected:
    TestConsole mc;

    void SetUp() override
    {
        resetEditor();
        conInstall(&mc);
    }
    void TearDown() override
    {
        resetEditor();
        conInstall(nullptr);
    }

    // Put frames into slot i as an unnamed buffer and make it active.
    void setBuffer(const std::vector<uint8_t>& frames, int i = 0)
    {
        openBuffer(static_cast<int16_t>(i), "");
        if (!frames.empty())
            std::memcpy(buffer, frames.data(), frames.size());
        end = buffer + frames.size();
        bufIndex = oldBufIndex = static_cast<int16_t>(i);
    }

    // Start-up from setBuffer's state, as after loading the files.
    void start() { startScreen(); }

    // Feed keys to the command loop until they run out or the editor ends.
    void run(const std::string& keys)
    {
        mc.pushKeys(keys);
        progDone = false;
        cmdLoop();
    }
    void runExtended(uint8_t scan, const std::string& before = "")
    {
        mc.pushKeys(before);
        mc.pushExtended(scan);
        progDone = false;
        cmdLoop();
    }

    long offset() const { return point - buffer; }
    std::string status() const { return mc.text(CON_ROWS, 23); }
};

// Frames: n records of `len` frames each, the last of each an EL frame,
// the others the digit 1.
inline std::vector<uint8_t> records(int n, int len)
{
    std::vector<uint8_t> f;
    for (int r = 0; r < n; ++r) {
        for (int i = 0; i < len - 1; ++i)
            f.push_back(0x01);
        f.push_back(EL_FRAME);
    }
    return f;
}

// A fresh directory that is the whole PATH while it lives, so the only
// viewer "list" is the one a test writes there.
class ViewerDir {
    ScratchDir scratch;

public:
    const std::string dir = scratch.dir;
    ViewerDir()
    {
        const char* p = std::getenv("PATH");
        oldPath = p ? p : "";
        setenv("PATH", dir.c_str(), 1);
        // The editor looks for recovery files in $HOME and $TMPDIR as well.
        for (const char* v : {"HOME", "TMPDIR"}) {
            const char* old = std::getenv(v);
            oldEnv.push_back(old ? old : "");
            setenv(v, dir.c_str(), 1);
        }
    }
    ~ViewerDir()
    {
        setenv("PATH", oldPath.c_str(), 1);
        setenv("HOME", oldEnv[0].c_str(), 1);
        setenv("TMPDIR", oldEnv[1].c_str(), 1);
    }
    // A viewer that notes the file it was given and ends with `status`.
    void viewer(int status)
    {
        std::ofstream(dir + "/list") << "#!/bin/sh\necho \"$1\" > " << dir << "/seen\nexit " << status << "\n";
        chmod((dir + "/list").c_str(), 0755);
    }
    // The file the viewer was given, or "" when it did not run.
    std::string seen()
    {
        std::string s;
        std::ifstream f(dir + "/seen");
        if (!f)
            return "";
        std::getline(f, s);
        std::remove((dir + "/seen").c_str());
        return s;
    }

private:
    std::string oldPath;
    std::vector<std::string> oldEnv;
};
