/*
 * Builds the shell's four modal dialogs from Qt widgets and runs them through QtShellDialogs. Each
 * constructor creates children owned by the dialog, keeps pointers to those it reads later, and
 * exposes them through accessors. Each accept override copies widget state into a result before
 * closing. QtShellDialogs builds each dialog on the stack, runs exec, and returns the result, or
 * nullopt when the dialog is not accepted. Minimum sizes come from dialogUnits, so they follow the
 * dialog's font.
 */
#include "shell/qt/Dialogs.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>

#include "document/TQRDoc.h"
#include "shell/Commands.h"
#include "shell/FileVersion.h"
#include "shell/qt/QtBridge.h"

namespace Velmora::Shell {

namespace {

// The buttons are parented to the dialog. Connecting to QDialog::accept, which is virtual, makes
// the overrides below run on OK.
QDialogButtonBox* okCancel(QDialog* dialog)
{
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, dialog);
    buttons->button(QDialogButtonBox::Ok)->setObjectName("1");
    buttons->button(QDialogButtonBox::Cancel)->setObjectName("2");
    QObject::connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    return buttons;
}

// Dialog-unit sizes of the original templates, in pixels of the dialog's font.
QSize dialogUnits(const QWidget* dialog, int x, int y)
{
    const QFontMetrics m(dialog->font());
    const double baseX = m.averageCharWidth();
    const double baseY = m.height();
    // With an average width of 7 and a height of 16, 170 by 139 units becomes 297 (170 * 7 / 4 =
    // 297.5, truncated) by 278 pixels.
    return QSize(static_cast<int>(x * baseX / 4), static_cast<int>(y * baseY / 8));
}

} // namespace

// The button group is a child of the dialog, so the dialog frees it.
ExportDlg::ExportDlg(TQRDoc& doc, QWidget* parent) : QDialog(parent), group(new QButtonGroup(this))
{
    setObjectName("Export");
    setWindowTitle("Export");
    auto* box = new QGroupBox("Export Format", this);
    box->setObjectName("1015");
    auto* radios = new QVBoxLayout(box);
    radios->setSpacing(8);
    struct Radio {
        int id;
        int format;
        const char* text;
    } const list[] = {{1012, RawCsv, "Raw CSV (.csv)"},          {1013, DecodedCsv, "Decoded CSV (.csv)"},
                      {1014, CanFrameAscii, "CAN Frame ASCII (.txt)"}, {1026, N2kAscii, "N2K ASCII (.txt)"},
                      {1018, MdtCsv, "MDT CSV (.csv)"},           {1028, TqrFile, "TQR File (.tqr)"}};
    for (const Radio& r : list) {
        auto* button = new QRadioButton(r.text, box);
        button->setObjectName(QString::number(r.id));
        // Each button's id in the group is its format value, so checkedId gives the format
        // directly.
        group->addButton(button, r.format);
        radios->addWidget(button);
    }
    // Raw CSV is preselected and never disabled, so a format is normally checked.
    group->button(RawCsv)->setChecked(true);
    group->button(DecodedCsv)->setEnabled(doc.hasSelectedPgns());
    group->button(MdtCsv)->setEnabled(doc.hasMdtData());

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(box);
    layout->addWidget(okCancel(this));
    setMinimumSize(dialogUnits(this, 170, 139));
}

void ExportDlg::accept()
{
    // checkedId is -1 when no button is checked, which falls back to Raw CSV.
    chosen = group->checkedId() < 0 ? RawCsv : group->checkedId();
    QDialog::accept();
}

DecodedCsvOptionsDlg::DecodedCsvOptionsDlg(const DecodedCsvOptions& preset, const std::vector<std::uint8_t>& sources,
                                           QWidget* parent)
    : QDialog(parent), result(preset), positionSources(sources)
{
    setObjectName("DecodedCsvOptionsDlg");
    setWindowTitle("Decoded CSV Options");
    auto* box = new QGroupBox("Export Options", this);
    box->setObjectName("1024");
    units = new QCheckBox("Export in user-preferred units", box);
    units->setObjectName("1019");
    gps = new QCheckBox("Include GPS position columns", box);
    gps->setObjectName("1020");
    sourceLabel = new QLabel("GPS Source:", box);
    sourceLabel->setObjectName("1022");
    source = new QComboBox(box);
    source->setObjectName("1021");
    empty = new QCheckBox("Empty cells for unavailable data", box);
    empty->setObjectName("1023");
    auto* rollUpLabel = new QLabel("Time roll-up (sec, 0 = all data):", box);
    rollUpLabel->setObjectName("1053");
    rollUpSeconds = new QLineEdit(box);
    rollUpSeconds->setObjectName("1052");
    // Only digits are accepted, but an empty field still passes to parseRollUpSeconds.
    rollUpSeconds->setValidator(new QRegularExpressionValidator(QRegularExpression("[0-9]*"), rollUpSeconds));
    // Room for ten digits, plus 12 pixels for the frame.
    rollUpSeconds->setMaximumWidth(rollUpSeconds->fontMetrics().horizontalAdvance("0000000000") + 12);
    diagnostics = new QCheckBox("Generate export diagnostic log", box);
    diagnostics->setObjectName("1027");

    auto* gpsRow = new QHBoxLayout;
    // Indents the GPS source row under its check box.
    gpsRow->setContentsMargins(22, 0, 0, 0);
    gpsRow->addWidget(sourceLabel);
    gpsRow->addWidget(source, 1);
    auto* rollUpRow = new QHBoxLayout;
    rollUpRow->addWidget(rollUpLabel);
    rollUpRow->addWidget(rollUpSeconds);
    rollUpRow->addStretch(1);
    auto* inner = new QVBoxLayout(box);
    inner->setSpacing(8);
    inner->addWidget(units);
    inner->addWidget(gps);
    inner->addLayout(gpsRow);
    inner->addWidget(empty);
    inner->addLayout(rollUpRow);
    inner->addWidget(diagnostics);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(box);
    layout->addWidget(okCancel(this));
    setMinimumSize(dialogUnits(this, 230, 161));

    // These three start from fixed values, not from the preset; the diagnostics box starts
    // unchecked.
    units->setChecked(true);
    empty->setChecked(true);
    rollUpSeconds->setText("0");
    // With no position source, GPS cannot be chosen, so accept always stores include_position as
    // false.
    if (positionSources.empty()) {
        gps->setChecked(false);
        gps->setEnabled(false);
    } else {
        // Items are added in the vector's order, so a combo index is also an index into
        // positionSources.
        for (std::uint8_t address : positionSources)
            source->addItem(QString("Source %1").arg(address));
        source->setCurrentIndex(0);
        gps->setChecked(true);
    }
    // Sets the source row's enabled state once before the signal is connected; clicked fires on
    // user clicks, not on setChecked.
    includeGpsClicked();
    connect(gps, &QCheckBox::clicked, this, [this] { includeGpsClicked(); });
}

void DecodedCsvOptionsDlg::includeGpsClicked()
{
    const bool on = gps->isChecked();
    source->setEnabled(on);
    sourceLabel->setEnabled(on);
}

void DecodedCsvOptionsDlg::accept()
{
    result.user_units = units->isChecked();
    result.include_position = gps->isChecked();
    result.empty_cells_null = empty->isChecked();
    result.diagnostic_log = diagnostics->isChecked();
    result.rollup_seconds = parseRollUpSeconds(fromQString(rollUpSeconds->text()));
    // currentIndex is -1 for an empty combo, hence the range check before indexing.
    const int index = source->currentIndex();
    if (result.include_position && !positionSources.empty() && index >= 0 &&
        static_cast<size_t>(index) < positionSources.size())
        result.gps_source = positionSources[static_cast<size_t>(index)];
    QDialog::accept();
}

SummaryDlg::SummaryDlg(const std::vector<SummaryRow>& rows, QWidget* parent) : QDialog(parent), list(new QTreeWidget(this))
{
    setObjectName("Summary");
    setWindowTitle("Summary");
    list->setObjectName("1007");
    list->setRootIsDecorated(false);
    list->setUniformRowHeights(true);
    list->setSelectionMode(QAbstractItemView::SingleSelection);
    list->setSortingEnabled(false);
    list->setAlternatingRowColors(true);
    list->setColumnCount(3);
    list->setHeaderLabels({"PGN", "Description", "Count"});
    list->header()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    list->header()->setSectionsClickable(false);
    // 50, 240 and 50 pixels at 96 dots per inch, grown with the font.
    const double scale = std::max(1.0, list->fontMetrics().averageCharWidth() / 6.0) * logicalDpiX() / 96.0;
    list->header()->setStretchLastSection(true);
    QList<QTreeWidgetItem*> items;
    for (const SummaryRow& row : rows) {
        auto* item = new QTreeWidgetItem;
        // Six digits, as the Filter View lists them.
        item->setText(0, QString("%1").arg(row.pgn, 6, 10, QChar('0')));
        item->setText(1, toQString(row.name));
        item->setText(2, QString::number(row.count));
        items.push_back(item);
    }
    // All rows are added in one call, in the order given, with sorting off.
    list->addTopLevelItems(items);
    // A font wider than the one the widths were made for widens a column
    // rather than cutting its texts short.
    const int widths[] = {50, 240, 50};
    int total = 0;
    for (int i = 0; i < 3; ++i) {
        list->resizeColumnToContents(i);
        // Each column takes the larger of its scaled width and the width of its contents, and the
        // sum sets the dialog's least width.
        list->setColumnWidth(i, std::max(static_cast<int>(widths[i] * scale), list->columnWidth(i)));
        total += list->columnWidth(i);
    }
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(list);
    // The column total plus 40 can only widen the dialog; the height stays at the unit-based size.
    setMinimumSize(dialogUnits(this, 265, 258).expandedTo(QSize(total + 40, 0)));
}

// The version label shows "[Version]" until showEvent replaces it.
AboutDlg::AboutDlg(QWidget* parent) : QDialog(parent), version(new QLabel("[Version]", this))
{
    setObjectName("AboutDlg");
    setWindowTitle(QString("About ") + kApplicationTitle);
    setAutoFillBackground(true);
    // Window, base and button roles all turn white, with dark text.
    QPalette white = palette();
    for (QPalette::ColorRole role : {QPalette::Window, QPalette::Base, QPalette::Button})
        white.setColor(role, Qt::white);
    white.setColor(QPalette::WindowText, QColor(0x20, 0x20, 0x20));
    setPalette(white);

    auto* picture = new QLabel(this);
    picture->setObjectName("1005");
    picture->setAlignment(Qt::AlignCenter);
    picture->setPixmap(QIcon(":/icons/velmora.svg").pixmap(72, 72));
    auto* name = new QLabel(kApplicationTitle, this);
    QFont big = name->font();
    big.setPointSizeF(big.pointSizeF() * 1.4);
    big.setBold(true);
    name->setFont(big);
    name->setAlignment(Qt::AlignCenter);
    auto* what = new QLabel("Reads, decodes, exports and plays back marine network logs", this);
    what->setAlignment(Qt::AlignCenter);
    auto* notice = new QLabel("Copyright (C) Velmora. All rights reserved.", this);
    notice->setAlignment(Qt::AlignCenter);
    version->setObjectName("1002");
    version->setAlignment(Qt::AlignCenter);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 20, 24, 20);
    layout->setSpacing(8);
    layout->addWidget(picture);
    layout->addWidget(name);
    layout->addWidget(what);
    layout->addWidget(version);
    layout->addWidget(notice);
    setMinimumSize(dialogUnits(this, 175, 93));
}

void AboutDlg::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // The version is read each time the box is shown; if loading fails, the label keeps its
    // earlier text.
    FileVersion file(*ports().versionSource);
    if (file.loadFromModule())
        version->setText(toQString("Version " + file.getFileVersion()));
}

std::optional<int> QtShellDialogs::chooseExportFormat(TQRDoc& doc, QWidget* parent)
{
    // Stack dialogs are destroyed, with all their children, once the call returns.
    ExportDlg dialog(doc, parent);
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    return dialog.format();
}

std::optional<DecodedCsvOptions> QtShellDialogs::decodedCsvOptions(const DecodedCsvOptions& preset,
                                                                   const std::vector<std::uint8_t>& sources,
                                                                   QWidget* parent)
{
    DecodedCsvOptionsDlg dialog(preset, sources, parent);
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    return dialog.options();
}

void QtShellDialogs::showSummary(const std::vector<SummaryRow>& rows, QWidget* parent)
{
    SummaryDlg dialog(rows, parent);
    dialog.exec();
}

void QtShellDialogs::showAbout(QWidget* parent)
{
    AboutDlg dialog(parent);
    dialog.exec();
}

} // namespace Velmora::Shell
