#include "app/linux/DbusConnection.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

// A session bus that takes the connection and then says nothing (a bus
// daemon stopped or hung): the program does not wait on it, and starts
// without the bus after about a second.
TEST (DbusConnection, ABusThatNeverAnswersIsGivenUpOn)
{
    const juce::ScopedJuceInitialiser_GUI framework;
    const auto folder = juce::File::createTempFile ("hung-bus");
    ASSERT_TRUE (folder.createDirectory());
    const auto path = folder.getChildFile ("bus").getFullPathName().toStdString();

    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    path.copy (address.sun_path, sizeof (address.sun_path) - 1);
    const auto hungBus = socket (AF_UNIX, SOCK_STREAM, 0);
    ASSERT_EQ (bind (hungBus, reinterpret_cast<const sockaddr*> (&address), sizeof (address)), 0);
    ASSERT_EQ (listen (hungBus, 4), 0);

    // On a thread of the test's own, so that a wait for ever fails the test
    // instead of holding it.
    auto opened = std::make_shared<std::promise<bool>>();
    auto answer = opened->get_future();
    std::thread ([opened, bus = "unix:path=" + path] { opened->set_value (DbusConnection::open (bus) != nullptr); }).detach();

    constexpr auto aLoadedMachineAllows = std::chrono::seconds (20);
    ASSERT_EQ (answer.wait_for (aLoadedMachineAllows), std::future_status::ready) << "the start waits on a bus that never answers";
    EXPECT_FALSE (answer.get());

    close (hungBus);
    folder.deleteRecursively();
}
