#include "shell/PaneRoom.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace Velmora::Shell {

std::vector<int> paneSizesFor(int available, const std::vector<int>& own, int ownList)
{
    const long total = std::accumulate(own.begin(), own.end(), 0L);
    if (own.empty() || total <= 0)
        return own;
    const int largest = *std::max_element(own.begin(), own.end());
    // The list's room at a scale s of the panes is available - s * total:
    // at least 1.1 * s * largest, or at least its own size.
    const double aboveLargest = available / (total + 1.1 * largest);
    const double keepsOwn = static_cast<double>(available - ownList) / total;
    const double scale = std::max(aboveLargest, keepsOwn);
    if (scale >= 1.0)
        return own;
    std::vector<int> sizes;
    sizes.reserve(own.size());
    for (int size : own)
        sizes.push_back(std::max(0, static_cast<int>(std::floor(size * scale))));
    return sizes;
}

} // namespace Velmora::Shell
