#pragma once
// File > Open Tx/Rx Pair apart from its window: the file asked for and its
// partner, the questions when either name or partner is missing or the merged
// file exists, the merge with its progress, and what the user is told of it.
#include "exports/DocumentExports.h"
#include "protocol/core/Logger.h"
#include "shell/OpenLogsWindow.h"
#include "shell/Ports.h"

namespace Velmora::Shell {

// The file dialog's filter.
inline constexpr char kTxRxPairFilter[] = "Velmora Tx/Rx TQR Files (*.rx.tqr;*.tx.tqr)|*.rx.tqr;*.tx.tqr|All TQR "
                                          "Files (*.tqr)|*.tqr|All Files (*.*)|*.*||";

class TxRxPairLogic {
public:
    // The file dialogs, message box, clock and settings ports must be installed; the
    // logger takes the merge's own lines (without one nothing is merged).
    TxRxPairLogic(IOpenLogsWindow& window, const Ports& ports, LoggerPtr logger);

    // Asks for either file of a pair base.rx.tqr / base.tx.tqr, merges the
    // two into base.merged.tqr beside them and opens that. A file not named as
    // one of a pair, or whose partner is missing, may be opened on its own.
    void run();

private:
    // True when the merged file was written whole; load failures pass as
    // DesktopErr.
    bool merge(const std::string& rx, const std::string& tx, const std::string& merged, ExportOutcome& outcome);
    MessageAnswer ask(const std::string& question);
    void tell(const std::string& text, MessageIcon icon);

    IOpenLogsWindow& window;
    const Ports ports;
    const LoggerPtr logger;
};

} // namespace Velmora::Shell
