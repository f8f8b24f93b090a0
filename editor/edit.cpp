// Changing the active buffer: inserting and overwriting typed frames,
// deleting frames and records, and the typing mode.
#include <cstring>
#include <string>

#include "console.h"
#include "vesk.h"

bool imode = true;

void resetEditing() { imode = true; }

namespace {

const uint8_t* framesOf(const char* cp) { return reinterpret_cast<const uint8_t*>(cp) + 1; }
int countOf(const char* cp) { return static_cast<uint8_t>(cp[0]); }

}  // namespace

bool roomFor(long extra)
{
    if ((end - buffer) + extra <= MAX_TAPE_FRAMES)
        return true;
    eprintf("Buffer full");
    return false;
}

void insertFrames(const uint8_t* src, long count)
{
    noteSplice(point, 0, src, count);
    std::memmove(point + count, point, static_cast<size_t>(end - point));
    std::memcpy(point, src, static_cast<size_t>(count));
    // The end moves first: the window may scroll through the inserted records.
    end += count;
    scrollCheck(point + count);
}

bool overwriteFrames(const uint8_t* src, long count)
{
    long beyond = count - (end - point);  // frames that land past the end
    if (beyond > 0 && !roomFor(beyond))
        return false;
    Pos last = point + count;
    noteSplice(point, count < end - point ? count : end - point, src, count);
    std::memcpy(point, src, static_cast<size_t>(count));
    if (last > end)
        end = last;
    scrollCheck(last);
    return true;
}

int16_t insert(char* cp)
{
    int16_t advance = incvt(cp);
    if (advance > 0) {
        int count = countOf(cp);
        if (!roomFor(count)) {
            advance = -1;
        } else {
            if (mark && mark >= point)
                mark += count;
            insertFrames(framesOf(cp), count);
        }
    }
    dirty |= DIRTY_ALL;
    return advance;
}

int16_t replace(char* cp)
{
    int16_t advance = incvt(cp);
    if (advance > 0 && !overwriteFrames(framesOf(cp), countOf(cp)))
        advance = -1;
    dirty |= DIRTY_ALL;
    return advance;
}

void delchar(int32_t size)
{
    long n = size;
    if (n < 0) {
        n = -n;
        if (n > point - buffer)
            n = point - buffer;
        scrollCheck(point - n);
    }
    if (n > end - point)
        n = end - point;
    noteSplice(point, n, nullptr, 0);
    std::memmove(point, point + n, static_cast<size_t>(end - (point + n)));
    end -= n;
    if (mark && mark >= point) {
        if (mark - point > n)
            mark -= n;
        else
            mark = nullptr;
    }
    dirty |= DIRTY_ALL;
}

void delrec(int16_t num)
{
    Pos target = mark ? mark : rec(point, num);
    delchar(static_cast<int32_t>(target - point));
    mark = nullptr;
}

namespace {
const char* bannerText() { return imode ? "Inserting " : "Replacing "; }
}  // namespace

void irBanner() { mprintf(bannerText()); }

namespace {

const size_t PENDING_MAX = 79;  // typed characters a word may hold
const size_t BANNER_LEN = 10;   // either banner

// Show the pending text after the banner; a word too long for the message
// line shows its last characters.
void echoPending(const char* text, size_t len)
{
    const size_t room = sizeof msgbuf - 1 - BANNER_LEN;
    std::string s = bannerText();
    if (len > room) {
        text += len - room;
        len = room;
    }
    s.append(text, len);
    mprintf(s.c_str());
}

bool isWhite(int c) { return c == ' ' || (c >= 0x09 && c <= 0x0D); }

}  // namespace

int takeKey()
{
    if (progDone)
        return -1;
    int k = con()->getKey();  // the console flushes the screen before it waits
    if (k == KEY_END) {
        hangup();
        return -1;
    }
    if (progDone)  // ended while the key was awaited
        return -1;
    return k;
}

void insRepMode()
{
    char text[2 * (PENDING_MAX + 1)];  // room for the frames of the two-digit format
    size_t ci = 0;
    irBanner();
    for (;;) {
        int tc = takeKey();
        if (tc < 0)
            return;
        if (tc == 0x1B) {
            clrmsg();
            return;
        }
        if (tc == 0x08) {
            if (ci > 0) {
                ci = 0;
                irBanner();
            } else if (point > buffer) {
                if (imode)
                    delchar(-1);
                else
                    c_action(-1);
                prscreen();
            }
            continue;
        }
        if (isExtended(tc)) {
            kpAction(scanCode(tc), 1);
            prscreen();
            irBanner();
            continue;
        }
        // Formats 0 and 2 gather a word up to a blank, tab or Enter; in the
        // numeric format a "-" waits for the digit it flags.
        bool word = format == 0 || format == 2;
        bool flag = (format == 1 || format == 5) && tc == '-';
        if (word || flag) {
            if (ci >= PENDING_MAX) {
                beep();
                continue;
            }
            if (flag || !isWhite(tc)) {
                text[ci++] = static_cast<char>(tc);
                echoPending(text, ci);
                continue;
            }
        } else if (format == 3 && tc == 0x09) {
            std::memcpy(text, "      ", 6);
            ci = 6;
        } else {
            text[ci++] = static_cast<char>(tc);
        }
        text[ci] = '\0';
        ci = 0;
        int16_t r = imode ? insert(text) : replace(text);
        if (r > 0) {
            prscreen();
            irBanner();
        } else {
            beep();
        }
    }
}
