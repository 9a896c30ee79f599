#pragma once
// The preview's file actions: open (the open dialog, recent files, a file dropped on the window), save,
// print, page setup, export and quick export. Each asks through the dialogs' hooks, says in the window's
// status line what it did, and shows an error in a message box with the window left as it was.

#include "preview/PreviewDialogs.h"

#include "report/ReportExport.h"
#include "report/frxPreviewPages.h"

#include <QObject>
#include <QString>
#include <filesystem>
#include <memory>
#include <vector>

class QLabel;
class QMimeData;
class QWidget;

namespace preview {

class FileActions : public QObject {
    Q_OBJECT
public:
    // What the actions need of the window they serve.
    class Window {
    public:
        // The pages shown, and the one in view.
        virtual std::shared_ptr<const report::PreparedReport> shownPages() const = 0;
        virtual int pageInView() const = 0;
        // Before a file read replaces the pages shown, and after.
        virtual void aboutToReplacePages() = 0;
        virtual void pagesReplaced() = 0;

    protected:
        ~Window() = default;
    };

    // `window` is the widget the dialogs belong to; `status` the line that says what was done.
    FileActions(report::TfrxReport& report, Window& host, QWidget* window, QLabel* status);

    // The loaded file, or the one the pages were saved to since, which the window saves and exports beside;
    // empty when the pages were not read from a file.
    QString sourceFileName() const;
    const report::PrintLayout& printLayout() const { return m_layout; }

    // True while designer edits are not saved to a file.
    bool hasUnsavedEdits() const { return m_unsavedEdits; }
    void setUnsavedEdits(bool unsaved) { m_unsavedEdits = unsaved; }
    // Before the window closes: unsaved edits are saved or given up as the user says. False keeps the
    // window open.
    bool mayClose();

    // Opens the label file in place of the pages shown. True when opened.
    bool openFile(const QString& file);
    // A drop on the window: opens the one label file it carries, or says why it does not. True when opened.
    bool openDropped(const QMimeData* data);

    void print();
    void load();
    void save();
    void exportPages();
    void quickExport();
    void pageSetup();

signals:
    // The pages were saved to a file, which is now the one shown.
    void savedTo(const QString& file);

private:
    // True when the file may be written: it does not exist, or the user agreed to replace it.
    bool mayReplace(const std::vector<std::filesystem::path>& targets);
    // Writes the export and says so in the status line.
    void exportTo(const QString& file, const report::ExportOptions& options);
    std::vector<std::filesystem::path> exportWithProgress(const QString& file, report::ExportOptions options);
    // The export dialog's request made options; nothing (the reason shown) when it cannot be done.
    std::optional<report::ExportOptions> exportOptions(const ExportRequest& request, QString* file);
    // Quick export beside a label in a folder that cannot be written offers the export dialog instead.
    bool offerExportElsewhere(const QString& source);

    report::TfrxReport& m_report;
    Window& m_host;
    QWidget* m_window;
    QLabel* m_status;
    report::PrintLayout m_layout;
    ExportRequest m_lastExport;
    QString m_lastExportSource; // the file m_lastExport was chosen for
    QString m_savedAs;          // the file last saved to since the pages were read
    bool m_unsavedEdits = false;
};

} // namespace preview
