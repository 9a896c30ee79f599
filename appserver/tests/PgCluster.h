#pragma once
// A throwaway PostgreSQL cluster for the test program: initdb of the installed PostgreSQL (as its pg_config
// finds it) in a temporary folder (as an unprivileged user when the tests run as root, since the server
// refuses root), on a free loopback port, stopped and removed when the program ends. Each test takes a
// fresh database of its own.
//
// Under CTest one cluster serves the whole run: a setup test starts it and writes where it is to the file
// ORVANE_PG_STATE names, a cleanup test stops it. A program that finds that cluster answering uses it and
// leaves it running; otherwise (run by hand, or the setup failed) it starts its own as above.
#include "testsupport/TestSupport.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <libpq-fe.h>
#include <memory>
#include <string>
#include <unistd.h>

class PgCluster {
public:
    static PgCluster& Shared() {
        static std::unique_ptr<PgCluster> cluster(create());
        return *cluster;
    }
    bool Running() const { return m_running; }
    const std::string& Problem() const { return m_problem; }
    std::string Url(const std::string& database) const {
        return "postgresql://orvane@127.0.0.1:" + std::to_string(m_port) + "/" + database;
    }
    // A new, empty database; its URL. Names carry the process, as programs may share the cluster.
    std::string FreshDatabase() {
        std::string name = "t" + std::to_string(getpid()) + "_" + std::to_string(++m_count);
        Admin("CREATE DATABASE " + name + " ENCODING 'UTF8' TEMPLATE template0");
        return Url(name);
    }
    // Runs SQL on the maintenance database; empty or the error.
    std::string Admin(const std::string& sql) {
        PGconn* c = PQconnectdb(Url("postgres").c_str());
        std::string error;
        if (PQstatus(c) != CONNECTION_OK) {
            error = PQerrorMessage(c);
        } else {
            PGresult* r = PQexec(c, sql.c_str());
            if (PQresultStatus(r) != PGRES_COMMAND_OK && PQresultStatus(r) != PGRES_TUPLES_OK)
                error = PQresultErrorMessage(r);
            PQclear(r);
        }
        PQfinish(c);
        return error;
    }
    ~PgCluster() {
        if (m_borrowed)
            return;
        if (m_running)
            stop();
        if (!m_dir.empty())
            std::filesystem::remove_all(m_dir);
    }

    // For the setup test: starts a cluster that outlives this program and writes where it is to `state`
    // (only once it runs). 0 when it runs; otherwise the problem is printed.
    static int StartForRun(const std::string& state) {
        PgCluster cluster(false);
        if (!cluster.m_running) {
            std::fprintf(stderr, "PostgreSQL could not be started: %s\n", cluster.m_problem.c_str());
            return 1;
        }
        const std::string where =
            std::to_string(cluster.m_port) + "\n" + cluster.m_dir + "\n" + cluster.m_asUser + "\n";
        if (!testsupport::WriteWholeFile(state + ".new", where) ||
            std::rename((state + ".new").c_str(), state.c_str()) != 0) {
            std::fprintf(stderr, "cannot write %s\n", state.c_str());
            return 1; // and the cluster goes again
        }
        cluster.m_borrowed = true; // stays up for the run
        return 0;
    }
    // For the cleanup test: stops the cluster `state` names and removes it and the file.
    static int StopForRun(const std::string& state) {
        PgCluster cluster(Borrowed{}, state);
        std::filesystem::remove(state);
        cluster.m_borrowed = false;
        return 0;
    }

private:
    struct Borrowed {};
    // The cluster `state` names, left running.
    PgCluster(Borrowed, const std::string& state) : m_borrowed(true) {
        std::ifstream in(state);
        std::string port;
        std::getline(in, port);
        std::getline(in, m_dir);
        std::getline(in, m_asUser);
        m_bin = testsupport::PostgresBinDir().string();
        m_port = std::atoi(port.c_str());
        m_running = m_port > 0 && !m_dir.empty();
    }
    static PgCluster* create() {
#ifdef ORVANE_PG_STATE
        std::unique_ptr<PgCluster> run(new PgCluster(Borrowed{}, ORVANE_PG_STATE));
        if (run->m_running && PQping(run->Url("postgres").c_str()) == PQPING_OK)
            return run.release();
#endif
        return new PgCluster(false);
    }
    void stop() {
        run(m_asUser + m_bin + "/pg_ctl -D " + m_dir + "/data -m immediate -w stop > /dev/null 2>&1");
    }

    explicit PgCluster(bool) {
        m_bin = testsupport::PostgresBinDir().string();
        if (m_bin.empty() || !std::filesystem::exists(m_bin + "/initdb")) {
            m_problem = m_bin.empty() ? "no pg_config on the PATH (Debian package libpq-dev)"
                                      : "initdb not found in " + m_bin + " (Debian package postgresql)";
            return;
        }
        m_dir = testsupport::MakeTempFolder("orvane-pg").string();
        if (geteuid() == 0) {
            m_asUser = "setpriv --reuid=65534 --regid=65534 --clear-groups ";
            run("chown 65534:65534 " + m_dir);
        }
        m_port = testsupport::FreeLoopbackPort();
        if (run(m_asUser + m_bin + "/initdb -D " + m_dir +
                "/data -U orvane --auth=trust -E UTF8 --no-locale > " + m_dir + "/initdb.log 2>&1") != 0) {
            m_problem = "initdb failed: " + testsupport::ReadWholeFile(m_dir + "/initdb.log");
            return;
        }
        std::string options = "-c listen_addresses=127.0.0.1 -p " + std::to_string(m_port) +
                              " -c unix_socket_directories=" + m_dir +
                              " -c fsync=off -c full_page_writes=off";
        if (run(m_asUser + m_bin + "/pg_ctl -D " + m_dir + "/data -l " + m_dir + "/server.log -w -t 60 -o '" +
                options + "' start > /dev/null 2>&1") != 0) {
            m_problem = "pg_ctl start failed: " + testsupport::ReadWholeFile(m_dir + "/server.log");
            return;
        }
        m_running = true;
    }
    int run(const std::string& command) {
        return std::system(command.c_str());
    }
    std::string m_bin, m_dir, m_asUser, m_problem;
    int m_port = 0;
    int m_count = 0;
    bool m_running = false;
    bool m_borrowed = false; // the run's cluster: left running
};
