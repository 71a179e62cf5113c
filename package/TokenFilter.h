// Package tokens are stored scrambled: a hex text shifted by 50 that carries
// random filler, a key and a check character around the clear token.
#pragma once
#include <string>

// Clear form of a stored token. False when the text fails its length or check
// character test; plain is then empty.
bool TokenFilter(const std::string& stored, std::string& plain);

// Clear form of a stored token. A token that fails its check gives a text
// starting with the byte 0x01 and a serial number unique in the process, so
// it never equals another result of this function.
std::string UnscrambleToken(const std::string& stored);

// True only when both stored tokens pass their check and their clear forms are
// equal.
bool SameToken(const std::string& storedA, const std::string& storedB);
