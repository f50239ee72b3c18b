// The "Proxy" value: its forms, percent decoding, the masked display, the
// stored value in effect (a broken one means direct, reported once), and
// what it sets on a POP3 session.
#include "config/ProxySetting.h"

#include "config/OptionsDialog.h"
#include "net/pop3/Pop3Connection.h"
#include "support/MemoryProfileStore.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

using tavlo::test::MemoryProfileStore;

struct Parsed {
    const char* text;
    ProxyKind kind;
    const char* host;
    int port;
    std::string user;
    std::string password;
};

TEST(ProxySetting, AcceptedFormsGiveTheirFields) {
    const Parsed cases[] = {
        {"", ProxyKind::Direct, "", 0, "", ""},
        {"socks4://127.0.0.1:1080", ProxyKind::Socks4, "127.0.0.1", 1080, "", ""},
        {"SOCKS5://proxy.example.org:1", ProxyKind::Socks5, "proxy.example.org", 1, "", ""},
        {"socks5://alice@proxy:65535", ProxyKind::Socks5, "proxy", 65535, "alice", ""},
        {"socks5://alice:s3cret@proxy:1080", ProxyKind::Socks5, "proxy", 1080, "alice", "s3cret"},
        {"http://a%40b:p%3Aw%25d%20x@proxy_1:3128", ProxyKind::HttpConnect, "proxy_1", 3128, "a@b",
         "p:w%d x"},
        {"http://u:@proxy:8080", ProxyKind::HttpConnect, "proxy", 8080, "u", ""},
        {"http://u:a:b@proxy:8080", ProxyKind::HttpConnect, "proxy", 8080, "u", "a:b"},
        {"http://%C3%A5sa:%FF@proxy:8080", ProxyKind::HttpConnect, "proxy", 8080, "\xC3\xA5sa",
         "\xFF"},
    };
    for (const Parsed& c : cases) {
        ProxyServer s;
        s.port = -7; // must be replaced
        ASSERT_TRUE(ParseProxySetting(c.text, s)) << c.text;
        EXPECT_EQ(s.kind, c.kind) << c.text;
        EXPECT_EQ(s.host, c.host) << c.text;
        EXPECT_EQ(s.port, c.port) << c.text;
        EXPECT_EQ(s.user, c.user) << c.text;
        EXPECT_EQ(s.password, c.password) << c.text;
    }
}

TEST(ProxySetting, AnythingElseIsRefusedAndLeavesTheServerAlone) {
    const std::string longCredential(256, 'a');
    const std::string refused[] = {
        "127.0.0.1:1080",
        "socks://proxy:1080",
        "https://proxy:443",
        "socks5://proxy",
        "socks5://proxy:",
        "socks5://proxy:0",
        "socks5://proxy:65536",
        "socks5://proxy:+80",
        "socks5://proxy:80/",
        "socks5://proxy:80/path",
        "socks5://:80",
        "socks5://pro xy:80",
        "socks5://proxy:80\n",
        "socks5://[::1]:80",
        "socks4://user@proxy:1080",
        "socks5://@proxy:1080",
        "socks5://:pw@proxy:1080",
        "socks5://us er@proxy:1080",
        "socks5://u%4@proxy:1080",
        "socks5://u%zz@proxy:1080",
        "socks5://u%00@proxy:1080",
        "socks5://u/x@proxy:1080",
        "socks5://" + longCredential + "@proxy:1080",
        "socks5://u:" + longCredential + "@proxy:1080",
        " socks5://proxy:1080",
    };
    for (const std::string& text : refused) {
        ProxyServer s;
        s.host = "kept";
        EXPECT_FALSE(ParseProxySetting(text, s)) << text;
        EXPECT_EQ(s.host, "kept") << text;
    }
    // 255 bytes decoded is the most a SOCKS5 length byte allows.
    ProxyServer s;
    EXPECT_TRUE(ParseProxySetting("socks5://" + std::string(255, 'a') + "@p:1", s));
}

TEST(ProxySetting, FormatRoundTripsAndMasksThePassword) {
    ProxyServer s;
    s.kind = ProxyKind::HttpConnect;
    s.host = "proxy.example";
    s.port = 3128;
    s.user = "a@b c";
    s.password = "p:w/%\xFF";
    const std::string text = FormatProxySetting(s);
    EXPECT_EQ(text, "http://a%40b%20c:p%3Aw%2F%25%FF@proxy.example:3128");
    ProxyServer back;
    ASSERT_TRUE(ParseProxySetting(text, back));
    EXPECT_EQ(back.kind, s.kind);
    EXPECT_EQ(back.host, s.host);
    EXPECT_EQ(back.port, s.port);
    EXPECT_EQ(back.user, s.user);
    EXPECT_EQ(back.password, s.password);

    EXPECT_EQ(FormatProxySetting(s, true), "http://a%40b%20c:****@proxy.example:3128");
    s.password.clear();
    EXPECT_EQ(FormatProxySetting(s, true), "http://a%40b%20c@proxy.example:3128");
    s.kind = ProxyKind::Socks4;
    EXPECT_EQ(FormatProxySetting(s, true), "socks4://proxy.example:3128");
    EXPECT_EQ(FormatProxySetting(ProxyServer{}), "");
}

TEST(ProxySetting, StoredValueInEffectABrokenOneIsDirectAndReportedOnce) {
    MemoryProfileStore store;
    std::vector<std::string> reports;
    const auto report = [&reports](const std::string& line) { reports.push_back(line); };

    EXPECT_TRUE(ReadProxySetting(store, report).IsDirect()); // absent
    store.SetString("App", "Proxy", "socks5://u:pw@127.0.0.1:1080");
    const ProxyServer read = ReadProxySetting(store, report);
    EXPECT_EQ(read.kind, ProxyKind::Socks5);
    EXPECT_EQ(read.password, "pw");
    EXPECT_TRUE(reports.empty());

    store.SetString("App", "Proxy", "socks5://u:topsecret@127.0.0.1"); // no port
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(ReadProxySetting(store, report).IsDirect());
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_NE(reports[0].find("Proxy"), std::string::npos);
    EXPECT_EQ(reports[0].find("topsecret"), std::string::npos); // never shown

    // The settings table lists it masked, and a broken one as direct.
    const EditableSetting* setting = FindEditableSetting("Proxy");
    ASSERT_NE(setting, nullptr);
    EXPECT_EQ(SettingValueInEffect(store, *setting, "/x/tavlo"), "");
    store.SetString("App", "Proxy", "socks5://u:topsecret@127.0.0.1:1080");
    EXPECT_EQ(SettingValueInEffect(store, *setting, "/x/tavlo"), "socks5://u:****@127.0.0.1:1080");
    EXPECT_EQ(SettingValueProblem(*setting, "socks5://u:p@h:1"), "");
    EXPECT_EQ(SettingValueProblem(*setting, ""), "");
    EXPECT_NE(SettingValueProblem(*setting, "socks5://h"), "");
}

TEST(ProxySetting, UseProxySetsTheSessionsProxyMembers) {
    CPop3Connection pop;
    ProxyServer s;
    ASSERT_TRUE(ParseProxySetting("http://u:p@proxy:3128", s));
    UseProxy(pop, s);
    EXPECT_EQ(pop.m_nProxyKind, 3);
    EXPECT_EQ(pop.m_strProxyHost, "proxy");
    EXPECT_EQ(pop.m_nProxyPort, 3128);
    EXPECT_EQ(pop.m_strProxyUser, "u");
    EXPECT_EQ(pop.m_strProxyPassword, "p");
    UseProxy(pop, ProxyServer{});
    EXPECT_EQ(pop.m_nProxyKind, 0);
}

} // namespace
