#include "DockTreeView.h"

#include <QContextMenuEvent>

#include "AuxTreeMenu.h"
#include "window/AuxMgr.h"
#include "window/DeviceTreeTexts.h"

namespace {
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
    m_Images[DeviceTreeTexts::kImageUnit] = QIcon(QStringLiteral(":/window/unit.png"));
    m_Images[DeviceTreeTexts::kImageLineWithUnits] = QIcon(QStringLiteral(":/window/line_units.png"));
    m_Images[DeviceTreeTexts::kImageLineEmpty] = QIcon(QStringLiteral(":/window/line_empty.png"));
    connect(this, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem* item, int) { OnClick(item); });
}

void CDockTreeView::SetImage(QTreeWidgetItem* node, int image)
{
    node->setIcon(0, m_Images[image]);
    node->setData(0, kRoleImage, image);
}

int CDockTreeView::ImageOf(const QTreeWidgetItem* node) { return node->data(0, kRoleImage).toInt(); }

QTreeWidgetItem* CDockTreeView::AddLineNode(const SLineView& line, u32 nodeId)
{
    auto* node = new QTreeWidgetItem(this, QStringList{QString::fromStdString(DeviceTreeTexts::LineText(line))});
    node->setData(0, kRoleNodeId, nodeId);
    node->setData(0, kRoleLine, QString::fromStdString(line.strName));
    SetImage(node, DeviceTreeTexts::kImageLineEmpty);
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
    qDeleteAll(node->takeChildren());
    SetImage(node, DeviceTreeTexts::kImageLineWithUnits);
    for (const SUnitView& unit : line.units) {
        auto* child = new QTreeWidgetItem(node, QStringList{QString::fromStdString(DeviceTreeTexts::UnitText(unit))});
        child->setData(0, kRoleNodeId, 0u);
        SetImage(child, DeviceTreeTexts::kImageUnit);
    }
    node->setText(0, QString::fromStdString(
                         DeviceTreeTexts::SearchedLineText(DeviceTreeTexts::LineText(line), int(line.units.size()))));
    node->setExpanded(true);
}

void CDockTreeView::ClearLineNode(QTreeWidgetItem* node)
{
    qDeleteAll(node->takeChildren());
    SetImage(node, DeviceTreeTexts::kImageLineEmpty);
}

void CDockTreeView::OnClick(QTreeWidgetItem* item)
{
    if (!item) return;
    m_strNodeText = DeviceTreeTexts::ClickedNodeName(item->text(0).toStdString());
    Q_EMIT NodeClicked(m_strNodeText, item->data(0, kRoleNodeId).toUInt());
}

void CDockTreeView::contextMenuEvent(QContextMenuEvent* event)
{
    if (TheAuxMgr().IsLoaded()) CAuxTreeMenu::Popup(this, event->globalPos(), m_strNodeText, TheAuxMgr());
    event->accept();
}
