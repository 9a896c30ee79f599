// The data module's stored design, and its datasets opened against an Orvane on loopback.
#include "OrvaneFixture.h"
#include "remote/RemoteErrors.h"
#include "remote/WireCodec.h"
#include "rtl/Files.h"
#include "rtl/GbkText.h"
#include "rtl/Hooks.h"
#include "rtl/Process.h"
#include "testsupport/TestSupport.h"
#include "uDM.h"
#include "uGlobal.h"

#include <chrono>
#include <fstream>
#include <memory>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace uDM;
using remote::FieldType;

namespace {

// Converts a UTF-8 literal to GBK bytes, so that expectations can be compared with what AsString
// returns for fields and faults that carry GBK text.
std::string gbk(const char* utf8) {
    return rtl::Utf8ToGbk(utf8);
}

// One expected field of the two datasets that use provider pJxs; size is 0 for every non-string
// type in the table below.
struct ExpectedField {
    const char* name;
    FieldType type;
    int size;
    bool readOnly;
};
// The 31 fields in the order both datasets expose them, checked index by index at the loop near
// the end of the design test; only the last three are read-only.
const ExpectedField jxs[] = {
    {"ID", FieldType::Integer, 0, false},
    {"BH", FieldType::WideString, 12, false},
    {"MC", FieldType::WideString, 20, false},
    {"QC", FieldType::WideString, 40, false},
    {"DQID", FieldType::Integer, 0, false},
    {"LXR", FieldType::WideString, 16, false},
    {"DH", FieldType::WideString, 20, false},
    {"CZ", FieldType::WideString, 20, false},
    {"DZ", FieldType::WideString, 60, false},
    {"YB", FieldType::WideString, 6, false},
    {"WZ", FieldType::WideString, 40, false},
    {"DY", FieldType::WideString, 40, false},
    {"KHYH", FieldType::WideString, 30, false},
    {"YHZH", FieldType::WideString, 30, false},
    {"NSH", FieldType::WideString, 20, false},
    {"QCJE", FieldType::Float, 0, false},
    {"YXJE", FieldType::Float, 0, false},
    {"QMJE", FieldType::Float, 0, false},
    {"XYED", FieldType::Float, 0, false},
    {"ZT", FieldType::Boolean, 0, false},
    {"BZ", FieldType::WideString, 40, false},
    {"ITMP", FieldType::Integer, 0, false},
    {"Cardimg", FieldType::Blob, 0, false},
    {"CreateDate", FieldType::DateTime, 0, false},
    {"FactID", FieldType::Integer, 0, false},
    {"ExpireDate", FieldType::DateTime, 0, false},
    {"ExpireInfo", FieldType::WideString, 100, false},
    {"config", FieldType::Memo, 0, false},
    {"aDQMC", FieldType::WideString, 12, true},
    {"aSJJE", FieldType::Float, 0, true},
    {"factname", FieldType::WideString, 30, true},
};

// Any error the module reports while it is being built fails the test through the hook, and the
// hook is cleared straight after so later code reports as usual.
TEST(DataModuleDesign, ComponentsAndSettingsAsStored) {
    rtl::SetErrorReportHook([](const std::exception& e) { ADD_FAILURE() << e.what(); });
    rtl::TComponent owner;
    // The owner frees the module when it leaves scope, so the raw new leaks nothing.
    auto* dm = new TfDM(&owner);
    rtl::SetErrorReportHook({});
    EXPECT_EQ(dm->Name(), "fDM");
    EXPECT_FALSE(dm->OldCreateOrder);
    EXPECT_EQ(DM, nullptr);

    // Declaration order: the stack, the datasets with their fields as the design lists them.
    const char* order[] = {"ROMessage",
                           "RODataSnapConnection1",
                           "ROChannel",
                           "cdsRMethod",
                           "qryExec",
                           "cdsGetRoleRights",
                           "cdsGetRoleRightsROLE_KEY",
                           "cdsGetRoleRightsRESOURCE_KEY",
                           "cdsGetRoleRightsRIGHT_VALUE",
                           "cdsRoleAppletRights",
                           "cdsRoleAppletRightsAPPLET_KEY",
                           "cdsRoleAppletRightsROLE_KEY",
                           "cdsRoleAppletRightsRIGHT_VALUE",
                           "cdsRoleAppletRightsTARGET_DIR_TYPE",
                           "cdsRoleAppletRightsAPPLET_DISCRIPTION",
                           "ClientDataSet1",
                           "ClientDataSet2",
                           "ClientDataSet1ID"};
    // The first 17 components are the stack and the datasets with their own fields; index 17 is
    // already ClientDataSet1's first field, which shows field objects of ClientDataSet1 come after
    // both dealer datasets.
    for (int i = 0; i < int(std::size(order)); ++i)
        EXPECT_EQ(dm->Components(i)->Name(), order[i]);
    // 17 components plus 31 fields for each of the two dealer datasets gives 79: ClientDataSet1's
    // fields sit at 17..47, ClientDataSet2's at 48..78, so 48 is its ID and 78, the last
    // component, its factname.
    ASSERT_EQ(dm->ComponentCount(), 17 + 2 * 31);
    EXPECT_EQ(dm->Components(17 + 31)->Name(), "ClientDataSet2ID");
    EXPECT_EQ(dm->Components(17 + 61)->Name(), "ClientDataSet2factname");

    EXPECT_EQ(dm->ROMessage->CompressionBufferSize, 65536u);
    EXPECT_TRUE(dm->ROMessage->Envelopes.empty());
    // The connection is wired to the module's own message and channel objects, not to copies.
    EXPECT_EQ(dm->RODataSnapConnection1->message, dm->ROMessage);
    EXPECT_EQ(dm->RODataSnapConnection1->channel, dm->ROChannel);
    EXPECT_EQ(dm->ROChannel->UserAgent, "RemObjects SDK");
    EXPECT_EQ(dm->ROChannel->DispatchOptions, 0u);
    EXPECT_TRUE(dm->ROChannel->ServerLocators.empty());
    EXPECT_FALSE(dm->ROChannel->TrustInvalidCA);

    // roleKey marks a dataset that carries exactly one Integer parameter named ROLE_KEY; fields
    // counts the field objects created with the module, 0 for the two datasets that have none.
    struct DataSetCase {
        TClientDataSet* ds;
        const char* name;
        const char* provider;
        bool roleKey;
        int fields;
    };
    // ClientDataSet1 and ClientDataSet2 share provider pJxs and differ here only in
    // ClientDataSet2's ROLE_KEY parameter.
    const DataSetCase sets[] = {
        {dm->cdsRMethod, "cdsRMethod", "dpRemoteMethod", false, 0},
        {dm->qryExec, "qryExec", "dpExec", false, 0},
        {dm->cdsGetRoleRights, "cdsGetRoleRights", "pGetRoleRights", true, 3},
        {dm->cdsRoleAppletRights, "cdsRoleAppletRights", "pRoleAppletRights", true, 5},
        {dm->ClientDataSet1, "ClientDataSet1", "pJxs", false, 31},
        {dm->ClientDataSet2, "ClientDataSet2", "pJxs", true, 31},
    };
    for (const DataSetCase& c : sets) {
        SCOPED_TRACE(c.name);
        ASSERT_NE(c.ds, nullptr);
        EXPECT_EQ(c.ds->Name(), c.name);
        EXPECT_EQ(c.ds->ProviderName, c.provider);
        EXPECT_EQ(c.ds->RemoteServer, dm->RODataSnapConnection1);
        // Every dataset starts closed: building the module fetches nothing.
        EXPECT_FALSE(c.ds->Active());
        EXPECT_EQ(c.ds->FieldCount(), c.fields);
        EXPECT_EQ(c.ds->Params.Count(), c.roleKey ? 1 : 0);
        if (c.roleKey) {
            EXPECT_EQ(c.ds->Params[0].Name, "ROLE_KEY");
            EXPECT_EQ(c.ds->Params[0].DataType, FieldType::Integer);
        }
    }
    // The single index on RESOURCE_KEY, also set as IndexFieldNames, is what orders the role
    // rights in the ordering test further down.
    ASSERT_EQ(dm->cdsGetRoleRights->FieldDefs.size(), 3u);
    EXPECT_TRUE(dm->cdsGetRoleRights->FieldDefs[1].Required);
    ASSERT_EQ(dm->cdsGetRoleRights->IndexDefs.size(), 1u);
    EXPECT_EQ(dm->cdsGetRoleRights->IndexDefs[0].Name, "cdsGetRoleRightsIndex1");
    EXPECT_EQ(dm->cdsGetRoleRights->IndexDefs[0].Fields, "RESOURCE_KEY");
    EXPECT_EQ(dm->cdsGetRoleRights->IndexFieldNames, "RESOURCE_KEY");
    EXPECT_TRUE(dm->cdsGetRoleRightsROLE_KEY->Required);
    EXPECT_TRUE(dm->cdsGetRoleRightsRESOURCE_KEY->Required);
    EXPECT_FALSE(dm->cdsGetRoleRightsRIGHT_VALUE->Required);
    EXPECT_TRUE(dm->cdsRoleAppletRightsAPPLET_KEY->Required);
    // This field is a 120-character String rather than a WideString, so its text is read with
    // AsString as GBK in the Chinese-text test.
    EXPECT_EQ(dm->cdsRoleAppletRightsAPPLET_DISCRIPTION->DataType(), FieldType::String);
    EXPECT_EQ(dm->cdsRoleAppletRightsAPPLET_DISCRIPTION->Size(), 120);
    EXPECT_EQ(dm->cdsRoleAppletRightsAPPLET_DISCRIPTION->DataSet(), dm->cdsRoleAppletRights);

    // Both dealer datasets expose the same 31 fields; the field objects are named dataset + field.
    for (TClientDataSet* ds : {dm->ClientDataSet1, dm->ClientDataSet2})
        for (int i = 0; i < 31; ++i) {
            // The trace reads, for example, "ClientDataSet1BH", the same name the field object is
            // registered under.
            SCOPED_TRACE(ds->Name() + jxs[i].name);
            remote::Field& f = ds->Fields(i);
            EXPECT_EQ(f.FieldName(), jxs[i].name);
            EXPECT_EQ(f.DataType(), jxs[i].type);
            EXPECT_EQ(f.Size(), jxs[i].size);
            EXPECT_EQ(f.ReadOnly, jxs[i].readOnly);
            EXPECT_FALSE(f.Required);
            // Each field is also a component of the module, found under dataset name plus field
            // name, so the cast and the lookup must give the same object.
            EXPECT_EQ(dynamic_cast<rtl::TComponent*>(&f), dm->FindComponent(ds->Name() + jxs[i].name));
        }
    EXPECT_EQ(dm->ClientDataSet2factname, &dm->ClientDataSet2->FieldByName("factname"));
    EXPECT_EQ(dm->ClientDataSet1BH, &dm->ClientDataSet1->FieldByName("BH"));
}

// The host names the folder of ConfigIP.ini and chooses whether a configuration error reaches its error
// report or leaves the constructor.
TEST(DataModuleConfiguration, FolderAndErrorPathAreTheHosts) {
    // The folder is handed to the module in GBK form ending in a backslash.
    const testsupport::TempDir dir("configfolder");
    const auto& folder = dir.path();
    // MainIP is passed as given, so a case can write text that is not enciphered; ServerName is
    // always the enciphered "S1".
    const auto write = [&](const std::string& mainIp) {
        const std::string text =
            "[ServerAddress]\r\nMainIP=" + mainIp + "\r\nServerName=" + uGlobal::Encrypt("S1");
        testsupport::WriteWholeFile(folder / "ConfigIP.ini", text + "\r\n");
    };
    uDM::SetConfigFolder(rtl::GbkPathFromNative(folder) + "\\");
    write(uGlobal::Encrypt("10.1.2.3:8088"));
    {
        rtl::TComponent owner;
        auto* dm = new uDM::TfDM(&owner);
        EXPECT_EQ(dm->ROChannel->TargetURL, "http://10.1.2.3:8088/ENT/AppSvr.dll/Bin");
        EXPECT_EQ(dm->RODataSnapConnection1->ServerName, "S1");
    }

    // "ZZ" has an even number of digits but is not hex, so deciphering fails; ServerName below
    // keeps its stored value even though the file's ServerName is valid, because nothing from the
    // file is applied on an error.
    write("ZZ");
    std::string reported;
    // The hook records only whether the error was an EConfigError, so the check does not depend on
    // the message text.
    rtl::SetErrorReportHook([&](const std::exception& e) {
        reported = dynamic_cast<const uDM::EConfigError*>(&e) ? "EConfigError" : e.what();
    });
    {
        rtl::TComponent owner;
        auto* dm = new uDM::TfDM(&owner);
        EXPECT_EQ(reported, "EConfigError");
        EXPECT_EQ(dm->RODataSnapConnection1->ServerName, "XO_OrvaneWebS") << "stored settings kept";
    }
    rtl::SetErrorReportHook({});

    // In Throw mode the error leaves the constructor, and the owner ends with no components, so
    // the partly built module is not left attached to it.
    uDM::SetConfigErrorMode(uDM::ConfigErrors::Throw);
    {
        rtl::TComponent owner;
        try {
            new uDM::TfDM(&owner);
            ADD_FAILURE() << "no error";
        } catch (const uDM::EConfigError& e) {
            EXPECT_EQ(e.Key(), "MainIP");
            EXPECT_NE(e.FileName().find("ConfigIP.ini"), std::string::npos);
        }
        EXPECT_EQ(owner.ComponentCount(), 0) << "nothing left with the owner";
    }
    // Both settings are restored, so tests that follow build the module the default way.
    uDM::SetConfigErrorMode(uDM::ConfigErrors::Report);
    uDM::SetConfigFolder({});
}

// Deleting one field object detaches it from its dataset (31 fields become 30) and from the
// module's lookup, and freeing the owner afterwards must not touch it again.
TEST(DataModuleDesign, FreeingAFieldOrTheOwnerLeavesNothingDangling) {
    auto owner = std::make_unique<rtl::TComponent>();
    auto* dm = new TfDM(owner.get());
    delete dm->ClientDataSet1BH;
    EXPECT_EQ(dm->ClientDataSet1->FieldCount(), 30);
    EXPECT_EQ(dm->FindComponent("ClientDataSet1BH"), nullptr);
    owner.reset(); // frees the module, its datasets and the other field objects
}

// Runs once per backend; each test gets a new module pointed at the running Orvane, with a
// 20-second timeout.
class DataModuleAgainstOrvane : public OrvaneBackends {
protected:
    void SetUp() override {
        OrvaneBackends::SetUp();
        dm = new TfDM(&owner);
        dm->ROChannel->TargetURL = url();
        dm->ROChannel->TimeoutMs = 20000;
    }
    rtl::TComponent owner;
    TfDM* dm = nullptr;
};

// The same dataset appears twice with different keys: it is closed after each case, so the new
// parameter value takes effect on the next Open.
TEST_P(DataModuleAgainstOrvane, EveryDataSetOpensWithItsParameters) {
    struct Case {
        TClientDataSet* ds;
        int roleKey; // 0: no parameter
        int records;
    };
    const Case cases[] = {
        {dm->cdsRMethod, 0, 1},          {dm->qryExec, 0, 6},
        {dm->cdsGetRoleRights, 1, 4},    {dm->cdsGetRoleRights, 2, 2},
        {dm->cdsRoleAppletRights, 1, 3}, {dm->cdsRoleAppletRights, 2, 1},
        {dm->ClientDataSet1, 0, 3},      {dm->ClientDataSet2, 1, 2},
        {dm->ClientDataSet2, 2, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ds->Name() + " " + std::to_string(c.roleKey));
        if (c.roleKey)
            c.ds->Params.ParamByName("ROLE_KEY").Value = rtl::Variant(c.roleKey);
        c.ds->Open();
        EXPECT_EQ(c.ds->RecordCount(), c.records);
        // ClientDataSet2 takes ROLE_KEY as a parameter but has no such field, so FindField returns
        // null and its records are not checked; cdsGetRoleRights has the field, and each of its
        // records must carry the key that was asked for.
        if (c.roleKey && c.ds->FindField("ROLE_KEY")) {
            for (c.ds->First(); !c.ds->Eof(); c.ds->Next()) {
                EXPECT_EQ(c.ds->FieldByName("ROLE_KEY").AsInteger(), c.roleKey);
            }
        }
        c.ds->Close();
    }
    // Key 2 yields one record, so the field objects point at it right after Open without moving.
    dm->ClientDataSet2->Params.ParamByName("ROLE_KEY").Value = rtl::Variant(2);
    dm->ClientDataSet2->Open();
    EXPECT_EQ(dm->ClientDataSet2ID->AsInteger(), 2);
    EXPECT_EQ(dm->ClientDataSet2factname->AsWideString(), rtl::Utf8ToWide("成都二厂"));
}

// The four rows are inserted out of key order, 10 repeats a key role 1 already has, and both rows
// with key 10 come back; with role 1's four existing rows the eight keys arrive sorted by the
// RESOURCE_KEY index, whatever order the database returns.
TEST_P(DataModuleAgainstOrvane, RoleRightsComeOrderedByResourceKeyWhateverTheDatabaseOrder) {
    database->ExecScript("INSERT INTO role_rights VALUES (1, 7, 1), (1, 99, 0), (1, 1, 1), (1, 10, 5)");
    dm->cdsGetRoleRights->Params.ParamByName("ROLE_KEY").Value = rtl::Variant(1);
    dm->cdsGetRoleRights->Open();
    std::vector<int> keys;
    for (dm->cdsGetRoleRights->First(); !dm->cdsGetRoleRights->Eof(); dm->cdsGetRoleRights->Next())
        keys.push_back(dm->cdsGetRoleRightsRESOURCE_KEY->AsInteger());
    EXPECT_EQ(keys, (std::vector<int>{1, 5, 7, 10, 10, 20, 30, 99}));
}

// The same Chinese text is read from a WideString field as wide text and from GBK-backed fields,
// including the String field and the Memo, with AsString.
TEST_P(DataModuleAgainstOrvane, ChineseTextSurvivesInWideAndGbkFields) {
    database->ExecScript(
        "INSERT INTO applet_rights VALUES (200, 3, 1, 0, '榫卯·镶嵌 柜体(大)');"
        "INSERT INTO dealers (ID, MC, DZ, config) VALUES (9, '𠀀异体字', '佛山市顺德区乐从镇', "
        "'{\"备注\":\"第一行\\n第二行\"}')");
    dm->cdsRoleAppletRights->Params.ParamByName("ROLE_KEY").Value = rtl::Variant(3);
    dm->cdsRoleAppletRights->Open();
    EXPECT_EQ(dm->cdsRoleAppletRightsAPPLET_DISCRIPTION->AsString(), gbk("榫卯·镶嵌 柜体(大)"));
    dm->ClientDataSet1->Open();
    // The new dealer's position among the records is not fixed, so the loop scans for ID 9; the
    // Eof assertion stops the test if it is absent.
    while (!dm->ClientDataSet1->Eof() && dm->ClientDataSet1ID->AsInteger() != 9)
        dm->ClientDataSet1->Next();
    ASSERT_FALSE(dm->ClientDataSet1->Eof());
    EXPECT_EQ(dm->ClientDataSet1MC->AsWideString(), rtl::Utf8ToWide("𠀀异体字"));
    EXPECT_EQ(dm->ClientDataSet1DZ->AsString(), gbk("佛山市顺德区乐从镇"));
    EXPECT_EQ(dm->ClientDataSet1config->AsString(), gbk("{\"备注\":\"第一行\\n第二行\"}"));
    // Dealer 9 was inserted without a region, so its read-only region name is null; for the first
    // dealer aSJJE is 50000 − 7500.25 = 42499.75.
    EXPECT_TRUE(dm->ClientDataSet1aDQMC->IsNull());
    dm->ClientDataSet1->First();
    EXPECT_EQ(dm->ClientDataSet1MC->AsString(), gbk("华美家具"));
    EXPECT_EQ(dm->ClientDataSet1aDQMC->AsString(), gbk("华北"));
    EXPECT_DOUBLE_EQ(dm->ClientDataSet1aSJJE->AsFloat(), 50000 - 7500.25);
    EXPECT_TRUE(dm->ClientDataSet1ZT->AsBoolean());
    EXPECT_DOUBLE_EQ(dm->ClientDataSet1CreateDate->AsDateTime(), 45292.5);
    EXPECT_EQ(dm->ClientDataSet1Cardimg->AsBytes(), "\x89PNG");
}

// An open dataset keeps the records it fetched: the count stays 2 after the insert until Refresh
// fetches again with the same ROLE_KEY, and the new key 3 then sorts first through the index.
TEST_P(DataModuleAgainstOrvane, RefreshSeesARowAddedMeanwhile) {
    dm->cdsGetRoleRights->Params.ParamByName("ROLE_KEY").Value = rtl::Variant(2);
    dm->cdsGetRoleRights->Open();
    ASSERT_EQ(dm->cdsGetRoleRights->RecordCount(), 2);
    database->ExecScript("INSERT INTO role_rights VALUES (2, 3, 1)");
    EXPECT_EQ(dm->cdsGetRoleRights->RecordCount(), 2);
    dm->cdsGetRoleRights->Refresh();
    EXPECT_EQ(dm->cdsGetRoleRights->RecordCount(), 3);
    dm->cdsGetRoleRights->First();
    EXPECT_EQ(dm->cdsGetRoleRightsRESOURCE_KEY->AsInteger(), 3);
}

// Each fault must come back as an EServerFault whose GBK message is the server's own, and the
// dataset must stay closed.
TEST_P(DataModuleAgainstOrvane, ServerFaultsPassTheServersMessageOn) {
    struct Case {
        const char* what;
        std::function<void()> arrange;
        const char* message;
    };
    const Case cases[] = {
        {"unknown provider", [&] { dm->cdsRMethod->ProviderName = "pNothing"; },
         "没有名为 pNothing 的数据提供者"},
        {"other server name", [&] { dm->RODataSnapConnection1->ServerName = gbk("别的服务"); },
         "服务器上没有名为 别的服务 的服务"},
        {"parameter the provider does not take",
         [&] { dm->cdsRMethod->Params.Add("ROLE_KEY", FieldType::Integer).Value = rtl::Variant(1); },
         "数据提供者 dpRemoteMethod 不接受参数 ROLE_KEY"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh module for each case, so one case's changed provider, server name or parameter
        // does not carry into the next.
        delete dm;
        dm = new TfDM(&owner);
        dm->ROChannel->TargetURL = url();
        c.arrange();
        try {
            dm->cdsRMethod->Open();
            ADD_FAILURE() << "opened";
        } catch (const remote::EServerFault& e) {
            EXPECT_EQ(rtl::GbkToUtf8(e.Message()), c.message);
        }
        EXPECT_FALSE(dm->cdsRMethod->Active());
    }
}

// The data module's channel keeps its connection between calls; Orvane's log names the peer of each call.
class KeptConnection : public testing::Test, protected OrvaneServing {
protected:
    // The idle timeout of 300 ms lets the test see Orvane close a connection by waiting 600 ms.
    void SetUp() override {
        log = std::make_unique<orvane::RequestLog>((logDir.path() / "orvane.log").string());
        options.log = log.get();
        options.idleTimeout = std::chrono::milliseconds(300);
        serve(Backend::SQLite, options);
        dm = new TfDM(&owner);
        dm->ROChannel->TargetURL = url();
    }
    void TearDown() override { stopServing(); }
    // The peer ("127.0.0.1:PORT") of each answered call so far, in order.
    std::vector<std::string> peersOfCalls() const {
        std::ifstream in(logDir.path() / "orvane.log");
        std::vector<std::string> peers;
        for (std::string line; std::getline(in, line);)
            if (line.find(" 200 rows=") != std::string::npos) {
                std::size_t from = line.find(' ') + 1;
                peers.push_back(line.substr(from, line.find(' ', from) - from));
            }
        return peers;
    }
    // Close comes first so that each Open sends a new call even when the dataset is already open.
    void open(TClientDataSet* ds) {
        ds->Close();
        ds->Open();
        EXPECT_GT(ds->RecordCount(), 0);
    }
    testsupport::TempDir logDir{"orvane-kept"};
    std::unique_ptr<orvane::RequestLog> log;
    orvane::ServerOptions options;
    rtl::TComponent owner;
    TfDM* dm = nullptr;
};

// Equal peers mean an equal client port, so the three calls shared one connection.
TEST_F(KeptConnection, SuccessiveCallsGoOverOneConnectionAndSurviveItsEnd) {
    open(dm->cdsRMethod);
    open(dm->ClientDataSet1);
    open(dm->qryExec);
    std::vector<std::string> peers = peersOfCalls();
    ASSERT_EQ(peers.size(), 3u);
    EXPECT_EQ(peers[1], peers[0]);
    EXPECT_EQ(peers[2], peers[0]);

    // Orvane closed the idle connection: the next call connects anew and is answered.
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
    // This call comes after Orvane has closed the idle connection, so it arrives from a new client
    // port.
    open(dm->cdsRMethod);
    peers = peersOfCalls();
    ASSERT_EQ(peers.size(), 4u);
    EXPECT_NE(peers[3], peers[0]);

    // Orvane restarted on the same port between two calls.
    const int port = server->Port();
    // The first call after the restart needs a new connection, and the call after it reuses that
    // one.
    server.reset();
    server = std::make_unique<orvane::Server>(*database, options);
    server->Start("127.0.0.1", port);
    open(dm->ClientDataSet1);
    open(dm->cdsRMethod);
    peers = peersOfCalls();
    ASSERT_EQ(peers.size(), 6u);
    EXPECT_NE(peers[4], peers[3]);
    EXPECT_EQ(peers[5], peers[4]);
}

// What opening a large dataset leaves resident in a client: its records, not the answer that brought them.
// The client is a child process of its own (the server here would count otherwise) under the allocator's
// own settings, as a client program runs.
class LargeDataSet : public OrvaneFixture {
protected:
    // The second number in statm is resident pages; with 4096-byte pages each page counts 4 KiB.
    static long residentKiB() {
        std::ifstream statm("/proc/self/statm");
        long size = 0, resident = 0;
        statm >> size >> resident;
        return resident * (sysconf(_SC_PAGESIZE) / 1024);
    }
};

TEST_F(LargeDataSet, AnOpenDataSetHoldsItsRecordsNotItsAnswer) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizers' own allocator decides what stays resident";
#endif
    // The query adds IDs 4 to 30000, 29997 dealers, on top of the three the database already
    // holds, for 30000 records in all.
    constexpr int dealers = 30000;
    database->ExecScript(
        "WITH RECURSIVE n(i) AS (SELECT 4 UNION ALL SELECT i + 1 FROM n WHERE i < " +
        std::to_string(dealers) +
        ") INSERT INTO dealers SELECT i, 'JX' || i, '华美家具' || i, '北京华美家具经销部第' || i || '分部', "
        "1 + i % 3, '张伟', '010-88886666', NULL, '北京市朝阳区建国路' || i || '号', '100022', "
        "'www.huamei.cn', "
        "NULL, '中国工商银行北京分行', '6222000011112222', '91110105MA01', i * 1.5, 2500.25, 7500.25, 50000, "
        "i % 2, '老客户', 0, NULL, 45292.5 + i, 1 + i % 2, 46022, '一年后续签', '{\"折扣\":0.95}' FROM n");
    rtl::TComponent owner;
    auto* dm = new TfDM(&owner);
    dm->ROChannel->TargetURL = url();
    dm->ROChannel->TimeoutMs = 60000;
    // The same request the dataset sends is dispatched directly, to measure the answer's body,
    // which must exceed 8 MiB.
    const remote::Request request{"XO_OrvaneWebS", "pJxs", "GetRecords", {}};
    const std::size_t packetBytes =
        remote::DecodeAnswer(
            dm->ROChannel->Dispatch(dm->ROMessage->EncodeRequest(request), "application/octet-stream"))
            .body.size();
    ASSERT_GT(packetBytes, std::size_t(8) << 20);

    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    // Only the child opens the dataset and measures around the Open; it returns the growth and the
    // record count as two longs through the pipe, and _exit ends it without running the parent's
    // exit handlers and static destructors.
    const pid_t child = fork();
    if (child == 0) {
        rtl::ReleaseFreeMemory(); // what the parent freed is not the open's to give back
        const long before = residentKiB();
        dm->ClientDataSet1->Open();
        const long grown[2] = {residentKiB() - before, long(dm->ClientDataSet1->RecordCount())};
        _exit(write(fds[1], grown, sizeof grown) == sizeof grown ? 0 : 1);
    }
    close(fds[1]);
    // Preset so that a short read leaves values that fail the checks below.
    long grown[2] = {-1, 0};
    EXPECT_EQ(read(fds[0], grown, sizeof grown), ssize_t(sizeof grown));
    close(fds[0]);
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(grown[1], dealers);
    EXPECT_GT(grown[0], 0);
    // The growth may be at most one and a half times the packet: a 10 MiB answer allows 15 MiB of
    // resident growth.
    EXPECT_LE(double(grown[0]) * 1024, 1.5 * double(packetBytes))
        << "resident growth " << grown[0] << " KiB for a packet of " << packetBytes << " bytes";
}

INSTANTIATE_TEST_SUITE_P(Backends, DataModuleAgainstOrvane,
                         testing::Values(Backend::SQLite, Backend::PostgreSQL), backendName);

} // namespace
