// A host for the agent's cycle that answers from a script and records what
// the cycle did, so whole probes run natively in microseconds.
#pragma once
#include "autoupdate/AgentHost.h"
#include "net/Http.h"
#include "support/IniText.h"
#include "tools/velpack/Signing.h"

#include <deque>
#include <functional>
#include <map>
#include <string>
#include <vector>

// How the host records a notification.
inline std::string NoticeEvent(TAgentNotice code, intptr_t value) {
  return "notify " + std::to_string(code) + "," + std::to_string(value);
}

class TScriptHost : public IAgentHost {
public:
  // --- the script ---
  int64_t now = 4000000000; // agent seconds
  // Returned by TickMs; tests add to it to step past the wait before the registry is read again.
  uint32_t tickMs = 100000;
  TTestModeKeys testKeys{"0", "", "", "13-DEC-2026"};
  TAgentPackage package{"http://h/upd", "Agent.exe", {}};
  std::string originalText;                 // the `.original` file
  std::map<std::string, std::string> files; // path -> content
  bool connected = true;
  struct Answer {
    TNetResult result;
    std::string body;
  };
  std::map<std::string, Answer> web; // address -> answer; others fail
  // Reuses any existing entry for url, so fields set beforehand that are not overwritten here,
  // such as validators or status, stay.
  void Serve(const std::string& url, const std::string& body, TNetFail fail = TNetFail::None) {
    Answer& a = web[url];
    a.result.fail = fail;
    a.result.message = fail == TNetFail::None ? "" : "net says";
    a.result.cause = fail == TNetFail::None ? "" : "net's cause";
    a.body = body;
  }
  std::map<std::string, int64_t> remoteSizes;
  std::map<std::string, TTransferLimits> limitsAsked; // by address
  // Random returns 1, 2, 3 and so on, which keeps every run repeatable.
  uint64_t randomNext = 1;
  int64_t utcNow = 1700000000;
  bool signatureOk = true;
  // Each Confirm takes the front answer; once the queue is empty, every answer is yes.
  std::deque<bool> confirms; // answers of Confirm, then yes
  bool productRunning = false;
  bool productObeys = true; // it ends when asked to
  // Counts Attention boxes shown while the product runs: at 3, the third box ends the product.
  int attentionsUntilClosed = 1;
  bool setupOk = true;
  // Called inside RunSetup before setupOk is returned, so a test can change files in the middle of
  // the cycle.
  std::function<void(TScriptHost&)> duringSetup;
  bool informShown = true;

  // --- what happened ---
  std::vector<std::string> events;
  std::vector<std::string> log;
  std::vector<std::string> trace;
  // Filled by WriteOriginal; TWrittenOver lets these values win over originalText when settings
  // are loaded.
  std::map<std::string, std::string> written; // OriginalSetup key -> value

  static constexpr const char* kFolder = "C:\\Agent\\";
  static constexpr const char* kInfoPath = "C:\\Agent\\Product.info";
  // The product's folder: the agent's own unless it could not write there.
  std::string installFolder = kFolder;

  bool Has(const std::string& event) const {
    for (const std::string& e : events)
      if (e == event) return true;
    return false;
  }
  // rfind(prefix, 0) == 0 is a starts-with test.
  bool HasPrefix(const std::string& prefix) const {
    for (const std::string& e : events)
      if (e.rfind(prefix, 0) == 0) return true;
    return false;
  }
  bool Logged(const std::string& line) const {
    for (const std::string& l : log)
      if (l == line) return true;
    return false;
  }

  int64_t Now() override { return now; }
  uint32_t TickMs() override { return tickMs; }
  uint64_t Random() override { return randomNext++; }
  int64_t UtcNow() override { return utcNow; }
  TTestModeKeys ReadTestModeKeys() override {
    events.push_back("registry");
    return testKeys;
  }
  TAgentPackage Package() override { return package; }

  // The file as written: the agent's own writes over the script's text.
  class TWrittenOver : public IIniValues {
  public:
    // The script's text is parsed once, here; written is read live through host_ on every Read.
    TWrittenOver(const TScriptHost& host) : host_(host), text_(host.originalText) {}
    std::string Read(const std::string& section, const std::string& key,
                     const std::string& def) const override {
      auto it = host_.written.find(key);
      // Only a non-empty value in OriginalSetup wins, so writing "" for a key falls back to the
      // text's value or def.
      if (section == "OriginalSetup" && it != host_.written.end() && !it->second.empty()) {
        // As the profile reader: one pair of quotes around the value goes.
        const std::string& v = it->second;
        // A value such as "\"v1\"" comes back as "v1"; a lone quote character is shorter than 2
        // and is returned as it stands.
        const bool quoted = v.size() >= 2 && v.front() == v.back() && (v[0] == '"' || v[0] == '\'');
        return quoted ? v.substr(1, v.size() - 2) : v;
      }
      return text_.Read(section, key, def);
    }

  private:
    const TScriptHost& host_;
    TIniText text_;
  };
  TOriginalSettings LoadOriginal() override {
    // Recorded so tests can count how often a tick reloads the settings.
    events.push_back("load original");
    return ReadOriginalSettings(TWrittenOver(*this));
  }
  bool originalChanged = true;
  bool OriginalMayHaveChanged() override { return originalChanged; }
  void WriteOriginal(const char* key, const std::string& value) override { written[key] = value; }
  std::string AgentFolder() override { return kFolder; }
  std::string InstallFolder() override { return installFolder; }
  std::string InfoFilePath() override { return kInfoPath; }
  // Stored under kInfoPath, so FileExists and ReadFile see the saved INFO file.
  void SaveInfo(const std::string& bytes) override { files[kInfoPath] = bytes; }

  bool FileExists(const std::string& path) override { return files.count(path) > 0; }
  // -1 marks a missing file, as RemoteSize does for an unknown address.
  int64_t FileSize(const std::string& path) override {
    auto it = files.find(path);
    return it == files.end() ? -1 : static_cast<int64_t>(it->second.size());
  }
  std::string ReadFile(const std::string& path) override {
    auto it = files.find(path);
    return it == files.end() ? "" : it->second;
  }
  bool CopyLocal(const std::string& from, const std::string& to, std::string& why) override {
    // The event is recorded before the check, so a failed copy still shows up.
    events.push_back("copy " + from);
    if (!FileExists(from)) {
      why = "The system cannot find the file specified.";
      return false;
    }
    files[to] = files[from];
    return true;
  }
  void RemoveFile(const std::string& path) override {
    events.push_back("delete " + path);
    files.erase(path);
  }
  bool renameOk = true;
  // Like CopyLocal, this overwrites any file already at to; with renameOk false it fails even when
  // from exists.
  bool RenameFile(const std::string& from, const std::string& to, std::string& why) override {
    events.push_back("rename " + from + " " + to);
    if (!renameOk || !FileExists(from)) {
      why = "Access is denied.";
      return false;
    }
    files[to] = files[from];
    files.erase(from);
    return true;
  }
  bool Connected(std::string& why) override {
    if (!connected) why = "offline";
    return connected;
  }
  TNetResult Download(const std::string& url, const std::string& target, std::string* data,
                      bool showWindow, const TTransferLimits& limits,
                      const TValidators& ifChanged) override {
    events.push_back(std::string("download ") + url + (showWindow ? " shown" : "") +
                     (ifChanged.empty() ? "" : " if changed since " + ifChanged.etag));
    // Limits are recorded before the lookup, so tests can read them even for an address that
    // fails.
    limitsAsked[url] = limits;
    auto it = web.find(url);
    // Any address not scripted in web fails as unreachable, with the address in the message.
    if (it == web.end()) {
      TNetResult refused;
      refused.fail = TNetFail::Unreachable;
      refused.message = "Unable to open Internet Connection: " + url;
      refused.reason = "refused";
      return refused;
    }
    TNetResult result = it->second.result;
    // The server's copy is the one kept: its ETag answers the question.
    if (!ifChanged.empty() && result.ok() && ifChanged.etag == result.validators.etag) {
      result.fail = TNetFail::NotModified;
      result.status = 304;
      result.message = url + " --- not modified";
      return result;
    }
    // As the real transfer: a failed one keeps nothing.
    if (result.ok()) {
      // Body goes to data only when no target file is named.
      if (target.empty() && data) *data = it->second.body;
      if (!target.empty()) files[target] = it->second.body;
    }
    return result;
  }
  int64_t RemoteSize(const std::string& url) override {
    events.push_back("size " + url);
    auto it = remoteSizes.find(url);
    return it == remoteSizes.end() ? -1 : it->second;
  }

  // The file kind is ignored: content starting with "FOREIGN", or an HTML page, counts as foreign.
  bool TokenMatches(TAgentFile, const std::string& path) override {
    return ReadFile(path).rfind("FOREIGN", 0) != 0 && !IsHtmlPage(path);
  }
  bool SignatureValid(const std::string&, int32_t version, const std::string& signature,
                      std::string& why) override {
    // The path is ignored; version and signature are recorded so tests can see which setup was
    // checked.
    events.push_back("signature " + std::to_string(version) + " " + signature);
    if (!signatureOk) why = "the signature does not match";
    return signatureOk;
  }
  // Real signatures: the velpack's own check.
  bool DigestSigned(const std::string& publicKeyHex, const std::array<uint8_t, 32>& digest,
                    const std::string& signatureHex, std::string& why) override {
    // VerifyDigestHex returns an empty string on success and the reason otherwise.
    why = VerifyDigestHex(publicKeyHex, digest, signatureHex);
    return why.empty();
  }
  std::string FileSha256(const std::string& path) override {
    return FileExists(path) ? Sha256Hex(files[path]) : "";
  }
  bool IsHtmlPage(const std::string& path) override {
    // Only the first 1000 characters are tested.
    return IsHtmlText(ReadFile(path).substr(0, 1000));
  }

  void SetBoxStyle(const TBoxStyle& style) override { box = style; }
  bool Confirm(TBoxOwner owner, const std::string& text) override {
    bool yes = true;
    if (!confirms.empty()) {
      yes = confirms.front();
      confirms.pop_front();
    }
    // The owner is recorded as its integer value, e.g. "confirm 1 Check Acme?".
    events.push_back("confirm " + std::to_string(static_cast<int>(owner)) + " " + text);
    return yes;
  }
  void Attention(TBoxOwner owner, const std::string& text) override {
    events.push_back("attention " + std::to_string(static_cast<int>(owner)) + " " + text);
    // Short-circuit: the counter drops only while the product runs.
    if (productRunning && --attentionsUntilClosed <= 0) productRunning = false;
  }
  void Error(TBoxOwner owner, const std::string& text) override {
    events.push_back("error " + std::to_string(static_cast<int>(owner)) + " " + text);
  }
  void ShowWindow(bool show) override { events.push_back(show ? "show" : "hide"); }
  void SetStatus(const std::string& text) override { events.push_back("status " + text); }
  void ShowCopyProgress() override { events.push_back("copy progress"); }
  bool ShowInform(const TInformArgs& a) override {
    events.push_back("inform " + a.title + "|" + a.buttonCaption + "|" + a.address + "|" +
                     std::to_string(a.width) + "x" + std::to_string(a.height) + "|" + a.content);
    return informShown;
  }
  void Notify(TAgentNotice code, intptr_t value) override {
    events.push_back(NoticeEvent(code, value));
  }
  void Pause(int) override {}

  std::string ProductPath(const TOriginalSettings& o, const std::string& running) override {
    std::string p = running;
    const std::string macro = "<InstallDir>";
    // "<InstallDir>\\app.exe" with targetDir "C:\\App" gives "C:\\App\\app.exe"; any other path is
    // returned unchanged.
    if (p.rfind(macro, 0) == 0) p = o.targetDir + p.substr(macro.size());
    return p;
  }
  // An empty program name is never running, whatever productRunning says.
  bool IsRunning(const std::string& program) override { return !program.empty() && productRunning; }
  void StopProduct(TShutDown how, const std::string& program) override {
    static const char* const kNames[] = {"ask", "close", "quit", "terminate", "dont", "wait"};
    // The name is picked by the integer value of how.
    events.push_back(std::string("stop ") + kNames[static_cast<int>(how)] + " " + program);
    // Only these three methods end the product, and only when productObeys; Ask, Dont and Wait
    // leave it running.
    if ((how == TShutDown::Close || how == TShutDown::Quit || how == TShutDown::Terminate) &&
        productObeys)
      productRunning = false;
  }
  void WaitWhileRunning(const std::string&, uint32_t ms) override {
    events.push_back("wait " + std::to_string(ms));
  }
  bool StartProduct(const std::string& program) override {
    events.push_back("start " + program);
    return true;
  }
  bool RunSetup(const std::string& setup, const std::string& agent, bool foreground,
                const std::string& args) override {
    // Example: "setup C:\\Agent\\Setup.exe Agent.exe bg /OriginalInfoFile=...".
    events.push_back("setup " + setup + " " + agent + (foreground ? " fg " : " bg ") + args);
    if (duringSetup) duringSetup(*this);
    return setupOk;
  }
  void StartHidden(const std::string& commandLine) override {
    events.push_back("run hidden " + commandLine);
  }
  void CloseAgentWindow() override { events.push_back("close agent"); }
  void PostQuit() override { events.push_back("quit"); }
  void Log(const std::string& line) override { log.push_back(line); }
  void Trace(const std::string& line) override { trace.push_back(line); }
  // The trace lines of the cycles' points.
  std::vector<std::string> TracedPoints() const {
    std::vector<std::string> points;
    for (const std::string& t : trace)
      if (t.rfind(" ==== PerformAuto", 0) == 0) points.push_back(t);
    return points;
  }

  // Holds the last style set; nothing else here reads it.
  TBoxStyle box;
};
