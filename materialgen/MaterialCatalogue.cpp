#include "MaterialCatalogue.h"

#include "AnsiText.h"
#include "Files.h"
#include "GbkText.h"
#include "IniFile.h"
#include "JsonWriter.h"
#include "NumberText.h"

#include <algorithm>
#include <memory>
#include <string_view>

#include <dirent.h>

namespace materialmain {

namespace {

const rtl::AnsiString kConfig = "config";

bool isAscii(std::string_view s) {
    for (unsigned char c : s)
        if (c >= 0x80)
            return false;
    return true;
}

// Calls fn with the GBK name of every entry of dir, in the order the system lists them. A folder that
// cannot be read lists nothing, as the platform's folder enumeration does. Read with readdir rather than
// a directory_iterator: a catalogue has thousands of entries, and only their names are wanted, not a
// path object built and taken apart again for each.
template <class Fn> void forEachEntry(const rtl::AnsiString& dir, Fn fn) {
    DIR* d = ::opendir(rtl::NativePath(dir).c_str());
    if (!d)
        return;
    const std::unique_ptr<DIR, int (*)(DIR*)> closer(d, ::closedir);
    while (const dirent* entry = ::readdir(d)) {
        const std::string_view name(entry->d_name);
        if (name == "." || name == "..")
            continue;
        // A name GBK cannot spell, or one holding the backslash our paths use as separator, cannot be
        // opened again through an 8-bit path; listing it would only produce a path to nothing. The
        // backslash is looked for in the system's name: in GBK it is also the second byte of characters
        // such as 淺 or 禱, which are fine.
        if (name.find('\\') != std::string_view::npos)
            continue;
        const rtl::AnsiString gbk = rtl::Utf8ToGbk(name);
        if (!isAscii(name) && rtl::GbkToUtf8(gbk) != name)
            continue;
        fn(gbk);
    }
}

// The extension (from the last dot) is ".jpg" in any letter case.
bool hasJpgExtension(const rtl::AnsiString& name) {
    const size_t n = name.size();
    return n >= 4 && name[n - 4] == '.' && (name[n - 3] | 0x20) == 'j' && (name[n - 2] | 0x20) == 'p' &&
           (name[n - 1] | 0x20) == 'g';
}

} // namespace

rtl::AnsiString ListLine(const Tmaterial& t) {
    return t.Grain + "    " + t.Name;
}

void ToggleGrain(Tmaterial& t) {
    // Whole strings assigned, not literals: GCC 12 at -O3 mistakes the short literal copy for an overlap.
    t.Grain = t.Grain == "-" ? std::string(1, '+') : std::string(1, '-');
}

MaterialCatalogue::MaterialCatalogue(const rtl::AnsiString& exeDir)
    : m_exeDir(rtl::IncludeTrailingPathDelimiter(exeDir)), m_textureDir(m_exeDir + "texture\\") {}

std::unique_ptr<rtl::TStringList>
MaterialCatalogue::ListSubFolders(const rtl::AnsiString& path, const ProcessMessages& processMessages) const {
    auto list = std::make_unique<rtl::TStringList>();
    // The last character, not the last byte, decides: a GBK name may end in a byte 0x5C.
    const rtl::AnsiString dir = rtl::IncludeTrailingPathDelimiter(rtl::Trim(path));
    if (!rtl::DirectoryExists(dir))
        return list;
    forEachEntry(dir, [&](const rtl::AnsiString& name) {
        if (processMessages)
            processMessages();
        // Hidden folders (a leading dot on this system) are not categories.
        if (name.empty() || name[0] == '.')
            return;
        if (rtl::DirectoryExists(dir + name))
            list->Add(name);
    });
    return list;
}

std::unique_ptr<rtl::TStringList> MaterialCatalogue::ListTextureFiles(const rtl::AnsiString& folder) const {
    auto list = std::make_unique<rtl::TStringList>();
    const rtl::AnsiString dir = rtl::IncludeTrailingPathDelimiter(m_textureDir + folder);
    forEachEntry(dir, [&](const rtl::AnsiString& name) {
        // Every kind of entry counts, hidden files and subfolders included.
        if (hasJpgExtension(name))
            list->Add(name.substr(0, name.size() - 4));
    });
    return list;
}

rtl::AnsiString MaterialCatalogue::iniFileName(const rtl::AnsiString& folder) const {
    return m_textureDir + folder + "\\texture.ini";
}

void MaterialCatalogue::ReadCategoryIni(const rtl::AnsiString& folder, TmateriManage& category) const {
    rtl::TIniFile ini(iniFileName(folder));
    category.Length = ini.ReadInteger(kConfig, "Length", 1000);
    category.Width = ini.ReadInteger(kConfig, "Width", 1000);
    category.Alpha = ini.ReadInteger(kConfig, "Alpha", 100);
}

void MaterialCatalogue::WriteCategoryIni(const rtl::AnsiString& folder, const TmateriManage& category) const {
    // The three keys are set as three INI writes would set them, but the file is replaced once: every
    // replacement waits for the disk, and a catalogue has hundreds of these files.
    const rtl::AnsiString fileName = iniFileName(folder);
    const auto unableToWrite = [&] {
        return rtl::EIniFileException(rtl::FormatMessage("Unable to write to %s", {fileName}));
    };
    const bool existed = rtl::FileExists(fileName);
    rtl::IniDocument doc;
    if (existed) {
        try {
            doc = rtl::IniDocument(rtl::ReadFileBytes(fileName));
        } catch (const rtl::Exception&) {
            throw unableToWrite(); // replacing a file we could not read would lose it
        }
    }
    bool changed = false;
    changed |= doc.Write(kConfig, "Length", rtl::IntToStr(category.Length));
    changed |= doc.Write(kConfig, "Width", rtl::IntToStr(category.Width));
    changed |= doc.Write(kConfig, "Alpha", rtl::IntToStr(category.Alpha));
    if (!changed && existed)
        return;
    try {
        rtl::WriteFileAtomically(fileName, doc.Bytes());
    } catch (const rtl::Exception&) {
        throw unableToWrite();
    }
}

rtl::AnsiString MaterialCatalogue::ImagePath(const TmateriManage& c, const Tmaterial& t) const {
    const rtl::AnsiString folder = m_textureDir + c.DirName + "\\";
    const rtl::AnsiString path = folder + t.ImageFile;
    if (rtl::FileExists(path) || t.ImageFile != t.Name + ".jpg")
        return path;
    for (unsigned mask = 1; mask < 8; ++mask) {
        rtl::AnsiString ext = ".jpg";
        for (unsigned i = 0; i < 3; ++i)
            if (mask & (1u << i))
                ext[i + 1] = static_cast<char>(ext[i + 1] - 'a' + 'A');
        if (rtl::FileExists(folder + t.Name + ext))
            return folder + t.Name + ext;
    }
    return path;
}

std::vector<TmateriManage> MaterialCatalogue::BuildCatalogue(const rtl::TStringList& folders) const {
    std::vector<TmateriManage> categories(static_cast<size_t>(folders.Count()));
    for (int32_t i = 0; i < folders.Count(); ++i) {
        TmateriManage& c = categories[static_cast<size_t>(i)];
        c.DirName = folders[i];
        ReadCategoryIni(folders[i], c);
        const auto names = ListTextureFiles(folders[i]);
        c.Count = names->Count();
        c.Items.resize(static_cast<size_t>(c.Count));
        for (int32_t j = 0; j < c.Count; ++j) {
            Tmaterial& t = c.Items[static_cast<size_t>(j)];
            t.Name = (*names)[j];
            t.ImageFile = t.Name + ".jpg";
            t.Grain = std::string(1, '-');
        }
    }
    return categories;
}

std::unique_ptr<rtl::TStringList> MaterialCatalogue::Search(const ProcessMessages& processMessages) {
    auto folders = ListSubFolders(m_textureDir, processMessages);
    Categories = BuildCatalogue(*folders);
    return folders;
}

void MaterialCatalogue::WriteAllCategoryInis() const {
    for (const TmateriManage& c : Categories)
        WriteCategoryIni(c.DirName, c);
}

std::string MaterialCatalogue::MaterialJson() const {
    // Streamed rather than built as a tree: a catalogue has thousands of elements of one fixed shape.
    size_t total = 0;
    for (const TmateriManage& c : Categories)
        total += c.Items.size();
    std::string out;
    out.reserve(128 + total * 128);
    json::CompactWriter w(out);
    w.BeginObject();
    w.Key("IN");
    w.String("DI8 Material");
    w.Key("CM");
    w.String(QUORL_ORG_URL); // the build setting is UTF-8 already
    w.Key("NO");
    w.String("20141001");
    w.Key("PA");
    w.BeginList();
    std::string path;
    for (const TmateriManage& c : Categories) {
        // Each name and number is rendered once, however often it is written.
        const std::string prefix = "texture\\" + json::ToUtf8(c.DirName) + "\\";
        const json::NumberText alpha = json::Number(c.Alpha / 100.0);
        const json::NumberText length = json::Number(int64_t{c.Length});
        const json::NumberText width = json::Number(int64_t{c.Width});
        // Count says how many textures there are; a hand-built record whose Count outruns its Items must
        // not make us read past them.
        const size_t count = std::min(static_cast<size_t>(std::max(c.Count, 0)), c.Items.size());
        for (size_t j = 0; j < count; ++j) {
            const Tmaterial& t = c.Items[j];
            const std::string name = json::ToUtf8(t.Name);
            path = prefix;
            if (t.ImageFile.size() == t.Name.size() + 4 && t.ImageFile.starts_with(t.Name) &&
                t.ImageFile.ends_with(".jpg"))
                path.append(name).append(".jpg");
            else
                path.append(json::ToUtf8(t.ImageFile));
            w.BeginObject();
            w.Key("P");
            w.String(path);
            w.Key("A");
            w.Number(alpha);
            w.Key("H");
            w.Number(length);
            w.Key("W");
            w.Number(width);
            w.Key("N");
            w.String(name);
            w.Key("C");
            w.String(name);
            w.Key("G");
            w.String(t.Grain == "-" ? "Y" : "N");
            w.EndObject();
        }
    }
    w.EndList();
    w.EndObject();
    return out;
}

void MaterialCatalogue::SaveMaterialFile() const {
    rtl::WriteFileAtomically(MaterialFileName(), MaterialJson());
}

} // namespace materialmain
