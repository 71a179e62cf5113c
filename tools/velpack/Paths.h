// Paths are byte strings in the system's code page, as everywhere else (the
// package code opens files with the ANSI functions). The standard library's
// path class reads narrow strings differently on Windows, so every path passes
// through these two functions on its way in and out.
#pragma once
#include <filesystem>
#include <string>

std::filesystem::path ToPath(const std::string& text);
std::string PathText(const std::filesystem::path& path);

// Standard error goes to a terminal (progress lines are for people only).
bool StderrIsTerminal();

// A whole file's bytes; "" or "cannot read PATH".
std::string ReadWholeFile(const std::string& path, std::string& bytes);
// Writes the bytes as the whole file; "" or "cannot write PATH" (and no file
// is left behind).
std::string WriteWholeFile(const std::string& path, const std::string& bytes);
