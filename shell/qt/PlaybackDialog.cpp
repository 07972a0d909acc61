/*
 * A Qt front end for a modal playback dialog. All state and decisions live in PlaybackDialogLogic.
 * The dialog builds the widgets, copies the logic's initial form into them once, and from then on
 * sends every button click and every timer tick through handle. handle reads the widgets back into
 * the form, runs the logic's handler, then renders the logic's display. Closing stops the timer,
 * hands the last form values to the logic, and tells it to close, once only.
 */
#include "shell/qt/PlaybackDialog.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QFontDatabase>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>

#include "shell/qt/QtBridge.h"

namespace Velmora::Shell {

namespace {

// Minimum pixel width of each remap column. It also sets the list's minimum width, 4 × 80 plus the
// frame.
constexpr int kRemapColumnWidth = 80;
// Number of remap rows kept visible without scrolling.
constexpr int kRemapRowsShown = 6;

// Sets the text only when it changed, so that the 100 ms poll does not
// repaint or re-layout what stays the same.
void setLabel(QLabel* label, const std::string& text)
{
    const QString t = toQString(text);
    if (label->text() != t)
        label->setText(t);
}

QLineEdit* digitsEdit(QWidget* parent)
{
    auto* edit = new QLineEdit(parent);
    // Accepts only ASCII digits, and the empty string. The validator is parented to the edit, so
    // it goes away with it.
    edit->setValidator(new QRegularExpressionValidator(QRegularExpression("[0-9]*"), edit));
    edit->setMaxLength(10);
    return edit;
}

} // namespace

PlaybackDialog::PlaybackDialog(std::shared_ptr<const TQRDoc> document, LoggerPtr logger, const Ports& ports,
                               QWidget* parent)
    : QDialog(parent), logic_(std::make_unique<PlaybackDialogLogic>(std::move(document), std::move(logger), ports))
{
    setWindowTitle("Playback");
    // Gives a title bar with a system menu and a close button only, with no minimize or maximize
    // buttons.
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    setModal(true);
    QFont face = font();
    // When the named family is missing, the dialog keeps its default family; the 9-point size is
    // set either way.
    if (QFontDatabase::hasFamily("Segoe UI"))
        face.setFamily("Segoe UI");
    face.setPointSize(9);
    setFont(face);

    // The order matters: the widgets must exist before writeForm fills them, and init must run
    // first so the form holds its starting values.
    build();
    logic_->init();
    writeForm();
    render();

    // The timer starts last, so no tick reaches handle before the widgets and the first render are
    // in place.
    timer = new QTimer(this);
    timer->setInterval(kPlaybackTimerMs);
    // Ticks go through handle like user events, so a tick is skipped while another handler runs or
    // after the dialog closed.
    connect(timer, &QTimer::timeout, this, [this] { handle([this] { logic_->onTimer(); }); });
    timer->start();
}

PlaybackDialog::~PlaybackDialog() = default;

// Connection and Output sit side by side in a 3:2 width split. The remap group spans both below
// them and takes any extra height, and the Playback group spans the row under it. Close sits alone
// at the bottom right.
void PlaybackDialog::build()
{
    // ---- Connection ----
    auto* connection = new QGroupBox("Connection", this);
    tcp = new QRadioButton("TCP (CANSTRAND)", connection);
    serial = new QRadioButton("Serial (CAN STRAND)", connection);
    auto* transports = new QButtonGroup(this);
    transports->addButton(tcp);
    transports->addButton(serial);
    host = new QLineEdit(connection);
    port = digitsEdit(connection);
    comPort = new QLineEdit(connection);
    baud = digitsEdit(connection);
    connectButton = new QPushButton("Connect", connection);
    // Keeps Connect from becoming the default button when it has focus, so Enter presses Play.
    connectButton->setAutoDefault(false);
    status = new QLabel("Disconnected", connection);
    status->setWordWrap(true);
    // Reserves two lines, so a status that wraps to a second line does not resize the group.
    status->setMinimumHeight(2 * status->fontMetrics().lineSpacing());
    status->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);

    auto* cg = new QGridLayout(connection);
    cg->addWidget(tcp, 0, 0, 1, 2);
    cg->addWidget(serial, 0, 2, 1, 2);
    cg->addWidget(new QLabel("Host:", connection), 1, 0);
    cg->addWidget(host, 1, 1);
    cg->addWidget(new QLabel("Port:", connection), 1, 2);
    cg->addWidget(port, 1, 3);
    cg->addWidget(new QLabel("COM:", connection), 2, 0);
    cg->addWidget(comPort, 2, 1);
    cg->addWidget(new QLabel("Baud:", connection), 2, 2);
    cg->addWidget(baud, 2, 3);
    auto* connectRow = new QHBoxLayout;
    connectRow->addWidget(connectButton);
    connectRow->addWidget(status, 1);
    cg->addLayout(connectRow, 3, 0, 1, 4);
    cg->setColumnStretch(1, 3);
    cg->setColumnStretch(3, 1);
    // Wide enough for seven digits of the current font.
    port->setMinimumWidth(port->fontMetrics().horizontalAdvance("0000000"));
    baud->setMinimumWidth(baud->fontMetrics().horizontalAdvance("0000000"));

    // ---- Output ----
    auto* output = new QGroupBox("Output", this);
    ktf95 = new QRadioButton("KTF95 (binary)", output);
    ascii = new QRadioButton("Can Packet ASCII", output);
    auto* formats = new QButtonGroup(this);
    formats->addButton(ktf95);
    formats->addButton(ascii);
    speed = new QComboBox(output);
    for (const std::string& s : playbackSpeedTexts())
        speed->addItem(toQString(s));
    loop = new QCheckBox("Loop", output);
    includeRx = new QCheckBox("Include Rx", output);
    includeTx = new QCheckBox("Include Tx", output);

    auto* og = new QGridLayout(output);
    og->addWidget(ktf95, 0, 0, 1, 2);
    og->addWidget(ascii, 1, 0, 1, 2);
    og->addWidget(new QLabel("Speed:", output), 2, 0);
    og->addWidget(speed, 2, 1);
    og->addWidget(loop, 0, 2);
    og->addWidget(includeRx, 1, 2);
    og->addWidget(includeTx, 2, 2);
    og->setColumnStretch(1, 1);
    og->setHorizontalSpacing(12);
    og->setRowStretch(3, 1);

    // ---- Source Address Remap ----
    auto* remapGroup = new QGroupBox("Source Address Remap", this);
    // In button text a doubled ampersand shows one literal ampersand; a single one would mark a
    // mnemonic.
    remapEnable = new QCheckBox("Remap source addresses && NAMEs", remapGroup);
    remap = new QTableWidget(0, 4, remapGroup);
    remap->setHorizontalHeaderLabels({"Original SA", "New SA", "Orig Sys Inst", "New Sys Inst"});
    remap->verticalHeader()->hide();
    remap->verticalHeader()->setDefaultSectionSize(remap->fontMetrics().height() + 6);
    remap->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    remap->horizontalHeader()->setSectionsClickable(false);
    remap->horizontalHeader()->setHighlightSections(false);
    // The columns share the list's width, none narrower than its own width.
    remap->horizontalHeader()->setMinimumSectionSize(kRemapColumnWidth);
    remap->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    remap->setShowGrid(true);
    remap->setSelectionBehavior(QAbstractItemView::SelectRows);
    remap->setSelectionMode(QAbstractItemView::SingleSelection);
    // The list is read-only; its rows come only from render.
    remap->setEditTriggers(QAbstractItemView::NoEditTriggers);
    remap->setWordWrap(false);
    remap->setMinimumWidth(4 * kRemapColumnWidth + remap->frameWidth() * 2 + 2);
    // Room for the addresses of a typical small network without scrolling.
    remap->setMinimumHeight(remap->horizontalHeader()->sizeHint().height() +
                            kRemapRowsShown * remap->verticalHeader()->defaultSectionSize() +
                            remap->frameWidth() * 2);
    bus = new QLabel("Bus: not connected", remapGroup);
    bus->setWordWrap(true);

    auto* rg = new QVBoxLayout(remapGroup);
    rg->addWidget(remapEnable);
    rg->addWidget(remap, 1);
    rg->addWidget(bus);

    // ---- Playback ----
    auto* playback = new QGroupBox("Playback", this);
    progress = new QProgressBar(playback);
    progress->setRange(0, kProgressRange);
    progress->setValue(0);
    progress->setTextVisible(false);
    elapsed = new QLabel(playback);
    play = new QPushButton("Play", playback);
    pause = new QPushButton("Pause", playback);
    stop = new QPushButton("Stop", playback);
    play->setDefault(true);
    pause->setAutoDefault(false);
    stop->setAutoDefault(false);

    auto* pg = new QGridLayout(playback);
    pg->addWidget(progress, 0, 0, 1, 4);
    pg->addWidget(elapsed, 1, 0);
    pg->addWidget(play, 1, 1);
    pg->addWidget(pause, 1, 2);
    pg->addWidget(stop, 1, 3);
    pg->setColumnStretch(0, 1);

    // ---- The dialog ----
    close = new QPushButton("Close", this);
    close->setAutoDefault(false);

    auto* groups = new QGridLayout;
    groups->addWidget(connection, 0, 0);
    groups->addWidget(output, 0, 1);
    groups->addWidget(remapGroup, 1, 0, 1, 2);
    groups->addWidget(playback, 2, 0, 1, 2);
    groups->setColumnStretch(0, 3);
    groups->setColumnStretch(1, 2);
    groups->setRowStretch(1, 1);
    auto* bottom = new QHBoxLayout;
    bottom->addStretch(1);
    bottom->addWidget(close);
    auto* main = new QVBoxLayout(this);
    main->addLayout(groups, 1);
    main->addLayout(bottom);

    // Maps each PlaybackControl id to its widget, so control(id) can look up any control by id.
    controls = {
        {PlaybackControl::Tcp, tcp},           {PlaybackControl::Serial, serial},
        {PlaybackControl::Host, host},         {PlaybackControl::Port, port},
        {PlaybackControl::ComPort, comPort},   {PlaybackControl::Baud, baud},
        {PlaybackControl::Connect, connectButton}, {PlaybackControl::Status, status},
        {PlaybackControl::FormatKtf95, ktf95}, {PlaybackControl::FormatAscii, ascii},
        {PlaybackControl::Speed, speed},       {PlaybackControl::Loop, loop},
        {PlaybackControl::IncludeRx, includeRx}, {PlaybackControl::IncludeTx, includeTx},
        {PlaybackControl::RemapEnable, remapEnable}, {PlaybackControl::RemapList, remap},
        {PlaybackControl::Progress, progress}, {PlaybackControl::Elapsed, elapsed},
        {PlaybackControl::Play, play},         {PlaybackControl::Pause, pause},
        {PlaybackControl::Stop, stop},         {PlaybackControl::Bus, bus},
        {PlaybackControl::Close, close},
    };

    // Only these widgets send events to the logic. Text fields, format, speed and the check boxes
    // are picked up by readForm at the next click or tick.
    connect(transports, &QButtonGroup::buttonClicked, this,
            [this](QAbstractButton*) { handle([this] { logic_->onTransportChanged(); }); });
    connect(connectButton, &QPushButton::clicked, this, [this] { handle([this] { logic_->onConnect(); }); });
    connect(remapEnable, &QCheckBox::clicked, this, [this] { handle([this] { logic_->onRemapToggled(); }); });
    connect(play, &QPushButton::clicked, this, [this] { handle([this] { logic_->onPlay(); }); });
    connect(pause, &QPushButton::clicked, this, [this] { handle([this] { logic_->onPause(); }); });
    connect(stop, &QPushButton::clicked, this, [this] { handle([this] { logic_->onStop(); }); });
    // Close goes through reject, like Escape and the window's close button.
    connect(close, &QPushButton::clicked, this, &PlaybackDialog::reject);

    // 360 x 280 dialog units of a 9-point face.
    const QFontMetrics m(font());
    // Never smaller than the layout's minimum. With a 7-pixel average character width, the width
    // is at least 630 pixels.
    resize(std::max(minimumSizeHint().width(), m.averageCharWidth() * 90),
           std::max(minimumSizeHint().height(), m.height() * 35));
}

QWidget* PlaybackDialog::control(int id) const
{
    const auto it = controls.find(id);
    // Null for an id that is not in the map.
    return it == controls.end() ? nullptr : it->second;
}

// Copies the form into the widgets once, after init; after that the widgets lead and readForm
// copies them back.
void PlaybackDialog::writeForm()
{
    const PlaybackForm& f = logic_->form();
    (f.serial ? serial : tcp)->setChecked(true);
    host->setText(toQString(f.host));
    port->setText(toQString(f.port));
    comPort->setText(toQString(f.comPort));
    baud->setText(toQString(f.baud));
    (f.format == PlaybackFormat::Ascii ? ascii : ktf95)->setChecked(true);
    speed->setCurrentIndex(f.speedIndex);
    loop->setChecked(f.loop);
    includeRx->setChecked(f.includeRx);
    includeTx->setChecked(f.includeTx);
    remapEnable->setChecked(f.remapEnable);
}

void PlaybackDialog::readForm()
{
    PlaybackForm& f = logic_->form();
    f.serial = serial->isChecked();
    f.host = fromQString(host->text());
    // Port and baud are taken as typed: digits only, possibly empty, at most 10 characters.
    f.port = fromQString(port->text());
    f.comPort = fromQString(comPort->text());
    f.baud = fromQString(baud->text());
    f.format = ascii->isChecked() ? PlaybackFormat::Ascii : PlaybackFormat::Ktf95;
    f.speedIndex = speed->currentIndex();
    f.loop = loop->isChecked();
    f.includeRx = includeRx->isChecked();
    f.includeTx = includeTx->isChecked();
    f.remapEnable = remapEnable->isChecked();
}

// Each text and the progress value are compared before they are set, so an unchanged display
// causes no repaint.
void PlaybackDialog::render()
{
    const PlaybackDisplay& d = logic_->display();
    if (connectButton->text() != toQString(d.connectButton))
        connectButton->setText(toQString(d.connectButton));
    setLabel(status, d.status);
    setLabel(elapsed, d.elapsed);
    setLabel(bus, d.bus);
    if (progress->value() != d.progress)
        progress->setValue(d.progress);

    tcp->setEnabled(d.transportEnabled);
    serial->setEnabled(d.transportEnabled);
    ktf95->setEnabled(d.formatEnabled);
    ascii->setEnabled(d.formatEnabled);
    host->setEnabled(d.hostEnabled);
    port->setEnabled(d.portEnabled);
    comPort->setEnabled(d.comPortEnabled);
    baud->setEnabled(d.baudEnabled);
    play->setEnabled(d.playEnabled);
    pause->setEnabled(d.pauseEnabled);
    stop->setEnabled(d.stopEnabled);

    // The remap list is touched only when the logic's revision number changes. Existing cells are
    // reused and rewritten only when their text differs.
    if (d.remapRevision != shownRemapRevision) {
        shownRemapRevision = d.remapRevision;
        const int rows = static_cast<int>(d.remapRows.size());
        if (remap->rowCount() != rows)
            remap->setRowCount(rows);
        for (int r = 0; r < rows; ++r)
            for (int c = 0; c < 4; ++c) {
                // Each row supplies the four columns in header order.
                const QString text = toQString(d.remapRows[r][c]);
                QTableWidgetItem* item = remap->item(r, c);
                if (!item)
                    remap->setItem(r, c, new QTableWidgetItem(text));
                else if (item->text() != text)
                    item->setText(text);
            }
    }
}

template <typename Event>
void PlaybackDialog::handle(Event event)
{
    // A message box the event shows runs the event loop, and with it this
    // dialog's timer: the logic never takes an event inside another.
    if (closed || busy)
        return;
    // The form is read before the event so the logic sees the current fields, and rendered after
    // it so the widgets show the result. busy is cleared only at the end.
    busy = true;
    readForm();
    event();
    render();
    busy = false;
}

void PlaybackDialog::reject()
{
    // A close request that arrives while a handler runs is dropped, and the dialog stays open.
    if (busy)
        return;
    // The logic is closed once, even if reject is called again. readForm runs first so the logic
    // gets the last field values.
    if (!closed) {
        timer->stop();
        readForm();
        logic_->close();
        closed = true;
    }
    QDialog::reject();
}

void runPlaybackDialog(QWidget* parent, std::shared_ptr<const TQRDoc> document, LoggerPtr logger,
                       const Ports& ports)
{
    PlaybackDialog dialog(std::move(document), std::move(logger), ports, parent);
    // exec blocks until the dialog closes; the dialog lives on the stack and is destroyed on
    // return.
    dialog.exec();
}

void runPlaybackDialog(QWidget* parent, const TQRDoc& document, LoggerPtr logger, const Ports& ports)
{
    // Shares nothing: the dialog is modal and the owner outlives it.
    runPlaybackDialog(parent, std::shared_ptr<const TQRDoc>(std::shared_ptr<void>(), &document), std::move(logger),
                      ports);
}

} // namespace Velmora::Shell
