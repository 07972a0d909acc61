#pragma once
// Where the document's Playback command opens the Playback dialog: the
// program's launcher runs the dialog; tests put their own in its place.
#include "protocol/core/Logger.h"

class QWidget;

namespace Velmora {
class TQRDoc;
}

namespace Velmora::Shell {

class IPlaybackLauncher {
public:
    virtual ~IPlaybackLauncher() = default;
    // Runs the modal Playback dialog over the document's rows in view, with
    // the application's message log; returns when the dialog has closed.
    virtual void runPlayback(TQRDoc& doc, LoggerPtr logger, QWidget* parent) = 0;
};

// Runs the Playback dialog with the installed ports.
class PlaybackDialogLauncher : public IPlaybackLauncher {
public:
    void runPlayback(TQRDoc& doc, LoggerPtr logger, QWidget* parent) override;
};

} // namespace Velmora::Shell
