// A database server that cannot be reached: the connection's reason says what to check (the server
// running, the host and port of velquin.ini) before the client library's own text.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "platform/db.h"

namespace {

// A loopback port held by this test and listened on by nobody: a connection to it is refused.
class RefusingPort {
public:
    RefusingPort() {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        if (fd_ >= 0 && ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
            ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len) == 0)
            port_ = ntohs(a.sin_port);
    }
    ~RefusingPort() {
        if (fd_ >= 0) ::close(fd_);
    }
    unsigned port() const { return port_; }

private:
    int fd_ = -1;
    unsigned port_ = 0;
};

TEST(DbUnreachable, AServerThatCannotBeReachedSaysWhatToCheckBeforeTheServersText) {
    RefusingPort refusing;
    ASSERT_NE(refusing.port(), 0u);
    velq::DbParams p;
    p.host = "127.0.0.1";
    p.port = refusing.port();
    p.user = "velquin";
    p.password = "segredo";
    p.connectTimeout = 5;
    std::string error;
    EXPECT_EQ(velq::DbConnection::open(p, &error), nullptr);
    const std::string advice = "Não foi possível alcançar o servidor de banco de dados em 127.0.0.1, porta " +
                               std::to_string(refusing.port()) +
                               ".\r\nVerifique se o servidor está em funcionamento e se database/host e database/port em "
                               "velquin.ini apontam para ele.\r\n";
    EXPECT_EQ(error.rfind(advice, 0), 0u) << error;
    EXPECT_EQ(error.substr(advice.size()).rfind("2003-", 0), 0u) << error;
    EXPECT_EQ(error.find("segredo"), std::string::npos) << "the password is never told";
}

}  // namespace
