// Signing and checking the agent's files offline: "velpack sign-info"
// appends the INFO file's signature line, "velpack verify" says whether an
// INFO, UPDATE or INFORM file would be taken and why not.
#pragma once
#include "tools/velpack/Signing.h"

#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

// The INFO text without any signature line, then the new line signed with
// the key; "" or a reason.
std::string SignInfoText(const SigningKey& key, const std::string& text, int64_t serial,
                         int64_t expires, std::string& signedText);

// The commands; they throw std::runtime_error with a one-line reason.
int CmdSignInfo(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);
int CmdVerify(const std::vector<std::string>& args, std::ostream& out);
