/*
 * Adapts one grid table to a Qt table model: columns are ColumnSpec entries the list sets, rows
 * are a count it sets, and each cell's text, colour and check image is asked of the table when the
 * view paints. setTable caches each column's traits read from row 0, which give edit kind,
 * alignment and column colours. setColumns and resetRows reset the whole model, while setRows
 * inserts or removes only the difference. Edits are written back to the table as text by column
 * name.
 */
#include "shell/qt/GridTableModel.h"

#include <climits>

#include "shell/qt/QtBridge.h"

namespace Velmora::Shell {

namespace {

// Unknown format codes align left; all are centred vertically.
Qt::Alignment alignmentOf(std::int32_t format)
{
    switch (format) {
    case GridCellTraits::Right: return Qt::AlignRight | Qt::AlignVCenter;
    case GridCellTraits::Centre: return Qt::AlignHCenter | Qt::AlignVCenter;
    default: return Qt::AlignLeft | Qt::AlignVCenter;
    }
}

// A cell shows one line: line breaks (log entries open and close with them)
// become blanks and the ends are trimmed.
QString oneLine(QString text)
{
    if (!text.contains('\n') && !text.contains('\r'))
        return text;
    text.replace("\r\n", " ");
    text.replace('\n', ' ');
    text.replace('\r', ' ');
    return text.trimmed();
}

} // namespace

GridTableModel::GridTableModel(QObject* parent) : QAbstractTableModel(parent) {}

int GridTableModel::clampRows(std::uint64_t count)
{
    // Qt counts rows in int, so a 64-bit count is capped at INT_MAX - 1 to stay in range.
    return count > static_cast<std::uint64_t>(INT_MAX - 1) ? INT_MAX - 1 : static_cast<int>(count);
}

void GridTableModel::setTable(GridTablePtr table)
{
    shown = std::move(table);
    if (!shown)
        return;
    for (ColumnSpec& spec : specs) {
        // Traits are reset first so values from a previous table do not linger; row 0 stands for
        // the whole column.
        spec.traits = GridCellTraits();
        shown->cellTraits(0, spec.name, spec.traits);
    }
}

void GridTableModel::setColumns(std::vector<ColumnSpec> columns)
{
    beginResetModel();
    specs = std::move(columns);
    endResetModel();
}

void GridTableModel::setRows(std::uint64_t count)
{
    const int n = clampRows(count);
    // Growing from 10 to 12 inserts only rows 10 and 11, keeping the selection and scroll
    // position; an equal count emits nothing.
    if (n > rows) {
        beginInsertRows({}, rows, n - 1);
        rows = n;
        endInsertRows();
    } else if (n < rows) {
        beginRemoveRows({}, n, rows - 1);
        rows = n;
        endRemoveRows();
    }
}

void GridTableModel::resetRows(std::uint64_t count)
{
    beginResetModel();
    rows = clampRows(count);
    endResetModel();
}

void GridTableModel::setCheckImages(QPixmap unchecked, QPixmap checked)
{
    images[0] = std::move(unchecked);
    images[1] = std::move(checked);
}

int GridTableModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : rows; }

int GridTableModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(specs.size());
}

int GridTableModel::editKind(int column) const
{
    // A column out of range counts as plain text.
    return column >= 0 && static_cast<size_t>(column) < specs.size() ? specs[column].traits.editKind
                                                                      : GridCellTraits::PlainText;
}

QVariant GridTableModel::data(const QModelIndex& index, int role) const
{
    if (!shown || !index.isValid() || index.row() >= rows || static_cast<size_t>(index.column()) >= specs.size())
        return {};
    const ColumnSpec& spec = specs[index.column()];
    const auto row = static_cast<std::uint64_t>(index.row());
    const bool checkColumn = spec.traits.editKind == GridCellTraits::CheckImage;
    switch (role) {
    case Qt::DisplayRole:
        // Check columns show only their image, and an image index outside 0..1 or a failed read
        // shows none.
        if (checkColumn)
            return {};
        return oneLine(toQString(shown->cellText(row, spec.name)));
    case Qt::EditRole:
        if (checkColumn)
            return {};
        return toQString(shown->cellText(row, spec.name));
    case Qt::DecorationRole: {
        if (!checkColumn)
            return {};
        int image = 0;
        if (!shown->cellImage(row, spec.name, image) || image < 0 || image > 1)
            return {};
        return images[image];
    }
    case Qt::TextAlignmentRole:
        return QVariant::fromValue(alignmentOf(spec.traits.format));
    case Qt::ForegroundRole: {
        // A column colour wins; otherwise the row's text colour is used when nonzero or when any
        // background colour is set, else the palette decides.
        if (spec.traits.textColourSet)
            return toQColor(spec.traits.textColourValue);
        // The table's own text colour, and always on a background of its own,
        // which the palette's text colour may not suit.
        const Colour text = shown->rowTextColour(row);
        if (text != 0 || spec.traits.backColourSet || shown->rowBackColour(row) != kNoColour)
            return toQColor(text);
        return {};
    }
    case Qt::BackgroundRole: {
        if (spec.traits.backColourSet)
            return toQColor(spec.traits.backColourValue);
        const Colour back = shown->rowBackColour(row);
        if (back != kNoColour)
            return toQColor(back);
        return {};
    }
    default:
        return {};
    }
}

QVariant GridTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || section < 0 || static_cast<size_t>(section) >= specs.size())
        return {};
    if (role == Qt::DisplayRole)
        return toQString(specs[section].name);
    if (role == Qt::TextAlignmentRole)
        return QVariant::fromValue(alignmentOf(specs[section].traits.format));
    return {};
}

Qt::ItemFlags GridTableModel::flags(const QModelIndex& index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    // Check columns are not editable, so a double click opens no editor; mousePressEvent toggles
    // them.
    if (editKind(index.column()) != GridCellTraits::CheckImage)
        f |= Qt::ItemIsEditable;
    return f;
}

bool GridTableModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    if (!shown || role != Qt::EditRole || !index.isValid() || static_cast<size_t>(index.column()) >= specs.size())
        return false;
    // Returns true once the text is handed over; the list's closeEditor refresh redraws the cell.
    shown->setCellText(static_cast<std::uint64_t>(index.row()), specs[index.column()].name, fromQString(value.toString()));
    return true;
}

} // namespace Velmora::Shell
