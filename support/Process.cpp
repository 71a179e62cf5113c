/*
 * Holds the portable text rules of the process helpers: the message-pump slice, parsing "tasklist
 * /FO csv" output, finding an id in a name=pid pipe list, splitting a start command into program
 * and parameters, and centring a rectangle. ProcessIdFromTaskList splits the output into lines and
 * each line into CSV fields before comparing the image name. ProcessIdFromList reads the pipe list
 * with PipeList, reversed so that the last entry wins.
 */
#include "support/Process.h"

#include "support/Files.h"
#include "support/Utils.h"
#include "support/PipeList.h"

#include <vector>

namespace {

// Fields of one CSV line. Quoted fields may hold commas (the memory column
// does: "12,345 K") and doubled quotes.
std::vector<std::string> CsvFields(const std::string& line) {
  std::vector<std::string> fields;
  std::string field;
  bool quoted = false;
  // A quote opens a quoted field; within one, a doubled quote adds one quote and a single quote
  // closes it. Commas split fields only outside quotes.
  for (size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (quoted) {
      if (c != '"') {
        field += c;
      } else if (i + 1 < line.size() && line[i + 1] == '"') {
        field += '"';
        ++i;
      } else {
        quoted = false;
      }
    } else if (c == '"') {
      quoted = true;
    } else if (c == ',') {
      fields.push_back(field);
      field.clear();
    } else {
      field += c;
    }
  }
  fields.push_back(field);
  return fields;
}

} // namespace

uint32_t PumpSlice(uint32_t slice, int64_t duration) {
  if (slice != 0) return slice;
  // A duration of 100 gives 10, 5 gives 1 (the minimum) and 1000 gives 25 (the maximum).
  const int64_t s = duration / 10;
  return static_cast<uint32_t>(s < 1 ? 1 : s > 25 ? 25 : s);
}

uint32_t ProcessIdFromTaskList(const std::string& csvOutput, const std::string& program) {
  const std::string name = ExtractFileName(program);
  if (Trim(name).empty()) return 0;
  size_t pos = 0;
  while (pos < csvOutput.size()) {
    size_t end = csvOutput.find('\n', pos);
    if (end == std::string::npos) end = csvOutput.size();
    std::string line = csvOutput.substr(pos, end - pos);
    pos = end + 1;
    // A Windows line ends in "\r\n"; without this the last field would end in '\r'.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const std::vector<std::string> fields = CsvFields(line);
    if (fields.size() < 2 || !SameTextTrimmed(fields[0], name)) continue;
    const int64_t id = StrToInt64Def(fields[1], 0);
    // The first line whose name matches ends the search, even when its id does not parse; 0 is
    // returned in that case.
    if (id > 0 && id <= 0xFFFFFFFFLL) return static_cast<uint32_t>(id);
  }
  return 0;
}

uint32_t ProcessIdFromList(const std::string& list, const std::string& target,
                           ShortPathFn shortPath) {
  if (Trim(target).empty()) return 0;
  std::string names, ids;
  // Reversing the list lets the forward scan meet the last matching pair first.
  PipeList::SplitPairs(PipeList::Reverse(list), names, ids);
  // The short form of the target is computed once; each name's short form is computed only when
  // this one exists.
  const std::string targetShort = shortPath ? shortPath(target) : std::string();
  const int n = PipeList::Count(names);
  for (int i = 0; i < n; ++i) {
    const std::string name = PipeList::Item(names, i);
    if (name.empty()) continue;
    bool match = SameTextTrimmed(name, target);
    if (!match && !targetShort.empty()) {
      const std::string nameShort = shortPath(name);
      match = !nameShort.empty() && SameTextTrimmed(nameShort, targetShort);
    }
    if (!match) continue;
    const int64_t id = PipeList::ItemInt(ids, i, 0);
    return id > 0 && id <= 0xFFFFFFFFLL ? static_cast<uint32_t>(id) : 0;
  }
  return 0;
}

ProgramLine SplitProgramLine(const std::string& application, const std::string& commandLine) {
  ProgramLine p{application, ""};
  // By default the parameters start after the application text and one blank.
  size_t end = application.size() + 1;
  // A program in quotes at the head ends at its closing quote, whether or
  // not it is also given as the application.
  if (!commandLine.empty() && (application.empty() || commandLine[0] == '"')) {
    end = commandLine.find('"', 1);
    if (application.empty()) p.file = commandLine.substr(1, end - 1);
    // Skips the closing quote and one blank: for an empty application and "\"C:\a b.exe\" -x", the
    // quote is at 11, file becomes "C:\a b.exe" and the parameters "-x".
    end = end == std::string::npos ? end : end + 2;
  }
  if (end < commandLine.size()) p.parameters = commandLine.substr(end);
  return p;
}

WindowOrigin CenterInArea(int areaLeft, int areaTop, int areaRight, int areaBottom, int width,
                          int height) {
  WindowOrigin o;
  // For an area from 0 to 1000 and a width of 400, left is 300.
  o.left = areaLeft + (areaRight - areaLeft - width) / 2;
  o.top = areaTop + (areaBottom - areaTop - height) / 2;
  return o;
}
