/*
 * Starts the real virtual stick through SimulatorProcess and checks what it leaves visible to the
 * rest of the system: a pseudo-terminal, a socket in a private folder and an environment variable
 * naming that socket. One test follows a start through to Stop, the other a start that fails.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "frontend/sim_launcher.h"

namespace {

TEST(SimulatorLauncher, StartsTheVirtualStickAndCleansUpAfterIt)
{
    SimulatorProcess simulator;
    std::string error;
    ASSERT_TRUE(simulator.Start({false, {"--no-pacing"}}, &error)) << error;
    EXPECT_TRUE(simulator.Running());
    // rfind from position 0 can match only at the very start, which makes this a prefix test.
    EXPECT_EQ(simulator.PtyPath().rfind("/dev/pts/", 0), 0u) << simulator.PtyPath();
    EXPECT_TRUE(std::filesystem::exists(simulator.PtyPath()));
    // Kept as a copy, because the folder is checked again after Stop.
    const std::filesystem::path socket = simulator.SocketPath();
    EXPECT_TRUE(std::filesystem::is_socket(socket)) << socket;
    const char* env = std::getenv("VAROKEY_SIM_SOCKET");
    ASSERT_NE(env, nullptr);
    EXPECT_EQ(socket, env);
    // Only we may use the private folder.
    const auto permissions = std::filesystem::status(socket.parent_path()).permissions();
    EXPECT_EQ(permissions & std::filesystem::perms::all, std::filesystem::perms::owner_all);

    simulator.Stop();
    EXPECT_FALSE(simulator.Running());
    EXPECT_FALSE(std::filesystem::exists(socket.parent_path()));
    EXPECT_EQ(std::getenv("VAROKEY_SIM_SOCKET"), nullptr);
}

TEST(SimulatorLauncher, AVirtualStickThatExitsAtOnceIsReportedWithoutWaiting)
{
    SimulatorProcess simulator;
    std::string error;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(simulator.Start({false, {"--no-such-option"}}, &error));
    // The bound shows that Start notices the early exit.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    EXPECT_NE(error.find("varokey-stick-sim"), std::string::npos) << error;
    EXPECT_NE(error.find("exited with status"), std::string::npos) << error;
    EXPECT_FALSE(simulator.Running());
}

}  // namespace
