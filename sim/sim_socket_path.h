#pragma once
// Where the virtual stick's control socket lives, agreed between the program and its
// stick library: $VAROKEY_SIM_SOCKET when set, else $XDG_RUNTIME_DIR/varokey-stick-sim.sock,
// else /tmp/varokey-stick-sim-<uid>.sock.

#include <string>

namespace varokey::sim {

inline constexpr char SocketEnvironmentVariable[] = "VAROKEY_SIM_SOCKET";

// The default without looking at VAROKEY_SIM_SOCKET (the program's --socket default).
[[nodiscard]] std::string DefaultSocketPath();
// VAROKEY_SIM_SOCKET if set and not empty, else the default (the library's choice).
[[nodiscard]] std::string ClientSocketPath();

}  // namespace varokey::sim
