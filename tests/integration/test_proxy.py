#!/usr/bin/env python3
"""End-to-end tests of the "Proxy" setting through the Linux front end.

    test_proxy.py [TAVLO_BIN] [unittest options]

`tavlo settings set Proxy` checks the form, `tavlo settings list` never shows
the password, and `tavlo check` / `tavlo accounts test` reach a real Dovecot
through real proxies (scripts/proxy_harness.py: dante, microsocks,
tinyproxy). The servers are those named by $TAVLO_DOVECOT_ENV and
$TAVLO_PROXY_ENV (the ctest fixture "dovecot" sets both); without them the
module starts private instances of its own. This module owns the mailbox of
walt.
"""

import os
import shutil
import socket
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.join(REPO, "scripts"))
sys.path.insert(0, HERE)

import dovecot_harness as harness  # noqa: E402
import proxy_harness  # noqa: E402
import test_check_pop3 as cli  # noqa: E402

USER = "walt"
PROXIES = None
_OWN_DIRS = []


def setUpModule():
    global PROXIES
    cli.setUpModule()
    env_file = os.environ.get("TAVLO_PROXY_ENV")
    if env_file and os.path.exists(env_file):
        PROXIES = proxy_harness.load_env(env_file)
    else:
        folder = tempfile.mkdtemp(prefix="tavlo-proxies-")
        _OWN_DIRS.append(folder)
        PROXIES = proxy_harness.start(folder, cli.SERVER["dir"])
    # The fixture's harness added walt; a private Dovecot may lack him.
    if USER not in cli.SERVER["users"]:
        harness.add_user(cli.SERVER["dir"], USER, proxy_harness.PROXY_TEST_USERS[USER])
        cli.SERVER = harness.load_env(cli.SERVER["dir"])


def tearDownModule():
    for folder in _OWN_DIRS:
        proxy_harness.stop(folder)
        shutil.rmtree(folder, ignore_errors=True)
    cli.tearDownModule()


def text(data):
    return data.decode("latin-1")


def closed_port():
    with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def url(name, password=None):
    info = PROXIES["proxies"][name]
    if password is None:
        return info["url"]
    return info["url"].replace(proxy_harness._quote(info["password"]),
                               proxy_harness._quote(password))


class ProxySettingCommandsTest(cli.TavloTestCase):
    def listed(self):
        result = self.home.run("settings", "list")
        self.assertEqual(result.returncode, 0, text(result.stderr))
        return dict(line.split("\t") for line in text(result.stdout).splitlines())

    def test_valid_urls_are_stored_and_listed_with_the_password_masked(self):
        cases = [
            ("socks4://127.0.0.1:1080", "socks4://127.0.0.1:1080"),
            ("socks5://proxy.example:1080", "socks5://proxy.example:1080"),
            ("socks5://user@proxy.example:1080", "socks5://user@proxy.example:1080"),
            ("socks5://us%20er:pa%3Ass%40w0rd@proxy.example:1080",
             "socks5://us%20er:****@proxy.example:1080"),
            ("http://u:hunter2@127.0.0.1:3128", "http://u:****@127.0.0.1:3128"),
            ("", ""),
        ]
        for value, shown in cases:
            with self.subTest(value=value):
                result = self.home.run("settings", "set", "Proxy", value)
                self.assertEqual(result.returncode, 0, text(result.stderr))
                self.assertEqual(self.listed()["Proxy"], shown)
                listing = self.home.run("settings", "list").stdout
                for secret in (b"hunter2", b"pa%3Ass", b"pa:ss"):
                    self.assertNotIn(secret, listing)

    def test_malformed_urls_are_refused_with_a_message_and_store_nothing(self):
        self.home.run("settings", "set", "Proxy", "socks5://127.0.0.1:1080")
        before = self.home.snapshot()
        for value in ["127.0.0.1:1080", "socks5://127.0.0.1", "socks5://127.0.0.1:0",
                      "https://127.0.0.1:443", "socks4://user:pw@127.0.0.1:1080",
                      "socks5://u%zz@127.0.0.1:1080", "http://127.0.0.1:3128/path",
                      "socks5://127.0.0.1:1080\n"]:
            with self.subTest(value=value):
                result = self.home.run("settings", "set", "Proxy", value)
                self.assertEqual(result.returncode, 1)
                self.assertEqual(result.stdout, b"")
                self.assertIn(b"Proxy takes socks4://HOST:PORT", result.stderr)
                self.assertEqual(self.home.snapshot(), before)


class CheckThroughProxyTest(cli.TavloTestCase):
    def setUp(self):
        super().setUp()
        self.mailbox(USER, 2)
        password = cli.SERVER["users"][USER]["password"]
        self.home.add_account(self, "Pop", USER, password, cli.SERVER["ports"]["pop3s"],
                              use_tls=True, host="localhost")
        result = self.home.run("accounts", "add", "--name", "Imap", "--server",
                               "localhost:%d" % cli.SERVER["ports"]["imaps"], "--user", USER,
                               "--type", "IMAP", "--ssl", password=password)
        self.assertEqual(result.returncode, 0, text(result.stderr))

    def set_proxy(self, value):
        result = self.home.run("settings", "set", "Proxy", value)
        self.assertEqual(result.returncode, 0, text(result.stderr))

    def test_check_and_account_test_go_through_every_proxy(self):
        for name in ("socks4", "socks5", "socks5_auth", "http"):
            with self.subTest(proxy=name):
                self.set_proxy(url(name))
                self.assertEqual(self.check(), b"Pop 2 mail.\nImap 2 mail.\n")
                for account in ("Pop", "Imap"):
                    result = self.home.run("accounts", "test", "--name", account)
                    self.assertEqual(result.returncode, 0, text(result.stdout + result.stderr))

    def test_wrong_credentials_and_a_stopped_proxy_reach_no_account(self):
        stopped = "socks5://127.0.0.1:%d" % closed_port()
        for value in (url("socks5_auth", "wrong"), url("http", "wrong"), stopped):
            with self.subTest(proxy=value):
                self.set_proxy(value)
                result = self.home.run("check", timeout=120)
                self.assertEqual(result.returncode, 0, text(result.stderr))
                # No mail is reported; the IMAP account's failure shows as
                # the window's connection error box (on standard error).
                self.assertEqual(result.stdout, b"")
                self.assertIn(b"Imap: Connection error!", result.stderr)
                for account in ("Pop", "Imap"):
                    result = self.home.run("accounts", "test", "--name", account)
                    self.assertEqual(result.returncode, 1, text(result.stdout))

    def test_a_malformed_stored_value_means_direct_and_is_reported_once(self):
        self.set_proxy("socks5://127.0.0.1:1080")
        settings = os.path.join(self.home.path, "settings.reg")
        with open(settings, encoding="latin-1") as f:
            content = f.read()
        broken = content.replace('"socks5://127.0.0.1:1080"', '"socks5://u:topsecret@nowhere"')
        self.assertNotEqual(broken, content)
        with open(settings, "w", encoding="latin-1") as f:
            f.write(broken)
        result = self.home.run("check")
        self.assertEqual(result.returncode, 0, text(result.stderr))
        self.assertEqual(result.stdout, b"Pop 2 mail.\nImap 2 mail.\n")
        self.assertEqual(text(result.stderr).count("Proxy setting is not a proxy URL"), 1)
        self.assertNotIn(b"topsecret", result.stderr)
        self.assertEqual(self.home.run("settings", "list").returncode, 0)


def main():
    def set_binary(binary):
        cli.TAVLO = binary
    return cli.run_tests("test_proxy.py", set_binary)


if __name__ == "__main__":
    sys.exit(main())
