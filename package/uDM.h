#pragma once
// Unit uDM: the data module through which the host talks to the application server. TfDM carries a binary
// message, an HTTP channel, a connection and six client datasets with their persistent fields, all made
// from the stored design at construction; its create handler points the channel and the connection at
// the server named in ConfigIP.ini beside the host's executable. Nothing is sent until the host opens a
// dataset.

#include "ClientDataSet.h"
#include "Component.h"
#include "Exceptions.h"
#include "Transport.h"

#include <string>

namespace uDM {

using rtl::AnsiString;

// ---- The platform's components of the data module -----------------------------------------------

class TROBinMessage : public vcl::TComponent, public remote::BinMessage {
public:
    using vcl::TComponent::TComponent;
};

class TROWinInetHTTPChannel : public vcl::TComponent, public remote::HttpChannel {
public:
    using vcl::TComponent::TComponent;
    unsigned DispatchOptions = 0; // none
    std::vector<std::string> ServerLocators;
};

class TRODataSnapConnection : public vcl::TComponent, public remote::DataSnapConnection {
public:
    using vcl::TComponent::TComponent;
};

class TClientDataSet : public vcl::TComponent, public remote::ClientDataSet {
public:
    using vcl::TComponent::TComponent;
    std::string DataSetName() const override { return Name(); }
};

// A persistent field object: owned by the data module, attached to its dataset.
class TField : public vcl::TComponent, public remote::Field {
public:
    TField(vcl::TComponent* owner, remote::FieldType type, const std::string& fieldName, int size)
        : vcl::TComponent(owner), remote::Field(type, fieldName, size) {}
};

#define QUORL_UDM_FIELD(Name, Type, DefaultSize)                                                             \
    class Name : public TField {                                                                             \
    public:                                                                                                  \
        Name(vcl::TComponent* owner, const std::string& fieldName, int size = DefaultSize)                   \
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
class EConfigError : public rtl::Exception {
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

// ---- The data module ------------------------------------------------------------------------------

class TfDM : public vcl::TComponent {
public:
    // Builds every component from the stored design, then runs DataModuleCreate. An error of the create
    // handler goes to the application's error report (rtl::ReportException) and creation completes, so
    // the channel and the connection keep their stored settings.
    explicit TfDM(vcl::TComponent* owner);

    // Reads ConfigIP.ini beside the running executable and sets the channel's URL and the connection's
    // server name. A missing file or key gives "127.0.0.1" and "XO_OrvaneWebS" as plain text; a file or a
    // value that cannot be used raises EConfigError before anything is set.
    void DataModuleCreate(vcl::TComponent* Sender);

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
    // clang-format off
#define QUORL_UDM_JXS_FIELDS(X) \
    X(TIntegerField, ID) \
    X(TWideStringField, BH) \
    X(TWideStringField, MC) \
    X(TWideStringField, QC) \
    X(TIntegerField, DQID) \
    X(TWideStringField, LXR) \
    X(TWideStringField, DH) \
    X(TWideStringField, CZ) \
    X(TWideStringField, DZ) \
    X(TWideStringField, YB) \
    X(TWideStringField, WZ) \
    X(TWideStringField, DY) \
    X(TWideStringField, KHYH) \
    X(TWideStringField, YHZH) \
    X(TWideStringField, NSH) \
    X(TFloatField, QCJE) \
    X(TFloatField, YXJE) \
    X(TFloatField, QMJE) \
    X(TFloatField, XYED) \
    X(TBooleanField, ZT) \
    X(TWideStringField, BZ) \
    X(TIntegerField, ITMP) \
    X(TBlobField, Cardimg) \
    X(TDateTimeField, CreateDate) \
    X(TIntegerField, FactID) \
    X(TDateTimeField, ExpireDate) \
    X(TWideStringField, ExpireInfo) \
    X(TMemoField, config) \
    X(TWideStringField, aDQMC) \
    X(TFloatField, aSJJE) \
    X(TWideStringField, factname)
    // clang-format on
#define QUORL_UDM_MEMBER1(Class, Field) Class* ClientDataSet1##Field = nullptr;
#define QUORL_UDM_MEMBER2(Class, Field) Class* ClientDataSet2##Field = nullptr;
    QUORL_UDM_JXS_FIELDS(QUORL_UDM_MEMBER1)
    QUORL_UDM_JXS_FIELDS(QUORL_UDM_MEMBER2)
#undef QUORL_UDM_MEMBER1
#undef QUORL_UDM_MEMBER2

private:
    void bindMembers();
    // Declared by the original after its components; nothing reads or writes it.
    AnsiString m_unused;
};

// The host's instance; the package never assigns it.
extern TfDM* DM;

} // namespace uDM
