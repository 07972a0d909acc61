#pragma once
// Everything a load leaves that a user or a caller can see, taken so that two
// loads of one file can be compared: the document tests and the reader fuzz
// target load files in pieces and on threads and check that nothing differs
// from a load in one piece on one thread.
#include <cstdint>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "document/TQRDoc.h"
#include "protocol/core/DesktopErr.h"
#include "tests/support/RecordingLogger.h"

namespace DocTest {

struct LoadSnapshot {
    struct Element {
        uint32_t time = 0;
        uint8_t container = 0, content = 0;
        uint16_t flags = 0;
        std::vector<uint8_t> bytes;
        uint32_t pgn = 0;
        uint8_t source = 0, direction = 0;
        bool assembled = false, consumed = false;
        bool operator==(const Element&) const = default;
    };

    int error = 0; // the DesktopErr code a load threw, or 0
    std::vector<Element> elements;
    uint32_t counts[6] = {};
    uint32_t viewMode = 0;
    std::vector<uint32_t> rows;
    std::vector<uint64_t> timeTags;
    std::set<uint32_t> pgnsSeen, pgnsEnabled;
    std::set<uint8_t> sourcesSeen, sourcesEnabled;
    std::vector<Velmora::Test::LogEntry> log;
    std::vector<std::pair<uint64_t, uint64_t>> progress;

    // What differs first, or empty when nothing does. Progress reports are
    // not compared: they come once per piece.
    std::string differenceFrom(const LoadSnapshot& o) const
    {
        std::ostringstream out;
        if (error != o.error)
            out << "error " << error << " vs " << o.error;
        else if (elements.size() != o.elements.size())
            out << "element count " << elements.size() << " vs " << o.elements.size();
        else if (!std::equal(std::begin(counts), std::end(counts), std::begin(o.counts)))
            out << "group counts";
        else if (viewMode != o.viewMode)
            out << "view mode";
        else if (rows != o.rows)
            out << "rows";
        else if (timeTags != o.timeTags)
            out << "time tags";
        else if (pgnsSeen != o.pgnsSeen || pgnsEnabled != o.pgnsEnabled)
            out << "PGN lists";
        else if (sourcesSeen != o.sourcesSeen || sourcesEnabled != o.sourcesEnabled)
            out << "source lists";
        for (size_t i = 0; out.str().empty() && i < elements.size(); ++i) {
            const Element& a = elements[i];
            const Element& b = o.elements[i];
            if (!(a == b))
                out << "element " << i << ": time " << a.time << "/" << b.time << " kind " << int(a.container) << ","
                    << int(a.content) << "/" << int(b.container) << "," << int(b.content) << " length "
                    << a.bytes.size() << "/" << b.bytes.size() << " pgn " << a.pgn << "/" << b.pgn << " source "
                    << int(a.source) << "/" << int(b.source) << " direction " << int(a.direction) << "/"
                    << int(b.direction) << " assembled " << a.assembled << "/" << b.assembled << " consumed "
                    << a.consumed << "/" << b.consumed;
        }
        for (size_t i = 0; out.str().empty() && i < std::max(log.size(), o.log.size()); ++i) {
            if (i >= log.size() || i >= o.log.size() || !(log[i] == o.log[i]))
                out << "log line " << i << ": \"" << (i < log.size() ? log[i].text : "") << "\" vs \""
                    << (i < o.log.size() ? o.log[i].text : "") << "\"";
        }
        return out.str();
    }
};

// Loads the file as the program does, with the given way of splitting the
// work; cancelled at the progress report after `reportsBeforeCancel` when given.
inline LoadSnapshot takeLoadSnapshot(Velmora::TQRDoc& doc, const std::string& path,
                                     const Velmora::LoadOptions& options, int reportsBeforeCancel = -1)
{
    LoadSnapshot s;
    auto logger = std::make_shared<Velmora::Test::RecordingLogger>();
    doc.setLoadOptions(options);
    doc.setLogger(logger);
    try {
        doc.load(path.c_str(), [&s, reportsBeforeCancel](uint64_t done, uint64_t total) {
            s.progress.emplace_back(done, total);
            return reportsBeforeCancel < 0 || s.progress.size() <= size_t(reportsBeforeCancel);
        });
    } catch (const Velmora::DesktopErr& e) {
        s.error = e.code;
    }
    for (uint32_t i = 0; i < doc.elementCount(); ++i) {
        const Velmora::TQRElement e = doc.elementAt(i);
        LoadSnapshot::Element x;
        x.time = e.time();
        x.container = e.variant().container;
        x.content = e.variant().content;
        x.flags = e.variant().flags;
        if (e.data() != nullptr)
            x.bytes.assign(e.data(), e.data() + e.length());
        x.pgn = e.pgn();
        x.source = e.source();
        x.direction = e.direction();
        x.assembled = e.assembled();
        x.consumed = e.consumed();
        s.elements.push_back(std::move(x));
    }
    const Velmora::GroupCounts c = doc.groupCounts();
    const uint32_t counts[6] = {c.nmea0183, c.nmea2000, c.ktfJxc, c.canPacket, c.mdt, c.other};
    std::copy(std::begin(counts), std::end(counts), std::begin(s.counts));
    s.viewMode = doc.viewMode();
    for (uint32_t r = 0; r < doc.rowCount(); ++r)
        s.rows.push_back(doc.elementIndexAt(r).value_or(UINT32_MAX));
    for (const Velmora::TimeTicks& t : doc.timeTags())
        s.timeTags.push_back(t.value());
    auto filters = doc.filters();
    s.pgnsSeen = filters->pgnFilter().seen;
    s.pgnsEnabled = filters->pgnFilter().enabled;
    s.sourcesSeen = filters->sourceFilter().seen;
    s.sourcesEnabled = filters->sourceFilter().enabled;
    // Every line but the one that tells how long the load took.
    for (const Velmora::Test::LogEntry& e : logger->entries())
        if (e.text.find("reading and parsing completed in") == std::string::npos)
            s.log.push_back(e);
    return s;
}

// The same into a document of its own.
inline LoadSnapshot takeLoadSnapshot(const std::string& path, const Velmora::LoadOptions& options,
                                     int reportsBeforeCancel = -1)
{
    Velmora::TQRDoc doc;
    return takeLoadSnapshot(doc, path, options, reportsBeforeCancel);
}

} // namespace DocTest
