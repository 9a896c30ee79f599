#include "MaterialCatalogue.h"

#include "AnsiText.h"
#include "CharClass.h"
#include "FileSets.h"
#include "Files.h"
#include "GbkText.h"
#include "IniFile.h"
#include "JsonWriter.h"
#include "NumberText.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <memory>
#include <optional>
#include <string_view>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace materialmain {

namespace {

const rtl::AnsiString kConfig = "config";

// One listed name in both forms the catalogue needs: its GBK text and its sort key.
struct ListedName {
    rtl::AnsiString gbk;
    std::u16string key; // UTF-16
};

// The names of one listing, their sort keys kept end to end in one text rather than one allocation each.
// A key is the upper-cased UTF-16 code units written high byte first, so that comparing its bytes orders
// the code units.
struct Listing {
    struct Name {
        rtl::AnsiString gbk;
        // The key's first sixteen bytes as two numbers, zeros after a shorter key: names of a folder often
        // share their first characters ("Oak1", "Oak12"), and the numbers tell most of them apart.
        uint64_t head[2];
        uint32_t keyStart;
        uint32_t keyLength;
    };
    std::vector<Name> names;
    std::string keys;

    void add(ListedName& listed, size_t units) {
        const size_t at = keys.size();
        keys.resize(at + 2 * units);
        char* p = keys.data() + at;
        uint64_t head[2] = {0, 0};
        for (size_t i = 0; i < units; ++i) {
            const char16_t c = listed.key[i];
            const char16_t upper = rtl::ToUpperGbkChar(c);
            *p++ = char(upper >> 8);
            *p++ = char(upper & 0xFF);
            if (i < 8)
                head[i / 4] |= uint64_t(upper) << (48 - 16 * (i % 4));
        }
        names.push_back({std::move(listed.gbk), {head[0], head[1]}, uint32_t(at), uint32_t(2 * units)});
    }
    std::string_view key(const Name& n) const {
        return std::string_view(keys).substr(n.keyStart, n.keyLength);
    }
};

// Calls fn with every entry of dir that 8-bit paths can address (its system name and its GBK name with the
// UTF-16 form), and leftOut with the system's name of every other one. Returns 0, or the system's error
// when the folder cannot be listed (also part-way: a listing cut short is no listing). Read with readdir
// rather than a directory_iterator: a catalogue has thousands of entries, and only their names are wanted,
// not a path object built and taken apart again for each.
template <class Fn, class LeftOut> int forEachEntry(DIR* d, Fn fn, LeftOut leftOut) {
    ListedName listed;
    for (;;) {
        errno = 0;
        const dirent* entry = ::readdir(d);
        if (!entry)
            return errno;
        const std::string_view name(entry->d_name);
        if (name == "." || name == "..")
            continue;
        // A name GBK cannot spell, or one holding the backslash our paths use as separator, cannot be
        // opened again through an 8-bit path; listing it would only produce a path to nothing. The
        // backslash is looked for in the system's name: in GBK it is also the second byte of characters
        // such as 淺 or 禱, which are fine.
        if (name.find('\\') != std::string_view::npos || !rtl::Utf8ToGbkExact(name, listed.gbk, listed.key))
            leftOut(name, entry->d_type);
        else
            fn(name, listed, entry->d_type);
    }
}

using Folder = std::unique_ptr<DIR, int (*)(DIR*)>;

// The folder `path` opened for listing, relative to the open folder `at` (AT_FDCWD: as it is named). A
// catalogue's folders are opened below the texture folder, one name looked up each rather than the whole
// path. Empty with errno set when it cannot be opened.
Folder openFolder(int at, const std::filesystem::path& path) {
    const int fd = ::openat(at, path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return Folder(nullptr, ::closedir);
    DIR* d = ::fdopendir(fd);
    if (!d) {
        const int error = errno;
        ::close(fd);
        errno = error;
    }
    return Folder(d, ::closedir);
}

// The order the platform's file system lists a folder in: names compared case-insensitively, as
// upper-cased UTF-16 code units; names equal that way keep a fixed order by their bytes. Each name was
// converted once, when it was listed.
void sortAsListed(Listing& listing, rtl::TStringList& list) {
    std::vector<uint32_t> order(listing.names.size());
    for (uint32_t i = 0; i < order.size(); ++i)
        order[i] = i;
    std::sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) {
        const Listing::Name& x = listing.names[a];
        const Listing::Name& y = listing.names[b];
        // The heads order the keys wherever they differ; only keys alike in their first eight units are
        // compared in full.
        if (x.head[0] != y.head[0])
            return x.head[0] < y.head[0];
        if (x.head[1] != y.head[1])
            return x.head[1] < y.head[1];
        const int c = listing.key(x).compare(listing.key(y));
        return c != 0 ? c < 0 : x.gbk < y.gbk;
    });
    for (uint32_t i : order)
        list.Add(std::move(listing.names[i].gbk));
}

bool isLink(const std::filesystem::path& p) {
    struct stat st {};
    return ::lstat(p.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

bool isDirectory(const std::filesystem::path& p) {
    struct stat st {};
    return ::stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Whether a listed entry is a folder: the listing says so for most entries, so only links (whose target
// decides) and file systems that do not say need a stat.
bool isDirectory(const std::filesystem::path& dir, std::string_view name, unsigned char type) {
    if (type == DT_DIR)
        return true;
    if (type != DT_LNK && type != DT_UNKNOWN)
        return false;
    return isDirectory(dir / name);
}

bool isFile(const std::filesystem::path& p) {
    struct stat st {};
    return ::stat(p.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

// The extension (from the last dot) is ".jpg" in any letter case.
bool hasJpgExtension(const rtl::AnsiString& name) {
    const size_t n = name.size();
    return n >= 4 && rtl::EqualsNoCaseAscii(std::string_view(name).substr(n - 4), ".jpg");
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
    : MaterialCatalogue(rtl::NativePath(rtl::IncludeTrailingPathDelimiter(exeDir)),
                        rtl::IncludeTrailingPathDelimiter(exeDir), '\\') {}

MaterialCatalogue::MaterialCatalogue(const std::filesystem::path& root, const rtl::AnsiString& exeDir,
                                     char separator)
    : m_root(root), m_exeDir(exeDir), m_textureDir(m_exeDir + "texture" + separator), m_separator(separator) {
}

std::unique_ptr<MaterialCatalogue> MaterialCatalogue::InFolder(const std::filesystem::path& folder) {
    const std::filesystem::path root = folder / "";
    // The folder itself is used by its native name, so a backslash in it is no separator.
    const std::optional<rtl::AnsiString> spelt = rtl::GbkSpelling(root.native());
    if (!spelt)
        throw rtl::EFOpenError(
            rtl::FormatMessage("Folder \"%s\" has characters the system's code page (GBK) cannot hold",
                               {rtl::GbkPathFromNative(root)}));
    const rtl::AnsiString& shown = *spelt;
    // Its names are shown as the system writes them, '/' between the parts.
    return std::unique_ptr<MaterialCatalogue>(new MaterialCatalogue(root, shown, '/'));
}

std::filesystem::path MaterialCatalogue::below(const rtl::AnsiString& relGbk) const {
    return m_root / rtl::NativePath(relGbk);
}

std::filesystem::path MaterialCatalogue::nativeTextureDir(const rtl::AnsiString& dir) const {
    // The catalogue's own texture folder lies in a folder named natively; any other path is 8-bit text.
    if (dir == m_textureDir)
        return m_root / "texture";
    try {
        return rtl::NativePath(dir);
    } catch (const rtl::Exception&) {
        return {}; // a name that is not GBK is no folder
    }
}

std::unique_ptr<rtl::TStringList>
MaterialCatalogue::ListSubFolders(const rtl::AnsiString& path, const ProcessMessages& processMessages) const {
    auto list = std::make_unique<rtl::TStringList>();
    // The last character, not the last byte, decides: a GBK name may end in a byte 0x5C.
    const std::filesystem::path dir = nativeTextureDir(rtl::IncludeTrailingPathDelimiter(rtl::Trim(path)));
    const bool ours = dir == m_root / "texture";
    if (ours)
        m_textureDirError = 0;
    struct stat st {};
    const int found = dir.empty() ? ENOENT : ::stat(dir.c_str(), &st) != 0 ? errno : 0;
    if (found != 0 || !S_ISDIR(st.st_mode)) {
        // Missing (a dangling link included) or no folder: an empty list, as the platform gives.
        if (ours)
            m_textureDirError = found != 0 ? found : ENOTDIR;
        return list;
    }
    Listing names;
    const Folder folder = openFolder(AT_FDCWD, dir);
    int error = folder ? 0 : errno;
    if (folder)
        error = forEachEntry(
            folder.get(),
            [&](std::string_view name, ListedName& listed, unsigned char type) {
                if (processMessages)
                    processMessages();
                // Hidden folders (a leading dot on this system) are not categories.
                if (name[0] == '.')
                    return;
                if (isDirectory(dir, name, type))
                    names.add(listed, listed.key.size());
            },
            [&](std::string_view name, unsigned char type) {
                if (processMessages)
                    processMessages();
                if (name[0] != '.' && isDirectory(dir, name, type))
                    m_leftOut.push_back((dir.lexically_relative(m_root) / name).string());
            });
    if (error != 0) {
        // A folder that is there but cannot be listed is no empty folder: whoever writes the catalogue
        // must know, or the textures in it would be dropped from the material file.
        if (ours)
            m_textureDirError = error;
        else
            m_unlisted.push_back({dir.lexically_relative(m_root).string(), error});
        return list;
    }
    sortAsListed(names, *list);
    return list;
}

int MaterialCatalogue::listTextures(int at, const std::filesystem::path& path,
                                    const std::filesystem::path& dir, rtl::TStringList& list,
                                    unsigned char* iniType) const {
    Listing names;
    const Folder folder = openFolder(at, path);
    int error = folder ? 0 : errno;
    const auto entry = [&](std::string_view name, ListedName& listed, unsigned char type) {
        // A file system that ignores letter case opens the file by any spelling: then it is looked at.
        if (iniType && name.size() == 11 && rtl::EqualsNoCaseAscii(name, "texture.ini")) {
            if (name == "texture.ini")
                *iniType = type;
            else if (*iniType == DT_WHT)
                *iniType = DT_UNKNOWN;
        }
        // Every kind of entry counts, hidden files and subfolders included. The extension is ASCII, so it
        // is the last four bytes and the last four code units alike.
        if (!hasJpgExtension(listed.gbk))
            return;
        listed.gbk.resize(listed.gbk.size() - 4);
        names.add(listed, listed.key.size() - 4);
    };
    const auto leftOut = [&](std::string_view name, unsigned char) {
        if (hasJpgExtension(rtl::AnsiString(name)))
            m_leftOut.push_back((dir.lexically_relative(m_root) / name).string());
    };
    if (folder)
        error = forEachEntry(folder.get(), entry, leftOut);
    if (error != 0) {
        m_unlisted.push_back({dir.lexically_relative(m_root).string(), error});
        return error;
    }
    sortAsListed(names, list);
    return 0;
}

std::unique_ptr<rtl::TStringList> MaterialCatalogue::ListTextureFiles(const rtl::AnsiString& folder) const {
    auto list = std::make_unique<rtl::TStringList>();
    const std::filesystem::path dir = below("texture\\" + folder);
    listTextures(AT_FDCWD, dir, dir, *list, nullptr);
    return list;
}

rtl::AnsiString MaterialCatalogue::IniFileName(const rtl::AnsiString& folder) const {
    return m_textureDir + folder + m_separator + "texture.ini";
}

void MaterialCatalogue::ReadCategoryIni(const rtl::AnsiString& folder, TmateriManage& category) const {
    readCategoryIni(folder, category, DT_UNKNOWN);
}

void MaterialCatalogue::readCategoryIni(const rtl::AnsiString& folder, TmateriManage& category,
                                        unsigned char type) const {
    // Read once for the three values, as three INI reads would find it: a missing or unreadable file
    // gives the defaults.
    const std::filesystem::path path = below("texture\\" + folder + "\\texture.ini");
    rtl::IniDocument ini;
    // A file the listing saw as a plain file needs no look of its own, nor a folder; whatever else it is
    // (a link, an entry of a file system that does not say) is looked at.
    if (type == DT_REG || (type != DT_DIR && isFile(path))) {
        try {
            ini = rtl::IniDocument(rtl::ReadFileBytes(path, IniFileName(folder)));
        } catch (const rtl::Exception&) {
        }
    }
    category.Length = ini.ReadInteger(kConfig, "Length", 1000);
    category.Width = ini.ReadInteger(kConfig, "Width", 1000);
    category.Alpha = ini.ReadInteger(kConfig, "Alpha", 100);
}

bool MaterialCatalogue::categoryIniBytes(const rtl::AnsiString& folder, const TmateriManage& category,
                                         std::string& bytes) const {
    // The three keys are set as three INI writes would set them, but the file is replaced once: every
    // replacement waits for the disk, and a catalogue has hundreds of these files.
    const rtl::AnsiString fileName = IniFileName(folder);
    const std::filesystem::path dir = below("texture\\" + folder);
    const std::filesystem::path path = dir / "texture.ini";
    // The scan found these names; a link among them could send the lines into any file of the user's.
    if (isLink(path) || isLink(dir))
        throw ELinkedFile(rtl::FormatMessage("Unable to write to %s", {fileName}));
    const bool existed = isFile(path);
    rtl::IniDocument doc;
    if (existed) {
        try {
            doc = rtl::IniDocument(rtl::ReadFileBytes(path, fileName));
        } catch (const rtl::Exception& e) {
            // Replacing a file we could not read would lose it.
            throw rtl::EIniFileException(rtl::FormatMessage("Unable to write to %s", {fileName}),
                                         e.OsError());
        }
    }
    bool changed = false;
    changed |= doc.Write(kConfig, "Length", rtl::IntToStr(category.Length));
    changed |= doc.Write(kConfig, "Width", rtl::IntToStr(category.Width));
    changed |= doc.Write(kConfig, "Alpha", rtl::IntToStr(category.Alpha));
    if (!changed && existed)
        return false;
    bytes = doc.Bytes();
    return true;
}

void MaterialCatalogue::WriteCategoryIni(const rtl::AnsiString& folder, const TmateriManage& category) const {
    std::string bytes;
    if (!categoryIniBytes(folder, category, bytes))
        return;
    const rtl::AnsiString fileName = IniFileName(folder);
    try {
        rtl::WriteFileAtomically(below("texture\\" + folder + "\\texture.ini"), bytes, fileName);
    } catch (const rtl::Exception& e) {
        throw rtl::EIniFileException(rtl::FormatMessage("Unable to write to %s", {fileName}), e.OsError());
    }
}

rtl::AnsiString MaterialCatalogue::imageExtension(const TmateriManage& c, const Tmaterial& t) const {
    const rtl::AnsiString folder = "texture\\" + c.DirName + "\\";
    if (isFile(below(folder + t.ImageFile)))
        return ".jpg";
    for (unsigned mask = 1; mask < 8; ++mask) {
        rtl::AnsiString ext = ".jpg";
        for (unsigned i = 0; i < 3; ++i)
            if (mask & (1u << i))
                ext[i + 1] = rtl::ToUpperAscii(ext[i + 1]);
        if (isFile(below(folder + t.Name + ext)))
            return ext;
    }
    return ".jpg";
}

rtl::AnsiString MaterialCatalogue::ImagePath(const TmateriManage& c, const Tmaterial& t) const {
    const rtl::AnsiString folder = m_textureDir + c.DirName + m_separator;
    if (t.ImageFile != t.Name + ".jpg")
        return folder + t.ImageFile;
    return folder + t.Name + imageExtension(c, t);
}

std::filesystem::path MaterialCatalogue::ImageFilePath(const TmateriManage& c, const Tmaterial& t) const {
    const rtl::AnsiString folder = "texture\\" + c.DirName + "\\";
    if (t.ImageFile != t.Name + ".jpg")
        return below(folder + t.ImageFile);
    return below(folder + t.Name + imageExtension(c, t));
}

std::vector<TmateriManage> MaterialCatalogue::BuildCatalogue(const rtl::TStringList& folders) const {
    std::vector<TmateriManage> categories(static_cast<size_t>(folders.Count()));
    // Each category folder is opened below the texture folder, held open meanwhile.
    const int texture = ::open((m_root / "texture").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const std::unique_ptr<const int, void (*)(const int*)> closer(&texture, [](const int* fd) {
        if (*fd >= 0)
            ::close(*fd);
    });
    rtl::TStringList names;
    for (int32_t i = 0; i < folders.Count(); ++i) {
        TmateriManage& c = categories[static_cast<size_t>(i)];
        c.DirName = folders[i];
        const std::filesystem::path dir = below("texture\\" + folders[i]);
        // What the listing saw of texture.ini; DT_WHT (a type no listing here gives) stands for "not among
        // the entries", and then the defaults stand without a look for the file.
        unsigned char iniType = DT_WHT;
        names.Clear();
        const int error = texture >= 0
                              ? listTextures(texture, rtl::NativePath(folders[i]), dir, names, &iniType)
                              : listTextures(AT_FDCWD, dir, dir, names, &iniType);
        if (error != 0)
            iniType = DT_UNKNOWN;
        if (iniType != DT_WHT)
            readCategoryIni(folders[i], c, iniType);
        c.Count = names.Count();
        c.Items.resize(static_cast<size_t>(c.Count));
        for (int32_t j = 0; j < c.Count; ++j) {
            Tmaterial& t = c.Items[static_cast<size_t>(j)];
            t.ImageFile.reserve(names[j].size() + 4);
            t.ImageFile = names[j];
            t.ImageFile += ".jpg";
            t.Name = std::move(names[j]);
            t.Grain = std::string(1, '-');
        }
    }
    return categories;
}

std::unique_ptr<rtl::TStringList> MaterialCatalogue::Search(const ProcessMessages& processMessages) {
    m_leftOut.clear();
    m_unlisted.clear();
    auto folders = ListSubFolders(m_textureDir, processMessages);
    Categories = BuildCatalogue(*folders);
    return folders;
}

void MaterialCatalogue::WriteAllCategoryInis() const {
    for (const TmateriManage& c : Categories)
        WriteCategoryIni(c.DirName, c);
}

std::string MaterialCatalogue::MaterialJson() const {
    // Streamed rather than built as a tree: a catalogue has thousands of elements of one fixed shape. The
    // text is the compact writer's, byte for byte; what repeats is escaped once and copied: the keys, each
    // category's numbers, and each name, which is written three times.
    const auto quoted = [](std::string_view utf8) {
        std::string s;
        json::AppendJsonString(s, utf8);
        return s;
    };
    const auto body = [](const std::string& quotedText) {
        return std::string_view(quotedText).substr(1, quotedText.size() - 2);
    };
    size_t total = 0;
    for (const TmateriManage& c : Categories)
        total += c.Items.size();
    std::string out;
    out.reserve(256 + total * 128);
    out += '{' + quoted("IN") + ':' + quoted("DI8 Material") + ',' + quoted("CM") + ':' +
           quoted(QUORL_ORG_URL) // the build setting is UTF-8 already
           + ',' + quoted("NO") + ':' + quoted("20141001") + ',' + quoted("PA") + ":[";
    const std::string openRecord = '{' + quoted("P") + ':';
    const std::string nameToCopy = ',' + quoted("C") + ':';
    const std::string grainYes = ',' + quoted("G") + ':' + quoted("Y") + '}';
    const std::string grainNo = ',' + quoted("G") + ':' + quoted("N") + '}';
    const std::string jpg = quoted(".jpg");
    std::string name, path, middle;
    bool first = true;
    for (const TmateriManage& c : Categories) {
        const std::string prefix = quoted("texture\\" + json::ToUtf8(c.DirName) + "\\");
        middle = ',' + quoted("A") + ':' + json::Number(c.Alpha / 100.0).text() + ',' + quoted("H") + ':' +
                 json::Number(int64_t{c.Length}).text() + ',' + quoted("W") + ':' +
                 json::Number(int64_t{c.Width}).text() + ',' + quoted("N") + ':';
        // Count says how many textures there are; a hand-built record whose Count outruns its Items must
        // not make us read past them.
        const size_t count = std::min(static_cast<size_t>(std::max(c.Count, 0)), c.Items.size());
        for (size_t j = 0; j < count; ++j) {
            const Tmaterial& t = c.Items[j];
            name.clear();
            json::AppendJsonString(name, json::ToUtf8(t.Name));
            std::string_view file = body(name), extension = std::string_view(jpg).substr(1);
            if (t.ImageFile.size() != t.Name.size() + 4 || !t.ImageFile.starts_with(t.Name) ||
                !t.ImageFile.ends_with(".jpg")) {
                path.clear();
                json::AppendJsonString(path, json::ToUtf8(t.ImageFile));
                file = {};
                extension = std::string_view(path).substr(1);
            }
            const std::string_view grain = t.Grain == "-" ? grainYes : grainNo;
            // Appended piece by piece into the text reserved above: no piece is zeroed first or copied twice.
            if (!first)
                out += ',';
            first = false;
            out += openRecord;
            out.append(prefix, 0, prefix.size() - 1);
            out += file;
            out += extension;
            out += middle;
            out += name;
            out += nameToCopy;
            out += name;
            out += grain;
        }
    }
    out += "]}";
    return out;
}

void MaterialCatalogue::SaveMaterialFile() const {
    // Written through no link either: the folder is the user's, but what stands in it may not be.
    if (isLink(MaterialFilePath()))
        throw ELinkedFile(rtl::FormatMessage("Unable to write to %s", {MaterialFileName()}));
    rtl::WriteFileAtomically(MaterialFilePath(), MaterialJson(), MaterialFileName());
}

void MaterialCatalogue::WriteCatalogue(size_t categoryCount, rtl::AnsiString* failedFile) const {
    rtl::AtomicFileSet set;
    const auto failing = [&](const rtl::AnsiString& name) {
        if (failedFile)
            *failedFile = name;
    };
    categoryCount = std::min(categoryCount, Categories.size());
    for (size_t i = 0; i < categoryCount; ++i) {
        const TmateriManage& c = Categories[i];
        const rtl::AnsiString fileName = IniFileName(c.DirName);
        failing(fileName);
        std::string bytes;
        if (!categoryIniBytes(c.DirName, c, bytes))
            continue;
        try {
            set.Write(set.Add(below("texture\\" + c.DirName + "\\texture.ini"), fileName), bytes);
        } catch (const rtl::Exception& e) {
            throw rtl::EIniFileException(rtl::FormatMessage("Unable to write to %s", {fileName}),
                                         e.OsError());
        }
    }
    failing(MaterialFileName());
    if (isLink(MaterialFilePath()))
        throw ELinkedFile(rtl::FormatMessage("Unable to write to %s", {MaterialFileName()}));
    set.Write(set.Add(MaterialFilePath(), MaterialFileName()), MaterialJson());
    // Which file a failure of the renames concerns, the set's message says.
    failing({});
    set.Commit();
}

bool MaterialCatalogue::MaterialFileHoldsTextures() const {
    // Our own file is one line whose list of textures starts after "PA":[ ; anything else that is there
    // and not plainly empty counts as holding textures, so the question is asked rather than skipped.
    struct stat st {};
    if (::stat(MaterialFilePath().c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    // The head of the file is enough: the list follows three short members.
    std::string text(4096, '\0');
    std::ifstream in(MaterialFilePath(), std::ios::binary);
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    if (!in && !in.eof())
        return true;
    text.resize(static_cast<size_t>(in.gcount()));
    const size_t list = text.find("\"PA\":[");
    if (list == std::string::npos)
        return !text.empty();
    return text.compare(list + 6, 1, "]") != 0;
}

size_t MaterialCatalogue::TextureCount(size_t categoryCount) const {
    size_t total = 0;
    categoryCount = std::min(categoryCount, Categories.size());
    for (size_t i = 0; i < categoryCount; ++i)
        total += std::min(static_cast<size_t>(std::max(Categories[i].Count, 0)), Categories[i].Items.size());
    return total;
}

} // namespace materialmain
