#pragma once
// The grid of one log element, made by the adapter of its message kind.
#include "adapters/JxcWrapperInfo.h"
#include "document/TQRElement.h"
#include "grid/IGrid.h"

namespace Velmora {

// What outer message the element's content came in, from its kinds and bytes.
JxcWrapperInfo jxcWrapperInfoOf(const TQRElement& element);

// A new grid on every call, never empty; a kind without an adapter of its own
// is shown as bytes. Exceptions of the adapters pass to the caller.
GridPtr makeElementGrid(const TQRElement& element);

} // namespace Velmora
