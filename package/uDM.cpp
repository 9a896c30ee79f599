// Unit uDM: the data module's stored design, read at construction, and its create handler.
#include "uDM.h"

#include "remote/WireCodec.h"
#include "rtl/FileSets.h"
#include "rtl/Files.h"
#include "rtl/GbkText.h"
#include "rtl/Hooks.h"
#include "rtl/IniFile.h"
#include "rtl/Process.h"
#include "rtl/SystemErrors.h"
#include "uGlobal.h"

#include <cerrno>
#include <filesystem>
#include <map>
#include <mutex>
#include <utility>
#include <vector>

namespace uDM {

// Nothing in this file assigns the module instance.
TfDM* DM = nullptr;

namespace {

// Guards configFolder and configErrors, which the setters may change from any thread while a
// module's create handler reads them.
std::mutex configMutex;
// Empty means the folder of the running executable.
AnsiString configFolder;
// Report is the default: an error of the create handler is reported and creation completes.
ConfigErrors configErrors = ConfigErrors::Report;

// ConfigIP.ini in the folder the host set (GBK, checked as it enters the file layer), or beside the host's
// executable, never the library's file or the current folder. The executable's folder stays native: GBK may
// not spell it, and its lossy spelling would name another folder.
std::filesystem::path configFile(AnsiString folder) {
    if (folder.empty()) {
        const std::filesystem::path exe = rtl::ExecutablePath();
        return (exe.empty() ? std::filesystem::path(".") : exe.parent_path()) / "ConfigIP.ini";
    }
    // A single trailing separator is dropped, so both "D:\cfg\" and "D:\cfg" give
    // "D:\cfg\ConfigIP.ini".
    if (folder.back() == '\\' || folder.back() == '/')
        folder.pop_back();
    return rtl::NativePath(folder + "\\ConfigIP.ini");
}

using Props = std::vector<std::pair<std::string, std::string>>;

// One component of the stored design. props is ordered, and prop() returns the first entry with a
// matching key.
struct DesignEntry {
    std::string className;
    std::string name;
    Props props;
};

// One row of QUORL_UDM_JXS_FIELDS, kept as data so the design can add each field in a loop.
struct JxsField {
    const char* className;
    const char* field;
    int size; // 0: the class's default (20 for wide strings, not stored)
    bool readOnly;
};
// Each row becomes an initializer: X(TWideStringField, BH, 12, false) gives {"TWideStringField",
// "BH", 12, false}.
#define QUORL_UDM_JXS_ENTRY(Class, Field, Size, ReadOnly) {#Class, #Field, Size, ReadOnly},
constexpr JxsField jxsFields[] = {QUORL_UDM_JXS_FIELDS(QUORL_UDM_JXS_ENTRY)};
#undef QUORL_UDM_JXS_ENTRY

// The component name is the dataset name followed by the field name, such as
// "cdsGetRoleRightsROLE_KEY", which is the name bindMembers looks up. DataSet and FieldName come
// before the extra settings.
DesignEntry field(const char* className, const char* dataSet, const char* name, Props extra = {}) {
    Props props{{"DataSet", dataSet}, {"FieldName", name}};
    props.insert(props.end(), extra.begin(), extra.end());
    return {className, std::string(dataSet) + name, std::move(props)};
}

// The stored design of TfDM: the components in declaration order with their settings.
const std::vector<DesignEntry>& design() {
    // Built once, on the first call. The connection names a channel listed after it, which is why
    // the constructor resolves references in a second pass.
    static const std::vector<DesignEntry> entries = [] {
        const Props dataSet{{"RemoteServer", "RODataSnapConnection1"}, {"Active", "False"}};
        auto cds = [&](const char* name, const char* provider, Props extra = {}) {
            Props props{{"ProviderName", provider}};
            props.insert(props.end(), dataSet.begin(), dataSet.end());
            props.insert(props.end(), extra.begin(), extra.end());
            return DesignEntry{"TClientDataSet", name, std::move(props)};
        };
        std::vector<DesignEntry> d;
        d.push_back({"TROBinMessage", "ROMessage", {{"CompressionBufferSize", "65536"}, {"Envelopes", ""}}});
        d.push_back({"TRODataSnapConnection",
                     "RODataSnapConnection1",
                     {{"ServerName", remote::DefaultServerName},
                      {"Message", "ROMessage"},
                      {"Channel", "ROChannel"}}});
        d.push_back({"TROWinInetHTTPChannel",
                     "ROChannel",
                     {{"UserAgent", "RemObjects SDK"},
                      {"TargetURL", std::string("http://127.0.0.1:8088") + remote::ServicePath},
                      {"DispatchOptions", "0"},
                      {"TrustInvalidCA", "False"}}});
        d.push_back(cds("cdsRMethod", "dpRemoteMethod"));
        d.push_back(cds("qryExec", "dpExec"));
        // Entries are separated by ';' and parts by ':'. FieldDefs parts are the name, the type,
        // an optional size and an optional "Required".
        d.push_back(cds("cdsGetRoleRights", "pGetRoleRights",
                        {{"Params", "ROLE_KEY:Integer"},
                         {"FieldDefs", "ROLE_KEY:Integer:0:Required;RESOURCE_KEY:Integer:0:Required;"
                                       "RIGHT_VALUE:Integer"},
                         {"IndexDefs", "cdsGetRoleRightsIndex1=RESOURCE_KEY"},
                         {"IndexFieldNames", "RESOURCE_KEY"}}));
        d.push_back(field("TIntegerField", "cdsGetRoleRights", "ROLE_KEY", {{"Required", "True"}}));
        d.push_back(field("TIntegerField", "cdsGetRoleRights", "RESOURCE_KEY", {{"Required", "True"}}));
        d.push_back(field("TIntegerField", "cdsGetRoleRights", "RIGHT_VALUE"));
        d.push_back(cds("cdsRoleAppletRights", "pRoleAppletRights", {{"Params", "ROLE_KEY:Integer"}}));
        d.push_back(field("TIntegerField", "cdsRoleAppletRights", "APPLET_KEY", {{"Required", "True"}}));
        d.push_back(field("TIntegerField", "cdsRoleAppletRights", "ROLE_KEY", {{"Required", "True"}}));
        d.push_back(field("TIntegerField", "cdsRoleAppletRights", "RIGHT_VALUE"));
        d.push_back(field("TIntegerField", "cdsRoleAppletRights", "TARGET_DIR_TYPE"));
        d.push_back(field("TStringField", "cdsRoleAppletRights", "APPLET_DISCRIPTION", {{"Size", "120"}}));
        d.push_back(cds("ClientDataSet1", "pJxs"));
        d.push_back(cds("ClientDataSet2", "pJxs", {{"Params", "ROLE_KEY:Integer"}}));
        // Both datasets get a field for every row of jxsFields, each named after its own dataset.
        for (const char* owner : {"ClientDataSet1", "ClientDataSet2"})
            for (const JxsField& f : jxsFields) {
                Props extra;
                // A size of 0 leaves Size out, so the field class's constructor default applies;
                // MC therefore gets no Size entry.
                if (f.size)
                    extra.push_back({"Size", std::to_string(f.size)});
                if (f.readOnly)
                    extra.push_back({"ReadOnly", "True"});
                d.push_back(field(f.className, owner, f.field, std::move(extra)));
            }
        return d;
    }();
    return entries;
}

remote::FieldType typeNamed(const std::string& name) {
    static const std::map<std::string, remote::FieldType> types{
        {"Integer", remote::FieldType::Integer}, {"WideString", remote::FieldType::WideString},
        {"String", remote::FieldType::String},   {"Float", remote::FieldType::Float},
        {"Boolean", remote::FieldType::Boolean}, {"DateTime", remote::FieldType::DateTime},
        {"Blob", remote::FieldType::Blob},       {"Memo", remote::FieldType::Memo},
    };
    // A type name missing from the map makes at() throw std::out_of_range.
    return types.at(name);
}

// Empty text gives no parts, and a trailing separator adds no empty last part: "a;b;" gives
// {"a","b"}, while "a;;b" gives {"a","","b"}.
std::vector<std::string> split(const std::string& text, char sep) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t at = text.find(sep, start);
        parts.push_back(text.substr(start, at == std::string::npos ? std::string::npos : at - start));
        if (at == std::string::npos)
            break;
        start = at + 1;
    }
    return parts;
}

// The returned pointer points into props and is valid only while props lives; it is null when the
// key is absent.
const std::string* prop(const Props& props, const char* name) {
    for (const auto& [key, value] : props)
        if (key == name)
            return &value;
    return nullptr;
}

template <class T>
TField* newField(rtl::TComponent* owner, const std::string& name, const std::string* size) {
    // A stored Size is parsed with std::stoi; without one, the class's default size is used.
    return size ? new T(owner, name, std::stoi(*size)) : new T(owner, name);
}

TField* makeField(rtl::TComponent* owner, const DesignEntry& e) {
    using Maker = TField* (*)(rtl::TComponent*, const std::string&, const std::string*);
    static const std::map<std::string, Maker> makers{
        {"TIntegerField", newField<TIntegerField>}, {"TWideStringField", newField<TWideStringField>},
        {"TStringField", newField<TStringField>},   {"TFloatField", newField<TFloatField>},
        {"TBooleanField", newField<TBooleanField>}, {"TDateTimeField", newField<TDateTimeField>},
        {"TBlobField", newField<TBlobField>},       {"TMemoField", newField<TMemoField>},
    };
    // A class name with no maker throws std::out_of_range. Required and ReadOnly change only when
    // present, and only the exact text "True" gives true.
    TField* f = makers.at(e.className)(owner, *prop(e.props, "FieldName"), prop(e.props, "Size"));
    if (const std::string* v = prop(e.props, "Required"))
        f->Required = *v == "True";
    if (const std::string* v = prop(e.props, "ReadOnly"))
        f->ReadOnly = *v == "True";
    return f;
}

void applyDataSet(TClientDataSet& ds, const Props& props) {
    if (const std::string* v = prop(props, "ProviderName"))
        ds.ProviderName = *v;
    if (const std::string* v = prop(props, "Params"))
        for (const std::string& p : split(*v, ';')) {
            auto parts = split(p, ':');
            // "ROLE_KEY:Integer" adds a parameter ROLE_KEY of type Integer; an entry without a
            // type makes at(1) throw.
            ds.Params.Add(parts.at(0), typeNamed(parts.at(1)));
        }
    if (const std::string* v = prop(props, "FieldDefs"))
        for (const std::string& d : split(*v, ';')) {
            auto parts = split(d, ':');
            // "ROLE_KEY:Integer:0:Required" gives size 0 and required, while "RIGHT_VALUE:Integer"
            // keeps size 0 and is not required.
            remote::FieldDef def{parts.at(0), typeNamed(parts.at(1)), 0, false};
            if (parts.size() > 2)
                def.Size = std::stoi(parts[2]);
            def.Required = parts.size() > 3 && parts[3] == "Required";
            ds.FieldDefs.push_back(def);
        }
    if (const std::string* v = prop(props, "IndexDefs"))
        for (const std::string& d : split(*v, ';')) {
            auto eq = d.find('=');
            // "cdsGetRoleRightsIndex1=RESOURCE_KEY" splits at '='. Without an '=', eq is npos and
            // eq + 1 wraps to 0, so both name and fields are the whole entry.
            ds.IndexDefs.push_back({d.substr(0, eq), d.substr(eq + 1)});
        }
    if (const std::string* v = prop(props, "IndexFieldNames"))
        ds.IndexFieldNames = *v;
}

// The components of the design other than fields, by class name: each made with its own settings.
using ComponentMaker = rtl::TComponent* (*)(rtl::TComponent* owner, const Props& props);
const std::map<std::string, ComponentMaker>& componentMakers() {
    // The captureless lambdas convert to plain function pointers. Each maker dereferences its keys
    // with *prop, so its design entry must carry them.
    static const std::map<std::string, ComponentMaker> makers{
        {"TROBinMessage",
         [](rtl::TComponent* owner, const Props& props) -> rtl::TComponent* {
             auto* m = new TROBinMessage(owner);
             m->CompressionBufferSize = std::stoul(*prop(props, "CompressionBufferSize"));
             return m;
         }},
        {"TRODataSnapConnection",
         [](rtl::TComponent* owner, const Props& props) -> rtl::TComponent* {
             auto* conn = new TRODataSnapConnection(owner);
             conn->ServerName = *prop(props, "ServerName");
             return conn;
         }},
        {"TROWinInetHTTPChannel",
         [](rtl::TComponent* owner, const Props& props) -> rtl::TComponent* {
             auto* ch = new TROWinInetHTTPChannel(owner);
             ch->UserAgent = *prop(props, "UserAgent");
             ch->TargetURL = *prop(props, "TargetURL");
             // The parsed unsigned long is narrowed to the member's unsigned type.
             ch->DispatchOptions = unsigned(std::stoul(*prop(props, "DispatchOptions")));
             ch->TrustInvalidCA = *prop(props, "TrustInvalidCA") == "True";
             return ch;
         }},
        {"TClientDataSet",
         [](rtl::TComponent* owner, const Props& props) -> rtl::TComponent* {
             auto* ds = new TClientDataSet(owner);
             applyDataSet(*ds, props);
             return ds;
         }},
    };
    return makers;
}

} // namespace

TfDM::TfDM(rtl::TComponent* owner) : rtl::TComponent(owner) {
    SetName("fDM");
    // Components first, then the references between them (a component may name one declared later).
    for (const DesignEntry& e : design()) {
        const auto maker = componentMakers().find(e.className);
        rtl::TComponent* c =
            maker != componentMakers().end() ? maker->second(this, e.props) : makeField(this, e);
        c->SetName(e.name);
    }
    for (const DesignEntry& e : design()) {
        // Second pass: every component now exists, so a name may refer to one listed later.
        // dynamic_cast gives null when the component found has another class.
        rtl::TComponent* c = FindComponent(e.name);
        if (auto* conn = dynamic_cast<TRODataSnapConnection*>(c)) {
            conn->message = dynamic_cast<TROBinMessage*>(FindComponent(*prop(e.props, "Message")));
            conn->channel = dynamic_cast<TROWinInetHTTPChannel*>(FindComponent(*prop(e.props, "Channel")));
        } else if (auto* ds = dynamic_cast<TClientDataSet*>(c)) {
            ds->RemoteServer =
                dynamic_cast<TRODataSnapConnection*>(FindComponent(*prop(e.props, "RemoteServer")));
        } else if (auto* f = dynamic_cast<TField*>(c)) {
            f->SetDataSet(dynamic_cast<TClientDataSet*>(FindComponent(*prop(e.props, "DataSet"))));
        }
    }
    // Runs after both passes, so the members point at finished, linked components.
    bindMembers();
    // Construction is complete (old creation order off): the create handler runs now, and an error of it
    // is reported without undoing the module, as the platform's data module does.
    try {
        DataModuleCreate(this);
    } catch (const std::exception& e) {
        // Leaving by the exception unwinds the component base, which frees what was built and leaves the
        // owner's list.
        if (ConfigErrorMode() == ConfigErrors::Throw)
            throw;
        // After the report the constructor returns normally, with the channel and the connection
        // still at their design settings.
        rtl::ReportException(e);
    }
}

void SetConfigFolder(AnsiString folder) {
    std::lock_guard lock(configMutex);
    // The folder is stored as given; trailing separators are removed only when configFile builds
    // the path.
    configFolder = std::move(folder);
}

AnsiString ConfigFolder() {
    std::lock_guard lock(configMutex);
    // Returns a copy made under the lock, so the caller never shares the stored string.
    return configFolder;
}

void SetConfigErrorMode(ConfigErrors mode) {
    std::lock_guard lock(configMutex);
    configErrors = mode;
}

ConfigErrors ConfigErrorMode() {
    std::lock_guard lock(configMutex);
    return configErrors;
}

void TfDM::bindMembers() {
    auto bind = [this](auto*& member, const char* name) {
        // decltype(member) is a reference to a pointer; removing the reference gives the pointer
        // type to cast to. A name that is missing or has another class leaves the member null.
        member = dynamic_cast<std::remove_reference_t<decltype(member)>>(FindComponent(name));
    };
    bind(ROMessage, "ROMessage");
    bind(RODataSnapConnection1, "RODataSnapConnection1");
    bind(ROChannel, "ROChannel");
    bind(cdsRMethod, "cdsRMethod");
    bind(qryExec, "qryExec");
    bind(cdsGetRoleRights, "cdsGetRoleRights");
    bind(cdsGetRoleRightsROLE_KEY, "cdsGetRoleRightsROLE_KEY");
    bind(cdsGetRoleRightsRESOURCE_KEY, "cdsGetRoleRightsRESOURCE_KEY");
    bind(cdsGetRoleRightsRIGHT_VALUE, "cdsGetRoleRightsRIGHT_VALUE");
    bind(cdsRoleAppletRights, "cdsRoleAppletRights");
    bind(cdsRoleAppletRightsAPPLET_KEY, "cdsRoleAppletRightsAPPLET_KEY");
    bind(cdsRoleAppletRightsROLE_KEY, "cdsRoleAppletRightsROLE_KEY");
    bind(cdsRoleAppletRightsRIGHT_VALUE, "cdsRoleAppletRightsRIGHT_VALUE");
    bind(cdsRoleAppletRightsTARGET_DIR_TYPE, "cdsRoleAppletRightsTARGET_DIR_TYPE");
    bind(cdsRoleAppletRightsAPPLET_DISCRIPTION, "cdsRoleAppletRightsAPPLET_DISCRIPTION");
    bind(ClientDataSet1, "ClientDataSet1");
    bind(ClientDataSet2, "ClientDataSet2");
// ## and string-literal concatenation give, for BH, bind(ClientDataSet1BH, "ClientDataSet1BH").
#define QUORL_UDM_BIND1(Class, Field, Size, ReadOnly) bind(ClientDataSet1##Field, "ClientDataSet1" #Field);
#define QUORL_UDM_BIND2(Class, Field, Size, ReadOnly) bind(ClientDataSet2##Field, "ClientDataSet2" #Field);
    QUORL_UDM_JXS_FIELDS(QUORL_UDM_BIND1)
    QUORL_UDM_JXS_FIELDS(QUORL_UDM_BIND2)
#undef QUORL_UDM_BIND1
#undef QUORL_UDM_BIND2
}

void TfDM::DataModuleCreate(rtl::TComponent* /*Sender*/) {
    // Both settings are assigned only at the end, so any error thrown earlier leaves the channel
    // and the connection unchanged.
    const std::filesystem::path path = configFile(ConfigFolder());
    // Errors show the name as the system writes it, so an administrator finds the file.
    const AnsiString shownName = rtl::GbkPathFromNative(path);
    const AnsiString section = "ServerAddress";
    // Builds the exception without throwing it. The message is the file name, then " 的
    // [ServerAddress] key" when a key is given, then the text and the detail. The section is
    // passed only together with a key.
    const auto configError = [&](const char* whatUtf8, const AnsiString& detail,
                                 const std::string& key = {}) {
        const AnsiString where = key.empty() ? AnsiString() : rtl::Utf8ToGbk(" 的 [") + section + "] " + key;
        return EConfigError(rtl::Utf8ToGbk("配置文件 ") + shownName + where + rtl::Utf8ToGbk(whatUtf8) +
                                detail,
                            shownName, key.empty() ? std::string() : section, key);
    };
    // Only a missing file means the defaults. Anything else standing there (a folder, a pipe, a link to a
    // device) is a mistake the administrator must hear of, and the file is read only up to the size a
    // configuration of two keys could ever have.
    constexpr std::size_t kMaxConfigBytes = 64 * 1024;
    rtl::IniDocument ini;
    std::error_code ec;
    // The error_code form does not throw. A not_found type counts as a missing file even when ec
    // is set, and leaves ini empty.
    const auto status = std::filesystem::status(path, ec);
    if (status.type() != std::filesystem::file_type::not_found) {
        // Any other failure of status, such as a refused access, is reported with the text of its
        // generic errno value.
        if (ec)
            throw configError(" 无法读取：", rtl::SysErrorReason(ec.default_error_condition().value()));
        // A folder is reported with EISDIR's text, and any other kind that is not a regular file
        // with EINVAL's.
        if (!std::filesystem::is_regular_file(status))
            throw configError(" 无法读取：",
                              rtl::SysErrorReason(std::filesystem::is_directory(status) ? EISDIR : EINVAL));
        std::string bytes;
        try {
            // A false result means the file exceeds kMaxConfigBytes; open failures arrive as
            // rtl::EFOpenError and are rewrapped with the file's shown name.
            if (!rtl::ReadFileBytesLimited(path, shownName, kMaxConfigBytes, bytes))
                throw configError(" 超过 64 KiB，不是有效的配置文件", {});
        } catch (const rtl::EFOpenError& e) {
            throw configError(" 无法读取：", rtl::ErrorReason(e));
        }
        ini = rtl::IniDocument(bytes);
    }
    // A missing key returns the fallback as plain text, without deciphering it. A present value
    // must be non-empty with an even length, so a 7-character value is rejected and the message
    // names 7.
    auto read = [&](const char* key, const char* fallback) -> AnsiString {
        AnsiString value;
        if (!ini.Read(section, key, value))
            return fallback;
        // Decrypt would take an empty value for an empty address and drop a last odd digit, giving an
        // address that was never written; neither is a value Encrypt produces.
        if (value.empty())
            throw configError(" 为空：", rtl::Utf8ToGbk("应为加密后的十六进制文本"), key);
        if (value.size() % 2 != 0)
            throw configError(
                " 无法解密：",
                rtl::Utf8ToGbk("十六进制数字的个数为奇数（" + std::to_string(value.size()) + " 个）"), key);
        try {
            return uGlobal::Decrypt(value);
        } catch (const rtl::Exception& e) {
            // The decryption error's own message becomes the detail, and the key is attached.
            throw configError(" 无法解密：", e.Message(), key);
        }
    };
    // Address first, then server name, as the values are deciphered in that order.
    AnsiString address = read("MainIP", "127.0.0.1");
    AnsiString serverName = read("ServerName", remote::DefaultServerName);

    ROChannel->TargetURL = "http://" + rtl::GbkToUtf8(address) + remote::ServicePath;
    RODataSnapConnection1->ServerName = serverName;
}

} // namespace uDM
