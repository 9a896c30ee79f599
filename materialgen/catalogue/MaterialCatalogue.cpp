#include "MaterialCatalogue.h"

#include "rtl/AnsiText.h"
#include "rtl/CharClass.h"
#include "rtl/FileSets.h"
#include "rtl/Files.h"
#include "rtl/GbkText.h"
#include "rtl/IniFile.h"
#include "rtl/NumberText.h"
#include "json/JsonWriter.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <memory>
#include <optional>
#include <string_view>
#include <unordered_map>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace materialmain {

namespace {

const rtl::AnsiString kConfig = "config";

// One listed name in both forms the catalogue needs: its GBK text and its UTF-16 form, which the sort key
// is folded from. Filled again for every entry, so its buffers are allocated once per listing.
struct ListedName {
    rtl::AnsiString gbk;
    std::u16string wide;
};

// The names of one listing, sorted in place: their GBK bytes end to end in one text and a fixed-size
// record each, rather than an allocation per name. A name's sort key is its upper-cased UTF-16 code units;
// the first eight are packed into two numbers, high unit first, and only the units after them are kept as
// text. Names of a folder are mostly shorter ("Oak12", "橡木7"), so most keys are the two numbers alone,
// and the sort compares numbers where it would compare texts.
class Listing {
public:
    struct Name {
        uint64_t head[2]; // zeros after a shorter key, which so comes first, as a prefix does
        uint32_t at;      // the GBK bytes in text()
        uint32_t size;
        uint32_t tailAt; // the key's units after the eighth in m_tails
        uint32_t tailSize;
    };

    // Room for a folder of the usual size from the start; a listing reused for the next folder keeps it.
    Listing() {
        m_names.reserve(512);
        m_text.reserve(16384);
    }
    void clear() {
        m_names.clear();
        m_text.clear();
        m_tails.clear();
    }

    // Adds the name spelt gbk, whose key is folded from the first `units` units of wide; suffix follows its
    // bytes in the text (a texture's ".jpg", so that its picture's name is one piece of the text too).
    void add(std::string_view gbk, std::u16string_view wide, size_t units, std::string_view suffix = {}) {
        Name n{{0, 0}, uint32_t(m_text.size()), uint32_t(gbk.size()), uint32_t(m_tails.size()), 0};
        m_text.append(gbk);
        m_text.append(suffix);
        const size_t inHead = std::min<size_t>(units, 8);
        for (size_t i = 0; i < inHead; ++i)
            n.head[i / 4] |= uint64_t(rtl::ToUpperGbkChar(wide[i])) << (48 - 16 * (i % 4));
        for (size_t i = inHead; i < units; ++i)
            m_tails.push_back(rtl::ToUpperGbkChar(wide[i]));
        n.tailSize = uint32_t(units - inHead);
        m_names.push_back(n);
    }

    // The order the platform's file system lists a folder in: names compared case-insensitively, as
    // upper-cased UTF-16 code units; names equal that way keep a fixed order by their bytes.
    void sort() {
        std::sort(m_names.begin(), m_names.end(), [&](const Name& x, const Name& y) {
            if (x.head[0] != y.head[0])
                return x.head[0] < y.head[0];
            if (x.head[1] != y.head[1])
                return x.head[1] < y.head[1];
            const int c = tail(x).compare(tail(y));
            return c != 0 ? c < 0 : gbk(x) < gbk(y);
        });
    }

    const std::vector<Name>& names() const { return m_names; }
    std::string_view gbk(const Name& n) const { return std::string_view(m_text).substr(n.at, n.size); }
    // The name and its suffix.
    std::string_view gbkWithSuffix(const Name& n, size_t suffix) const {
        return std::string_view(m_text).substr(n.at, n.size + suffix);
    }
    void addTo(rtl::TStringList& list) const {
        for (const Name& n : m_names)
            list.Add(rtl::AnsiString(gbk(n)));
    }

private:
    std::u16string_view tail(const Name& n) const {
        return std::u16string_view(m_tails).substr(n.tailAt, n.tailSize);
    }

    std::vector<Name> m_names;
    std::string m_text;
    std::u16string m_tails;
};

// A folder open for listing: the folder `path` relative to the open folder `at` (AT_FDCWD: as it is named).
// A catalogue's folders are opened below the texture folder, one name looked up each rather than the whole
// path, and read with getdents64 straight into one buffer: opendir would look at the folder and set its
// flags again, three more calls for each of hundreds of folders, and nothing but the names is wanted.
class Folder {
public:
    Folder(int at, const std::filesystem::path& path)
        : m_fd(::openat(at, path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)),
          m_error(m_fd < 0 ? errno : 0) {}
    ~Folder() {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    Folder(const Folder&) = delete;
    Folder& operator=(const Folder&) = delete;

    int fd() const { return m_fd; }
    // 0, or the system's error when the folder could not be opened.
    int openError() const { return m_error; }
    // The next entry, or null at the end (error 0) or when the listing fails (error set).
    const dirent64* next(int& error) {
        if (m_at == m_end) {
            if (!m_buffer)
                m_buffer = std::make_unique_for_overwrite<char[]>(kBufferBytes); // the system fills it
            const ssize_t n = ::getdents64(m_fd, m_buffer.get(), kBufferBytes);
            if (n <= 0) {
                error = n < 0 ? errno : 0;
                return nullptr;
            }
            m_at = 0;
            m_end = size_t(n);
        }
        const auto* entry = reinterpret_cast<const dirent64*>(m_buffer.get() + m_at);
        m_at += entry->d_reclen;
        return entry;
    }

private:
    static constexpr size_t kBufferBytes = 32768; // what readdir asks for at a time
    int m_fd;
    int m_error;
    std::unique_ptr<char[]> m_buffer;
    size_t m_at = 0;
    size_t m_end = 0;
};

// Calls fn with every entry of dir that is wanted and that 8-bit paths can address (its system name and its
// GBK name with the UTF-16 form), and leftOut with the system's name of every other wanted one; wanted sees
// every entry's system name and type first, so that no name is converted only to be dropped. Returns 0, or
// the system's error when the folder cannot be listed (also part-way: a listing cut short is no listing).
// Read with getdents64 rather than a directory_iterator: a catalogue has thousands of entries, and only
// their names are wanted, not a path object built and taken apart again for each.
template <class Wanted, class Fn, class LeftOut>
int forEachEntry(Folder& d, Wanted wanted, Fn fn, LeftOut leftOut) {
    ListedName listed;
    for (;;) {
        int error = 0;
        const dirent64* entry = d.next(error);
        if (!entry)
            return error;
        const std::string_view name(entry->d_name);
        if (name == "." || name == ".." || !wanted(name, entry->d_type))
            continue;
        // A name GBK cannot spell, or one holding the backslash our paths use as separator, cannot be
        // opened again through an 8-bit path; listing it would only produce a path to nothing. The
        // backslash is looked for in the system's name: in GBK it is also the second byte of characters
        // such as 淺 or 禱, which are fine.
        if (name.find('\\') != std::string_view::npos || !rtl::Utf8ToGbkExact(name, listed.gbk, listed.wide))
            leftOut(name);
        else
            fn(listed);
    }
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

// For a listed link that cannot be followed (dangling, a loop), why; 0 for anything else.
int brokenLink(const std::filesystem::path& dir, std::string_view name, unsigned char type) {
    if (type != DT_LNK && type != DT_UNKNOWN)
        return 0;
    struct stat st {};
    const std::filesystem::path path = dir / name;
    if (::stat(path.c_str(), &st) == 0)
        return 0;
    const int error = errno;
    return ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode) ? error : 0;
}

bool isFile(const std::filesystem::path& p) {
    struct stat st {};
    return ::stat(p.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

// The extension (from the last dot) is ".jpg" in any letter case.
bool hasJpgExtension(std::string_view name) {
    const size_t n = name.size();
    return n >= 4 && rtl::EqualsNoCaseAscii(name.substr(n - 4), ".jpg");
}

// The grain flags of the material file, keyed by each record's "P" as it stands between its quotes, which
// is how MaterialJson escapes it: true where the texture has a grain. A record without both keeps no flag.
// Nothing when the file is missing or cannot be read: every texture then takes the default.
std::unordered_map<std::string, bool> savedGrains(const std::filesystem::path& file,
                                                  const rtl::AnsiString& fileName) {
    std::unordered_map<std::string, bool> grains;
    std::string text;
    try {
        if (!rtl::FileExists(file))
            return grains;
        text = rtl::ReadFileBytes(file, fileName);
    } catch (const rtl::Exception&) {
        return grains;
    }
    // A string's body, its escapes left as written; i stands on its opening quote and ends past the close.
    const auto body = [&](size_t& i) {
        const size_t from = ++i;
        while (i < text.size() && text[i] != '"')
            i += text[i] == '\\' ? 2 : 1;
        const std::string_view s = std::string_view(text).substr(from, std::min(i, text.size()) - from);
        ++i;
        return s;
    };
    std::string_view key, path, grain;
    for (size_t i = 0; i < text.size();) {
        const char c = text[i];
        if (c == '"') {
            const std::string_view s = body(i);
            size_t next = i;
            while (next < text.size() &&
                   std::string_view(" \t\r\n").find(text[next]) != std::string_view::npos)
                ++next;
            if (next < text.size() && text[next] == ':')
                key = s;
            else if (key == "P")
                path = s;
            else if (key == "G")
                grain = s;
            continue;
        }
        if (c == '{' || c == '}') {
            if (c == '}' && !path.empty() && (grain == "Y" || grain == "N"))
                grains.insert_or_assign(std::string(path), grain == "Y");
            path = grain = key = {};
        }
        ++i;
    }
    return grains;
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
    Folder folder(AT_FDCWD, dir);
    int error = folder.openError();
    if (error == 0)
        error = forEachEntry(
            folder,
            [&](std::string_view name, unsigned char type) {
                if (processMessages)
                    processMessages();
                // Hidden folders (a leading dot on this system) are not categories.
                if (name[0] == '.')
                    return false;
                if (const int broken = brokenLink(dir, name, type); broken != 0) {
                    // A category that leads nowhere cannot be listed, as a missing folder cannot.
                    m_unlisted.push_back({(dir.lexically_relative(m_root) / name).string(), broken});
                    return false;
                }
                return isDirectory(dir, name, type);
            },
            [&](const ListedName& listed) { names.add(listed.gbk, listed.wide, listed.wide.size()); },
            [&](std::string_view name) {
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
    names.sort();
    names.addTo(*list);
    return list;
}

template <class Folder, class Names>
int MaterialCatalogue::listTextures(Folder& folder, const rtl::AnsiString& category, Names& names,
                                    unsigned char* iniType) const {
    int error = folder.openError();
    const auto wanted = [&](std::string_view name, unsigned char type) {
        // A file system that ignores letter case opens the file by any spelling: then it is looked at.
        if (iniType && name.size() == 11 && rtl::EqualsNoCaseAscii(name, "texture.ini")) {
            if (name == "texture.ini")
                *iniType = type;
            else if (*iniType == DT_WHT)
                *iniType = DT_UNKNOWN;
        }
        // Every kind of entry counts, hidden files and subfolders included. The extension is ASCII, so it
        // is the last four bytes of the system's name, of the GBK name and the last four code units alike.
        return hasJpgExtension(name);
    };
    // The name less its extension, followed by the picture's ".jpg" in the text.
    const auto entry = [&](const ListedName& listed) {
        names.add(std::string_view(listed.gbk).substr(0, listed.gbk.size() - 4), listed.wide,
                  listed.wide.size() - 4, ".jpg");
    };
    const auto leftOut = [&](std::string_view name) {
        m_leftOut.push_back((below("texture\\" + category).lexically_relative(m_root) / name).string());
    };
    if (error == 0)
        error = forEachEntry(folder, wanted, entry, leftOut);
    if (error != 0) {
        m_unlisted.push_back({below("texture\\" + category).lexically_relative(m_root).string(), error});
        return error;
    }
    names.sort();
    return 0;
}

std::unique_ptr<rtl::TStringList> MaterialCatalogue::ListTextureFiles(const rtl::AnsiString& folder) const {
    auto list = std::make_unique<rtl::TStringList>();
    const std::filesystem::path dir = below("texture\\" + folder);
    Folder opened(AT_FDCWD, dir);
    Listing names;
    if (listTextures(opened, folder, names, nullptr) == 0)
        names.addTo(*list);
    return list;
}

rtl::AnsiString MaterialCatalogue::IniFileName(const rtl::AnsiString& folder) const {
    return m_textureDir + folder + m_separator + "texture.ini";
}

void MaterialCatalogue::ReadCategoryIni(const rtl::AnsiString& folder, TmateriManage& category) const {
    readCategoryIni(folder, category, DT_UNKNOWN, -1);
}

void MaterialCatalogue::readCategoryIni(const rtl::AnsiString& folder, TmateriManage& category,
                                        unsigned char type, int folderFd) const {
    // Read once for the three values, as three INI reads would find it: a missing or unreadable file
    // gives the defaults.
    // The path is made only where no open folder stands for it.
    const auto path = [&] { return below("texture\\" + folder + "\\texture.ini"); };
    rtl::IniDocument ini;
    // A file the listing saw as a plain file needs no look of its own, nor a folder; whatever else it is
    // (a link, an entry of a file system that does not say) is looked at.
    const auto isFileInFolder = [&] {
        struct stat st {};
        return ::fstatat(folderFd, "texture.ini", &st, 0) == 0 && !S_ISDIR(st.st_mode);
    };
    if (type == DT_REG || (type != DT_DIR && (folderFd >= 0 ? isFileInFolder() : isFile(path())))) {
        try {
            // Through the folder the listing holds open where there is one: no walk along the whole path.
            std::string bytes;
            if (folderFd >= 0
                    ? rtl::ReadFileBytesLimitedAt(folderFd, "texture.ini", IniFileName(folder),
                                                  rtl::kMaxWholeFileBytes, bytes)
                    : rtl::ReadFileBytesLimited(path(), IniFileName(folder), rtl::kMaxWholeFileBytes, bytes))
                ini = rtl::IniDocument(bytes);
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
    if (isLink(dir))
        throw ELinkedFile(rtl::FormatMessage("Unable to write to %s", {fileName}),
                          rtl::GbkPathFromNative(dir));
    if (isLink(path))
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
    // A fresh search keeps the flags the user wrote last time; a texture new to the catalogue has a grain.
    const auto grains = savedGrains(MaterialFilePath(), MaterialFileName());
    std::string key, utf8;
    // One listing for all the folders: its room, once grown, serves every one after.
    Listing names;
    for (int32_t i = 0; i < folders.Count(); ++i) {
        TmateriManage& c = categories[static_cast<size_t>(i)];
        c.DirName = folders[i];
        // What the listing saw of texture.ini; DT_WHT (a type no listing here gives) stands for "not among
        // the entries", and then the defaults stand without a look for the file.
        unsigned char iniType = DT_WHT;
        names.clear();
        Folder opened(texture >= 0 ? texture : AT_FDCWD,
                      texture >= 0 ? rtl::NativePath(folders[i]) : below("texture\\" + folders[i]));
        const int error = listTextures(opened, folders[i], names, &iniType);
        if (error != 0) {
            iniType = DT_UNKNOWN;
            names.clear();
        }
        if (iniType != DT_WHT)
            readCategoryIni(folders[i], c, iniType, opened.fd());
        c.Count = int32_t(names.names().size());
        c.Items.resize(names.names().size());
        Tmaterial* t = c.Items.data();
        for (const Listing::Name& n : names.names()) {
            // The picture's name is the texture's and the ".jpg" after it in the listing's text.
            t->ImageFile = names.gbkWithSuffix(n, 4);
            t->Name = names.gbk(n);
            t->Grain.assign(1, '-');
            if (!grains.empty()) {
                utf8.assign("texture\\");
                rtl::AppendGbkAsUtf8(utf8, c.DirName + '\\' + t->ImageFile);
                key.clear();
                json::AppendJsonString(key, utf8);
                const auto saved = grains.find(key.substr(1, key.size() - 2));
                if (saved != grains.end() && !saved->second)
                    t->Grain.assign(1, '+');
            }
            ++t;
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
    std::string out = '{' + quoted("IN") + ':' + quoted("DI8 Material") + ',' + quoted("CM") + ':' +
                      quoted(QUORL_ORG_URL) // the build setting is UTF-8 already
                      + ',' + quoted("NO") + ':' + quoted("20141001") + ',' + quoted("PA") + ":[";
    // The records are written through a pointer into room made ahead of them, each piece copied once; used
    // says how much of the text is written so far. The room is reserved for the whole text at once, and
    // made in small steps, so that its zero-filling meets the cache the records are written through rather
    // than the memory behind it.
    out.reserve(256 + total * 128);
    size_t used = out.size();
    const auto room = [&](size_t bytes) {
        if (out.size() - used < bytes)
            out.resize(used + bytes + 16384);
        return out.data() + used;
    };
    const auto put = [](char* p, std::string_view piece) {
        std::memcpy(p, piece.data(), piece.size());
        return p + piece.size();
    };
    const std::string nameToCopy = ',' + quoted("C") + ':';
    // Every record is followed by the comma before the next; the last one's is taken off at the end.
    const std::string grainYes = ',' + quoted("G") + ':' + quoted("Y") + "},";
    const std::string grainNo = ',' + quoted("G") + ':' + quoted("N") + "},";
    const std::string jpg = quoted(".jpg");
    std::string utf8, name, path, middle, jpgMiddle;
    for (const TmateriManage& c : Categories) {
        // What the category's records share, each in one piece: the start up to the picture's name in its
        // folder, and what follows the name (the usual extension included) up to the texture's name.
        const std::string prefix = quoted("texture\\" + json::ToUtf8(c.DirName) + "\\");
        const std::string head = '{' + quoted("P") + ':' + prefix.substr(0, prefix.size() - 1);
        middle = ',' + quoted("A") + ':' + json::Number(c.Alpha / 100.0).text() + ',' + quoted("H") + ':' +
                 json::Number(int64_t{c.Length}).text() + ',' + quoted("W") + ':' +
                 json::Number(int64_t{c.Width}).text() + ',' + quoted("N") + ':';
        jpgMiddle = jpg.substr(1) + middle;
        // Count says how many textures there are; a hand-built record whose Count outruns its Items must
        // not make us read past them.
        const size_t count = std::min(static_cast<size_t>(std::max(c.Count, 0)), c.Items.size());
        for (size_t j = 0; j < count; ++j) {
            const Tmaterial& t = c.Items[j];
            // Converted and escaped in buffers that serve every record: no text of its own per name.
            utf8.clear();
            rtl::AppendGbkAsUtf8(utf8, t.Name);
            name.clear();
            json::AppendJsonString(name, utf8);
            // The picture's name within its quotes and what follows it up to the texture's name: the
            // texture's own name and the usual extension, unless the record names another file.
            std::string_view picture = body(name);
            std::string_view afterPicture = jpgMiddle;
            if (t.ImageFile.size() != t.Name.size() + 4 || !t.ImageFile.starts_with(t.Name) ||
                !t.ImageFile.ends_with(".jpg")) {
                utf8.clear();
                rtl::AppendGbkAsUtf8(utf8, t.ImageFile);
                path.clear();
                json::AppendJsonString(path, utf8);
                picture = std::string_view(path).substr(1);
                afterPicture = middle;
            }
            const std::string_view grain = t.Grain.size() == 1 && t.Grain[0] == '-' ? grainYes : grainNo;
            const size_t bytes = head.size() + picture.size() + afterPicture.size() + 2 * name.size() +
                                 nameToCopy.size() + grain.size();
            char* p = room(bytes);
            p = put(p, head);
            p = put(p, picture);
            p = put(p, afterPicture);
            p = put(p, name);
            p = put(p, nameToCopy);
            p = put(p, name);
            put(p, grain);
            used += bytes;
        }
    }
    out.resize(used);
    if (out.back() == ',')
        out.pop_back();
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
    // Held at the catalogue folder, as the material file alone is: two runs on one catalogue take turns.
    rtl::AtomicFileSet set(m_root);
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
