// Pipe lists and the command-line switches. Input: a list (or command line),
// then an item or switch name, then a text (cut at "\0\0").
#include "fuzz/fuzz_common.h"
#include "support/Switches.h"
#include "support/PipeList.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const auto p = fuzz::Parts(data, size, 3);
  const std::string& list = p[0];
  const int count = PipeList::Count(list);
  const int index = static_cast<int>(fuzz::Word(p[2]) % 64) - 1;
  (void)PipeList::Item(list, index, "d");
  (void)PipeList::ItemInt(list, index, 7);
  (void)PipeList::IndexOf(list, p[1]);
  (void)PipeList::Contains(list, p[1]);
  (void)PipeList::Value(list, p[1], true, true, "e", "m");
  (void)PipeList::Value(list, p[1], false, false, "e", "m");
  std::string names, values;
  PipeList::SplitPairs(list, names, values);
  (void)PipeList::JoinPairs(names, values);
  (void)PipeList::Reverse(list);
  (void)PipeList::Redelimit(list);
  (void)PipeList::Add(list, {p[1], p[2]});
  // An item set is read back as set, unless it holds every delimiter (NUL
  // bytes are the construction's own separators, so texts holding one are
  // left out).
  const int at = index < 0 ? 0 : index;
  const std::string set = PipeList::SetItem(list, at, p[1]);
  const bool noNul = list.find('\0') == std::string::npos && p[1].find('\0') == std::string::npos &&
                     p[2].find('\0') == std::string::npos;
  if (noNul && !set.empty() && set.front() != '\0' && p[1].find(set.front()) == std::string::npos)
    FUZZ_CHECK(PipeList::Item(set, at, "") == p[1]);
  // Built from items, a list gives them back.
  const std::string built = PipeList::FromArray({p[1], p[2]});
  if (noNul && !built.empty() && built.front() != '\0' && !p[1].empty() && !p[2].empty()) {
    FUZZ_CHECK(PipeList::Count(built) == 2);
    FUZZ_CHECK(PipeList::Item(built, 0) == p[1] && PipeList::Item(built, 1) == p[2]);
  }
  (void)count;

  const std::string args = ArgsOfCommandLine(list);
  (void)GetSwitch(args, p[1], "d");
  (void)GetSwitchInt(args, p[1], -1);
  (void)HasSwitch(args, p[1]);
  (void)GetSwitch(list, "/SpanDiskFName1=", "");
  return 0;
}
