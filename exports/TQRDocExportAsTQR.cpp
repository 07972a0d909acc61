#include "exports/TQRDocExportAsTQR.h"

#include <algorithm>

#include "document/TQRDocParser.h"
#include "document/TQRDocScanner.h"
#include "document/TQRElement.h"
#include "exports/TxRxMerge.h"
#include "protocol/core/ByteRead.h"
#include "protocol/core/DesktopErr.h"
#include "protocol/ktf/KtfCodec.h"
#include "protocol/ktf/KtfCommand.h"
#include "protocol/ktf/MsgVariant.h"

namespace Velmora {

namespace {

// Payload of a direction tag that clears the direction (any value but the two).
constexpr uint8_t kNoDirection = 2;

// What a row becomes in the file.
enum class RowForm { Skip, Tag, Raw, Frame };

RowForm formOf(const TQRElement& element, bool framesInView)
{
    const ElementVariant kind = element.variant();
    if (kind.content == MV_TQR) {
        // The writer writes its own version and time tags.
        if (element.length() == 0 || element.data()[0] == TqrTag::Version || element.data()[0] == TqrTag::TimeUtc)
            return RowForm::Skip;
        return RowForm::Tag;
    }
    // Logged frames in view are reassembled again when the file is read.
    if (element.assembled() && framesInView)
        return RowForm::Skip;
    if (kind.container == MV_N183 || kind.content == MV_BINARY || kind.content == MV_ASCII)
        return RowForm::Raw;
    return RowForm::Frame;
}

// What the reader's device clocks add to the element time when it reads this
// message (the message's own 16- and 32-bit clocks). A CAN packet's clock
// counts only when its checksum held.
void applyDeviceClocks(TimestampTracker& clock, const uint8_t* bytes, size_t length, bool checksumOk)
{
    const VelmBufView view{bytes, length};
    if (length >= 2 && checksumOk) {
        const int layout = validateKtfFrame(view);
        const bool bad = layout != 0 && layout != ErrCode::JxcResponseError;
        if (!bad && elementVariantOf(view, true).content == MV_CANPACKET95 && length >= 4)
            clock.addDeviceTime16(ktf95Time(view));
    }
    const uint8_t command = length > 0 ? bytes[0] : 0;
    if (command == KtfCommand::N2kWithTime && length >= 12)
        clock.addDeviceTime32(ByteRead::u32At(view, 8));
    else if (command == KtfCommand::N2kReassembled && length >= kN2kReassembledHeaderLength)
        clock.addDeviceTime32(ktfD0Time(view));
}

} // namespace

TQRDocExportAsTQR::TQRDocExportAsTQR(std::string file, TQRDoc::iterator first, TQRDoc::iterator last)
    : path(std::move(file)), begin(first), end(last)
{
    if (const TQRDoc* doc = begin.document()) {
        if (doc->selectedTimeSource() != 0)
            base = doc->selectedTimeBase().value();
        else if (doc->timeSourceCount() > 1 && !doc->timeTags().empty())
            base = doc->timeTags().front().value();
    }
}

// An output still open here belongs to an export that did not finish: it is
// thrown away, never moved into place.
TQRDocExportAsTQR::~TQRDocExportAsTQR() = default;

void TQRDocExportAsTQR::writeTimeTag(uint64_t ticks)
{
    TqrWriter(output).writeTimeTag(ticks);
}

void TQRDocExportAsTQR::writeEscaped(const uint8_t* bytes, size_t length)
{
    TqrWriter(output).writeEscaped(bytes, length);
}

uint64_t TQRDocExportAsTQR::rowTicks(const TQRDoc::iterator& row) const
{
    return row.element().timestamp().value() + base;
}

bool TQRDocExportAsTQR::exportDocument(LoggerPtr logger, ProgressCallback progress)
{
    if (!logger)
        logger = std::make_shared<NullLogger>();
    outcome_ = {};
    if (!output.open(path, Platform::OutputFile::Mode::Atomic)) {
        logger->log(ErrCode::CouldNotOpen, "TQR Export: failed to open file \"%s\"", path.c_str());
        noteFileFailure(outcome_, output);
        return false;
    }
    TqrWriter writer(output);
    const uint64_t opening = begin != end ? rowTicks(begin) : 0;
    writer.writeTimeTag(opening);
    writer.writeVersionTag();

    const TQRDoc* doc = begin.document();
    const bool framesInView = doc != nullptr && doc->filters()->viewFlags().showFastPacketFrames();
    const uint64_t total = progress && end.position() > begin.position() ? end.position() - begin.position() : 0;

    // The reader's clock over what has been written, so that each time tag
    // leaves room for what the message's own device clock will add.
    TimestampTracker clock;
    clock.addTimeTag(opening);
    uint64_t lastTag = opening;
    uint8_t direction = 0;
    uint64_t j = 0;
    for (TQRDoc::iterator row = begin; row != end; ++row, ++j) {
        if (progress && j % 100 == 0 && !progress(j, total)) {
            output.discard();
            logger->log(0, "TQR Export: cancelled by user at %zu/%zu", static_cast<size_t>(j),
                        static_cast<size_t>(total));
            outcome_.result = ExportOutcome::Result::Cancelled;
            return false;
        }
        const TQRElement element = row.element();
        const RowForm form = formOf(element, framesInView);
        if (form == RowForm::Skip)
            continue;

        const uint8_t d = element.direction();
        if (d != direction) {
            if (d == Direction::Rx)
                writer.writeDirectionTag(TqrDirection::Received);
            else if (d == Direction::Tx)
                writer.writeDirectionTag(TqrDirection::Transmitted);
            else if (d == Direction::None)
                writer.writeDirectionTag(kNoDirection);
            direction = d;
        }

        const uint64_t wanted = rowTicks(row);
        uint64_t tag = wanted;
        const bool hasBytes = element.data() != nullptr && element.length() != 0;
        const bool checksumOk = element.variant().content != MV_KTFXC;
        if (form == RowForm::Frame && hasBytes) {
            TimestampTracker after = clock;
            after.currentMs = 0;
            applyDeviceClocks(after, element.data(), element.length(), checksumOk);
            const uint64_t added = uint64_t(after.currentMs) * kTicksPerMs;
            tag = wanted - opening >= added ? wanted - added : opening;
        }
        // Time tags never go back: the reader counts that as a conflict.
        tag = std::max(tag, lastTag);
        writer.writeTimeTag(tag);
        clock.addTimeTag(tag);
        lastTag = tag;

        if (!hasBytes)
            continue;
        if (form == RowForm::Tag) {
            writer.writeTag(element.data()[0], element.data() + 1, element.length() - 1u);
        } else if (form == RowForm::Raw) {
            writer.writeEscaped(element.data(), element.length());
        } else {
            writer.writeElementData(element);
            applyDeviceClocks(clock, element.data(), element.length(), checksumOk);
        }
        if (output.failed())
            break; // the disk is full or gone; the rest cannot be written
    }
    if (!output.commit()) {
        logger->log(ErrCode::Generic, "TQR Export: failed to write file \"%s\"", path.c_str());
        noteFileFailure(outcome_, output);
        return false;
    }
    outcome_.result = ExportOutcome::Result::Written;
    outcome_.files.push_back(path);
    if (progress)
        progress(j, total);
    logger->log(0, "TQR Export: wrote %zu messages to \"%s\"", static_cast<size_t>(j), path.c_str());
    return true;
}

} // namespace Velmora
