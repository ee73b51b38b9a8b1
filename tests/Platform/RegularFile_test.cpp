/*
 * Sets up different kinds of path in a temporary directory and checks what readRegularFile answers
 * for them: a status, the bytes and, for a refused file, the errno. The first test covers what may
 * stand at a path, the others the size limit and permissions. Each test fills a directory of its
 * own, so none depends on files left by another.
 */
#include "platform/RegularFile.h"
#include "TestUtils.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

using qnl::platform::readRegularFile;
using Status = qnl::platform::RegularFile::Status;

namespace {

TEST(RegularFile, WhateverStandsAtThePathGivesAnAnswerAtOnce)
{
    qnl::test::TempDir dir;
    qnl::test::writeFile(dir / "file", std::string("a\0b\n", 4));
    qnl::test::writeFile(dir / "empty", "");
    ASSERT_EQ(0, ::mkdir((dir / "folder").c_str(), 0700));
    ASSERT_EQ(0, ::mkfifo((dir / "fifo").c_str(), 0600));
    ASSERT_EQ(0, ::symlink("file", (dir / "link").c_str()));
    ASSERT_EQ(0, ::symlink("nowhere", (dir / "dangling").c_str()));
    const int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string socketPath = dir / "socket";
    // Strictly smaller, because copy() adds no terminator: a zero byte left from the zeroed
    // address has to end the path.
    ASSERT_LT(socketPath.size(), sizeof address.sun_path);
    socketPath.copy(address.sun_path, socketPath.size());
    ASSERT_EQ(0, ::bind(sock, reinterpret_cast<const sockaddr*>(&address), sizeof address));

    // Links count as their target: link yields the 4 bytes of file, dangling is Missing. So is
    // file/below, whose parent is a plain file.
    const struct {
        std::string path;
        Status status;
        std::string bytes;
    } cases[] = {
        {dir / "file", Status::Read, std::string("a\0b\n", 4)},
        {dir / "empty", Status::Read, ""},
        {dir / "link", Status::Read, std::string("a\0b\n", 4)},
        {dir / "missing", Status::Missing, ""},
        {dir / "file/below", Status::Missing, ""},
        {dir / "dangling", Status::Missing, ""},
        {dir / "folder", Status::NotRegular, ""},
        {dir / "fifo", Status::NotRegular, ""},
        {socketPath, Status::NotRegular, ""},
        {"/dev/zero", Status::NotRegular, ""},
    };
    for (const auto& c : cases) {
        // Nobody writes to the fifo, so a blocking open for reading would hang here, and /dev/zero
        // has no end to read up to.
        const auto result = readRegularFile(c.path);
        EXPECT_EQ(c.status, result.status) << c.path;
        EXPECT_EQ(c.bytes, result.bytes) << c.path;
    }
    ::close(sock);
}

TEST(RegularFile, LimitKeepsNothingOfALargerFile)
{
    qnl::test::TempDir dir;
    qnl::test::writeFile(dir / "file", std::string(200000, 'x'));
    // The limit is inclusive: 200000 bytes pass at 200000 and are refused at 199999.
    EXPECT_EQ(Status::Read, readRegularFile(dir / "file", 200000).status);
    const auto over = readRegularFile(dir / "file", 199999);
    EXPECT_EQ(Status::TooLarge, over.status);
    EXPECT_TRUE(over.bytes.empty());
}

TEST(RegularFile, UnreadableFileCarriesItsError)
{
    qnl::test::TempDir dir;
    qnl::test::writeFile(dir / "secret", "x");
    ASSERT_EQ(0, ::chmod((dir / "secret").c_str(), 0));
    ASSERT_EQ(0, ::chmod(dir.path().c_str(), 0755));
    // Root may read a file of mode 0, so the check runs under an ordinary account and reports back
    // through an exit code.
    EXPECT_EQ(0, qnl::test::exitCodeAsOrdinaryUser([&] {
        const auto result = readRegularFile(dir / "secret");
        return result.status == Status::Unreadable && result.error == EACCES ? 0 : 1;
    }));
}

} // namespace
