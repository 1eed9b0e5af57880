#pragma once
#include <QIcon>
#include <QTreeWidget>
#include <string>
#include <vector>

#include "engine/StationSnapshot.h"
#include "records/Types.h"

// The device tree: one root node per line (COM port or FTDI adapter), under
// it one node per unit found. A click hands the node's name and id on
// (NodeClicked); the texts and ids come from DeviceTreeTexts. Texts are never
// cut: a pane narrower than a text scrolls sideways.
class CDockTreeView : public QTreeWidget {
    Q_OBJECT
public:
    static constexpr int kRoleNodeId = Qt::UserRole;
    static constexpr int kRoleLine = Qt::UserRole + 1;

    explicit CDockTreeView(QWidget* parent = nullptr);

    // A root node at the end: the line's text, the empty-line image.
    QTreeWidgetItem* AddLineNode(const SLineView& line, u32 nodeId);
    QTreeWidgetItem* FindLineNode(const std::string& line) const;
    // The line's units as children, the line's text after a search, the
    // image of a line with units; expanded.
    void ShowLineUnits(QTreeWidgetItem* node, const SLineView& line);
    // No children, the image of a line without units; the text stays.
    void ClearLineNode(QTreeWidgetItem* node);

    static int ImageOf(const QTreeWidgetItem* node);

    // The width the tree takes, frame and scroll bar included, to show a
    // searched COM line of 250 units whole in the texts and font of now.
    int WholeTextsWidth() const;

Q_SIGNALS:
    void NodeClicked(const std::string& text, u32 nodeId);

protected:
    // The auxiliary channel's menu, only while the auxiliary module is loaded.
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    void SetImage(QTreeWidgetItem* node, int image);
    // The width a node's text and image take at a depth (0: a line).
    int NodeWidth(const std::string& text, int depth) const;
    // The column is never narrower than its widest node.
    void FitColumn();
    void OnClick(QTreeWidgetItem* item);

    QIcon m_Images[3];
    // The text of the last clicked node, as the click handed it on.
    std::string m_strNodeText;
};
