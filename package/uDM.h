#pragma once
// Unit uDM: the data module through which the host talks to the application server. TfDM carries a binary
// message, an HTTP channel, a connection and six client datasets with their persistent fields, all made
// from the stored design at construction; its create handler points the channel and the connection at
// the server named in ConfigIP.ini beside the host's executable. Nothing is sent until the host opens a
// dataset.

#include "remote/ClientDataSet.h"
#include "remote/Transport.h"
#include "rtl/Component.h"
#include "rtl/Exceptions.h"
#include "rtl/QuorlExport.h"

#include <string>

namespace uDM {

using rtl::AnsiString;

// ---- The platform's components of the data module -----------------------------------------------

class QUORL_API TROBinMessage : public rtl::TComponent, public remote::BinMessage {
public:
    using rtl::TComponent::TComponent;
};

class QUORL_API TROWinInetHTTPChannel : public rtl::TComponent, public remote::HttpChannel {
public:
    using rtl::TComponent::TComponent;
    unsigned DispatchOptions = 0; // none
    std::vector<std::string> ServerLocators;
};

class QUORL_API TRODataSnapConnection : public rtl::TComponent, public remote::DataSnapConnection {
public:
    using rtl::TComponent::TComponent;
};

class QUORL_API TClientDataSet : public rtl::TComponent, public remote::ClientDataSet {
public:
    using rtl::TComponent::TComponent;
    std::string DataSetName() const override { return Name(); }
};

// A persistent field object: owned by the data module, attached to its dataset.
class QUORL_API TField : public rtl::TComponent, public remote::Field {
public:
    TField(rtl::TComponent* owner, remote::FieldType type, const std::string& fieldName, int size)
        : rtl::TComponent(owner), remote::Field(type, fieldName, size) {}
};

#define QUORL_UDM_FIELD(Name, Type, DefaultSize)                                                             \
    class Name : public TField {                                                                             \
    public:                                                                                                  \
        Name(rtl::TComponent* owner, const std::string& fieldName, int size = DefaultSize)                   \
            : TField(owner, remote::FieldType::Type, fieldName, size) {}                                     \
    };
QUORL_UDM_FIELD(TIntegerField, Integer, 0)
QUORL_UDM_FIELD(TWideStringField, WideString, 20)
QUORL_UDM_FIELD(TStringField, String, 20)
QUORL_UDM_FIELD(TFloatField, Float, 0)
QUORL_UDM_FIELD(TBooleanField, Boolean, 0)
QUORL_UDM_FIELD(TDateTimeField, DateTime, 0)
QUORL_UDM_FIELD(TBlobField, Blob, 0)
QUORL_UDM_FIELD(TMemoField, Memo, 0)
#undef QUORL_UDM_FIELD

// ConfigIP.ini cannot be used: it is no regular file (a folder, a pipe, a device), it cannot be read or is
// larger than 64 KiB, or a value is empty, has an odd number of hexadecimal digits or cannot be deciphered.
// The message starts in Chinese and names the file, and the section and key where a value is at fault; the
// conversion error's message follows where there is one. Section and key are empty for the file's faults.
class QUORL_API EConfigError : public rtl::Exception {
public:
    EConfigError(AnsiString message, AnsiString fileName, std::string section, std::string key)
        : rtl::Exception(std::move(message)), m_fileName(std::move(fileName)), m_section(std::move(section)),
          m_key(std::move(key)) {}
    const AnsiString& FileName() const noexcept { return m_fileName; }
    const std::string& Section() const noexcept { return m_section; }
    const std::string& Key() const noexcept { return m_key; }
    const char* ClassName() const noexcept override { return "EConfigError"; }

private:
    AnsiString m_fileName;
    std::string m_section, m_key;
};

// ---- Where the configuration lies and where its errors go ------------------------------------------

// The folder ConfigIP.ini is read from (GBK, backslashes or slashes); empty goes back to the default, the
// folder of the running executable. Applies to data modules created afterwards; safe from any thread.
QUORL_API void SetConfigFolder(AnsiString folder);
// The folder set by the host, or empty for the executable's folder.
QUORL_API AnsiString ConfigFolder();

// What a data module does with an error of its create handler (EConfigError for a value of ConfigIP.ini
// that does not decipher): Report hands it to the application's error report, rtl::ReportException, whose
// hook the host installs with rtl::SetErrorReportHook, and creation completes with the stored settings;
// Throw lets it leave the constructor (the module is freed again and nothing is left behind).
enum class ConfigErrors { Report, Throw };
QUORL_API void SetConfigErrorMode(ConfigErrors mode);
QUORL_API ConfigErrors ConfigErrorMode();

// ---- The data module ------------------------------------------------------------------------------

class QUORL_API TfDM : public rtl::TComponent {
public:
    // Builds every component from the stored design, then runs DataModuleCreate. An error of the create
    // handler goes where ConfigErrorMode() says: to the application's error report (rtl::ReportException),
    // creation completing so the channel and the connection keep their stored settings, or out of here.
    explicit TfDM(rtl::TComponent* owner);

    // Reads ConfigIP.ini in ConfigFolder() (beside the running executable by default, found by the folder's
    // own name even where GBK cannot spell it; messages then show '?' for what GBK lacks) and sets the
    // channel's URL and the connection's server name. A missing file or key gives "127.0.0.1" and
    // "XO_OrvaneWebS" as plain text; a file or a value that cannot be used raises EConfigError before
    // anything is set.
    void DataModuleCreate(rtl::TComponent* Sender);

    bool OldCreateOrder = false;

    TROBinMessage* ROMessage = nullptr;
    TRODataSnapConnection* RODataSnapConnection1 = nullptr;
    TROWinInetHTTPChannel* ROChannel = nullptr;
    TClientDataSet* cdsRMethod = nullptr;
    TClientDataSet* qryExec = nullptr;
    TClientDataSet* cdsGetRoleRights = nullptr;
    TIntegerField* cdsGetRoleRightsROLE_KEY = nullptr;
    TIntegerField* cdsGetRoleRightsRESOURCE_KEY = nullptr;
    TIntegerField* cdsGetRoleRightsRIGHT_VALUE = nullptr;
    TClientDataSet* cdsRoleAppletRights = nullptr;
    TIntegerField* cdsRoleAppletRightsAPPLET_KEY = nullptr;
    TIntegerField* cdsRoleAppletRightsROLE_KEY = nullptr;
    TIntegerField* cdsRoleAppletRightsRIGHT_VALUE = nullptr;
    TIntegerField* cdsRoleAppletRightsTARGET_DIR_TYPE = nullptr;
    TStringField* cdsRoleAppletRightsAPPLET_DISCRIPTION = nullptr;
    TClientDataSet* ClientDataSet1 = nullptr;
    TClientDataSet* ClientDataSet2 = nullptr;
// The dealer fields of ClientDataSet1 and ClientDataSet2: class, field, stored size (0: the class's
// default, not stored) and read-only.
// clang-format off
#define QUORL_UDM_JXS_FIELDS(X) \
    X(TIntegerField, ID, 0, false) \
    X(TWideStringField, BH, 12, false) \
    X(TWideStringField, MC, 0, false) \
    X(TWideStringField, QC, 40, false) \
    X(TIntegerField, DQID, 0, false) \
    X(TWideStringField, LXR, 16, false) \
    X(TWideStringField, DH, 0, false) \
    X(TWideStringField, CZ, 0, false) \
    X(TWideStringField, DZ, 60, false) \
    X(TWideStringField, YB, 6, false) \
    X(TWideStringField, WZ, 40, false) \
    X(TWideStringField, DY, 40, false) \
    X(TWideStringField, KHYH, 30, false) \
    X(TWideStringField, YHZH, 30, false) \
    X(TWideStringField, NSH, 0, false) \
    X(TFloatField, QCJE, 0, false) \
    X(TFloatField, YXJE, 0, false) \
    X(TFloatField, QMJE, 0, false) \
    X(TFloatField, XYED, 0, false) \
    X(TBooleanField, ZT, 0, false) \
    X(TWideStringField, BZ, 40, false) \
    X(TIntegerField, ITMP, 0, false) \
    X(TBlobField, Cardimg, 0, false) \
    X(TDateTimeField, CreateDate, 0, false) \
    X(TIntegerField, FactID, 0, false) \
    X(TDateTimeField, ExpireDate, 0, false) \
    X(TWideStringField, ExpireInfo, 100, false) \
    X(TMemoField, config, 0, false) \
    X(TWideStringField, aDQMC, 12, true) \
    X(TFloatField, aSJJE, 0, true) \
    X(TWideStringField, factname, 30, true)
    // clang-format on
#define QUORL_UDM_MEMBER1(Class, Field, Size, ReadOnly) Class* ClientDataSet1##Field = nullptr;
#define QUORL_UDM_MEMBER2(Class, Field, Size, ReadOnly) Class* ClientDataSet2##Field = nullptr;
    QUORL_UDM_JXS_FIELDS(QUORL_UDM_MEMBER1)
    QUORL_UDM_JXS_FIELDS(QUORL_UDM_MEMBER2)
#undef QUORL_UDM_MEMBER1
#undef QUORL_UDM_MEMBER2

private:
    void bindMembers();
};

// The host's instance; the package never assigns it.
extern QUORL_API TfDM* DM;

} // namespace uDM
