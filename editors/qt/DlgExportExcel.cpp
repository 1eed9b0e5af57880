#include "DlgExportExcel.h"

CDlgExportExcel::CDlgExportExcel(QWidget* parent)
    : CFileChoiceDialog(FileDialogRules::Dialog::ExportExcel,
                        {QStringLiteral("导出Excel"), QStringLiteral("导出目录："),
                         QStringLiteral("缺省文件名称：串口_日期_时间_单元号_通道.vqa"),
                         QStringLiteral("_批号_单元号_通道.vqa"),
                         QStringLiteral("如果有重名，自动在文件名后面添加备份时间。"), QStringLiteral("文件名称")},
                        parent)
{
}
