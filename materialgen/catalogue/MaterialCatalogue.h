#pragma once
// The texture catalogue of the material generator, without a window: the folder scan, the per-category
// settings file texture.ini and the material file xtMaterial.txt. The form binds it to its controls;
// scripts and tests drive it directly on any folder.

#include "rtl/Exceptions.h"
#include "rtl/RtlTypes.h"
#include "rtl/TStringList.h"

#include <cstdint>
#include <filesystem>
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

// A file of the catalogue that is a symbolic link, or lies in a category folder that is one: the scan found
// it, and writing through it could reach any file of the user's. Left alone: "Unable to write to <file>".
class ELinkedFile : public rtl::Exception {
public:
    using rtl::Exception::Exception;
    ELinkedFile(const rtl::AnsiString& message, rtl::AnsiString link)
        : rtl::Exception(message), m_link(std::move(link)) {}
    const char* ClassName() const noexcept override { return "ELinkedFile"; }
    // The link itself (GBK) when it is not the file named in the message: the category folder it lies in.
    const rtl::AnsiString& Link() const { return m_link; }

private:
    rtl::AnsiString m_link;
};

class MaterialCatalogue {
public:
    // Lets a window handle its pending events while a long scan runs.
    using ProcessMessages = std::function<void()>;

    // exeDir is the folder the catalogue lives in (the program's folder): it holds the folder "texture"
    // and receives the material file.
    explicit MaterialCatalogue(const rtl::AnsiString& exeDir);
    // The catalogue in a folder the user or the system names natively, taken as it is: a '\' in its name
    // stays part of that name. EFOpenError when GBK cannot hold the folder's name, since every path of the
    // catalogue is also 8-bit text and the files would otherwise be named after another folder.
    static std::unique_ptr<MaterialCatalogue> InFolder(const std::filesystem::path& folder);

    // The folders and files as 8-bit text, for messages and the form.
    const rtl::AnsiString& ExeDir() const { return m_exeDir; }
    const rtl::AnsiString& TextureDir() const { return m_textureDir; }
    rtl::AnsiString MaterialFileName() const { return m_exeDir + "xtMaterial.txt"; }
    rtl::AnsiString IniFileName(const rtl::AnsiString& folder) const;
    std::filesystem::path MaterialFilePath() const { return m_root / "xtMaterial.txt"; }

    std::vector<TmateriManage> Categories;

    // The entries the last listings left out because their names cannot be written (GBK cannot hold
    // them, or they hold the '\' our paths separate with): category folders and ".jpg" files, as paths
    // below the catalogue folder in the system's own (UTF-8) spelling. Search starts the list afresh.
    const std::vector<std::string>& LeftOut() const { return m_leftOut; }
    void ClearLeftOut() {
        m_leftOut.clear();
        m_unlisted.clear();
    }

    // A category folder that is there but could not be listed, below the catalogue folder in the system's
    // spelling ("texture/木纹"), and the system's error. Search starts the list afresh.
    struct UnlistedFolder {
        std::string path;
        int error;
    };
    const std::vector<UnlistedFolder>& Unlisted() const { return m_unlisted; }
    // Why the last listing of the texture folder found nothing to list: 0 when it listed, ENOENT when the
    // folder is missing (a dangling link too), ENOTDIR when it is no folder, otherwise the listing's error.
    int TextureFolderError() const { return m_textureDirError; }

    // The visible subfolders of path, names compared case-insensitively (upper-cased UTF-16 code units);
    // empty when path is no folder. processMessages runs once per folder entry.
    std::unique_ptr<rtl::TStringList> ListSubFolders(const rtl::AnsiString& path,
                                                     const ProcessMessages& processMessages = {}) const;
    // The names of the entries of a category folder whose extension is ".jpg" in any letter case, less
    // that extension, in the order of ListSubFolders.
    std::unique_ptr<rtl::TStringList> ListTextureFiles(const rtl::AnsiString& folder) const;

    // Length, Width and Alpha from the category's texture.ini; 1000, 1000 and 100 where missing.
    void ReadCategoryIni(const rtl::AnsiString& folder, TmateriManage& category) const;
    // Writes the three values, keeping everything else in the file.
    void WriteCategoryIni(const rtl::AnsiString& folder, const TmateriManage& category) const;

    // The picture file of texture t of category c. ImageFile always says ".jpg"; where this system tells
    // letter cases apart and the file is really called ".JPG" or ".Jpg", that is the file meant.
    rtl::AnsiString ImagePath(const TmateriManage& c, const Tmaterial& t) const;
    std::filesystem::path ImageFilePath(const TmateriManage& c, const Tmaterial& t) const;

    // A fresh catalogue for the given category folders, read from disk. Each texture keeps the grain flag
    // the material file on disk gives it; one the file does not list has a grain ("-").
    std::vector<TmateriManage> BuildCatalogue(const rtl::TStringList& folders) const;
    // Lists the categories and replaces Categories with a fresh catalogue; returns the folder names.
    std::unique_ptr<rtl::TStringList> Search(const ProcessMessages& processMessages = {});

    // Writes every category's texture.ini, in catalogue order.
    void WriteAllCategoryInis() const;
    // The create step: the texture.ini files of the first categoryCount categories and the material file,
    // written as one set that replaces the old files all together or not at all. On failure failedFile
    // (when given) names the file being prepared, or is empty when the set's message names it.
    void WriteCatalogue(size_t categoryCount, rtl::AnsiString* failedFile = nullptr) const;
    // Whether the material file on disk lists textures (or is something we cannot tell apart from that).
    bool MaterialFileHoldsTextures() const;
    // The textures of the first categoryCount categories.
    size_t TextureCount(size_t categoryCount) const;
    // The material file's text.
    std::string MaterialJson() const;
    // Replaces the material file with MaterialJson(); an earlier file stays as it was when this fails.
    void SaveMaterialFile() const;

private:
    MaterialCatalogue(const std::filesystem::path& root, const rtl::AnsiString& exeDir, char separator);
    // Native paths below the catalogue folder; relGbk is joined with '/' wherever it says '\'.
    std::filesystem::path nativeTextureDir(const rtl::AnsiString& path) const;
    std::filesystem::path below(const rtl::AnsiString& relGbk) const;
    // The new text of the category's texture.ini; false when the file holds the values already. Throws
    // ELinkedFile for a link, EIniFileException when an existing file cannot be read.
    bool categoryIniBytes(const rtl::AnsiString& folder, const TmateriManage& category,
                          std::string& bytes) const;
    // Lists the ".jpg" entries of the category folder opened for listing (the catalogue's own folder type)
    // into names (the catalogue's own listing type), sorted; category is its name in the texture folder, for
    // the lists of what was left out. iniType, when given, receives the type the listing gives the entry
    // texture.ini. 0, or the listing's error, which is also recorded in Unlisted.
    template <class Folder, class Names>
    int listTextures(Folder& folder, const rtl::AnsiString& category, Names& names,
                     unsigned char* iniType) const;
    // ReadCategoryIni for a texture.ini of the given directory-entry type (DT_UNKNOWN: not known yet), read
    // through the category folder open as folderFd (-1: by its path).
    void readCategoryIni(const rtl::AnsiString& folder, TmateriManage& category, unsigned char type,
                         int folderFd) const;
    // The extension of ImagePath, or ".jpg" when no letter case of it exists.
    rtl::AnsiString imageExtension(const TmateriManage& c, const Tmaterial& t) const;

    std::filesystem::path m_root;
    rtl::AnsiString m_exeDir;
    rtl::AnsiString m_textureDir;
    char m_separator; // between the parts of the names shown
    mutable std::vector<std::string> m_leftOut;
    mutable std::vector<UnlistedFolder> m_unlisted;
    mutable int m_textureDirError = 0;
};

} // namespace materialmain
