// The default devices as a real sound server has them: a private server started for each
// test, with null sinks and sources, driven with pactl.

#include "platform/AudioDevices.h"
#include "AudioTree.h"
#include "Converter.h"
#include "Fakes.h"
#include "ScopedOverrides.h"
#include "SystemInfo.h"
#include "TestUtils.h"

#include <boost/filesystem.hpp>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#if defined(__SANITIZE_THREAD__)
// libpulse hands its packet buffers from one connection to the next through free lists shared
// by the whole process, guarded by atomics of its own code, which is not built with
// ThreadSanitizer: a buffer that one thread's connection freed and another's reused then
// looks like a race. Each call's own state is its alone.
extern "C" const char* __tsan_default_suppressions()
{
    return "race:libpulse\n";
}
#endif

using qnl::platform::AudioDirection;
using qnl::platform::AudioObjectId;
using qnl::test::AudioCard;

namespace {

// libpulse finds its server, cookie and runtime folder through the process environment: all
// of it points into the test's folder.
void pointClientsAt(const qnl::test::TempDir& dir)
{
    ::setenv("HOME", (dir / "home").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (dir / "config").c_str(), 1);
    ::setenv("XDG_RUNTIME_DIR", (dir / "run").c_str(), 1);
    ::setenv("PULSE_SERVER", ("unix:" + dir / "native").c_str(), 1);
    boost::filesystem::create_directories(dir / "home");
    boost::filesystem::create_directories(dir / "run");
    ::chmod((dir / "run").c_str(), 0700);
}

// Debian's pulseaudio, without its default script, its session bus or its idle exit; it runs
// as root too (with a warning).
class PrivateServer {
public:
    PrivateServer(const qnl::test::TempDir& dir, const std::string& script) : m_dir(dir)
    {
        const std::string file = dir / "server.pa";
        qnl::test::writeFile(file, "load-module module-native-protocol-unix auth-anonymous=1 socket=" + dir / "native" +
                                       "\n" + script);
        std::vector<std::string> args{"pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1",
                                      "--disallow-exit", "--use-pid-file=no", "--log-target=stderr",
                                      "-F", file};
        std::vector<char*> argv;
        for (std::string& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        const std::string log = dir / "server.log";
        m_pid = ::fork();
        if (m_pid == 0) {
            // Ends with the test, however the test ends; holds none of its output streams.
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
            const int out = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
            const int in = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
            if (out < 0 || in < 0 || ::dup2(in, 0) < 0 || ::dup2(out, 1) < 0 || ::dup2(out, 2) < 0)
                ::_exit(127);
            ::execvp(argv[0], argv.data());
            ::_exit(127);
        }
        for (int i = 0; i < 200 && !ready(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ~PrivateServer() { stop(); }

    bool ready() const { return pactl({"info"}).exitCode == 0; }
    std::string info() const { return pactl({"info"}).output; }

    void stop()
    {
        if (m_pid <= 0)
            return;
        ::kill(m_pid, SIGTERM);
        int status = 0;
        ::waitpid(m_pid, &status, 0);
        m_pid = -1;
    }

    qnl::test::ProcessResult pactl(std::vector<std::string> args) const
    {
        args.insert(args.begin(), qnl::test::programOnPath("pactl"));
        return qnl::test::runProcess(args, {}, 20);
    }

    std::string log() const { return qnl::test::readFile(m_dir / "server.log"); }

private:
    const qnl::test::TempDir& m_dir;
    pid_t m_pid = -1;
};

const char* const kNullDevices =
    "load-module module-null-sink sink_name=speaker sink_properties='device.description=\"Haut-parleur \xc3\xa9t\xc3\xa9 \xe2\x84\xa2\"'\n"
    "load-module module-null-sink sink_name=headset sink_properties='device.description=\"Headset\" alsa.card=1'\n"
    "load-module module-null-source source_name=mic description=\"Micr\xc3\xb3 phone\"\n"
    "load-module module-remap-source source_name=headset_mic master=mic "
    "source_properties='device.description=\"Headset Mic\" alsa.card=1'\n"
    "set-default-sink speaker\n"
    "set-default-source mic\n";

const AudioCard kBuiltIn{"PCH", "HDA-Intel", "HDA Intel PCH", {"pcm0p", "pcm0c"}, {}, {}, false};
const AudioCard kHeadset{"Headset", "USB-Audio", "Jabra EVOLVE 65", {"pcm0p", "pcm0c"}, "1-2", "GN Netcom A/S", false};

class SoundServer : public ::testing::Test {
protected:
    void SetUp() override
    {
        pointClientsAt(dir);
        // Where no server answers, the answer comes from this tree: card 0 by default.
        qnl::test::buildAudio(dir.path(), {kBuiltIn, kHeadset});
        overrides->root = dir.path();
        overrides->environment = qnl::test::Environment{{"HOME", dir / "home"}};
        overrides->audioControls = &controls;
    }

    qnl::test::TempDir dir;
    qnl::test::FakeControls controls;
    qnl::test::ScopedOverrides overrides;
};

TEST_F(SoundServer, DefaultsAreTheServersAndFollowEveryChange)
{
    PrivateServer server(dir, kNullDevices);
    ASSERT_TRUE(server.ready()) << server.log() << server.info();

    const qnl::platform::DefaultAudioDevices first = qnl::platform::defaultAudioDevices();
    ASSERT_TRUE(first.output);
    ASSERT_TRUE(first.input);
    EXPECT_EQ("Haut-parleur \xc3\xa9t\xc3\xa9 \xe2\x84\xa2", first.output->name);
    EXPECT_EQ("Micr\xc3\xb3 phone", first.input->name);
    EXPECT_NE(0u, first.output->id);
    EXPECT_NE(first.output->id, first.input->id);
    // A device on no sound card has an id that no card has.
    EXPECT_GE(first.output->id, qnl::platform::kServerCardIds);
    EXPECT_EQ(first.output->id, qnl::platform::defaultAudioDevice(AudioDirection::Output));

    // The sink and source on card 1 are card 1's device, as the list has it.
    ASSERT_EQ(0, server.pactl({"set-default-sink", "headset"}).exitCode);
    ASSERT_EQ(0, server.pactl({"set-default-source", "headset_mic"}).exitCode);
    const qnl::platform::DefaultAudioDevices second = qnl::platform::defaultAudioDevices();
    ASSERT_TRUE(second.output);
    ASSERT_TRUE(second.input);
    EXPECT_EQ("Headset", second.output->name);
    EXPECT_EQ("Headset Mic", second.input->name);
    EXPECT_EQ(2u, second.output->id);
    EXPECT_EQ(2u, second.input->id);
    EXPECT_EQ("Jabra EVOLVE 65", qnl::platform::audioDevice(2)->name);

    // Back again: the same device has the same id.
    ASSERT_EQ(0, server.pactl({"set-default-sink", "speaker"}).exitCode);
    EXPECT_EQ(first.output->id, qnl::platform::defaultAudioDevice(AudioDirection::Output));
    EXPECT_EQ(2u, qnl::platform::defaultAudioDevice(AudioDirection::Input));

    // The monitor of a sink on no card is a source of its own.
    ASSERT_EQ(0, server.pactl({"set-default-source", "speaker.monitor"}).exitCode);
    const qnl::platform::DefaultAudioDevices third = qnl::platform::defaultAudioDevices();
    ASSERT_TRUE(third.input);
    EXPECT_EQ("Monitor of Haut-parleur \xc3\xa9t\xc3\xa9 \xe2\x84\xa2", third.input->name);
    EXPECT_GE(third.input->id, qnl::platform::kSourceIds);
    EXPECT_NE(first.input->id, third.input->id);
}

TEST_F(SoundServer, DeviceNamesAsTheSystemInformationGivesThem)
{
    PrivateServer server(dir, kNullDevices);
    ASSERT_TRUE(server.ready()) << server.log() << server.info();
    std::wstring output = L"out";
    std::wstring input = L"in";
    EXPECT_TRUE(Quenlar::SystemInfo::getDefaultAudioDevices(output, input));
    EXPECT_EQ(Converter::ConvertToWString("Haut-parleur \xc3\xa9t\xc3\xa9 \xe2\x84\xa2"), output);
    EXPECT_EQ(Converter::ConvertToWString("Micr\xc3\xb3 phone"), input);
    EXPECT_EQ(qnl::platform::defaultAudioDevice(AudioDirection::Output),
              Quenlar::getDefaultDevice(Quenlar::AudioMixerRoute_Output));
}

// A server without any device answers "none" in both directions: the sound cards are its,
// whatever the configuration says.
TEST_F(SoundServer, ServerWithoutDevices)
{
    PrivateServer server(dir, "");
    ASSERT_TRUE(server.ready()) << server.log() << server.info();
    std::wstring output = L"out";
    std::wstring input = L"in";
    EXPECT_FALSE(Quenlar::SystemInfo::getDefaultAudioDevices(output, input));
    EXPECT_EQ(L"out", output);
    EXPECT_EQ(0u, qnl::platform::defaultAudioDevice(AudioDirection::Output));
    EXPECT_EQ(0u, qnl::platform::defaultAudioDevice(AudioDirection::Input));
}

TEST_F(SoundServer, StoppedServerLeavesTheCardOfTheConfiguration)
{
    PrivateServer server(dir, kNullDevices);
    ASSERT_TRUE(server.ready()) << server.log() << server.info();
    EXPECT_NE(1u, qnl::platform::defaultAudioDevice(AudioDirection::Output));
    server.stop();
    EXPECT_EQ(1u, qnl::platform::defaultAudioDevice(AudioDirection::Output));
    qnl::test::writeFile(dir / "home/.asoundrc", "defaults.pcm.card 1\n");
    const qnl::platform::DefaultAudioDevices d = qnl::platform::defaultAudioDevices();
    ASSERT_TRUE(d.output);
    EXPECT_EQ(2u, d.output->id);
    EXPECT_EQ("Jabra EVOLVE 65", d.output->name);
}

// A socket that takes the connection and never says a word: the call gives up in about a
// second and answers from the configuration.
TEST_F(SoundServer, ServerThatNeverAnswers)
{
    const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(listener, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string path = dir / "native";
    ASSERT_LT(path.size(), sizeof address.sun_path);
    path.copy(address.sun_path, path.size());
    ASSERT_EQ(0, ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address));
    ASSERT_EQ(0, ::listen(listener, 16));

    const auto start = std::chrono::steady_clock::now();
    const AudioObjectId output = qnl::platform::defaultAudioDevice(AudioDirection::Output);
    const auto elapsed = std::chrono::steady_clock::now() - start;
    ::close(listener);
    EXPECT_EQ(1u, output);
    // Not a timing figure: a call that waited for the answer would never return.
    EXPECT_LT(elapsed, std::chrono::seconds(3));
}

// The shared library loads and answers where libpulse cannot be loaded: it was never linked.
TEST_F(SoundServer, HostWithoutLibpulse)
{
    PrivateServer server(dir, kNullDevices);
    ASSERT_TRUE(server.ready()) << server.log() << server.info();
    const std::string host = qnl::test::hostProgram("audio_host");

    const qnl::test::ProcessResult withLibrary = qnl::test::runProcess({host});
    ASSERT_EQ(0, withLibrary.exitCode) << withLibrary.output;
    EXPECT_NE(std::string::npos, withLibrary.output.find("outputName=Haut-parleur")) << withLibrary.output;

    // A file that is no library where the loader looks first: the server is out of reach, and
    // the answer is the machine's own sound cards (none on a machine without sound).
    qnl::test::writeFile(dir / "nolib/libpulse.so.0", "not a library\n");
    const qnl::test::ProcessResult without = qnl::test::runProcess({host}, {{"LD_LIBRARY_PATH", dir / "nolib"}});
    ASSERT_EQ(0, without.exitCode) << without.output;
    EXPECT_EQ(std::string::npos, without.output.find("Haut-parleur")) << without.output;
    EXPECT_NE(std::string::npos, without.output.find("outputId=")) << without.output;
}

TEST_F(SoundServer, NoServerAtAll)
{
    EXPECT_EQ(1u, qnl::platform::defaultAudioDevice(AudioDirection::Output));
    EXPECT_EQ(1u, qnl::platform::defaultAudioDevice(AudioDirection::Input));
}

TEST_F(SoundServer, ConcurrencyManyThreadsAskAtOnce)
{
    PrivateServer server(dir, kNullDevices);
    ASSERT_TRUE(server.ready()) << server.log() << server.info();
    const AudioObjectId expected = qnl::platform::defaultAudioDevice(AudioDirection::Output);
    std::vector<std::thread> threads;
    std::vector<int> agreed(8, 0);
    for (std::size_t t = 0; t < agreed.size(); ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 10; ++i) {
                const qnl::platform::DefaultAudioDevices d = qnl::platform::defaultAudioDevices();
                if (d.output && d.output->id == expected && d.input && d.input->name == "Micr\xc3\xb3 phone")
                    ++agreed[t];
            }
        });
    }
    for (std::thread& t : threads)
        t.join();
    for (int n : agreed)
        EXPECT_EQ(10, n);
}

} // namespace
