/*
 * Builds maps from logged source addresses to new ones, so replayed frames stay off addresses live
 * devices use, plus a map sending every logged address to system instance 15. Both source-address
 * functions take the distinct logged addresses in ascending order, mark every address already
 * taken in a 256-bit set, then let assignFree hand out the lowest untaken addresses from 0 to 253.
 */
#include "playback/AddressRemap.h"

#include <algorithm>
#include <bitset>

namespace Velmora {

namespace {

constexpr uint8_t kNoAddress = 255;
constexpr unsigned kLastAssignable = 253; // 254 is the null address
constexpr uint8_t kFreeSystemInstance = 15;

// The logged addresses in ascending order, each once, 255 left out.
std::vector<uint8_t> loggedAddresses(const std::vector<uint8_t>& logged)
{
    // The bitset drops duplicates and yields addresses in ascending order when walked.
    std::bitset<256> present;
    for (uint8_t a : logged)
        present.set(a);
    present.reset(kNoAddress);
    std::vector<uint8_t> result;
    for (unsigned a = 0; a < 256; ++a)
        if (present.test(a))
            result.push_back(static_cast<uint8_t>(a));
    return result;
}

// Gives each live logged address without an entry the lowest free address.
void assignFree(AddressMap& map, std::bitset<256>& used, const AddressSet& live,
                const std::vector<uint8_t>& addresses)
{
    // Taken addresses stay taken, so the search resumes from the last one given instead of
    // starting again at 0.
    unsigned next = 0;
    for (uint8_t a : addresses) {
        if (map.count(a) || !live.count(a))
            continue;
        while (next <= kLastAssignable && used.test(next))
            ++next;
        // Once all of 0-253 are taken, the remaining clashing addresses get no entry.
        if (next > kLastAssignable)
            return;
        map[a] = static_cast<uint8_t>(next);
        used.set(next);
    }
}

} // namespace

AddressMap computeSourceAddressRemap(const AddressSet& live, const std::vector<uint8_t>& logged)
{
    const std::vector<uint8_t> addresses = loggedAddresses(logged);
    std::bitset<256> used;
    for (uint8_t a : live)
        used.set(a);
    for (uint8_t a : addresses)
        used.set(a);
    AddressMap map;
    assignFree(map, used, live, addresses);
    return map;
}

AddressMap updateSourceAddressRemap(const AddressMap& current, const AddressSet& live,
                                    const std::vector<uint8_t>& logged)
{
    const std::vector<uint8_t> addresses = loggedAddresses(logged);
    std::bitset<256> used;
    for (uint8_t a : live)
        used.set(a);
    for (uint8_t a : addresses) {
        const auto it = current.find(a);
        // A mapped address reserves its target, not itself. With current {10→0}, live {10, 11} and
        // logged 10 and 11, used is {10, 11, 0}, so 11 gets 1.
        used.set(it != current.end() ? it->second : a);
    }
    AddressMap map = current;
    assignFree(map, used, live, addresses);
    return map;
}

AddressMap computeSystemInstanceRemap(const std::vector<uint8_t>& logged)
{
    AddressMap map;
    for (uint8_t a : loggedAddresses(logged))
        map[a] = kFreeSystemInstance;
    return map;
}

} // namespace Velmora
