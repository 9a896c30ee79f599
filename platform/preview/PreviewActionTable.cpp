/*
 * Holds the preview window's actions as one constant table, one ActionSpec row per PreviewAction,
 * and hands it out as a span through previewActionTable. A compile-time check ties each row's
 * position to its id, so a caller can index the span directly with an enum value. Several rows
 * share one report button flag: all five zoom rows carry pbZoom and the three find rows carry
 * pbFind, so one flag stands for a group. Rows with 0 name no report button at all.
 */
#include "preview/PreviewActionTable.h"

#include "report/frxPreviewPages.h"

namespace preview {

namespace {

using A = PreviewAction;
using I = IconKind;
using K = QKeySequence;

// Rows must stay in PreviewAction order. Each ActionKeys gives a standard key first (UnknownKey
// when there is none), then up to two combinations of its own. So Export binds only Ctrl+E, ZoomIn
// binds the platform's zoom-in key plus Ctrl+=, and First binds both Home and Ctrl+Home.
constexpr ActionSpec kActions[] = {
    {A::Print, "print", "打印", I::Print, "打印标签", {K::Print}, report::pbPrint},
    {A::Load, "load", "打开", I::Open, "打开另一个标签文件", {K::Open}, report::pbLoad},
    {A::Save, "save", "保存", I::Save, "把页面保存为标签文件 (.fp3)", {K::Save}, report::pbSave},
    {A::Export,
     "export",
     "导出",
     I::Export,
     "导出为 PDF、PNG、BMP 或 JPEG",
     {K::UnknownKey, {Qt::CTRL | Qt::Key_E}},
     report::pbExport},
    {A::QuickExport,
     "quickExport",
     "快速导出",
     I::QuickExport,
     "在标签文件旁边导出同名 PDF",
     {},
     report::pbExportQuick},
    {A::Zoom, "zoom", "缩放", I::Zoom, "选择显示比例", {}, report::pbZoom},
    {A::ZoomIn, "zoomIn", "放大", I::ZoomIn, "放大", {K::ZoomIn, {Qt::CTRL | Qt::Key_Equal}}, report::pbZoom},
    {A::ZoomOut, "zoomOut", "缩小", I::ZoomOut, "缩小", {K::ZoomOut}, report::pbZoom},
    {A::ActualSize,
     "actualSize",
     "实际大小",
     I::ActualSize,
     "按 100% 显示",
     {K::UnknownKey, {Qt::CTRL | Qt::Key_0}},
     report::pbZoom},
    {A::FitWidth, "fitWidth", "适合页宽", I::FitWidth, "页宽随窗口变化", {}, report::pbZoom},
    {A::WholePage, "wholePage", "整页显示", I::WholePage, "整页随窗口变化", {}, report::pbZoom},
    {A::Find, "find", "查找", I::Find, "在所有页面中查找文字", {K::Find}, report::pbFind},
    {A::FindNext,
     "findNext",
     "下一个",
     I::Next,
     "查找下一个",
     {K::UnknownKey, {QKeyCombination(Qt::Key_F3)}},
     report::pbFind},
    {A::FindPrevious,
     "findPrevious",
     "上一个",
     I::Previous,
     "查找上一个",
     {K::UnknownKey, {Qt::SHIFT | Qt::Key_F3}},
     report::pbFind},
    {A::Outline, "outline", "大纲", I::Outline, "显示或隐藏大纲", {}, report::pbOutline},
    {A::PageSetup, "pageSetup", "页面设置", I::PageSetup, "打印方向和边距", {}, report::pbPageSetup},
    {A::Tools, "tools", "工具", I::Tools, "缩略图、显示方式和复制", {}, report::pbTools},
    {A::Thumbnails, "thumbnails", "缩略图", I::Thumbnails, "显示或隐藏页面缩略图", {}, report::pbTools},
    {A::CopyPage,
     "copyPage",
     "复制本页图像",
     I::CopyPage,
     "把当前页以 192 dpi 的图像复制到剪贴板",
     {},
     report::pbTools},
    {A::CopyText, "copyText", "复制文字", I::CopyText, "复制选中的文字", {K::Copy}, 0},
    {A::Edit, "edit", "编辑", I::Edit, "编辑当前页", {}, report::pbEdit},
    {A::First,
     "first",
     "首页",
     I::First,
     "首页",
     {K::UnknownKey, {QKeyCombination(Qt::Key_Home), Qt::CTRL | Qt::Key_Home}},
     report::pbNavigator},
    {A::Previous,
     "previous",
     "上一页",
     I::Previous,
     "上一页",
     {K::UnknownKey, {QKeyCombination(Qt::Key_PageUp)}},
     report::pbNavigator},
    {A::Next,
     "next",
     "下一页",
     I::Next,
     "下一页",
     {K::UnknownKey, {QKeyCombination(Qt::Key_PageDown)}},
     report::pbNavigator},
    {A::Last,
     "last",
     "末页",
     I::Last,
     "末页",
     {K::UnknownKey, {QKeyCombination(Qt::Key_End), Qt::CTRL | Qt::Key_End}},
     report::pbNavigator},
    {A::Close, "close", "关闭", I::Close, "关闭预览", {K::UnknownKey, {Qt::CTRL | Qt::Key_W}}, 0},
    {A::Quit, "quit", "退出", I::Close, "关闭所有窗口并退出", {K::UnknownKey, {Qt::CTRL | Qt::Key_Q}}, 0},
    {A::GoToPage, "goToPage", "转到页", I::Next, "输入页码跳转", {K::UnknownKey, {Qt::CTRL | Qt::Key_G}}, 0},
    {A::FullScreen,
     "fullScreen",
     "全屏",
     I::WholePage,
     "全屏显示或退出全屏",
     {K::UnknownKey, {QKeyCombination(Qt::Key_F11)}},
     0},
};

// Row i must carry id i. For example, inserting a row ahead of Zoom without moving its enum entry
// gives row 5 a different id from 5, and the build fails.
constexpr bool everyActionInItsRow() {
    for (std::size_t i = 0; i < std::size(kActions); ++i)
        if (std::size_t(kActions[i].id) != i)
            return false;
    // Catches a missing trailing row, which the loop cannot see because it only walks the rows
    // present.
    return std::size(kActions) == std::size_t(PreviewAction::Count);
}
static_assert(everyActionInItsRow(), "one row per action, in the order of PreviewAction");

} // namespace

// The span views the static array, so it stays valid for the whole program; index it as
// table[std::size_t(action)].
std::span<const ActionSpec> previewActionTable() {
    return kActions;
}

} // namespace preview
