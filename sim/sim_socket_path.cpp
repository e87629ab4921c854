#include "sim_socket_path.h"

#include <cstdlib>
#include <unistd.h>

namespace varokey::sim {

std::string DefaultSocketPath()
{
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime && *runtime)
        return std::string(runtime) + "/varokey-stick-sim.sock";
    return "/tmp/varokey-stick-sim-" + std::to_string(getuid()) + ".sock";
}

std::string ClientSocketPath()
{
    const char* chosen = std::getenv(SocketEnvironmentVariable);
    if (chosen && *chosen)
        return chosen;
    return DefaultSocketPath();
}

}  // namespace varokey::sim
