#include "document/TQRDoc.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <mutex>

#include "document/TqrFormat.h"
#include "platform/Threads.h"
#include "protocol/core/DesktopErr.h"

namespace Velmora {

namespace {

// Bytes of the file each thread reads at a time.
constexpr uint64_t kReadPiece = uint64_t(8) << 20;

// The group of each content kind, looked up once; -1 for kinds without one.
std::array<int8_t, 256> makeGroupTable()
{
    std::array<int8_t, 256> t {};
    for (size_t kind = 0; kind < t.size(); ++kind) {
        const std::optional<MsgVariantGroup> group = findMsgVariantGroup(static_cast<uint8_t>(kind));
        t[kind] = group ? static_cast<int8_t>(*group) : int8_t(-1);
    }
    return t;
}
const std::array<int8_t, 256> kGroupOfKind = makeGroupTable();

} // namespace

uint32_t viewModeFor(const GroupCounts& c)
{
    uint64_t total = uint64_t(c.nmea0183) + c.nmea2000 + c.ktfJxc + c.canPacket + c.other;
    if (total == 0)
        return ViewMode::Generic;
    uint64_t t = total / 2 + 1;
    if (c.nmea2000 >= t)
        return ViewMode::Nmea2000;
    if (c.nmea0183 >= t)
        return ViewMode::Nmea0183;
    if (c.ktfJxc >= t / 2)
        return ViewMode::KtfJxc;
    if (c.canPacket >= t / 2)
        return ViewMode::CanPacket;
    return ViewMode::Generic;
}

TQRDoc::TQRDoc() : docFilters(std::make_shared<TQRDocFilters>()), logger_(std::make_shared<NullLogger>())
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
    rows.clear();
    loadRows.reset();
    docFilters = std::make_shared<TQRDocFilters>();
    store.clear();
    keptTimeTags.clear();
    keptTimeTags.reserve(10);
    buffer_.reset();
    size_ = 0;
    for (auto* c : {&counters.nmea0183, &counters.nmea2000, &counters.ktfJxc, &counters.canPacket,
                    &counters.mdt, &counters.other})
        c->store(0);
    columnSet.clear();
}

unsigned TQRDoc::loadThreads() const
{
    return loadOptions.threads > 0 ? loadOptions.threads : Platform::workerThreads();
}

// ---- The file ----

void TQRDoc::readDocument(const char* path)
{
    reset();
    std::unique_lock guard(elementLock);
    path_ = path ? path : "";

    Platform::InputFile file(path);
    if (!file.isOpen())
        throw DesktopErr(ErrCode::CouldNotOpen, "TQRDoc::readDocument - could not open file");

    uint64_t length = Platform::fileSize(file);
    if (length == 0)
        throw DesktopErr(ErrCode::EmptyOrUnrecognised, "TQRDoc::readDocument - file is empty");
    if (length > kMaxDocumentSize)
        throw DesktopErr(ErrCode::FileTooLarge, "TQRDoc::readDocument - file is too large");

    // Not zero-filled: every byte up to the count read is overwritten.
    Platform::PageBuffer bytes(length + 1);
    uint64_t got = 0;
    const unsigned threads = loadThreads();
    if (threads > 1 && length >= 2 * kReadPiece) {
        // Pieces read side by side: filling fresh memory costs the kernel as
        // much as the copy, and every core can share in it. The document is
        // what came before the first piece that came short.
        const size_t pieces = static_cast<size_t>((length + kReadPiece - 1) / kReadPiece);
        std::vector<uint64_t> counts(pieces, 0);
        Platform::parallelFor(threads, pieces, [&](size_t i) {
            const uint64_t at = uint64_t(i) * kReadPiece;
            const uint64_t n = std::min<uint64_t>(kReadPiece, length - at);
            bytes.prepare(at, n);
            counts[i] = file.readAt(at, bytes.data() + at, n);
        });
        for (size_t i = 0; i < pieces; ++i) {
            got += counts[i];
            if (counts[i] < std::min<uint64_t>(kReadPiece, length - uint64_t(i) * kReadPiece))
                break;
        }
    } else {
        // Pages set up in one call before the copy, not one fault each
        // during it: on virtual machines a fault can cost microseconds.
        bytes.prepare(0, length);
        got = file.read(bytes.data(), length);
    }
    // A read error part-way would otherwise load a silently truncated document.
    if (file.failed())
        throw DesktopErr(ErrCode::CouldNotOpen, "TQRDoc::readDocument - could not read file");
    bytes.data()[got] = 0;
    file.close();
    buffer_ = std::move(bytes);
    size_ = got;
    store.setFile(buffer_.data(), size_);

    // The member, not logger(): that would take elementLock again.
    std::string name = Platform::splitPath(path_).fileName;
    logger_->log(0, "Read TQR file \"%s\"", name.c_str());
    logger_->log(0, "Size = %llu bytes (%.3lf MBytes)", static_cast<unsigned long long>(size_),
                 static_cast<double>(size_) / 1048576.0);
}

uint8_t* TQRDoc::data()
{
    std::shared_lock guard(elementLock);
    return buffer_.data();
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
    return Platform::splitPath(path()).fileName;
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

// ---- Elements ----

void TQRDoc::addElement(TQRElement&& element)
{
    if (element.variant().isHidden()) {
        GroupCounts c;
        countInto(c, MV_HIDDEN);
        addCounts(c);
        return;
    }
    std::unique_lock guard(elementLock);
    appendLocked(element);
}

void TQRDoc::addElement(std::unique_ptr<TQRElement> element)
{
    if (element)
        addElement(std::move(*element));
}

void TQRDoc::addElements(std::span<TQRElement> elements)
{
    std::unique_lock guard(elementLock);
    for (TQRElement& e : elements) {
        if (e.variant().isHidden()) {
            GroupCounts c;
            countInto(c, MV_HIDDEN);
            addCounts(c);
        } else {
            appendLocked(e);
        }
    }
}

void TQRDoc::countInto(GroupCounts& c, uint8_t content)
{
    // Hidden elements are counted (but not stored) with the KTF/JXC ones.
    if (content == MV_HIDDEN) {
        ++c.ktfJxc;
        return;
    }
    // Log tags, and kinds without a group, count in none.
    switch (kGroupOfKind[content]) {
    case MVG_N183: ++c.nmea0183; break;
    case MVG_KTF_JXC: ++c.ktfJxc; break;
    case MVG_N2K: ++c.nmea2000; break;
    case MVG_CAN_PACKETS: ++c.canPacket; break;
    case MVG_UNCLASSIFIED:
    case MVG_ASCII:
    case MVG_BINARY: ++c.other; break;
    default: break;
    }
    if (content == MV_MDTCTL || content == MV_MDTDATA)
        ++c.mdt;
}

void TQRDoc::addCounts(const GroupCounts& c)
{
    // Relaxed adds: only the loading thread writes the counters.
    auto add = [](std::atomic<uint32_t>& counter, uint32_t n) {
        if (n != 0)
            counter.store(counter.load(std::memory_order_relaxed) + n, std::memory_order_relaxed);
    };
    add(counters.nmea0183, c.nmea0183);
    add(counters.nmea2000, c.nmea2000);
    add(counters.ktfJxc, c.ktfJxc);
    add(counters.canPacket, c.canPacket);
    add(counters.mdt, c.mdt);
    add(counters.other, c.other);
}

namespace {

// Where countInto counts each kind, looked up once: its place in a
// KindTotals (kNoGroup when in none) and whether it counts as MDT too.
enum KindTotal : uint8_t { kN183, kN2k, kKtfJxc, kCanPacket, kOther, kNoGroup, kKindTotals };
struct KindPlaces {
    uint8_t total[256];
    uint32_t mdtMask[256]; // all ones for an MDT kind
};

// Made by countInto itself (private, so passed in): the two cannot disagree.
template <typename CountInto>
KindPlaces makeKindPlaces(CountInto countInto)
{
    KindPlaces places {};
    for (unsigned kind = 0; kind < 256; ++kind) {
        GroupCounts one;
        countInto(one, static_cast<uint8_t>(kind));
        places.total[kind] = one.nmea0183 ? kN183
                           : one.nmea2000 ? kN2k
                           : one.ktfJxc   ? kKtfJxc
                           : one.canPacket ? kCanPacket
                           : one.other    ? kOther
                                          : kNoGroup;
        places.mdtMask[kind] = one.mdt ? ~uint32_t(0) : 0;
    }
    return places;
}
} // namespace

void TQRDoc::addKindCounts(const uint32_t* perKind)
{
    // Every kind added to its group's total, without a test of its own: the
    // parse hands in the counts of each stretch of the file, mostly zero.
    static const KindPlaces places = makeKindPlaces(countInto);
    uint32_t totals[kKindTotals] = {};
    uint32_t mdt = 0;
    for (unsigned kind = 0; kind < 256; ++kind) {
        totals[places.total[kind]] += perKind[kind];
        mdt += perKind[kind] & places.mdtMask[kind];
    }
    addCounts(GroupCounts {totals[kN183], totals[kN2k], totals[kKtfJxc], totals[kCanPacket], mdt, totals[kOther]});
}

void TQRDoc::appendLocked(const TQRElement& e)
{
    store.append(e);
    GroupCounts c;
    countInto(c, e.variant().content);
    addCounts(c);
}

void TQRDoc::keepTimeTagLocked(TimeTicks t)
{
    if (keptTimeTags.size() < 10)
        keptTimeTags.push_back(t);
}

void TQRDoc::addTimeTag(TimeTicks t)
{
    std::unique_lock guard(elementLock);
    keepTimeTagLocked(t);
}

std::vector<TimeTicks> TQRDoc::timeTags() const
{
    std::shared_lock guard(elementLock);
    return keptTimeTags;
}

uint32_t TQRDoc::elementCount() const
{
    std::shared_lock guard(elementLock);
    return store.size();
}

GroupCounts TQRDoc::groupCounts() const
{
    return GroupCounts {counters.nmea0183.load(), counters.nmea2000.load(), counters.ktfJxc.load(),
                        counters.canPacket.load(), counters.mdt.load(), counters.other.load()};
}

TQRElement TQRDoc::elementAt(uint32_t index) const
{
    std::shared_lock guard(elementLock);
    if (index >= store.size())
        return TQRElement();
    return store.element(index);
}

// ---- Observers ----

void TQRDoc::addObserver(ITQRDocObserver* observer)
{
    std::unique_lock guard(elementLock);
    if (!observer || std::find(observers.begin(), observers.end(), observer) != observers.end())
        return;
    observers.push_back(observer);
}

void TQRDoc::removeObserver(ITQRDocObserver* observer)
{
    std::unique_lock guard(elementLock);
    observers.erase(std::remove(observers.begin(), observers.end(), observer), observers.end());
}

void TQRDoc::selectRow(uint32_t row)
{
    iterator it;
    {
        std::shared_lock guard(indexLock);
        it = iterator(row, rows.empty() ? nullptr : this);
    }
    // A copy, so that an observer may register or remove observers while called.
    std::vector<ITQRDocObserver*> targets;
    {
        std::shared_lock guard(elementLock);
        targets = observers;
    }
    for (ITQRDocObserver* o : targets)
        o->onElementSelected(it);
}

// ---- Time sources ----

void TQRDoc::buildTimeSources()
{
    std::unique_lock guard(elementLock);
    timeSources.clear();
    timeSources.push_back(TimeTicks(0));
    if (!keptTimeTags.empty())
        timeSources.push_back(keptTimeTags.front());
    // An index kept from an earlier load could point past the new sources.
    selectedSource.store(0);
}

uint64_t TQRDoc::timeSourceCount() const
{
    std::shared_lock guard(elementLock);
    return timeSources.size();
}

void TQRDoc::selectTimeSource(uint64_t index)
{
    std::shared_lock guard(elementLock);
    if (index < timeSources.size())
        selectedSource.store(index);
}

std::string TQRDoc::timeSourceName(uint64_t index) const
{
    std::shared_lock guard(elementLock);
    if (index >= timeSources.size())
        return "Invalid Time Source ID";
    if (index == 0)
        return "Zero Offset (default)";
    return formatTime(timeSources[index].value(), kTimePatternClock);
}

TimeTicks TQRDoc::selectedTimeBase() const
{
    uint64_t selected = selectedSource.load();
    if (selected == 0)
        return TimeTicks(0);
    std::shared_lock guard(elementLock);
    return selected < timeSources.size() ? timeSources[selected] : TimeTicks(0);
}

// ---- Columns ----

void TQRDoc::rebuildColumns()
{
    columnSet.fillForViewMode(mode.load());
}

} // namespace Velmora
