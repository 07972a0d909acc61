/*
 * Writes a log of the given number of records through LogWriter, using a Mersenne Twister seeded
 * with the given seed. For each record, one of 22 kinds is drawn, covering tags, escapes, framed
 * and cut KTF frames, fast packets, sentences, CAN text and raw bytes. Two running clocks and a
 * file time advance between records, so timestamps mostly rise. Every random choice comes from the
 * one generator in a fixed order, so any change to the draws changes the log for every seed.
 */
#include "tests/support/RandomLog.h"

#include <random>
#include <string>

namespace Velmora::Test {

Bytes randomLog(uint32_t seed, size_t records)
{
    std::mt19937 rng(seed);
    // Returns a value in 0..n-1; n must not be zero.
    auto pick = [&rng](uint32_t n) { return static_cast<uint32_t>(rng() % n); };
    // Data bytes lean towards the ones that framing and escaping treat apart.
    auto data = [&](size_t n) {
        static const uint8_t special[] = {0x1B, 0x10, 0x02, 0x03, 0x01, 0x0A, 0x0D, '$', '!', '*'};
        Bytes b(n);
        for (auto& x : b)
            x = pick(4) == 0 ? special[pick(sizeof special)] : static_cast<uint8_t>(rng());
        return b;
    };
    static const uint32_t pgns[] = {127250, 127488, 129025, 129029, 126208, 126720, 60928, 130306, 59904};
    auto header = [&] {
        CanHeader h;
        h.pgn = pgns[pick(std::size(pgns))];
        h.source = static_cast<uint8_t>(pick(6));
        h.tx = pick(3) == 0;
        return h;
    };

    LogWriter w;
    // File time drifts forward by up to 20,000,000 per time tag and now and then steps back by
    // 30,000,000.
    uint64_t fileTime = someFileTime;
    uint16_t clock16 = 0;
    uint32_t clock32 = 0;
    for (size_t r = 0; r < records; ++r) {
        // The 16-bit clock wraps freely; the 32-bit one grows by under 900 per record.
        clock16 = static_cast<uint16_t>(clock16 + pick(900));
        clock32 += pick(900);
        // Cases 0 to 20 are listed, so the default branch is taken only for 21.
        switch (pick(22)) {
        case 0: w.version(); break;
        case 1: w.tag(2, data(pick(12))); break;
        case 2:
            // Now and then a tag that goes back in time, or one too short to count.
            fileTime = pick(8) == 0 ? fileTime - 30000000 : fileTime + pick(20000000);
            if (pick(10) == 0)
                w.tag(3, data(4));
            else
                w.timeTag(fileTime);
            break;
        case 3: w.direction(static_cast<uint8_t>(pick(3))); break;
        case 4: w.ktfTag(ktf95(clock16, header(), data(1 + pick(8)))); break;
        case 5: {
            const auto frames = fastPacketFrames(clock16, header(), static_cast<uint8_t>(pick(8)), data(1 + pick(30)));
            // One time in four, lost is an index below the frame count, and that frame is left
            // out. Otherwise it equals the count and no frame is skipped.
            const size_t lost = pick(4) == 0 ? pick(static_cast<uint32_t>(frames.size())) : frames.size();
            for (size_t i = 0; i < frames.size(); ++i)
                if (i != lost) {
                    // Each surviving frame goes either inside a KTF tag or straight onto the wire,
                    // at random.
                    if (pick(2))
                        w.ktfTag(frames[i]);
                    else
                        w.frame(frames[i]);
                }
            break;
        }
        case 6: w.frame(ktf93(header(), clock32, data(pick(10)))); break;
        case 7: w.frame(ktf95(clock16, header(), data(8))); break;
        case 8: w.sentence("$GPGLL,4916.45,N,12311.12,W,225444,A", pick(4) != 0); break;
        // Keeps the first value below 86,400,000.
        case 9: w.canAscii(clock32 % 86400000u, pick(2) == 0, canIdOf(header()), data(8)); break;
        case 10: w.rxTx(pick(2) == 0, clock32, canIdOf(header()), data(8)); break;
        case 11: w.raw(std::string(pick(60), static_cast<char>('a' + pick(26)))); break;
        case 12: w.raw(data(pick(70))); break;
        case 13: {
            // A frame cut by a tag: joined again across time and direction
            // tags, given up at any other.
            const Bytes wire = ktfFramed(pick(2) ? ktf93(header(), clock32, data(pick(12)))
                                                 : ktf95(clock16, header(), data(8)));
            // Cut falls between 3 and wire.size() - 1, so the first piece holds at least three
            // bytes and the second at least one.
            const size_t cut = 3 + pick(static_cast<uint32_t>(wire.size() - 3));
            w.raw(Bytes(wire.begin(), wire.begin() + static_cast<std::ptrdiff_t>(cut)));
            switch (pick(4)) {
            case 0: w.timeTag(fileTime += 10000); break;
            case 1: w.direction(static_cast<uint8_t>(pick(2))).timeTag(fileTime += 10000); break;
            case 2: w.version(); break;
            default: break;
            }
            w.raw(Bytes(wire.begin() + static_cast<std::ptrdiff_t>(cut), wire.end()));
            break;
        }
        case 14: w.openTag(static_cast<uint8_t>(pick(8)), data(pick(6))); break;
        // Either an escape byte followed by 0x0A or one followed by a byte in 0x20..0x5B.
        case 15: w.verbatim(pick(2) ? Bytes{0x1B, 0x0A} : Bytes{0x1B, static_cast<uint8_t>(0x20 + pick(60))}); break;
        case 16: {
            // Tags whose payload is read as raw traffic again.
            static const uint8_t types[] = {0, 4, 6, 9, 200};
            LogWriter inner;
            inner.frame(ktf95(clock16, header(), data(8))).sentence("$GPRMC,1,2", true).raw("x");
            // Type 200 is included alongside the listed types, so an unlisted tag type also
            // carries nested traffic.
            w.tag(types[pick(std::size(types))], inner.bytes());
            break;
        }
        case 17: w.frame(ktfD0(header(), clock32, data(pick(40)))); break;
        case 18: w.raw(ktfFramedBadChecksum(ktf95(clock16, header(), data(8)))); break;
        case 19: {
            // A frame whose DLE STX is followed by garbage, then a frame.
            Bytes broken = {0x10, 0x02, 0x93, 0x10, 0x05};
            const Bytes more = data(pick(20));
            broken.insert(broken.end(), more.begin(), more.end());
            w.raw(broken).frame(ktf95(clock16, header(), data(8)));
            break;
        }
        // Message ids run from 0x90 to 0xDF.
        case 20: w.ktfTag(ktfMessage(static_cast<uint8_t>(0x90 + pick(0x50)), data(pick(16)))); break;
        // Case 21 writes a short "Tx " line of digits.
        default: w.raw(std::string("Tx ") + std::to_string(pick(1000)) + " 0" + std::to_string(pick(10))); break;
        }
    }
    return w.bytes();
}

} // namespace Velmora::Test
