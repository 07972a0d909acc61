#pragma once
// The log entry codes of the exports.

namespace Velmora {

// Code of the message-log entries by which an export warns (a cap reached, a
// name refused): shown apart from results (0) and failures (negative).
constexpr int kExportWarning = 1;

} // namespace Velmora
