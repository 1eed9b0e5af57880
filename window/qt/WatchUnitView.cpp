/*
 * Paints a line's units as a scrollable grid of channel cells with a panel per unit, and handles
 * selection and the context menu. A snapshot goes into m_view, Rebuild turns it into cached cell
 * and panel texts, and paintEvent draws from those caches alone. Rebuild therefore has to follow a
 * new snapshot before the next paint. Grid geometry and the selection work in content coordinates,
 * while the mouse and the tracker work in viewport coordinates; Offset converts between them.
 * While a band is being dragged, m_bTracking holds back the refresh.
 */
#include "WatchUnitView.h"

#include <QGuiApplication>
#include <QMenu>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QScreen>
#include <QScrollBar>
#include <algorithm>
#include <cstring>

#include "editors/qt/DialogText.h"
#include "editors/qt/IDialogHost.h"
#include "window/GridGeometry.h"
#include "window/GridMenuState.h"
#include "window/GridPanelText.h"

// The bitmaps live in this library's resources; a static library has to
// register them itself.
static void InitGridBitmaps() { Q_INIT_RESOURCE(GridBitmaps); }

namespace {

constexpr int kRefreshMs = 900;
constexpr u32 kEndDateFormat = 426;
const QColor kBackground(192, 192, 192);
const QColor kPanelText(128, 128, 128);
const QColor kSelectionFrame(255, 255, 0);
// From the panel's text column to its inner edge.
constexpr int kPanelTextWidth = CGridGeometry::kPanelLeft + CGridGeometry::kPanelWidth - 4 - CGridGeometry::kPanelTextLeft;

// Built from width and height because QRect::right() is one less than left plus width.
QRect ToQt(const SGridRect& r) { return QRect(r.left, r.top, r.Width(), r.Height()); }

QColor ToQt(const SGridColor& c) { return QColor(c.r, c.g, c.b); }

// Gives the horizontal part only; the caller adds the vertical alignment.
Qt::Alignment ToQt(EGridAlign align)
{
    switch (align) {
    case EGridAlign::Center: return Qt::AlignHCenter;
    case EGridAlign::Right: return Qt::AlignRight;
    case EGridAlign::Left: break;
    }
    return Qt::AlignLeft;
}

// Arial whose line is 16 pixels high, as the cells' 16- and 17-pixel text
// rows need (a fallback face may run taller at the same size). Without
// Arial, a face of Arial's widths, so that the panel's texts stay inside it.
QFont CellFont()
{
    QFont font(QStringLiteral("Arial"));
    font.setFamilies({QStringLiteral("Arial"), QStringLiteral("Liberation Sans"), QStringLiteral("Arimo"),
                      QStringLiteral("DejaVu Sans Condensed")});
    font.setStyleHint(QFont::SansSerif);
    font.setWeight(QFont::Normal);
    // Tries 16 down to 10 and takes the first size whose line fits. If a face is 19 pixels high at
    // size 16 and first reaches 16 at size 14, then 14 is used; if none fits, size 10 remains.
    for (int size = 16; size > 9; --size) {
        font.setPixelSize(size);
        if (QFontMetrics(font).height() <= 16) break;
    }
    return font;
}

// A bitmap that cannot be loaded becomes a plain background-coloured one of the given size, so the
// drawing code needs no null checks.
QPixmap Bitmap(const char* name, int width, int height)
{
    QPixmap pixmap(QStringLiteral(":/grid/") + QLatin1String(name));
    if (pixmap.isNull()) {
        pixmap = QPixmap(width, height);
        pixmap.fill(kBackground);
    }
    return pixmap;
}

} // namespace

CWatchUnitView::CWatchUnitView(ILineSnapshotSource& source, QWidget* parent)
    : QAbstractScrollArea(parent)
    , m_source(source)
    , m_Tracker(this)
{
    // Has to run before the first Bitmap call, which looks the images up in these resources.
    InitGridBitmaps();
    m_font = CellFont();
    // Must be measured from the same font that paintEvent sets, since all stretch factors are
    // computed from these metrics.
    m_metrics = QFontMetrics(m_font);
    m_bmpActive = Bitmap("cell_active.png", 81, 91);
    m_bmpIdle = Bitmap("cell_idle.png", 81, 91);
    m_bmpPanel = Bitmap("unit_panel.png", 81, 90);
    m_bmpDischarge = Bitmap("indicator_discharge.png", 5, 12);
    m_bmpCharge = Bitmap("indicator_charge.png", 5, 12);
    setFocusPolicy(Qt::StrongFocus);
    // Qt no longer clears the viewport before a paint, so paintEvent has to fill the whole exposed
    // area itself.
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
    m_timer.setInterval(kRefreshMs);
    connect(&m_timer, &QTimer::timeout, this, [this] {
        if (m_bRefresh && !m_line.empty()) Refresh();
    });
    EnableRefresh(true);
    UpdateScrollRanges();
}

CWatchUnitView::~CWatchUnitView()
{
    // Detached before the cancel, because the end of a run is reported to the view and this one is
    // already being destroyed.
    m_Tracker.SetView(nullptr);
    m_Tracker.Cancel();
}

void CWatchUnitView::EnableRefresh(bool on)
{
    if (on && !m_timer.isActive()) m_timer.start();
    if (!on && m_timer.isActive()) m_timer.stop();
    m_bRefresh = on;
}

void CWatchUnitView::TakeSnapshot()
{
    // A failed snapshot empties the view, so data of an earlier line or moment is not shown as
    // current.
    if (m_line.empty() || !m_source.TakeLineSnapshot(m_line, m_view)) m_view = SLineView{};
}

void CWatchUnitView::SetLine(const std::string& line)
{
    m_line = line;
    TakeSnapshot();
    // No real count equals -1, so Rebuild takes the new layout even when the old and the new line
    // have equally many units.
    m_nUnitCount = -1; // lay out anew
    Rebuild(true);
    horizontalScrollBar()->setValue(0);
    verticalScrollBar()->setValue(0);
}

void CWatchUnitView::Refresh()
{
    // A hidden view skips the work. During a drag the cells stay as they are, so the rows cannot
    // change under the band.
    if (!isVisible() || m_line.empty() || m_bTracking) return;
    TakeSnapshot();
    Rebuild(false);
    // Runs 0, 1, 2, 0. The updates requested in Rebuild are painted later, so that paint already
    // uses the new phase.
    m_nAnimPhase = (m_nAnimPhase + 1) % 3;
}

void CWatchUnitView::Rebuild(bool invalidateAll)
{
    // A line that is not sampling counts as having no units, which leaves the view empty.
    const int units = m_view.bSampling ? static_cast<int>(m_view.units.size()) : 0;
    if (units != m_nUnitCount) {
        // Units found after binding (or a line that stopped sampling) change
        // the rows: take the new count and its scroll range.
        m_nUnitCount = units;
        UpdateScrollRanges();
        invalidateAll = true;
    }
    // Cells are stored row by row: cell (row, col) is at row * kColumns + col. DrawCell uses the
    // same index, so both must change together.
    m_cells.resize(static_cast<size_t>(units) * CGridGeometry::kColumns);
    m_panels.resize(static_cast<size_t>(units));

    const std::string dateFormat = LoadResString(kEndDateFormat);
    const QPoint offset = Offset();
    // The visible part in content coordinates. Cells outside it are still brought up to date, but
    // need no repaint until they are scrolled in.
    const SGridRect inView{offset.x(), offset.y(), offset.x() + viewport()->width(), offset.y() + viewport()->height()};
    for (int row = 0; row < units; ++row) {
        const SUnitView& unit = m_view.units[static_cast<size_t>(row)];
        for (int col = 0; col < CGridGeometry::kColumns; ++col) {
            SCell& cell = m_cells[static_cast<size_t>(row) * CGridGeometry::kColumns + col];
            SGridCellPaint paint = CGridCellModel::Build(unit, col, dateFormat);
            const SGridRect rect = CGridGeometry::CellRect(row, col);
            const bool visible = rect.Intersects(inView);
            // The size test also catches a cell whose paint compares equal although its Qt strings
            // have not been made.
            if (!(paint == cell.paint) || cell.texts.size() != paint.texts.size()) {
                cell.texts.clear();
                for (const SGridText& text : paint.texts) cell.texts.push_back(QString::fromStdString(text.text));
                // The paint is moved only after its texts were converted, and FitTopLine comes
                // last because it reads both cell.paint and cell.texts.
                cell.paint = std::move(paint);
                FitTopLine(cell);
                if (visible && !invalidateAll) viewport()->update(ToQt(rect).translated(-offset));
            }
            // The indicators animate: repaint them on every refresh.
            if (visible && !invalidateAll && cell.paint.indicator != SGridCellPaint::Indicator::None)
                viewport()->update(ToQt(CGridGeometry::IndicatorRect(row, col)).translated(-offset));
        }
        const std::array<std::string, 4> lines = CGridPanelText::Lines(unit);
        SPanel& panel = m_panels[static_cast<size_t>(row)];
        bool changed = false;
        for (size_t i = 0; i < lines.size(); ++i) {
            const QString text = QString::fromStdString(lines[i]);
            if (panel.lines[i] != text) {
                panel.lines[i] = text;
                const int width = m_metrics.horizontalAdvance(text);
                // A text 1.25 times as wide as the column gets the factor 0.8; one that fits keeps
                // 1.0 and is drawn unscaled.
                panel.stretch[i] = width > kPanelTextWidth ? qreal(kPanelTextWidth) / width : 1.0;
                changed = true;
            }
        }
        const SGridRect rect = CGridGeometry::PanelRect(row);
        if (changed && !invalidateAll && rect.Intersects(inView)) viewport()->update(ToQt(rect).translated(-offset));
    }
    // One full update replaces the single ones, which were skipped above for this case.
    if (invalidateAll) viewport()->update();
}

// Keeps the label and the cycle text apart on the cell's top line. The label first moves left as
// far as needed, but not past kFirst; only if that is not enough are both texts narrowed. DrawCell
// uses the resulting nLabelLeft and topStretch.
void CWatchUnitView::FitTopLine(SCell& cell) const
{
    constexpr int kFirst = CGridGeometry::kIndicatorLeft + CGridGeometry::kIndicatorWidth + 2;
    constexpr int kGap = 3;
    const QString* label = nullptr;
    const QString* cycle = nullptr;
    // These edges apply when the cell has no text of that role.
    int labelLeft = 28;
    int cycleRight = 71;
    for (size_t i = 0; i < cell.texts.size(); ++i) {
        const SGridText& text = cell.paint.texts[i];
        if (text.role == EGridTextRole::Label) {
            label = &cell.texts[i];
            labelLeft = text.box.left;
        } else if (text.role == EGridTextRole::Cycle) {
            cycle = &cell.texts[i];
            cycleRight = text.box.right;
        }
    }
    const QString none;
    const QString& labelText = label ? *label : none;
    const QString& cycleText = cycle ? *cycle : none;
    // Skips the measuring while neither text has changed. An empty label is excluded, so a cell
    // not fitted before is not mistaken for a finished one.
    if (labelText == cell.fittedLabel && cycleText == cell.fittedCycle && !cell.fittedLabel.isEmpty()) return;
    cell.fittedLabel = labelText;
    cell.fittedCycle = cycleText;
    cell.nLabelLeft = labelLeft;
    cell.topStretch = 1.0;
    const int labelWidth = m_metrics.horizontalAdvance(labelText);
    const int cycleWidth = cycleText.isEmpty() ? 0 : m_metrics.horizontalAdvance(cycleText);
    // With the label at 28, the right edge at 71 and a cycle text 15 wide, a label of 20 fits, as
    // 28 + 20 + 3 = 51 is within 56. A label of 30 ends at 61 and has to move to 71 - 15 - 3 - 30
    // = 23, or to kFirst if that is further right.
    if (cycleWidth == 0 || labelLeft + labelWidth + kGap <= cycleRight - cycleWidth) return;
    cell.nLabelLeft = std::max(kFirst, cycleRight - cycleWidth - kGap - labelWidth);
    const int room = cycleRight - kFirst - kGap;
    // If the room is 60 and the texts add up to 80, both are drawn at 0.75 of their width. The
    // label then starts at kFirst, and the gap is not scaled.
    if (labelWidth + cycleWidth > room) cell.topStretch = qreal(room) / (labelWidth + cycleWidth);
}

// Content 1000 wide in a viewport of 300 scrolls from 0 to 700 in steps of 10. Content that fits
// gets the range 0, and the steps stay at 1 or more. Qt pulls a value beyond the new range back
// into it.
void CWatchUnitView::UpdateScrollRanges()
{
    const SGridPoint content = CGridGeometry::ContentSize(m_nUnitCount);
    const QSize page = viewport()->size();
    QScrollBar* h = horizontalScrollBar();
    QScrollBar* v = verticalScrollBar();
    h->setRange(0, std::max(0, content.x - page.width()));
    v->setRange(0, std::max(0, content.y - page.height()));
    h->setPageStep(std::max(1, page.width()));
    v->setPageStep(std::max(1, page.height()));
    h->setSingleStep(std::max(1, content.x / 100));
    v->setSingleStep(std::max(1, content.y / 100));
}

QPoint CWatchUnitView::Offset() const { return QPoint(horizontalScrollBar()->value(), verticalScrollBar()->value()); }

// Takes a viewport point, adds the scroll offset and returns nothing where the point is on no
// cell.
std::optional<SGridCell> CWatchUnitView::CellAt(QPoint client) const
{
    const QPoint content = client + Offset();
    return CGridGeometry::HitTest({content.x(), content.y()}, m_nUnitCount);
}

void CWatchUnitView::UpdateCell(const SGridCell& cell)
{
    viewport()->update(ToQt(CGridGeometry::CellRect(cell.row, cell.col)).translated(-Offset()));
}

void CWatchUnitView::resizeEvent(QResizeEvent* event)
{
    QAbstractScrollArea::resizeEvent(event);
    UpdateScrollRanges();
}

void CWatchUnitView::mousePressEvent(QMouseEvent* event)
{
    // Other buttons do nothing on the press; the right button's menu opens on its release.
    if (event->button() != Qt::LeftButton) {
        event->accept();
        return;
    }
    m_bShift = event->modifiers() & Qt::ShiftModifier;
    m_bCtrl = event->modifiers() & Qt::ControlModifier;
    setFocus(Qt::MouseFocusReason);
    const QPoint client = event->position().toPoint();
    // A plain press starts a new selection band, Ctrl alone toggles one cell, and any press with
    // Shift, even together with Ctrl, extends the selection from the anchor.
    if (!m_bShift && !m_bCtrl) {
        if (const auto cell = CellAt(client)) {
            m_nClickRow = cell->row;
            m_nClickCol = cell->col;
            // Kept in content coordinates, so the anchor stays on its cell when the view is
            // scrolled before a Shift click.
            m_ptAnchor = client + Offset();
        } else {
            // A plain press beside the cells drops the anchor; a following Shift press then starts
            // its band at the mouse.
            m_ptAnchor.reset();
        }
        // The selection has to know the mode before tracking starts, because the band's changes
        // arrive through OnBandChanged.
        m_selection.BeginBand(false);
        // Tracking can be refused, for instance when another widget holds the mouse, so the flag
        // takes the result and does not assume success.
        m_bTracking = m_Tracker.TrackRubberBand(viewport(), client, true);
    } else if (m_bCtrl && !m_bShift) {
        if (const auto cell = CellAt(client)) {
            m_selection.Toggle(*cell);
            UpdateCell(*cell);
        }
    } else {
        // Shift: the band runs from the last plain click to the mouse and
        // adds its cells to the selection.
        m_selection.BeginBand(true);
        if (m_ptAnchor) {
            // Back to viewport coordinates: an anchor at content y 500 with the view scrolled by
            // 400 is at 100, and it is negative when scrolled off the top.
            const QPoint anchor = *m_ptAnchor - Offset();
            m_Tracker.m_rect = {anchor.x(), anchor.y(), client.x(), client.y()};
            m_Tracker.m_bAllowInvert = true;
            m_bTracking = m_Tracker.TrackHandle(CRectTracker::hitBottomRight, viewport(), client);
        } else {
            m_bTracking = m_Tracker.TrackRubberBand(viewport(), client, true);
        }
    }
    // Ctrl and Shift presses leave the click cell alone, so the current cell returns to the last
    // plain or right click.
    m_nCurRow = m_nClickRow;
    m_nCurCol = m_nClickCol;
    event->accept();
}

// A quick second click is a click like any other.
void CWatchUnitView::mouseDoubleClickEvent(QMouseEvent* event) { mousePressEvent(event); }

void CWatchUnitView::OnBandChanged(const SGridRect& clientBand)
{
    const QPoint offset = Offset();
    // The band may be dragged up or left, so its edges are put in order before it is moved to
    // content coordinates.
    m_selection.ApplyBand(clientBand.Normalized().Translated(offset.x(), offset.y()), m_nUnitCount);
    // Cells can join or leave the selection anywhere along the band, and the drag frame moves too,
    // so the whole viewport is repainted.
    viewport()->update();
}

void CWatchUnitView::OnTrackEnd()
{
    // Clearing the flag lets the timer's Refresh work again and stops paintEvent from drawing the
    // drag frame.
    m_bTracking = false;
    UpdateScrollRanges();
    viewport()->update();
}

void CWatchUnitView::mouseReleaseEvent(QMouseEvent* event)
{
    event->accept();
    if (event->button() != Qt::RightButton) return;
    // An empty grey view (no line, or its search still runs) has no menu.
    if (m_line.empty() || !m_view.bSampling || m_nUnitCount < 1) return;
    const QPoint client = event->position().toPoint();
    const auto cell = CellAt(client);
    if (!cell) return;
    m_nClickRow = m_nCurRow = cell->row;
    m_nClickCol = m_nCurCol = cell->col;
    // A right click inside the selection keeps it, so the menu acts on all selected channels; one
    // outside selects just that cell.
    if (!m_selection.IsSelected(*cell)) {
        m_selection.SelectOnly(*cell);
        viewport()->update();
    }
    ShowPopupMenu(client, *cell);
}

void CWatchUnitView::ShowPopupMenu(QPoint client, const SGridCell& cell)
{
    // What a command acts on is fixed now: a refresh or another binding
    // while the menu is up must not move it to other channels.
    SGridCommandContext context;
    context.strLine = m_line;
    context.selection = m_selection.Mask();
    context.nRow = cell.row;
    context.nCol = cell.col;
    context.line = m_view;

    // Computed from the same view and selection that were copied into the context, so the greyed
    // items match what a command would act on.
    const u32 state = CGridMenuState::Compute(m_view, context.selection, cell);
    QMenu menu(this);
    for (const SGridMenuItem& item : CGridMenuState::Items()) {
        QAction* action = menu.addAction(DialogText::Load(item.nCaptionId));
        action->setData(item.nId);
        action->setEnabled(!CGridMenuState::IsGrayed(state, item.nId));
        if (item.bSeparatorAfter) menu.addSeparator();
    }

    QPoint global = viewport()->mapToGlobal(client);
    if (!QGuiApplication::screenAt(global)) {
        // Off every screen: keep the menu's x on the nearest one.
        if (QScreen* screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen()) {
            const QRect area = screen->availableGeometry();
            // Only x is clamped: with an area starting at 0, an x of -5 becomes 0.
            global.setX(std::clamp(global.x(), area.left(), area.right()));
        }
    }
    QAction* chosen = DialogHost().RunMenu(menu, global);
    // The result is null when the menu is dismissed. The command gets the context fixed above, not
    // the view's present state.
    if (chosen && chosen->isEnabled() && m_pTarget) m_pTarget->OnGridCommand(chosen->data().toInt(), context);
}

void CWatchUnitView::paintEvent(QPaintEvent* event)
{
    QPainter painter(viewport());
    painter.fillRect(event->rect(), kBackground);
    if (m_view.bSampling && m_nUnitCount > 0) {
        const QPoint offset = Offset();
        const QRect area = event->rect().translated(offset);
        // Turns Qt's inclusive rectangle into one with an exclusive right edge: left 100 and width
        // 50 give 150, where area.right() would be 149.
        const SGridRect band{area.left(), area.top(), area.left() + area.width(), area.top() + area.height()};
        // From here on the drawing uses content coordinates, so CGridGeometry's rectangles need no
        // further conversion.
        painter.translate(-offset);
        painter.setFont(m_font);
        int first = 0;
        int end = 0;
        CGridGeometry::RowsTouched(band, m_nUnitCount, first, end);
        // The end row is exclusive; only rows touched by the exposed area are visited, which keeps
        // small updates cheap on a long line.
        for (int row = first; row < end; ++row) {
            for (int col = 0; col < CGridGeometry::kColumns; ++col)
                if (CGridGeometry::CellRect(row, col).Intersects(band)) DrawCell(painter, row, col);
            if (CGridGeometry::PanelRect(row).Intersects(band)) DrawUnitPanel(painter, row);
        }
        // The drag frame is in viewport coordinates, so the scroll translation must be gone before
        // it is drawn.
        painter.resetTransform();
    }
    if (m_bTracking) m_Tracker.DrawDragFrame(painter);
}

// Draws in layers: bitmap, indicator, texts, selection frame. It expects the painter in content
// coordinates and the cell already filled by Rebuild.
void CWatchUnitView::DrawCell(QPainter& painter, int row, int col) const
{
    const SCell& cell = m_cells[static_cast<size_t>(row) * CGridGeometry::kColumns + col];
    const SGridRect rect = CGridGeometry::CellRect(row, col);
    const int x = rect.left;
    const int y = rect.top;
    const SGridCellPaint& paint = cell.paint;
    painter.drawPixmap(x, y, paint.bitmap == SGridCellPaint::Bitmap::Active ? m_bmpActive : m_bmpIdle, 0, 0,
                       CGridGeometry::kCellWidth, CGridGeometry::kCellHeight);
    if (paint.indicator != SGridCellPaint::Indicator::None) {
        painter.drawPixmap(x + CGridGeometry::kIndicatorLeft, y + CGridGeometry::kIndicatorTop,
                           paint.indicator == SGridCellPaint::Indicator::Charge ? m_bmpCharge : m_bmpDischarge);
        // The animation hides part of the indicator: the phase selects a rectangle, relative to
        // the cell, that is painted over in the background colour.
        const SGridRect cover = CGridCellModel::IndicatorCover(paint.indicator, m_nAnimPhase);
        if (!cover.IsEmpty()) painter.fillRect(ToQt(cover).translated(x, y), kBackground);
    }
    for (size_t i = 0; i < paint.texts.size() && i < cell.texts.size(); ++i) {
        const SGridText& text = paint.texts[i];
        painter.setPen(ToQt(text.color));
        const int flags = static_cast<int>(ToQt(text.align) | Qt::AlignTop) | Qt::TextSingleLine | Qt::TextDontClip;
        QRect box = ToQt(text.box).translated(x, y);
        const bool top = text.role == EGridTextRole::Label || text.role == EGridTextRole::Cycle;
        // FitTopLine may have moved the label left of its box.
        if (text.role == EGridTextRole::Label) box.moveLeft(x + cell.nLabelLeft);
        if (!top) {
            // A value wider than its box ("-15000.0" in the value window) is
            // drawn narrower, so it never runs over the window's frame.
            const int width = m_metrics.horizontalAdvance(cell.texts[i]);
            if (width <= box.width()) {
                painter.drawText(box, flags, cell.texts[i]);
                continue;
            }
            painter.save();
            // A text 50 wide in a box of 40 is scaled by 0.8 horizontally, while its height stays
            // the same.
            const qreal stretch = qreal(box.width()) / width;
            painter.translate(box.left(), box.top());
            painter.scale(stretch, 1.0);
            // The rectangle is in unscaled units with its origin at the box's corner, since the
            // painter was moved and scaled. The extra pixel leaves room for rounding.
            painter.drawText(QRect(0, 0, width + 1, box.height()), flags, cell.texts[i]);
            painter.restore();
            continue;
        }
        if (cell.topStretch >= 1.0) {
            painter.drawText(box, flags, cell.texts[i]);
            continue;
        }
        // Narrower, anchored at the box's left edge (label) or right edge (cycle).
        painter.save();
        const bool right = text.align == EGridAlign::Right;
        // The origin is put on the edge that must stay in place, so scaling pulls the text towards
        // it. QRect::right() is inclusive, hence the + 1.
        painter.translate(right ? box.right() + 1 : box.left(), box.top());
        painter.scale(cell.topStretch, 1.0);
        // The box is widened by the inverse factor so that it covers its old width after scaling:
        // 30 at 0.75 becomes 41, which is drawn about 30.75 wide.
        const int width = int(box.width() / cell.topStretch) + 1;
        painter.drawText(QRect(right ? -width : 0, 0, width, box.height()), flags, cell.texts[i]);
        painter.restore();
    }
    if (m_selection.IsSelected(row, col)) {
        painter.setPen(QPen(kSelectionFrame, 2));
        painter.setBrush(Qt::NoBrush);
        // Drawn last, so the frame lies over the bitmap and texts.
        const QPoint frame[] = {{x + 2, y + 1}, {x + 78, y + 1}, {x + 78, y + 86}, {x + 2, y + 86}};
        painter.drawPolygon(frame, 4);
    }
}

void CWatchUnitView::DrawUnitPanel(QPainter& painter, int row) const
{
    const SGridRect rect = CGridGeometry::PanelRect(row);
    painter.drawPixmap(rect.left, rect.top, m_bmpPanel, 0, 0, rect.Width(), rect.Height());
    painter.setPen(kPanelText);
    const SPanel& panel = m_panels[static_cast<size_t>(row)];
    for (size_t i = 0; i < panel.lines.size(); ++i) {
        // The lines are 16 pixels apart and start one line below the panel's top, at 16, 32, 48
        // and so on.
        const int top = rect.top + 16 * static_cast<int>(i + 1);
        const int flags = Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine | Qt::TextDontClip;
        if (panel.stretch[i] >= 1.0) {
            painter.drawText(QRect(CGridGeometry::kPanelTextLeft, top, kPanelTextWidth, 16), flags, panel.lines[i]);
            continue;
        }
        painter.save();
        painter.translate(CGridGeometry::kPanelTextLeft, top);
        painter.scale(panel.stretch[i], 1.0);
        // The width of 200 does not limit the text, which is left-aligned and drawn without
        // clipping; the scale alone fits it into the column.
        painter.drawText(QRect(0, 0, 200, 16), flags, panel.lines[i]);
        painter.restore();
    }
}
