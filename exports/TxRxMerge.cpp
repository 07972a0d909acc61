/*
 * Writes log files in an escaped tag format and merges a received and a transmitted log into one
 * file ordered by time. mergeTxRx loads both documents, then collectMergeRecords turns every row
 * in view into a MergeRecord and sortMergeRecords orders them by time. Each record is then written
 * through a TqrWriter: a direction tag whenever the direction changes, a time tag, then the
 * element's bytes. TqrWriter holds only a reference to the job's OutputFile, so any number of
 * writers can be made over the same output. The output is opened in atomic mode and committed only
 * at the end.
 */
#include "exports/TxRxMerge.h"

#include <algorithm>

#include "document/TQRElement.h"
#include "protocol/core/DesktopErr.h"
#include "protocol/ktf/KtfFrame.h"
#include "protocol/ktf/MsgVariant.h"

namespace Velmora {

// Writes each run up to and including an escape byte, then starts the next run at that same byte,
// so every escape byte goes out twice. Example: with E as the escape byte, the input A E B gives
// the writes "A E" and "E B", so the file gets A E E B.
void TqrWriter::writeEscaped(const uint8_t* bytes, size_t length)
{
    // Runs without an escape byte go out in one piece.
    size_t start = 0;
    for (size_t i = 0; i < length; ++i) {
        if (bytes[i] == kTqrEscape) {
            file.write(bytes + start, i + 1 - start);
            start = i; // the escape byte goes out once more with the next run
        }
    }
    // This writes the rest after the last escape byte. If the data ends with an escape byte, start
    // is that byte's index, and this write is its second copy.
    if (start < length)
        file.write(bytes + start, length - start);
}

// The frame is escape, tag start, type, then the escaped payload, then escape, tag end. Because
// the payload's escape bytes are doubled, it cannot contain a single escape byte followed by the
// tag-end byte.
void TqrWriter::writeTag(uint8_t type, const uint8_t* payload, size_t length)
{
    const uint8_t head[3] = {kTqrEscape, kTqrTagStart, type};
    file.write(head, sizeof head);
    writeEscaped(payload, length);
    const uint8_t tail[2] = {kTqrEscape, kTqrTagEnd};
    file.write(tail, sizeof tail);
}

// The lowest byte goes first. Example: ticks 0x0102 gives 02 01 followed by six zero bytes.
void TqrWriter::writeTimeTag(uint64_t ticks)
{
    uint8_t bytes[8];
    for (int i = 0; i < 8; ++i)
        bytes[i] = static_cast<uint8_t>(ticks >> (8 * i));
    writeTag(TqrTag::TimeUtc, bytes, sizeof bytes);
}

// The payload is four bytes: the low two bytes of kTqrFormatVersion, little-endian, then two zero
// bytes.
void TqrWriter::writeVersionTag()
{
    const uint8_t bytes[4] = {static_cast<uint8_t>(kTqrFormatVersion), static_cast<uint8_t>(kTqrFormatVersion >> 8),
                              0, 0};
    writeTag(TqrTag::Version, bytes, sizeof bytes);
}

void TqrWriter::writeDirectionTag(uint8_t payload)
{
    writeTag(TqrTag::DirectionMarker, &payload, 1);
}

// The container is tested before the content, so an element held in an NMEA 0183 container goes
// out as raw escaped bytes whatever its content is.
void TqrWriter::writeElementData(const TQRElement& element)
{
    if (element.data() == nullptr || element.length() == 0)
        return;
    if (element.variant().container == MV_N183)
        writeEscaped(element.data(), element.length());
    else if (element.variant().content == MV_KTFXC)
        writeFailedChecksumFrame(element.data(), element.length());
    else
        writeTag(TqrTag::KtfFrame, element.data(), element.length());
}

// Builds the serial frame in memory: DLE STX, the message with each DLE byte doubled, the inverted
// checksum (doubled as well if it equals DLE), then DLE ETX. The whole frame is then escaped once
// more for the log file.
void TqrWriter::writeFailedChecksumFrame(const uint8_t* message, size_t length)
{
    std::vector<uint8_t> wire;
    wire.reserve(ktfFrameBound(length));
    auto put = [&](uint8_t b) {
        wire.push_back(b);
        if (b == kKtfDle)
            wire.push_back(b);
    };
    wire.push_back(kKtfDle);
    wire.push_back(kKtfStx);
    for (size_t i = 0; i < length; ++i)
        put(message[i]);
    // Any other byte than the right checksum fails the check.
    put(static_cast<uint8_t>(~ktfChecksum({message, length})));
    wire.push_back(kKtfDle);
    wire.push_back(kKtfEtx);
    writeEscaped(wire.data(), wire.size());
}

TxRxMergeJob::TxRxMergeJob(std::string rx, std::string tx, std::string out)
    : rxPath(std::move(rx)), txPath(std::move(tx)), outputPath(std::move(out))
{
}

// An output still open here belongs to a run that did not finish: it is
// thrown away, never moved into place.
TxRxMergeJob::~TxRxMergeJob() = default;

// Writes through a temporary TqrWriter over the job's output; the writer keeps no state between
// calls.
void TxRxMergeJob::writeTimeTag(uint64_t ticks)
{
    TqrWriter(output).writeTimeTag(ticks);
}

void TxRxMergeJob::writeEscaped(const uint8_t* bytes, size_t length)
{
    TqrWriter(output).writeEscaped(bytes, length);
}

// sequence is n, counted in the order the document's iterator yields rows, which starts at 0 for
// each document. row stores the iterator position so that iteratorAt can find the element again
// when it is written.
void collectMergeRecords(TQRDoc& document, uint8_t direction, std::vector<MergeRecord>& records)
{
    // Source 1 is the file's first time tag: its row times are absolute.
    if (document.timeSourceCount() > 1)
        document.selectTimeSource(1);
    const uint32_t rows = document.rowCount();
    records.reserve(records.size() + rows);
    uint32_t n = 0;
    for (auto it = document.begin(), end = document.end(); it != end; ++it, ++n)
        records.push_back({&document, it.position(), it.timestamp().value(), direction, n});
}

// Equal times are ordered by each row's index in its own file. When both the time and the index
// are equal, the stable sort keeps the append order, so an Rx row comes before a Tx row:
// collectMergeRecords is called for Rx first.
void sortMergeRecords(std::vector<MergeRecord>& records)
{
    std::stable_sort(records.begin(), records.end(), [](const MergeRecord& a, const MergeRecord& b) {
        if (a.time != b.time)
            return a.time < b.time;
        return a.sequence < b.sequence;
    });
}

// The order of steps is load both, collect, sort, open, header tags, records, commit. A load error
// leaves this function before the output is opened.
bool mergeTxRx(TxRxMergeJob& job, LoggerPtr logger, ProgressCallback progress)
{
    if (!logger)
        return false;

    // A load failure carries the file it came from as its context, so that
    // the user can be told which of the two could not be loaded.
    const auto load = [&](TQRDoc& document, const std::string& path) {
        document.setLogger(logger);
        try {
            document.load(path.c_str(), progress);
        } catch (const DesktopErr& e) {
            // A cancelled load is rethrown unchanged, so the caller can still tell a cancel apart
            // from a failure of a named file.
            if (e.code == ErrCode::UserCancelled)
                throw;
            throw DesktopErr(e.code, e.message, path);
        }
    };
    TQRDoc rx;
    load(rx, job.rxPath);
    TQRDoc tx;
    load(tx, job.txPath);

    std::vector<MergeRecord> records;
    collectMergeRecords(rx, Direction::Rx, records);
    collectMergeRecords(tx, Direction::Tx, records);
    sortMergeRecords(records);

    // The outcome is cleared before opening, so an open failure reports only this run.
    job.outcome = {};
    if (!job.output.open(job.outputPath, Platform::OutputFile::Mode::Atomic)) {
        logger->log(ErrCode::CouldNotOpen, "TQR Merge: failed to open output \"%s\"", job.outputPath.c_str());
        noteFileFailure(job.outcome, job.output);
        return false;
    }
    TqrWriter writer(job.output);
    // The file's first time tag is the earliest record's time. For an empty merge it is 0.
    writer.writeTimeTag(records.empty() ? 0 : records.front().time);
    writer.writeVersionTag();

    const size_t n = records.size();
    // 0 is neither direction, so the first record always gets a direction tag.
    uint8_t lastDirection = 0;
    for (size_t i = 0; i < n; ++i) {
        // The callback is asked only every 100 records, starting at record 0. A false answer
        // discards the temporary output.
        if (progress && i % 100 == 0 && !progress(i, n)) {
            job.output.discard();
            logger->log(0, "TQR Merge: cancelled at %zu/%zu", i, n);
            job.outcome.result = ExportOutcome::Result::Cancelled;
            return false;
        }
        const MergeRecord& r = records[i];
        if (r.direction != lastDirection) {
            writer.writeDirectionTag(r.direction == Direction::Tx ? TqrDirection::Transmitted : TqrDirection::Received);
            lastDirection = r.direction;
        }
        writer.writeTimeTag(r.time);
        writer.writeElementData(r.document->iteratorAt(r.row).element());
        if (job.output.failed())
            break; // the disk is full or gone; the rest cannot be written
    }
    // commit also runs after the break above; the failed output then makes it return false, and
    // the earlier merged file is kept.
    if (!job.output.commit()) {
        logger->log(ErrCode::Generic, "TQR Merge: failed to write output \"%s\"", job.outputPath.c_str());
        noteFileFailure(job.outcome, job.output);
        return false;
    }
    job.outcome.result = ExportOutcome::Result::Written;
    job.outcome.files.push_back(job.outputPath);
    // Called once more with done equal to total, since the loop's last call comes at a multiple of
    // 100.
    if (progress)
        progress(n, n);
    logger->log(0, "TQR Merge: wrote %zu messages to \"%s\"", n, job.outputPath.c_str());
    return true;
}

} // namespace Velmora
