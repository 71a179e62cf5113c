// Paths the ANSI functions can reach. The system names files in UTF-16; a
// name the ANSI code page cannot hold turns into "?" there, and no ANSI
// call finds the file. The short (8.3) form of such a path is ASCII, so it
// is taken instead.
#pragma once
#include <string>

// The ANSI bytes of units when they convert back to the very same units;
// empty otherwise.
std::string ExactAnsi(const std::u16string& units);

// The short form of an existing path; empty when there is none.
using ShortUnitsFn = std::u16string (*)(const std::u16string& path);

// An ANSI path naming the same file as path: the path itself, else its
// folder in short form followed by its own name (so a program keeps the
// name it was given), else its whole short form. Empty when none converts
// back exactly: the volume keeps no short names (or not for this folder).
std::string ReachableAnsiPath(const std::u16string& path, ShortUnitsFn shortOf);

// The folder part of a path (no trailing backslash).
std::u16string FolderOfUnits(const std::u16string& path);

// What the user reads when a folder cannot be reached: which folder, and
// what helps (moving the program, or another temporary folder).
enum class TUnreachable { ProgramFolder, TempFolder };
std::u16string UnreachableFolderText(const std::u16string& folder, TUnreachable which);

// --- Windows only ------------------------------------------------------------

// With the system's short names.
std::string ReachableAnsiPath(const std::u16string& path);
// The running program's path as the system knows it (UTF-16).
std::u16string ProgramPathUnits();
// The user's temporary folder as the system knows it, without trailing
// backslash.
std::u16string TempPathUnits();
// An error box (for the system's own UTF-16 texts) that waits for OK.
void ShowUnreachableFolder(const std::u16string& folder, TUnreachable which);
