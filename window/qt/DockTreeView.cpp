/*
 * Keeps the nodes of the device tree and answers clicks on them. What the code needs to know about
 * a node (its id, image number and line name) is stored in the node's own data roles, so there is
 * no second table to keep in step. A line node is made bare by AddLineNode, filled by
 * ShowLineUnits and emptied by ClearLineNode, and each of these refits the column at its end. A
 * click leaves the node's name in m_strNodeText, which the context menu uses later.
 */
#include "DockTreeView.h"

#include <QContextMenuEvent>
#include <QHeaderView>
#include <QStyle>
#include <QStyleOptionViewItem>
#include <algorithm>

#include "AuxTreeMenu.h"
#include "window/AuxMgr.h"
#include "window/DeviceTreeTexts.h"

namespace {
// Comes after kRoleNodeId and kRoleLine; a number shared with one of them would overwrite that
// node data.
constexpr int kRoleImage = Qt::UserRole + 2;
}

CDockTreeView::CDockTreeView(QWidget* parent) : QTreeWidget(parent)
{
    setObjectName(QStringLiteral("DockTreeView"));
    setHeaderHidden(true);
    setColumnCount(1);
    setIconSize(QSize(16, 16));
    setSelectionMode(QAbstractItemView::SingleSelection);
    setFrameShape(QFrame::StyledPanel);
    // The one column fills the pane and grows past it, scrolling, for a
    // text wider than the pane; it never elides.
    header()->setStretchLastSection(true);
    setTextElideMode(Qt::ElideNone);
    m_Images[DeviceTreeTexts::kImageUnit] = QIcon(QStringLiteral(":/window/unit.png"));
    m_Images[DeviceTreeTexts::kImageLineWithUnits] = QIcon(QStringLiteral(":/window/line_units.png"));
    m_Images[DeviceTreeTexts::kImageLineEmpty] = QIcon(QStringLiteral(":/window/line_empty.png"));
    connect(this, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem* item, int) { OnClick(item); });
}

void CDockTreeView::SetImage(QTreeWidgetItem* node, int image)
{
    // An icon cannot be turned back into its number, so the number is stored beside it for
    // ImageOf. It also indexes m_Images and so must be one of the three image constants.
    node->setIcon(0, m_Images[image]);
    node->setData(0, kRoleImage, image);
}

int CDockTreeView::ImageOf(const QTreeWidgetItem* node) { return node->data(0, kRoleImage).toInt(); }

int CDockTreeView::NodeWidth(const std::string& text, int depth) const
{
    // As the item delegate measures a node.
    QStyleOptionViewItem option;
    option.initFrom(this);
    option.font = font();
    option.features = QStyleOptionViewItem::HasDisplay | QStyleOptionViewItem::HasDecoration;
    option.text = QString::fromStdString(text);
    option.icon = m_Images[DeviceTreeTexts::kImageUnit];
    option.decorationSize = iconSize();
    option.displayAlignment = Qt::AlignLeft | Qt::AlignVCenter;
    const int node = style()->sizeFromContents(QStyle::CT_ItemViewItem, &option, QSize(), this).width();
    // Root decoration adds one indentation step: with steps of 20 pixels, a unit at depth 1 starts
    // at (1 + 1) * 20 = 40.
    return (depth + (rootIsDecorated() ? 1 : 0)) * indentation() + node;
}

int CDockTreeView::WholeTextsWidth() const
{
    // Sample records that give long texts, a searched line and a unit below it. The wider node
    // counts, then the scroll bar and the frame on both sides are added.
    SLineView line;
    line.strName = "COM255";
    SUnitView unit;
    unit.byAddress = 249;
    unit.nVoltRange = 5;
    unit.nCurRange = 500;
    unit.nFirmware = 0x68;
    const int nodes = std::max(NodeWidth(DeviceTreeTexts::SearchedLineText(DeviceTreeTexts::LineText(line), 250), 0),
                               NodeWidth(DeviceTreeTexts::UnitText(unit), 1));
    return nodes + style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this) + 2 * frameWidth();
}

// The stretched column would otherwise shrink with the pane; the minimum holds it at the text's
// width, and the view scrolls.
void CDockTreeView::FitColumn() { header()->setMinimumSectionSize(sizeHintForColumn(0)); }

QTreeWidgetItem* CDockTreeView::AddLineNode(const SLineView& line, u32 nodeId)
{
    auto* node = new QTreeWidgetItem(this, QStringList{QString::fromStdString(DeviceTreeTexts::LineText(line))});
    node->setData(0, kRoleNodeId, nodeId);
    // The plain name is kept apart from the shown text, which ShowLineUnits rewrites; FindLineNode
    // compares this one.
    node->setData(0, kRoleLine, QString::fromStdString(line.strName));
    SetImage(node, DeviceTreeTexts::kImageLineEmpty);
    FitColumn();
    return node;
}

QTreeWidgetItem* CDockTreeView::FindLineNode(const std::string& line) const
{
    const QString name = QString::fromStdString(line);
    for (int i = 0; i < topLevelItemCount(); ++i)
        if (topLevelItem(i)->data(0, kRoleLine).toString() == name) return topLevelItem(i);
    return nullptr;
}

void CDockTreeView::ShowLineUnits(QTreeWidgetItem* node, const SLineView& line)
{
    // takeChildren only detaches the nodes, so they are deleted here. Without this a repeated
    // search would list its units below the old ones.
    qDeleteAll(node->takeChildren());
    SetImage(node, DeviceTreeTexts::kImageLineWithUnits);
    for (const SUnitView& unit : line.units) {
        auto* child = new QTreeWidgetItem(node, QStringList{QString::fromStdString(DeviceTreeTexts::UnitText(unit))});
        // Units have no id of their own: a click on one sends 0, a click on a line sends the id
        // given to AddLineNode.
        child->setData(0, kRoleNodeId, 0u);
        SetImage(child, DeviceTreeTexts::kImageUnit);
    }
    // Built from the line again, not from the node's present text, so a second search does not add
    // its count to the first one's.
    node->setText(0, QString::fromStdString(
                         DeviceTreeTexts::SearchedLineText(DeviceTreeTexts::LineText(line), int(line.units.size()))));
    node->setExpanded(true);
    FitColumn();
}

void CDockTreeView::ClearLineNode(QTreeWidgetItem* node)
{
    qDeleteAll(node->takeChildren());
    SetImage(node, DeviceTreeTexts::kImageLineEmpty);
    FitColumn();
}

void CDockTreeView::OnClick(QTreeWidgetItem* item)
{
    if (!item) return;
    m_strNodeText = DeviceTreeTexts::ClickedNodeName(item->text(0).toStdString());
    Q_EMIT NodeClicked(m_strNodeText, item->data(0, kRoleNodeId).toUInt());
}

void CDockTreeView::contextMenuEvent(QContextMenuEvent* event)
{
    // The menu goes by the last clicked node, not by the one under the pointer. The event is
    // accepted with or without a menu, so it does not travel on to the parent widget.
    if (TheAuxMgr().IsLoaded()) CAuxTreeMenu::Popup(this, event->globalPos(), m_strNodeText, TheAuxMgr());
    event->accept();
}
