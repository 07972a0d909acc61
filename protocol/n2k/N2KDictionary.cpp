/*
 * Wraps the catalogue tables in small handles. N2KPgnInfo resolves a PGN to its record and falls
 * back to record 0 when the lookup fails. It hands out N2KFieldRef values that point into the
 * field table, starting at that record's first field index. Each field ref keeps a pointer to its
 * N2KPgnInfo and reads the owner's key-field record, which field() looks up before building the
 * ref, so a ref must not outlive its owner. pgnGroupTable expands fixed PGN runs into a map on
 * first use.
 */
#include "protocol/n2k/N2KDictionary.h"

#include <initializer_list>
#include <utility>

#include "platform/Format.h"

namespace Velmora {

namespace {

// Records 0 and 1 stand for every PGN the catalogue does not define.
bool isUndefinedRecord(const LibN2KPgn_s* def)
{
    // Both records stand for PGNs without a definition of their own. pgnTableIndex returns 1 for
    // the fast-packet blocks and 0 for anything else, so isKnown, name and fieldCount treat the
    // two records alike.
    return def->recordIndex == 0 || def->recordIndex == 1;
}

const LibN2KPgn_s* definitionFor(uint32_t pgn)
{
    const LibN2KPgn_s* def = findPgnDefinition(pgn);
    // Never returns null, so every N2KPgnInfo method may read def without checking it.
    return def != nullptr ? def : &libN2KPgnTable[0];
}

} // namespace

N2KDDRef::N2KDDRef() : N2KDDRef(N2KDD::Undefined) {}


// Points at field entry 0 rather than null, so bitLength, name and ddRef stay readable. The null
// owner and valid false mark this ref, and both key-field tests return false for it.
N2KFieldRef::N2KFieldRef() : ownerInfo(nullptr), fieldDef(&libN2KFieldTable[0]), fieldIndex(0), valid(false) {}

N2KFieldRef::N2KFieldRef(const N2KPgnInfo* owner, const LibN2KField_s* field, uint8_t index, bool isValid)
    : ownerInfo(owner), fieldDef(field), fieldIndex(index), valid(isValid)
{
}

bool N2KFieldRef::isInstanceField() const
{
    if (ownerInfo == nullptr)
        return false;
    const LibN2KKeyFields_s* key = ownerInfo->keyFields();
    // A field is the instance field when its position in the PGN equals the key record's
    // instanceField. The owner's field() fills that record before any ref it hands out exists.
    return key != nullptr && key->instanceField == fieldIndex;
}

bool N2KFieldRef::isTypeField() const
{
    if (ownerInfo == nullptr)
        return false;
    const LibN2KKeyFields_s* key = ownerInfo->keyFields();
    return key != nullptr && key->typeField == fieldIndex;
}

N2KPgnInfo::N2KPgnInfo() : def(&libN2KPgnTable[0]), pgnValue(0), keyRecord(nullptr), keyFieldsLookedUp(false) {}

N2KPgnInfo::N2KPgnInfo(uint32_t pgn)
    : def(definitionFor(pgn)), pgnValue(pgn), keyRecord(nullptr), keyFieldsLookedUp(false)
{
}

bool N2KPgnInfo::setPgn(uint32_t pgn)
{
    def = definitionFor(pgn);
    pgnValue = pgn;
    keyRecord = nullptr;
    // Clearing the cache makes the next field() call look up the key fields of the new definition.
    keyFieldsLookedUp = false;
    return !isUndefinedRecord(def);
}

const char* N2KPgnInfo::name() const
{
    return isUndefinedRecord(def) ? kUnknownPgnName : def->name;
}

std::string pgnNameOf(const N2KPgnInfo& info)
{
    if (info.isKnown())
        return info.name();
    return format("{} ({})", kUnknownPgnName, info.pgn());
}

std::string pgnNameOf(uint32_t pgn)
{
    return pgnNameOf(N2KPgnInfo(pgn));
}

bool N2KPgnInfo::isSingleFrame() const
{
    return (def->flagsB & kN2KSingleFrameFlag) != 0;
}

bool N2KPgnInfo::isKnown() const
{
    return !isUndefinedRecord(def);
}

uint32_t N2KPgnInfo::fieldCount() const
{
    if (isUndefinedRecord(def))
        return 0;
    // A record's fields run up to the next record's first field, or to the end of the field table
    // for the last record. For example, if record 5 starts at field 40 and record 6 at field 47,
    // the count is 7. This holds only while recordIndex matches the table position and the field
    // starts rise with it.
    const uint32_t next = def->recordIndex + 1;
    const uint32_t end = next < libN2KPgnTableSize ? libN2KPgnTable[next].firstFieldIndex
                                                   : static_cast<uint32_t>(libN2KFieldTableSize);
    return end - def->firstFieldIndex;
}

N2KFieldRef N2KPgnInfo::field(uint8_t i) const
{
    // The lookup is lazy and cached through the mutable members. It is keyed by the definition's
    // own PGN, so every PGN of a ranged record shares one key record.
    if (!keyFieldsLookedUp) {
        keyRecord = findKeyFields(def->pgn);
        keyFieldsLookedUp = true;
    }
    const uint16_t index = static_cast<uint16_t>(def->firstFieldIndex + i);
    // Past the end of the field table, the ref is marked invalid and points at entry 0, so its
    // accessors remain readable.
    if (index < libN2KFieldTableSize)
        return N2KFieldRef(this, &libN2KFieldTable[index], i, true);
    return N2KFieldRef(this, &libN2KFieldTable[0], i, false);
}

const std::unordered_map<uint32_t, PgnGroup>& pgnGroupTable()
{
    // (first, last, group): inclusive kRuns of catalogue PGNs; a run holds only
    // PGNs that the catalogue defines.
    struct Run {
        uint32_t first;
        uint32_t last;
        PgnGroup group;
    };
    // The lambda builds the map once, on the first call; C++ guarantees that a function-local
    // static is initialised only once, even across threads.
    static const std::unordered_map<uint32_t, PgnGroup> table = [] {
        using G = PgnGroup;
        static constexpr Run kRuns[] = {
            // Navigation
            {127233, 127233, G::Navigation}, {127237, 127237, G::Navigation},
            {127245, 127245, G::Navigation}, {127250, 127252, G::Navigation},
            {127257, 127258, G::Navigation}, {128000, 128001, G::Navigation},
            {128259, 128259, G::Navigation}, {128267, 128267, G::Navigation},
            {128275, 128275, G::Navigation}, {128520, 128520, G::Navigation},
            {129025, 129029, G::Navigation}, {129044, 129045, G::Navigation},
            {129283, 129285, G::Navigation}, {129291, 129291, G::Navigation},
            {129301, 129302, G::Navigation}, {129538, 129542, G::Navigation},
            {129545, 129547, G::Navigation}, {129549, 129551, G::Navigation},
            {129556, 129556, G::Navigation}, {130052, 130054, G::Navigation},
            {130064, 130074, G::Navigation}, {130576, 130578, G::Navigation},
            // Engine
            {127488, 127491, G::Engine}, {127493, 127498, G::Engine},
            {128002, 128003, G::Engine}, {128006, 128008, G::Engine},
            // Electrical
            {127500, 127514, G::Electrical}, {127744, 127751, G::Electrical},
            {130330, 130330, G::Electrical}, {130560, 130566, G::Electrical},
            // Environmental
            {128792, 128793, G::Environmental}, {130306, 130306, G::Environmental},
            {130310, 130316, G::Environmental}, {130320, 130324, G::Environmental},
            {130329, 130329, G::Environmental},
            // AIS
            {129038, 129041, G::AIS}, {129792, 129816, G::AIS},
            // Entertainment
            {130568, 130575, G::Entertainment}, {130579, 130586, G::Entertainment},
            // System / Network
            {59392, 59392, G::SystemNetwork}, {59904, 59904, G::SystemNetwork},
            {60160, 60160, G::SystemNetwork}, {60416, 60416, G::SystemNetwork},
            {60928, 60928, G::SystemNetwork}, {65240, 65240, G::SystemNetwork},
            {126208, 126208, G::SystemNetwork}, {126464, 126464, G::SystemNetwork},
            {126983, 126988, G::SystemNetwork}, {126992, 126993, G::SystemNetwork},
            {126996, 126996, G::SystemNetwork}, {126998, 126998, G::SystemNetwork},
            {129033, 129033, G::SystemNetwork},
            // Proprietary
            {61184, 61184, G::Proprietary}, {65280, 65280, G::Proprietary},
            {126720, 126720, G::Proprietary}, {130816, 130816, G::Proprietary},
            // Other
            {128538, 128538, G::Other}, {128768, 128769, G::Other},
            {128776, 128778, G::Other}, {128780, 128780, G::Other},
            {130060, 130061, G::Other}, {130567, 130567, G::Other},
        };
        std::unordered_map<uint32_t, PgnGroup> map;
        // Each inclusive run adds every PGN within it, so {127250, 127252} adds three keys.
        // emplace keeps the first group if a PGN appears in two runs.
        for (const Run& run : kRuns)
            for (uint32_t pgn = run.first; pgn <= run.last; ++pgn)
                map.emplace(pgn, run.group);
        return map;
    }();
    return table;
}

PgnGroup pgnGroupOf(uint32_t pgn)
{
    const auto& table = pgnGroupTable();
    const auto it = table.find(pgn);
    // A PGN in no run, such as 0, falls to Other.
    return it == table.end() ? PgnGroup::Other : it->second;
}

const std::array<PgnGroup, 9>& allPgnGroups()
{
    // The groups are listed in enumeration order, so entry i holds the group whose value is i.
    static constexpr std::array<PgnGroup, 9> kGroups = {
        PgnGroup::Navigation,    PgnGroup::Engine,        PgnGroup::Electrical,
        PgnGroup::Environmental, PgnGroup::AIS,           PgnGroup::Entertainment,
        PgnGroup::SystemNetwork, PgnGroup::Proprietary,   PgnGroup::Other,
    };
    return kGroups;
}

std::string_view pgnGroupName(PgnGroup group)
{
    switch (group) {
    case PgnGroup::Navigation: return "Navigation";
    case PgnGroup::Engine: return "Engine";
    case PgnGroup::Electrical: return "Electrical";
    case PgnGroup::Environmental: return "Environmental";
    case PgnGroup::AIS: return "AIS";
    case PgnGroup::Entertainment: return "Entertainment";
    case PgnGroup::SystemNetwork: return "System / Network";
    case PgnGroup::Proprietary: return "Proprietary";
    case PgnGroup::Other: return "Other";
    }
    // Reached only for a value outside the enumerators, such as one cast from an out-of-range
    // byte.
    return "Unknown";
}

} // namespace Velmora
