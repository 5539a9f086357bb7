#include "app/linux/InstanceChannel.h"
#include "support/DispatchUntil.h"

#include <juce_events/juce_events.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <memory>
#include <thread>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

namespace
{
    struct ChannelFixture
    {
        juce::ScopedJuceInitialiser_GUI gui;
        juce::File root = juce::File::createTempFile ("instance");
        juce::File folder = root.getChildFile ("instance");

        ChannelFixture() { root.createDirectory(); }
        ~ChannelFixture() { root.deleteRecursively(); }

        static void dispatch (int milliseconds = 100) { juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds); }

        // A later launch sends from its own process; here from another thread,
        // while this one runs the message loop of the running instance.
        bool sendFromAnotherLaunch (const juce::String& message) const
        {
            auto sent = std::async (std::launch::async, [this, message] { return InstanceChannel (folder).sendToRunningInstance (message); });

            while (sent.wait_for (std::chrono::milliseconds (0)) != std::future_status::ready)
                dispatch (10);

            return sent.get();
        }

        int connectIdle() const
        {
            const auto path = folder.getChildFile ("socket").getFullPathName().toStdString();
            sockaddr_un address {};
            address.sun_family = AF_UNIX;
            path.copy (address.sun_path, path.size());

            // Non-blocking, so that a full backlog refuses instead of waiting.
            const auto fd = socket (AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0);
            return connect (fd, reinterpret_cast<const sockaddr*> (&address), sizeof (address)) == 0 ? fd : (close (fd), -1);
        }

        // Connects to the socket by hand and writes the bytes as they are.
        bool sendRaw (const std::string& bytes) const
        {
            const auto path = folder.getChildFile ("socket").getFullPathName().toStdString();
            sockaddr_un address {};
            address.sun_family = AF_UNIX;
            path.copy (address.sun_path, path.size());

            const auto fd = socket (AF_UNIX, SOCK_STREAM, 0);
            const auto connected = connect (fd, reinterpret_cast<const sockaddr*> (&address), sizeof (address)) == 0;

            if (connected)
                [[maybe_unused]]
                const auto written = send (fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);

            close (fd);
            return connected;
        }

        // The running instance, recording what it hears.
        std::unique_ptr<InstanceChannel> startRunning (juce::StringArray& heard) const
        {
            auto running = std::make_unique<InstanceChannel> (folder);
            running->onMessage = [&heard] (const juce::String& message) { heard.add (message); };
            EXPECT_EQ (running->claim(), InstanceChannel::Claim::claimed);
            return running;
        }

        mode_t folderMode() const
        {
            struct stat info
            {};
            lstat (folder.getFullPathName().toRawUTF8(), &info);
            return info.st_mode & 0777;
        }
    };
}

TEST (InstanceChannel, OneInstanceHoldsTheLockAndHearsTheNext)
{
    ChannelFixture f;
    juce::StringArray heard;
    const auto running = f.startRunning (heard);
    EXPECT_EQ (f.folderMode(), 0700u) << "only the user may open the folder";

    InstanceChannel second (f.folder);
    EXPECT_EQ (second.claim(), InstanceChannel::Claim::heldElsewhere) << "the lock is taken";
    EXPECT_TRUE (f.sendFromAnotherLaunch ("Quorvane/--some args")) << "the running instance confirms";

    EXPECT_EQ (heard, juce::StringArray ({ "Quorvane/--some args" }));
}

// Two launches at the same moment: the second finds the first still starting
// (the lock taken, nothing listening yet), tries again for a moment and is
// heard; and peers that only hold connections open do not shut out a launch.
TEST (InstanceChannel, ALaunchReachesAnInstanceStillStartingOrBusyWithIdlePeers)
{
    ChannelFixture f;
    juce::StringArray heard;
    constexpr auto stillStarting = std::chrono::milliseconds (InstanceChannel::reachAttemptsMs / 5);

    auto sent = std::async (std::launch::async, [&f] { return InstanceChannel (f.folder).sendToRunningInstance ("Quorvane/first"); });
    std::this_thread::sleep_for (stillStarting);
    const auto running = f.startRunning (heard);

    while (sent.wait_for (std::chrono::milliseconds (0)) != std::future_status::ready)
        f.dispatch (10);

    EXPECT_TRUE (sent.get()) << "the launch that came too early is heard";

    // As many as are served at once, each accepted as it comes.
    std::vector<int> idle;

    for (int i = 0; i < InstanceChannel::maxPendingConnections; ++i)
    {
        if (const auto fd = f.connectIdle(); fd >= 0)
            idle.push_back (fd);

        f.dispatch (10);
    }

    ASSERT_EQ ((int) idle.size(), InstanceChannel::maxPendingConnections);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE (f.sendFromAnotherLaunch ("Quorvane/second")) << "a launch beside idle peers is heard";
    EXPECT_LT (std::chrono::steady_clock::now() - start, std::chrono::milliseconds (InstanceChannel::connectionDeadlineMs)) << "without waiting for them to be dropped";
    EXPECT_EQ (heard, juce::StringArray ({ "Quorvane/first", "Quorvane/second" }));

    for (auto fd : idle)
        close (fd);
}

TEST (InstanceChannel, OverlongMessagesAreDropped)
{
    ChannelFixture f;
    juce::StringArray heard;
    const auto running = f.startRunning (heard);

    ASSERT_TRUE (f.sendRaw (std::string ((size_t) InstanceChannel::maxMessageBytes + 1, 'x')));
    ASSERT_TRUE (f.sendRaw ("Quorvane/"));
    f.dispatch();

    EXPECT_EQ (heard, juce::StringArray ({ "Quorvane/" }));
}

TEST (InstanceChannel, AnOpenFolderIsClosedAndALinkedOneRefused)
{
    {
        ChannelFixture f;
        f.folder.createDirectory();
        chmod (f.folder.getFullPathName().toRawUTF8(), 0755);

        InstanceChannel running (f.folder);
        EXPECT_EQ (running.claim(), InstanceChannel::Claim::claimed);
        EXPECT_EQ (f.folderMode(), 0700u);
    }

    {
        // A link planted where the folder belongs: nothing is made through it.
        ChannelFixture f;
        const auto elsewhere = f.root.getChildFile ("elsewhere");
        elsewhere.createDirectory();
        ASSERT_EQ (symlink (elsewhere.getFullPathName().toRawUTF8(), f.folder.getFullPathName().toRawUTF8()), 0);

        InstanceChannel running (f.folder);
        EXPECT_EQ (running.claim(), InstanceChannel::Claim::unusable) << "the tuner looks elsewhere";
        EXPECT_FALSE (elsewhere.getChildFile ("lock").exists());
        EXPECT_FALSE (elsewhere.getChildFile ("socket").exists());
    }
}

// Another user of the machine cannot reach the running instance at all.
TEST (InstanceChannel, OtherUsersCannotConnect)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to act as another user";

    ChannelFixture f;
    InstanceChannel running (f.folder);
    ASSERT_EQ (running.claim(), InstanceChannel::Claim::claimed);

    constexpr uid_t nobody = 65534;
    const auto child = fork();

    if (child == 0)
    {
        if (setgid (nobody) != 0 || setuid (nobody) != 0)
            _exit (2);

        InstanceChannel intruder (f.folder);
        _exit (intruder.sendToRunningInstance ("Quorvane/") ? 1 : 0);
    }

    int status = 0;

    while (waitpid (child, &status, WNOHANG) == 0)
        f.dispatch (10);

    ASSERT_TRUE (WIFEXITED (status));
    EXPECT_EQ (WEXITSTATUS (status), 0) << "the other user's message must not get through";
}

// Peers that connect and send nothing, or trickle their bytes, cost the
// running instance's message thread nothing: it reads what has arrived and
// goes on, drops them at their deadline, and still hears a real launch.
TEST (InstanceChannel, SlowAndSilentPeersNeitherFreezeTheInstanceNorShutOutALaunch)
{
    ChannelFixture f;
    juce::StringArray heard;
    const auto running = f.startRunning (heard);

    std::atomic<bool> trickling { true };
    std::thread trickler ([&] {
        const auto fd = f.connectIdle();

        while (trickling && send (fd, "Q", 1, MSG_NOSIGNAL) == 1)
            std::this_thread::sleep_for (std::chrono::milliseconds (150));

        close (fd);
    });

    f.dispatch (50);

    std::vector<int> idle;

    // The running instance accepts as they come (its backlog is short).
    for (int i = 0; i < 25; ++i)
    {
        if (const auto fd = f.connectIdle(); fd >= 0)
            idle.push_back (fd);

        f.dispatch (1);
    }

    // Blocking reads would hold this loop until every idle peer's deadline
    // and for as long as the trickle lasts: seconds, not the 200 ms asked.
    const auto start = std::chrono::steady_clock::now();
    f.dispatch (200);
    EXPECT_LT (std::chrono::steady_clock::now() - start, std::chrono::milliseconds (InstanceChannel::maxPendingConnections * InstanceChannel::connectionDeadlineMs / 2));

    const auto hungUp = [&idle] {
        return std::all_of (idle.begin(), idle.end(), [] (int fd) {
            char c;
            return recv (fd, &c, 1, MSG_DONTWAIT) == 0;
        });
    };

    EXPECT_TRUE (dispatchUntil (hungUp)) << "the idle peers are hung up on at their deadline";
    EXPECT_TRUE (f.sendFromAnotherLaunch ("Quorvane/")) << "a launch gets through";
    EXPECT_EQ (heard, juce::StringArray ({ "Quorvane/" }));

    for (auto fd : idle)
        close (fd);

    trickling = false;
    trickler.join();
}

// A running instance that does not answer (stopped, hung): the later launch
// learns it within the confirmation time instead of believing it was heard.
TEST (InstanceChannel, ALaunchKnowsWhenTheRunningInstanceDoesNotAnswer)
{
    ChannelFixture f;
    InstanceChannel running (f.folder);
    ASSERT_EQ (running.claim(), InstanceChannel::Claim::claimed);

    // The running instance's message loop never runs here.
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE (InstanceChannel (f.folder).sendToRunningInstance ("Quorvane/"));
    EXPECT_LT (std::chrono::steady_clock::now() - start, std::chrono::milliseconds (InstanceChannel::confirmTimeoutMs * 5)) << "it does not wait for ever";
}

TEST (InstanceChannel, AFolderThatCannotBeUsedIsReportedAsSuch)
{
    ChannelFixture f;
    f.folder.getParentDirectory().getChildFile ("blocker").replaceWithText ("a file where a folder belongs");

    InstanceChannel channel (f.folder.getParentDirectory().getChildFile ("blocker").getChildFile ("instance"));
    EXPECT_EQ (channel.claim(), InstanceChannel::Claim::unusable);
}

// However deep the home folder, the running instance listens and is heard:
// a socket's path is limited to 107 bytes.
TEST (InstanceChannel, AFolderDeeperThanASocketPathIsStillHeard)
{
    ChannelFixture f;
    f.folder = f.root.getChildFile (juce::String::repeatedString ("deep-", 30)).getChildFile ("instance");
    ASSERT_GT (f.folder.getFullPathName().length(), 150);
    f.folder.getParentDirectory().createDirectory();

    juce::StringArray heard;
    const auto running = f.startRunning (heard);

    EXPECT_EQ (InstanceChannel (f.folder).claim(), InstanceChannel::Claim::heldElsewhere);
    EXPECT_TRUE (f.sendFromAnotherLaunch ("Quorvane/deep"));
    EXPECT_EQ (heard, juce::StringArray ({ "Quorvane/deep" }));
}

// An instance that cannot listen does not keep the lock: a later launch
// would find it taken and no one to hear it.
TEST (InstanceChannel, AFolderWhereNoSocketCanListenIsNotClaimed)
{
    ChannelFixture f;
    f.folder.getChildFile ("socket").getChildFile ("in the way").create();

    InstanceChannel first (f.folder);
    EXPECT_EQ (first.claim(), InstanceChannel::Claim::unusable);
    EXPECT_EQ (InstanceChannel (f.folder).claim(), InstanceChannel::Claim::unusable) << "the lock was let go";
}

namespace
{
    juce::File makeFolder (const juce::File& parent, const juce::String& name, mode_t mode)
    {
        const auto folder = parent.getChildFile (name);
        folder.createDirectory();
        chmod (folder.getFullPathName().toRawUTF8(), mode);
        return folder;
    }

    juce::String ownName()
    {
        return "quorvane-" + juce::String ((juce::int64) geteuid());
    }
}

// The session's runtime folder comes first when it is private to the user;
// then this user's folders in the temporary folder.
TEST (InstanceChannel, FallbacksPreferThePrivateRuntimeFolder)
{
    ChannelFixture f;
    const auto temporary = makeFolder (f.root, "tmp", 01777);
    const auto runtime = makeFolder (f.root, "runtime", 0700);
    const auto inTemporary = temporary.getChildFile (ownName());

    EXPECT_EQ (InstanceChannel::fallbackFolders (runtime.getFullPathName(), temporary),
               juce::Array<juce::File> ({ runtime.getChildFile ("quorvane"), inTemporary }));

    const auto open = makeFolder (f.root, "open", 0755);
    const auto link = f.root.getChildFile ("link");
    ASSERT_EQ (symlink (runtime.getFullPathName().toRawUTF8(), link.getFullPathName().toRawUTF8()), 0);

    for (const auto& unfit : { juce::String(), juce::String ("runtime"), open.getFullPathName(), link.getFullPathName(), f.root.getChildFile ("missing").getFullPathName() })
        EXPECT_EQ (InstanceChannel::fallbackFolders (unfit, temporary), juce::Array<juce::File> ({ inTemporary })) << unfit;

    auto outcome = InstanceChannel::Claim::unusable;
    const auto running = InstanceChannel::claimFirstUsable (InstanceChannel::fallbackFolders (runtime.getFullPathName(), temporary), temporary, outcome);
    EXPECT_EQ (outcome, InstanceChannel::Claim::claimed);
    EXPECT_TRUE (runtime.getChildFile ("quorvane").getChildFile ("lock").exists());
    EXPECT_FALSE (inTemporary.exists());
}

// Another user who makes this user's folder in the temporary folder first
// does not switch the guarantee off: a folder with a name nobody could guess
// takes its place, and later launches find it.
TEST (InstanceChannel, AFolderAnotherUserMadeFirstIsPassedOverForOneNobodyCouldGuess)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to act as another user";

    ChannelFixture f;
    const auto temporary = makeFolder (f.root, "tmp", 01777);
    const auto taken = makeFolder (temporary, ownName(), 0777);
    constexpr uid_t nobody = 65534;
    ASSERT_EQ (chown (taken.getFullPathName().toRawUTF8(), nobody, nobody), 0);

    auto outcome = InstanceChannel::Claim::unusable;
    const auto running = InstanceChannel::claimFirstUsable (InstanceChannel::fallbackFolders ({}, temporary), temporary, outcome);
    ASSERT_EQ (outcome, InstanceChannel::Claim::claimed);
    EXPECT_FALSE (taken.getChildFile ("lock").exists()) << "nothing of ours goes into the other user's folder";

    juce::StringArray heard;
    running->onMessage = [&heard] (const juce::String& message) { heard.add (message); };

    auto later = std::async (std::launch::async, [&] {
        auto laterOutcome = InstanceChannel::Claim::unusable;
        const auto channel = InstanceChannel::claimFirstUsable (InstanceChannel::fallbackFolders ({}, temporary), temporary, laterOutcome);
        return laterOutcome == InstanceChannel::Claim::heldElsewhere && channel->sendToRunningInstance ("Quorvane/later");
    });

    while (later.wait_for (std::chrono::milliseconds (0)) != std::future_status::ready)
        f.dispatch (10);

    EXPECT_TRUE (later.get()) << "a later launch finds the running instance";
    EXPECT_EQ (heard, juce::StringArray ({ "Quorvane/later" }));
}
