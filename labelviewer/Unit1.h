#pragma once
// The label viewer's one window: a button that asks for a label file and shows it in the preview. The form
// also carries the report with its built-in label template, the dataset adaptor, two designers and two
// image exports, which the preview's edit and export buttons use.

#include "report/frxComponents.h"
#include "report/frxPreviewPages.h"

#include <QByteArray>
#include <QWidget>

class QToolButton;

#include <memory>

namespace Ui {
class TForm1;
}

namespace Unit1 {

class TForm1 : public QWidget {
    Q_OBJECT

public:
    explicit TForm1(QWidget* parent = nullptr);
    ~TForm1() override;

    void Button2Click(QObject* Sender);
    // Opens a label file as the button does once a file is chosen: from the recent files or a drop.
    void OpenLabelFile(const QString& fileName);

    // The recent files under the button (hidden while there are none).
    QToolButton* btnRecent = nullptr;

    // The form's non-visual components; the form owns them.
    rtl::TComponent Components;
    report::TfrxReport* const frxReport1;
    report::TfrxDBDataset* const frxDBDataset1;
    report::TfrxDesigner* const frxDesigner1;
    report::TfrxDesigner* const frxDesigner2;
    report::TfrxBMPExport* const frxBMPExport1;
    report::TfrxJPEGExport* const frxJPEGExport1;

    // The dialog's settings, as the handler last set them (GBK).
    struct OpenDialogSettings {
        rtl::AnsiString FileName, DefaultExt, Filter;
    } dlgOpen;

    Ui::TForm1& form() { return *ui; }

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void updateRecent();
    std::unique_ptr<Ui::TForm1> ui;
};

// frxReport1's design: the 60 x 40 mm label template, as stored XML (UTF-8). Opening a label file never
// uses it; it is what the report holds for designing new labels.
const QByteArray& LabelTemplate();

// `Veltrin FILE`: loads the label file into a report set up as frxReport1 and shows the preview. A missing
// or unreadable file is reported in a message box; returns 0 when the preview was shown, 1 otherwise.
// `preloaded`, when it reads the same file, is taken over instead of reading the file again.
int PreviewLabelFile(const QString& fileName, report::TfrxBackgroundLoad* preloaded = nullptr);

// The one window of the program, as the program created it.
extern TForm1* Form1;

} // namespace Unit1
