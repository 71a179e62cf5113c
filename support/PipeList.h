// Pipe lists: a text whose first character is its delimiter and which ends
// with it ("|a|b|c|"). Items count from 0; empty items read as the default.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

class PipeList {
public:
  // The delimiters a new list may use, in order of preference.
  static const std::string& Delimiters();

  static int Count(const std::string& list);
  static std::string Item(const std::string& list, int index, const std::string& def = "");
  // Item 0 read in place, as Item gives it with an empty default.
  static std::string_view FirstItem(std::string_view list);
  static int64_t ItemInt(const std::string& list, int index, int64_t def);
  static int IndexOf(const std::string& list, const std::string& item, int def = -1);
  static bool Contains(const std::string& list, const std::string& item);
  static std::string Value(const std::string& list, const std::string& key, bool ignoreCase,
                           bool blank, const std::string& defEmpty, const std::string& defMissing);
  static void SplitPairs(const std::string& list, std::string& names, std::string& values);
  static std::string JoinPairs(const std::string& names, const std::string& values);
  static std::string SetItem(const std::string& list, int index, const std::string& text);
  static std::string FromArray(const std::vector<std::string>& items);
  static std::string Add(const std::string& list, const std::vector<std::string>& items);
  static std::string Reverse(const std::string& list);
  // Replaces the NUL delimiters of a NUL-joined text by the first delimiter
  // that occurs nowhere in it; a one-character result becomes empty.
  static std::string Redelimit(const std::string& nulJoined);
};
