// The proxy negotiations (SOCKS4, SOCKS5 with RFC 1928/1929, HTTP CONNECT)
// over a proxy played from memory: the exact request bytes, the replies in
// pieces, refusals, silence and closes.
#include "net/proxy/ProxyTunnel.h"

#include "platform/Errors.h"
#include "support/MemoryProxyPeer.h"

#include <functional>
#include <gtest/gtest.h>
#include <initializer_list>
#include <ostream>
#include <string>
#include <vector>

namespace {

using tavlo::test::MemoryProxyPeer;
using AtEnd = MemoryProxyPeer::AtEnd;

std::string Bytes(std::initializer_list<int> values) {
    std::string s;
    for (const int v : values)
        s += static_cast<char>(v);
    return s;
}

constexpr unsigned long kWaitMs = 750;

const std::string kSocks4Granted = Bytes({0x00, 0x5A, 0, 0, 0, 0, 0, 0});
const std::string kSocks5NoAuth = Bytes({0x05, 0x00});
const std::string kSocks5UserPass = Bytes({0x05, 0x02});
const std::string kSocks5AuthOk = Bytes({0x01, 0x00});
// Succeeded, bound to 10.1.2.3:4660.
const std::string kSocks5Ipv4Reply = Bytes({0x05, 0x00, 0x00, 0x01, 10, 1, 2, 3, 0x12, 0x34});
// Succeeded, bound to the name "proxy.example" port 1080.
const std::string kSocks5NameReply =
    Bytes({0x05, 0x00, 0x00, 0x03, 13}) + "proxy.example" + Bytes({0x04, 0x38});
// Succeeded, bound to an IPv6 address (RFC 1928 ATYP 4): 22 bytes.
const std::string kSocks5Ipv6Reply =
    Bytes({0x05, 0x00, 0x00, 0x04}) + std::string(15, '\0') + Bytes({1}) + Bytes({0x04, 0x38});
const std::string kSocks5Request110ByName =
    Bytes({0x05, 0x01, 0x00, 0x03, 16}) + "mail.example.org" + Bytes({0x00, 0x6E});

using Negotiation = std::function<int(MemoryProxyPeer&)>;

Negotiation Socks4(const char* host, int port) {
    return [=](MemoryProxyPeer& p) { return ProxyTunnel::Socks4(p, host, port, kWaitMs); };
}
Negotiation Socks5(const char* host, int port, const char* user = nullptr,
                   const char* password = nullptr) {
    return [=](MemoryProxyPeer& p) {
        return ProxyTunnel::Socks5(p, host, port, user, password, kWaitMs);
    };
}
Negotiation Http(const char* host, int port, const char* user = nullptr,
                 const char* password = nullptr, const char* agent = nullptr) {
    return [=](MemoryProxyPeer& p) {
        std::string reply;
        return ProxyTunnel::HttpConnect(p, host, port, reply, user, password, kWaitMs, agent);
    };
}

struct TunnelCase {
    const char* name;
    Negotiation negotiate;
    std::vector<std::string> proxyReply; // in the pieces it arrives in
    AtEnd atEnd;
    int expected;                 // 0 or the error number
    std::string expectedSent;     // the exact bytes the client sent
    std::string expectedUnread{}; // what the tunnel must leave unread
};

// ctest lists the case by its name, not by its bytes.
void PrintTo(const TunnelCase& c, std::ostream* os) {
    *os << c.name;
}

std::vector<TunnelCase> TunnelCases() {
    const int refusedByProxy = port::kErrBadNetResponse;
    return {
        {"Socks4RequestFor10.0.0.1Port110",
         Socks4("10.0.0.1", 110),
         {kSocks4Granted},
         AtEnd::Silence,
         0,
         Bytes({0x04, 0x01, 0x00, 0x6E, 0x0A, 0x00, 0x00, 0x01, 0x00})},
        {"Socks4GrantedReplyLeavesTheGreeting",
         Socks4("10.0.0.1", 110),
         {kSocks4Granted + "+OK ready\r\n"},
         AtEnd::Silence,
         0,
         Bytes({0x04, 0x01, 0x00, 0x6E, 0x0A, 0x00, 0x00, 0x01, 0x00}),
         "+OK ready\r\n"},
        {"Socks4Rejected",
         Socks4("10.0.0.1", 110),
         {Bytes({0x00, 0x5B, 0, 0, 0, 0, 0, 0})},
         AtEnd::Silence,
         refusedByProxy,
         Bytes({0x04, 0x01, 0x00, 0x6E, 0x0A, 0x00, 0x00, 0x01, 0x00})},
        {"Socks4ReplyWithWrongFirstByte",
         Socks4("10.0.0.1", 110),
         {Bytes({0x04, 0x5A, 0, 0, 0, 0, 0, 0})},
         AtEnd::Silence,
         refusedByProxy,
         Bytes({0x04, 0x01, 0x00, 0x6E, 0x0A, 0x00, 0x00, 0x01, 0x00})},
        {"Socks5NameIsSentForTheProxyToResolve",
         Socks5("mail.example.org", 110),
         {kSocks5NoAuth, kSocks5Ipv4Reply},
         AtEnd::Silence,
         0,
         Bytes({0x05, 0x01, 0x00}) + kSocks5Request110ByName},
        {"Socks5DottedAddressGoesAsIpv4",
         Socks5("192.168.7.9", 995),
         {kSocks5NoAuth, kSocks5Ipv4Reply},
         AtEnd::Silence,
         0,
         Bytes({0x05, 0x01, 0x00, 0x05, 0x01, 0x00, 0x01, 192, 168, 7, 9, 0x03, 0xE3})},
        {"Socks5CredentialsOfferedButNoAuthenticationChosen",
         Socks5("mail.example.org", 110, "user", "secret"),
         {kSocks5NoAuth, kSocks5Ipv4Reply},
         AtEnd::Silence,
         0,
         Bytes({0x05, 0x02, 0x00, 0x02}) + kSocks5Request110ByName},
        {"Socks5UserNameAndPassword",
         Socks5("mail.example.org", 110, "user", "secret"),
         {kSocks5UserPass, kSocks5AuthOk, kSocks5Ipv4Reply},
         AtEnd::Silence,
         0,
         Bytes({0x05, 0x02, 0x00, 0x02, 0x01, 4}) + "user" + Bytes({6}) + "secret" +
             kSocks5Request110ByName},
        {"Socks5CredentialsRefused",
         Socks5("mail.example.org", 110, "user", "wrong"),
         {kSocks5UserPass, Bytes({0x01, 0x01})},
         AtEnd::Silence,
         port::kErrAccessDenied,
         Bytes({0x05, 0x02, 0x00, 0x02, 0x01, 4}) + "user" + Bytes({5}) + "wrong"},
        {"Socks5NoAcceptableMethod",
         Socks5("mail.example.org", 110, "user", "secret"),
         {Bytes({0x05, 0xFF})},
         AtEnd::Silence,
         port::kErrSocketConnRefused,
         Bytes({0x05, 0x02, 0x00, 0x02})},
        {"Socks5PasswordMethodWithoutCredentials",
         Socks5("mail.example.org", 110),
         {kSocks5UserPass},
         AtEnd::Silence,
         port::kErrSocketConnRefused,
         Bytes({0x05, 0x01, 0x00})},
        {"Socks5NameReplyInSmallPieces",
         Socks5("mail.example.org", 110),
         {kSocks5NoAuth, kSocks5NameReply.substr(0, 1), kSocks5NameReply.substr(1, 3),
          kSocks5NameReply.substr(4, 1), kSocks5NameReply.substr(5, 7),
          kSocks5NameReply.substr(12) + "+OK ready\r\n"},
         AtEnd::Silence,
         0,
         Bytes({0x05, 0x01, 0x00}) + kSocks5Request110ByName,
         "+OK ready\r\n"},
        {"Socks5Ipv6BoundAddressIsReadWhole",
         Socks5("mail.example.org", 110),
         {kSocks5NoAuth, kSocks5Ipv6Reply + "+OK ready\r\n"},
         AtEnd::Silence,
         0,
         Bytes({0x05, 0x01, 0x00}) + kSocks5Request110ByName,
         "+OK ready\r\n"},
        {"Socks5UnknownAddressType",
         Socks5("mail.example.org", 110),
         {kSocks5NoAuth, Bytes({0x05, 0x00, 0x00, 0x07, 1, 2, 3, 4, 5, 6})},
         AtEnd::Silence,
         port::kErrInvalidParameter,
         Bytes({0x05, 0x01, 0x00}) + kSocks5Request110ByName},
        {"Socks5TargetRefused",
         Socks5("mail.example.org", 110),
         {kSocks5NoAuth, Bytes({0x05, 0x05, 0x00, 0x01, 0, 0, 0, 0, 0, 0})},
         AtEnd::Silence,
         refusedByProxy,
         Bytes({0x05, 0x01, 0x00}) + kSocks5Request110ByName},
        {"HttpStatus200ThenEmptyLine",
         Http("mail.example.org", 993),
         {"HTTP/1.1 200 Connection established\r\n\r\n* OK IMAP\r\n"},
         AtEnd::Silence,
         0,
         "CONNECT mail.example.org:993 HTTP/1.0\r\n\r\n",
         "* OK IMAP\r\n"},
        {"HttpStatus407",
         Http("mail.example.org", 993),
         {"HTTP/1.1 407 Proxy Authentication Required\r\nProxy-Authenticate: Basic\r\n\r\n"},
         AtEnd::Silence,
         port::kErrConnectionRefused,
         "CONNECT mail.example.org:993 HTTP/1.0\r\n\r\n"},
        {"HttpReplyWithoutBlankIsAccepted",
         Http("10.0.0.1", 110),
         {"OK\r\n\r\n"},
         AtEnd::Silence,
         0,
         "CONNECT 10.0.0.1:110 HTTP/1.0\r\n\r\n"},
        {"HttpUserAgentAddsOneLine",
         Http("10.0.0.1", 110, nullptr, nullptr, "Tavlo/1.8"),
         {"HTTP/1.0 200 OK\r\n\r\n"},
         AtEnd::Silence,
         0,
         "CONNECT 10.0.0.1:110 HTTP/1.0\r\nUser-Agent: Tavlo/1.8\r\n\r\n"},
        {"HttpBasicCredentials",
         Http("10.0.0.1", 110, "Aladdin", "open sesame"),
         {"HTTP/1.0 200 OK\r\n\r\n"},
         AtEnd::Silence,
         0,
         "CONNECT 10.0.0.1:110 HTTP/1.0\r\n"
         "Proxy-authorization: Basic QWxhZGRpbjpvcGVuIHNlc2FtZQ==\r\n\r\n"},
        {"HttpReplyByteByByte",
         Http("10.0.0.1", 110),
         {"H", "TTP/1.0 2", "00 OK\r", "\n", "\r", "\n+OK"},
         AtEnd::Silence,
         0,
         "CONNECT 10.0.0.1:110 HTTP/1.0\r\n\r\n",
         "+OK"},
        {"HttpOversizedReplyHead",
         Http("10.0.0.1", 110),
         {"HTTP/1.0 200 OK\r\n" + std::string(ProxyTunnel::kMaxHttpReply, 'x')},
         AtEnd::Silence,
         port::kErrMessageTooLong,
         "CONNECT 10.0.0.1:110 HTTP/1.0\r\n\r\n"},
    };
}

class ProxyTunnelCases : public ::testing::TestWithParam<TunnelCase> {};

TEST_P(ProxyTunnelCases, SendsExactlyAndReadsOnlyTheReply) {
    const TunnelCase& c = GetParam();
    MemoryProxyPeer peer(c.proxyReply, c.atEnd);
    EXPECT_EQ(c.negotiate(peer), c.expected);
    EXPECT_EQ(peer.Sent(), c.expectedSent);
    if (c.expected == 0) {
        EXPECT_EQ(peer.Unread(), c.expectedUnread);
    }
    EXPECT_EQ(peer.LastTimeoutMs(), kWaitMs);
}

INSTANTIATE_TEST_SUITE_P(Replies, ProxyTunnelCases, ::testing::ValuesIn(TunnelCases()),
                         [](const auto& info) {
                             std::string name = info.param.name;
                             for (char& ch : name) {
                                 if (ch == '.')
                                     ch = '_';
                             }
                             return name;
                         });

// A proxy that stays silent, or closes, at each point of each negotiation.
TEST(ProxyTunnel, SilenceTimesOutAndACloseIsAGracefulDisconnect) {
    struct Cut {
        const char* name;
        Negotiation negotiate;
        std::vector<std::string> before; // what the proxy says before it stops
    };
    const Cut cuts[] = {
        {"socks4 no reply", Socks4("10.0.0.1", 110), {}},
        {"socks4 half reply", Socks4("10.0.0.1", 110), {kSocks4Granted.substr(0, 5)}},
        {"socks5 no method", Socks5("mail.example.org", 110), {}},
        {"socks5 no auth status", Socks5("h", 1, "u", "p"), {kSocks5UserPass}},
        {"socks5 no reply", Socks5("mail.example.org", 110), {kSocks5NoAuth}},
        {"socks5 reply cut in the name",
         Socks5("mail.example.org", 110),
         {kSocks5NoAuth, kSocks5NameReply.substr(0, 9)}},
        {"http no reply", Http("10.0.0.1", 110), {}},
        {"http head without its empty line", Http("10.0.0.1", 110), {"HTTP/1.0 200 OK\r\n"}},
    };
    for (const Cut& cut : cuts) {
        MemoryProxyPeer silent(cut.before, AtEnd::Silence);
        EXPECT_EQ(cut.negotiate(silent), port::kErrTimeout) << cut.name;
        MemoryProxyPeer closing(cut.before, AtEnd::Close);
        EXPECT_EQ(cut.negotiate(closing), port::kErrGracefulDisconnect) << cut.name;
    }
}

TEST(ProxyTunnel, OverlongOrUnsafeArgumentsSendNothingFurther) {
    const std::string longName(256, 'a');
    const std::string longest(255, 'a');
    {
        MemoryProxyPeer peer({kSocks5UserPass}, AtEnd::Silence);
        EXPECT_EQ(ProxyTunnel::Socks5(peer, "h", 1, longName.c_str(), "p", kWaitMs),
                  port::kErrInvalidParameter);
        EXPECT_EQ(peer.Sent(), Bytes({0x05, 0x02, 0x00, 0x02})); // no credentials went out
    }
    {
        MemoryProxyPeer peer({kSocks5UserPass}, AtEnd::Silence);
        EXPECT_EQ(ProxyTunnel::Socks5(peer, "h", 1, "u", longName.c_str(), kWaitMs),
                  port::kErrInvalidParameter);
        EXPECT_EQ(peer.Sent(), Bytes({0x05, 0x02, 0x00, 0x02}));
    }
    {
        MemoryProxyPeer peer({kSocks5NoAuth}, AtEnd::Silence);
        EXPECT_EQ(ProxyTunnel::Socks5(peer, longName.c_str(), 1, nullptr, nullptr, kWaitMs),
                  port::kErrInvalidParameter);
        EXPECT_EQ(peer.Sent(), Bytes({0x05, 0x01, 0x00}));
    }
    {
        // 255 bytes is the most a length byte says, and is sent.
        MemoryProxyPeer peer({kSocks5NoAuth, kSocks5Ipv4Reply}, AtEnd::Silence);
        EXPECT_EQ(ProxyTunnel::Socks5(peer, longest.c_str(), 1, nullptr, nullptr, kWaitMs), 0);
        EXPECT_EQ(peer.Sent().size(), 3u + 7u + 255u);
    }
    // A target or User-Agent that would end the request line or add a header.
    for (const auto& [host, agent] : std::vector<std::pair<const char*, const char*>>{
             {"evil.example:1 HTTP/1.0\r\nX-Injected: 1\r\n", nullptr},
             {"a b", nullptr},
             {"10.0.0.1", "Tavlo\r\nX-Injected: 1"}}) {
        MemoryProxyPeer peer({"HTTP/1.0 200 OK\r\n\r\n"}, AtEnd::Silence);
        std::string reply;
        EXPECT_EQ(
            ProxyTunnel::HttpConnect(peer, host, 110, reply, nullptr, nullptr, kWaitMs, agent),
            port::kErrInvalidParameter);
        EXPECT_TRUE(peer.Sent().empty());
    }
}

TEST(ProxyTunnel, HttpReplyHeadIsHandedBackAndStatusIsReadAsANumber) {
    struct StatusCase {
        std::string head;
        int expected;
    };
    const StatusCase cases[] = {
        {"HTTP/1.1 200 Connection established\r\nVia: x\r\n\r\n", 0},
        {"HTTP/1.1  200\r\n\r\n", 0}, // leading blanks skipped, as atoi does
        {"HTTP/1.1 2000 OK\r\n\r\n", port::kErrConnectionRefused},
        {"HTTP/1.1 403 Forbidden\r\n\r\n", port::kErrConnectionRefused},
        {"HTTP/1.1 -200 Odd\r\n\r\n", port::kErrConnectionRefused},
        {"HTTP/1.1 99999999999999999999200\r\n\r\n", port::kErrConnectionRefused},
        {"HTTP/1.1 abc\r\n\r\n", port::kErrConnectionRefused},
    };
    for (const StatusCase& c : cases) {
        MemoryProxyPeer peer({c.head + "tail"}, AtEnd::Silence);
        std::string reply;
        EXPECT_EQ(ProxyTunnel::HttpConnect(peer, "h", 1, reply, nullptr, nullptr, kWaitMs, nullptr),
                  c.expected)
            << c.head;
        EXPECT_EQ(reply, c.head);
        EXPECT_EQ(peer.Unread(), "tail");
    }
}

TEST(ProxyTunnel, OpenFollowsTheKindAndSendsCredentialsOnlyWithAUser) {
    ProxyServer server;
    server.host = "proxy.example";
    server.port = 1080;
    {
        MemoryProxyPeer peer({}, AtEnd::Silence);
        EXPECT_EQ(ProxyTunnel::Open(peer, server, "10.0.0.1", 110, kWaitMs), 0);
        EXPECT_TRUE(peer.Sent().empty()); // direct: nothing to negotiate
    }
    server.kind = ProxyKind::Socks4;
    {
        MemoryProxyPeer peer({kSocks4Granted}, AtEnd::Silence);
        EXPECT_EQ(ProxyTunnel::Open(peer, server, "10.0.0.1", 110, kWaitMs), 0);
        EXPECT_EQ(peer.Sent(), Bytes({0x04, 0x01, 0x00, 0x6E, 0x0A, 0x00, 0x00, 0x01, 0x00}));
    }
    server.kind = ProxyKind::Socks5;
    server.password = "only a password";
    {
        MemoryProxyPeer peer({kSocks5NoAuth, kSocks5Ipv4Reply}, AtEnd::Silence);
        EXPECT_EQ(ProxyTunnel::Open(peer, server, "mail.example.org", 110, kWaitMs), 0);
        EXPECT_EQ(peer.Sent().substr(0, 3), Bytes({0x05, 0x01, 0x00}));
    }
    server.kind = ProxyKind::HttpConnect;
    server.user = "u";
    server.password = "p";
    {
        MemoryProxyPeer peer({"HTTP/1.0 200 OK\r\n\r\n"}, AtEnd::Silence);
        EXPECT_EQ(ProxyTunnel::Open(peer, server, "10.0.0.1", 110, kWaitMs, "UA"), 0);
        EXPECT_EQ(peer.Sent(), "CONNECT 10.0.0.1:110 HTTP/1.0\r\n"
                               "Proxy-authorization: Basic dTpw\r\nUser-Agent: UA\r\n\r\n");
    }
}

TEST(ProxyTunnel, WipeBytesZeroesTheBuffer) {
    std::string secret = "hunter2";
    WipeBytes(secret.data(), secret.size());
    EXPECT_EQ(secret, std::string(7, '\0'));
}

} // namespace
