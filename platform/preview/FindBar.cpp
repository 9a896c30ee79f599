/*
 * A find bar for the preview's pages with two ways to search: find runs a whole search at once
 * under a progress dialog, while typing restarts a timer whose pause launches a SliceSearch
 * stepped one slice per event-loop turn. Both leave their results in m_hits, pick the first hit at
 * or after the page in view, hand the hits to the PageView for highlighting and report the count
 * in the result label. m_hitsFor holds the text the hits belong to; stepHit compares it with the
 * field to choose between moving to another hit, finishing a running search or searching anew.
 */
#include "preview/FindBar.h"

#include "preview/PageView.h"
#include "preview/PreviewErrors.h"
#include "preview/PreviewIcons.h"
#include "preview/ProgressScope.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QTimer>
#include <QToolButton>
#include <functional>

namespace preview {

namespace {

constexpr int kMaxHits = report::SliceSearch::kMaxHits;
// Find as you type waits for a pause in the typing this long.
constexpr int kTypingPauseMs = 200;

} // namespace

// The back and forward buttons take the window's own actions, so buttons and shortcuts run the
// same code; the bar starts hidden.
FindBar::FindBar(PageView* view, QAction* previous, QAction* next, QWidget* parent)
    : QWidget(parent), m_view(view) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(8, 4, 8, 4);
    row->addWidget(new QLabel(QStringLiteral("查找："), this));
    m_text = new QLineEdit(this);
    m_text->setPlaceholderText(QStringLiteral("输入要查找的文字"));
    m_text->setClearButtonEnabled(true);
    row->addWidget(m_text, 1);
    auto* back = new QToolButton(this);
    back->setDefaultAction(previous);
    auto* forward = new QToolButton(this);
    forward->setDefaultAction(next);
    row->addWidget(back);
    row->addWidget(forward);
    m_case = new QCheckBox(QStringLiteral("区分大小写"), this);
    row->addWidget(m_case);
    m_result = new QLabel(this);
    m_result->setMinimumWidth(160);
    row->addWidget(m_result);
    auto* closeButton = new QToolButton(this);
    closeButton->setIcon(previewIcon(IconKind::Close));
    closeButton->setToolTip(QStringLiteral("关闭查找栏"));
    closeButton->setAutoRaise(true);
    row->addWidget(closeButton);

    m_typingTimer = new QTimer(this);
    m_typingTimer->setSingleShot(true);
    m_typingTimer->setInterval(kTypingPauseMs);
    connect(m_typingTimer, &QTimer::timeout, this, &FindBar::startFindAsYouType);
    connect(closeButton, &QToolButton::clicked, this, &FindBar::dismiss);
    connect(m_text, &QLineEdit::returnPressed, this, &FindBar::findNext);
    // Clearing m_hitsFor makes the next step search anew; the typed search restarts at once,
    // without the pause.
    connect(m_case, &QCheckBox::toggled, this, [this] {
        m_hitsFor.clear();
        startFindAsYouType();
    });
    // textEdited comes only from the user's typing, not setText, so find's own setText starts no
    // search; each key restarts the timer, so searching begins 200 ms after the last key.
    connect(m_text, &QLineEdit::textEdited, m_typingTimer, qOverload<>(&QTimer::start));
    hide();
}

FindBar::~FindBar() = default;

// New pages drop every hit, the search text and any running search.
void FindBar::setReport(std::shared_ptr<const report::PreparedReport> shown) {
    m_shown = std::move(shown);
    m_hits.clear();
    m_currentHit = -1;
    m_hitsFor.clear();
    m_typing.reset();
    m_result->clear();
}

// Keeps m_hitsFor; each caller decides whether the text is still meant.
void FindBar::forgetHits() {
    m_typingTimer->stop();
    m_typing.reset();
    m_hits.clear();
    m_currentHit = -1;
}

void FindBar::open() {
    show();
    m_text->setFocus();
    m_text->selectAll();
}

void FindBar::dismiss() {
    forgetHits();
    m_hitsFor.clear();
    m_view->setHighlights({}, -1);
    m_result->clear();
    m_text->setProperty("notFound", false);
    m_text->setStyleSheet({});
    hide();
    m_view->setFocus();
}

void FindBar::stopSearching() {
    // The queued step then finds m_typing changed and stops.
    m_typing.reset();
}

void FindBar::keyPressEvent(QKeyEvent* event) {
    // Escape in the bar closes the bar, not the window.
    if (event->key() == Qt::Key_Escape) {
        dismiss();
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

// The hits found, the first at or after the page shown current; the field turns red when nothing is found.
void FindBar::showFindState(bool wrapped) {
    // Red only when there was a search text; an empty field shows plain.
    bool notFound = m_hits.empty() && !m_hitsFor.isEmpty();
    m_text->setProperty("notFound", notFound);
    m_text->setStyleSheet(notFound ? QStringLiteral("QLineEdit { background: #FFE0E0; color: #9A0000; }")
                                   : QString());
    if (m_hits.empty()) {
        m_result->setText(m_hitsFor.isEmpty() ? QString() : QStringLiteral("未找到“%1”").arg(m_hitsFor));
        return;
    }
    // Reaching the cap says that only the first hits are listed.
    QString more =
        int(m_hits.size()) >= kMaxHits ? QStringLiteral("（只显示前 %1 处）").arg(kMaxHits) : QString();
    // Landing on hit 0 means the move went past the end back to the start; any other landing means
    // it went back past the start to the end.
    QString wrap = wrapped ? QStringLiteral("，已从%1继续")
                                 .arg(m_currentHit == 0 ? QStringLiteral("开头") : QStringLiteral("末尾"))
                           : QString();
    m_result->setText(
        QStringLiteral("第 %1 / %2 处%3%4").arg(m_currentHit + 1).arg(m_hits.size()).arg(more, wrap));
}

void FindBar::selectHit(int index) {
    if (m_hits.empty())
        return;
    m_currentHit = index;
    m_view->setHighlights(m_hits, index);
    emit hitShown();
}

// Hits on pages 1, 3 and 5 with page 4 in view give index 2; with page 6 in view none follows, so
// it wraps to 0; no hits give -1.
int FindBar::firstHitFromPageShown() const {
    const int page = m_view->currentPage();
    for (std::size_t i = 0; i < m_hits.size(); ++i)
        if (m_hits[i].page >= page)
            return int(i);
    return m_hits.empty() ? -1 : 0;
}

int FindBar::find(const QString& text, bool caseSensitive) {
    forgetHits();
    m_hitsFor = text;
    if (m_text->text() != text)
        m_text->setText(text);
    {
        // Blocked so setting the box does not fire its toggled handler, which would clear
        // m_hitsFor and start a typed search.
        QSignalBlocker block(m_case);
        m_case->setChecked(caseSensitive);
    }
    if (m_shown && !text.isEmpty()) {
        detail::attempt(QStringLiteral("查找失败"), [&] {
            report::SliceSearch search(m_shown, text, caseSensitive);
            detail::ProgressScope progress(window(), QStringLiteral("查找"),
                                           QStringLiteral("正在查找“%1”…").arg(text),
                                           std::size_t(search.pageCount()), 400);
            // A copy to compare: the search goes on only while the progress scope answers true and
            // the pages were not replaced meanwhile.
            auto shown = m_shown;
            search.run([&](int searched, int) {
                return progress.update(std::size_t(searched)) && shown == m_shown;
            });
            m_hits = std::move(search.hits());
        });
    }
    m_currentHit = firstHitFromPageShown();
    m_view->setHighlights(m_hits, m_currentHit);
    showFindState(false);
    emit hitShown();
    // The number of hits found, 0 when the text is empty or no pages are shown.
    return int(m_hits.size());
}

void FindBar::findAgain() {
    if (!m_hitsFor.isEmpty())
        find(m_hitsFor, m_case->isChecked());
}

bool FindBar::findAsYouTypeRunning() const {
    return m_typing != nullptr || m_typingTimer->isActive();
}

void FindBar::finishFindAsYouType() {
    // A pending pause starts the search now instead of waiting.
    if (m_typingTimer->isActive()) {
        m_typingTimer->stop();
        startFindAsYouType();
    }
    // Steps the search synchronously to its end; startFindAsYouType may leave no search (empty
    // text), and then the loop does not run.
    while (m_typing) {
        m_typing->step();
        if (m_typing->done()) {
            m_hits = std::move(m_typing->hits());
            m_typing.reset();
            m_currentHit = firstHitFromPageShown();
            m_view->setHighlights(m_hits, m_currentHit);
            showFindState(false);
            emit hitShown();
        }
    }
}

// A search of the typed text a slice at a time from the event loop: the window answers meanwhile, and the
// next key stops it and starts anew.
void FindBar::startFindAsYouType() {
    // Dropping the old search first makes its queued step return at once.
    m_typing.reset();
    QString text = m_text->text();
    // An empty field or no pages clears hits, text and highlights.
    if (!m_shown || text.isEmpty()) {
        m_hits.clear();
        m_currentHit = -1;
        m_hitsFor.clear();
        m_view->setHighlights({}, -1);
        showFindState(false);
        return;
    }
    m_hitsFor = text;
    m_typing = std::make_unique<report::SliceSearch>(m_shown, text, m_case->isChecked());
    m_result->setText(QStringLiteral("正在查找…"));
    // Each queued call holds the step; the step itself holds only a weak reference, so it is freed once the
    // search ends or is replaced.
    auto step = std::make_shared<std::function<void()>>();
    std::weak_ptr<std::function<void()>> weakStep = step;
    report::SliceSearch* running = m_typing.get();
    *step = [this, running, weakStep] {
        if (m_typing.get() != running)
            return; // a newer text or a closed bar stopped this search
        // A failing slice shows its error and drops the search; the earlier hits stay.
        bool ok = detail::attempt(QStringLiteral("查找失败"), [&] { running->step(); });
        if (!ok) {
            m_typing.reset();
            return;
        }
        if (!running->done()) {
            // 30 of 120 pages show 25%; the max(1, ...) keeps a zero page count from dividing by
            // zero.
            m_result->setText(QStringLiteral("正在查找… %1%")
                                  .arg(100 * running->pagesSearched() / std::max(1, running->pageCount())));
            if (auto next = weakStep.lock())
                QTimer::singleShot(0, this, [next] { (*next)(); });
            return;
        }
        // The last slice hands over to finishFindAsYouType, which collects and shows the hits.
        finishFindAsYouType();
    };
    // The first slice is queued rather than run, so the key press returns first.
    QTimer::singleShot(0, this, [step] { (*step)(); });
}

// Moves `step` hits on, round the ends (saying so); a changed search text searches anew first.
void FindBar::stepHit(int step) {
    // An empty field opens the bar instead of moving.
    if (m_text->text().isEmpty()) {
        open();
        return;
    }
    // The same text still being searched: the search is finished and the current hit shown,
    // without applying the step.
    if (findAsYouTypeRunning() && m_text->text() == m_hitsFor) {
        finishFindAsYouType();
        if (!m_hits.empty())
            selectHit(m_currentHit);
        return;
    }
    // The text changed since the last search: a full find lands on the first hit from the page in
    // view, without the step.
    if (m_text->text() != m_hitsFor) {
        find(m_text->text(), m_case->isChecked());
        return;
    }
    if (!m_hits.empty()) {
        const int count = int(m_hits.size());
        // The double modulo keeps a negative result in range: count 5, current 0, step -1 gives
        // (-1 + 5) % 5 = 4.
        int next = ((m_currentHit + step) % count + count) % count;
        bool wrapped = (step > 0 && next <= m_currentHit) || (step < 0 && next >= m_currentHit);
        selectHit(next);
        // A single hit is never reported as wrapped.
        showFindState(wrapped && count > 1);
    }
}

} // namespace preview
