// Streams of the converters: buffered input and output over a file
// descriptor or a block of memory, the text-file conventions and the line
// reader. Nothing is held but one buffer each way, so any file size runs in
// the same small memory.
//
// Text files have CR LF line ends on writing. On reading, every CR is dropped
// wherever it stands and a byte 0x1A ends the file. Tape images are raw bytes.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

const size_t IO_BUF_SIZE = 64 * 1024;

// A buffer of IO_BUF_SIZE bytes left as the allocator gives it: filling it
// with zeros would touch every page of it at start, for an input that may
// be a few bytes long.
struct IoBuf {
    std::unique_ptr<uint8_t[]> block{new uint8_t[IO_BUF_SIZE]};
    uint8_t* data() const { return block.get(); }
    static constexpr size_t size() { return IO_BUF_SIZE; }
};

struct In {
    // Reads from the descriptor fd (not closed here) or from a memory block.
    In(int fd, bool text);
    In(const void* data, size_t len, bool text);

    // In text mode, also take a lone CR, and CR LF, as one line feed (the
    // line ends of decks from other systems). Set before the first fill.
    bool crEndsLine = false;
    // In text mode, leave the CRs in the bytes loaded, for a reader that
    // passes over them itself (readLine and nextLine do). Set before the
    // first fill or toText.
    bool keepCR = false;

    // Read the rest under the text-file conventions, from the first byte not
    // yet taken: the bytes already loaded are converted where they stand.
    void toText();

    // Whether the input can be read again from where it began (a memory
    // block, a regular file), and doing so, raw again. A read error is kept.
    bool canRestart();
    bool restart();
    bool noRestart = false;  // tests: behave as a pipe does

    // The bytes not yet taken: [p, e). When the range is empty, fill() loads
    // the next bytes and returns false at the end of the input; in text mode
    // the bytes it loads hold no CR and stop before any 0x1A.
    const uint8_t* p = nullptr;
    const uint8_t* e = nullptr;
    bool fill();

    // True once a read has met the end of the input (or a 0x1A in text) and
    // every byte before it has been taken.
    bool atEnd() const { return ended && p == e; }
    // A read of the descriptor failed; errno value in err.
    bool failed() const { return err != 0; }
    int err = 0;

private:
    int fd = -1;
    const uint8_t* mem = nullptr;
    size_t memLeft = 0;
    const uint8_t* memStart = nullptr;
    size_t memLen = 0;
    long long startOffset = -1;  // of the descriptor, when it can seek
    bool text;
    bool stopped = false;  // a 0x1A was loaded: no further reads
    bool ended = false;
    bool crPending = false;  // crEndsLine: the last byte loaded was a CR
    IoBuf buf;
    uint8_t* textConvert(uint8_t* b, uint8_t* t);
};

struct Out {
    // Writes to the descriptor fd (not closed here), or appends to *sink.
    explicit Out(int fd);
    explicit Out(std::string* sink);

    // Room for k bytes (k <= IO_BUF_SIZE) at the returned place; commit(k)
    // then takes them.
    uint8_t* reserve(size_t k)
    {
        if (buf.size() - n < k)
            flush();
        return buf.data() + n;
    }
    void commit(size_t k) { n += k; }

    void put(uint8_t c)
    {
        *reserve(1) = c;
        commit(1);
    }
    void write(const void* data, size_t len);
    void lineEnd()
    {
        uint8_t* o = reserve(2);
        o[0] = '\r';
        o[1] = '\n';
        commit(2);
    }

    // Hand the buffered bytes on. After a failed write everything further is
    // dropped and failed() stays true.
    bool flush();
    // Take back everything written so far: the buffer is dropped, and bytes
    // already handed to a file are cut off again. False (and failed()) when
    // they cannot be taken back, as on a pipe.
    bool rewind();
    bool failed() const { return err != 0; }
    int err = 0;

    // The output will be flushed to disk when it is complete (it replaces a
    // file): the disk is set writing what is handed on as it goes, so the
    // flush at the end waits only for the last of it.
    bool writeBehind = false;

private:
    int fd = -1;
    std::string* sink = nullptr;
    long long handed = 0;  // bytes handed to the descriptor
    long long behind = 0;  // of them, the bytes the disk was set writing
    IoBuf buf;
    size_t n = 0;
    bool handedOn = false;  // some bytes have left the buffer
};

// The line buffer of the card converters: at most LINE_CHARS characters and a
// closing 0.
const size_t LINE_CHARS = 255;
typedef char LineBuf[LINE_CHARS + 1];

// Read one line into Line and return its length. Characters are taken until
// a line feed (consumed, not stored) or the end of the input; CR is never
// stored. As soon as the 255th character is stored, reading stops without
// looking further: the rest of a longer line is the next line. 0 means a line
// feed or the end came before any character. `max` (at most LINE_CHARS) reads
// the rest of a line of which LINE_CHARS - max characters were taken already.
size_t readLine(In& in, LineBuf Line, size_t max = LINE_CHARS);

// The same line as readLine gives, where it stands in the input's buffer when
// it lies there whole (then not closed with a 0), else read into Line; `l`
// points at it. It stays valid until the next read.
size_t nextLine(In& in, LineBuf Line, const char*& l);
