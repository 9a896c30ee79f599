#pragma once
// The material generator's window: the folder list, the texture list with its picture, the three values
// of the selected category, and the buttons that search the folders and write the material file.

#include "MaterialCatalogue.h"
#include "RtlTypes.h"
#include "TStringList.h"

#include <QWidget>

#include <memory>
#include <optional>

namespace Ui {
class Tfmaterialmain;
}

namespace vcl {
class SpinEdit;
}

namespace materialmain {

class Tfmaterialmain : public QWidget {
    Q_OBJECT

public:
    // The catalogue lives beside the executable; catalogueDir puts it elsewhere (tests).
    explicit Tfmaterialmain(QWidget* parent = nullptr, std::optional<rtl::AnsiString> catalogueDir = {});
    ~Tfmaterialmain() override;

    void FormCreate(QObject* Sender);

    std::unique_ptr<rtl::TStringList> ListSubFolders(const rtl::AnsiString& path);
    std::unique_ptr<rtl::TStringList> ListTextureFiles(const rtl::AnsiString& folder);
    void ReadCategoryIni(const rtl::AnsiString& folder, TmateriManage& category);
    void WriteCategoryIni(const rtl::AnsiString& folder, const TmateriManage& category);

    void btnSearchClick(QObject* Sender);
    void cbDirClick(QObject* Sender);
    void cbolistClick(QObject* Sender);
    void cbolistDblClick(QObject* Sender);
    void vLengthExit(QObject* Sender);
    void vWidthExit(QObject* Sender);
    void vAlphaExit(QObject* Sender);
    void btnCreateClick(QObject* Sender);
    void btnCloseClick(QObject* Sender);

    void SaveMaterialFile();

    // The form's state, for whoever drives it without a mouse.
    const rtl::AnsiString& ExeDir() const { return m_catalogue->ExeDir(); }
    const rtl::AnsiString& TextureDir() const { return m_catalogue->TextureDir(); }
    const std::vector<TmateriManage>& Categories() const { return m_catalogue->Categories; }
    bool Ready() const { return m_ready; }
    Ui::Tfmaterialmain& form() { return *ui; }

private:
    void connectHandlers();
    // Stores the editor's value into the selected category's field; see vLengthExit.
    void storeEditor(vcl::SpinEdit& editor, int32_t TmateriManage::*field);
    TmateriManage* selectedCategory();

    std::unique_ptr<Ui::Tfmaterialmain> ui;
    std::optional<rtl::AnsiString> m_catalogueDir;
    std::unique_ptr<MaterialCatalogue> m_catalogue;
    bool m_ready = false;
};

// The one window of the program, as the program created it.
extern Tfmaterialmain* fmaterialmain;

} // namespace materialmain
