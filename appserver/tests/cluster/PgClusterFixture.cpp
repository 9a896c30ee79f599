// Starts (`start STATE`) or stops (`stop STATE`) the one PostgreSQL cluster a CTest run of Orvane's tests
// shares; STATE is the file that says where it is.
#include "PgCluster.h"

#include <cstring>

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], "start") == 0)
        return PgCluster::StartForRun(argv[2]);
    if (argc == 3 && std::strcmp(argv[1], "stop") == 0)
        return PgCluster::StopForRun(argv[2]);
    std::fprintf(stderr, "usage: %s start|stop STATE\n", argv[0]);
    return 2;
}
