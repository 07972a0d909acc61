/*
 * Exports the MDT sample sets found in a document's rows as CSV files. exportDocument walks the
 * rows, decodes MDT control and data payloads and feeds start, data and end messages to the
 * container. The container calls back through the observer methods: onTransferCompleted takes the
 * finished transfer, and writeSamples appends one line for it to one of three files chosen by
 * fileNumberOf. Files open on first use in atomic mode and are committed by closeAll at the end of
 * exportDocument. report must be called after that to log the results and fill the outcome.
 */
#include "exports/TQRDocExportMDTAsCSV.h"

#include <algorithm>
#include <cmath>

#include "document/TQRElement.h"
#include "exports/ExportCodes.h"
#include "platform/Format.h"
#include "protocol/core/DesktopErr.h"
#include "protocol/ktf/MsgVariant.h"

namespace Velmora {

namespace {

// Sample lines add one unnamed column per sample value after ifeed, so they hold more fields than
// this header.
constexpr std::string_view kHeader = "Line,data_type,model_id,"
                                     "start_time,channel_id,channel_name,sample_period,samples_total,"
                                     "range_min,range_max,range_offset,range_units,"
                                     "data_bit_size,sample_bit_size,hw_adc_id,hw_mux_id,ifeed";

// Any code not listed is written by number, e.g. 7 gives ErrorCode_7.
std::string errorName(int code)
{
    switch (code) {
    case ErrCode::BadTransferredDataSize: return "ES25_BadTransferredDataSize";
    case ErrCode::ChannelIdMismatch: return "ES25_ChannelIDDoesNotMatch";
    case ErrCode::TransferIdMismatch: return "ES25_TransferIDDoesNotMatch";
    case ErrCode::BadEotMdtDataSize: return "ES25_BadEOTMDTDataSize";
    default: return format("ErrorCode_{}", code);
    }
}

// The trailing comma is part of the text, so the caller appends no separator; codes above 3 give
// Unknown(n).
std::string unitText(uint8_t units)
{
    switch (units) {
    case 0: return "Volts,";
    case 1: return "Amps,";
    case 2: return "Ohms,";
    case 3: return "Hz,";
    default: return format("Unknown({}),", units);
    }
}

// What the data blocks of the rows can carry at most. No transfer can be
// filled beyond it, so a size read from a start message never reserves more
// than the log itself holds.
uint64_t dataBytesIn(TQRDoc::iterator first, const TQRDoc::iterator& last)
{
    uint64_t bytes = 0;
    for (; first != last; ++first) {
        const TQRElement element = first.element();
        if (element.variant().content == MV_MDTDATA)
            bytes += element.length();
    }
    return bytes;
}

} // namespace

// The container's held-byte limit is the smaller of its default and the data bytes in the range,
// which costs one extra pass over the rows before export.
TQRDocExportMDTAsCSV::TQRDocExportMDTAsCSV(std::string base, TQRDoc::iterator first, TQRDoc::iterator last)
    : basePath(std::move(base)), begin(first), end(last),
      container(std::min(MDT_Container::kDefaultMaxHeldBytes, dataBytesIn(first, last)))
{
    // Registers for the transfer callbacks below; the destructor removes the registration before
    // the container goes away.
    container.addObserver(this);
}

// A file still open here belongs to an export that did not finish: it is
// thrown away with its record.
TQRDocExportMDTAsCSV::~TQRDocExportMDTAsCSV()
{
    container.removeObserver(this);
}

// ADC 1 goes to file 2, ADC 0 channels 4 and 5 to file 1, and everything else to file 0; the
// number becomes part of the file name.
uint64_t TQRDocExportMDTAsCSV::fileNumberOf(const MdtSampleHeader& header)
{
    if (header.hwAdcId() == 1)
        return 2;
    if (header.hwAdcId() == 0 && (header.channelId() == 4 || header.channelId() == 5))
        return 1;
    return 0;
}

void TQRDocExportMDTAsCSV::exportDocument()
{
    for (TQRDoc::iterator row = begin; row != end; ++row) {
        const TQRElement element = row.element();
        const uint8_t content = element.variant().content;
        // Only MDT control and data rows feed the container; payloads that fail to decode are
        // skipped without a trace.
        if (content != MV_MDTCTL && content != MV_MDTDATA)
            continue;
        VelmBuf payload;
        element.unwrapPayload(payload);
        const VelmBuf_s& bytes = *payload.record();
        if (content == MV_MDTDATA) {
            MdtDataBlock block;
            if (decodeMdtDataBlock(bytes, &block) == 0)
                container.addDataBlock(block);
        } else if (payload.length() >= 3 && payload.data()[2] == kMdtStartOfTransferId) {
            MdtStartOfTransfer start;
            if (decodeMdtStartOfTransfer(bytes, &start) == 0)
                container.startTransfer(start);
        } else if (payload.length() >= 3 && payload.data()[2] == kMdtEndOfTransferId) {
            MdtEndOfTransfer endOfTransfer;
            if (decodeMdtEndOfTransfer(&bytes, &endOfTransfer) == 0)
                container.endTransfer(endOfTransfer);
        }
    }
    // Only completed transfers are written, so a transfer still open after the last row adds
    // nothing.
    closeAll();
}

void TQRDocExportMDTAsCSV::onTransferStatus(uint8_t, int code)
{
    // The error name lands in the range_units column, leaving 17 fields like the header.
    const std::string line = ",MDTError,,,,,,,,,," + errorName(code) + ",,,,,";
    // Files not yet opened get no error line; each line counts toward the file's line numbers and
    // limit.
    for (auto& [number, file] : files) {
        if (!file->stream.isOpen())
            continue;
        file->stream.line(line);
        ++file->lines;
    }
}

void TQRDocExportMDTAsCSV::onTransferStarted(uint8_t) {}

void TQRDocExportMDTAsCSV::onTransferCompleted(uint8_t transferId)
{
    MDT_Deserialiser* taken = nullptr;
    container.takeTransfer(transferId, &taken);
    // From here the unique_ptr owns the transfer and deletes it on every return below.
    const std::unique_ptr<MDT_Deserialiser> transfer(taken);
    // A set whose structure data is too short for its header writes nothing.
    if (!transfer || transfer->structureVariant() != kMdtSampleSetVariant || transfer->sampleHeader() == nullptr)
        return;
    const MdtSampleHeader header(*transfer->sampleHeader());
    writeSamples(*transfer, header);
}

TQRDocExportMDTAsCSV::OutputRecord& TQRDocExportMDTAsCSV::outputFile(uint64_t number)
{
    // operator[] makes an empty slot on first use, so each number opens once; a failed open is
    // remembered, not retried. Base "out" and number 1 give "out1.mdt.csv".
    std::unique_ptr<OutputRecord>& slot = files[number];
    if (slot)
        return *slot;
    slot = std::make_unique<OutputRecord>();
    slot->number = number;
    slot->path = basePath + std::to_string(number) + ".mdt.csv";
    if (slot->stream.open(slot->path, Platform::OutputFile::Mode::Atomic))
        slot->stream.line(kHeader);
    else
        slot->openFailed = true;
    return *slot;
}

void TQRDocExportMDTAsCSV::writeSamples(MDT_Deserialiser& transfer, const MdtSampleHeader& header)
{
    samplesToWrite = header.samplesTotal();
    OutputRecord& file = outputFile(fileNumberOf(header));
    if (file.openFailed)
        return;
    // Status lines count toward the limit as well; the flag makes report warn.
    if (file.lines > maxLinesPerFile) {
        file.limitReached = true;
        return;
    }
    ++file.lines;

    // Range bounds are scaled by ten to the exponent, e.g. exponent -3 and min 5000 give 5;
    // range_offset is always written as 0.
    const double scale = std::pow(10.0, header.rangeExponent());
    std::string line = format("{},MDTSamples,{},", file.lines, transfer.header.modelId);
    // Start time is divided by 10000 and rounded, e.g. 1234567 prints 123.
    line += format("{:.0f},", double(header.startTime()) / 10000.0);
    line += format("{},", header.channelId());
    line += channelZNQ1Name(header.channelId());
    line += ',';
    line += format("{},{},", header.samplePeriod(), header.samplesTotal());
    line += format("{:.6g},{:.6g},{:.6g},", header.rangeMin() * scale, header.rangeMax() * scale, 0.0);
    line += unitText(header.rangeUnits());
    line += format("{},{},{},{},{},", header.dataBitSize(), header.sampleBitSize(), header.hwAdcId(),
                   header.hwMuxId(), header.ifeed());

    // At most maxSamplesPerRow values are read in order from the data array; any width other than
    // 8, 16 or 32 leaves the sample columns empty.
    samplesToWrite = std::min(samplesToWrite, maxSamplesPerRow);
    ByteReader reader(&transfer.dataArray);
    const uint8_t width = header.dataBitSize();
    if (width == 8 || width == 16 || width == 32) {
        for (uint64_t i = 0; i < samplesToWrite; ++i) {
            const uint32_t value = width == 8 ? reader.readU8() : width == 16 ? reader.readU16() : reader.readU32();
            line += std::to_string(value);
            line += ',';
        }
    }
    file.stream.line(line);
}

void TQRDocExportMDTAsCSV::closeAll()
{
    // Committing moves each file into place; a failure is recorded for report. Files that never
    // opened are skipped.
    for (auto& [number, file] : files)
        if (file->stream.isOpen() && !file->stream.commit())
            file->writeFailed = true;
}

bool TQRDocExportMDTAsCSV::report(LoggerPtr logger)
{
    // A null logger is swapped for one that discards, so the logging below needs no checks.
    if (!logger)
        logger = std::make_shared<NullLogger>();
    bool anyWritten = false;
    bool anyFailed = false;
    outcome_ = {};
    for (const auto& [number, file] : files) {
        if (file->openFailed) {
            logger->log(ErrCode::CouldNotOpen, "Failed to open export file: %s", file->path.c_str());
            noteFileFailure(outcome_, file->stream);
            anyFailed = true;
        } else if (file->writeFailed) {
            logger->log(ErrCode::Generic, "Failed to write export file: %s", file->path.c_str());
            noteFileFailure(outcome_, file->stream);
            anyFailed = true;
        } else {
            outcome_.files.push_back(file->path);
            anyWritten = true;
        }
    }
    if (!anyWritten) {
        logger->log(0, "Export aborted");
        // Refused is chosen only when no file failed either, meaning no sample set was written at
        // all.
        if (!anyFailed) {
            outcome_.result = ExportOutcome::Result::Refused;
            outcome_.reason = "No complete MDT sample set is in view.";
        }
        return false;
    }
    // With some files written and some failed, the written ones are still listed and logged, but
    // the result stays false.
    if (!anyFailed)
        outcome_.result = ExportOutcome::Result::Written;
    for (const auto& [number, file] : files) {
        if (file->openFailed || file->writeFailed)
            continue;
        if (file->limitReached)
            logger->log(kExportWarning, "MDT export: %s is full at %zu lines; later sample sets were not exported",
                        file->path.c_str(), static_cast<size_t>(file->lines));
        logger->log(0, "Exported %zu lines to %s", static_cast<size_t>(file->lines), file->path.c_str());
    }
    return !anyFailed;
}

} // namespace Velmora
