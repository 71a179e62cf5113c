// A company network end to end: setups and the agent over HTTPS from a
// server whose certificate comes from a test CA this prefix trusts, bad
// certificates refused, and a proxy that wants a sign-in. The servers run
// on 127.0.0.1, started by tests/e2e/corpnet.sh (which also runs these
// tests): their ports and the CA are in the environment.
#include "e2e/agent_cycle.h"
#include "e2e/download_stub.h"
#include "support/Files.h"

#include <wincrypt.h>

#include <cstdio>
#include <cstdlib>

using namespace e2e;

namespace {

constexpr const char* kInternetSettings =
    "Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings";

std::string Env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

// A folder served by every test server.
std::string Www(const std::string& name) {
  return WinePath(Env("VEL_CORP_DIR") + "/www/" + name);
}

// An address on one of the servers. HTTPS goes to "localhost": the
// certificates name it and 127.0.0.1, and Wine matches names only.
std::string Url(const std::string& scheme, const char* server, const std::string& path) {
  const char* host = scheme == "https" ? "localhost" : "127.0.0.1";
  return scheme + "://" + host + ":" + Env((std::string("VEL_CORP_") + server).c_str()) + path;
}

// The test CA in the prefix's root store (the machine's, which asks no
// one), or out of it again. Wine keeps a certificate deleted from that
// store in the registry, so it goes by its registry key.
void TrustTestCa(bool trust) {
  const std::string pem = ReadAll(WinePath(Env("VEL_CORP_DIR") + "/ca.pem"));
  BYTE der[4096];
  DWORD n = sizeof der;
  ASSERT_TRUE(CryptStringToBinaryA(pem.c_str(), static_cast<DWORD>(pem.size()),
                                   CRYPT_STRING_BASE64HEADER, der, &n, nullptr, nullptr));
  if (trust) {
    HCERTSTORE root =
        CertOpenStore(CERT_STORE_PROV_SYSTEM_A, 0, 0, CERT_SYSTEM_STORE_LOCAL_MACHINE, "Root");
    ASSERT_NE(root, nullptr);
    EXPECT_TRUE(CertAddEncodedCertificateToStore(root, X509_ASN_ENCODING, der, n,
                                                 CERT_STORE_ADD_REPLACE_EXISTING, nullptr));
    CertCloseStore(root, 0);
    return;
  }
  PCCERT_CONTEXT cert = CertCreateCertificateContext(X509_ASN_ENCODING, der, n);
  ASSERT_NE(cert, nullptr);
  BYTE hash[20];
  DWORD size = sizeof hash;
  ASSERT_TRUE(CertGetCertificateContextProperty(cert, CERT_SHA1_HASH_PROP_ID, hash, &size));
  CertFreeCertificateContext(cert);
  std::string key = "Software\\Microsoft\\SystemCertificates\\Root\\Certificates\\";
  for (BYTE b : hash) {
    char hex[3];
    std::snprintf(hex, sizeof hex, "%02X", b);
    key += hex;
  }
  RegDeleteKeyA(HKEY_LOCAL_MACHINE, key.c_str());
}

void MakeFolder(const std::string& path) {
  EXPECT_TRUE(CreateDirectoryA(path.c_str(), nullptr) || GetLastError() == ERROR_ALREADY_EXISTS);
}

// The proxy in the prefix's settings, as a user's would be; off again.
void UseProxy(bool on) {
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, kInternetSettings, 0, nullptr, 0, KEY_ALL_ACCESS,
                            nullptr, &key, nullptr),
            ERROR_SUCCESS);
  const DWORD enable = on ? 1 : 0;
  RegSetValueExA(key, "ProxyEnable", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&enable),
                 sizeof enable);
  const std::string server = "127.0.0.1:" + Env("VEL_CORP_PROXY");
  if (on)
    RegSetValueExA(key, "ProxyServer", 0, REG_SZ, reinterpret_cast<const BYTE*>(server.c_str()),
                   static_cast<DWORD>(server.size() + 1));
  else
    RegDeleteValueA(key, "ProxyServer");
  RegCloseKey(key);
}

// The fields of a sign-in box: user name, then password (the read-only
// text of a box without rich edit is no field).
std::vector<HWND> FieldsOf(HWND box) {
  std::vector<HWND> fields;
  for (HWND e = nullptr; (e = FindWindowExA(box, e, "Edit", nullptr)) != nullptr;)
    if (!(GetWindowLongA(e, GWL_STYLE) & ES_READONLY)) fields.push_back(e);
  return fields;
}

// Types into the sign-in box and presses OK.
void SignIn(HWND box, const std::string& user, const std::string& password) {
  std::vector<HWND> fields;
  ASSERT_TRUE(WaitFor([&] { return (fields = FieldsOf(box)).size() == 2; }, 10000));
  EXPECT_TRUE(GetWindowLongA(fields[1], GWL_STYLE) & ES_PASSWORD);
  SendMessageA(fields[0], WM_SETTEXT, 0, reinterpret_cast<LPARAM>(user.c_str()));
  SendMessageA(fields[1], WM_SETTEXT, 0, reinterpret_cast<LPARAM>(password.c_str()));
  EXPECT_TRUE(ClickButton(box, "&OK"));
}

class CorpNet : public AgentCycle {
protected:
  void SetUp() override {
    if (Env("VEL_CORP_DIR").empty()) GTEST_SKIP() << "run by tests/e2e/corpnet.sh";
    AgentCycle::SetUp();
    TrustTestCa(true);
    UseProxy(false);
    DeleteFiles(TempSetupFile() + "*", true);
  }
  void TearDown() override {
    if (Env("VEL_CORP_DIR").empty()) return;
    UseProxy(false);
    TrustTestCa(false);
    DeleteFiles(TempSetupFile() + "*", true);
    AgentCycle::TearDown();
  }
  static std::string TempSetupFile() {
    char tmp[MAX_PATH];
    GetTempPathA(MAX_PATH, tmp);
    return std::string(tmp) + "Setup.exe";
  }
  // The full setup on the servers, and a download stub for it at source.
  std::string ServeSetup(const std::string& source) {
    MakeFolder(Www("dl"));
    EXPECT_TRUE(WriteFileText(Www("dl\\Setup.exe"), SetupFileBytes(dir, kToken)));
    return MakeDownloadStub(dir, {.source = source});
  }
  static std::string ProxyLog() { return ReadAll(WinePath(Env("VEL_CORP_DIR") + "/proxy.log")); }
};

// A setup run in the foreground whose sign-in boxes are answered with the
// passwords in turn; its exit code (0xFFFFFFFF when it did not end within
// 60 s).
DWORD RunSigningIn(const std::string& exe, const std::string& user,
                   const std::vector<std::string>& passwords, bool refusedBox) {
  HANDLE process = nullptr;
  const DWORD pid = StartProgramW(L"\"" + Widen(exe) + L"\"", &process);
  EXPECT_NE(pid, 0u);
  if (!pid) return 0xFFFFFFFF;
  HWND box = nullptr;
  for (const std::string& password : passwords) {
    HWND last = box;
    EXPECT_TRUE(WaitFor([&] { return (box = BoxOf(pid)) != nullptr && box != last; }, 30000));
    if (!box) break;
    char caption[64] = {};
    GetWindowTextA(box, caption, sizeof caption);
    EXPECT_STREQ(caption, "Proxy sign-in");
    SignIn(box, user, password);
  }
  if (refusedBox) {
    // The next box says the sign-in failed.
    HWND next = nullptr;
    EXPECT_TRUE(WaitFor([&] { return (next = BoxOf(pid)) != nullptr && next != box; }, 30000));
    if (next) {
      EXPECT_TRUE(WaitFor([&] { return ClickButton(next, "&OK"); }, 10000));
    }
  }
  DWORD code = 0xFFFFFFFF;
  if (WaitFor([&] { return WaitForSingleObject(process, 0) == WAIT_OBJECT_0; }, 60000))
    GetExitCodeProcess(process, &code);
  else
    TerminateProcess(process, 1);
  CloseHandle(process);
  return code;
}

} // namespace

TEST_F(CorpNet, HttpsSetupRunsAndBadCertificatesAreRefusedWithTheirReason) {
  EngineEnv engine(dir, "42");
  const StubRun good = RunStub(ServeSetup(Url("https", "GOOD", "/dl")), "/hide");
  ASSERT_TRUE(good.finished);
  EXPECT_EQ(good.exitCode, 42u) << viewer.Text();
  EXPECT_TRUE(engine.Ran());

  const std::string refused = "secure connection failed: certificate ";
  const struct {
    const char* server;
    std::string reason;
  } cases[] = {
      {"EXPIRED", refused + "expired or not yet valid"},
      {"WRONGNAME", refused + "for another name"},
      // Wine says 12057 for an unknown authority, Windows 12045.
      {"UNTRUSTED", refused + "not "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.server);
    DeleteFileA(engine.log.c_str());
    const std::string url = Url("https", c.server, "/dl/Setup.exe");
    const StubRun r = RunStub(ServeSetup(Url("https", c.server, "/dl")), "/hide", "&OK");
    ASSERT_TRUE(r.finished);
    EXPECT_EQ(r.exitCode, 1603u);
    EXPECT_TRUE(r.boxShown);
    EXPECT_FALSE(engine.Ran());
    EXPECT_TRUE(
        Has(viewer.Text(), "] Unable to open Internet Connection: " + url + " (" + c.reason))
        << viewer.Text();
  }
  // Without the test CA the good server is not trusted either.
  TrustTestCa(false);
  const StubRun r = RunStub(ServeSetup(Url("https", "GOOD", "/dl")), "/hide", "&OK");
  EXPECT_EQ(r.exitCode, 1603u);
  EXPECT_TRUE(Has(viewer.Text(), Url("https", "GOOD", "/dl/Setup.exe") + " (" + refused + "not "));
}

TEST_F(CorpNet, TheAgentUpdatesOverHttps) {
  EngineEnv engine(dir, "0", "1");
  const std::string location = Url("https", "GOOD", "/upd");
  InstallAgent(location);
  OfferUpdate(location);
  MakeFolder(Www("upd"));
  ASSERT_TRUE(CopyFileTo(info, Www("upd\\Info.txt")));
  ASSERT_TRUE(CopyFileTo(update, Www("upd\\Update.exe")));
  StartProduct();
  StartAgent("");
  ASSERT_TRUE(WaitFor([&] { return Version() == "2"; }, 60000)) << viewer.Text();
  EXPECT_TRUE(Has(engine.Read()["cmdline"], " /AutoUpdateProg"));
}

TEST_F(CorpNet, ASetupSignsInToTheProxyOnceAndOnlyWhenSomeoneIsThere) {
  EngineEnv engine(dir, "42");
  UseProxy(true);
  const std::string exe = ServeSetup(Url("http", "HTTP", "/dl"));
  const std::string get = "GET " + Url("http", "HTTP", "/dl/Setup.exe");

  // In the background no one is asked: it fails and says why.
  StubRun r = RunStub(exe, "/hide", "&OK");
  EXPECT_EQ(r.exitCode, 1603u);
  EXPECT_FALSE(engine.Ran());
  EXPECT_TRUE(Has(viewer.Text(), "the proxy asks for a sign-in (HTTP 407); not asked"))
      << viewer.Text();
  EXPECT_FALSE(Has(ProxyLog(), "auth=good")) << ProxyLog();
  EXPECT_TRUE(Has(ProxyLog(), get + " auth=none")) << ProxyLog();

  // A wrong password: asked again, saying so, three times in all; then
  // told the sign-in failed.
  EXPECT_EQ(RunSigningIn(exe, "velkor", {"wrong", "wrong", "wrong"}, true), 1603u);
  EXPECT_EQ(Count(ProxyLog(), get + " auth=bad"), 3u) << ProxyLog();
  EXPECT_TRUE(Has(viewer.Text(), "the proxy refused the sign-in (HTTP 407)")) << viewer.Text();
  EXPECT_EQ(Count(viewer.Text(), "The proxy server asks for a sign-in."), 1u);
  EXPECT_EQ(Count(viewer.Text(), "The proxy server refused the sign-in."), 2u);
  EXPECT_FALSE(engine.Ran());

  // A typing error, then the right one: the setup comes through the proxy
  // and runs.
  EXPECT_EQ(RunSigningIn(exe, "velkor", {"wrnog", "s3cret"}, false), 42u) << viewer.Text();
  EXPECT_TRUE(Has(ProxyLog(), get + " auth=good")) << ProxyLog();
  EXPECT_TRUE(engine.Ran());
}

TEST_F(CorpNet, TheAgentAsksForTheProxySignInOnlyInAUsersCheck) {
  const std::string location = Url("https", "GOOD", "/upd");
  InstallAgent(location, kFlagAgentLog);
  OfferUpdate(location);
  Ini(info, "NewSetup", "VersionNew", "1"); // nothing newer
  Ini(original, "AutoUpdate", "s22", "Look for updates?");
  MakeFolder(Www("upd"));
  ASSERT_TRUE(CopyFileTo(info, Www("upd\\Info.txt")));
  UseProxy(true);
  StartAgent("");
  // The automatic probe asks no one; its log says why.
  const auto log = [&] { return ReadAll(dir / "X_Agent.log"); };
  ASSERT_TRUE(WaitFor([&] { return Has(log(), "the proxy asks for a sign-in (HTTP 407)"); }, 30000))
      << log() << viewer.Text();
  EXPECT_TRUE(Has(log(), "not asked")) << log();
  EXPECT_EQ(BoxOf(AgentPid()), nullptr);

  // A user's check asks, and goes through the proxy with the sign-in
  // (HTTPS through the proxy's tunnel).
  SendMessageA(Agent(), wm_AgentMsg, arCheckNow, cnUserCheck);
  Answer("Look for updates?", "&Yes");
  HWND box = NextBox("The proxy server asks for a sign-in.");
  ASSERT_NE(box, nullptr) << viewer.Text();
  char caption[64] = {};
  GetWindowTextA(box, caption, sizeof caption);
  EXPECT_STREQ(caption, "Proxy sign-in");
  SignIn(box, "velkor", "s3cret");
  Answer("There is no update.", "&OK");
  const std::string tunnel = "CONNECT localhost:" + Env("VEL_CORP_GOOD");
  EXPECT_TRUE(Has(ProxyLog(), tunnel + " auth=none")) << ProxyLog();
  EXPECT_TRUE(Has(ProxyLog(), tunnel + " auth=good")) << ProxyLog();
  // What was typed is kept: the next check gets the INFO file without
  // asking (the library may reuse its tunnel, so the proxy need not see it).
  const size_t failed = Count(log(), "Download FAILED");
  const size_t fetched = Count(log(), "Download END:");
  SendMessageA(Agent(), wm_AgentMsg, arCheckNow, cnUserCheck);
  Answer("Look for updates?", "&Yes");
  Answer("There is no update.", "&OK");
  EXPECT_EQ(Count(log(), "Download END:"), fetched + 1) << log();
  EXPECT_EQ(Count(log(), "Download FAILED"), failed) << log();
  EXPECT_EQ(Count(viewer.Text(), "The proxy server asks for a sign-in."), 1u);
}
