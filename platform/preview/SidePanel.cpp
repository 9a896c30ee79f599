#include "preview/SidePanel.h"

#include "preview/PageView.h"
#include "preview/PreviewErrors.h"

#include "report/ReportRenderer.h"
#include "report/ReportSearch.h"

#include <QAbstractListModel>
#include <QAction>
#include <QCache>
#include <QListView>
#include <QPainter>
#include <QStandardItemModel>
#include <QStyledItemDelegate>
#include <QTreeView>
#include <algorithm>

namespace preview {

namespace {
constexpr int kThumbnailSide = SidePanel::kThumbnailSide;
} // namespace

// Page thumbnails for the side panel, drawn when the list asks for them (only the rows in view) and kept in
// a small cache.
class ThumbnailModel : public QAbstractListModel {
public:
    using QAbstractListModel::QAbstractListModel;

    void setReport(std::shared_ptr<const report::PreparedReport> report) {
        beginResetModel();
        m_report = std::move(report);
        m_cache.clear();
        endResetModel();
    }
    void pagesChanged() { setReport(m_report); }

    int rowCount(const QModelIndex& parent = {}) const override {
        return parent.isValid() || !m_report ? 0 : m_report->pageCount();
    }

    QVariant data(const QModelIndex& index, int role) const override {
        if (!index.isValid() || !m_report)
            return {};
        if (role == Qt::DisplayRole)
            return QString::number(index.row() + 1);
        if (role == Qt::ToolTipRole)
            return QStringLiteral("第 %1 页").arg(index.row() + 1);
        if (role != Qt::DecorationRole)
            return {};
        if (QPixmap* cached = m_cache.object(index.row()))
            return *cached;
        auto* pixmap = new QPixmap(thumbnail(index.row()));
        QPixmap copy = *pixmap;
        m_cache.insert(index.row(), pixmap);
        return copy;
    }

private:
    QPixmap thumbnail(int row) const {
        try {
            auto page = m_report->page(row);
            double scale = std::min(kThumbnailSide / page->widthPx(), kThumbnailSide / page->heightPx());
            report::RenderContext context{
                m_report.get(), m_report->pageCount(), {}, report::RenderTarget::Preview};
            return QPixmap::fromImage(report::renderPageImage(*page, 96 * scale, context));
        } catch (const std::exception&) {
            QPixmap broken(kThumbnailSide * 2 / 3, kThumbnailSide);
            broken.fill(QColor(0xF4, 0xDA, 0xDA));
            return broken;
        }
    }

    std::shared_ptr<const report::PreparedReport> m_report;
    mutable QCache<int, QPixmap> m_cache{300};
};

namespace {

// One thumbnail per row, the page number under it. The size hint is fixed so that the list never asks for
// the pictures of rows out of view.
class ThumbnailDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override {
        return QSize(kThumbnailSide + 24, kThumbnailSide + 30);
    }
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        painter->save();
        QRect r = option.rect;
        bool selected = option.state & QStyle::State_Selected;
        if (selected)
            painter->fillRect(r.adjusted(2, 2, -2, -2), option.palette.highlight().color().lighter(160));
        QPixmap pixmap = index.data(Qt::DecorationRole).value<QPixmap>();
        QRect box(r.left() + 12, r.top() + 6, kThumbnailSide, kThumbnailSide);
        QRect picture(QPoint(0, 0), pixmap.size().boundedTo(box.size()));
        picture.moveCenter(box.center());
        painter->fillRect(picture.translated(2, 2), QColor(0, 0, 0, 50));
        painter->drawPixmap(picture, pixmap);
        painter->setPen(selected ? option.palette.highlight().color() : option.palette.text().color());
        // The number sits right under the picture, whether the label is upright or lying.
        painter->drawText(QRect(r.left(), picture.bottom() + 4, r.width(), 20),
                          Qt::AlignHCenter | Qt::AlignTop, index.data(Qt::DisplayRole).toString());
        painter->restore();
    }
};

} // namespace

SidePanel::SidePanel(const PageView* view, QAction* outline, QAction* thumbnails, QWidget* parent)
    : QTabWidget(parent), m_view(view), m_outlineSwitch(outline), m_thumbnailSwitch(thumbnails) {
    setDocumentMode(true);
    setMinimumWidth(kThumbnailSide + 40);
    connect(this, &QTabWidget::currentChanged, this, [this] { updateOutlineMark(); });
}

SidePanel::~SidePanel() = default;

// The outline and thumbnail lists come after the first page is shown; their tabs wait until then.
void SidePanel::ensureLists() {
    if (m_thumbnails)
        return;
    m_outline = new QTreeView(this); // a tab only while the file has an outline
    m_outline->hide();
    m_outline->setHeaderHidden(true);
    m_outline->setUniformRowHeights(true);
    m_outline->setEditTriggers(QAbstractItemView::NoEditTriggers);
    auto openOutlineItem = [this](const QModelIndex& index) {
        int page = index.data(report::OutlinePageRole).toInt();
        int top = index.data(report::OutlineTopRole).toInt();
        detail::attempt(QStringLiteral("无法跳转到大纲项"), [&] {
            if (!m_shown || page < 0 || page >= m_shown->pageCount())
                return;
            auto target = m_shown->page(page);
            emit pageWanted(page, target->topMargin * report::kPxPerMm + top);
        });
    };
    connect(m_outline, &QTreeView::clicked, this, openOutlineItem);
    connect(m_outline, &QTreeView::activated, this, openOutlineItem);
    m_thumbnails = new QListView(this);
    m_thumbnails->hide();
    m_thumbnailModel = new ThumbnailModel(m_thumbnails);
    m_thumbnails->setModel(m_thumbnailModel);
    m_thumbnails->setItemDelegate(new ThumbnailDelegate(m_thumbnails));
    m_thumbnails->setUniformItemSizes(true);
    m_thumbnails->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_thumbnails->setSelectionMode(QAbstractItemView::SingleSelection);
    m_thumbnails->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    connect(m_thumbnails, &QListView::clicked, this,
            [this](const QModelIndex& index) { emit pageWanted(index.row(), 0); });
    updateTabs();
}

QTreeView* SidePanel::outlineView() {
    ensureLists();
    return m_outline;
}

QListView* SidePanel::thumbnailView() {
    ensureLists();
    return m_thumbnails;
}

void SidePanel::setReport(std::shared_ptr<const report::PreparedReport> shown) {
    m_shown = std::move(shown);
    if (m_thumbnails) {
        m_thumbnailModel->setReport(nullptr);
        m_outline->setModel(nullptr);
    }
    m_outlineModel.reset();
    m_outlinePages.clear();
    m_outlineSwitch->setEnabled(false); // until the file's outline is read
    if (m_shown && m_shown->settings().outlineVisible)
        m_outlineSwitch->setChecked(true);
}

void SidePanel::showPages() {
    ensureLists();
    m_thumbnailModel->setReport(m_shown);
    readOutline();
    updateTabs();
}

void SidePanel::pagesChanged() {
    if (m_thumbnailModel)
        m_thumbnailModel->pagesChanged();
}

void SidePanel::readOutline() {
    if (!m_shown)
        return;
    ensureLists();
    try {
        m_outlineModel = report::outlineModel(*m_shown);
    } catch (const std::exception&) {
        m_outlineModel.reset(); // a damaged outline leaves the pages usable
    }
    if (!m_outlineModel || m_outlineModel->rowCount() == 0)
        return;
    m_outline->setModel(m_outlineModel.get());
    bool nested = false;
    m_outlinePages.clear();
    for (int row = 0; row < m_outlineModel->rowCount(); ++row) {
        nested = nested || m_outlineModel->item(row)->hasChildren();
        m_outlinePages.push_back(m_outlineModel->item(row)->data(report::OutlinePageRole).toInt());
    }
    m_outline->setRootIsDecorated(nested); // a flat list of labels needs no room for branches
    m_outlineSwitch->setEnabled(true);
    updateTabs();
}

// The outline is a tab when the file has one and 大纲 is on, the thumbnails when 缩略图 is on.
void SidePanel::updateTabs() {
    if (!m_thumbnails) { // until the lists are made, the panel keeps its room so the pages do not move
        setVisible(m_thumbnailSwitch->isChecked());
        return;
    }
    bool hasOutline = m_outlineModel && m_outlineModel->rowCount() > 0;
    bool outline = hasOutline && m_outlineSwitch->isChecked();
    bool thumbnails = m_thumbnailSwitch->isChecked();
    int outlineTab = indexOf(m_outline);
    if (outline && outlineTab < 0) {
        insertTab(0, m_outline, QStringLiteral("大纲"));
        setCurrentIndex(0);
    } else if (!outline && outlineTab >= 0) {
        removeTab(outlineTab);
        m_outline->setParent(this);
        m_outline->hide();
    }
    int thumbnailTab = indexOf(m_thumbnails);
    if (thumbnails && thumbnailTab < 0) {
        addTab(m_thumbnails, QStringLiteral("缩略图"));
        if (!outline)
            setCurrentWidget(m_thumbnails);
    } else if (!thumbnails && thumbnailTab >= 0) {
        removeTab(thumbnailTab);
        m_thumbnails->setParent(this);
        m_thumbnails->hide();
    }
    setVisible(count() > 0);
    updateOutlineMark();
}

// The outline marks the entry of the page shown: the last top-level entry that starts on or before it.
void SidePanel::updateOutlineMark() {
    if (!m_outline || !m_outlineModel || m_outlinePages.empty() || m_view->pageCount() == 0)
        return;
    const int current = m_view->currentPage();
    int best = -1;
    if (std::is_sorted(m_outlinePages.begin(), m_outlinePages.end())) {
        auto it = std::upper_bound(m_outlinePages.begin(), m_outlinePages.end(), current);
        best = int(it - m_outlinePages.begin()) - 1;
    } else {
        for (std::size_t row = 0; row < m_outlinePages.size(); ++row)
            if (m_outlinePages[row] <= current)
                best = int(row);
    }
    QModelIndex entry = best >= 0 ? m_outlineModel->index(best, 0) : QModelIndex();
    QModelIndex at = m_outline->currentIndex();
    // A nested entry of the right top-level one stays marked as the user chose it.
    while (at.parent().isValid())
        at = at.parent();
    if (at == entry && entry.isValid())
        return;
    if (entry.isValid()) {
        m_outline->setCurrentIndex(entry);
        m_outline->scrollTo(entry);
    } else {
        m_outline->clearSelection();
        m_outline->setCurrentIndex({});
    }
}

void SidePanel::followPage() {
    updateOutlineMark();
    if (m_view->pageCount() && m_thumbnails) {
        QModelIndex index = m_thumbnailModel->index(m_view->currentPage());
        if (m_thumbnails->currentIndex() != index) {
            m_thumbnails->setCurrentIndex(index);
            m_thumbnails->scrollTo(index);
        }
    }
}

} // namespace preview
