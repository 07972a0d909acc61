#pragma once
// The document commands' small dialogs: Export (the format), Decoded CSV
// Options, Summary (counts by PGN) and the About box; and the seam through
// which the shell runs them, so that tests can answer in their place.
#include <QDialog>

#include <optional>
#include <vector>

#include "exports/DecodedCsvOptions.h"
#include "shell/DocumentLogic.h"

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QTreeWidget;

namespace Velmora {
class TQRDoc;
}

namespace Velmora::Shell {

// "Export": one of six formats; Decoded CSV only when a PGN passes the
// filter, MDT CSV only for a document with MDT messages.
class ExportDlg : public QDialog {
    Q_OBJECT
public:
    ExportDlg(TQRDoc& doc, QWidget* parent = nullptr);
    // The chosen format once accepted (Raw CSV when nothing else was chosen).
    int format() const { return chosen; }
    QButtonGroup* formats() const { return group; }
    void accept() override;

private:
    QButtonGroup* group;
    int chosen = RawCsv;
};

class DecodedCsvOptionsDlg : public QDialog {
    Q_OBJECT
public:
    // `sources`: the position sources of the view, in order.
    DecodedCsvOptionsDlg(const DecodedCsvOptions& preset, const std::vector<std::uint8_t>& sources,
                         QWidget* parent = nullptr);
    const DecodedCsvOptions& options() const { return result; }

    QCheckBox* userUnits() const { return units; }
    QCheckBox* includeGps() const { return gps; }
    QComboBox* gpsSource() const { return source; }
    QLabel* gpsSourceLabel() const { return sourceLabel; }
    QCheckBox* emptyCells() const { return empty; }
    QLineEdit* rollUp() const { return rollUpSeconds; }
    QCheckBox* diagnosticLog() const { return diagnostics; }
    void accept() override;

private:
    void includeGpsClicked();

    DecodedCsvOptions result;
    std::vector<std::uint8_t> positionSources;
    QCheckBox* units;
    QCheckBox* gps;
    QLabel* sourceLabel;
    QComboBox* source;
    QCheckBox* empty;
    QLineEdit* rollUpSeconds;
    QCheckBox* diagnostics;
};

// "Summary": PGN, Description and Count of each PGN in view.
class SummaryDlg : public QDialog {
    Q_OBJECT
public:
    SummaryDlg(const std::vector<SummaryRow>& rows, QWidget* parent = nullptr);
    QTreeWidget* table() const { return list; }

private:
    QTreeWidget* list;
};

// The About box: the program's name, its legal notice and "Version " with
// the program's own file version, drawn on white.
class AboutDlg : public QDialog {
    Q_OBJECT
public:
    explicit AboutDlg(QWidget* parent = nullptr);
    QLabel* versionLine() const { return version; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    QLabel* version;
};

// How the shell runs its modal dialogs.
class IShellDialogs {
public:
    virtual ~IShellDialogs() = default;
    // The export format, or nothing when cancelled.
    virtual std::optional<int> chooseExportFormat(TQRDoc& doc, QWidget* parent) = 0;
    virtual std::optional<DecodedCsvOptions> decodedCsvOptions(const DecodedCsvOptions& preset,
                                                               const std::vector<std::uint8_t>& sources,
                                                               QWidget* parent) = 0;
    virtual void showSummary(const std::vector<SummaryRow>& rows, QWidget* parent) = 0;
    virtual void showAbout(QWidget* parent) = 0;
};

// The dialogs above, run modally.
class QtShellDialogs : public IShellDialogs {
public:
    std::optional<int> chooseExportFormat(TQRDoc& doc, QWidget* parent) override;
    std::optional<DecodedCsvOptions> decodedCsvOptions(const DecodedCsvOptions& preset,
                                                       const std::vector<std::uint8_t>& sources,
                                                       QWidget* parent) override;
    void showSummary(const std::vector<SummaryRow>& rows, QWidget* parent) override;
    void showAbout(QWidget* parent) override;
};

} // namespace Velmora::Shell
