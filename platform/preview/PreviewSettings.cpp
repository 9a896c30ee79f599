/*
 * Keeps the viewer's memory between runs in an INI-format QSettings store in the user's scope: a
 * list of recent files, the last zoom chosen, and, per file, a group holding zoom mode, factor and
 * page. Each public function opens its own store through store(), so calls need no order. Per-file
 * groups are named by a hash of the absolute path and tracked in a newest-first order list that
 * bounds how many are kept.
 */
#include "preview/PreviewSettings.h"

#include "preview/PageView.h"

#include <QCryptographicHash>
#include <QFileInfo>
#include <QSettings>

namespace preview {

namespace {

// How many per-file view groups rememberView keeps; remembering one more drops the group
// remembered least recently.
constexpr int kMaxRememberedFiles = 200;

QSettings store() {
    return QSettings(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Quorl"),
                     QStringLiteral("Veltrin"));
}

// Keys stay short and free of the characters QSettings treats specially, whatever the file name.
QString fileKey(const QString& file) {
    // The path is made absolute first, so the same file reached by different relative paths shares
    // one entry; the key is "files/" followed by the 40 hex digits of the path's SHA-1.
    QString absolute = QFileInfo(file).absoluteFilePath();
    return QStringLiteral("files/") +
           QString::fromLatin1(QCryptographicHash::hash(absolute.toUtf8(), QCryptographicHash::Sha1).toHex());
}

QString modeName(ZoomMode mode) {
    switch (mode) {
    case ZoomMode::FitWidth:
        return QStringLiteral("fitWidth");
    case ZoomMode::WholePage:
        return QStringLiteral("wholePage");
    case ZoomMode::Factor:
        break;
    }
    return QStringLiteral("factor");
}

std::optional<ViewState> readState(QSettings& settings, const QString& group) {
    settings.beginGroup(group);
    std::optional<ViewState> state;
    // A group without "mode" counts as never written, even if other keys exist; with it, a missing
    // zoom reads as 1 and a missing page as 0.
    if (settings.contains(QStringLiteral("mode"))) {
        ViewState s;
        QString mode = settings.value(QStringLiteral("mode")).toString();
        // Any name but the two fits, including a damaged one, is read as a factor zoom, whose
        // value is then clamped to the view's limits.
        s.mode = mode == QStringLiteral("fitWidth")    ? ZoomMode::FitWidth
                 : mode == QStringLiteral("wholePage") ? ZoomMode::WholePage
                                                       : ZoomMode::Factor;
        s.zoom = std::clamp(settings.value(QStringLiteral("zoom"), 1.0).toDouble(), PageView::kMinZoom,
                            PageView::kMaxZoom);
        s.page = std::max(0, settings.value(QStringLiteral("page"), 0).toInt());
        state = s;
    }
    settings.endGroup();
    return state;
}

void writeState(QSettings& settings, const QString& group, const ViewState& state) {
    settings.beginGroup(group);
    settings.setValue(QStringLiteral("mode"), modeName(state.mode));
    settings.setValue(QStringLiteral("zoom"), state.zoom);
    settings.setValue(QStringLiteral("page"), state.page);
    settings.endGroup();
}

} // namespace

QStringList recentFiles() {
    QSettings settings = store();
    QStringList files;
    // Files gone from disk are skipped but stay in the stored list; at most kMaxRecentFiles of
    // those still present are returned.
    for (const QString& file : settings.value(QStringLiteral("recentFiles")).toStringList())
        if (QFileInfo(file).isFile() && files.size() < kMaxRecentFiles)
            files.append(file);
    return files;
}

void addRecentFile(const QString& file) {
    QSettings settings = store();
    QString absolute = QFileInfo(file).absoluteFilePath();
    QStringList files = settings.value(QStringLiteral("recentFiles")).toStringList();
    // Removing any earlier copy first keeps each path once, so reopening a file moves it to the
    // head instead of adding a duplicate.
    files.removeAll(absolute);
    files.prepend(absolute);
    while (files.size() > kMaxRecentFiles)
        files.removeLast();
    settings.setValue(QStringLiteral("recentFiles"), files);
}

std::optional<ViewState> rememberedView(const QString& file) {
    QSettings settings = store();
    return readState(settings, fileKey(file));
}

std::optional<ViewState> lastZoomChoice() {
    QSettings settings = store();
    return readState(settings, QStringLiteral("lastZoom"));
}

void rememberView(const QString& file, const ViewState& state) {
    QSettings settings = store();
    // The last zoom choice is saved on every call, even without a file, and with page 0, since a
    // page means nothing across files.
    writeState(settings, QStringLiteral("lastZoom"), {state.mode, state.zoom, 0});
    if (file.isEmpty())
        return;
    // The per-file entries are bounded: the oldest go once there are too many.
    QStringList order = settings.value(QStringLiteral("fileOrder")).toStringList();
    QString key = fileKey(file);
    order.removeAll(key);
    order.prepend(key);
    while (order.size() > kMaxRememberedFiles) {
        settings.remove(order.last());
        order.removeLast();
    }
    settings.setValue(QStringLiteral("fileOrder"), order);
    writeState(settings, key, state);
}

} // namespace preview
