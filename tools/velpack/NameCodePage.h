// File names in a package are bytes in the Windows code page of the users
// (the stub creates its files with the ANSI functions). velpack takes names
// in the build machine's encoding (UTF-8 on Linux, the system's code page on
// Windows) and converts them.
#pragma once
#include <cstdint>
#include <filesystem>
#include <string>

constexpr uint16_t kDefaultNameCodePage = 1252;

// One of the code pages velpack writes names in (1250-1254, 932, 936, 949,
// 950).
bool IsNameCodePage(int codePage);

// name in the build machine's encoding to the code page's bytes; false when
// a character has no exact place there (no best-fit stand-ins).
bool NameToCodePage(const std::string& name, uint16_t codePage, std::string& bytes);

// Stored bytes back to the build machine's encoding; false (bytes left
// unchanged in text) when they are no valid text of the code page.
bool NameFromCodePage(const std::string& bytes, uint16_t codePage, std::string& text);

// The path of a stored name on this machine's disk (the bytes as they are
// where they are no text of the code page).
std::filesystem::path NameToPath(const std::string& bytes, uint16_t codePage);
