/*
 * Helpers for CSV text and export file names. csvCell quotes a cell only when it holds a comma,
 * quote or line break. anyCellNeedsQuotes answers the same question for a whole joined line at
 * once, given how many separator commas that line holds. The path helpers take the extension from
 * the last dot of the final path component, and the CSV and ASCII export bases are built from
 * that.
 */
#include "exports/ExportText.h"

#include <array>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace Velmora {

std::string csvCell(std::string_view text)
{
    if (text.find_first_of(",\"\r\n") == std::string_view::npos)
        return std::string(text);
    return csvQuoted(text);
}

// Reads 16 bytes at a time; a cell is a few bytes and most lines need no
// quotes, so one pass over the whole line costs less than one per cell.
bool anyCellNeedsQuotes(std::string_view cells, size_t separators)
{
    const char* p = cells.data();
    const size_t n = cells.size();
#if defined(__SSE2__)
    constexpr size_t kBlock = kCellsLookBehind;
    const __m128i comma = _mm_set1_epi8(',');
    const __m128i quote = _mm_set1_epi8('"');
    const __m128i cr = _mm_set1_epi8('\r');
    const __m128i lf = _mm_set1_epi8('\n');
    // Lanes that the last block keeps: its last n % 16 (all when it is whole).
    static constexpr std::array<uint8_t, 2 * kBlock> kLastLanes = [] {
        std::array<uint8_t, 2 * kBlock> lanes{};
        for (size_t i = kBlock; i < lanes.size(); ++i)
            lanes[i] = 0xFF;
        return lanes;
    }();
    // Commas counted per byte lane (a match is -1), summed every 255 blocks.
    size_t commas = 0;
    __m128i lanes = _mm_setzero_si128();
    unsigned blocks = 0;
    auto addLanes = [&] {
        // Summing each 8-byte half against zero gives two partial totals, read from the low 32
        // bits and from 16-bit element 4.
        const __m128i sums = _mm_sad_epu8(lanes, _mm_setzero_si128());
        commas += static_cast<size_t>(_mm_cvtsi128_si32(sums)) + static_cast<size_t>(_mm_extract_epi16(sums, 4));
        lanes = _mm_setzero_si128();
        blocks = 0;
    };
    auto scan = [&](const char* at, __m128i keep) {
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
        const __m128i special =
            _mm_or_si128(_mm_cmpeq_epi8(b, quote), _mm_or_si128(_mm_cmpeq_epi8(b, cr), _mm_cmpeq_epi8(b, lf)));
        lanes = _mm_sub_epi8(lanes, _mm_and_si128(_mm_cmpeq_epi8(b, comma), keep));
        // A lane gains at most one per block, so flushing at 255 keeps each 8-bit counter from
        // wrapping.
        if (++blocks == 255)
            addLanes();
        return _mm_movemask_epi8(_mm_and_si128(special, keep)) != 0;
    };
    const __m128i all = _mm_set1_epi8(-1);
    size_t i = 0;
    for (; i + kBlock <= n; i += kBlock)
        if (scan(p + i, all))
            return true;
    if (const size_t rest = n - i; rest != 0) {
        // The final block is read so that it ends at the last byte, and the mask loaded from
        // offset rest zeroes the lanes already scanned. For example, with n = 19 the block starts
        // at byte 3 and only its last 3 lanes count, so no comma is counted twice.
        const __m128i keep = _mm_loadu_si128(reinterpret_cast<const __m128i*>(kLastLanes.data() + rest));
        if (scan(p + n - kBlock, keep))
            return true;
    }
    addLanes();
    // A line holding only its separators has commas equal to separators, so any extra comma must
    // sit inside a cell. For example, separators 2 and the line "1,a,b,3" give 3 commas and true.
    return commas > separators;
#else
    size_t commas = 0;
    for (size_t i = 0; i < n; ++i) {
        const char c = p[i];
        if (c == '"' || c == '\r' || c == '\n')
            return true;
        commas += c == ',';
    }
    return commas > separators;
#endif
}

std::string csvQuoted(std::string_view text)
{
    std::string out;
    // The two extra bytes cover the surrounding quotes. Each embedded quote is doubled, so the
    // text a"b becomes "a""b".
    out.reserve(text.size() + 2);
    out += '"';
    for (char c : text) {
        if (c == '"')
            out += '"';
        out += c;
    }
    out += '"';
    return out;
}

size_t extensionPos(std::string_view path)
{
    const size_t slash = path.find_last_of("/\\");
    const size_t start = slash == std::string_view::npos ? 0 : slash + 1;
    const size_t dot = path.rfind('.');
    // A dot before the last slash or backslash belongs to a directory, so "dir.v/file" has no
    // extension. A leading dot, as in ".csv", still counts as an extension.
    if (dot == std::string_view::npos || dot < start)
        return std::string_view::npos;
    return dot;
}

std::string withoutExtension(std::string_view path)
{
    // With no extension, substr up to npos keeps the whole path.
    return std::string(path.substr(0, extensionPos(path)));
}

std::string_view extensionOf(std::string_view path)
{
    const size_t dot = extensionPos(path);
    return dot == std::string_view::npos ? std::string_view() : path.substr(dot);
}

std::optional<std::string> csvExportBase(std::string_view name)
{
    if (extensionOf(name) != ".csv")
        return std::nullopt;
    return withoutExtension(name);
}

std::string asciiExportBase(std::string_view name)
{
    return withoutExtension(name);
}

} // namespace Velmora
