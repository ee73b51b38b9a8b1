/*
 * Checks creating, opening, writing to and removing FIFOs on real entries in a temporary folder,
 * down to the error number that each refusal gives. The calls compared here answer 0 for success,
 * or else an errno value or one of Fifo's own codes. A writer needs a reader to be there first,
 * which the tests arrange with Reader. The reading side is handed the identity that create filled
 * in, and must refuse a path that has since come to lead to something else.
 */
#include "platform/Fifo.h"
#include "TestUtils.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using qnl::platform::Fifo;
using qnl::platform::FifoEnd;
using qnl::platform::FifoIdentity;

namespace {

// A non-blocking reader held open on a FIFO, so that writers can open it.
struct Reader {
    // For a read-only open, O_NONBLOCK returns at once even when no writer exists; without it the
    // constructor would hang the test.
    explicit Reader(const std::string& path) : fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK)) {}
    ~Reader()
    {
        if (fd >= 0)
            ::close(fd);
    }
    // Makes one read of at most 512 bytes. End of file, an error and "no data yet" all come back
    // as an empty string.
    std::string drain() const
    {
        char buffer[512];
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        return n > 0 ? std::string(buffer, static_cast<size_t>(n)) : std::string();
    }
    int fd;
};

} // namespace

TEST(Fifo, WriterOpensOnlyAFifoThatSomeoneReads)
{
    qnl::test::TempDir dir;
    const std::string fifo = dir / "fifo";
    ASSERT_EQ(0, Fifo::create(fifo, 0600, nullptr));
    const std::string idle = dir / "idle";
    ASSERT_EQ(0, Fifo::create(idle, 0600, nullptr));
    qnl::test::writeFile(dir / "file", "keep");
    ASSERT_EQ(0, ::symlink(fifo.c_str(), (dir / "link").c_str()));
    // Only this FIFO gets a reader. The one named idle has none, so a non-blocking open for
    // writing fails there with ENXIO.
    Reader reader(fifo);
    ASSERT_GE(reader.fd, 0);

    struct Case {
        std::string path;
        int expected;
    } cases[] = {
        {dir / "missing", ENOENT},
        {idle, ENXIO},
        {dir / "file", Fifo::kNotAFifo},
        {dir / "link", ELOOP},
        {fifo, 0},
    };
    for (const Case& c : cases) {
        FifoEnd end;
        EXPECT_EQ(c.expected, Fifo::openForWriting(c.path, end)) << c.path;
        EXPECT_EQ(c.expected == 0, end.isOpen()) << c.path;
    }
    EXPECT_EQ("keep", qnl::test::readFile(dir / "file"));
    EXPECT_EQ("", reader.drain()) << "nothing reached the FIFO through the link";
}

TEST(Fifo, WriteToAReaderThatWentAwayIsAnAnswerNotASignal)
{
    qnl::test::TempDir dir;
    const std::string fifo = dir / "fifo";
    ASSERT_EQ(0, Fifo::create(fifo, 0600, nullptr));
    FifoEnd end;
    {
        // The inner scope closes the only read end before the write below, while the write end
        // stays open.
        Reader reader(fifo);
        ASSERT_EQ(0, Fifo::openForWriting(fifo, end));
    }
    EXPECT_EQ(EPIPE, end.writeOnce("x", 2));
    // A SIGPIPE that was merely blocked during the write would still be pending here, and would
    // strike once it was unblocked.
    sigset_t pending;
    sigemptyset(&pending);
    sigpending(&pending);
    EXPECT_EQ(0, sigismember(&pending, SIGPIPE)) << "the signal this write caused is consumed";
}

// Threaded: a writer thread releases the blocking open.
TEST(FifoConcurrency, ReaderOpensOnlyTheFifoItCreated)
{
    qnl::test::TempDir dir;
    const std::string path = dir / "fifo";
    FifoIdentity made;
    ASSERT_EQ(0, Fifo::create(path, 0600, &made));
    ASSERT_NE(0u, made.inode);
    EXPECT_EQ(EEXIST, Fifo::create(path, 0600, nullptr));

    // Another FIFO put in its place (made while the first still exists, so it is surely
    // another file): the reader's open returns once a writer comes, and refuses it.
    ASSERT_EQ(0, Fifo::create(dir / "other", 0600, nullptr));
    // rename replaces the entry at path in one step, so made now describes a FIFO that the path no
    // longer names.
    ASSERT_EQ(0, ::rename((dir / "other").c_str(), path.c_str()));
    // Both opens block until the other end arrives, so the writer needs a thread of its own.
    // Opening in sequence on one thread would never return.
    std::thread writer([&] {
        const int fd = ::open(path.c_str(), O_WRONLY);
        if (fd >= 0)
            ::close(fd);
    });
    FifoEnd end;
    EXPECT_EQ(Fifo::kNotOurs, Fifo::openForReading(path, made, end));
    EXPECT_FALSE(end.isOpen());
    // The thread uses path by reference and must be finished before the entry is removed below.
    writer.join();

    // A file or a link put in its place.
    ASSERT_EQ(0, Fifo::removeEntry(path));
    qnl::test::writeFile(path, "planted");
    EXPECT_EQ(Fifo::kNotOurs, Fifo::openForReading(path, made, end));
    ASSERT_EQ(0, Fifo::removeEntry(path));
    // The target does not exist, so following the link would give ENOENT. ELOOP shows that the
    // link itself was refused.
    ASSERT_EQ(0, ::symlink((dir / "elsewhere").c_str(), path.c_str()));
    EXPECT_EQ(ELOOP, Fifo::openForReading(path, made, end));
}

TEST(Fifo, RemovesTheEntryNotWhatALinkPointsTo)
{
    qnl::test::TempDir dir;
    qnl::test::writeFile(dir / "target", "keep");
    ASSERT_EQ(0, ::symlink((dir / "target").c_str(), (dir / "link").c_str()));
    ASSERT_EQ(0, ::symlink((dir / "nowhere").c_str(), (dir / "dangling").c_str()));
    // The link's target is missing, so a true answer means that the link itself was looked at.
    EXPECT_TRUE(Fifo::entryExists(dir / "dangling"));
    EXPECT_EQ(0, Fifo::removeEntry(dir / "link"));
    EXPECT_EQ(0, Fifo::removeEntry(dir / "dangling"));
    EXPECT_FALSE(Fifo::entryExists(dir / "link"));
    EXPECT_FALSE(Fifo::entryExists(dir / "dangling"));
    EXPECT_EQ("keep", qnl::test::readFile(dir / "target"));
    EXPECT_EQ(ENOENT, Fifo::removeEntry(dir / "link"));
}
