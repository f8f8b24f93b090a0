// The plainest loops of each converter's shape, for bench/run.sh to measure
// the converters against: read a block, translate, write, with no more care
// than the shape needs (any table will do, the cost is the same).
//
//   plain SHAPE INPUT OUTPUT
//
// SHAPE: tape   80 bytes in, 80 out and a line end (dovrin)
//        text   a line in, its bytes but the line end out (miltra)
//        deck   a line in, 2 bytes a character for 80 columns and a line end out (zandle)
//        cards  a line in, 1 byte a pair of bytes for 80 columns and a line end out (korvel)
//        binary 160 bytes in, 1 byte a 16-bit word and a line end out (korvel, binary deck)
//        mkbin  makes a binary card deck of any bytes: bits 3 to 0 of every word cleared
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

static const size_t BUF = 64 * 1024;
static int outFd;
static std::vector<uint8_t> ob(BUF + 512);
static size_t on = 0;

static void flushOut()
{
    if (on && ::write(outFd, ob.data(), on) != static_cast<ssize_t>(on))
        std::perror("write");
    on = 0;
}

static uint8_t* room(size_t k)
{
    if (on + k > BUF)
        flushOut();
    return ob.data() + on;
}

int main(int argc, char** argv)
{
    if (argc != 4)
        return 2;
    int in = ::open(argv[2], O_RDONLY);
    outFd = ::open(argv[3], O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (in < 0 || outFd < 0)
        return 1;
    uint8_t t1[256];
    uint8_t t2[256][2];
    static uint8_t t12[4096];
    for (int i = 0; i < 256; ++i) {
        t1[i] = static_cast<uint8_t>(i ^ 0x80);
        t2[i][0] = static_cast<uint8_t>(i | 0x40);
        t2[i][1] = static_cast<uint8_t>(i & 0x7F);
    }
    for (int i = 0; i < 4096; ++i)
        t12[i] = static_cast<uint8_t>(i);
    char shape = argv[1][0] == 'b' ? 'b' : argv[1][0] == 'm' ? 'm' : argv[1][2];  // tape, text, deck, cards, binary
    unsigned long long total = 0;
    std::vector<uint8_t> ib(BUF + 256);
    size_t have = 0;  // bytes of a line carried over to the next block
    ssize_t got;
    while ((got = ::read(in, ib.data() + have, BUF)) > 0) {
        size_t n = have + static_cast<size_t>(got), i = 0;
        if (shape == 'm') {  // mkbin
            uint8_t* o = room(n);
            for (; i < n; ++i, ++total)
                o[i] = total % 2 ? ib[i] : ib[i] & 0xF0;
            on += n;
        } else if (shape == 'p') {  // tape
            for (; i + 80 <= n; i += 80) {
                uint8_t* o = room(82);
                for (int k = 0; k < 80; ++k)
                    o[k] = t1[ib[i + k]];
                o[80] = '\r';
                o[81] = '\n';
                on += 82;
            }
        } else if (shape == 'x') {  // text
            uint8_t* o = room(n);
            size_t w = 0;
            for (; i < n; ++i)
                if (ib[i] != '\n' && ib[i] != '\r')
                    o[w++] = t1[ib[i]];
            on += w;
        } else if (shape == 'b') {  // binary
            for (; i + 160 <= n; i += 160) {
                uint8_t* o = room(82);
                for (int k = 0; k < 80; ++k)
                    o[k] = t12[(ib[i + 2 * k] | ib[i + 2 * k + 1] << 8) >> 4];
                o[80] = '\r';
                o[81] = '\n';
                on += 82;
            }
        } else {  // lines: deck or cards
            while (i < n) {
                uint8_t* lf = static_cast<uint8_t*>(std::memchr(ib.data() + i, '\n', n - i));
                if (!lf)
                    break;
                size_t len = static_cast<size_t>(lf - (ib.data() + i));
                uint8_t* o = room(164);
                const uint8_t* l = ib.data() + i;
                if (shape == 'c') {  // deck
                    for (size_t k = 0; k < 80; ++k)
                        std::memcpy(o + 2 * k, t2[k < len ? l[k] : ' '], 2);
                    o[160] = '\r';
                    o[161] = '\n';
                    on += 162;
                } else {  // cards
                    for (size_t k = 0; k < 80; ++k)
                        o[k] = 2 * k + 1 < len ? t1[l[2 * k]] ^ t1[l[2 * k + 1]] : '@';
                    o[80] = '\r';
                    o[81] = '\n';
                    on += 82;
                }
                i += len + 1;
            }
        }
        have = n - i;
        std::memmove(ib.data(), ib.data() + i, have);
    }
    flushOut();
    return ::close(outFd) == 0 ? 0 : 1;
}
