#include "document/TQRDoc.h"

#include <mutex>

#include "protocol/DesktopErr.h"

namespace Velmora {

TQRDoc::TQRDoc() : logger_(std::make_shared<NullLogger>())
{
    reset();
}

TQRDoc::~TQRDoc()
{
    reset();
}

void TQRDoc::reset()
{
    std::unique_lock indexGuard(indexLock);
    std::unique_lock elementGuard(elementLock);
    buffer_.reset();
    size_ = 0;
}

void TQRDoc::readDocument(const char* path)
{
    reset();
    std::unique_lock guard(elementLock);
    path_ = path ? path : "";

    Platform::InputFile file(path);
    if (!file.isOpen())
        throw DesktopErr(ErrCode::CouldNotOpen, "TQRDoc::readDocument - could not open file");

    uint64_t length = fileSize(file);
    if (length == 0)
        throw DesktopErr(ErrCode::EmptyOrUnrecognised, "TQRDoc::readDocument - file is empty");
    if (length > kMaxDocumentSize)
        throw DesktopErr(ErrCode::FileTooLarge, "TQRDoc::readDocument - file is too large");

    // Not zero-filled: every byte up to the count read is overwritten.
    std::unique_ptr<uint8_t[]> bytes(new uint8_t[length + 1]);
    uint64_t got = file.read(bytes.get(), length);
    // A read error part-way would otherwise load a silently truncated document.
    if (file.failed())
        throw DesktopErr(ErrCode::CouldNotOpen, "TQRDoc::readDocument - could not read file");
    bytes[got] = 0;
    file.close();
    buffer_ = std::move(bytes);
    size_ = got;

    // The member, not logger(): that would take elementLock again.
    std::string name = splitPath(path_).fileName;
    logger_->log(0, "Read TQR file \"%s\"", name.c_str());
    logger_->log(0, "Size = %llu bytes (%.3lf MBytes)", static_cast<unsigned long long>(size_),
                 static_cast<double>(size_) / 1048576.0);
}

uint8_t* TQRDoc::data()
{
    std::shared_lock guard(elementLock);
    return buffer_.get();
}

uint64_t TQRDoc::size() const
{
    std::shared_lock guard(elementLock);
    return size_;
}

std::string TQRDoc::path() const
{
    std::shared_lock guard(elementLock);
    return path_;
}

std::string TQRDoc::fileName() const
{
    return splitPath(path()).fileName;
}

LoggerPtr TQRDoc::logger() const
{
    std::shared_lock guard(elementLock);
    return logger_;
}

void TQRDoc::setLogger(LoggerPtr logger)
{
    std::unique_lock guard(elementLock);
    logger_ = logger ? std::move(logger) : std::make_shared<NullLogger>();
}

} // namespace Velmora
