#pragma once
#include <cstdint>
#include <memory>
#include <shared_mutex>
#include <string>

#include "platform/Files.h"
#include "protocol/Logger.h"

namespace Velmora {

using Platform::fileSize;
using Platform::PathParts;
using Platform::splitPath;

// Largest log file a document reads.
constexpr uint64_t kMaxDocumentSize = 999'999'999;

// The in-memory log document: the file's bytes and everything parsed from them.
class TQRDoc {
public:
    TQRDoc();
    virtual ~TQRDoc();
    TQRDoc(const TQRDoc&) = delete;
    TQRDoc& operator=(const TQRDoc&) = delete;

    // Reads the whole file into the buffer (after a reset). Throws DesktopErr
    // -198 (cannot open or read), -193 (empty) or -180 (too large).
    void readDocument(const char* path);

    // The file buffer: size() bytes followed by a NUL; null before a read.
    uint8_t* data();
    uint64_t size() const;
    std::string path() const;
    std::string fileName() const;

    LoggerPtr logger() const;
    void setLogger(LoggerPtr logger);

    void reset();

private:
    // Guards the file fields below (and, later, elements and observers).
    mutable std::shared_mutex elementLock;
    // Guards the row index and the filters; taken before elementLock.
    mutable std::shared_mutex indexLock;

    LoggerPtr logger_;
    std::string path_;
    std::unique_ptr<uint8_t[]> buffer_;
    uint64_t size_ = 0;
};

} // namespace Velmora
