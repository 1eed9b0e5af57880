#include "DlgSetVqb.h"

CDlgSetVqb::CDlgSetVqb(QWidget* parent)
    : CFileChoiceDialog(FileDialogRules::Dialog::SetVqb,
                        {QStringLiteral("VQB设置"), QStringLiteral("VQB目录："),
                         QStringLiteral("缺省文件名称：日期_时间.vqb"), QStringLiteral(".vqb"), QString(),
                         QStringLiteral("文件名称")},
                        parent)
{
}
