#pragma once
// Export of reassembled MDT sample sets as CSV files.
#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "document/TQRDoc.h"
#include "exports/DocumentExports.h"
#include "platform/OutputFile.h"
#include "protocol/core/Logger.h"
#include "protocol/ktf/Mdt.h"

namespace Velmora {

// Replays the MDT control and data rows of a range into a container of its
// own and writes every completed sample set as one CSV line: its description,
// then its sample values. Lines go to basePath + n + ".mdt.csv", n = 0, 1 or 2
// from the set's hardware ADC id and channel.
class TQRDocExportMDTAsCSV : public IMDT_ContainerObserver {
public:
    // Sample sets after which a file takes no more.
    static constexpr uint64_t kMaxLinesPerFile = 0x100000;

    TQRDocExportMDTAsCSV(std::string basePath, TQRDoc::iterator begin, TQRDoc::iterator end);
    ~TQRDocExportMDTAsCSV() override;
    TQRDocExportMDTAsCSV(const TQRDocExportMDTAsCSV&) = delete;
    TQRDocExportMDTAsCSV& operator=(const TQRDocExportMDTAsCSV&) = delete;

    // Replays the rows, then closes the files. Each file is written under a
    // temporary name and moved into place only when whole.
    void exportDocument();
    // One line per file written, or "Export aborted"; failures to open or
    // write a file and reached line limits too. True when at least one file
    // was written and none failed.
    bool report(LoggerPtr logger);
    // What the export did, once reported.
    const ExportOutcome& outcome() const { return outcome_; }

    void onTransferStatus(uint8_t transferId, int code) override;
    void onTransferStarted(uint8_t transferId) override;
    void onTransferCompleted(uint8_t transferId) override;

    // 2 for ADC 1; 1 for ADC 0 with channel 4 or 5; 0 otherwise.
    static uint64_t fileNumberOf(const MdtSampleHeader& header);

protected:
    struct OutputRecord {
        uint64_t number = 0;
        Platform::OutputFile stream;
        std::string path;
        uint64_t lines = 0;
        bool openFailed = false;
        bool writeFailed = false;
        bool limitReached = false;
    };

    // The record of a file, opened with its header line on first use.
    OutputRecord& outputFile(uint64_t number);
    void writeSamples(MDT_Deserialiser& transfer, const MdtSampleHeader& header);
    void closeAll();

    // Sample sets a file holds before it takes no more.
    uint64_t maxLinesPerFile = kMaxLinesPerFile;

    std::string basePath;
    TQRDoc::iterator begin;
    TQRDoc::iterator end;
    uint64_t maxSamplesPerRow = 1000;
    MDT_Container container;
    uint64_t samplesToWrite = 0;
    std::map<uint64_t, std::unique_ptr<OutputRecord>> files;
    ExportOutcome outcome_;
};

} // namespace Velmora
