#pragma once
// The Playback dialog's window: the controls over PlaybackDialogLogic, its
// 100 ms timer, and the entry the document's Playback command calls.
#include <QDialog>

#include <map>
#include <memory>

#include "document/TQRDoc.h"
#include "protocol/core/Logger.h"
#include "shell/PlaybackDialogLogic.h"
#include "shell/Ports.h"

class QAbstractButton;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QTableWidget;
class QTimer;

namespace Velmora::Shell {

class PlaybackDialog : public QDialog {
    Q_OBJECT

public:
    // The document must keep its rows while the dialog runs; the logger
    // (the application's message log) may be null.
    PlaybackDialog(std::shared_ptr<const TQRDoc> document, LoggerPtr logger, const Ports& ports,
                   QWidget* parent = nullptr);
    ~PlaybackDialog() override;

    // A control by its id (PlaybackControl), null for an unknown id.
    QWidget* control(int id) const;
    QTableWidget* remapList() const { return remap; }
    const PlaybackDialogLogic& logic() const { return *logic_; }

public slots:
    // Close, Escape and the window's close button: saves the settings,
    // stops everything and gives up the link before the dialog ends.
    void reject() override;

private:
    void build();
    void writeForm();
    void readForm();
    void render();
    // Copies the user's entries to the logic, runs the event, shows the result.
    template <typename Event>
    void handle(Event event);

    std::unique_ptr<PlaybackDialogLogic> logic_;
    std::map<int, QWidget*> controls;
    QRadioButton* tcp = nullptr;
    QRadioButton* serial = nullptr;
    QLineEdit* host = nullptr;
    QLineEdit* port = nullptr;
    QLineEdit* comPort = nullptr;
    QLineEdit* baud = nullptr;
    QPushButton* connectButton = nullptr;
    QLabel* status = nullptr;
    QRadioButton* ktf95 = nullptr;
    QRadioButton* ascii = nullptr;
    QComboBox* speed = nullptr;
    QCheckBox* loop = nullptr;
    QCheckBox* includeRx = nullptr;
    QCheckBox* includeTx = nullptr;
    QCheckBox* remapEnable = nullptr;
    QTableWidget* remap = nullptr;
    QLabel* bus = nullptr;
    QProgressBar* progress = nullptr;
    QLabel* elapsed = nullptr;
    QPushButton* play = nullptr;
    QPushButton* pause = nullptr;
    QPushButton* stop = nullptr;
    QPushButton* close = nullptr;
    QTimer* timer = nullptr;
    std::uint64_t shownRemapRevision = ~std::uint64_t(0);
    bool closed = false;
    bool busy = false;
};

// Runs the Playback dialog modally over the parent for the rows in view of
// the document, logging to the application's message log.
void runPlaybackDialog(QWidget* parent, std::shared_ptr<const TQRDoc> document, LoggerPtr logger,
                       const Ports& ports = Shell::ports());
// The same for a document its owner keeps alive until the dialog returns.
void runPlaybackDialog(QWidget* parent, const TQRDoc& document, LoggerPtr logger,
                       const Ports& ports = Shell::ports());

} // namespace Velmora::Shell
