#pragma once
// The texture catalogue of the material generator, without a window: the folder scan, the per-category
// settings file texture.ini and the material file xtMaterial.txt. The form binds it to its controls;
// scripts and tests drive it directly on any folder.

#include "RtlTypes.h"
#include "TStringList.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace materialmain {

// One texture: an image file of a category folder.
struct Tmaterial {
    rtl::AnsiString Name;      // file name less its ".jpg"
    rtl::AnsiString ImageFile; // Name + ".jpg", always lower case
    rtl::AnsiString Grain;     // "-" has a grain, "+" has none
};

// One texture category: a subfolder of the texture folder.
struct TmateriManage {
    rtl::AnsiString DirName;
    int32_t Length = 1000;
    int32_t Width = 1000;
    int32_t Alpha = 100; // percent
    int32_t Count = 0;
    std::vector<Tmaterial> Items;
};

// The line of the texture list that shows t: its grain flag, four spaces, its name.
rtl::AnsiString ListLine(const Tmaterial& t);
// "-" becomes "+", anything else "-".
void ToggleGrain(Tmaterial& t);

class MaterialCatalogue {
public:
    // Lets a window handle its pending events while a long scan runs.
    using ProcessMessages = std::function<void()>;

    // exeDir is the folder the catalogue lives in (the program's folder): it holds the folder "texture"
    // and receives the material file.
    explicit MaterialCatalogue(const rtl::AnsiString& exeDir);

    const rtl::AnsiString& ExeDir() const { return m_exeDir; }
    const rtl::AnsiString& TextureDir() const { return m_textureDir; }
    rtl::AnsiString MaterialFileName() const { return m_exeDir + "xtMaterial.txt"; }

    std::vector<TmateriManage> Categories;

    // The visible subfolders of path in the order the system lists them; empty when path is no folder.
    // processMessages runs once per folder entry.
    std::unique_ptr<rtl::TStringList> ListSubFolders(const rtl::AnsiString& path,
                                                     const ProcessMessages& processMessages = {}) const;
    // The names of the entries of a category folder whose extension is ".jpg" in any letter case, less
    // that extension, in the order the system lists them.
    std::unique_ptr<rtl::TStringList> ListTextureFiles(const rtl::AnsiString& folder) const;

    // Length, Width and Alpha from the category's texture.ini; 1000, 1000 and 100 where missing.
    void ReadCategoryIni(const rtl::AnsiString& folder, TmateriManage& category) const;
    // Writes the three values, keeping everything else in the file.
    void WriteCategoryIni(const rtl::AnsiString& folder, const TmateriManage& category) const;

    // The picture file of texture t of category c. ImageFile always says ".jpg"; where this system tells
    // letter cases apart and the file is really called ".JPG" or ".Jpg", that is the file meant.
    rtl::AnsiString ImagePath(const TmateriManage& c, const Tmaterial& t) const;

    // A fresh catalogue for the given category folders, read from disk; every grain flag is "-".
    std::vector<TmateriManage> BuildCatalogue(const rtl::TStringList& folders) const;
    // Lists the categories and replaces Categories with a fresh catalogue; returns the folder names.
    std::unique_ptr<rtl::TStringList> Search(const ProcessMessages& processMessages = {});

    // Writes every category's texture.ini, in catalogue order.
    void WriteAllCategoryInis() const;
    // The material file's text.
    std::string MaterialJson() const;
    // Replaces the material file with MaterialJson(); an earlier file stays as it was when this fails.
    void SaveMaterialFile() const;

private:
    rtl::AnsiString iniFileName(const rtl::AnsiString& folder) const;

    rtl::AnsiString m_exeDir;
    rtl::AnsiString m_textureDir;
};

} // namespace materialmain
