#include "app/linux/InstanceChannel.h"

#include <juce_events/juce_events.h>

#include <gtest/gtest.h>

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

        static void dispatch() { juce::MessageManager::getInstance()->runDispatchLoopUntil (100); }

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
    InstanceChannel running (f.folder);
    juce::StringArray heard;
    running.onMessage = [&heard] (const juce::String& message) { heard.add (message); };

    ASSERT_TRUE (running.claim());
    EXPECT_EQ (f.folderMode(), 0700u) << "only the user may open the folder";

    InstanceChannel second (f.folder);
    EXPECT_FALSE (second.claim()) << "the lock is taken";
    EXPECT_TRUE (second.sendToRunningInstance ("Quorvane/--some args"));
    f.dispatch();

    EXPECT_EQ (heard, juce::StringArray ({ "Quorvane/--some args" }));
}

TEST (InstanceChannel, OverlongMessagesAreDropped)
{
    ChannelFixture f;
    InstanceChannel running (f.folder);
    juce::StringArray heard;
    running.onMessage = [&heard] (const juce::String& message) { heard.add (message); };
    ASSERT_TRUE (running.claim());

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
        EXPECT_TRUE (running.claim());
        EXPECT_EQ (f.folderMode(), 0700u);
    }

    {
        // A link planted where the folder belongs: nothing is made through it.
        ChannelFixture f;
        const auto elsewhere = f.root.getChildFile ("elsewhere");
        elsewhere.createDirectory();
        ASSERT_EQ (symlink (elsewhere.getFullPathName().toRawUTF8(), f.folder.getFullPathName().toRawUTF8()), 0);

        InstanceChannel running (f.folder);
        EXPECT_TRUE (running.claim()) << "the tuner still starts";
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
    ASSERT_TRUE (running.claim());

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
    waitpid (child, &status, 0);
    ASSERT_TRUE (WIFEXITED (status));
    EXPECT_EQ (WEXITSTATUS (status), 0) << "the other user's message must not get through";
}
