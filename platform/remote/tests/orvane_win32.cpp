// The data module's layer on Windows: the WinINet channel against a running Orvane (QUORL_ORVANE_URL, the
// test command starts one on a loopback port), and its typed errors.
#include "remote/ClientDataSet.h"
#include "remote/RemoteErrors.h"
#include "remote/Transport.h"
#include "rtl/GbkText.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include <winsock2.h>

using namespace remote;

namespace {

std::string orvaneUrl() {
    const char* url = std::getenv("QUORL_ORVANE_URL");
    return url ? url : "";
}

// A loopback port nobody listens on: bound for a moment, then given back.
int freePort() {
    WSADATA data;
    ::WSAStartup(MAKEWORD(2, 2), &data);
    SOCKET s = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int size = sizeof address;
    ::bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::getsockname(s, reinterpret_cast<sockaddr*>(&address), &size);
    ::closesocket(s);
    return ntohs(address.sin_port);
}

struct Remote {
    explicit Remote(const std::string& url) {
        channel.TargetURL = url;
        channel.UserAgent = "Quorl";
        connection.ServerName = "XO_OrvaneWebS";
        connection.message = &message;
        connection.channel = &channel;
        dataSet.ProviderName = "pJxs";
        dataSet.RemoteServer = &connection;
        dataSet.Params.Add("ROLE_KEY", FieldType::Integer).Value = rtl::Variant(2);
    }
    HttpChannel channel;
    BinMessage message;
    DataSnapConnection connection;
    ClientDataSet dataSet;
};

} // namespace

TEST(WinInetChannel, OpensADataSetFromOrvane) {
    const std::string url = orvaneUrl();
    if (url.empty())
        GTEST_SKIP() << "QUORL_ORVANE_URL is not set: no Orvane to call";
    Remote r(url);
    r.dataSet.Open();
    ASSERT_EQ(r.dataSet.RecordCount(), 1);
    EXPECT_EQ(r.dataSet.FieldByName("ID").AsInteger(), 2);
    EXPECT_EQ(r.dataSet.FieldByName("factname").AsWideString(), rtl::Utf8ToWide("成都二厂"));
    // Again over the same channel, with another parameter.
    r.dataSet.Close();
    r.dataSet.Params.ParamByName("ROLE_KEY").Value = rtl::Variant(1);
    r.dataSet.Open();
    EXPECT_EQ(r.dataSet.RecordCount(), 2);
}

TEST(WinInetChannel, FailuresAreTypedErrors) {
    Remote down("http://127.0.0.1:" + std::to_string(freePort()) + "/ENT/AppSvr.dll/Bin");
    down.channel.ConnectTimeoutMs = 5000;
    EXPECT_THROW(down.dataSet.Open(), EConnectionRefused);
    EXPECT_FALSE(down.dataSet.Active());

    const std::string url = orvaneUrl();
    if (url.empty())
        GTEST_SKIP() << "QUORL_ORVANE_URL is not set: no Orvane to call";
    Remote wrongPath(url + "/nothing-here");
    // Orvane answers a path it does not serve with 404 and a fault envelope, so the server's own text comes
    // back as a fault rather than a bare status.
    EXPECT_THROW(wrongPath.dataSet.Open(), EServerFault);
    EXPECT_FALSE(wrongPath.dataSet.Active());
    Remote small(url);
    small.channel.MaxAnswerBytes = 64;
    EXPECT_THROW(small.dataSet.Open(), EAnswerTooLarge);
    EXPECT_FALSE(small.dataSet.Active());
}
