#pragma once
// The material generator's window: the folder list, the texture list with its picture, the three values
// of the selected category, and the buttons that search the folders and write the material file.

#include "MaterialCatalogue.h"
#include "rtl/RtlTypes.h"
#include "rtl/TStringList.h"

#include <QWidget>

#include <exception>
#include <filesystem>
#include <memory>
#include <optional>

namespace Ui {
class Tfmaterialmain;
}

namespace vcl {
class SpinEdit;
}

namespace materialmain {

// The folder the window takes for the program's own, named natively (tests).
struct ProgramFolder {
    std::filesystem::path path;
};

class Tfmaterialmain : public QWidget {
    Q_OBJECT

public:
    // The catalogue lives beside the executable; catalogueDir puts it elsewhere (tests).
    explicit Tfmaterialmain(QWidget* parent = nullptr, std::optional<rtl::AnsiString> catalogueDir = {});
    // The catalogue in the given folder as though the program lay there.
    Tfmaterialmain(QWidget* parent, ProgramFolder programFolder);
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
    // Asks for the folder that holds texture/ and takes the catalogue from there.
    void btnFolderClick(QObject* Sender);

    void SaveMaterialFile();

    // The form's state, for whoever drives it without a mouse.
    const rtl::AnsiString& ExeDir() const { return m_catalogue->ExeDir(); }
    const rtl::AnsiString& TextureDir() const { return m_catalogue->TextureDir(); }
    const std::vector<TmateriManage>& Categories() const { return m_catalogue->Categories; }
    bool Ready() const { return m_ready; }
    Ui::Tfmaterialmain& form() { return *ui; }

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void connectHandlers();
    // The create step behind the button; true when the files were written.
    bool createFiles();
    // Asks whether to save edits not yet written (yes writes them first); false when they stay.
    bool mayDiscardEdits();
    void setUp();
    // Gives up list rows a screen too short for the designed height lacks (a laptop at 200 %).
    void fitToScreen();
    // Takes the catalogue from a folder the system names; false (and said) when GBK cannot name it.
    bool openFolder(const std::filesystem::path& folder);
    // The title names the catalogue's folder, so two windows on two folders are told apart.
    void showFolder();
    // The error box for a file: one Chinese line naming what failed, the file and why, the system's own
    // words in brackets at most. reasonUtf8 says why where the error's kind does not tell.
    void reportFileError(const char* whatUtf8, const rtl::AnsiString& fileName, const std::exception& e,
                         const char* reasonUtf8 = nullptr);
    // Stores the editor's value into the selected category's field; see vLengthExit.
    void storeEditor(vcl::SpinEdit& editor, int32_t TmateriManage::*field);
    TmateriManage* selectedCategory();

    std::unique_ptr<Ui::Tfmaterialmain> ui;
    std::optional<rtl::AnsiString> m_catalogueDir;
    std::optional<std::filesystem::path> m_programFolder;
    std::unique_ptr<MaterialCatalogue> m_catalogue;
    bool m_ready = false;
    bool m_refused = false;      // the folder was refused: nothing is listed or written
    bool m_edited = false;       // values or flags changed since the last search or create
    bool m_searchFailed = false; // the last search could not list every folder: nothing is written
};

// The program's name, in its window's title and every box it shows.
const rtl::AnsiString& ProgramName();

// The one window of the program, as the program created it.
extern Tfmaterialmain* fmaterialmain;

} // namespace materialmain
