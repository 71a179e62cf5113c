// Auto-inform: the publisher's news about a new version, shown once.
#include "autoupdate/AgentDownload.h"
#include "autoupdate/AutoInform.h"
#include "autoupdate/InformFile.h"

#include "support/Files.h"

namespace {

TInformArgs InformArgsOf(const TAgent& a, const std::string& content) {
  TInformArgs args;
  args.title = a.original.Text(agenttext::kInformTitle);
  args.buttonCaption = a.original.Text(agenttext::kInformButton);
  args.charSet = a.original.box.charSet;
  args.pointSize = a.original.box.fontSize;
  args.faceName = a.original.box.fontName;
  args.height = a.info.informH;
  args.width = a.info.informW;
  args.address = a.info.informUrl;
  args.content = content;
  return args;
}

} // namespace

// Fetches the INFORM file from the update address when both the address and a file name are set.
// It then shows the file's content with the box texts and font from the original settings and the
// size and address from the INFO settings.
bool PerformAutoInform(TAgent& a) {
  a.host.Log("PerformAutoInform() - START ");
  a.Trace(TCyclePoint::InformStart);
  bool shown = false;
  if (!a.info.updateUrl.empty() && !a.info.informName.empty()) {
    a.Trace(TCyclePoint::InformNamed);
    a.state.Activity = acDownloading;
    // The client hears the begin and end notices around the fetch, whether or not the fetch
    // succeeds.
    a.host.Notify(anFileDownload, kNoticeBegin);
    const TFetch f = FetchAgentFile(a, a.info.updateUrl, a.info.informName, TAgentFile::Inform);
    a.host.Notify(anFileDownload, kNoticeEnd);
    if (f.ok()) {
      a.Trace(TCyclePoint::InformFetched);
      // The fetched file is read from the agent folder under the name part of informName.
      const std::string path = a.host.AgentFolder() + ExtractFileName(a.info.informName);
      const TInformFile inform = ReadInformText(a.host.ReadFile(path));
      shown = a.host.ShowInform(InformArgsOf(a, inform.content));
      if (shown) {
        // Only a shown box records the new version as VersionOriginal; a failed fetch, or a box
        // that was not shown, leaves it as it was.
        a.host.WriteOriginal("VersionOriginal", std::to_string(a.info.versionNew));
        a.Trace(TCyclePoint::InformShown);
      }
    }
  }
  a.host.Log({"PerformAutoInform() - END ", (shown ? "TRUE" : "FALSE")});
  return shown;
}
