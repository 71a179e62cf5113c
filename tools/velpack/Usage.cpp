/*
 * Builds velpack's help texts from one table of commands, each with its synopsis and description.
 * VelpackHelp lists every synopsis and then every description, CommandHelp shows one command in
 * full, and CommandUsage folds one synopsis onto a single line for error messages. A command
 * counts as known exactly when Find locates its name in the table.
 */
#include "tools/velpack/Usage.h"

namespace {

struct Command {
  const char* name;
  const char* synopsis; // after "velpack NAME "; '\n' continues under it
  const char* what;     // lines of up to 68 characters
};

// Table order is the order of the general help; a command added here gets help and usage texts,
// but RunVelpack still needs its own dispatch line for it.
const Command kCommands[] = {
    {"build",
     "--def FILE.ini [--stub PATH] [--out FILE] [--seed N]\n"
     "[--set Section.Key=Value]... [FILE|FOLDER]...",
     "appends a package to a copy of the stub (default: velstub.exe\n"
     "beside velpack). Files and folders given here replace Folder=/File=\n"
     "of the definition; --out replaces Output=; --set changes any key;\n"
     "the same --seed and inputs give the same bytes."},
    {"inspect", "FILE",
     "shows the execution level, signature, trailer, text blocks, records\n"
     "and checksum of a package (give it the first disk file), or the\n"
     "versions and parts of a delta."},
    {"extract", "FILE DIR", "writes the files of a package into DIR, as the stub would."},
    {"token", "[--seed N]", "prints a new random token (36 lower-case letters)."},
    {"inform", "--token TOKEN --out FILE [--seed N] CONTENTFILE",
     "writes an INFORM file: the text of CONTENTFILE for agents of TOKEN,\n"
     "and prints its size for SizeOfInformFile."},
    {"keygen", "KEYFILE",
     "writes a new signing key to KEYFILE (never over an existing file)\n"
     "and prints its public key."},
    {"sign", "--key KEYFILE --version N FILE",
     "prints the signature of FILE offered as version N (VersionNew)."},
    {"delta", "--from N --to M --out DELTA OLD.exe NEW.exe",
     "writes a delta that rebuilds the setup NEW.exe of version M from\n"
     "the setup OLD.exe of version N kept by the agent. Sign it like an\n"
     "UPDATE file: velpack sign --version M DELTA."},
    {"apply", "--from N --to M --out FILE OLD.exe DELTA",
     "rebuilds the setup of version M from OLD.exe and the delta, as the\n"
     "agent does, and checks every byte against the delta's SHA-256."},
    {"sign-info", "--key KEYFILE --serial N [--expires DAYS] [--package AGENT] INFO",
     "appends (or replaces) the INFO file's signature line; it expires\n"
     "after DAYS (default 30). With --package, warns when the key is not\n"
     "one of that agent's."},
    {"verify",
     "(--key KEYFILE | --pub HEX)... [--info INFO | --version N\n"
     "--signature SIG] FILE",
     "checks an INFO file's signature line, or with --info or --signature\n"
     "an UPDATE or INFORM file, offline, and says why it fails."},
};

const char kExitCodes[] = "Exit code 0 on success, 2 on any error.\n";

const Command* Find(const std::string& name) {
  for (const Command& c : kCommands)
    if (name == c.name) return &c;
  return nullptr;
}

// Each line of text after the first starts with indent blanks.
std::string Indented(const char* text, size_t indent) {
  std::string s;
  // Text is copied byte by byte; after each line break indent blanks are added, so a trailing line
  // break would leave a line of blanks.
  for (const char* p = text; *p; ++p) {
    s += *p;
    if (*p == '\n') s.append(indent, ' ');
  }
  return s;
}

// "velpack NAME SYNOPSIS", its later lines under the synopsis's start.
std::string Synopsis(const Command& c, size_t column) {
  const std::string head = std::string("velpack ") + c.name + " ";
  // Continuation lines line up under the synopsis: for build, column 7 plus the 14 characters of
  // "velpack build " puts them 21 blanks in.
  return head + Indented(c.synopsis, column + head.size()) + "\n";
}

} // namespace

std::string VelpackHelp() {
  const std::string usage = "usage: ", more = "       ";
  std::string s;
  for (const Command& c : kCommands)
    s += (s.empty() ? usage : more) + Synopsis(c, usage.size());
  s += more + "velpack COMMAND --help\n" + more + "velpack --version\n\n";
  // Names are padded to column 11: "sign-info", 9 characters, gets 2 blanks. A name longer than 11
  // would make the size_t subtraction wrap.
  const size_t column = 11;
  for (const Command& c : kCommands) {
    const std::string name = c.name;
    s += name + std::string(column - name.size(), ' ') + Indented(c.what, column) + "\n";
  }
  return s + kExitCodes;
}

std::string CommandHelp(const std::string& command) {
  const Command* c = Find(command);
  if (!c) return "";
  return "usage: " + Synopsis(*c, 7) + "\n" + c->what + "\n" + kExitCodes;
}

std::string CommandUsage(const std::string& command) {
  const Command* c = Find(command);
  if (!c) return "";
  std::string s = std::string("usage: velpack ") + c->name + " " + c->synopsis;
  // The multi-line synopsis of build or verify becomes one line by turning each line break into a
  // blank.
  for (char& ch : s)
    if (ch == '\n') ch = ' ';
  return s;
}
