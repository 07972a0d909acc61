// Loading: read the file, parse it, build the rows, view mode, columns and time sources.
#include "document/TQRDoc.h"
#include "document/TQRDocParser.h"
#include "protocol/core/DebugPrint.h"

#include <mutex>

namespace Velmora {

void TQRDoc::parse(ProgressCallback progress)
{
    LoggerPtr log = logger();
    std::string name = fileName();
    log->log(0, "TQR file \"%s\": reading started", name.c_str());
    uint64_t start = preciseTimeNow();

    {
        // The parser scans the whole buffer before it adds the first element,
        // so from then on the bytes the escapes leave behind are free.
        struct Spare {
            TQRDoc& doc;
            ~Spare()
            {
                std::unique_lock guard(doc.elementLock);
                doc.store.setSpare(0, 0);
            }
        } spare {*this};
        {
            std::unique_lock guard(elementLock);
            store.setSpare(unescapedLogLength(buffer_.data(), size_), size_);
        }
        TQRDocParser parser(this);
        parser.parse(progress);
    }
    refilter();
    // The rows now match the filters; without this the first application of
    // the view flags would rebuild the same rows again.
    filters()->clearChanges();

    mode.store(viewModeFor(groupCounts()));
    rebuildColumns();

    uint64_t elapsed = preciseTimeNow() - start;
    uint64_t bytes = size();
    log->log(0, "TQR file \"%s\": reading and parsing completed in %.3lf ms.", name.c_str(),
             static_cast<double>(elapsed) / 10000.0);
    log->log(0, "Size = %zu bytes (%.3lf MBytes)", static_cast<size_t>(bytes), static_cast<double>(bytes) / 1048576.0);
    log->log(0, "Number elements = %zu", static_cast<size_t>(elementCount()));
    log->log(0, "Number timestamps = %u", static_cast<unsigned>(timeTags().size()));
}

void TQRDoc::load(const char* path, ProgressCallback progress)
{
    readDocument(path);
    parse(progress);
    buildTimeSources();
    if (timeSourceCount() < 2)
        logger()->log(0, "No timestamps found in TQR file \"%s\"", fileName().c_str());
}

} // namespace Velmora
