#include "shell/qt/PlaybackLauncher.h"

#include "shell/qt/PlaybackDialog.h"

namespace Velmora::Shell {

void PlaybackDialogLauncher::runPlayback(TQRDoc& doc, LoggerPtr logger, QWidget* parent)
{
    // The dialog is modal, so the document outlives it.
    runPlaybackDialog(parent, doc, std::move(logger));
}

} // namespace Velmora::Shell
