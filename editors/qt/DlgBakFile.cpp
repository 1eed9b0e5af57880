#include "DlgBakFile.h"

CDlgBakFile::CDlgBakFile(QWidget* parent)
    : CFileChoiceDialog(FileDialogRules::Dialog::BakFile,
                        {QStringLiteral("即时备份"), QStringLiteral("备份目录："),
                         QStringLiteral("缺省文件名称：串口_日期_时间_单元号_通道.vqa"),
                         QStringLiteral("_批号_单元号_通道.vqa"),
                         QStringLiteral("如果有重名，自动在文件名后面添加备份时间。"), QStringLiteral("文件名称")},
                        parent)
{
}
