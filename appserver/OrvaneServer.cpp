#include "OrvaneServer.h"

#include "GbkText.h"
#include "RemoteErrors.h"

#include <httplib.h>
#include <stdexcept>

namespace orvane {

Server::Server(Database& database, std::string serverName)
    : m_database(database), m_serverName(std::move(serverName)) {}

Server::~Server() {
    Stop();
}

std::string Server::Handle(const std::string& requestBytes, int& status) {
    ++m_requests;
    try {
        remote::Request request = remote::DecodeRequest(requestBytes);
        if (request.serverName != m_serverName)
            throw ProviderError("服务器上没有名为 " + request.serverName + " 的服务");
        if (request.method != "GetRecords")
            throw ProviderError("不支持的方法 " + request.method);
        remote::DataPacket packet = m_database.GetRecords(request.provider, request.params);
        status = 200;
        return remote::EncodeAnswer(remote::WriteDataPacket(packet));
    } catch (const ProviderError& e) {
        status = 500;
        return remote::EncodeFault("EProviderError", e.what());
    } catch (const remote::EMalformedRequest& e) {
        status = 400;
        return remote::EncodeFault("EBadRequest", "请求无效：" + rtl::GbkToUtf8(e.Message()));
    } catch (const std::exception& e) {
        status = 500;
        return remote::EncodeFault("EServerError", std::string("服务器内部错误：") + e.what());
    }
}

void Server::bind(const std::string& host, int port) {
    m_http = std::make_unique<httplib::Server>();
    m_http->set_read_timeout(10, 0);
    m_http->set_write_timeout(30, 0);
    m_http->set_keep_alive_timeout(5);
    m_http->set_payload_max_length(remote::MaxRequestBytes + 64);
    m_http->Post(ServicePath, [this](const httplib::Request& req, httplib::Response& res) {
        int status = 500;
        std::string body = Handle(req.body, status);
        res.status = status;
        res.set_content(body, "application/octet-stream");
    });
    if (port == 0) {
        m_port = m_http->bind_to_any_port(host);
        if (m_port <= 0)
            throw std::runtime_error("无法在 " + host + " 上监听");
    } else {
        if (!m_http->bind_to_port(host, port))
            throw std::runtime_error("无法在 " + host + ":" + std::to_string(port) + " 上监听");
        m_port = port;
    }
}

void Server::Start(const std::string& host, int port) {
    bind(host, port);
    m_thread = std::thread([this] { m_http->listen_after_bind(); });
}

void Server::Run(const std::string& host, int port) {
    bind(host, port);
    m_http->listen_after_bind();
}

void Server::Stop() {
    if (m_http)
        m_http->stop();
    if (m_thread.joinable())
        m_thread.join();
}

} // namespace orvane
