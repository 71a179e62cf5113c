/*
 * Pulls the argument part out of a command line and looks up /name or -name switches by recasting
 * the arguments as a delimited list for PipeList.
 */
#include "support/Switches.h"

#include "support/Utils.h"
#include "support/PipeList.h"

#include <algorithm>

namespace {
const char kSwitchDelimiter = '\x01';
}

std::string ArgsOfCommandLine(const std::string& cmdline) {
  const std::string line = TrimLeft(cmdline);
  size_t end;
  // A quoted program name ends at its closing quote, so "C:\a b\x.exe" /s gives /s; an unclosed
  // quote leaves no arguments.
  if (!line.empty() && line[0] == '"') {
    end = line.find('"', 1);
    end = end == std::string::npos ? line.size() : end + 1;
  } else {
    end = line.find_first_of(" \t");
    if (end == std::string::npos) end = line.size();
  }
  return Trim(line.substr(end));
}

std::string GetSwitch(const std::string& args, const std::string& name, const std::string& def) {
  // The name's first character picks the switch sign, and every such sign is stripped from the
  // key.
  const char sc = (!name.empty() && name[0] == '-') ? '-' : '/';
  std::string key = name;
  key.erase(std::remove(key.begin(), key.end(), sc), key.end());

  std::string text = " " + args;
  text.erase(std::remove(text.begin(), text.end(), '"'), text.end());
  // Quotes are dropped and each blank followed by the sign becomes a delimiter: args /a=1 /b turn
  // into the items a=1 and b.
  text = ReplaceText(text, std::string(" ") + sc, std::string(1, kSwitchDelimiter));
  const std::string list = kSwitchDelimiter + text + kSwitchDelimiter;

  // No item can hold its own delimiter, so this never comes back as a value.
  const std::string missing = "\x01missing";
  std::string value = PipeList::Value(list, key, true, true, "", missing);
  if (value == missing) return def;
  return Trim(value);
}

int64_t GetSwitchInt(const std::string& args, const std::string& name, int64_t def) {
  return StrToInt64Def(GetSwitch(args, name, ""), def);
}

bool HasSwitch(const std::string& args, const std::string& name) {
  if (name.empty()) return false;
  return PosCI(name + " ", args + " ") > 0;
}
