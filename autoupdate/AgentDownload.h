// The agent's downloads of its three files (INFO, UPDATE, INFORM), from a
// folder or an address, with their limits and error texts.
#pragma once
#include "autoupdate/AgentHost.h"

#include <string>

// Why a fetch failed, as a kind; the texts are made from it at the edge.
enum class TFetchFail {
  None,
  Missing,      // nothing there (or nothing to ask: no connection, test mode)
  Copy,         // a file beside the update location could not be copied
  Net,          // the transfer failed (net says how)
  HtmlPage,     // an INFO file that is an HTML page
  BadToken,     // not the publisher's file
  BadSignature, // not signed by the publisher's key for this version
};
struct TFetch {
  TFetchFail fail = TFetchFail::None;
  TNetFail net = TNetFail::None;
  std::string reason;  // the system's or the server's words
  std::string cause;   // what went wrong in the transfer, for a box
  std::string address; // where the file was looked for
  std::string target;  // where it went (UPDATE and INFORM)
  bool htmlPage = false;
  uint32_t status = 0;      // the server's HTTP status
  int64_t retryAfter = -1;  // seconds the server asked to wait (-1: none)
  bool notModified = false; // the kept INFO file is still the server's
  TValidators validators;   // of the file received
  bool ok() const { return fail == TFetchFail::None; }
};
// The time and size limits of a transfer of the file: an INFO or INFORM
// file is small and quick, or refused; a setup may take as long as bytes
// keep coming.
TTransferLimits TransferLimitsFor(TAgentFile kind);
// The error text of a failed fetch ("" when it shows none).
std::string FetchErrorText(const TFetch& fetch, TAgentFile kind);

// One of the agent's files from base (a folder, or an address); an INFO
// file arrives in *content and is also written to the INFO file path.
TFetch FetchAgentFile(TAgent& a, const std::string& base, const std::string& fileName,
                      TAgentFile kind, std::string* content = nullptr);
