#include "textio.h"
#include "fileopen.h"
#include "replace.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

In::In(int fd_, bool text_) : fd(fd_), text(text_) {}

In::In(const void* data, size_t len, bool text_)
    : mem(static_cast<const uint8_t*>(data)), memLeft(len), memStart(mem), memLen(len), text(text_)
{}

bool In::canRestart()
{
    if (noRestart)
        return false;
    if (fd < 0)
        return true;
    struct stat st;
    if (startOffset < 0 && p == nullptr && ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode))
        startOffset = ::lseek(fd, 0, SEEK_CUR);
    return startOffset >= 0;
}

bool In::restart()
{
    if (!canRestart())
        return false;
    if (fd >= 0) {
        if (::lseek(fd, startOffset, SEEK_SET) != startOffset) {
            if (!err)
                err = errno;
            return false;
        }
    } else {
        mem = memStart;
        memLeft = memLen;
    }
    p = e = nullptr;
    text = false;
    stopped = ended = crPending = false;
    return true;
}

bool In::fill()
{
    while (p == e) {
        if (ended || stopped) {
            ended = true;
            return false;
        }
        size_t got;
        if (fd >= 0) {
            ssize_t r = ::read(fd, buf.data(), buf.size());
            if (r < 0 && errno == EINTR)
                continue;
            if (r < 0) {
                err = errno;
                r = 0;
            }
            got = static_cast<size_t>(r);
        } else {
            got = std::min(memLeft, buf.size());
            if (got > 0) {  // an empty block may have no address at all
                std::memcpy(buf.data(), mem, got);
                mem += got;
                memLeft -= got;
            }
        }
        if (got == 0) {
            ended = true;
            return false;
        }
        uint8_t* b = buf.data();
        uint8_t* t = b + got;
        if (text)
            t = textConvert(b, t);
        p = b;
        e = t;
    }
    return true;
}

// Apply the text-file conventions to the bytes [b, t) in place; returns the
// new end.
uint8_t* In::textConvert(uint8_t* b, uint8_t* t)
{
    // 0x1A ends the file: nothing after it is ever read.
    if (uint8_t* sub = static_cast<uint8_t*>(std::memchr(b, 0x1A, t - b))) {
        t = sub;
        stopped = true;
    }
    if (keepCR)
        return t;
    if (crEndsLine) {
        // CR LF and a lone CR both end a line; a CR at the end of the block
        // waits for the next block's first byte.
        uint8_t* w = b;
        for (const uint8_t* r = b; r < t; ++r) {
            if (crPending) {
                crPending = false;
                if (*r == '\n')
                    continue;
            }
            if (*r == '\r') {
                crPending = true;
                *w++ = '\n';
            } else {
                *w++ = *r;
            }
        }
        return w;
    }
    // Drop every CR.
    uint8_t* w = static_cast<uint8_t*>(std::memchr(b, '\r', t - b));
    if (w) {
        const uint8_t* r = w + 1;
        while (r < t) {
            const uint8_t* cr = static_cast<const uint8_t*>(std::memchr(r, '\r', t - r));
            size_t k = (cr ? cr : t) - r;
            std::memmove(w, r, k);
            w += k;
            if (!cr)
                break;
            r = cr + 1;
        }
        t = w;
    }
    return t;
}

void In::toText()
{
    if (text)
        return;
    text = true;
    if (p < e) {
        // [p, e) lies in buf: the memory and descriptor forms both load there.
        uint8_t* b = buf.data() + (p - buf.data());
        e = textConvert(b, b + (e - p));
        p = b;
    }
}

Out::Out(int fd_) : fd(fd_) {}

Out::Out(std::string* sink_) : sink(sink_) {}

void Out::write(const void* data, size_t len)
{
    const uint8_t* s = static_cast<const uint8_t*>(data);
    while (len > 0) {
        size_t k = std::min(len, buf.size());
        std::memcpy(reserve(k), s, k);
        commit(k);
        s += k;
        len -= k;
    }
}

bool Out::flush()
{
    if (n > 0 && !err) {
        if (sink)
            sink->append(reinterpret_cast<const char*>(buf.data()), n);
        else if (!writeAll(fd, buf.data(), n))
            err = errno ? errno : EIO;
        handedOn = true;
        handed += static_cast<long long>(n);
        // A start of the writing only, in steps of a few megabytes: it does
        // not wait, and what fails shows in the flush at the end.
        const long long STEP = 4 << 20;
        if (writeBehind && !err && fd >= 0 && handed - behind >= STEP) {
            startWriteBack(fd, behind, handed - behind);
            behind = handed;
        }
    }
    n = 0;
    return !err;
}

bool Out::rewind()
{
    n = 0;
    if (!handedOn || err)
        return !err;
    if (sink) {
        sink->clear();
    } else if (::lseek(fd, 0, SEEK_SET) != 0 || ::ftruncate(fd, 0) != 0) {
        err = errno ? errno : EIO;
        return false;
    }
    handedOn = false;
    handed = behind = 0;
    return true;
}

size_t readLine(In& in, LineBuf Line, size_t max)
{
    size_t len = 0;
    if (in.keepCR) {
        // CRs are still in the bytes: passed over one at a time here, where
        // a line runs across two loads or holds a CR inside.
        while (len < max) {
            if (in.p == in.e && !in.fill())
                break;
            uint8_t c = *in.p++;
            if (c == '\n')
                break;
            if (c != '\r')
                Line[len++] = static_cast<char>(c);
        }
        Line[len] = 0;
        return len;
    }
    while (len < max) {
        if (in.p == in.e && !in.fill())
            break;
        size_t k = std::min(static_cast<size_t>(in.e - in.p), max - len);
        const uint8_t* lf = static_cast<const uint8_t*>(std::memchr(in.p, '\n', k));
        size_t take = lf ? static_cast<size_t>(lf - in.p) : k;
        std::memcpy(Line + len, in.p, take);
        len += take;
        in.p += take;
        if (lf) {
            ++in.p;
            break;
        }
    }
    Line[len] = 0;
    return len;
}

size_t nextLine(In& in, LineBuf Line, const char*& l)
{
    size_t avail = static_cast<size_t>(in.e - in.p);
    if (avail == 0) {  // nothing loaded yet (no buffer address, even)
        l = Line;
        return readLine(in, Line);
    }
    if (in.keepCR) {
        // In place when the line's only CR is the one before its line feed
        // and it is shorter than the longest line; else through readLine.
        size_t window = std::min(avail, LINE_CHARS + 1);
        const uint8_t* lf = static_cast<const uint8_t*>(std::memchr(in.p, '\n', window));
        if (lf) {
            size_t q = static_cast<size_t>(lf - in.p);
            const uint8_t* cr = static_cast<const uint8_t*>(std::memchr(in.p, '\r', q));
            size_t n = cr ? q - 1 : q;
            if ((!cr || cr == lf - 1) && n < LINE_CHARS) {
                l = reinterpret_cast<const char*>(in.p);
                in.p += q + 1;
                return n;
            }
        }
        l = Line;
        return readLine(in, Line);
    }
    size_t window = std::min(avail, LINE_CHARS);
    const uint8_t* lf = static_cast<const uint8_t*>(std::memchr(in.p, '\n', window));
    if (lf || avail >= LINE_CHARS) {
        size_t n = lf ? static_cast<size_t>(lf - in.p) : LINE_CHARS;
        l = reinterpret_cast<const char*>(in.p);
        in.p += lf ? n + 1 : n;
        return n;
    }
    l = Line;
    return readLine(in, Line);
}
